// The JSON form of the device state (the content of the state file).
#pragma once

#include "simtoken/model.h"

#include <nlohmann/json.hpp>

namespace simtoken {

nlohmann::json StateToJson(const DeviceState &state);
// The state the document holds, checked field by field and as a whole. Throws
// InvalidStateField (state_validation.h) naming the first field that is wrong.
DeviceState StateFromJson(const nlohmann::json &document);

}  // namespace simtoken
