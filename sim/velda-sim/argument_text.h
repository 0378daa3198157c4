// Checks and quoting of what the user typed on velda-sim's command line: every word must be
// valid UTF-8 without control characters (they would reach the state file and, printed
// back, the terminal), and a refused word is quoted short and harmless.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veldasim {

// The most characters of a word quoted in a message.
inline constexpr std::size_t kMostQuotedCharacters = 80;

// Throws UsageError for a word that is not valid UTF-8 or holds a control character. The
// values of secretOptions ("--user-pin P" or "--user-pin=P") are never quoted.
void CheckArgumentText(const std::vector<std::string> &words, const std::vector<std::string> &secretOptions);

// The word in double quotes: at most kMostQuotedCharacters characters, "..." and its length
// when it is longer; control characters and bytes that are not UTF-8 as \xNN.
std::string Quoted(const std::string &word);
// The same, without the quotes unless asked for (an option's name).
std::string Shown(const std::string &word, bool inQuotes = false);

// A whole decimal number of at most `most`, or a UsageError naming what it was to be.
std::uint64_t ParseNumber(const std::string &text, const std::string &what, std::uint64_t most);

// A label as the module takes it, one byte per character: the typed text when every
// character lies at or below U+00FF, else a UsageError naming option. text is valid UTF-8
// (CheckArgumentText).
std::string LabelBytes(const std::string &text, const std::string &option);

// A PIN for a new token: not empty and within the lengths a new token allows.
void CheckNewTokenPin(const std::string &pin, const std::string &option);

}  // namespace veldasim
