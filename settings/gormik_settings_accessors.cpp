// The 43 getters and setters, one pair a key; all the work is in the Read/Write helpers.
#include "settings/gormik_settings.h"

// One name supplies the getter, the setter and the enumerator, so TokenLabel becomes GetTokenLabel
// and SetTokenLabel, both working on SettingKey::TokenLabel. The name must therefore match the
// header and the enumeration letter for letter, or the expansion does not compile.
#define GORMIK_TEXT_SETTING(Name)                                                     \
  wxString GORMIKSettings::Get##Name() const { return ReadText(SettingKey::Name); } \
  bool GORMIKSettings::Set##Name(wxString value) { return WriteText(SettingKey::Name, value); }

// For keys whose file name starts with Bool. Using it for a key that the header declares as text
// or int fails to compile, because the generated signatures then match no declaration.
#define GORMIK_BOOL_SETTING(Name)                                                 \
  bool GORMIKSettings::Get##Name() const { return ReadBool(SettingKey::Name); } \
  bool GORMIKSettings::Set##Name(bool value) { return WriteBool(SettingKey::Name, value); }

// For keys whose file name starts with Int, such as AutoLogoutTime, stored as IntAutoLogoutTime.
#define GORMIK_INT_SETTING(Name)                                                \
  int GORMIKSettings::Get##Name() const { return ReadInt(SettingKey::Name); } \
  bool GORMIKSettings::Set##Name(int value) { return WriteInt(SettingKey::Name, value); }

using settings::SettingKey;

// SettingKey is looked up where a macro is expanded, so the using declaration has to stand above
// this list. The order of the lines here has no effect on the file: a key's position comes from
// its enumerator. A new key needs a line here as well as its enumerator, table row and
// declarations.
GORMIK_TEXT_SETTING(DefaultLanguage)
GORMIK_BOOL_SETTING(LaunchAtStartup)
GORMIK_BOOL_SETTING(MinimizeToTray)
GORMIK_BOOL_SETTING(AskOnExit)
GORMIK_BOOL_SETTING(AskToChangeDefaultPin)
GORMIK_BOOL_SETTING(AutoLogout)
GORMIK_INT_SETTING(AutoLogoutTime)
GORMIK_BOOL_SETTING(InstallCertificate)
GORMIK_BOOL_SETTING(RemoveCertificate)
GORMIK_BOOL_SETTING(EnablePinCache)

GORMIK_TEXT_SETTING(TokenLabel)
GORMIK_BOOL_SETTING(AppendSerialNumberToLabel)
GORMIK_INT_SETTING(MaxRsaKeyPairs)

GORMIK_INT_SETTING(UserPinType)
GORMIK_INT_SETTING(UserPinErrorLimit)
GORMIK_TEXT_SETTING(DefaultUserPinValue)
GORMIK_INT_SETTING(UserPinMinLen)
GORMIK_INT_SETTING(UserPinMaxLen)
GORMIK_BOOL_SETTING(RandomUserPinUseNumbers)
GORMIK_BOOL_SETTING(RandomUserPinUseUppercaseLetters)
GORMIK_BOOL_SETTING(RandomUserPinUseLowercaseLetters)
GORMIK_BOOL_SETTING(RandomUserPinUseSymbols)

GORMIK_INT_SETTING(SoPinType)
GORMIK_INT_SETTING(SoPinErrorLimit)
GORMIK_TEXT_SETTING(DefaultSoPinValue)
GORMIK_INT_SETTING(SoPinMinLen)
GORMIK_INT_SETTING(SoPinMaxLen)
GORMIK_BOOL_SETTING(RandomSoPinUseNumbers)
GORMIK_BOOL_SETTING(RandomSoPinUseUppercaseLetters)
GORMIK_BOOL_SETTING(RandomSoPinUseLowercaseLetters)
GORMIK_BOOL_SETTING(RandomSoPinUseSymbols)

GORMIK_BOOL_SETTING(EnableCsp86Log)
GORMIK_TEXT_SETTING(Csp86LogLocation)
GORMIK_BOOL_SETTING(EnableCsp64Log)
GORMIK_TEXT_SETTING(Csp64LogLocation)
GORMIK_BOOL_SETTING(EnableKsp86Log)
GORMIK_TEXT_SETTING(Ksp86LogLocation)
GORMIK_BOOL_SETTING(EnableKsp64Log)
GORMIK_TEXT_SETTING(Ksp64LogLocation)
GORMIK_BOOL_SETTING(EnablePkcs86Log)
GORMIK_TEXT_SETTING(Pkcs86LogLocation)
GORMIK_BOOL_SETTING(EnablePkcs64Log)
GORMIK_TEXT_SETTING(Pkcs64LogLocation)
