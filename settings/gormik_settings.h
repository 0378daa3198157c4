// The settings store of TAVLEN: the configuration file TAVLEN.CFG with its 43 keys, and the
// registry values and start-up entry that other components read.
//
// Safe to use from several threads: every accessor takes the store's lock. Getters of a key
// that is missing or not a number give the key's default value. Setters return true when the
// file on disk holds the new value; on false nothing changed, in the file or in the store.
#pragma once

#include "platform/win_types.h"
#include "settings/config_file.h"
#include "settings/setting_keys.h"
#include "settings/settings_batch.h"
#include "settings/settings_records.h"

#include <memory>
#include <mutex>

#include <wx/string.h>

class wxFileConfig;

class GORMIKSettings {
 public:
  // Prepares the file (created with the defaults when missing, rewritten with the defaults
  // when its layout is not exactly the 43 keys in order) and reads it. Throws
  // std::runtime_error when the system root or the machine facts cannot be read.
  GORMIKSettings();
  virtual ~GORMIKSettings();
  GORMIKSettings(const GORMIKSettings &) = delete;
  GORMIKSettings &operator=(const GORMIKSettings &) = delete;

  // True when the folder and the file exist and the file can be read and written.
  bool IsConfigReady() const;

  // Writes every key of the batch in one replacement of the file: true when the file on
  // disk holds all of them; on false nothing changed, in the file or in the store.
  bool WriteBatch(const settings::SettingsBatch &batch);

  wxString GetDefaultLanguage() const;
  bool SetDefaultLanguage(wxString value);
  bool GetLaunchAtStartup() const;
  bool SetLaunchAtStartup(bool value);
  bool GetMinimizeToTray() const;
  bool SetMinimizeToTray(bool value);
  bool GetAskOnExit() const;
  bool SetAskOnExit(bool value);
  bool GetAskToChangeDefaultPin() const;
  bool SetAskToChangeDefaultPin(bool value);
  bool GetAutoLogout() const;
  bool SetAutoLogout(bool value);
  int GetAutoLogoutTime() const;
  bool SetAutoLogoutTime(int value);
  bool GetInstallCertificate() const;
  bool SetInstallCertificate(bool value);
  bool GetRemoveCertificate() const;
  bool SetRemoveCertificate(bool value);
  bool GetEnablePinCache() const;
  bool SetEnablePinCache(bool value);

  wxString GetTokenLabel() const;
  bool SetTokenLabel(wxString value);
  bool GetAppendSerialNumberToLabel() const;
  bool SetAppendSerialNumberToLabel(bool value);
  int GetMaxRsaKeyPairs() const;
  bool SetMaxRsaKeyPairs(int value);

  int GetUserPinType() const;
  bool SetUserPinType(int value);
  int GetUserPinErrorLimit() const;
  bool SetUserPinErrorLimit(int value);
  wxString GetDefaultUserPinValue() const;
  bool SetDefaultUserPinValue(wxString value);
  int GetUserPinMinLen() const;
  bool SetUserPinMinLen(int value);
  int GetUserPinMaxLen() const;
  bool SetUserPinMaxLen(int value);
  bool GetRandomUserPinUseNumbers() const;
  bool SetRandomUserPinUseNumbers(bool value);
  bool GetRandomUserPinUseUppercaseLetters() const;
  bool SetRandomUserPinUseUppercaseLetters(bool value);
  bool GetRandomUserPinUseLowercaseLetters() const;
  bool SetRandomUserPinUseLowercaseLetters(bool value);
  bool GetRandomUserPinUseSymbols() const;
  bool SetRandomUserPinUseSymbols(bool value);

  int GetSoPinType() const;
  bool SetSoPinType(int value);
  int GetSoPinErrorLimit() const;
  bool SetSoPinErrorLimit(int value);
  wxString GetDefaultSoPinValue() const;
  bool SetDefaultSoPinValue(wxString value);
  int GetSoPinMinLen() const;
  bool SetSoPinMinLen(int value);
  int GetSoPinMaxLen() const;
  bool SetSoPinMaxLen(int value);
  bool GetRandomSoPinUseNumbers() const;
  bool SetRandomSoPinUseNumbers(bool value);
  bool GetRandomSoPinUseUppercaseLetters() const;
  bool SetRandomSoPinUseUppercaseLetters(bool value);
  bool GetRandomSoPinUseLowercaseLetters() const;
  bool SetRandomSoPinUseLowercaseLetters(bool value);
  bool GetRandomSoPinUseSymbols() const;
  bool SetRandomSoPinUseSymbols(bool value);

  bool GetEnableCsp86Log() const;
  bool SetEnableCsp86Log(bool value);
  wxString GetCsp86LogLocation() const;
  bool SetCsp86LogLocation(wxString value);
  bool GetEnableCsp64Log() const;
  bool SetEnableCsp64Log(bool value);
  wxString GetCsp64LogLocation() const;
  bool SetCsp64LogLocation(wxString value);
  bool GetEnableKsp86Log() const;
  bool SetEnableKsp86Log(bool value);
  wxString GetKsp86LogLocation() const;
  bool SetKsp86LogLocation(wxString value);
  bool GetEnableKsp64Log() const;
  bool SetEnableKsp64Log(bool value);
  wxString GetKsp64LogLocation() const;
  bool SetKsp64LogLocation(wxString value);
  bool GetEnablePkcs86Log() const;
  bool SetEnablePkcs86Log(bool value);
  wxString GetPkcs86LogLocation() const;
  bool SetPkcs86LogLocation(wxString value);
  bool GetEnablePkcs64Log() const;
  bool SetEnablePkcs64Log(bool value);
  wxString GetPkcs64LogLocation() const;
  bool SetPkcs64LogLocation(wxString value);

  // Registry values under HKEY_LOCAL_MACHINE, all REG_SZ. Each returns the Win32 code of
  // the step that failed (0 on success), or -1 for a view or LogKind out of range. Keys are
  // opened, never created.
  LONG WriteRegistryString(wxString subKey, wxString valueName, wxString data,
                           RegistryView view);
  // PINCACHE; on 64-bit Windows in the 64-bit view and, only when that succeeded, in the
  // 32-bit view; otherwise in the default view.
  LONG SetPinCacheRegistry(bool allow, bool is64BitWindows);
  // CSPLOG, PKCLOG or KSPLOG in the default view, or in the 64-bit (view64) or 32-bit view.
  LONG SetLogEnabledRegistry(LogKind kind, bool on);
  LONG SetLogEnabledRegistryView(LogKind kind, bool on, bool view64);
  // CSPDIR, PKCDIR or KSPDIR likewise; an empty path is never written (-1).
  LONG SetLogLocationRegistry(LogKind kind, wxString path);
  LONG SetLogLocationRegistryView(LogKind kind, wxString path, bool view64);
  // The start-up entry BREVIL: the quoted launcher path when on, the empty text when off.
  LONG SetLaunchAtStartupRegistry(bool on);

 private:
  void InitConfigFile();
  bool ValidateConfigFile() const;
  void LoadDefaults();
  bool WriteDefaultConfig();
  void OpenConfig();

  wxString ReadText(settings::SettingKey key) const;
  bool ReadBool(settings::SettingKey key) const;
  int ReadInt(settings::SettingKey key) const;
  long ReadNumber(settings::SettingKey key) const;
  bool WriteText(settings::SettingKey key, const wxString &value);
  bool WriteBool(settings::SettingKey key, bool value);
  bool WriteInt(settings::SettingKey key, int value);
  bool SaveConfig(wxFileConfig &config) const;

  mutable std::recursive_mutex m_mutex;
  std::unique_ptr<wxFileConfig> m_pConfig;
  wxString m_configFolder;
  bool m_bConfigReady = false;
  settings::ConfigFile m_file;
  // Every key's default as its file text, derived once from the program folder.
  settings::DefaultValues m_defaults;
  // The start-up entry's data, derived once so that a registry write cannot throw.
  wxString m_launcherPath;
};
