// The rules a device state must keep to be taken from the state file: a hand-edited file
// that is valid JSON but breaks one is refused, naming the field, before anything uses it.
// Two tokens may share a serial number: cards do, and the programs must cope with it.
#pragma once

#include "simtoken/model.h"

#include <stdexcept>
#include <string>

namespace simtoken {

// field is where the value stands in the file, as "readers[1].token.userPin.minLength".
class InvalidStateField : public std::runtime_error {
 public:
  InvalidStateField(std::string field, const std::string &problem);
  const std::string &Field() const { return field_; }

 private:
  std::string field_;
};

// Slot IDs unique and below nextSlotId, object handles unique and below nextObjectHandle, the fixed text fields no longer than their PKCS#11 fields, PIN
// limits that a PIN can meet and tries left within the limit.
void ValidateState(const DeviceState &state);

}  // namespace simtoken
