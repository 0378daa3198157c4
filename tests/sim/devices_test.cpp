/*
 * Exercises the state of simulated readers and tokens through free functions that take a
 * DeviceState. Each test starts with two empty readers, then adds, removes or moves readers and
 * tokens and looks up the result by slot ID or serial. A token taken out of its reader waits in
 * removedTokens until its serial brings it back. A refused operation throws DeviceError.
 */
#include "simtoken/devices.h"

#include <gtest/gtest.h>

namespace {

using simtoken::DeviceError;
using simtoken::DeviceState;

class DevicesTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    a_ = simtoken::AddReader(state_, "Reader A");
    b_ = simtoken::AddReader(state_, "Reader B");
  }

  // An empty serial asks for a generated one; the serial actually given to the token is returned.
  std::string Insert(unsigned long slot, const std::string &serial = "")
  {
    simtoken::TokenSpec spec;
    spec.serial = serial;
    return simtoken::InsertNewToken(state_, slot, spec);
  }

  DeviceState state_;
  unsigned long a_ = 0;
  unsigned long b_ = 0;
};

TEST_F(DevicesTest, SlotIdsAreStableAndNotReused)
{
  EXPECT_NE(a_, b_);
  simtoken::RemoveReader(state_, a_);
  unsigned long c = simtoken::AddReader(state_, "Reader C");
  EXPECT_NE(c, a_);
  EXPECT_NE(c, b_);
  EXPECT_EQ(simtoken::FindReader(state_, a_), nullptr);
  EXPECT_EQ(simtoken::FindReader(state_, b_)->description, "Reader B");
  // 65 characters cannot fit the 64-byte slotDescription of PKCS #11, and an empty description is
  // refused as well.
  EXPECT_THROW(simtoken::AddReader(state_, std::string(65, 'r')), DeviceError);
  EXPECT_THROW(simtoken::AddReader(state_, ""), DeviceError);
}

TEST_F(DevicesTest, InsertRemoveAndReinsertKeepTheToken)
{
  std::string serial = Insert(a_);
  EXPECT_FALSE(serial.empty());
  // Copied now, because putting the same token back must give the reader a different insertion
  // value although the serial is unchanged.
  auto firstInsertion = simtoken::FindReader(state_, a_)->insertion;
  EXPECT_EQ(simtoken::RemoveToken(state_, a_), serial);
  EXPECT_FALSE(simtoken::FindReader(state_, a_)->token);
  ASSERT_NE(simtoken::FindTokenBySerial(state_, serial), nullptr);
  simtoken::InsertRemovedToken(state_, a_, serial);
  EXPECT_EQ(simtoken::FindReader(state_, a_)->token->serial, serial);
  EXPECT_NE(simtoken::FindReader(state_, a_)->insertion, firstInsertion);
  EXPECT_TRUE(state_.removedTokens.empty());
}

TEST_F(DevicesTest, MoveTokenToAnotherReader)
{
  std::string serial = Insert(a_, "MOVER");
  simtoken::MoveToken(state_, a_, b_);
  EXPECT_FALSE(simtoken::FindReader(state_, a_)->token);
  EXPECT_EQ(simtoken::FindReader(state_, b_)->token->serial, serial);
}

TEST_F(DevicesTest, RefusedChanges)
{
  Insert(a_, "ONE");
  EXPECT_THROW(Insert(a_), DeviceError);            // reader not empty
  EXPECT_THROW(Insert(b_, "ONE"), DeviceError);     // serial in use
  EXPECT_THROW(Insert(999), DeviceError);           // no such reader
  EXPECT_THROW(simtoken::RemoveToken(state_, b_), DeviceError);
  EXPECT_THROW(simtoken::MoveToken(state_, b_, a_), DeviceError);
  EXPECT_THROW(simtoken::MoveToken(state_, a_, a_), DeviceError);
  EXPECT_THROW(simtoken::InsertRemovedToken(state_, b_, "ONE"), DeviceError);  // not removed
  // One character more than the 16 bytes PKCS #11 has for a serial number.
  EXPECT_THROW(Insert(b_, std::string(17, 'S')), DeviceError);
}

TEST_F(DevicesTest, RemovingAReaderKeepsItsToken)
{
  std::string serial = Insert(a_);
  simtoken::RemoveReader(state_, a_);
  // The token is still in the reader when the reader goes, so it must move to removedTokens, as if
  // it had been taken out first.
  ASSERT_EQ(state_.removedTokens.size(), 1u);
  simtoken::InsertRemovedToken(state_, b_, serial);
  EXPECT_EQ(simtoken::FindReader(state_, b_)->token->serial, serial);
}

TEST_F(DevicesTest, GivenSerialsAreUnique)
{
  std::string first = Insert(a_);
  std::string second = Insert(b_);
  EXPECT_NE(first, second);
  EXPECT_LE(first.size(), simtoken::kSerialSize);
}

TEST_F(DevicesTest, DescriptionsShowNoPinMaterial)
{
  simtoken::TokenSpec spec;
  spec.serial = "S1";
  spec.label = "Shown";
  spec.userPin = "75319864";
  simtoken::InsertNewToken(state_, a_, spec);
  simtoken::TokenSpec unsupported;
  unsupported.supported = false;
  simtoken::InsertNewToken(state_, b_, unsupported);
  const auto &token = *simtoken::FindReader(state_, a_)->token;
  std::string text = simtoken::DescribeToken(token) + simtoken::DescribeReaders(state_);
  EXPECT_NE(text.find("Shown"), std::string::npos);
  EXPECT_NE(text.find("unsupported"), std::string::npos);
  EXPECT_NE(text.find("8 of 8 tries left"), std::string::npos);
  // Checks the plain PIN, its hash and its salt. An empty hash or salt would fail too, since
  // find() reports an empty string at position 0.
  for (const std::string &secret : {std::string("75319864"), token.userPin.hashHex, token.userPin.saltHex})
    EXPECT_EQ(text.find(secret), std::string::npos);
}

TEST_F(DevicesTest, AutomaticLogoutCountsOnTheToken)
{
  Insert(a_);
  // Holds the number itself, not a reference, so the comparison below sees the increase by one.
  auto before = simtoken::FindReader(state_, a_)->token->logoutCount;
  simtoken::LogOutAutomatically(state_, a_);
  EXPECT_EQ(simtoken::FindReader(state_, a_)->token->logoutCount, before + 1);
  EXPECT_THROW(simtoken::LogOutAutomatically(state_, b_), DeviceError);
}

}  // namespace
