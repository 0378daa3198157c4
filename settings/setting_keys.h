// The 43 keys of the configuration file, in file order. The launcher reads the same file,
// so names, order and defaults are an external interface: change none of them.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace settings {

enum class SettingKey : std::size_t {
  DefaultLanguage,
  LaunchAtStartup,
  MinimizeToTray,
  AskOnExit,
  AskToChangeDefaultPin,
  AutoLogout,
  AutoLogoutTime,
  InstallCertificate,
  RemoveCertificate,
  EnablePinCache,
  TokenLabel,
  AppendSerialNumberToLabel,
  MaxRsaKeyPairs,
  UserPinType,
  UserPinErrorLimit,
  DefaultUserPinValue,
  UserPinMinLen,
  UserPinMaxLen,
  RandomUserPinUseNumbers,
  RandomUserPinUseUppercaseLetters,
  RandomUserPinUseLowercaseLetters,
  RandomUserPinUseSymbols,
  SoPinType,
  SoPinErrorLimit,
  DefaultSoPinValue,
  SoPinMinLen,
  SoPinMaxLen,
  RandomSoPinUseNumbers,
  RandomSoPinUseUppercaseLetters,
  RandomSoPinUseLowercaseLetters,
  RandomSoPinUseSymbols,
  EnableCsp86Log,
  Csp86LogLocation,
  EnableCsp64Log,
  Csp64LogLocation,
  EnableKsp86Log,
  Ksp86LogLocation,
  EnableKsp64Log,
  Ksp64LogLocation,
  EnablePkcs86Log,
  Pkcs86LogLocation,
  EnablePkcs64Log,
  Pkcs64LogLocation,
};

constexpr std::size_t kSettingKeyCount = 43;

// What the default value of a key is made of.
enum class DefaultSource {
  Fixed,      // the text in the table
  LogPath86,  // <log folder>/Middleware/Logs/<text>
  LogPath64,  // the same on 64-bit Windows, else empty
};

struct SettingKeyInfo {
  const char *name;          // as in the file, type prefix included
  const char *defaultValue;  // the file text, or the log file's name
  DefaultSource source;
};

const SettingKeyInfo &KeyInfo(SettingKey key);
const char *KeyName(SettingKey key);
SettingKey KeyAt(std::size_t fileIndex);

// The default value of every key as it is written in the file, in file order.
using DefaultValues = std::array<std::string, kSettingKeyCount>;
DefaultValues ComputeDefaults(const std::string &logFolder, bool isWindows64Bit);

}  // namespace settings
