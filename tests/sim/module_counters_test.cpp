// The device state's counters at their largest value: the module call that needs one more
// number fails with CKR_DEVICE_MEMORY and the state file stays exactly as it was.
#include "module_fixture.h"
#include "simtoken/state_store.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

namespace {

using simtest::kPin;

constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

struct CounterCase {
  const char *name;
  std::function<void(simtoken::DeviceState &)> exhaust;
  // The call that needs a number of the counter; the session is logged in.
  std::function<CK_RV(simtest::ModuleTest &, CK_SESSION_HANDLE, CK_SLOT_ID)> call;
};

void PrintTo(const CounterCase &c, std::ostream *out) { *out << c.name; }

class CounterTest : public simtest::LoggedInTest, public ::testing::WithParamInterface<CounterCase> {
 public:
  CK_RV CreateTokenData(CK_SESSION_HANDLE session)
  {
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &yes, sizeof yes}};
    CK_OBJECT_HANDLE object = 0;
    return P11().C_CreateObject(session, attributes, 2, &object);
  }
  CK_RV InsertToken(CK_SLOT_ID slot, const char *serial)
  {
    return Module().Control<CK_RV (*)(CK_SLOT_ID, const char *, const char *, CK_BBOOL)>("veldsim_insert_token")(
        slot, serial, "Counted", CK_TRUE);
  }
  CK_RV AddReader()
  {
    CK_SLOT_ID added = 0;
    return Module().Control<CK_RV (*)(const char *, CK_SLOT_ID *)>("veldsim_add_reader")("Reader Four", &added);
  }
  // A wrong PIN counts down its tries in the state file.
  CK_RV WrongUserPin(CK_SESSION_HANDLE session)
  {
    EXPECT_EQ(P11().C_Logout(session), CKR_OK);
    return VendorLogin(session, CKU_USER, "00000000");
  }
  CK_SLOT_ID EmptySlot() const { return slot2_; }
};

const CounterCase kCounterCases[] = {
    {"NextObjectHandle", [](simtoken::DeviceState &s) { s.nextObjectHandle = simtoken::kFirstSessionObjectHandle; },
     [](simtest::ModuleTest &t, CK_SESSION_HANDLE session, CK_SLOT_ID) {
       return static_cast<CounterTest &>(t).CreateTokenData(session);
     }},
    {"Generation", [](simtoken::DeviceState &s) { s.generation = kMost - 1; },  // the write makes it kMost
     [](simtest::ModuleTest &t, CK_SESSION_HANDLE session, CK_SLOT_ID) {
       return static_cast<CounterTest &>(t).CreateTokenData(session);
     }},
    {"GenerationOnAWrongPin", [](simtoken::DeviceState &s) { s.generation = kMost - 1; },
     [](simtest::ModuleTest &t, CK_SESSION_HANDLE session, CK_SLOT_ID) {
       return static_cast<CounterTest &>(t).WrongUserPin(session);
     }},
    {"NextInsertion", [](simtoken::DeviceState &s) { s.nextInsertion = kMost; },
     [](simtest::ModuleTest &t, CK_SESSION_HANDLE, CK_SLOT_ID empty) {
       return static_cast<CounterTest &>(t).InsertToken(empty, "NEW-1");
     }},
    {"NextSerial", [](simtoken::DeviceState &s) { s.nextSerial = kMost; },
     [](simtest::ModuleTest &t, CK_SESSION_HANDLE, CK_SLOT_ID empty) {
       return static_cast<CounterTest &>(t).InsertToken(empty, nullptr);
     }},
    {"NextSlotId", [](simtoken::DeviceState &s) { s.nextSlotId = kMost; },
     [](simtest::ModuleTest &t, CK_SESSION_HANDLE, CK_SLOT_ID) { return static_cast<CounterTest &>(t).AddReader(); }},
};

TEST_P(CounterTest, TheCallFailsAndTheStateStaysAsItWas)
{
  ChangeDevices(GetParam().exhaust);
  const std::string before = simtest::FileText(root_->StateFile());
  EXPECT_EQ(GetParam().call(*this, session_, EmptySlot()), CKR_DEVICE_MEMORY);
  EXPECT_EQ(simtest::FileText(root_->StateFile()), before);
  EXPECT_NO_THROW(simtoken::StateStore(Root()).Read());
}

INSTANTIATE_TEST_SUITE_P(Counters, CounterTest, ::testing::ValuesIn(kCounterCases),
                         [](const ::testing::TestParamInfo<CounterCase> &info) { return info.param.name; });

}  // namespace
