// The PKCS#11 clients a user on Debian reaches for first, each against a token with an RSA
// key pair made by pkcs11-tool: OpenSSL through libp11's engine, OpenSC's self-test, GnuTLS's
// p11tool and ssh-keygen; and the module's own signing in a host whose OpenSSL configuration
// makes that engine the default for every algorithm.
#include "engine_config.h"
#include "pkcs11_tool.h"
#include "simtoken/devices.h"
#include "simtoken/objects.h"
#include "simtoken/state_store.h"
#include "temp_root.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using simtest::RunPkcs11Tool;
using simtest::RunProgram;
using simtest::ToolResult;

const std::string kPin = simtoken::kFactoryPin;
const std::string kKeyUri = "pkcs11:object=k1;type=private";

std::string Hex(const simtoken::Bytes &bytes)
{
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

simtoken::Bytes WithoutLeadingZeros(simtoken::Bytes bytes)
{
  while (!bytes.empty() && bytes.front() == 0) bytes.erase(bytes.begin());
  return bytes;
}

class Pkcs11ClientsTest : public simtest::TempRootTest {
 protected:
  void SetUp() override
  {
    ASSERT_TRUE(simtest::Pkcs11ToolInstalled()) << "the test command installs opensc";
    TempRootTest::SetUp();
    simtoken::CreateDeviceState(Root(), {"Client Reader"}, false);
    simtoken::StateStore(Root()).Update([](simtoken::DeviceState &s) {
      simtoken::TokenSpec spec;
      spec.serial = "CLIENT-0001";
      spec.label = "Client Token";
      simtoken::InsertNewToken(s, s.readers[0].slotId, spec);
    });
    const ToolResult made = RunPkcs11Tool("--login --pin " + kPin + " --keypairgen --key-type rsa:2048 --label k1 --id 01");
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }

  // The modulus of the token's public key k1, without a DER sign byte.
  simtoken::Bytes TokenModulus()
  {
    simtoken::StateStore store(Root());
    for (const auto &object : store.Read().readers[0].token->objects) {
      auto label = object.attributes.find(CKA_LABEL);
      auto keyClass = object.attributes.find(CKA_CLASS);
      if (label == object.attributes.end() || keyClass == object.attributes.end()) continue;
      if (label->second == simtoken::Bytes{'k', '1'} && keyClass->second == simtoken::UlongBytes(CKO_PUBLIC_KEY))
        return WithoutLeadingZeros(object.attributes.at(CKA_MODULUS));
    }
    ADD_FAILURE() << "no public key k1 on the token";
    return {};
  }

  // An OpenSSL configuration that loads libp11's engine for the module; allAlgorithms makes
  // it the default for every algorithm of the program that reads it.
  std::string EngineConfig(bool allAlgorithms)
  {
    const std::string engine = simtest::Pkcs11EnginePath();
    EXPECT_TRUE(std::ifstream(engine).good()) << engine << ": the test command installs libengine-pkcs11-openssl";
    const std::string path = Root() + (allAlgorithms ? "/engine-all.cnf" : "/engine.cnf");
    simtest::WriteEngineConfig(path, simtest::kModulePath, allAlgorithms);
    return path;
  }
};

TEST_F(Pkcs11ClientsTest, OpensslThroughTheEngineMakesACertificateThatVerifies)
{
  const std::string config = EngineConfig(false);
  const std::string certificate = Root() + "/c.pem";
  const ToolResult made = RunProgram("OPENSSL_CONF=" + config + " openssl req -engine pkcs11 -keyform engine -key \"" +
                                     kKeyUri + ";pin-value=" + kPin + "\" -new -x509 -days 1 -subj /CN=test -out " +
                                     certificate);
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const ToolResult verified = RunProgram("openssl verify -CAfile " + certificate + " " + certificate);
  EXPECT_EQ(verified.exitCode, 0) << verified.output;
  EXPECT_NE(verified.output.find(": OK"), std::string::npos) << verified.output;
  // Signed by the token's key: the certificate holds its public key.
  const ToolResult modulus = RunProgram("openssl x509 -in " + certificate + " -noout -modulus");
  EXPECT_EQ(modulus.output, "Modulus=" + Hex(TokenModulus()) + "\n");
}

TEST_F(Pkcs11ClientsTest, Pkcs11ToolSelfTestPasses)
{
  const ToolResult test = RunPkcs11Tool("--login --pin " + kPin + " --test");
  EXPECT_EQ(test.exitCode, 0) << test.output;
  EXPECT_NE(test.output.find("RSA-PKCS: OK"), std::string::npos) << test.output;
  EXPECT_NE(test.output.find("No errors"), std::string::npos) << test.output;
}

TEST_F(Pkcs11ClientsTest, P11toolTestSignPasses)
{
  ASSERT_TRUE(simtest::ProgramInstalled("/usr/bin/p11tool")) << "the test command installs gnutls-bin";
  const ToolResult test = RunProgram("GNUTLS_PIN=" + kPin + " p11tool --provider " + simtest::kModulePath +
                                     " --test-sign --login \"" + kKeyUri + "\"");
  EXPECT_EQ(test.exitCode, 0) << test.output;
  EXPECT_NE(test.output.find("Verifying against public key in the token... ok"), std::string::npos) << test.output;
}

// ssh-keygen -D prints "ssh-rsa <base64 of string, e, n> k1": n must be the token's modulus.
TEST_F(Pkcs11ClientsTest, SshKeygenListsTheTokensPublicKey)
{
  ASSERT_TRUE(simtest::ProgramInstalled("/usr/bin/ssh-keygen")) << "the test command installs openssh-client";
  const ToolResult listed = RunProgram(std::string("ssh-keygen -D ") + simtest::kModulePath);
  ASSERT_EQ(listed.exitCode, 0) << listed.output;
  const std::string prefix = "ssh-rsa ";
  const std::size_t at = listed.output.find(prefix);
  ASSERT_NE(at, std::string::npos) << listed.output;
  const std::size_t begin = at + prefix.size();
  const std::size_t end = listed.output.find(' ', begin);
  ASSERT_NE(end, std::string::npos) << listed.output;
  ASSERT_EQ(listed.output.compare(end, 3, " k1"), 0) << listed.output;
  const std::string text = listed.output.substr(begin, end - begin);
  simtoken::Bytes blob(text.size());
  const int decoded = EVP_DecodeBlock(blob.data(), reinterpret_cast<const unsigned char *>(text.data()),
                                      static_cast<int>(text.size()));
  ASSERT_GT(decoded, 0);
  blob.resize(static_cast<std::size_t>(decoded) - std::count(text.begin(), text.end(), '='));
  // Three length-prefixed fields.
  std::vector<simtoken::Bytes> fields;
  for (std::size_t at = 0; at + 4 <= blob.size() && fields.size() < 3;) {
    const std::size_t length = (std::size_t{blob[at]} << 24) | (blob[at + 1] << 16) | (blob[at + 2] << 8) | blob[at + 3];
    ASSERT_LE(at + 4 + length, blob.size());
    fields.emplace_back(blob.begin() + static_cast<long>(at + 4), blob.begin() + static_cast<long>(at + 4 + length));
    at += 4 + length;
  }
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(std::string(fields[0].begin(), fields[0].end()), "ssh-rsa");
  EXPECT_EQ(Hex(WithoutLeadingZeros(fields[2])), Hex(TokenModulus()));
}

// A host whose OpenSSL configuration makes the engine the default for everything: the module's
// own RSA stays its own (before, C_Sign answered CKR_KEY_TYPE_INCONSISTENT).
TEST_F(Pkcs11ClientsTest, SigningInAHostWhoseEngineIsTheDefaultForEverything)
{
  const std::string config = EngineConfig(true);
  const std::string data = Root() + "/data.bin";
  const std::string signature = Root() + "/signature.bin";
  std::ofstream(data) << "a DigestInfo stand-in of 35 bytes.";
  const ToolResult signedData = RunProgram("OPENSSL_CONF=" + config + " " + simtest::kPkcs11Tool + " --module " +
                                           simtest::kModulePath + " --login --pin " + kPin +
                                           " --sign -m RSA-PKCS --label k1 -i " + data + " -o " + signature);
  ASSERT_EQ(signedData.exitCode, 0) << signedData.output;
  // The signature checks out with the token's public key, outside any engine.
  const ToolResult key = RunPkcs11Tool("--read-object --type pubkey --label k1 -o " + Root() + "/k1.der");
  ASSERT_EQ(key.exitCode, 0) << key.output;
  const ToolResult checked = RunProgram("openssl pkeyutl -verify -pubin -keyform DER -inkey " + Root() +
                                        "/k1.der -in " + data + " -sigfile " + signature);
  EXPECT_EQ(checked.exitCode, 0) << checked.output;
  EXPECT_NE(checked.output.find("Signature Verified Successfully"), std::string::npos) << checked.output;
}

}  // namespace
