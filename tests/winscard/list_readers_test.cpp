/*
 * Exercises SCardListReadersW against reader lists that come from the device state on disk and
 * from foreign readers attached at run time. A test sets up readers with MakeReaders, establishes
 * a context, lists, and splits the result with Names. Both ways of getting the list are covered: a
 * block allocated by the service, which must go back through SCardFreeMemory, and a caller's
 * buffer sized by a first call. All lengths are in characters, not bytes, and include the
 * terminators.
 */
#include "winscard_fixture.h"

#include <cstring>

namespace {

using List = std::vector<std::u16string>;

TEST_F(WinscardTest, ListsTheReadersOfTheDevicesInStateOrder)
{
  // The names are out of alphabetical order and the last has trailing blanks: the list must keep
  // the order but lose the blanks.
  MakeReaders({"Zeta Reader", "alpha reader", "Mid Reader  "});
  SCARDCONTEXT context = Establish();
  WCHAR *list = nullptr;
  DWORD length = SCARD_AUTOALLOCATE;
  ASSERT_EQ(SCardListReadersW(context, nullptr, reinterpret_cast<LPWSTR>(&list), &length), SCARD_S_SUCCESS);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Names(list), (List{u"Zeta Reader", u"alpha reader", u"Mid Reader"}));
  // The underscores stand for the terminators: 11 + 1 + 12 + 1 + 10 + 1 for the names and 1 to end
  // the list give 37.
  EXPECT_EQ(length, std::u16string_view(u"Zeta Reader_alpha reader_Mid Reader__").size());
  EXPECT_EQ(list[length - 1], u'\0');
  EXPECT_EQ(list[length - 2], u'\0');
  EXPECT_EQ(SCardFreeMemory(context, list), SCARD_S_SUCCESS);
  EXPECT_EQ(SCardReleaseContext(context), SCARD_S_SUCCESS);
}

TEST_F(WinscardTest, NoReaderIsReportedAsNoReadersAvailable)
{
  struct Case {
    const char *what;
    bool withState;
  };
  for (const Case &c : {Case{"empty device state", true}, Case{"no device state at all", false}}) {
    SCOPED_TRACE(c.what);
    if (c.withState) MakeReaders({});
    SCARDCONTEXT context = Establish();
    WCHAR *list = nullptr;
    DWORD length = SCARD_AUTOALLOCATE;
    EXPECT_EQ(SCardListReadersW(context, nullptr, reinterpret_cast<LPWSTR>(&list), &length),
              SCARD_E_NO_READERS_AVAILABLE);
    EXPECT_EQ(list, nullptr);
    DWORD size = 0;
    // A size query gives the same code as the allocating call, not a success with a length for an
    // empty list.
    EXPECT_EQ(SCardListReadersW(context, nullptr, nullptr, &size), SCARD_E_NO_READERS_AVAILABLE);
    EXPECT_EQ(winscardsim_allocated_lists(), 0u);
    SCardReleaseContext(context);
  }
}

TEST_F(WinscardTest, TwoCallSizeProtocol)
{
  MakeReaders({"Reader A", "Reader B"});
  SCARDCONTEXT context = Establish();
  DWORD needed = 0;
  ASSERT_EQ(SCardListReadersW(context, nullptr, nullptr, &needed), SCARD_S_SUCCESS);
  // Two names of 8 characters, each with its terminator, and one more to end the list: 19.
  ASSERT_EQ(needed, 8u + 1 + 8 + 1 + 1);

  std::vector<WCHAR> tooShort(needed - 1, u'x');
  // One character too few, 18. The call must fail, yet still put the needed 19 into length so that
  // the caller can try again.
  DWORD length = needed - 1;
  EXPECT_EQ(SCardListReadersW(context, nullptr, tooShort.data(), &length), SCARD_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, needed);
  EXPECT_EQ(tooShort, std::vector<WCHAR>(needed - 1, u'x')) << "a short buffer stays untouched";

  // Five characters to spare. On success length drops from 24 to the 19 used, and the sixth
  // character from the end must still be the filler.
  std::vector<WCHAR> buffer(needed + 5, u'x');
  length = static_cast<DWORD>(buffer.size());
  ASSERT_EQ(SCardListReadersW(context, nullptr, buffer.data(), &length), SCARD_S_SUCCESS);
  EXPECT_EQ(length, needed);
  EXPECT_EQ(Names(buffer.data()), (List{u"Reader A", u"Reader B"}));
  EXPECT_EQ(buffer[needed], u'x') << "nothing written behind the list";
  EXPECT_EQ(winscardsim_allocated_lists(), 0u);
  SCardReleaseContext(context);
}

TEST_F(WinscardTest, AReaderAttachedOrRemovedIsSeenAtTheNextListing)
{
  MakeReaders({"Reader A"});
  SCARDCONTEXT context = Establish();
  // Each call makes a fresh listing on the same context. The names are copied into the result
  // before the service's block is freed.
  auto list = [&] {
    WCHAR *names = nullptr;
    DWORD length = SCARD_AUTOALLOCATE;
    EXPECT_EQ(SCardListReadersW(context, nullptr, reinterpret_cast<LPWSTR>(&names), &length), SCARD_S_SUCCESS);
    List result = names ? Names(names) : List{};
    SCardFreeMemory(context, names);
    return result;
  };
  EXPECT_EQ(list(), (List{u"Reader A"}));
  // Changes the device state behind the context's back, so a list remembered by the context would
  // fail the comparisons below.
  simtoken::StateStore store(Root());
  store.Update([](simtoken::DeviceState &s) { simtoken::AddReader(s, "Reader B"); });
  EXPECT_EQ(list(), (List{u"Reader A", u"Reader B"}));
  // The front reader is "Reader A", which leaves only "Reader B".
  store.Update([](simtoken::DeviceState &s) { simtoken::RemoveReader(s, s.readers.front().slotId); });
  EXPECT_EQ(list(), (List{u"Reader B"}));
  SCardReleaseContext(context);
}

TEST_F(WinscardTest, ForeignReadersFollowTheDevicesAndKeepLongNames)
{
  MakeReaders({"Reader A"});
  const std::string longName(1500, 'L');
  ASSERT_EQ(winscardsim_attach_foreign_reader(longName.c_str()), SCARD_S_SUCCESS);
  // The bytes C3 A9 are UTF-8 for one character, which must arrive as the single UTF-16 unit 00E9.
  ASSERT_EQ(winscardsim_attach_foreign_reader("Lecteur \xC3\xA9"), SCARD_S_SUCCESS);
  SCARDCONTEXT context = Establish();
  WCHAR *list = nullptr;
  DWORD length = SCARD_AUTOALLOCATE;
  ASSERT_EQ(SCardListReadersW(context, nullptr, reinterpret_cast<LPWSTR>(&list), &length), SCARD_S_SUCCESS);
  EXPECT_EQ(Names(list), (List{u"Reader A", std::u16string(1500, u'L'), u"Lecteur \u00e9"}));
  SCardFreeMemory(context, list);
  SCardReleaseContext(context);

  EXPECT_EQ(winscardsim_attach_foreign_reader(""), SCARD_E_INVALID_PARAMETER);
  EXPECT_EQ(winscardsim_attach_foreign_reader(nullptr), SCARD_E_INVALID_PARAMETER);
  // A name of 1500 characters is accepted above, one of 4097 is not.
  EXPECT_EQ(winscardsim_attach_foreign_reader(std::string(4097, 'x').c_str()), SCARD_E_INVALID_PARAMETER);
}

TEST_F(WinscardTest, GroupsSelectTheStandardOnes)
{
  MakeReaders({"Reader A"});
  SCARDCONTEXT context = Establish();
  struct Case {
    const char16_t *groups;
    LONG expected;
  };
  // Groups are a multi-string too: the written \0 ends the last name and the literal's own
  // terminator ends the list. Case does not matter, and one standard group among others is enough;
  // unknown groups alone select no reader.
  const Case cases[] = {
      {SCARD_ALL_READERS, SCARD_S_SUCCESS},
      {SCARD_DEFAULT_READERS, SCARD_S_SUCCESS},
      {u"scard$allreaders\0", SCARD_S_SUCCESS},
      {u"Other Group\0SCard$AllReaders\0", SCARD_S_SUCCESS},
      {u"Other Group\0", SCARD_E_NO_READERS_AVAILABLE},
  };
  for (const Case &c : cases) {
    DWORD length = 0;
    // The message shows just the first group, because length() stops at the first terminator.
    EXPECT_EQ(SCardListReadersW(context, c.groups, nullptr, &length), c.expected)
        << std::string(c.groups, c.groups + std::char_traits<char16_t>::length(c.groups));
  }
  SCardReleaseContext(context);
}

TEST_F(WinscardTest, ListingArgumentErrors)
{
  MakeReaders({"Reader A"});
  SCARDCONTEXT context = Establish();
  EXPECT_EQ(SCardListReadersW(context, nullptr, nullptr, nullptr), SCARD_E_INVALID_PARAMETER);
  // The automatic length needs a place for the pointer, so a null buffer is no size query here.
  DWORD length = SCARD_AUTOALLOCATE;
  EXPECT_EQ(SCardListReadersW(context, nullptr, nullptr, &length), SCARD_E_INVALID_PARAMETER)
      << "auto-allocation needs somewhere to put the list";
  DWORD size = 0;
  EXPECT_EQ(SCardListReadersW(context + 1, nullptr, nullptr, &size), SCARD_E_INVALID_HANDLE);
  EXPECT_EQ(SCardListReadersW(0, nullptr, nullptr, &size), SCARD_E_INVALID_HANDLE);
  SCardReleaseContext(context);
  EXPECT_EQ(SCardListReadersW(context, nullptr, nullptr, &size), SCARD_E_INVALID_HANDLE)
      << "a released context is gone";
}

TEST_F(WinscardTest, CorruptDeviceStateIsAnInternalError)
{
  MakeReaders({"Reader A"});
  {
    // Overwrites the state that MakeReaders has just written. Closing the file before the listing
    // makes sure the broken text is on disk.
    FILE *file = std::fopen(root_->StateFile().c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("{ not json", file);
    std::fclose(file);
  }
  // Establishing still succeeds: the damage shows only when the readers are listed.
  SCARDCONTEXT context = Establish();
  DWORD size = 0;
  EXPECT_EQ(SCardListReadersW(context, nullptr, nullptr, &size), SCARD_F_INTERNAL_ERROR);
  SCardReleaseContext(context);
}

}  // namespace
