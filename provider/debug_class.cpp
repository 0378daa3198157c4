/*
 * Writes trace lines to the debugger output and, when the registry asks for it, to a log file. The
 * constructor reads the switch and the path once and leaves the file part off if either is
 * missing. The composing methods build their text only when a line would reach someone, then pass
 * it to Log, which sends it to the debugger and appends it to the file. The file is opened anew
 * for each line, so no descriptor is held in between. Failures while composing or appending are
 * swallowed.
 */
#include "debug_class.h"

#include "process_objects.h"
#include "sdk_registry.h"
#include "wide_bounds.h"

#include "platform/create_files.h"
#include "platform/debug_output.h"
#include "platform/unique_fd.h"
#include "platform/wide_text.h"
#include "platform/write_all.h"

#include <cstdio>
#include <ctime>
#include <exception>

namespace velstor {

namespace {

constexpr DWORD kSwitchBytes = 32;
constexpr DWORD kPathBytes = 4096;
const char16_t kLogOff[] = u"00000000";

constexpr mode_t kLogFileMode = 0644;

platform::UniqueFd OpenForAppend(const std::string &path) {
  return platform::OpenForAppend(path, kLogFileMode);
}

std::string StartLine() {
  const std::time_t now = std::time(nullptr);
  char time[64] = "";
  ctime_r(&now, time);  // ends with its own line feed
  return "\n\n" + std::string(66, '*') + " LOG START - " + time + "\n";
}

// Lines are traces: a line that cannot be built or delivered is lost, never reported.
template <class Build>
void Quietly(Build &&build) {
  try {
    build();
  } catch (const std::exception &) {
  }
}

}  // namespace

// Higher bits are dropped: 0x123456789 gives "0x23456789". The result is ten characters, which
// fits the buffer with its terminator.
std::string Hex32(unsigned long long value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value & 0xFFFFFFFFu));
  return text;
}

std::string NarrowForLog(const WCHAR *text, std::size_t maxBytes) {
  if (text == nullptr) return "NULL";
  // Each character gives at least one byte: more than maxBytes characters are never needed.
  std::string narrow =
      platform::Utf16ToUtf8(std::u16string_view(text, BoundedWideLength(text, maxBytes + 1)));
  if (narrow.size() <= maxBytes) return narrow;
  // Steps back while the first byte to be dropped is a continuation byte. With a limit of 4, "abc"
  // and a three-byte character gives cut 4, then 3, so the whole character goes and "abc" remains.
  std::size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(narrow[cut]) & 0xC0) == 0x80) --cut;
  narrow.resize(cut);
  return narrow;
}

DebugClass::DebugClass(bool withStartLine) {
  OutputDebugStringW(u"DebugClass ctor - Enter");
  Quietly([&] {
    // The registry read takes its size in bytes, so the array is sized by dividing by the width of
    // a WCHAR. The zero fill gives the text an end.
    WCHAR switchValue[kSwitchBytes / sizeof(WCHAR)] = {};
    if (!ReadSdkString(u"KSPLOG", switchValue, kSwitchBytes)) return;
    if (std::u16string_view(switchValue) == kLogOff) return;
    WCHAR path[kPathBytes / sizeof(WCHAR)] = {};
    // Leaving here, or at either return above, keeps enabled_ at 0 for the life of the object,
    // since nothing sets it later.
    if (!ReadSdkString(u"KSPDIR", path, kPathBytes)) return;
    filePath_ = platform::Utf16ToUtf8(path);
    platform::UniqueFd file = OpenForAppend(filePath_);
    enabled_ = 1;  // even when the file cannot be opened now
    if (withStartLine && file) platform::WriteAll(file.Get(), StartLine());
  });
  OutputDebugStringW(u"DebugClass ctor - Exit");
}

void DebugClass::Log(const char *text) {
  if (text == nullptr) return;
  OutputDebugStringA(text);
  if (!enabled_) return;
  // The copy is made inside the lambda, so running out of memory is swallowed there as well.
  Quietly([&] { AppendToFile(std::string(text) + "\n"); });
}

void DebugClass::AppendToFile(const std::string &bytes) {
  // The mutex belongs to this object and orders its own threads only.
  std::lock_guard<std::mutex> lock(writeMutex_);
  platform::UniqueFd file = OpenForAppend(filePath_);
  // One write with O_APPEND: lines of other log objects never land inside this one.
  if (file) platform::WriteAll(file.Get(), bytes);
}

bool DebugClass::Wanted() const { return enabled_ != 0 || platform::DebugOutputListened(); }

void DebugClass::LogHex(const char *label, DWORD value) {
  if (!Wanted()) return;
  Quietly([&] { Log(std::string(label) + Hex32(value)); });
}

void DebugClass::LogValue(const char *label, DWORD value) {
  // Without an export log the line is dropped, not sent to the log this was called on.
  if (theExportLog) theExportLog->LogHex(label, value);
}

void DebugClass::LogInt(const char *label, int value) {
  // Wanted is asked of the log that will write the line, not of this one.
  if (!theInternalLog || !theInternalLog->Wanted()) return;
  Quietly([&] { theInternalLog->Log(std::string(label) + std::to_string(value)); });
}

void DebugClass::LogBytes(const char *label, const BYTE *bytes, std::size_t count) {
  if (!Wanted()) return;
  Quietly([&] {
    std::string line(label);
    if (bytes == nullptr || count == 0) {
      line += "NULL";
    } else {
      // Two hex digits, a space and the terminator fill the four characters exactly.
      char group[4];
      // Bytes past the limit are left out without a mark: 600 bytes give 500 groups, or 1500
      // characters after the label.
      for (std::size_t i = 0; i < count && i < kMaxLoggedBytes; ++i) {
        std::snprintf(group, sizeof group, "%02X ", bytes[i]);
        line += group;
      }
    }
    Log(line);
  });
}

void DebugClass::LogWideString(const char *label, const WCHAR *text) {
  if (!Wanted()) return;
  Quietly([&] { Log(std::string(label) + NarrowForLog(text)); });
}

}  // namespace velstor
