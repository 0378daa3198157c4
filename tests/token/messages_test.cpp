/*
 * Compares the finished text of the message functions, blanks and code suffix included, with
 * literal sentences. The functions share a shape: a numeric code goes in with a caller's prefix,
 * and a sentence comes back behind that prefix. The tests differ in what they expect for a code
 * without a sentence: a general text with the code in hex, or nothing after the prefix. Most tests
 * expect the English ids and so rely on no catalogue being installed; the last fixture installs a
 * German one in wxWidgets' process-wide translations and removes it again after its test.
 */
#include "token/messages.h"

#include "access_system_root.h"

#include "vendor/veld_pkcs11.h"

#include <gtest/gtest.h>
#include <wx/translation.h>

#include <memory>
#include <set>
#include <string>
#include <utility>

namespace {

// Converting explicitly to UTF-8 keeps the comparisons independent of the locale's character set,
// and gives googletest a std::string it can print when one fails.
std::string Utf8(const wxString &text)
{
  return text.utf8_string();
}

// The texts touch no file; the root only keeps every test on its own machine.
class MessageTest : public ::testing::Test {
protected:
  // As a member of the fixture it is built anew before a test's SetUp and destroyed after its
  // TearDown, so the environment variable is set for the whole test body.
  ScopedSystemRoot m_root;
};

// These empty subclasses exist for their names: googletest names a suite after its fixture class,
// so each message function can be run alone with a filter.
class CryptokiMessage : public MessageTest {};
class PinMessage : public MessageTest {};
class CertificateMessage : public MessageTest {};
class SecretKeyMessage : public MessageTest {};
class ThreadMessage : public MessageTest {};
class JoinMessagesTest : public MessageTest {};
class AppendErrorCodeTest : public MessageTest {};

// Used twice: as the expected sentence of CKR_USER_NOT_LOGGED_IN, and as the text that no other
// table code may contain.
const char kLoggedOut[] = "Token has been automatically logged out.";

// Every code that has a sentence of its own.
const CK_RV kTableCodes[] = {
    0x000, 0x001, 0x002, 0x003, 0x005, 0x006, 0x007, 0x008, 0x009, 0x00A, 0x010, 0x011,
    0x012, 0x013, 0x020, 0x021, 0x030, 0x031, 0x032, 0x040, 0x041, 0x050, 0x051, 0x054,
    0x060, 0x062, 0x063, 0x064, 0x065, 0x066, 0x067, 0x068, 0x069, 0x06A, 0x070, 0x071,
    0x082, 0x090, 0x091, 0x0A0, 0x0A1, 0x0A2, 0x0A3, 0x0A4, 0x0B0, 0x0B3, 0x0B4, 0x0B5,
    0x0B6, 0x0B7, 0x0B8, 0x0C0, 0x0C1, 0x0D0, 0x0D1, 0x0E0, 0x0E1, 0x0E2, 0x0F0, 0x0F1,
    0x0F2, 0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x110, 0x112, 0x113, 0x114, 0x115,
    0x120, 0x121, 0x130, 0x150, 0x160, 0x170, 0x180, 0x190, 0x191, 0x1A0, 0x1A1, 0x200,
    0xFFFFFFFFUL};

// Pins the exact wording for a selection of codes; the next test covers the whole table, but only
// by general properties.
TEST_F(CryptokiMessage, TellingCodesHaveTheirSentences)
{
  const std::pair<CK_RV, const char *> rows[] = {
      {CKR_OK, "The function executed successfully."},
      {CKR_HOST_MEMORY, "The system has insufficient memory to perform the requested function."},
      {CKR_DEVICE_MEMORY,
       "The token does not have sufficient memory to perform the requested function."},
      {CKR_PIN_INCORRECT, "The specified PIN is incorrect."},
      {CKR_PIN_LEN_RANGE, "The specified PIN is too long or too short."},
      {CKR_SESSION_EXISTS,
       "A session with the token is already open, and so the token cannot be initialized."},
      {CKR_TOKEN_NOT_PRESENT, "The token was not present in its slot."},
      {CKR_TOKEN_NOT_RECOGNIZED,
       "The Cryptoki library and/or slot does not recognize the token in the slot."},
      {CKR_USER_ALREADY_LOGGED_IN, "The specified user cannot be logged into the session, "
                                   "because it is already logged into the session."},
      {CKR_USER_NOT_LOGGED_IN, kLoggedOut},
      {CKR_RANDOM_SEED_NOT_SUPPORTED,
       "The token''s random number generator does not accept seeding from an application."},
      {CKR_FUNCTION_REJECTED, "The signature request is rejected by the user."},
      {0xFFFFFFFFUL, "The zeroize user data function for the token has been permanently disabled."},
  };
  for (const auto &[code, sentence] : rows) {
    EXPECT_EQ(Utf8(GetCryptokiErrorMessage(code, "")), sentence) << std::hex << code;
  }
}

// Goes through the table and collects the sentences in a set, so that two codes sharing one
// sentence are noticed at the second of them.
TEST_F(CryptokiMessage, EveryTableCodeHasOneDistinctSentence)
{
  std::set<std::string> seen;
  for (const CK_RV code : kTableCodes) {
    const std::string text = Utf8(GetCryptokiErrorMessage(code, ""));
    SCOPED_TRACE(testing::Message() << std::hex << "0x" << code << ": " << text);
    // Must be an ASSERT: back() on an empty string is undefined, so the test has to stop here
    // rather than go on to the next check.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '.');
    // The bracketed hex code and the word "unknown" belong to the fallback text, so finding either
    // would mean that a table code had fallen through to it.
    EXPECT_EQ(text.find("[0x"), std::string::npos);
    EXPECT_EQ(text.find("unknown"), std::string::npos);
    // Comparing the two truth values checks both directions: the logged-out text has to appear for
    // CKR_USER_NOT_LOGGED_IN and must not appear for another code.
    EXPECT_EQ(text.find(kLoggedOut) != std::string::npos, code == CKR_USER_NOT_LOGGED_IN);
    EXPECT_TRUE(seen.insert(text).second) << "shared with another code";
  }
}

// Includes gaps inside the table as well as values beyond it: 0x004 lies between the listed 0x003
// and 0x005, and 0xFFFFFFFE is one below the listed 0xFFFFFFFF. The code is padded to eight
// upper-case hex digits, so 4 becomes 0x00000004.
TEST_F(CryptokiMessage, CodesOutsideTheTableGetTheUnknownTextWithTheCode)
{
  const std::pair<CK_RV, const char *> rows[] = {
      {0x80000000UL, "1An unknown Cryptoki error has occurred. [0x80000000]"},
      {CKR_SESSION_COUNT, "1An unknown Cryptoki error has occurred. [0x000000B1]"},
      {0x004, "1An unknown Cryptoki error has occurred. [0x00000004]"},
      {CKR_TRV_CERT_NOT_FOUND, "1An unknown Cryptoki error has occurred. [0xFFFF0001]"},
      {CKR_TRV_KEY_LENGTH_UNSUPPORTED, "1An unknown Cryptoki error has occurred. [0xFFFFFFFE]"},
  };
  for (const auto &[code, text] : rows) {
    EXPECT_EQ(Utf8(GetCryptokiErrorMessage(code, "")), text);
  }
}

TEST_F(CryptokiMessage, APrefixComesFirstJoinedByOneBlank)
{
  EXPECT_EQ(Utf8(GetCryptokiErrorMessage(CKR_PIN_INCORRECT, "Failed to login.")),
            "Failed to login. The specified PIN is incorrect.");
  EXPECT_EQ(Utf8(GetCryptokiErrorMessage(CKR_SESSION_COUNT, "Failed.")),
            "Failed. 1An unknown Cryptoki error has occurred. [0x000000B1]");
}

// `value` carries either a number of tries left or a CKR_ code, both through the same parameter.
struct PinCase {
  CK_RV value;
  bool isSO;
  const char *expected;
};

// From 1 to 14 the value is read as tries left, so 2 gives "2 attempts left." although it is also
// the number of CKR_HOST_MEMORY. The rows 0 and 15 mark the outer edges of that range and give no
// text; 1 has its own singular form.
TEST_F(PinMessage, SentencesForTriesAndPinCodes)
{
  const PinCase rows[] = {
      {1, false, "Incorrect User PIN. Only 1 attempt left."},
      {1, true, "Incorrect SO PIN. Only 1 attempt left."},
      {2, false, "Incorrect User PIN. 2 attempts left."},
      {9, true, "Incorrect SO PIN. 9 attempts left."},
      {14, false, "Incorrect User PIN. 14 attempts left."},
      {CKR_PIN_INCORRECT, false, "Incorrect User PIN. Please try again."},
      {CKR_PIN_INCORRECT, true, "Incorrect SO PIN. Please try again."},
      {CKR_PIN_LEN_RANGE, false, "User PIN is too long or too short."},
      {CKR_PIN_LEN_RANGE, true, "SO PIN is too long or too short."},
      {CKR_PIN_LOCKED, false, "User PIN is locked and cannot be used."},
      {CKR_PIN_LOCKED, true, "SO PIN is locked and cannot be used."},
      {0, false, ""},
      {15, true, ""},
      {CKR_PIN_INVALID, false, ""},
  };
  for (const PinCase &row : rows) {
    EXPECT_EQ(Utf8(GetPinErrorMessage(row.value, row.isSO, "")), row.expected)
        << row.value << (row.isSO ? " SO" : " User");
  }
}

// With a prefix, a value without a sentence leaves the prefix and its joining blank, as
// JoinMessages does with an empty second part. With an empty prefix the result is empty, not a
// single blank.
TEST_F(PinMessage, PrefixIsKeptEvenWithoutASentence)
{
  EXPECT_EQ(Utf8(GetPinErrorMessage(2, false, "Failed to login.")),
            "Failed to login. Incorrect User PIN. 2 attempts left.");
  EXPECT_EQ(Utf8(GetPinErrorMessage(15, false, "Failed to login.")), "Failed to login. ");
  EXPECT_EQ(Utf8(GetPinErrorMessage(0, true, "Failed to login.")), "Failed to login. ");
}

// The same code can read differently here than in the general table: CKR_PIN_INCORRECT speaks of a
// password, and CKR_DEVICE_MEMORY of the number of certificates. 0xFFFF000A, one past the last
// known code, gives no sentence.
TEST_F(CertificateMessage, KnownCodesAndTheRest)
{
  const std::pair<CK_RV, const char *> rows[] = {
      {CKR_DATA_INVALID, "Invalid certificate data."},
      {CKR_PIN_INCORRECT, "The specified password is incorrect."},
      {CKR_DEVICE_MEMORY, "Token already has the maximum number of certificates."},
      {0xFFFF0001UL, "Certificate is not found."},
      {0xFFFF0002UL, "Public key is not found."},
      {0xFFFF0003UL, "Private key is not found."},
      {0xFFFF0004UL, "Matching public key does not exist."},
      {0xFFFF0005UL, "Matching private key does not exist."},
      {0xFFFF0006UL, "Certificate ID is invalid."},
      {0xFFFF0007UL, "Certificate data is invalid."},
      {0xFFFF0008UL, "Certificate file has invalid attributes."},
      {0xFFFF0009UL, "Unable to open the specified file."},
      {CKR_OK, ""},
      {0xFFFF000AUL, ""},
      {CKR_PIN_LEN_RANGE, ""},
  };
  for (const auto &[code, text] : rows) {
    EXPECT_EQ(Utf8(GetCertificateErrorMessage(code, "")), text) << std::hex << code;
  }
  EXPECT_EQ(Utf8(GetCertificateErrorMessage(0xFFFF0009UL, "Failed to import.")),
            "Failed to import. Unable to open the specified file.");
  EXPECT_EQ(Utf8(GetCertificateErrorMessage(CKR_OK, "Failed to import.")), "Failed to import. ");
}

// 0xFFFFFFFF stays empty here although the general Cryptoki table has a sentence for it; its
// neighbour 0xFFFFFFFE is the one with a meaning for secret keys.
TEST_F(SecretKeyMessage, KnownCodesAndTheRest)
{
  EXPECT_EQ(Utf8(GetSecretKeyErrorMessage(CKR_DEVICE_MEMORY, "")),
            "Token already has the maximum number of secret keys.");
  EXPECT_EQ(Utf8(GetSecretKeyErrorMessage(0xFFFFFFFEUL, "")),
            "Token does not support the specified key length.");
  EXPECT_EQ(Utf8(GetSecretKeyErrorMessage(CKR_DATA_INVALID, "")), "");
  EXPECT_EQ(Utf8(GetSecretKeyErrorMessage(0xFFFFFFFFUL, "")), "");
  EXPECT_EQ(Utf8(GetSecretKeyErrorMessage(CKR_DEVICE_MEMORY, "Failed to add.")),
            "Failed to add. Token already has the maximum number of secret keys.");
}

// Even wxTHREAD_NO_ERROR yields the unknown-error text, so a caller has to check for success
// before asking for a message.
TEST_F(ThreadMessage, KnownErrorsAndTheRest)
{
  EXPECT_EQ(Utf8(GetThreadErrorMessage(wxTHREAD_NO_RESOURCE, "")),
            "There were insufficient resources to create a new thread.");
  EXPECT_EQ(Utf8(GetThreadErrorMessage(wxTHREAD_RUNNING, "")), "The thread is already running.");
  EXPECT_EQ(Utf8(GetThreadErrorMessage(wxTHREAD_MISC_ERROR, "")),
            "An unknown thread error has occurred. [0x00000005]");
  EXPECT_EQ(Utf8(GetThreadErrorMessage(wxTHREAD_NO_ERROR, "Cannot start.")),
            "Cannot start. An unknown thread error has occurred. [0x00000000]");
}

// The blank is added without looking at either part, so two empty strings still give " ". Callers
// that want no stray blank have to test for an empty part themselves.
TEST_F(JoinMessagesTest, AlwaysOneBlankBetween)
{
  EXPECT_EQ(Utf8(JoinMessages("", "")), " ");
  EXPECT_EQ(Utf8(JoinMessages("First.", "")), "First. ");
  EXPECT_EQ(Utf8(JoinMessages("", "Second.")), " Second.");
  EXPECT_EQ(Utf8(JoinMessages("First.", "Second.")), "First. Second.");
}

// An empty function name drops out together with its blank, leaving "(Error: ...)".
TEST_F(AppendErrorCodeTest, ContextThenErrorAndTheCode)
{
  EXPECT_EQ(Utf8(AppendErrorCode("Failed to load certificate details.", 5,
                                 "CryptUIDlgViewCertificate")),
            "Failed to load certificate details. (CryptUIDlgViewCertificate Error: 0x00000005)");
  EXPECT_EQ(Utf8(AppendErrorCode("Failed.", 0xFFFF0009u, "")), "Failed. (Error: 0xFFFF0009)");
}

// Ids pass through the translations in force at the call, not when the program started.
class TranslatedMessages : public MessageTest {
protected:
  // The folder has to be known to the loader before UseGerman calls AddCatalog, which searches the
  // registered prefixes.
  void SetUp() override
  {
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(TOKEN_ACCESS_LOCALE_DIR);
  }
  // Runs even after a failed ASSERT in the test body, so German texts can't leak into later tests
  // that expect English.
  void TearDown() override { wxTranslations::Set(nullptr); }

  // Returns void because ASSERT_TRUE needs it. A failed ASSERT leaves only this function, not the
  // calling test; the unique_ptr then frees the object and the translations in force stay as they
  // were.
  static void UseGerman()
  {
    auto translations = std::make_unique<wxTranslations>();
    translations->SetLanguage("de");
    ASSERT_TRUE(translations->AddCatalog("token_access_test"));
    // Set takes ownership of the pointer and deletes the previous object, hence release() and no
    // delete here.
    wxTranslations::Set(translations.release());
  }
};

// Asks for the same code before, during and after German is in force; a sentence cached at the
// first call would fail the second check.
TEST_F(TranslatedMessages, TranslatesAtEachCall)
{
  EXPECT_EQ(Utf8(GetCryptokiErrorMessage(CKR_PIN_INCORRECT, "")),
            "The specified PIN is incorrect.");

  UseGerman();
  EXPECT_EQ(Utf8(GetCryptokiErrorMessage(CKR_PIN_INCORRECT, "")),
            "Die angegebene PIN ist falsch.");
  // The prefix passes through as the caller gave it, while the sentence about the PIN and the one
  // about the tries are looked up separately. That is why the next check, with 3 tries, can get a
  // German first half and an English second.
  EXPECT_EQ(Utf8(GetPinErrorMessage(2, false, "Anmeldung fehlgeschlagen.")),
            "Anmeldung fehlgeschlagen. Falsche Benutzer-PIN. Noch 2 Versuche.");
  // Ids the catalogue lacks stay English; the formats are never translated.
  EXPECT_EQ(Utf8(GetPinErrorMessage(3, false, "")), "Falsche Benutzer-PIN. 3 attempts left.");
  EXPECT_EQ(Utf8(AppendErrorCode("Fehlgeschlagen.", 5, "")), "Fehlgeschlagen. (Fehler: 0x00000005)");
  EXPECT_EQ(Utf8(GetCryptokiErrorMessage(CKR_SESSION_COUNT, "")),
            "1An unknown Cryptoki error has occurred. [0x000000B1]");

  wxTranslations::Set(nullptr);
  EXPECT_EQ(Utf8(GetCryptokiErrorMessage(CKR_PIN_INCORRECT, "")),
            "The specified PIN is incorrect.");
}

}  // namespace
