// The algorithm provider stand-in: the "RSA" handle, refused arguments and the failure seam.
#include "platform/bcrypt.h"

#include <gtest/gtest.h>

namespace {

// Opens and closes algorithm providers and checks three things after each step: the status, the
// out handle and the number of providers still open. That number and the planned failures outlive
// a single call, so each test closes what it opened and uses up or removes its failures before it
// ends.
TEST(BcryptTest, OpensRsaOnlyAndClosesWhatItOpened) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  ASSERT_EQ(BCryptOpenAlgorithmProvider(&handle, BCRYPT_RSA_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
  EXPECT_NE(handle, nullptr);
  EXPECT_EQ(platform::OpenAlgorithmProviders(), 1u);
  // Shared by the refused opens below, so the one null check after them shows that no handle is
  // left in it.
  BCRYPT_ALG_HANDLE other = nullptr;
  EXPECT_EQ(BCryptOpenAlgorithmProvider(&other, u"AES", nullptr, 0), STATUS_NOT_FOUND);
  EXPECT_EQ(BCryptOpenAlgorithmProvider(&other, u"RSA", u"Some Provider", 0), STATUS_NOT_FOUND);
  EXPECT_EQ(BCryptOpenAlgorithmProvider(&other, nullptr, nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(BCryptOpenAlgorithmProvider(nullptr, u"RSA", nullptr, 0), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(BCryptOpenAlgorithmProvider(&other, u"RSA", nullptr, 8), STATUS_INVALID_PARAMETER);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(BCryptCloseAlgorithmProvider(handle, 0), STATUS_SUCCESS);
  EXPECT_EQ(BCryptCloseAlgorithmProvider(handle, 0), STATUS_INVALID_HANDLE);
  EXPECT_EQ(platform::OpenAlgorithmProviders(), 0u);
}

TEST(BcryptTest, TheSeamFailsTheNextOpensWithItsStatus) {
  platform::FailAlgorithmProviderOpens(STATUS_NO_MEMORY, 2);
  BCRYPT_ALG_HANDLE handle = nullptr;
  EXPECT_EQ(BCryptOpenAlgorithmProvider(&handle, u"RSA", nullptr, 0), STATUS_NO_MEMORY);
  EXPECT_EQ(BCryptOpenAlgorithmProvider(&handle, u"RSA", nullptr, 0), STATUS_NO_MEMORY);
  EXPECT_EQ(handle, nullptr);
  ASSERT_EQ(BCryptOpenAlgorithmProvider(&handle, u"RSA", nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(BCryptCloseAlgorithmProvider(handle, 0), STATUS_SUCCESS);
  // Five failures are planned and none is used. The next call must cancel them although it also
  // passes 5, or the open after it would fail.
  platform::FailAlgorithmProviderOpens(STATUS_INTERNAL_ERROR, 5);
  platform::FailAlgorithmProviderOpens(STATUS_SUCCESS, 5);  // removes the failure
  ASSERT_EQ(BCryptOpenAlgorithmProvider(&handle, u"RSA", nullptr, 0), STATUS_SUCCESS);
  EXPECT_EQ(BCryptCloseAlgorithmProvider(handle, 0), STATUS_SUCCESS);
}

}  // namespace
