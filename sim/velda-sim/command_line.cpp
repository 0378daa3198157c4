/*
 * Sorts a command's words into positional words, kept in order, and a map from option name to
 * value. The constructor needs the flag names to know whether an option takes the next word. The
 * commands then query the result and use the Expect methods to refuse what they do not know.
 */
#include "command_line.h"

#include "argument_text.h"

#include <algorithm>

namespace veldasim {

namespace {
bool Contains(const std::vector<std::string> &list, const std::string &word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}
}  // namespace

CommandLine::CommandLine(const std::vector<std::string> &words,
                         const std::vector<std::string> &flagNames) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string &word = words[i];
    // A lone "--" and words with a single dash, such as "-x", count as positional.
    if (word.rfind("--", 0) != 0 || word.size() == 2) {
      positional_.push_back(word);
      continue;
    }
    std::string name = word.substr(2);
    std::string value;
    const auto equals = name.find('=');
    if (equals != std::string::npos) {
      // Splits at the first equals sign, so "--label=a=b" gives the name label and the value
      // "a=b". The value must be copied before the name is cut.
      value = name.substr(equals + 1);
      name.resize(equals);
    } else if (!Contains(flagNames, name)) {
      if (i + 1 >= words.size()) throw UsageError("option " + Shown("--" + name) + " needs a value");
      // The next word is taken as it stands, even when it starts with "--", and the index moves
      // past it.
      value = words[++i];
    }
    if (options_.count(name)) throw UsageError("option " + Shown("--" + name) + " given twice");
    options_[name] = value;
  }
}

const std::string &CommandLine::Require(std::size_t index, const char *what) const {
  if (index >= positional_.size()) throw UsageError(std::string("missing ") + what);
  return positional_[index];
}

void CommandLine::ExpectPositionalCount(std::size_t count) const {
  // Refuses surplus words only; a missing one is reported by Require, which can say what it was.
  if (positional_.size() > count)
    throw UsageError("unexpected argument " + Quoted(positional_[count]));
}

bool CommandLine::Flag(const std::string &name) const { return options_.count(name) != 0; }
bool CommandLine::Has(const std::string &name) const { return options_.count(name) != 0; }

std::string CommandLine::Value(const std::string &name, const std::string &fallback) const {
  const auto found = options_.find(name);
  return found == options_.end() ? fallback : found->second;
}

void CommandLine::ExpectOnly(const std::vector<std::string> &known) const {
  // The map is sorted by name, so of several unknown options the alphabetically first is reported.
  for (const auto &[name, value] : options_)
    if (!Contains(known, name)) throw UsageError("unknown option " + Shown("--" + name));
}

}  // namespace veldasim
