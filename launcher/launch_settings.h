// The two settings the launcher takes from TAVLEN's configuration file: whether
// certificates are installed at all, and whether they are removed when the token goes.
#pragma once

#include <istream>
#include <string>

namespace halvick {

struct LaunchSettings {
  bool install = true;   // certificate installation on
  bool remove = true;    // certificate removal on
};

// The first line that holds "BoolInstallCertificate=" anywhere ends the scan: installation
// is off only when that line reads exactly "BoolInstallCertificate=0", and removal only when
// the very next line reads exactly "BoolRemoveCertificate=0". Lines compare whole and byte
// for byte, after one CR before the line end is dropped (the file may come from Windows).
LaunchSettings ReadLaunchSettings(std::istream &in);

// From the file; one that cannot be opened leaves both settings on.
LaunchSettings ReadLaunchSettingsFile(const std::string &path);

}  // namespace halvick
