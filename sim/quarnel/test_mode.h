// The viewer's test mode, switched on by the file "<system root>/quarnel/test-mode.conf":
// then no window opens; each view records the bytes it was given in
// "<system root>/quarnel/viewed.der" and returns the configured code. The file holds
// "key=value" lines: ready (the answer of entry 1) and result (of entry 2), both decimal,
// 0 when not given; '#' starts a comment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarnel {

struct TestMode {
  std::uint32_t ready = 0;
  std::uint32_t result = 0;
};

std::string TestModeFile();
std::string ViewedFile();
// Nothing when the file does not exist; std::runtime_error for a file not in that form.
std::optional<TestMode> LoadTestMode();

}  // namespace quarnel
