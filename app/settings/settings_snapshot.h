// The settings that take effect outside the program (the start-up entry, the registry
// values, the certificate-propagation program), as the store holds them at one moment.
#pragma once

#include <array>

#include "settings/settings_records.h"

class GORMIKSettings;

struct SettingsSnapshot {
  bool is64BitOS = false;
  bool isWinVersion6 = false;
  // Only launchAtStartup, installCertificate, removeCertificate and enablePinCache.
  ApplicationSettings app;
  // In LogKind order. The 64-bit fields are filled on 64-bit Windows only, the KSP record
  // on Windows 6.0 SP1 or later only.
  std::array<LoggingPreference, 3> logs;
};

SettingsSnapshot TakeSettingsSnapshot(const GORMIKSettings &store, bool is64BitOS,
                                      bool isWinVersion6);
