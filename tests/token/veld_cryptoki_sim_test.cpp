// The wrapper against the simulated module, loaded as the program loads it.
#include "token/veld_cryptoki.h"

#include "access_system_root.h"

#include "platform/file_names.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <simtoken/devices.h>
#include <veldpkcs11/veldsim_control.h>
#include <wx/dynlib.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The user PIN of the token that AddReaderWithToken inserts; the login tests rely on the module
// accepting it.
const char kFactoryPin[] = "40971536";

// The test controls of the very instance the wrapper loaded.
class SimControls {
public:
  // Loading a library that is already in the process gives the same instance again, so these
  // controls act on the state the wrapper uses. wxDL_VERBATIM keeps wxWidgets from altering the
  // file name, and wxDL_QUIET keeps a failure out of its log; the fixture checks IsLoaded instead.
  // The journal is on from here, so calls made before this object exists are not guaranteed to be
  // in it.
  SimControls()
  {
    m_lib.Load(wxString::FromUTF8(platform::NativeFileName("veldpkcs11.dll")),
               wxDL_NOW | wxDL_VERBATIM | wxDL_QUIET);
    if (m_lib.IsLoaded()) Get<decltype(&veldsim_journal_enable)>("veldsim_journal_enable")(CK_TRUE);
  }

  // The module does the comparison, for the PIN at the zero-based position given by which. The
  // length goes along, so no terminator is needed.
  bool PinEquals(const veldsim_journal_entry &entry, CK_ULONG which, const std::string &pin) const
  {
    return Get<decltype(&veldsim_journal_pin_equals)>("veldsim_journal_pin_equals")(
               &entry, which, reinterpret_cast<const CK_UTF8CHAR *>(pin.data()), pin.size()) ==
           CK_TRUE;
  }

  bool IsLoaded() const { return m_lib.IsLoaded(); }

  // Looks a control function up by name at run time. Callers take Fn from the header with
  // decltype, which does not evaluate its operand and so needs no link to the module. A missing
  // symbol or an unloaded library throws, which GoogleTest reports as a failure of the running
  // test, so no caller has to test for null.
  template <typename Fn>
  Fn Get(const char *name) const
  {
    void *symbol = m_lib.IsLoaded() ? wxDynamicLibrary::RawGetSymbol(m_lib.GetLibHandle(), name)
                                    : nullptr;
    if (!symbol) {
      throw std::runtime_error(std::string("the simulated module lacks ") + name);
    }
    return reinterpret_cast<Fn>(symbol);
  }

  CK_RV InjectFault(const char *function, CK_ULONG count, CK_RV rv) const
  {
    return Get<decltype(&veldsim_inject_fault)>("veldsim_inject_fault")(function, count, rv);
  }

  CK_SLOT_ID AddReaderWithToken() const
  {
    CK_SLOT_ID slot = 0;
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_EQ(Get<decltype(&veldsim_add_reader)>("veldsim_add_reader")("Reader A", &slot), CKR_OK);
    EXPECT_EQ(Get<decltype(&veldsim_insert_token)>("veldsim_insert_token")(slot, nullptr, "Token A",
                                                                            CK_TRUE),
              CKR_OK);
    return slot;
  }

  // Gives copies, so later calls or a ClearJournal do not alter what a test is looking at. The
  // tests pass these copies to Wipe when they have finished with them.
  std::vector<veldsim_journal_entry> Journal() const
  {
    const auto size = Get<decltype(&veldsim_journal_size)>("veldsim_journal_size");
    const auto at = Get<decltype(&veldsim_journal_entry_at)>("veldsim_journal_entry_at");
    std::vector<veldsim_journal_entry> entries(size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      at(i, &entries[i]);
    }
    return entries;
  }

  void ClearJournal() const { Get<decltype(&veldsim_journal_clear)>("veldsim_journal_clear")(); }

private:
  wxDynamicLibrary m_lib;
};

// OPENSSL_cleanse is not dropped by the optimiser, as a plain memset before the end of a lifetime
// could be. The vector keeps its size but its entries are overwritten, so everything needed from
// them has to be read first.
void Wipe(std::vector<veldsim_journal_entry> &entries)
{
  if (!entries.empty()) {
    OPENSSL_cleanse(entries.data(), entries.size() * sizeof entries[0]);
  }
}

class SimulatedModuleTest : public ::testing::Test {
protected:
  // The order matters: the device state must be there before the module starts, the module must be
  // initialized before a reader is added, and the session needs that reader's slot. A failed
  // ASSERT here makes GoogleTest skip the test body.
  void SetUp() override
  {
    // What the outside world's set-up leaves: a device state without readers.
    simtoken::CreateDeviceState(m_root.Path(), {}, false);
    m_wrapper = std::make_unique<VELDACryptoki>();
    ASSERT_TRUE(m_wrapper->IsLoaded()) << "libveldpkcs11.so not found by bare name";
    ASSERT_EQ(m_wrapper->CheckFunctionList(), CKR_OK);
    ASSERT_EQ(m_wrapper->Initialize(), CKR_OK);
    m_controls = std::make_unique<SimControls>();
    ASSERT_TRUE(m_controls->IsLoaded());
    m_slot = m_controls->AddReaderWithToken();
    ASSERT_EQ(m_wrapper->OpenSession(m_slot, &m_session), CKR_OK);
  }

  void TearDown() override
  {
    // TearDown also runs after a SetUp that stopped early, when the wrapper may be null or not
    // loaded.
    if (m_wrapper && m_wrapper->IsLoaded()) {
      m_wrapper->Finalize();
    }
  }

  // A failed ASSERT leaves only this helper; the calling test goes on.
  void LogInUser() { ASSERT_EQ(Wrapper().LogIn(CKU_USER, m_session, kFactoryPin), CKR_OK); }

  void CreateDataObjects(int count)
  {
    for (int i = 0; i < count; ++i) {
      CK_OBJECT_CLASS objectClass = CKO_DATA;
      CK_BBOOL onToken = CK_TRUE;
      CK_BBOOL isPrivate = CK_FALSE;
      std::string label = "data " + std::to_string(i);
      // The attributes point into the locals above, which therefore have to live until the create
      // call returns. The 4 passed there is the number of rows and must change with them.
      CK_ATTRIBUTE object[] = {
          {CKA_CLASS, &objectClass, sizeof objectClass},
          {CKA_TOKEN, &onToken, sizeof onToken},
          {CKA_PRIVATE, &isPrivate, sizeof isPrivate},
          {CKA_LABEL, label.data(), label.size()},
      };
      CK_OBJECT_HANDLE handle = 0;
      ASSERT_EQ(Wrapper().CreateCryptoObject(m_session, object, 4, &handle), CKR_OK);
    }
  }

  CK_RV SearchData(CK_OBJECT_HANDLE *handles, CK_ULONG maximum, CK_ULONG *found)
  {
    CK_OBJECT_CLASS objectClass = CKO_DATA;
    CK_ATTRIBUTE search{CKA_CLASS, &objectClass, sizeof objectClass};
    return Wrapper().FindObjects(m_session, &search, 1, handles, maximum, found);
  }

  VELDACryptoki &Wrapper() { return *m_wrapper; }

  // Declared first and so destroyed last, after the controls and then the wrapper have let go of
  // the module.
  ScopedSystemRoot m_root;
  std::unique_ptr<VELDACryptoki> m_wrapper;
  std::unique_ptr<SimControls> m_controls;
  CK_SLOT_ID m_slot = 0;
  CK_SESSION_HANDLE m_session = 0;
};

TEST_F(SimulatedModuleTest, ASecondInitializeGivesTheModulesCode)
{
  EXPECT_EQ(Wrapper().Initialize(), CKR_CRYPTOKI_ALREADY_INITIALIZED);
}

TEST_F(SimulatedModuleTest, MoreMatchesThanTheMaximumGiveExactlyTheMaximum)
{
  LogInUser();
  // Two more than the maximum, so a result of 10 shows the limit at work and not the number of
  // objects.
  CreateDataObjects(12);

  CK_OBJECT_HANDLE handles[10] = {};
  CK_ULONG found = 0;
  ASSERT_EQ(SearchData(handles, 10, &found), CKR_OK);
  EXPECT_EQ(found, 10u);
  // A set drops repeated handles, so size 10 proves ten different objects; 0 is the invalid handle
  // in PKCS #11.
  const std::set<CK_OBJECT_HANDLE> distinct(handles, handles + 10);
  EXPECT_EQ(distinct.size(), 10u);
  EXPECT_EQ(distinct.count(0), 0u);

  CK_ULONG counted = 0;
  ASSERT_EQ(SearchData(nullptr, 10, &counted), CKR_OK);
  // Counting without an array is limited as well: 10, not the 12 that exist.
  EXPECT_EQ(counted, 10u);
}

TEST_F(SimulatedModuleTest, AFailedFindStillEndsTheSearch)
{
  LogInUser();
  CreateDataObjects(2);
  // The fault lasts for one call, so the second search below meets a working module again.
  ASSERT_EQ(m_controls->InjectFault("C_FindObjects", 1, CKR_DEVICE_ERROR), CKR_OK);

  CK_OBJECT_HANDLE handles[10] = {};
  CK_ULONG found = 0;
  EXPECT_EQ(SearchData(handles, 10, &found), CKR_DEVICE_ERROR);

  // Without the final call the module would answer CKR_OPERATION_ACTIVE here.
  EXPECT_EQ(SearchData(handles, 10, &found), CKR_OK);
  EXPECT_EQ(found, 2u);
}

// A wrong PIN is answered with the number of attempts left, from 1 to 14, in place of a CKR code.
// If the first wrong PIN gives 9, the second must give 8. The wrapper must neither translate nor
// clamp such values.
TEST_F(SimulatedModuleTest, LoginCodesPassThroughUnchanged)
{
  m_controls->ClearJournal();
  const CK_RV firstWrong = Wrapper().LogIn(CKU_USER, m_session, "00000000");
  const CK_RV secondWrong = Wrapper().LogIn(CKU_USER, m_session, "00000000");
  EXPECT_GE(firstWrong, 1u);
  EXPECT_LE(firstWrong, 14u);
  EXPECT_EQ(secondWrong, firstWrong - 1);

  LogInUser();
  EXPECT_EQ(Wrapper().LogIn(CKU_USER, m_session, kFactoryPin), CKR_USER_ALREADY_LOGGED_IN);

  auto journal = m_controls->Journal();
  std::vector<CK_RV> moduleCodes;
  // Only login entries count, and their codes are copied out before Wipe clears the journal.
  for (const auto &entry : journal) {
    if (std::string(entry.function) == "C_TRV_Login") {
      moduleCodes.push_back(entry.rv);
    }
  }
  Wipe(journal);
  EXPECT_EQ(moduleCodes,
            (std::vector<CK_RV>{firstWrong, secondWrong, CKR_OK, CKR_USER_ALREADY_LOGGED_IN}));

  // The user is already logged in here, so without a fault the module would answer
  // CKR_USER_ALREADY_LOGGED_IN. The value 0x10 is 16, just outside the range of attempt counts.
  for (const CK_RV injected : {CK_RV(CKR_PIN_LOCKED), CK_RV(CKR_PIN_INCORRECT), CK_RV(0x10)}) {
    ASSERT_EQ(m_controls->InjectFault("C_TRV_Login", 1, injected), CKR_OK);
    EXPECT_EQ(Wrapper().LogIn(CKU_USER, m_session, kFactoryPin), injected);
  }
}

TEST_F(SimulatedModuleTest, APinOf16CharactersArrivesAs16Bytes)
{
  m_controls->ClearJournal();
  // The result is ignored: what counts is which bytes reached the module.
  Wrapper().LogIn(CKU_SO, m_session, "0123456789ABCDEF");

  auto journal = m_controls->Journal();
  ASSERT_FALSE(journal.empty());
  const veldsim_journal_entry &login = journal.back();
  EXPECT_STREQ(login.function, "C_TRV_Login");
  ASSERT_EQ(login.pinCount, 1u);
  // The literal takes 17 bytes with its terminator, so 16 shows that the terminator is not sent.
  EXPECT_EQ(login.pinLength[0], 16u);
  EXPECT_TRUE(m_controls->PinEquals(login, 0, "0123456789ABCDEF"));
  // Differs only in the case of the last character, which proves that the sixteenth byte arrived
  // and is compared.
  EXPECT_FALSE(m_controls->PinEquals(login, 0, "0123456789ABCDEf"));
  // Comes last because login refers to an element of this vector.
  Wipe(journal);
}

}  // namespace
