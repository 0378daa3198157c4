// A real PKCS#11 client, OpenSC's pkcs11-tool, against the module.
#include "simtoken/devices.h"
#include "simtoken/objects.h"
#include "temp_root.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr const char *kTool = "/usr/bin/pkcs11-tool";
#ifndef VELDSIM_TOOL_ENVIRONMENT
#define VELDSIM_TOOL_ENVIRONMENT ""
#endif

struct ToolResult {
  int exitCode = -1;
  std::string output;
};

ToolResult RunTool(const std::string &arguments)
{
  std::string command = std::string(VELDSIM_TOOL_ENVIRONMENT) + kTool + " --module " VELDSIM_MODULE_PATH " " + arguments + " 2>&1";
  ToolResult result;
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), got);
  int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class Pkcs11ToolTest : public simtest::TempRootTest {
 protected:
  void SetUp() override
  {
    if (::access(kTool, X_OK) != 0) GTEST_SKIP() << "pkcs11-tool is not installed";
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
  ToolResult slots = RunTool("--list-slots");
  EXPECT_EQ(slots.exitCode, 0) << slots.output;
  EXPECT_NE(slots.output.find("Tool Reader"), std::string::npos) << slots.output;
  EXPECT_NE(slots.output.find("Empty Reader"), std::string::npos) << slots.output;
  EXPECT_NE(slots.output.find("Tool Token"), std::string::npos) << slots.output;

  ToolResult tokens = RunTool("--list-token-slots");
  EXPECT_EQ(tokens.exitCode, 0) << tokens.output;
  EXPECT_NE(tokens.output.find("Tool Token"), std::string::npos) << tokens.output;
  EXPECT_NE(tokens.output.find("TOOL-0001"), std::string::npos) << tokens.output;
  EXPECT_EQ(tokens.output.find("Empty Reader"), std::string::npos) << tokens.output;
}

// The token is chosen by its label, so a wrong label in the module would fail the run.
TEST_F(Pkcs11ToolTest, LogsInAndListsPrivateObjects)
{
  const std::string token = "--token-label 'Tool Token' ";
  ToolResult objects = RunTool(token + "--login --pin " + simtoken::kFactoryPin + " --list-objects");
  EXPECT_EQ(objects.exitCode, 0) << objects.output;
  EXPECT_NE(objects.output.find("hidden note"), std::string::npos) << objects.output;

  ToolResult anonymous = RunTool(token + "--list-objects");
  EXPECT_EQ(anonymous.exitCode, 0) << anonymous.output;
  EXPECT_EQ(anonymous.output.find("hidden note"), std::string::npos) << anonymous.output;

  ToolResult unknown = RunTool("--token-label 'No Such Token' --list-objects");
  EXPECT_NE(unknown.exitCode, 0) << unknown.output;

  ToolResult wrong = RunTool(token + "--login --pin 00000000 --list-objects");
  EXPECT_NE(wrong.exitCode, 0) << wrong.output;
  EXPECT_NE(wrong.output.find("CKR_PIN_INCORRECT"), std::string::npos) << wrong.output;
}

// A FIFO in place of the state file: a real client gets an error at once instead of hanging.
TEST_F(Pkcs11ToolTest, AFifoInPlaceOfTheStateFileIsAnErrorNotAHang)
{
  const std::string stateFile = Root() + "/devices/state.json";
  ASSERT_EQ(::unlink(stateFile.c_str()), 0);
  ASSERT_EQ(::mkfifo(stateFile.c_str(), 0600), 0);
  const std::string command = std::string(VELDSIM_TOOL_ENVIRONMENT) + "timeout 20 " + kTool +
                              " --module " VELDSIM_MODULE_PATH " --list-slots > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 124) << "pkcs11-tool hung on the FIFO";
  EXPECT_NE(WEXITSTATUS(status), 0) << "the module cannot answer without its state";
}

}  // namespace
