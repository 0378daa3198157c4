// The JSON form of the device state (the content of the state file).
#pragma once

#include "simtoken/model.h"

#include <nlohmann/json.hpp>

namespace simtoken {

nlohmann::json StateToJson(const DeviceState &state);
// Throws nlohmann::json::exception or std::invalid_argument for a malformed document.
DeviceState StateFromJson(const nlohmann::json &document);

}  // namespace simtoken
