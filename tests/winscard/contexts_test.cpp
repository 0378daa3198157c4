/*
 * Follows smart card contexts through the simulated service, from SCardEstablishContext to
 * SCardReleaseContext, together with the reader lists allocated on their behalf. The service's
 * counters of open contexts and allocated lists show whether each call really took or gave back
 * something, besides its return code. They can be compared with absolute numbers because
 * WinscardTest resets the service before and after each test. Failures are armed with
 * winscardsim_fail_next ahead of the call they should hit.
 */
#include "winscard_fixture.h"

namespace {

TEST_F(WinscardTest, EveryScopeGivesADistinctContext)
{
  SCARDCONTEXT contexts[3] = {};
  const DWORD scopes[] = {SCARD_SCOPE_USER, SCARD_SCOPE_TERMINAL, SCARD_SCOPE_SYSTEM};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(SCardEstablishContext(scopes[i], nullptr, nullptr, &contexts[i]), SCARD_S_SUCCESS);
  EXPECT_NE(contexts[0], 0u);
  EXPECT_NE(contexts[0], contexts[1]);
  EXPECT_NE(contexts[1], contexts[2]);
  EXPECT_EQ(winscardsim_open_contexts(), 3u);
  for (SCARDCONTEXT context : contexts) EXPECT_EQ(SCardReleaseContext(context), SCARD_S_SUCCESS);
  EXPECT_EQ(winscardsim_open_contexts(), 0u);
}

TEST_F(WinscardTest, EstablishArgumentErrors)
{
  SCARDCONTEXT context = 0x77;
  // The valid scopes are 0, 1 and 2, so 3 is the first value outside them.
  EXPECT_EQ(SCardEstablishContext(3, nullptr, nullptr, &context), SCARD_E_INVALID_VALUE);
  EXPECT_EQ(context, 0x77u) << "nothing handed out";
  EXPECT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, nullptr), SCARD_E_INVALID_PARAMETER);
  EXPECT_EQ(winscardsim_open_contexts(), 0u);
}

TEST_F(WinscardTest, ReleaseOnlyKnownContextsOnce)
{
  SCARDCONTEXT context = Establish();
  EXPECT_EQ(SCardReleaseContext(0), SCARD_E_INVALID_HANDLE);
  // Only one context is open, so its neighbour was never handed out.
  EXPECT_EQ(SCardReleaseContext(context + 1), SCARD_E_INVALID_HANDLE);
  EXPECT_EQ(SCardReleaseContext(context), SCARD_S_SUCCESS);
  EXPECT_EQ(SCardReleaseContext(context), SCARD_E_INVALID_HANDLE);
}

TEST_F(WinscardTest, FreeMemoryReleasesOnlyWhatTheContextAllocated)
{
  MakeReaders({"Reader A"});
  SCARDCONTEXT first = Establish();
  SCARDCONTEXT second = Establish();
  WCHAR *list = nullptr;
  // With this length the service allocates the list itself and takes the buffer argument as the
  // address of a pointer, hence the cast of &list.
  DWORD length = SCARD_AUTOALLOCATE;
  ASSERT_EQ(SCardListReadersW(first, nullptr, reinterpret_cast<LPWSTR>(&list), &length), SCARD_S_SUCCESS);
  EXPECT_EQ(winscardsim_allocated_lists(), 1u);

  WCHAR own[4] = {};
  EXPECT_EQ(SCardFreeMemory(first, own), SCARD_E_INVALID_PARAMETER) << "not the service's block";
  EXPECT_EQ(SCardFreeMemory(second, list), SCARD_E_INVALID_PARAMETER) << "another context's block";
  EXPECT_EQ(SCardFreeMemory(first + 1000, list), SCARD_E_INVALID_HANDLE);
  // None of the three refused calls may have freed the block, which only the context that
  // allocated it can give back.
  EXPECT_EQ(winscardsim_allocated_lists(), 1u);
  EXPECT_EQ(SCardFreeMemory(first, list), SCARD_S_SUCCESS);
  EXPECT_EQ(SCardFreeMemory(first, list), SCARD_E_INVALID_PARAMETER) << "freed twice";
  EXPECT_EQ(winscardsim_allocated_lists(), 0u);
  SCardReleaseContext(first);
  SCardReleaseContext(second);
}

TEST_F(WinscardTest, ReleasingAContextReleasesItsLists)
{
  MakeReaders({"Reader A"});
  SCARDCONTEXT context = Establish();
  for (int i = 0; i < 2; ++i) {
    // The pointer is dropped on purpose at the end of each pass, so only the context still knows
    // the two blocks.
    WCHAR *list = nullptr;
    DWORD length = SCARD_AUTOALLOCATE;
    ASSERT_EQ(SCardListReadersW(context, nullptr, reinterpret_cast<LPWSTR>(&list), &length), SCARD_S_SUCCESS);
  }
  EXPECT_EQ(winscardsim_allocated_lists(), 2u);
  EXPECT_EQ(SCardReleaseContext(context), SCARD_S_SUCCESS);
  EXPECT_EQ(winscardsim_allocated_lists(), 0u);   // and AddressSanitizer sees no leak
}

TEST_F(WinscardTest, InjectedFaultsAreUsedUpInOrder)
{
  MakeReaders({"Reader A"});
  // The count is the number of calls that fail: the next two do, and the third, inside Establish,
  // succeeds.
  ASSERT_EQ(winscardsim_fail_next("SCardEstablishContext", 2, SCARD_E_NO_SERVICE), SCARD_S_SUCCESS);
  SCARDCONTEXT context = 0;
  EXPECT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context), SCARD_E_NO_SERVICE);
  EXPECT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context), SCARD_E_NO_SERVICE);
  EXPECT_EQ(context, 0u);
  context = Establish();

  ASSERT_EQ(winscardsim_fail_next("SCardListReadersW", 1, SCARD_E_SERVICE_STOPPED), SCARD_S_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(SCardListReadersW(context, nullptr, nullptr, &size), SCARD_E_SERVICE_STOPPED);
  EXPECT_EQ(size, 0u) << "a failed call changes nothing";
  EXPECT_EQ(SCardListReadersW(context, nullptr, nullptr, &size), SCARD_S_SUCCESS);

  ASSERT_EQ(winscardsim_fail_next("SCardReleaseContext", 5, SCARD_F_INTERNAL_ERROR), SCARD_S_SUCCESS);
  // Without this removal the five failures armed just above would hit the release that follows.
  ASSERT_EQ(winscardsim_fail_next("SCardReleaseContext", 0, 0), SCARD_S_SUCCESS) << "count 0 removes it";
  EXPECT_EQ(SCardReleaseContext(context), SCARD_S_SUCCESS);

  // Faults can be armed only for functions the simulation knows by name; others are refused, as is
  // null.
  EXPECT_EQ(winscardsim_fail_next("SCardConnectW", 1, SCARD_E_NO_SERVICE), SCARD_E_INVALID_PARAMETER);
  EXPECT_EQ(winscardsim_fail_next(nullptr, 1, SCARD_E_NO_SERVICE), SCARD_E_INVALID_PARAMETER);
}

}  // namespace
