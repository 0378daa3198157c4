/*
 * Finds the folder that stands for the system root and reads or writes the machine facts kept in a
 * small key=value file inside it. The root comes from the environment or else from the home
 * folder, and is worked out again on each call. Loading goes through a shared cache that hands
 * changed text to FactsParser; saving formats the same field table and replaces the file as a
 * whole. Loading reports trouble by throwing, saving by returning false.
 */
#include "platform/system_root.h"

#include "file_io.h"
#include "parsed_file_cache.h"
#include "platform/create_files.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace platform {
namespace {

constexpr const char *kMachineFactsFile = "/machine.conf";
// Three short lines and comments.
constexpr std::size_t kMachineFactsCap = 64 * 1024;
// Read by every user of the machine, written by its owner only.
constexpr mode_t kRootFolderMode = 0755;

std::string HomeFolder() {
  // An empty HOME counts as unset, so the password database is asked next.
  if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd *found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, and only the null result pointer tells
  // the two cases apart. The strings of the entry live in buffer, so the folder is copied into the
  // returned string before buffer goes away.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return found->pw_dir;
  }
  throw std::runtime_error("no system root: VELDA_SYSTEM_ROOT is unset and no home folder is known");
}

// Lets a path be appended with a single slash: "/srv/velda//" becomes "/srv/velda". A lone "/" is
// kept.
std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string MachineFactsPath() { return SystemRoot() + kMachineFactsFile; }

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  // Blank text has to leave here, because substr would throw when given npos as its start.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

struct FactField {
  const char *key;
  bool MachineFacts::*member;
};
// Parsing and formatting both walk this table, so a fact added here is read and written alike.
constexpr FactField kFields[] = {
    {"is64bit", &MachineFacts::is64Bit},
    {"version60sp1", &MachineFacts::isVersion60Sp1OrLater},
    {"administrator", &MachineFacts::isAdministrator},
};

class FactsParser {
 public:
  explicit FactsParser(std::string path) : path_(std::move(path)) {}

  MachineFacts Parse(std::string_view text) {
    MachineFacts facts;
    // The last line may lack a line feed: end is then text.size() and start becomes one more,
    // which ends the loop. line_ moves on only after a line is parsed, so Fail names the line at
    // fault.
    for (std::size_t start = 0; start <= text.size(); ++line_) {
      auto end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      ParseLine(Trimmed(text.substr(start, end - start)), facts);
      start = end + 1;
    }
    return facts;
  }

 private:
  void ParseLine(std::string_view line, MachineFacts &facts) {
    // A '#' opens a comment only at the start of a line; after a value it becomes part of the
    // value, which is then refused.
    if (line.empty() || line.front() == '#') return;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) Fail("expected key=value");
    const auto key = Trimmed(line.substr(0, equals));
    const auto value = Trimmed(line.substr(equals + 1));
    for (const auto &field : kFields) {
      if (key != field.key) continue;
      if (value != "1" && value != "0") Fail("the value of " + std::string(key) + " is not 1 or 0");
      // A repeated key is accepted and its last value wins; a key that is absent keeps its
      // default.
      facts.*field.member = value == "1";
      return;
    }
    Fail("unknown key \"" + std::string(key) + "\"");
  }

  [[noreturn]] void Fail(const std::string &problem) const {
    throw std::runtime_error("machine facts file " + path_ + ", line " +
                             std::to_string(line_) + ": " + problem);
  }

  std::string path_;
  std::size_t line_ = 1;
};

// The facts of a few system roots, parsed again only when their file changed.
constexpr std::size_t kCachedFactFiles = 4;

detail::ParsedFileCache<MachineFacts> &FactsCache() {
  // Each parse gets a new FactsParser, since line_ is not set back to 1 between texts.
  static detail::ParsedFileCache<MachineFacts> cache(
      [](const std::string &text, const std::string &path) { return FactsParser(path).Parse(text); },
      kCachedFactFiles, kMachineFactsCap);
  return cache;
}

std::string FormatFacts(const MachineFacts &facts) {
  std::string text = "# The simulated machine: 1 yes, 0 no.\n";
  for (const auto &field : kFields) {
    text += std::string(field.key) + "=" + (facts.*field.member ? "1" : "0") + "\n";
  }
  return text;
}

}  // namespace

std::string SystemRoot() {
  if (const char *root = std::getenv("VELDA_SYSTEM_ROOT"); root != nullptr && *root != '\0') {
    return WithoutTrailingSlashes(root);
  }
  return HomeFolder() + "/.local/share/velda";
}

MachineFacts LoadMachineFacts() {
  const auto path = MachineFactsPath();
  std::shared_ptr<const MachineFacts> facts;
  try {
    facts = FactsCache().Get(path);
  } catch (const std::system_error &error) {
    // The error names the path already.
    throw std::runtime_error(std::string("machine facts file ") + error.what());
  }
  return facts ? *facts : MachineFacts{};
}

bool SaveMachineFacts(const MachineFacts &facts) {
  try {
    if (!MakeFolders(SystemRoot(), kRootFolderMode)) return false;
    const auto path = MachineFactsPath();
    // Declared before the replacement, so it is destroyed after it, whether that succeeds or
    // throws.
    const detail::ForgottenCheck forget(FactsCache(), path);
    detail::ReplaceFileAtomically(path, FormatFacts(facts));
    return true;
  } catch (const std::exception &) {
    return false;  // the caller only learns success or failure, as the interface says
  }
}

}  // namespace platform
