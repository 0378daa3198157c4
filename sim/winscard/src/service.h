// The service's state in this process: its contexts, the lists it allocated for them,
// and the test controls. Every member function is safe to call from any thread.
#pragma once

#include "platform/winscard.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace winscardsim {

class Service {
 public:
  static Service &Instance();

  LONG Establish(DWORD scope, SCARDCONTEXT *context);
  LONG Release(SCARDCONTEXT context);
  LONG ListReaders(SCARDCONTEXT context, LPCWSTR groups, LPWSTR readers, LPDWORD length);
  LONG FreeMemory(SCARDCONTEXT context, LPCVOID block);

  // Test controls.
  static bool IsFunctionName(const std::string &function);
  void SetFault(const std::string &function, DWORD count, LONG code);
  // The injected code for this call of function, if a fault is armed (one is used up).
  std::optional<LONG> TakeFault(const std::string &function);
  void AttachForeignReader(std::u16string name);
  void Reset();
  DWORD OpenContexts() const;
  DWORD AllocatedLists() const;

 private:
  struct Fault {
    DWORD count = 0;
    LONG code = 0;
  };
  using Lists = std::vector<std::unique_ptr<WCHAR[]>>;

  LONG HandOut(SCARDCONTEXT context, const std::u16string &list, LPWSTR readers, LPDWORD length);

  mutable std::mutex mutex_;
  SCARDCONTEXT nextContext_ = 0x5C000001;
  std::map<SCARDCONTEXT, Lists> contexts_;
  std::map<std::string, Fault> faults_;
  std::vector<std::u16string> foreignReaders_;
};

}  // namespace winscardsim
