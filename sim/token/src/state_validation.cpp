#include "state_validation.h"

#include <map>
#include <utility>

namespace simtoken {
namespace {

[[noreturn]] void Fail(const std::string &field, const std::string &problem)
{
  throw InvalidStateField(field, problem);
}

// Counts bytes, not characters: a letter that takes two bytes in UTF-8 counts twice. A text of
// exactly the limit passes.
void CheckLength(const std::string &field, const std::string &text, std::size_t most)
{
  if (text.size() > most)
    Fail(field, "is " + std::to_string(text.size()) + " bytes long, more than " + std::to_string(most));
}

// Two digits make a byte, so "a1F0" passes and "a1F" does not. Empty text fails too, which forces
// a PIN to have both a salt and a hash.
bool IsHex(const std::string &text)
{
  if (text.empty() || text.size() % 2 != 0) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

void CheckPin(const std::string &path, const PinState &pin)
{
  if (!IsHex(pin.saltHex)) Fail(path + ".salt", "is not hex bytes");
  if (!IsHex(pin.hashHex)) Fail(path + ".hash", "is not hex bytes");
  if (pin.errorLimit < 1) Fail(path + ".errorLimit", "is 0; at least one try is needed");
  // Zero tries left is valid, as that is what a locked PIN has. With errorLimit 3, values from 0
  // to 3 pass.
  if (pin.triesLeft > pin.errorLimit)
    Fail(path + ".triesLeft", "is " + std::to_string(pin.triesLeft) + ", above errorLimit " +
                                  std::to_string(pin.errorLimit));
  if (pin.minLength < 1) Fail(path + ".minLength", "is 0; a PIN has at least one character");
  if (pin.minLength > pin.maxLength)
    Fail(path + ".minLength", "is " + std::to_string(pin.minLength) + ", above maxLength " +
                                  std::to_string(pin.maxLength));
}

class StateChecker {
 public:
  explicit StateChecker(const DeviceState &state) : state_(state) {}

  void Check()
  {
    CheckObjectHandleCounter();
    for (std::size_t i = 0; i < state_.readers.size(); ++i) CheckReader(state_.readers[i], Indexed("readers", i));
    for (std::size_t i = 0; i < state_.removedTokens.size(); ++i)
      CheckToken(state_.removedTokens[i], Indexed("removedTokens", i));
  }

 private:
  static std::string Indexed(const std::string &path, std::size_t index)
  {
    return path + "[" + std::to_string(index) + "]";
  }

  // Remembers where a value was first seen; a second place is refused.
  static void Unique(std::map<unsigned long, std::string> &seen, unsigned long value,
                     const std::string &field, const char *what)
  {
    // emplace leaves an existing entry alone and returns it, so first->second is the earlier
    // place: "readers[1].slotId slot ID 4 is also readers[0].slotId".
    const auto [first, fresh] = seen.emplace(value, field);
    if (!fresh) Fail(field, std::string(what) + " " + std::to_string(value) + " is also " + first->second);
  }

  void CheckObjectHandleCounter()
  {
    if (state_.nextObjectHandle > kFirstSessionObjectHandle)
      Fail("nextObjectHandle", "is " + std::to_string(state_.nextObjectHandle) + ", above " +
                                   std::to_string(kFirstSessionObjectHandle) +
                                   ", where the handles of session objects begin");
  }

  void CheckReader(const Reader &reader, const std::string &path)
  {
    const std::string slotField = path + ".slotId";
    // The counter itself is already out of range: with nextSlotId 3, IDs 0 to 2 pass. Unlike an
    // object handle, a slot ID may be 0.
    if (reader.slotId >= state_.nextSlotId)
      Fail(slotField, "is " + std::to_string(reader.slotId) + ", not below nextSlotId " +
                          std::to_string(state_.nextSlotId));
    Unique(slotIds_, reader.slotId, slotField, "slot ID");
    CheckLength(path + ".description", reader.description, kSlotDescriptionSize);
    CheckLength(path + ".manufacturer", reader.manufacturer, kManufacturerSize);
    if (reader.token) CheckToken(*reader.token, path + ".token");
  }

  void CheckToken(const Token &token, const std::string &path)
  {
    CheckLength(path + ".serial", token.serial, kSerialSize);
    CheckLength(path + ".label", token.label, kLabelSize);
    CheckLength(path + ".model", token.model, kModelSize);
    CheckLength(path + ".manufacturer", token.manufacturer, kManufacturerSize);
    CheckPin(path + ".userPin", token.userPin);
    CheckPin(path + ".soPin", token.soPin);
    for (std::size_t i = 0; i < token.objects.size(); ++i) {
      const std::string field = Indexed(path + ".objects", i) + ".handle";
      const unsigned long handle = token.objects[i].handle;
      // Zero is the invalid handle in PKCS#11. With nextObjectHandle 5, handles 1 to 4 pass; with
      // 0 or 1 no object can exist.
      if (handle == 0 || handle >= state_.nextObjectHandle)
        Fail(field, "is " + std::to_string(handle) + ", not from 1 to below nextObjectHandle " +
                        std::to_string(state_.nextObjectHandle));
      Unique(handles_, handle, field, "object handle");
    }
  }

  const DeviceState &state_;
  // From value to the path where it was first seen. Slot IDs and handles have separate maps, as
  // the same number may serve as both.
  std::map<unsigned long, std::string> slotIds_;
  std::map<unsigned long, std::string> handles_;
};

}  // namespace

// The base class is initialised before field_, so the message is built while field still has its
// text.
InvalidStateField::InvalidStateField(std::string field, const std::string &problem)
    : std::runtime_error(field + " " + problem), field_(std::move(field))
{
}

void ValidateState(const DeviceState &state) { StateChecker(state).Check(); }

}  // namespace simtoken
