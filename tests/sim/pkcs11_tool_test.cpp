// A real PKCS#11 client, OpenSC's pkcs11-tool, against the module.
#include "pkcs11_tool.h"
#include "simtoken/devices.h"
#include "simtoken/objects.h"
#include "temp_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

using simtest::RunPkcs11Tool;
using simtest::ToolResult;

class Pkcs11ToolTest : public simtest::TempRootTest {
 protected:
  void SetUp() override
  {
    if (!simtest::Pkcs11ToolInstalled()) GTEST_SKIP() << "pkcs11-tool is not installed";
    TempRootTest::SetUp();
    simtoken::CreateDeviceState(Root(), {"Tool Reader", "Empty Reader"}, false);
    simtoken::StateStore(Root()).Update([](simtoken::DeviceState &s) {
      simtoken::TokenSpec spec;
      spec.serial = "TOOL-0001";
      spec.label = "Tool Token";
      unsigned long slot = s.readers[0].slotId;
      simtoken::InsertNewToken(s, slot, spec);
      auto &token = *simtoken::FindReader(s, slot)->token;
      unsigned long handle = 0;
      const std::string label = "hidden note";
      simtoken::CreateObject(s, token,
                             {{CKA_CLASS, simtoken::UlongBytes(CKO_DATA)},
                              {CKA_PRIVATE, simtoken::BoolBytes(true)},
                              {CKA_LABEL, simtoken::Bytes(label.begin(), label.end())}},
                             &handle);
    });
  }
};

TEST_F(Pkcs11ToolTest, ListsSlotsAndTheToken)
{
  ToolResult slots = RunPkcs11Tool("--list-slots");
  EXPECT_EQ(slots.exitCode, 0) << slots.output;
  EXPECT_NE(slots.output.find("Tool Reader"), std::string::npos) << slots.output;
  EXPECT_NE(slots.output.find("Empty Reader"), std::string::npos) << slots.output;
  EXPECT_NE(slots.output.find("Tool Token"), std::string::npos) << slots.output;

  ToolResult tokens = RunPkcs11Tool("--list-token-slots");
  EXPECT_EQ(tokens.exitCode, 0) << tokens.output;
  EXPECT_NE(tokens.output.find("Tool Token"), std::string::npos) << tokens.output;
  EXPECT_NE(tokens.output.find("TOOL-0001"), std::string::npos) << tokens.output;
  EXPECT_EQ(tokens.output.find("Empty Reader"), std::string::npos) << tokens.output;
}

// The token is chosen by its label, so a wrong label in the module would fail the run.
TEST_F(Pkcs11ToolTest, LogsInAndListsPrivateObjects)
{
  const std::string token = "--token-label 'Tool Token' ";
  ToolResult objects = RunPkcs11Tool(token + "--login --pin " + simtoken::kFactoryPin + " --list-objects");
  EXPECT_EQ(objects.exitCode, 0) << objects.output;
  EXPECT_NE(objects.output.find("hidden note"), std::string::npos) << objects.output;

  ToolResult anonymous = RunPkcs11Tool(token + "--list-objects");
  EXPECT_EQ(anonymous.exitCode, 0) << anonymous.output;
  EXPECT_EQ(anonymous.output.find("hidden note"), std::string::npos) << anonymous.output;

  ToolResult unknown = RunPkcs11Tool("--token-label 'No Such Token' --list-objects");
  EXPECT_NE(unknown.exitCode, 0) << unknown.output;

  ToolResult wrong = RunPkcs11Tool(token + "--login --pin 00000000 --list-objects");
  EXPECT_NE(wrong.exitCode, 0) << wrong.output;
  EXPECT_NE(wrong.output.find("CKR_PIN_INCORRECT"), std::string::npos) << wrong.output;
}

// A FIFO in place of the state file: a real client gets an error at once instead of hanging.
// A FIFO in place of the state file: a real client gets an error at once instead of hanging
// (a hang ends in the test's timeout).
TEST_F(Pkcs11ToolTest, AFifoInPlaceOfTheStateFileIsAnErrorNotAHang)
{
  const std::string stateFile = Root() + "/devices/state.json";
  ASSERT_EQ(::unlink(stateFile.c_str()), 0);
  ASSERT_EQ(::mkfifo(stateFile.c_str(), 0600), 0);
  const ToolResult slots = RunPkcs11Tool("--list-slots");
  EXPECT_NE(slots.exitCode, 0) << "the module cannot answer without its state: " << slots.output;
}

}  // namespace
