#include "module_fixture.h"
#include "pkcs12_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

using simtest::kPin;
using simtest::ModuleTest;

class LoadCertTest : public simtest::LoggedInTest {
 protected:
  void SetUp() override
  {
    LoggedInTest::SetUp();
    path_ = Root() + "/import.pfx";
  }

  CK_RV LoadCert(const std::string &path, std::string password) { return LoadCertFile(session_, path, password); }

  // The template points at the parameter, which lives until the search has finished.
  std::vector<CK_OBJECT_HANDLE> ObjectsOfClass(CK_OBJECT_CLASS objectClass)
  {
    return Find(session_, {{CKA_CLASS, &objectClass, sizeof objectClass}});
  }

  // Reads in two steps, first the length and then the value. The string serves as a byte buffer
  // and may contain zeros.
  std::string Read(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type)
  {
    CK_ATTRIBUTE query = {type, nullptr, 0};
    EXPECT_EQ(P11().C_GetAttributeValue(session_, object, &query, 1), CKR_OK);
    std::string value(query.ulValueLen, '\0');
    query.pValue = value.data();
    EXPECT_EQ(P11().C_GetAttributeValue(session_, object, &query, 1), CKR_OK);
    return value;
  }

  // Needs the user logged in, as private keys are hidden otherwise. Each of the three searches
  // returns at most 16 handles.
  std::size_t ObjectCount()
  {
    return ObjectsOfClass(CKO_CERTIFICATE).size() + ObjectsOfClass(CKO_PUBLIC_KEY).size() +
           ObjectsOfClass(CKO_PRIVATE_KEY).size();
  }

  std::string path_;
};

TEST_F(LoadCertTest, StoresCertificateAndPairedKeys)
{
  // The writer returns the certificate's DER bytes, which must come back unchanged as CKA_VALUE.
  const std::string der = simtest::WritePkcs12(path_, "pfx-pass");
  ASSERT_EQ(LoadCert(path_, "pfx-pass"), CKR_OK);
  auto certificates = ObjectsOfClass(CKO_CERTIFICATE);
  auto publicKeys = ObjectsOfClass(CKO_PUBLIC_KEY);
  auto privateKeys = ObjectsOfClass(CKO_PRIVATE_KEY);
  ASSERT_EQ(certificates.size(), 1u);
  ASSERT_EQ(publicKeys.size(), 1u);
  ASSERT_EQ(privateKeys.size(), 1u);
  EXPECT_EQ(Read(certificates[0], CKA_VALUE), der);
  EXPECT_EQ(Read(certificates[0], CKA_LABEL), "Import Test");
  // One zero byte, meaning CK_FALSE. The literal "\0" would convert to an empty string and not
  // match.
  EXPECT_EQ(Read(certificates[0], CKA_TRV_DEFAULT_CERTIFICATE), std::string(1, '\0'));
  const std::string id = Read(certificates[0], CKA_ID);
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(Read(publicKeys[0], CKA_ID), id);
  EXPECT_EQ(Read(privateKeys[0], CKA_ID), id);
  CK_BYTE partner = 0;
  const std::string privateIndex = Read(privateKeys[0], CKA_TRV_KEY_INDEX);
  ASSERT_EQ(Vendor().C_TRV_FindPriPubKey(session_, CK_TRV_FIND_PUBLIC_OF_PRIVATE,
                                         static_cast<CK_BYTE>(privateIndex[0]), &partner),
            CKR_OK);
  // The partner is a bare index byte, so it is wrapped in a one-character string to compare with
  // the attribute.
  EXPECT_EQ(std::string(1, static_cast<char>(partner)), Read(publicKeys[0], CKA_TRV_KEY_INDEX));
  // The explicit length keeps the bytes after the embedded zero.
  EXPECT_EQ(Read(publicKeys[0], CKA_PUBLIC_EXPONENT), std::string("\x01\x00\x01", 3));
}

TEST_F(LoadCertTest, FailureCodesLeaveTheTokenEmpty)
{
  simtest::WritePkcs12(path_, "right");
  const std::string noKey = Root() + "/nokey.pfx";
  const std::string noCertificate = Root() + "/nocert.pfx";
  const std::string garbage = Root() + "/garbage.pfx";
  // The two switches are the key and the certificate: this file has no key, the next one no
  // certificate.
  simtest::WritePkcs12(noKey, "right", {false, true});
  simtest::WritePkcs12(noCertificate, "right", {true, false});
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // import.
  std::ofstream(garbage) << "this is no PKCS #12 file";
  struct {
    std::string path;
    std::string password;
    CK_RV expected;
  } cases[] = {{path_, "wrong", CKR_PIN_INCORRECT},
               {Root() + "/missing.pfx", "right", CKR_TRV_CANNOT_OPEN_FILE},
               {garbage, "right", CKR_DATA_INVALID},
               {noKey, "right", CKR_TRV_PRIVATE_KEY_NOT_FOUND},
               {noCertificate, "right", CKR_TRV_CERT_NOT_FOUND}};
  for (const auto &c : cases) EXPECT_EQ(LoadCert(c.path, c.password), c.expected) << c.path;
  // Counted once after all five refusals, so a leftover from any of them shows here.
  EXPECT_EQ(ObjectCount(), 0u);
}

// A path that names no regular file of PFX size is refused at once: a FIFO is never waited
// on, a huge file never read in.
TEST_F(LoadCertTest, WhatIsNoPfxSizedFileCannotBeOpened)
{
  const std::string fifo = Root() + "/fifo.pfx";
  const std::string folder = Root() + "/folder.pfx";
  const std::string huge = Root() + "/huge.pfx";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  simtest::WritePkcs12(huge, "p");
  ASSERT_EQ(::truncate(huge.c_str(), 100L * 1024 * 1024), 0);  // a real PFX, padded out sparsely
  for (const std::string &path : {fifo, folder, huge}) {
    auto answer = std::async(std::launch::async, [&] { return LoadCert(path, "p"); });
    if (answer.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
      ADD_FAILURE() << path << " was waited on";
      // A writer that comes and goes lets a reader waiting on the FIFO go on.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(answer.get(), CKR_TRV_CANNOT_OPEN_FILE) << path;
  }
  EXPECT_EQ(ObjectCount(), 0u);
}

TEST_F(LoadCertTest, FullTokenStoresNothing)
{
  simtest::WritePkcs12(path_, "p");
  // With a limit of 0 not even one key pair fits. The certificate must not be stored without its
  // keys.
  ChangeDevices([&](simtoken::DeviceState &s) { simtoken::FindReader(s, slot1_)->token->maxRsaKeyPairs = 0; });
  EXPECT_EQ(LoadCert(path_, "p"), CKR_DEVICE_MEMORY);
  EXPECT_EQ(ObjectCount(), 0u);
}

TEST_F(LoadCertTest, NeedsTheLoginAndJournalsPathAndPassword)
{
  simtest::WritePkcs12(path_, "p4ss");
  ASSERT_EQ(P11().C_Logout(session_), CKR_OK);
  // Cleared after the logout, so entry 0 is the import call itself, which is journalled although
  // it is refused.
  Module().Control<void (*)()>("veldsim_journal_clear")();
  EXPECT_EQ(LoadCert(path_, "p4ss"), CKR_USER_NOT_LOGGED_IN);
  veldsim_journal_entry entry;
  ASSERT_EQ(Module().Control<CK_RV (*)(size_t, veldsim_journal_entry *)>("veldsim_journal_entry_at")(0, &entry),
            CKR_OK);
  // An exact match, so the password must not appear among the arguments. It is kept in the entry's
  // PIN list and checked with the compare function.
  EXPECT_EQ(std::string(entry.arguments), "hSession=" + std::to_string(session_) + " path=[" + path_ + "]");
  ASSERT_EQ(entry.pinCount, 1u);
  // The type comes from the header's declaration, but the function itself is looked up in the
  // loaded module.
  const auto pinEquals = Module().Control<decltype(&veldsim_journal_pin_equals)>("veldsim_journal_pin_equals");
  EXPECT_TRUE(pinEquals(&entry, 0, reinterpret_cast<const CK_UTF8CHAR *>("p4ss"), 4));
  // Differs only in the case of the last letter, so the comparison must be exact.
  EXPECT_FALSE(pinEquals(&entry, 0, reinterpret_cast<const CK_UTF8CHAR *>("p4sS"), 4));
}

}  // namespace
