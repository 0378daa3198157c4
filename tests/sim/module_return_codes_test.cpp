// The return codes callers interpret, one case per situation: each case starts from a fresh
// system root (three readers, the token "TOKEN-1" in the first) with the module initialised.
#include "module_fixture.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using simtest::kPin;

// Declared ahead because Case refers to the fixture in its function type, while the fixture takes
// Case as its parameter.
class ReturnCodeTest;

// One row of the table. run brings about the situation on a fixture already set up and returns the
// code to compare; checks made inside run count towards the same case.
struct Case {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // and underscores.
  const char *name;
  CK_RV expected;
  std::function<CK_RV(ReturnCodeTest &)> run;
};

// googletest finds this by the argument's type and prints the name; otherwise it would dump the
// bytes of the struct.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// The lambdas of the table are not members of the fixture, so the using lines and the slot getters
// make public what they need.
class ReturnCodeTest : public simtest::ModuleTest, public ::testing::WithParamInterface<Case> {
 public:
  using ModuleTest::ChangeDevices;
  using ModuleTest::Module;
  using ModuleTest::Open;
  using ModuleTest::P11;
  using ModuleTest::Root;
  using ModuleTest::Vendor;
  using ModuleTest::VendorLogin;

  CK_SLOT_ID Slot1() const { return slot1_; }
  CK_SLOT_ID Slot2() const { return slot2_; }
  CK_SLOT_ID Slot3() const { return slot3_; }

  // The reader and its token are dereferenced without a check, so the first slot must still hold a
  // token. The reference points into s and is for use within the ChangeDevices callback.
  simtoken::Token &TokenIn(simtoken::DeviceState &s) { return *simtoken::FindReader(s, slot1_)->token; }

  // A session with the user (or the SO) logged in.
  CK_SESSION_HANDLE LoggedIn(CK_USER_TYPE user = CKU_USER)
  {
    CK_SESSION_HANDLE session = Open(slot1_);
    // kPin serves for the user and for the SO. A failed login is recorded, but the session is
    // still returned.
    EXPECT_EQ(VendorLogin(session, user, kPin), CKR_OK);
    return session;
  }

  // Sets the three values independently: zero tries don't lock the PIN by themselves here, so
  // cases that need a locked one pass true as well.
  void SetTries(bool soPin, unsigned long errorLimit, unsigned long triesLeft, bool locked = false)
  {
    ChangeDevices([&](simtoken::DeviceState &s) {
      simtoken::PinState &pin = soPin ? TokenIn(s).soPin : TokenIn(s).userPin;
      pin.errorLimit = errorLimit;
      pin.triesLeft = triesLeft;
      pin.locked = locked;
    });
  }

  // Opens a session of its own without any login, as the SO PIN is handed over in the call itself.
  // The strings are copied because Bytes needs text it can change.
  CK_RV Unblock(const std::string &soPin, const std::string &newPin)
  {
    std::string so = soPin;
    std::string fresh = newPin;
    return Vendor().C_TRV_UnblockUserPIN(Open(slot1_), Bytes(so), so.size(), Bytes(fresh), fresh.size());
  }

  // Takes the session from the caller, since whether a user is logged in on it decides the answer.
  CK_RV SetPin(CK_SESSION_HANDLE session, const std::string &oldPin, const std::string &newPin)
  {
    std::string before = oldPin;
    std::string after = newPin;
    return P11().C_SetPIN(session, Bytes(before), before.size(), Bytes(after), after.size());
  }

  // Only the code is returned; the handle is dropped and the session stays open.
  CK_RV OpenSession(CK_SLOT_ID slot)
  {
    CK_SESSION_HANDLE session = 0;
    return P11().C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
  }

  CK_RV GetTokenInfo(CK_SLOT_ID slot)
  {
    CK_TOKEN_INFO info;
    return P11().C_GetTokenInfo(slot, &info);
  }

  // Puts a token into the slot that the module doesn't support, which must be told apart from an
  // empty slot: CKR_TOKEN_NOT_RECOGNIZED instead of CKR_TOKEN_NOT_PRESENT.
  void InsertUnsupported(CK_SLOT_ID slot)
  {
    ChangeDevices([&](simtoken::DeviceState &s) {
      simtoken::TokenSpec spec;
      spec.supported = false;
      simtoken::InsertNewToken(s, slot, spec);
    });
  }

  CK_RV SetLabel(CK_SESSION_HANDLE session)
  {
    std::string label = "Renamed";
    return Vendor().C_TRV_SetTokenLabel(session, Bytes(label), label.size());
  }

  // This name hides the base method, so the call has to be qualified to reach it.
  CK_RV InitToken() { return ModuleTest::InitToken(slot1_, "New", "1111", "222222"); }

  // Logs the user in first, so the answer is about the file. The path is passed without a length
  // and ends at its null character, while the password has its length beside it.
  CK_RV LoadCert(const std::string &path)
  {
    std::string file = path;
    std::string password = "secret";
    return Vendor().C_TRV_LoadCert(LoggedIn(), reinterpret_cast<CK_CHAR_PTR>(file.data()),
                                   reinterpret_cast<CK_CHAR_PTR>(password.data()), password.size());
  }

  // The value is exactly length bytes long, so a case can ask for a length that doesn't suit the
  // key type, such as 16 bytes for CKK_DES.
  CK_RV CreateSecretKey(CK_SESSION_HANDLE session, CK_KEY_TYPE keyType, CK_ULONG length)
  {
    CK_OBJECT_CLASS keyClass = CKO_SECRET_KEY;
    CK_BYTE id = 0x01;
    std::vector<CK_BYTE> value(length, 0x5A);
    CK_BBOOL onToken = CK_TRUE;
    CK_ATTRIBUTE attributes[] = {{CKA_ID, &id, 1},
                                 {CKA_TRV_CREATE_KEY_TYPE, &keyType, sizeof keyType},
                                 {CKA_VALUE, value.data(), value.size()},
                                 {CKA_TOKEN, &onToken, 1},
                                 {CKA_CLASS, &keyClass, sizeof keyClass}};
    CK_OBJECT_HANDLE key = 0;
    return P11().C_CreateObject(session, attributes, 5, &key);
  }

  void SetSecretKeyLimit(unsigned long limit)
  {
    ChangeDevices([&](simtoken::DeviceState &s) { TokenIn(s).secretKeyLimit = limit; });
  }

 protected:
  void SetUp() override
  {
    ModuleTest::SetUp();
    Load();
  }

 private:
  // Takes a non-const reference, so a temporary can't be passed and the pointer refers to a named
  // string of the caller.
  static CK_UTF8CHAR_PTR Bytes(std::string &text) { return reinterpret_cast<CK_UTF8CHAR_PTR>(text.data()); }
};

TEST_P(ReturnCodeTest, AnswersTheCodeOfTheSituation) { EXPECT_EQ(GetParam().run(*this), GetParam().expected); }

using T = ReturnCodeTest;

// A wrong PIN is answered with the number of tries left as the return code: a fresh token has 8,
// so one mistake gives 7. This holds up to 14; with more tries left the answer is
// CKR_PIN_INCORRECT.
const Case kCases[] = {
    {"InitializeTwice", CKR_CRYPTOKI_ALREADY_INITIALIZED, [](T &t) { return t.P11().C_Initialize(nullptr); }},

    {"LoginRightPin", CKR_OK, [](T &t) { return t.VendorLogin(t.Open(t.Slot1()), CKU_USER, kPin); }},
    {"LoginWrongPinGivesTriesLeft", 7, [](T &t) { return t.VendorLogin(t.Open(t.Slot1()), CKU_USER, "0000"); }},
    {"LoginLastWrongPinLocks", CKR_PIN_LOCKED,
     [](T &t) {
       // The wrong PIN uses up the one remaining try. A plain count would now be 0, which is the
       // value of CKR_OK, so the lock needs a code of its own.
       t.SetTries(false, 8, 1);
       return t.VendorLogin(t.Open(t.Slot1()), CKU_USER, "0000");
     }},
    {"LoginWrongPinAboveFourteenTries", CKR_PIN_INCORRECT,
     [](T &t) {
       // One mistake leaves 19 tries, too many to be given as a number.
       t.SetTries(false, 20, 20);
       return t.VendorLogin(t.Open(t.Slot1()), CKU_USER, "0000");
     }},
    {"LoginLockedPin", CKR_PIN_LOCKED,
     [](T &t) {
       // The PIN offered is the right one, which shows that the lock is checked before a match can
       // help.
       t.SetTries(false, 8, 0, true);
       return t.VendorLogin(t.Open(t.Slot1()), CKU_USER, kPin);
     }},
    {"LoginSameUserAgain", CKR_USER_ALREADY_LOGGED_IN, [](T &t) { return t.VendorLogin(t.LoggedIn(), CKU_USER, kPin); }},
    {"LoginOtherUser", CKR_USER_ANOTHER_ALREADY_LOGGED_IN,
     [](T &t) { return t.VendorLogin(t.LoggedIn(), CKU_SO, kPin); }},
    {"LoginUnknownSession", CKR_SESSION_HANDLE_INVALID, [](T &t) { return t.VendorLogin(4242, CKU_USER, kPin); }},
    {"LoginSessionOfRemovedToken", CKR_SESSION_HANDLE_INVALID,
     [](T &t) {
       // The session is opened while the token is still there; the removal then makes its handle
       // invalid.
       CK_SESSION_HANDLE session = t.Open(t.Slot1());
       t.ChangeDevices([&](simtoken::DeviceState &s) { simtoken::RemoveToken(s, t.Slot1()); });
       return t.VendorLogin(session, CKU_USER, kPin);
     }},
    {"SoLoginWrongPinGivesTriesLeft", 7, [](T &t) { return t.VendorLogin(t.Open(t.Slot1()), CKU_SO, "0000"); }},

    {"UnblockRightSoPin", CKR_OK,
     [](T &t) {
       // Starts from a locked user PIN, the state that unblocking is meant to end.
       t.SetTries(false, 8, 0, true);
       return t.Unblock(kPin, "13572468");
     }},
    {"UnblockWrongSoPinGivesTriesLeft", 7, [](T &t) { return t.Unblock("0000", "13572468"); }},
    {"UnblockWrongSoPinAboveFourteenTries", CKR_PIN_INCORRECT,
     [](T &t) {
       // From 16 tries one mistake leaves 15, the first number that is no longer given as a count.
       t.SetTries(true, 20, 16);
       return t.Unblock("0000", "13572468");
     }},
    {"UnblockWrongSoPinFourteenLeft", 14,
     [](T &t) {
       // From 15 tries one mistake leaves 14, the last number that is still given as a count.
       t.SetTries(true, 20, 15);
       return t.Unblock("0000", "13572468");
     }},
    {"UnblockLockedSoPin", CKR_PIN_LOCKED,
     [](T &t) {
       // Here the SO PIN is the locked one, so even the right SO PIN can't unblock the user PIN.
       t.SetTries(true, 8, 0, true);
       return t.Unblock(kPin, "13572468");
     }},
    {"UnblockNewPinOutOfRange", CKR_PIN_LEN_RANGE, [](T &t) { return t.Unblock(kPin, "12"); }},

    {"SetPinWithoutLogin", CKR_USER_NOT_LOGGED_IN, [](T &t) { return t.SetPin(t.Open(t.Slot1()), kPin, "13572468"); }},
    {"SetPinWrongOldPin", CKR_PIN_INCORRECT, [](T &t) { return t.SetPin(t.LoggedIn(), "0000", "13572468"); }},
    {"SetPinInvalidNewPin", CKR_PIN_INVALID, [](T &t) { return t.SetPin(t.LoggedIn(), kPin, "1357 2468"); }},
    {"SetPinNewPinOutOfRange", CKR_PIN_LEN_RANGE, [](T &t) { return t.SetPin(t.LoggedIn(), kPin, "12"); }},
    {"SetPinRight", CKR_OK, [](T &t) { return t.SetPin(t.LoggedIn(), kPin, "13572468"); }},

    {"LogoutLoggedIn", CKR_OK, [](T &t) { return t.P11().C_Logout(t.LoggedIn()); }},
    {"LogoutNotLoggedIn", CKR_USER_NOT_LOGGED_IN, [](T &t) { return t.P11().C_Logout(t.Open(t.Slot1())); }},

    {"OpenSessionOnToken", CKR_OK, [](T &t) { return t.OpenSession(t.Slot1()); }},
    {"OpenSessionNoToken", CKR_TOKEN_NOT_PRESENT, [](T &t) { return t.OpenSession(t.Slot2()); }},
    {"OpenSessionUnsupportedCard", CKR_TOKEN_NOT_RECOGNIZED,
     [](T &t) {
       t.InsertUnsupported(t.Slot3());
       return t.OpenSession(t.Slot3());
     }},
    {"OpenSessionReaderGone", CKR_SLOT_ID_INVALID,
     [](T &t) {
       // The same slot answers CKR_TOKEN_NOT_PRESENT while its reader is there, so the code tells
       // a missing reader from an empty one.
       t.ChangeDevices([&](simtoken::DeviceState &s) { simtoken::RemoveReader(s, t.Slot2()); });
       return t.OpenSession(t.Slot2());
     }},

    {"TokenInfoOfToken", CKR_OK, [](T &t) { return t.GetTokenInfo(t.Slot1()); }},
    {"TokenInfoNoToken", CKR_TOKEN_NOT_PRESENT, [](T &t) { return t.GetTokenInfo(t.Slot2()); }},
    {"TokenInfoUnsupportedCard", CKR_TOKEN_NOT_RECOGNIZED,
     [](T &t) {
       t.InsertUnsupported(t.Slot3());
       return t.GetTokenInfo(t.Slot3());
     }},

    {"PinMinMax", CKR_OK,
     [](T &t) {
       CK_TOKEN_INFO info{};
       return t.Vendor().C_TRV_GetPinMinMax(1, t.Slot1(), &info);
     }},
    {"PinMinMaxMadeToFail", CKR_DEVICE_ERROR,
     [](T &t) {
       // The fault has to be set before the call. The same call without it succeeds in the case
       // above.
       auto inject = t.Module().Control<CK_RV (*)(const char *, CK_ULONG, CK_RV)>("veldsim_inject_fault");
       EXPECT_EQ(inject("C_TRV_GetPinMinMax", 1, CKR_DEVICE_ERROR), CKR_OK);
       CK_TOKEN_INFO info{};
       return t.Vendor().C_TRV_GetPinMinMax(1, t.Slot1(), &info);
     }},

    {"SetTokenLabelUserPinVerified", CKR_OK, [](T &t) { return t.SetLabel(t.LoggedIn()); }},
    {"SetTokenLabelNoLogin", CKR_USER_NOT_LOGGED_IN, [](T &t) { return t.SetLabel(t.Open(t.Slot1())); }},
    {"SetTokenLabelSoLoggedIn", CKR_USER_NOT_LOGGED_IN, [](T &t) { return t.SetLabel(t.LoggedIn(CKU_SO)); }},

    {"InitTokenNoSession", CKR_OK, [](T &t) { return t.InitToken(); }},
    {"InitTokenSessionOpen", CKR_SESSION_EXISTS,
     [](T &t) {
       // The handle isn't kept, but the session stays open, and even a read-only one blocks the
       // initialisation.
       t.Open(t.Slot1(), CKF_SERIAL_SESSION);
       return t.InitToken();
     }},
    {"InitTokenSessionOfAnEarlierInsertion", CKR_OK,
     [](T &t) {
       // This session ends when the token is taken out, so it must not block the initialisation
       // after the same token is back.
       t.Open(t.Slot1());
       t.ChangeDevices([&](simtoken::DeviceState &s) {
         // RemoveToken returns the serial, which is needed to put back this token and not a new
         // one.
         std::string serial = simtoken::RemoveToken(s, t.Slot1());
         simtoken::InsertRemovedToken(s, t.Slot1(), serial);
       });
       return t.InitToken();
     }},

    {"PinVerificationStatus", CKR_OK,
     [](T &t) {
       // Nobody is logged in, and that is no error: only the return code is compared, not the
       // status itself.
       CK_BBOOL verified = CK_FALSE;
       return t.Vendor().C_TRV_PINVerificationStatus(t.Open(t.Slot1()), &verified);
     }},
    {"FindPriPubKeyWithoutPartner", CKR_OK,
     [](T &t) {
       // A starting value other than 0 shows that the module writes the 0 for "no partner" itself.
       CK_BYTE partner = 0xEE;
       CK_RV rv = t.Vendor().C_TRV_FindPriPubKey(t.Open(t.Slot1()), CK_TRV_FIND_PUBLIC_OF_PRIVATE, 1, &partner);
       EXPECT_EQ(partner, 0);
       return rv;
     }},

    {"LoadCertCannotOpen", CKR_TRV_CANNOT_OPEN_FILE, [](T &t) { return t.LoadCert(t.Root() + "/missing.p12"); }},
    {"LoadCertNotPkcs12", CKR_DATA_INVALID,
     [](T &t) {
       const std::string path = t.Root() + "/junk.p12";
       // The temporary stream is closed at the end of this statement, so the text is in the file
       // before the module opens it.
       std::ofstream(path) << "no PKCS #12 here";
       return t.LoadCert(path);
     }},

    {"SecretKeyCreated", CKR_OK, [](T &t) { return t.CreateSecretKey(t.LoggedIn(), CKK_DES3, 24); }},
    {"SecretKeyAtTheLimit", CKR_DEVICE_MEMORY,
     [](T &t) {
       t.SetSecretKeyLimit(1);
       // One session serves both keys, since a second LoggedIn would fail with
       // CKR_USER_ALREADY_LOGGED_IN.
       CK_SESSION_HANDLE session = t.LoggedIn();
       EXPECT_EQ(t.CreateSecretKey(session, CKK_AES, 16), CKR_OK);
       return t.CreateSecretKey(session, CKK_AES, 16);
     }},
    {"SecretKeyLengthUnsupported", CKR_TRV_KEY_LENGTH_UNSUPPORTED,
     [](T &t) { return t.CreateSecretKey(t.LoggedIn(), CKK_DES, 16); }},
};

// The name function replaces googletest's running numbers, so a failure shows the situation by
// name.
INSTANTIATE_TEST_SUITE_P(Table, ReturnCodeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
