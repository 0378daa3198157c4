// The arguments of one velda-sim command: positional words and --options.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace veldasim {

// Bad input from the user: printed with the usage hint, exit code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CommandLine {
 public:
  // flagNames are the options that take no value; every other --option takes one.
  CommandLine(const std::vector<std::string> &words, const std::vector<std::string> &flagNames);

  const std::vector<std::string> &Positional() const { return positional_; }
  // The positional word at index, or a UsageError naming what is missing.
  const std::string &Require(std::size_t index, const char *what) const;
  void ExpectPositionalCount(std::size_t count) const;

  bool Flag(const std::string &name) const;
  bool Has(const std::string &name) const;
  std::string Value(const std::string &name, const std::string &fallback) const;
  // Fails for an option that the command does not know.
  void ExpectOnly(const std::vector<std::string> &known) const;

 private:
  std::vector<std::string> positional_;
  std::map<std::string, std::string> options_;
};

}  // namespace veldasim
