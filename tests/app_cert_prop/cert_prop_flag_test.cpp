// SetKVSNFlag against a flag word this test owns, without the program.
#include "app/cert_prop/cert_prop_control.h"
#include "platform/shared_memory.h"

#include "cert_prop_fixture.h"

namespace {

// Creates the word itself, so SetKVSNFlag finds one although no program runs. The two members keep
// the memory and its view for the whole test, and Word() reads through the view, so CreateWord has
// to come first.
class FlagWordTest : public CertPropTest {
 protected:
  void CreateWord(std::uint32_t value) {
    created_ = platform::CreateSharedMemory("KVSNFLAG", 4);
    ASSERT_EQ(created_.error, ERROR_SUCCESS);
    view_ = platform::MapSharedMemory(created_.memory, 4);
    ASSERT_EQ(view_.error, ERROR_SUCCESS);
    *Word() = value;
  }
  std::uint32_t *Word() const { return static_cast<std::uint32_t *>(view_.view.Data()); }

  platform::SharedMemoryOpen created_;
  platform::SharedMemoryMapping view_;
};

// A value replaces the 16-bit half it has bits in: 0xABCD1234 with 0x11000000 gives 0x11001234,
// and 0x1000ABCD with 0x00000001 gives 0x10000001.
TEST_F(FlagWordTest, EachAcceptedValueReplacesItsHalfAndKeepsTheOther) {
  const struct {
    std::uint32_t before, value, after;
  } cases[] = {
      {0x00000001, 0x10000000, 0x10000001},  // the edge case: low half 1 stays
      {0xABCD1234, 0x11000000, 0x11001234},
      {0x1000FFFF, 0x10010000, 0x1001FFFF},
      {0x11000000, 0x10000000, 0x10000000},
      {0x1000ABCD, 0x00000001, 0x10000001},
      {0x10010001, 0x00000011, 0x10010011},
  };
  CreateWord(0);
  for (const auto &c : cases) {
    *Word() = c.before;
    EXPECT_EQ(SetKVSNFlag(c.value), 0u) << std::hex << c.value;
    EXPECT_EQ(*Word(), c.after) << std::hex << c.before << " with " << c.value;
  }
}

TEST_F(FlagWordTest, OtherValuesGive87AndLeaveTheWord) {
  CreateWord(0x10000001);
  // Two accepted values joined are refused as well: 0x10000001 is 0x10000000 and 0x00000001
  // together.
  for (const std::uint32_t value :
       {0x00000005u, 0x00000000u, 0x10000001u, 0x01000000u, 0x00000010u, 0x11010000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(SetKVSNFlag(value), 87u) << std::hex << value;
    EXPECT_EQ(*Word(), 0x10000001u) << std::hex << value;
  }
}

TEST_F(FlagWordTest, WithoutTheWordEveryValueGivesFileNotFoundAndCreatesNothing) {
  // The missing word is reported ahead of a bad value: 0x00000005 gives 87 when the word exists,
  // but 2 here.
  for (const std::uint32_t value : {0x10000000u, 0x00000005u}) {
    EXPECT_EQ(SetKVSNFlag(value), 2u) << std::hex << value;
  }
  EXPECT_EQ(FlagWord(), std::nullopt);
}

}  // namespace
