// The text of the details file that Save Details writes: a header with the time of writing,
// then one line per row of the Details list, its label and value separated by TABs so that
// the values line up. UTF-8 without byte-order mark, every line ended by CR LF.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <wx/string.h>

// label, value
using DetailsFileRows = std::vector<std::pair<wxString, wxString>>;

// Three TABs behind a label of 8 characters or fewer, two behind 9 to 15, one behind more.
wxString DetailsSeparator(const wxString &label);
// now: the local time as wxNow gives it ("Thu Dec 17 00:01:07 2026").
std::string BuildDetailsFileText(const DetailsFileRows &rows, const wxString &now);
