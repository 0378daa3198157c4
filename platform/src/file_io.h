// Whole-file reads and atomic replacement, shared by the machine facts and the registry.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::detail {

// The regular file's content, at most maxBytes, or nothing when it does not exist. Throws
// std::system_error (a FileReadError naming the path) otherwise.
std::optional<std::string> ReadFileIfExists(const std::string &path, std::size_t maxBytes);

// Writes a temporary file beside path, flushes it to disk and renames it over path, so that
// a reader sees either the old or the new content. Throws std::system_error.
void ReplaceFileAtomically(const std::string &path, std::string_view content);

}  // namespace platform::detail
