// The module's state shared by processes: each process loads the module for itself and
// sees what another one changed.
#include "module_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <vector>

namespace {

using simtest::kPin;
using simtest::ModuleTest;

class ProcessesTest : public ModuleTest {
 protected:
  // Runs work in a child process with its own initialisation of the module; returns the
  // child's pid. work returns true on success.
  pid_t Spawn(const std::function<bool()> &work)
  {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    bool ok = false;
    try {
      P11().C_Finalize(nullptr);  // the inherited instance starts afresh, as after a new load
      ok = P11().C_Initialize(nullptr) == CKR_OK && work();
    } catch (...) {
      ok = false;
    }
    ::_exit(ok ? 0 : 1);
  }

  bool Succeeded(pid_t pid)
  {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // A session of the child with the user logged in, or 0.
  CK_SESSION_HANDLE ChildLogin()
  {
    CK_SESSION_HANDLE session = 0;
    if (P11().C_OpenSession(slot1_, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK)
      return 0;
    return VendorLogin(session, CKU_USER, kPin) == CKR_OK ? session : 0;
  }
};

TEST_F(ProcessesTest, ChangesOfOneProcessAreSeenByTheOther)
{
  Load();
  CK_SESSION_HANDLE session = Open(slot1_);
  ASSERT_EQ(VendorLogin(session, CKU_USER, kPin), CKR_OK);
  CK_OBJECT_HANDLE mine = CreateData(session, "parent");

  pid_t child = Spawn([&] {
    CK_SESSION_HANDLE s = ChildLogin();
    std::string label = "Set by child";
    return s && Vendor().C_TRV_SetTokenLabel(s, reinterpret_cast<CK_UTF8CHAR_PTR>(label.data()), label.size()) ==
                    CKR_OK &&
           P11().C_DestroyObject(s, mine) == CKR_OK && VendorLogin(s, CKU_SO, "bad") == CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
  });
  ASSERT_TRUE(Succeeded(child));

  EXPECT_EQ(simtest::Trimmed(TokenInfo(slot1_).label, 32), "Set by child");
  CK_ATTRIBUTE label = {CKA_LABEL, nullptr, 0};
  EXPECT_EQ(P11().C_GetAttributeValue(session, mine, &label, 1), CKR_OBJECT_HANDLE_INVALID);
  // Logins are per process: the child's logout on exit did not touch ours.
  EXPECT_EQ(PinVerified(session), CK_TRUE);
}

TEST_F(ProcessesTest, WrongPinInOneProcessCountsInTheOther)
{
  Load();
  CK_SESSION_HANDLE session = Open(slot1_);
  pid_t child = Spawn([&] {
    CK_SESSION_HANDLE s = 0;
    return P11().C_OpenSession(slot1_, CKF_SERIAL_SESSION, nullptr, nullptr, &s) == CKR_OK &&
           VendorLogin(s, CKU_USER, "00000000") == 7u;
  });
  ASSERT_TRUE(Succeeded(child));
  EXPECT_TRUE(TokenInfo(slot1_).flags & CKF_USER_PIN_COUNT_LOW);
  EXPECT_EQ(VendorLogin(session, CKU_USER, "00000000"), 6u);
}

TEST_F(ProcessesTest, ProcessesCreatingAtOnceLoseNoObject)
{
  constexpr int kProcesses = 4;
  constexpr int kObjects = 15;
  Load();
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    children.push_back(Spawn([&] {
      CK_SESSION_HANDLE s = ChildLogin();
      for (int i = 0; s && i < kObjects; ++i) {
        if (CreateData(s, "child") == 0) return false;
      }
      return s != 0;
    }));
  }
  for (pid_t child : children) EXPECT_TRUE(Succeeded(child));

  CK_SESSION_HANDLE session = Open(slot1_);
  CK_OBJECT_CLASS dataClass = CKO_DATA;
  CK_ATTRIBUTE match = {CKA_CLASS, &dataClass, sizeof dataClass};
  ASSERT_EQ(P11().C_FindObjectsInit(session, &match, 1), CKR_OK);
  std::vector<CK_OBJECT_HANDLE> handles(kProcesses * kObjects + 5);
  CK_ULONG found = 0;
  ASSERT_EQ(P11().C_FindObjects(session, handles.data(), handles.size(), &found), CKR_OK);
  EXPECT_EQ(found, static_cast<CK_ULONG>(kProcesses * kObjects));
  handles.resize(found);
  EXPECT_EQ(std::set<CK_OBJECT_HANDLE>(handles.begin(), handles.end()).size(), handles.size());
}

}  // namespace
