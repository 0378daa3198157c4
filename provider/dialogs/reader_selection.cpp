/*
 * Lists the smart card readers in sorted order and records which one the user picks. OnInitDialog
 * opens the service context that later refreshes reuse and the destructor releases. FillList
 * replaces the view, while a service error or an empty list ends the dialog through Fail.
 */
#include "reader_selection.h"

#include <algorithm>
#include <cstdio>

namespace velstor {
namespace {

// Folds ASCII letters only, and to upper case, so '_' sorts after the letters.
char16_t FoldCase(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c; }

std::string CodeText(const char *format, LONG code)
{
  // `format` must take exactly one unsigned value.
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(code));
  return text;
}

// Releases a list the service allocated, on every path.
class ServiceList {
 public:
  explicit ServiceList(SCARDCONTEXT context) : context_(context) {}
  ~ServiceList()
  {
    if (list_) SCardFreeMemory(context_, list_);
  }
  ServiceList(const ServiceList &) = delete;
  ServiceList &operator=(const ServiceList &) = delete;
  // For one call only: a second list written here would replace the pointer to the first, which
  // would then not be freed.
  WCHAR **Target() { return &list_; }
  const WCHAR *Get() const { return list_; }

 private:
  SCARDCONTEXT context_;
  WCHAR *list_ = nullptr;
};

std::vector<std::u16string> SplitMultiString(const WCHAR *list)
{
  std::vector<std::u16string> names;
  // The list ends with an empty string: "A\0B\0\0" gives "A" and "B", each step skipping a name
  // and its null.
  for (const WCHAR *name = list; *name; name += names.back().size() + 1) names.emplace_back(name);
  return names;
}

}  // namespace

// Case matters only as a tie-break: "abc" and "ABC" fold alike, so the plain comparison puts "ABC"
// first. Names that differ thus keep a fixed order.
bool ListOrderLess(const std::u16string &a, const std::u16string &b)
{
  auto folded = [](char16_t x, char16_t y) { return FoldCase(x) < FoldCase(y); };
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded)) return false;
  return a < b;
}

ReaderSelection::~ReaderSelection()
{
  if (context_ != 0) SCardReleaseContext(context_);
}

void ReaderSelection::OnInitDialog()
{
  LONG rv = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context_);
  if (rv != SCARD_S_SUCCESS) {
    // Zero tells the destructor that there is no context to release.
    context_ = 0;
    Fail(CodeText("SCardEstablishContext Failed: 0x%08X", rv));
    return;
  }
  FillList();
}

void ReaderSelection::OnCbnDropdownReaders()
{
  if (ended_) return;
  view_ = ReaderSelectionView{};
  FillList();
}

void ReaderSelection::FillList()
{
  ServiceList list(context_);
  // With this length the service allocates the list and stores its address through the string
  // argument, hence the cast of a pointer to a pointer.
  DWORD length = SCARD_AUTOALLOCATE;
  LONG rv = SCardListReadersW(context_, nullptr, reinterpret_cast<LPWSTR>(list.Target()), &length);
  if (rv != SCARD_S_SUCCESS) {
    Fail(CodeText("SCardListReaders Failed: 0x%08X", rv));
    return;
  }
  std::vector<std::u16string> names = SplitMultiString(list.Get());
  // A first name of fewer than two characters counts as no reader.
  if (names.empty() || names.front().size() < 2) {
    Fail("No cards/tokens were detected.");
    return;
  }
  std::stable_sort(names.begin(), names.end(), ListOrderLess);
  view_.entries = std::move(names);
  // Set after sorting, so it means the first name in the shown order.
  view_.selection = 0;
}

void ReaderSelection::Choose(std::size_t index)
{
  // Ignoring an index out of range keeps the lookup in OnOK within the entries.
  if (!ended_ && index < view_.entries.size()) view_.selection = index;
}

void ReaderSelection::OnOK()
{
  if (ended_) return;
  reader_ = view_.selection ? view_.entries[*view_.selection] : std::u16string();
  ended_ = true;
  ok_ = true;
}

// ok_ and reader_ are left alone; only OnOK sets them.
void ReaderSelection::OnCancel() { ended_ = true; }

void ReaderSelection::Fail(std::string text)
{
  failure_ = std::move(text);
  // Drops entries from an earlier fill, so no reader is on offer beside the failure.
  view_ = ReaderSelectionView{};
  ended_ = true;
}

}  // namespace velstor
