/*
 * Turns result codes into translated sentences for the user. Each public getter finds a sentence
 * for its code, in a constant table or a switch, and puts the caller's prefix before it through
 * WithPrefix. The tables hold English ids that are translated only when a message is built. Codes
 * without a sentence are treated in two ways: the Cryptoki and thread getters fall back to a
 * general sentence with the code in hexadecimal, while the PIN, certificate and secret key getters
 * contribute an empty one. JoinMessages and AppendErrorCode let callers compose longer messages.
 */
#include "token/messages.h"

#include "vendor/veld_pkcs11.h"
#include <wx/intl.h>

#include <algorithm>
#include <iterator>

namespace {

// A row of the lookup tables. The ids are string literals marked with wxTRANSLATE, which lets the
// extraction tools collect them but leaves them in English, so the tables do not depend on a
// locale being set when they are initialized.
struct CodeText {
  CK_RV code;
  const char *id;  // English message id, translated when used
};

// Takes the table by reference to an array, so its length N is deduced and a row can be added
// without updating a count. Passing a pointer would not compile.
template <std::size_t N>
const char *FindText(const CodeText (&table)[N], CK_RV code)
{
  // The search runs in table order and stops at the first match, so a second row for the same code
  // in one table would never be used.
  const auto found = std::find_if(std::begin(table), std::end(table),
                                  [code](const CodeText &row) { return row.code == code; });
  // Null means that the table has no row for the code. Callers rely on this to choose between a
  // fallback and an empty sentence.
  return found == std::end(table) ? nullptr : found->id;
}

// Accepts the null result of FindText directly and turns it into an empty text, which is how the
// certificate and secret key getters answer for codes they do not know.
wxString Translated(const char *id)
{
  // wxGetTranslation returns the id itself when no catalogue has an entry, so the English sentence
  // is shown then.
  return id ? wxGetTranslation(id) : wxString();
}

// Hexadecimal codes in texts are always eight digits of the code's 32 bits.
unsigned Code32(CK_RV code)
{
  // CK_RV is an unsigned long, 64 bits wide on 64-bit Linux, while %08X expects an unsigned int. A
  // code of 0x100000005 would be shown as 00000005.
  return static_cast<unsigned>(code & 0xFFFFFFFFUL);
}

// Shared last step of the public getters that take a prefix.
wxString WithPrefix(const wxString &prefix, const wxString &sentence)
{
  // Without a prefix the sentence is returned alone, so it does not start with a space. Only the
  // prefix is tested here: an empty sentence after a prefix still goes through JoinMessages.
  return prefix.empty() ? sentence : JoinMessages(prefix, sentence);
}

// The sentence of CKR_USER_NOT_LOGGED_IN is what the object managers look for to notice a
// lost login, so no other sentence may contain it.
const CodeText kCryptokiTexts[] = {
    {CKR_OK, wxTRANSLATE("The function executed successfully.")},
    {CKR_CANCEL, wxTRANSLATE("The application cancelled the function.")},
    {CKR_HOST_MEMORY, wxTRANSLATE("The system has insufficient memory to perform the requested function.")},
    {CKR_SLOT_ID_INVALID, wxTRANSLATE("The specified slot ID is not valid.")},
    {CKR_GENERAL_ERROR, wxTRANSLATE("An unrecoverable error has occurred.")},
    {CKR_FUNCTION_FAILED, wxTRANSLATE("The requested function could not be performed.")},
    {CKR_ARGUMENTS_BAD, wxTRANSLATE("The arguments supplied to the function are inappropriate.")},
    {CKR_NO_EVENT, wxTRANSLATE("No new slot event has occurred.")},
    {CKR_NEED_TO_CREATE_THREADS, wxTRANSLATE("The library cannot create the threads it needs.")},
    {CKR_CANT_LOCK, wxTRANSLATE("The requested type of locking is not available.")},
    {CKR_ATTRIBUTE_READ_ONLY, wxTRANSLATE("The attribute cannot be set or modified.")},
    {CKR_ATTRIBUTE_SENSITIVE, wxTRANSLATE("The value of the attribute cannot be revealed because the object is sensitive or unextractable.")},
    {CKR_ATTRIBUTE_TYPE_INVALID, wxTRANSLATE("An invalid attribute type was specified.")},
    {CKR_ATTRIBUTE_VALUE_INVALID, wxTRANSLATE("An invalid value was specified for an attribute.")},
    {CKR_DATA_INVALID, wxTRANSLATE("The input data of the cryptographic operation is invalid.")},
    {CKR_DATA_LEN_RANGE, wxTRANSLATE("The input data of the cryptographic operation has a bad length.")},
    {CKR_DEVICE_ERROR, wxTRANSLATE("A problem has occurred with the token or its slot.")},
    {CKR_DEVICE_MEMORY, wxTRANSLATE("The token does not have sufficient memory to perform the requested function.")},
    {CKR_DEVICE_REMOVED, wxTRANSLATE("The token was removed from its slot while the function was executing.")},
    {CKR_ENCRYPTED_DATA_INVALID, wxTRANSLATE("The encrypted input of the decryption is invalid.")},
    {CKR_ENCRYPTED_DATA_LEN_RANGE, wxTRANSLATE("The encrypted input of the decryption has a bad length.")},
    {CKR_FUNCTION_CANCELED, wxTRANSLATE("The function was cancelled while it was executing.")},
    {CKR_FUNCTION_NOT_PARALLEL, wxTRANSLATE("No function is executing in parallel in the specified session.")},
    {CKR_FUNCTION_NOT_SUPPORTED, wxTRANSLATE("The requested function is not supported by the Cryptoki library.")},
    {CKR_KEY_HANDLE_INVALID, wxTRANSLATE("The specified key handle is not valid.")},
    {CKR_KEY_SIZE_RANGE, wxTRANSLATE("The size of the supplied key is outside the supported range.")},
    {CKR_KEY_TYPE_INCONSISTENT, wxTRANSLATE("The supplied key is not the right type of key for the specified mechanism.")},
    {CKR_KEY_NOT_NEEDED, wxTRANSLATE("A key was supplied that the function does not need.")},
    {CKR_KEY_CHANGED, wxTRANSLATE("The supplied key is not the same key that was used before.")},
    {CKR_KEY_NEEDED, wxTRANSLATE("The session state cannot be restored without a key.")},
    {CKR_KEY_INDIGESTIBLE, wxTRANSLATE("The value of the specified key cannot be digested.")},
    {CKR_KEY_FUNCTION_NOT_PERMITTED, wxTRANSLATE("The attributes of the key do not permit the requested operation.")},
    {CKR_KEY_NOT_WRAPPABLE, wxTRANSLATE("The specified key cannot be wrapped.")},
    {CKR_KEY_UNEXTRACTABLE, wxTRANSLATE("The specified key cannot be wrapped because it is unextractable.")},
    {CKR_MECHANISM_INVALID, wxTRANSLATE("An invalid mechanism was specified for the cryptographic operation.")},
    {CKR_MECHANISM_PARAM_INVALID, wxTRANSLATE("Invalid parameters were supplied for the mechanism.")},
    {CKR_OBJECT_HANDLE_INVALID, wxTRANSLATE("The specified object handle is not valid.")},
    {CKR_OPERATION_ACTIVE, wxTRANSLATE("Another operation is already active in the session.")},
    {CKR_OPERATION_NOT_INITIALIZED, wxTRANSLATE("No operation of the required type is active in the session.")},
    {CKR_PIN_INCORRECT, wxTRANSLATE("The specified PIN is incorrect.")},
    {CKR_PIN_INVALID, wxTRANSLATE("The specified PIN contains invalid characters.")},
    {CKR_PIN_LEN_RANGE, wxTRANSLATE("The specified PIN is too long or too short.")},
    {CKR_PIN_EXPIRED, wxTRANSLATE("The specified PIN has expired.")},
    {CKR_PIN_LOCKED, wxTRANSLATE("The specified PIN is locked and cannot be used.")},
    {CKR_SESSION_CLOSED, wxTRANSLATE("The session was closed while the function was executing.")},
    {CKR_SESSION_HANDLE_INVALID, wxTRANSLATE("The specified session handle is not valid.")},
    {CKR_SESSION_PARALLEL_NOT_SUPPORTED, wxTRANSLATE("The token does not support parallel sessions.")},
    {CKR_SESSION_READ_ONLY, wxTRANSLATE("The session is read-only and cannot perform the requested action.")},
    {CKR_SESSION_EXISTS, wxTRANSLATE("A session with the token is already open, and so the token cannot be initialized.")},
    {CKR_SESSION_READ_ONLY_EXISTS, wxTRANSLATE("A read-only session is open, so the security officer cannot log in.")},
    {CKR_SESSION_READ_WRITE_SO_EXISTS, wxTRANSLATE("A read/write session of the security officer is open, so a read-only session cannot be opened.")},
    {CKR_SIGNATURE_INVALID, wxTRANSLATE("The signature is invalid.")},
    {CKR_SIGNATURE_LEN_RANGE, wxTRANSLATE("The signature has an invalid length.")},
    {CKR_TEMPLATE_INCOMPLETE, wxTRANSLATE("The template lacks attributes that are needed to create the object.")},
    {CKR_TEMPLATE_INCONSISTENT, wxTRANSLATE("The template contains conflicting attributes.")},
    {CKR_TOKEN_NOT_PRESENT, wxTRANSLATE("The token was not present in its slot.")},
    {CKR_TOKEN_NOT_RECOGNIZED, wxTRANSLATE("The Cryptoki library and/or slot does not recognize the token in the slot.")},
    {CKR_TOKEN_WRITE_PROTECTED, wxTRANSLATE("The token is write-protected and cannot perform the requested action.")},
    {CKR_UNWRAPPING_KEY_HANDLE_INVALID, wxTRANSLATE("The handle of the unwrapping key is not valid.")},
    {CKR_UNWRAPPING_KEY_SIZE_RANGE, wxTRANSLATE("The size of the unwrapping key is outside the supported range.")},
    {CKR_UNWRAPPING_KEY_TYPE_INCONSISTENT, wxTRANSLATE("The type of the unwrapping key does not match the specified mechanism.")},
    {CKR_USER_ALREADY_LOGGED_IN, wxTRANSLATE("The specified user cannot be logged into the session, because it is already logged into the session.")},
    {CKR_USER_NOT_LOGGED_IN, wxTRANSLATE("Token has been automatically logged out.")},
    {CKR_USER_PIN_NOT_INITIALIZED, wxTRANSLATE("The User PIN has not been initialized yet.")},
    {CKR_USER_TYPE_INVALID, wxTRANSLATE("An invalid user type was specified.")},
    {CKR_USER_ANOTHER_ALREADY_LOGGED_IN, wxTRANSLATE("Another user is already logged in, so the specified user cannot log in.")},
    {CKR_USER_TOO_MANY_TYPES, wxTRANSLATE("Too many different users are logged in to the token at the same time.")},
    {CKR_WRAPPED_KEY_INVALID, wxTRANSLATE("The wrapped key is not valid.")},
    {CKR_WRAPPED_KEY_LEN_RANGE, wxTRANSLATE("The wrapped key has an invalid length.")},
    {CKR_WRAPPING_KEY_HANDLE_INVALID, wxTRANSLATE("The handle of the wrapping key is not valid.")},
    {CKR_WRAPPING_KEY_SIZE_RANGE, wxTRANSLATE("The size of the wrapping key is outside the supported range.")},
    {CKR_WRAPPING_KEY_TYPE_INCONSISTENT, wxTRANSLATE("The type of the wrapping key does not match the specified mechanism.")},
    {CKR_RANDOM_SEED_NOT_SUPPORTED, wxTRANSLATE("The token''s random number generator does not accept seeding from an application.")},
    {CKR_RANDOM_NO_RNG, wxTRANSLATE("The token has no random number generator.")},
    {CKR_DOMAIN_PARAMS_INVALID, wxTRANSLATE("Invalid or unsupported domain parameters were supplied.")},
    {CKR_BUFFER_TOO_SMALL, wxTRANSLATE("The output of the function is too large for the supplied buffer.")},
    {CKR_SAVED_STATE_INVALID, wxTRANSLATE("The supplied saved state of the cryptographic operations is not valid.")},
    {CKR_INFORMATION_SENSITIVE, wxTRANSLATE("The requested information is sensitive and cannot be revealed.")},
    {CKR_STATE_UNSAVEABLE, wxTRANSLATE("The state of the cryptographic operations in the session cannot be saved.")},
    {CKR_CRYPTOKI_NOT_INITIALIZED, wxTRANSLATE("The Cryptoki library has not been initialized.")},
    {CKR_CRYPTOKI_ALREADY_INITIALIZED, wxTRANSLATE("The Cryptoki library has already been initialized.")},
    {CKR_MUTEX_BAD, wxTRANSLATE("The supplied mutex object is not valid.")},
    {CKR_MUTEX_NOT_LOCKED, wxTRANSLATE("The mutex to be unlocked was not locked.")},
    {CKR_FUNCTION_REJECTED, wxTRANSLATE("The signature request is rejected by the user.")},
    {CKR_TRV_ZEROIZE_DISABLED, wxTRANSLATE("The zeroize user data function for the token has been permanently disabled.")},
};

// Some general codes mean something narrower when certificates are handled: CKR_PIN_INCORRECT
// speaks of a password here and CKR_DEVICE_MEMORY of the number of certificates. There is no
// fallback to kCryptokiTexts, so any code not listed here, CKR_OK included, has no certificate
// sentence.
const CodeText kCertificateTexts[] = {
    {CKR_DATA_INVALID, wxTRANSLATE("Invalid certificate data.")},
    {CKR_PIN_INCORRECT, wxTRANSLATE("The specified password is incorrect.")},
    {CKR_DEVICE_MEMORY, wxTRANSLATE("Token already has the maximum number of certificates.")},
    {CKR_TRV_CERT_NOT_FOUND, wxTRANSLATE("Certificate is not found.")},
    {CKR_TRV_PUBLIC_KEY_NOT_FOUND, wxTRANSLATE("Public key is not found.")},
    {CKR_TRV_PRIVATE_KEY_NOT_FOUND, wxTRANSLATE("Private key is not found.")},
    {CKR_TRV_NO_MATCHING_PUBLIC_KEY, wxTRANSLATE("Matching public key does not exist.")},
    {CKR_TRV_NO_MATCHING_PRIVATE_KEY, wxTRANSLATE("Matching private key does not exist.")},
    {CKR_TRV_CERT_ID_INVALID, wxTRANSLATE("Certificate ID is invalid.")},
    {CKR_TRV_CERT_DATA_INVALID, wxTRANSLATE("Certificate data is invalid.")},
    {CKR_TRV_CERT_FILE_ATTRIBUTES, wxTRANSLATE("Certificate file has invalid attributes.")},
    {CKR_TRV_CANNOT_OPEN_FILE, wxTRANSLATE("Unable to open the specified file.")},
};

// CKR_DEVICE_MEMORY has a third wording here, for secret keys. The caller picks the wording by the
// getter it calls, as the code alone does not tell which kind of object was being stored.
const CodeText kSecretKeyTexts[] = {
    {CKR_DEVICE_MEMORY, wxTRANSLATE("Token already has the maximum number of secret keys.")},
    {CKR_TRV_KEY_LENGTH_UNSUPPORTED, wxTRANSLATE("Token does not support the specified key length.")},
};

// The count belongs to each id, so that a catalogue can word every count on its own.
const char *const kAttemptsLeft[] = {
    wxTRANSLATE("Only 1 attempt left."),  wxTRANSLATE("2 attempts left."),
    wxTRANSLATE("3 attempts left."),      wxTRANSLATE("4 attempts left."),
    wxTRANSLATE("5 attempts left."),      wxTRANSLATE("6 attempts left."),
    wxTRANSLATE("7 attempts left."),      wxTRANSLATE("8 attempts left."),
    wxTRANSLATE("9 attempts left."),      wxTRANSLATE("10 attempts left."),
    wxTRANSLATE("11 attempts left."),     wxTRANSLATE("12 attempts left."),
    wxTRANSLATE("13 attempts left."),     wxTRANSLATE("14 attempts left."),
};

// The value is either a number of attempts left or a CKR_ code, told apart by size alone. This
// works because the PIN codes handled below, such as CKR_PIN_INCORRECT at 0xA0, lie far above the
// largest count of 14. Low general codes must not be passed: CKR_HOST_MEMORY is 2 and would read
// as two attempts left.
wxString PinSentence(CK_RV value, bool isSO)
{
  // The literals stand whole inside _() in both branches, because message extraction reads the
  // source and cannot see a text put together at run time.
  const wxString base = isSO ? _("Incorrect SO PIN.") : _("Incorrect User PIN.");
  // The lower bound keeps value - 1 from wrapping around, as CK_RV is unsigned. The upper bound
  // follows the table, so a longer table widens the range of counts by itself.
  if (value >= 1 && value <= std::size(kAttemptsLeft)) {
    // Counts start at 1 and the table at 0: with 3 attempts left, index 2 gives "Incorrect User
    // PIN. 3 attempts left."
    return base + " " + Translated(kAttemptsLeft[value - 1]);
  }
  // Reached with 0 or with anything above the table's range.
  switch (value) {
  case CKR_PIN_INCORRECT:
    // Here the PIN is known to be wrong but not how many attempts remain, so no number is given.
    return base + " " + _("Please try again.");
  case CKR_PIN_LEN_RANGE:
    // The length and locked cases replace the base sentence, since neither says that the PIN was
    // compared and found wrong.
    return isSO ? _("SO PIN is too long or too short.") : _("User PIN is too long or too short.");
  case CKR_PIN_LOCKED:
    return isSO ? _("SO PIN is locked and cannot be used.")
                : _("User PIN is locked and cannot be used.");
  default:
    // An empty result tells the caller that the value has no PIN sentence. Zero ends here too, so
    // CKR_OK produces no text and no attempts left produces none either.
    return wxString();
  }
}

// Only two thread errors have a sentence of their own. The rest share the general one, and that
// includes wxTHREAD_NO_ERROR, so this is meant to be asked after a failure.
wxString ThreadSentence(wxThreadError error)
{
  switch (error) {
  case wxTHREAD_NO_RESOURCE:
    return _("There were insufficient resources to create a new thread.");
  case wxTHREAD_RUNNING:
    return _("The thread is already running.");
  default:
    // The enum is cast because %08X needs an unsigned int and wxString::Format checks its argument
    // types. Only the sentence is translated; the brackets and the code look the same in every
    // language.
    return wxString::Format("%s [0x%08X]", _("An unknown thread error has occurred."),
                            static_cast<unsigned>(error));
  }
}

}  // namespace

// Has a sentence for every value, unlike the PIN, certificate and secret key getters: CKR_OK has
// its own row, and an unlisted code gets the general sentence.
wxString GetCryptokiErrorMessage(CK_RV rv, wxString prefix)
{
  // The id is kept apart from its translation, so that the fallback depends on whether the table
  // has a row and not on what a catalogue returns.
  const char *id = FindText(kCryptokiTexts, rv);
  const wxString sentence =
      id ? Translated(id)
         : wxString::Format("%s [0x%08X]", _("1An unknown Cryptoki error has occurred."),
                            Code32(rv));
  return WithPrefix(prefix, sentence);
}

// The value may be a count of attempts instead of a return code; PinSentence holds the rules for
// telling them apart.
wxString GetPinErrorMessage(CK_RV value, bool isSO, wxString prefix)
{
  return WithPrefix(prefix, PinSentence(value, isSO));
}

// Codes outside the certificate table give an empty text when there is no prefix. A caller that
// wants a sentence for every code has to test for that and ask GetCryptokiErrorMessage.
wxString GetCertificateErrorMessage(CK_RV rv, wxString prefix)
{
  return WithPrefix(prefix, Translated(FindText(kCertificateTexts, rv)));
}

// As with certificates, an unlisted code adds no sentence, and the general Cryptoki table is not
// consulted.
wxString GetSecretKeyErrorMessage(CK_RV rv, wxString prefix)
{
  return WithPrefix(prefix, Translated(FindText(kSecretKeyTexts, rv)));
}

// Takes wxWidgets thread errors, whose small numbers would mean something else as Cryptoki codes,
// hence the separate function and switch.
wxString GetThreadErrorMessage(wxThreadError error, wxString prefix)
{
  return WithPrefix(prefix, ThreadSentence(error));
}

// Puts exactly one space between the two texts, even when one of them is empty. WithPrefix
// therefore tests its prefix before calling.
wxString JoinMessages(wxString first, wxString second)
{
  // Both texts are passed as arguments and not as the format, so a percent sign in them is copied
  // unchanged.
  return wxString::Format("%s %s", first, second);
}

// Adds the code in parentheses after the message. With message "Failed." and code 5 the result is
// "Failed. (Error: 0x00000005)"; with context "Login" it is "Failed. (Login Error: 0x00000005)".
wxString AppendErrorCode(wxString message, std::uint32_t code, wxString context)
{
  if (!context.empty()) {
    // The separating space belongs to the context, so that no gap follows the opening parenthesis
    // when the context is empty. The parameter is a copy, and the caller's text stays as it was.
    context += " ";
  }
  // The message is joined outside the Format call, so its content is never read as a format.
  return message + wxString::Format(" (%s%s: 0x%08X)", context, _("Error"),
                                    static_cast<unsigned>(code));
}
