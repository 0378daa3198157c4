/*
 * Copies the outward-acting settings out of the store getter by getter into one value, so that a
 * pass can compare it field by field with what was applied before. Fields that the machine facts
 * rule out are not read and keep their defaults, so they never differ between two snapshots taken
 * with the same facts.
 */
#include "app/settings/settings_snapshot.h"

#include "settings/gormik_settings.h"

SettingsSnapshot TakeSettingsSnapshot(const GORMIKSettings &store, bool is64BitOS,
                                      bool isWinVersion6) {
  SettingsSnapshot snapshot;
  snapshot.is64BitOS = is64BitOS;
  snapshot.isWinVersion6 = isWinVersion6;
  snapshot.app.launchAtStartup = store.GetLaunchAtStartup();
  snapshot.app.installCertificate = store.GetInstallCertificate();
  snapshot.app.removeCertificate = store.GetRemoveCertificate();
  snapshot.app.enablePinCache = store.GetEnablePinCache();

  LoggingPreference &csp = snapshot.logs[LogKindCsp];
  csp.enable86 = store.GetEnableCsp86Log();
  csp.location86 = store.GetCsp86LogLocation();
  LoggingPreference &pkcs = snapshot.logs[LogKindPkcs11];
  pkcs.enable86 = store.GetEnablePkcs86Log();
  pkcs.location86 = store.GetPkcs86LogLocation();
  if (is64BitOS) {
    csp.enable64 = store.GetEnableCsp64Log();
    csp.location64 = store.GetCsp64LogLocation();
    pkcs.enable64 = store.GetEnablePkcs64Log();
    pkcs.location64 = store.GetPkcs64LogLocation();
  }
  // The 64-bit KSP fields need both facts; on 64-bit Windows before 6.0 SP1 the whole record stays
  // empty.
  if (isWinVersion6) {
    LoggingPreference &ksp = snapshot.logs[LogKindKsp];
    ksp.enable86 = store.GetEnableKsp86Log();
    ksp.location86 = store.GetKsp86LogLocation();
    if (is64BitOS) {
      ksp.enable64 = store.GetEnableKsp64Log();
      ksp.location64 = store.GetKsp64LogLocation();
    }
  }
  return snapshot;
}
