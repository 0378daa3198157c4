// The worker of one token initialisation. It works on a copy of the slot record and makes
// the module calls only; the window learns the outcome through the callback, which the
// main window turns into a call on the GUI thread. Joinable: the owner joins it.
#pragma once

#include <functional>
#include <thread>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "app/core/slot_tree_item.h"
#include "settings/settings_records.h"

class VELDACryptoki;

// What the initialisation writes, all checked on the GUI thread before the worker starts.
struct InitializationJob {
  InitializationJob() = default;
  InitializationJob(const InitializationJob &) = delete;
  InitializationJob &operator=(const InitializationJob &) = delete;
  InitializationJob(InitializationJob &&) = default;
  InitializationJob &operator=(InitializationJob &&) = default;
  ~InitializationJob();

  int slotIndex = -1;
  SlotTreeItem record;      // the chosen token's record as it was chosen
  wxString label;           // as the token receives it, at most 32 one-byte characters
  wxString userPin;
  wxString soPin;
  PinSettings user;         // the limits the token receives
  PinSettings so;
  int maxRsaKeyPairs = 0;
  bool clearCard = true;
  bool reinitialize = false;
};

struct InitializationOutcome {
  int slotIndex = -1;
  CK_SESSION_HANDLE session = 0;   // the record's session afterwards
  bool initialized = false;        // the token holds the new PINs
  bool infoRead = false;           // and its information was read afterwards
  CK_TOKEN_INFO info{};
  wxString text;                   // the final status text
};

class InitializationThread {
 public:
  using Done = std::function<void(InitializationOutcome)>;

  InitializationThread(VELDACryptoki &cryptoki, InitializationJob job, Done done);
  ~InitializationThread();   // joins
  InitializationThread(const InitializationThread &) = delete;
  InitializationThread &operator=(const InitializationThread &) = delete;

  // Starts the worker; wxTHREAD_NO_RESOURCE when no thread could be made.
  wxThreadError Run();
  void Join();

 private:
  void Entry();
  wxString Initialize(InitializationOutcome &outcome);
  CK_RV InitializeToken();

  VELDACryptoki &m_cryptoki;
  InitializationJob m_job;
  Done m_done;
  std::thread m_thread;
};
