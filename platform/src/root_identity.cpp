/*
 * Reduces a system root to a single absolute path string that can be compared or hashed.
 */
#include "root_identity.h"

#include "platform/system_root.h"

#include <filesystem>
#include <system_error>

namespace platform::detail {

std::string CanonicalRoot(const std::string &root, const std::string &base) {
  namespace fs = std::filesystem;
  fs::path path(root);
  if (path.is_relative()) path = fs::path(base) / path;
  std::error_code error;
  const auto canonical = fs::weakly_canonical(path, error);
  // If links cannot be resolved, the path is tidied as text only: "/a/../b/" becomes "/b/", and
  // the loop below cuts the last slash.
  auto result = (error ? path.lexically_normal() : canonical).string();
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string CanonicalSystemRoot() {
  std::error_code error;
  const auto here = std::filesystem::current_path(error);
  // Without a readable current folder, a relative root is taken from "/".
  return CanonicalRoot(SystemRoot(), error ? std::string("/") : here.string());
}

}  // namespace platform::detail
