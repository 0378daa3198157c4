// A state file that is valid JSON but not a valid device state, and a state file that is
// not a regular file: each is refused with an error naming the path (and the field), and
// nothing is written over it.
#include "simtoken/devices.h"
#include "simtoken/state_store.h"
#include "temp_root.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

namespace {

using nlohmann::json;
using simtest::FileText;
using simtest::TempRootTest;
using simtoken::StateFileError;
using simtoken::StateStore;

// Replaces the whole content; the stream closes within the statement, so a read that follows sees
// all of it.
void WriteText(const std::string &path, const std::string &text)
{
  std::ofstream(path, std::ios::trunc) << text;
}

// Two readers, the first with a token holding one object, and a removed token.
class StateValidationTest : public TempRootTest {
 protected:
  // Prepares a place for each invalid case to break: a token with an object in the first reader,
  // and a removed token that came from the second.
  void SetUp() override
  {
    TempRootTest::SetUp();
    simtoken::CreateDeviceState(Root(), {"Reader A", "Reader B"}, false);
    StateStore(Root()).Update([](simtoken::DeviceState &s) {
      simtoken::InsertNewToken(s, s.readers[0].slotId, simtoken::TokenSpec());
      simtoken::TokenObject object;
      // Taking the handle from the counter and moving the counter on keeps the handle below
      // nextObjectHandle, which a valid state requires.
      object.handle = s.nextObjectHandle++;
      s.readers[0].token->objects.push_back(object);
      simtoken::InsertNewToken(s, s.readers[1].slotId, simtoken::TokenSpec());
      simtoken::RemoveToken(s, s.readers[1].slotId);
    });
  }
  std::string StateFile() const { return root_->StateFile(); }

  // Reads the store and returns its error text; empty when the file was taken.
  std::string ReadError()
  {
    // A new store for each call has nothing cached, so the result reflects the file as it is now.
    try {
      StateStore(Root()).Read();
      return "";
    } catch (const StateFileError &error) {
      // Checked here for each refusal, so callers only need to look at the text.
      EXPECT_EQ(error.path(), StateFile());
      return error.what();
    }
  }
};

// One way to spoil a valid state, with the two pieces of text the refusal must contain.
struct InvalidCase {
  const char *name;
  // Edits the parsed document in place. It should break one rule only, or the error may name
  // another field than the one expected.
  std::function<void(json &)> change;
  const char *field;    // named in the error
  const char *problem;  // also in the error
};

// GoogleTest finds this by argument lookup and prints the case name where it would otherwise dump
// the raw bytes of the struct.
void PrintTo(const InvalidCase &c, std::ostream *out) { *out << c.name; }

const InvalidCase kInvalidCases[] = {
    {"DuplicateSlotId", [](json &j) { j["readers"][1]["slotId"] = j["readers"][0]["slotId"]; },
     "readers[1].slotId", "is also readers[0].slotId"},
    {"NegativeSlotId", [](json &j) { j["readers"][0]["slotId"] = -1; }, "readers[0].slotId",
     "is not a whole number"},
    {"SlotIdNotYetGiven", [](json &j) { j["readers"][0]["slotId"] = j["nextSlotId"]; },
     "readers[0].slotId", "not below nextSlotId"},
    {"SlotIdAsText", [](json &j) { j["readers"][0]["slotId"] = "1"; }, "readers[0].slotId",
     "is not a whole number"},
    {"MinimumAboveMaximum",
     [](json &j) {
       j["readers"][0]["token"]["userPin"]["minLength"] = 9;
       j["readers"][0]["token"]["userPin"]["maxLength"] = 8;
     },
     "readers[0].token.userPin.minLength", "above maxLength 8"},
    {"ZeroMinimum", [](json &j) { j["removedTokens"][0]["soPin"]["minLength"] = 0; },
     "removedTokens[0].soPin.minLength", "is 0"},
    {"NoTryAllowed", [](json &j) { j["readers"][0]["token"]["soPin"]["errorLimit"] = 0; },
     "readers[0].token.soPin.errorLimit", "is 0"},
    {"MoreTriesThanTheLimit",
     [](json &j) { j["readers"][0]["token"]["userPin"]["triesLeft"] = 99; },
     "readers[0].token.userPin.triesLeft", "above errorLimit"},
    {"HashNotHex", [](json &j) { j["readers"][0]["token"]["userPin"]["hash"] = "zz"; },
     "readers[0].token.userPin.hash", "is not hex"},
    {"DescriptionTooLong", [](json &j) { j["readers"][0]["description"] = std::string(65, 'R'); },
     "readers[0].description", "65 bytes long, more than 64"},
    {"LabelTooLong", [](json &j) { j["readers"][0]["token"]["label"] = std::string(33, 'L'); },
     "readers[0].token.label", "more than 32"},
    {"HexLabelTooLong",
     [](json &j) {
       j["readers"][0]["token"].erase("label");
       j["readers"][0]["token"]["labelHex"] = std::string(66, 'E');
     },
     "readers[0].token.label", "33 bytes long, more than 32"},
    {"HexLabelNotHex",
     [](json &j) {
       j["removedTokens"][0].erase("label");
       j["removedTokens"][0]["labelHex"] = "54F66";
     },
     "removedTokens[0].labelHex", "is not hex"},
    {"LabelGivenTwice", [](json &j) { j["readers"][0]["token"]["labelHex"] = "41"; },
     "readers[0].token.labelHex", "only one may be"},
    {"SerialTooLong", [](json &j) { j["removedTokens"][0]["serial"] = std::string(17, '7'); },
     "removedTokens[0].serial", "more than 16"},
    {"ModelTooLong", [](json &j) { j["readers"][0]["token"]["model"] = std::string(17, 'M'); },
     "readers[0].token.model", "more than 16"},
    {"ManufacturerTooLong", [](json &j) { j["readers"][1]["manufacturer"] = std::string(33, 'V'); },
     "readers[1].manufacturer", "more than 32"},
    {"ObjectHandleNotYetGiven",
     [](json &j) { j["readers"][0]["token"]["objects"][0]["handle"] = j["nextObjectHandle"]; },
     "readers[0].token.objects[0].handle", "below nextObjectHandle"},
    {"ObjectHandlesReachIntoSessionObjects", [](json &j) { j["nextObjectHandle"] = 0x80000001UL; },
     "nextObjectHandle", "where the handles of session objects begin"},
    {"VersionAbove255", [](json &j) { j["readers"][0]["token"]["hardwareVersion"][0] = 256; },
     "readers[0].token.hardwareVersion[0]", "from 0 to 255"},
    {"MissingField", [](json &j) { j["readers"][0]["token"].erase("label"); },
     "readers[0].token.label", "is missing"},
    {"FlagAsNumber", [](json &j) { j["readers"][0]["token"]["supported"] = 1; },
     "readers[0].token.supported", "is not true or false"},
    {"ReadersNotAList", [](json &j) { j["readers"] = json::object(); }, "readers", "is not a list"},
};

class InvalidStateTest : public StateValidationTest,
                         public ::testing::WithParamInterface<InvalidCase> {};

TEST_P(InvalidStateTest, IsRefusedNamingPathAndFieldAndNothingIsWrittenOverIt)
{
  // Shows that the file is valid before the change, so the later error must come from the change.
  ASSERT_EQ(ReadError(), "");
  json document = json::parse(FileText(StateFile()));
  GetParam().change(document);
  // Kept as text because the last check compares the file with it byte for byte.
  const std::string invalid = document.dump(1);
  WriteText(StateFile(), invalid);

  const std::string error = ReadError();
  EXPECT_NE(error.find(StateFile()), std::string::npos) << error;
  // The space after the field rules out a longer path: "readers " does not match an error about
  // "readers[0].slotId".
  EXPECT_NE(error.find(std::string(GetParam().field) + " "), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().problem), std::string::npos) << error;

  StateStore store(Root());
  // The change itself is harmless, so the exception can only come from the state already in the
  // file.
  EXPECT_THROW(store.Update([](simtoken::DeviceState &s) { simtoken::AddReader(s, "Reader C"); }),
               StateFileError);
  EXPECT_EQ(FileText(StateFile()), invalid);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, InvalidStateTest, ::testing::ValuesIn(kInvalidCases),
                         [](const ::testing::TestParamInfo<InvalidCase> &info) { return info.param.name; });

TEST_F(StateValidationTest, TheStateAsWrittenIsValid)
{
  EXPECT_EQ(ReadError(), "");
  // A reader name of exactly 64 bytes and a label of exactly 32 stand at their limits; two
  // tokens may share a serial number.
  StateStore(Root()).Update([](simtoken::DeviceState &s) {
    // The same lengths plus one, 65 and 33, are refused in kInvalidCases; together they fix the
    // limits as inclusive.
    s.readers[1].description = std::string(64, 'R');
    s.readers[0].token->label = std::string(32, 'L');
    s.removedTokens[0].serial = s.readers[0].token->serial;
  });
  EXPECT_EQ(ReadError(), "");
}

// Labels are bytes: printable ASCII is kept as text, anything else as hex; a file written
// before labels could hold other bytes has every label as text and still reads.
TEST_F(StateValidationTest, LabelsKeepEveryByteAndOlderTextLabelsStillRead)
{
  json document = json::parse(FileText(StateFile()));
  document["readers"][0]["token"]["label"] = "T\u00f6k\u00e9n UTF-8";
  document["removedTokens"][0]["label"] = "Plain ASCII";
  WriteText(StateFile(), document.dump(1));
  StateStore store(Root());
  EXPECT_EQ(store.Read().readers[0].token->label, "T\xC3\xB6k\xC3\xA9n UTF-8");
  EXPECT_EQ(store.Read().removedTokens[0].label, "Plain ASCII");

  std::string everyByte;
  for (int byte = 0xE0; byte <= 0xFF; ++byte) everyByte += static_cast<char>(byte);
  const std::string latin1 = "T\xF6k\xE9n";
  store.Update([&](simtoken::DeviceState &s) { s.readers[0].token->label = latin1; });
  const json written = json::parse(FileText(StateFile()));
  EXPECT_EQ(written["readers"][0]["token"]["labelHex"], "54f66be96e");
  EXPECT_FALSE(written["readers"][0]["token"].contains("label"));
  EXPECT_EQ(written["removedTokens"][0]["label"], "Plain ASCII");
  EXPECT_EQ(StateStore(Root()).Read().readers[0].token->label, latin1);

  store.Update([&](simtoken::DeviceState &s) { s.readers[0].token->label = everyByte; });
  EXPECT_EQ(StateStore(Root()).Read().readers[0].token->label, everyByte);
  EXPECT_EQ(StateStore(Root()).Read().removedTokens[0].label, "Plain ASCII");
}

// Something other than a regular file in the state file's place: refused at once, never
// read without end and never waited on.
struct NotAFileCase {
  const char *name;
  // Expects the path to be free: mkfifo, symlink and mkdir fail on an existing name, so the test
  // unlinks the state file first.
  std::function<void(const std::string &path)> plant;
  const char *problem;
};

void PrintTo(const NotAFileCase &c, std::ostream *out) { *out << c.name; }

// The links are judged by what they lead to: /dev/zero would never reach an end, and /dev/null
// would look like an empty file. Opening a FIFO for reading normally waits for a writer, and here
// there is none.
const NotAFileCase kNotAFileCases[] = {
    {"Fifo", [](const std::string &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
     "is not a regular file"},
    {"LinkToDevZero",
     [](const std::string &path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
     "is not a regular file"},
    {"DeviceFile", [](const std::string &path) { ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0); },
     "is not a regular file"},
    {"Folder", [](const std::string &path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
     "is not a regular file"},
    {"HugeFile",
     [](const std::string &path) {
       std::ofstream out(path);
       out << "{\"pad\": \"";
       // Seeking past the end leaves a gap that reads as zeros, so the file is 68,157,440 bytes
       // plus the two written last, while file systems with sparse files store very little of it.
       out.seekp(65 * 1024 * 1024);
       out << "\"}";
     },
     "is larger than"},
};

class NotAFileTest : public StateValidationTest,
                     public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(NotAFileTest, IsAClearErrorNamingThePath)
{
  ASSERT_EQ(::unlink(StateFile().c_str()), 0);
  GetParam().plant(StateFile());
  // Empty if the file was taken, which then fails both searches below.
  const std::string error = ReadError();
  EXPECT_NE(error.find(StateFile()), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().problem), std::string::npos) << error;
  StateStore store(Root());
  // Even a change that does nothing has to read the state first, so it meets the same refusal.
  EXPECT_THROW(store.Update([](simtoken::DeviceState &) {}), StateFileError);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotAFileTest, ::testing::ValuesIn(kNotAFileCases),
                         [](const ::testing::TestParamInfo<NotAFileCase> &info) { return info.param.name; });

// The counterpart to the device links above: a link is no reason for refusal when a regular file
// stands behind it.
TEST_F(StateValidationTest, ALinkToARegularFileIsRead)
{
  const std::string moved = Root() + "/state-elsewhere.json";
  ASSERT_EQ(::rename(StateFile().c_str(), moved.c_str()), 0);
  ASSERT_EQ(::symlink(moved.c_str(), StateFile().c_str()), 0);
  EXPECT_EQ(ReadError(), "");
  // The two readers from SetUp show that the content came through the link.
  EXPECT_EQ(StateStore(Root()).Read().readers.size(), 2u);
}

}  // namespace
