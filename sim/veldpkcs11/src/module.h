// The module's state in this process: initialisation, the shared device state, the open
// sessions and the login of each token. Sessions and logins live here, as with a real
// module; everything about readers, tokens and objects comes from the state file.
#pragma once

#include "simtoken/model.h"
#include "simtoken/objects.h"
#include "simtoken/rsa.h"
#include "simtoken/state_store.h"

#include <p11-kit/pkcs11.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace veldsim {

// A search between C_FindObjectsInit and C_FindObjectsFinal: its matches, taken in order.
struct FindOperation {
  std::vector<CK_OBJECT_HANDLE> matches;
  std::size_t next = 0;
};

// A CKM_RSA_PKCS operation between its Init call and the call that completes it.
struct CryptoOperation {
  enum class Kind { Sign, Verify, Encrypt, Decrypt };
  Kind kind = Kind::Sign;
  CK_OBJECT_HANDLE key = 0;
};

// A session runs one operation at a time.
using ActiveOperation = std::variant<std::monostate, FindOperation, CryptoOperation>;

// Identifies one token as long as it stays in its reader. The serial number tells a token
// apart from another one whose state took the place of its own (a state file replaced
// under the module): the sessions of the old token end then, as on a removal.
struct TokenKey {
  CK_SLOT_ID slotId = 0;
  std::uint64_t insertion = 0;
  std::string serial;

  static TokenKey Of(const simtoken::Reader &reader);  // the reader holds a token
  bool In(const simtoken::Reader *reader) const;       // that token is still in the reader
  bool operator<(const TokenKey &other) const
  {
    return std::tie(slotId, insertion, serial) < std::tie(other.slotId, other.insertion, other.serial);
  }
  bool operator==(const TokenKey &other) const
  {
    return slotId == other.slotId && insertion == other.insertion && serial == other.serial;
  }
};

struct Session {
  CK_SLOT_ID slotId = 0;
  TokenKey token;  // the token the session belongs to
  CK_FLAGS flags = 0;
  ActiveOperation operation;
};

// An object with CKA_TOKEN false: kept in this process for the token it was made on and
// destroyed with the session that made it; never written to the state file.
struct SessionObject {
  TokenKey token;
  CK_SESSION_HANDLE owner = 0;
  simtoken::TokenObject object;
};

using simtoken::kFirstSessionObjectHandle;

// What a call on a session works with. reader and token point into the cached state and
// are valid only until the next state read or change.
struct SessionContext {
  CK_SESSION_HANDLE handle = 0;
  Session *session = nullptr;
  const simtoken::Reader *reader = nullptr;
  const simtoken::Token *token = nullptr;
  std::optional<CK_USER_TYPE> login;  // who is logged in on the token, if anyone
  std::uint64_t stateVersion = 0;     // of the state that reader and token point into
};

// A change of a token under the state lock; set write when a failure changed it too.
using TokenChange = std::function<CK_RV(simtoken::DeviceState &, simtoken::Token &, bool &write)>;

class Module {
 public:
  static Module &Instance();

  CK_RV Initialize(CK_VOID_PTR initArgs);
  CK_RV Finalize(CK_VOID_PTR reserved);
  bool Initialized() const { return store_ != nullptr; }
  // False after an initialisation that lets the application call from several threads.
  bool SingleThreadPromised() const { return singleThreadPromised_.load(); }

  const simtoken::DeviceState &State();
  void InvalidateState();

  // Slot look-ups on the current state: CKR_SLOT_ID_INVALID, CKR_TOKEN_NOT_PRESENT,
  // CKR_TOKEN_NOT_RECOGNIZED (a card the module does not support).
  CK_RV FindSlot(CK_SLOT_ID slotId, const simtoken::Reader **reader);
  CK_RV FindUsableToken(CK_SLOT_ID slotId, const simtoken::Reader **reader);

  CK_RV OpenSession(CK_SLOT_ID slotId, CK_FLAGS flags, CK_SESSION_HANDLE *handle);
  CK_RV CloseSession(CK_SESSION_HANDLE handle);
  CK_RV CloseAllSessions(CK_SLOT_ID slotId);
  // Sessions of the token now in the reader; those of an earlier insertion have ended.
  std::size_t SessionCount(const simtoken::Reader &reader, bool readWriteOnly) const;

  // The session with its token; a session whose token has left the reader is closed
  // and gives CKR_SESSION_HANDLE_INVALID like any unknown handle.
  CK_RV Resolve(CK_SESSION_HANDLE handle, SessionContext *context);

  // The login of the session's token; logoutCount is the token's count at the login.
  void SetLogin(const Session &session, CK_USER_TYPE user, std::uint64_t logoutCount);
  void ClearLogin(const Session &session);
  // Whether a read-only session is open on the session's token.
  bool ReadOnlySessionOpen(const Session &session) const;

  // The session objects of the session's token: added (the handle is given here), looked
  // up, destroyed. Every session of this process on that token sees them.
  CK_OBJECT_HANDLE AddSessionObject(const SessionContext &context, simtoken::TokenObject object);
  simtoken::TokenObject *FindSessionObject(const Session &session, CK_OBJECT_HANDLE handle);
  bool DestroySessionObject(const Session &session, CK_OBJECT_HANDLE handle);
  // A token object or a session object of the session's token, private or not.
  const simtoken::TokenObject *FindObject(const SessionContext &context, CK_OBJECT_HANDLE handle);
  // This process's session objects of the session's token.
  simtoken::ObjectView SessionObjects(const SessionContext &context) const;
  // The token's objects, then SessionObjects.
  simtoken::ObjectView VisibleObjects(const SessionContext &context) const;

  // The object's RSA key, parsed once per object and state version; null when the
  // object has no usable material. object is one the context found.
  const simtoken::RsaKey *ParsedKey(const SessionContext &context, const simtoken::TokenObject &object,
                                    bool withPrivate);

  // Runs change on the token of a session or slot under the state lock and writes the
  // state when the change succeeded or asked for it.
  CK_RV ChangeToken(const SessionContext &context, const TokenChange &change);
  CK_RV ChangeSlotToken(CK_SLOT_ID slotId, const TokenChange &change);

 private:
  std::unique_ptr<simtoken::StateStore> store_;
  std::atomic<bool> singleThreadPromised_{true};
  std::map<CK_SESSION_HANDLE, Session> sessions_;
  std::map<TokenKey, std::pair<CK_USER_TYPE, std::uint64_t>> logins_;  // user, logout count
  CK_SESSION_HANDLE nextSession_ = 1;  // 0 is never given out
  std::map<CK_OBJECT_HANDLE, SessionObject> sessionObjects_;
  CK_OBJECT_HANDLE nextSessionObject_ = kFirstSessionObjectHandle;
  struct CachedKey {
    std::uint64_t stateVersion = 0;  // of the state the key was parsed from; 0 for a session object
    std::unique_ptr<simtoken::RsaKey> key;
  };
  std::map<CK_OBJECT_HANDLE, CachedKey> parsedKeys_;
  std::uint64_t checkedVersion_ = 0;  // of the state whose sessions were last checked

  CK_RV ChangeTokenAt(const TokenKey &key, const TokenChange &change);
  void ForgetSession(std::map<CK_SESSION_HANDLE, Session>::iterator it);
  // After a change of the state: ends the sessions of tokens that left their readers and
  // drops the keys parsed from the earlier state. state is the one State() just gave.
  void FollowStateChange(const simtoken::DeviceState &state);
  std::optional<CK_USER_TYPE> CurrentLogin(const TokenKey &key, const simtoken::Token &token);
};

}  // namespace veldsim
