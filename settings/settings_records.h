// The records in which the settings store, the Settings dialog's pages, the main window and
// its threads pass settings around, and the small enumerations that go with them.
#pragma once

#include <wx/string.h>

// How a token's PIN is chosen when the token is initialised.
enum PinType : int {
  PinTypeDefaultValue = 0,       // the PIN is PinSettings::defaultValue
  PinTypeManualInput = 1,        // the administrator types it
  PinTypeRandomlyGenerated = 2,
};

// The maker's logs. The store and the pages use this order; the file holds CSP, KSP, PKCS #11.
enum LogKind : int {
  LogKindCsp = 0,
  LogKindPkcs11 = 1,
  LogKindKsp = 2,
};

// The registry view a value is written in.
enum RegistryView : int {
  RegistryViewDefault = 0,  // the view of a 32-bit program (redirected on 64-bit Windows)
  RegistryView32 = 1,       // KEY_WOW64_32KEY
  RegistryView64 = 2,       // KEY_WOW64_64KEY
};

// The General page's settings.
struct ApplicationSettings {
  wxString language;
  bool launchAtStartup = false;
  bool minimizeToTray = false;
  bool askOnExit = false;
  bool askToChangeDefaultPin = false;
  bool autoLogout = false;
  int autoLogoutTime = 0;  // minutes
  bool installCertificate = false;
  bool removeCertificate = false;
  bool enablePinCache = false;
};

// What a token receives when it is initialised.
struct TokenSettings {
  wxString label;
  bool appendSerialNumber = false;
  int maxRsaKeyPairs = 0;
};

// The policy of one PIN (User PIN or SO PIN) at initialisation.
struct PinSettings {
  int pinType = PinTypeDefaultValue;  // a PinType
  int errorLimit = 0;                 // wrong entries before the PIN locks
  wxString defaultValue;
  int minLength = 0;
  int maxLength = 0;
  // Character classes of a randomly generated PIN.
  bool useNumbers = false;
  bool useUppercase = false;
  bool useLowercase = false;
  bool useSymbols = false;
};

// The settings of one log kind, for 32-bit and for 64-bit applications.
struct LoggingPreference {
  bool enable86 = false;
  wxString location86;
  bool enable64 = false;
  wxString location64;
};
