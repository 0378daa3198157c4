/*
 * Keeps the program's settings in an in-memory wxFileConfig that is loaded from the configuration
 * file and saved back as a whole. Construction computes the defaults, prepares the file, rewrites
 * it with defaults if its layout is wrong and then loads it. Reads answer from memory and fall
 * back to the default of a missing key, while writes of any type end in WriteBatch, which changes
 * memory, saves, and undoes the change if saving fails. Reads and writes share m_pConfig under
 * m_mutex.
 */
#include "settings/gormik_settings.h"

#include "platform/program_path.h"
#include "platform/system_root.h"
#include "platform/system_info.h"
#include "settings/config_layout.h"
#include "settings/settings_paths.h"

#include <climits>
#include <string>
#include <vector>

#include <wx/fileconf.h>
#include <wx/log.h>
#include <wx/mstream.h>

using settings::SettingKey;

namespace {

// A file configuration over the given bytes; it never touches the disk itself, the store
// reads and replaces the file.
std::unique_ptr<wxFileConfig> ConfigFromBytes(const std::string &bytes) {
  // The stream refers to the bytes without copying them. That is enough, because wxFileConfig
  // parses the whole stream in its constructor and the bytes need to live no longer than this
  // call.
  wxMemoryInputStream stream(bytes.data(), bytes.size());
  auto config = std::make_unique<wxFileConfig>(stream, wxConvAuto());
  // Values are paths and PINs, kept as written: "$X" or "%X%" must not be expanded.
  config->SetExpandEnvVars(false);
  return config;
}

}  // namespace

// The initialiser of m_file reads m_configFolder, so m_configFolder must be declared first in the
// class. In the body the defaults come first, because preparing or repairing the file may write
// them, and the file is loaded last, after it has its final contents.
GORMIKSettings::GORMIKSettings()
    : m_configFolder(wxString::FromUTF8(settings::ConfigFolder())),
      m_file(m_configFolder.utf8_string(), settings::kConfigFileName, platform::SystemRoot()),
      m_launcherPath(wxString::FromUTF8(settings::QuotedLauncherPath())) {
  wxLogNull noLog;
  LoadDefaults();
  InitConfigFile();
  // When the defaults cannot be written the file stays as it was and is read as it is.
  if (m_bConfigReady && !ValidateConfigFile()) WriteDefaultConfig();
  OpenConfig();
}

GORMIKSettings::~GORMIKSettings() {
  wxLogNull noLog;
  m_pConfig.reset();
}

bool GORMIKSettings::IsConfigReady() const { return m_bConfigReady; }

void GORMIKSettings::InitConfigFile() {
  const settings::PrepareResult prepared = m_file.Prepare();
  m_bConfigReady = prepared != settings::PrepareResult::NotReady;
  // A new file is empty and would fail the layout check, so it is filled at once.
  if (prepared == settings::PrepareResult::Created) WriteDefaultConfig();
}

bool GORMIKSettings::ValidateConfigFile() const {
  const std::optional<std::string> bytes = m_file.ReadAll();
  return bytes && settings::HasExpectedLayout(*bytes);
}

void GORMIKSettings::LoadDefaults() {
  m_defaults = settings::ComputeDefaults(settings::LogFolderOf(platform::ProgramFolder()),
                                         platform::IsWindows64Bit());
}

// All 43 keys in file order, written at once: a file that is cut short by a failure is
// never left behind.
bool GORMIKSettings::WriteDefaultConfig() {
  std::unique_ptr<wxFileConfig> config = ConfigFromBytes(std::string());
  for (std::size_t i = 0; i < settings::kSettingKeyCount; ++i) {
    // Defaults are indexed by file position here but by the key's numeric value in the read
    // methods, so KeyAt(i) must be the key whose value is i.
    config->Write(settings::KeyName(settings::KeyAt(i)), wxString::FromUTF8(m_defaults[i]));
  }
  return SaveConfig(*config);
}

void GORMIKSettings::OpenConfig() {
  // An unreadable file counts as empty: m_pConfig is still set, and reads then return the
  // defaults.
  m_pConfig = ConfigFromBytes(m_file.ReadAll().value_or(std::string()));
}

bool GORMIKSettings::SaveConfig(wxFileConfig &config) const {
  wxMemoryOutputStream stream;
  if (!config.Save(stream, wxConvUTF8)) return false;
  // The text is collected in memory first so that Replace receives the complete contents in one
  // piece.
  std::string bytes(stream.GetLength(), '\0');
  stream.CopyTo(bytes.data(), bytes.size());
  return m_file.Replace(bytes);
}

wxString GORMIKSettings::ReadText(SettingKey key) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  wxLogNull noLog;
  wxString value;
  if (m_pConfig->Read(settings::KeyName(key), &value)) return value;
  return wxString::FromUTF8(m_defaults[static_cast<std::size_t>(key)]);
}

long GORMIKSettings::ReadNumber(SettingKey key) const {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  wxLogNull noLog;
  long value = 0;
  // Text that is no number makes Read fail, and a number beyond int, such as 3000000000 where long
  // has 64 bits, is refused; both give the default.
  if (m_pConfig->Read(settings::KeyName(key), &value) && value >= INT_MIN && value <= INT_MAX) {
    return value;
  }
  // std::stol throws on text that is no number, so a key read this way needs a numeric default.
  return std::stol(m_defaults[static_cast<std::size_t>(key)]);
}

bool GORMIKSettings::ReadBool(SettingKey key) const { return ReadNumber(key) != 0; }

int GORMIKSettings::ReadInt(SettingKey key) const { return static_cast<int>(ReadNumber(key)); }

bool GORMIKSettings::WriteText(SettingKey key, const wxString &value) {
  settings::SettingsBatch batch;
  batch.SetText(key, value);
  return WriteBatch(batch);
}

// Stores a group of values with a single save, so the file gets either the whole batch or none of
// it. Without a ready file it refuses before memory is changed.
bool GORMIKSettings::WriteBatch(const settings::SettingsBatch &batch) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  wxLogNull noLog;
  if (!m_bConfigReady) return false;
  struct Previous {
    wxString name;
    bool present;
    wxString value;
  };
  // Old values are kept in write order and restored backwards, which matters when a key occurs
  // twice. With "0" stored and "1" then "2" written, the list holds "0", "1", and undoing from the
  // end finishes on "0".
  std::vector<Previous> previous;
  previous.reserve(batch.Entries().size());
  for (const auto &[key, value] : batch.Entries()) {
    Previous before{settings::KeyName(key), false, wxString()};
    before.present = m_pConfig->Read(before.name, &before.value);
    previous.push_back(before);
    m_pConfig->Write(before.name, value);
  }
  if (SaveConfig(*m_pConfig)) return true;
  // Keep the store what the file is.
  for (auto it = previous.rbegin(); it != previous.rend(); ++it) {
    if (it->present) {
      m_pConfig->Write(it->name, it->value);
    } else {
      // A key that was absent is removed again rather than left empty, so that reads go back to
      // its default; false keeps the group even if it is now empty.
      m_pConfig->DeleteEntry(it->name, false);
    }
  }
  return false;
}

bool GORMIKSettings::WriteBool(SettingKey key, bool value) {
  // Written as a digit because ReadBool goes through ReadNumber, where a word such as "true" would
  // not parse.
  return WriteText(key, value ? "1" : "0");
}

bool GORMIKSettings::WriteInt(SettingKey key, int value) {
  return WriteText(key, wxString::Format("%d", value));
}
