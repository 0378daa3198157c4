/*
 * Holds the state of the PKCS#11 module between calls: the device state store, sessions, logins,
 * session objects and parsed RSA keys. Most calls on a session start with Resolve, which reads the
 * state once, drops what no longer fits it and fills a SessionContext for the other methods.
 * Changes to a token go through ChangeTokenAt, which checks again that the token is still in
 * place. Sessions and logins are tied to a TokenKey, so they do not carry over to another token or
 * another insertion. The members have no lock of their own and rely on the module lock held by the
 * call frame.
 */
#include "module.h"

#include "simtoken/devices.h"

namespace veldsim {
namespace {

// Single-threaded use is assumed unless CKF_OS_LOCKING_OK is set. No callbacks and no flag passes
// as single-threaded; four callbacks with the flag passes and the callbacks go unused; four
// without it is refused; one to three are always an error.
CK_RV CheckInitArgs(CK_VOID_PTR initArgs, bool *singleThread)
{
  *singleThread = true;
  if (!initArgs) return CKR_OK;
  const auto *args = static_cast<const CK_C_INITIALIZE_ARGS *>(initArgs);
  if (args->pReserved) return CKR_ARGUMENTS_BAD;
  int callbacks = (args->CreateMutex != nullptr) + (args->DestroyMutex != nullptr) +
                  (args->LockMutex != nullptr) + (args->UnlockMutex != nullptr);
  if (callbacks != 0 && callbacks != 4) return CKR_ARGUMENTS_BAD;
  bool osLocking = (args->flags & CKF_OS_LOCKING_OK) != 0;
  // The module locks with the system's primitives only.
  if (callbacks == 4 && !osLocking) return CKR_CANT_LOCK;
  *singleThread = !osLocking;
  return CKR_OK;
}

}  // namespace

// The reader must hold a token, as its serial is read without a check.
TokenKey TokenKey::Of(const simtoken::Reader &reader)
{
  return TokenKey{reader.slotId, reader.insertion, reader.token->serial};
}

// True only if slot, insertion and serial all match. A session opened at insertion 3 no longer
// matches once the reader shows insertion 4, even with the same serial. A null reader or an empty
// slot gives false.
bool TokenKey::In(const simtoken::Reader *reader) const
{
  return reader && reader->slotId == slotId && reader->token && reader->insertion == insertion &&
         reader->token->serial == serial;
}

Module &Module::Instance()
{
  static Module module;
  return module;
}

CK_RV Module::Initialize(CK_VOID_PTR initArgs)
{
  if (Initialized()) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
  bool singleThread = true;
  CK_RV rv = CheckInitArgs(initArgs, &singleThread);
  if (rv != CKR_OK) return rv;
  // The store is built and read in a local variable first, so an exception from Read leaves the
  // module's members as they were.
  auto store = std::make_unique<simtoken::StateStore>(simtoken::StateStore::ForSystemRoot());
  store->Read();  // a missing or corrupt state file fails the initialisation
  store_ = std::move(store);
  singleThreadPromised_ = singleThread;
  return CKR_OK;
}

CK_RV Module::Finalize(CK_VOID_PTR reserved)
{
  if (reserved) return CKR_ARGUMENTS_BAD;
  if (!Initialized()) return CKR_CRYPTOKI_NOT_INITIALIZED;
  // Everything tied to the old store goes with it. The handle counters are not reset, so a handle
  // from before C_Finalize is not given out again after the next C_Initialize.
  sessions_.clear();
  logins_.clear();
  sessionObjects_.clear();
  parsedKeys_.clear();
  checkedVersion_ = 0;
  store_.reset();
  singleThreadPromised_ = true;
  return CKR_OK;
}

// Needs an initialised module, because store_ is used without a check. A further read can replace
// the state, and pointers into the earlier one must not be used after that.
const simtoken::DeviceState &Module::State() { return store_->Read(); }

void Module::InvalidateState() { store_->Invalidate(); }

CK_RV Module::FindSlot(CK_SLOT_ID slotId, const simtoken::Reader **reader)
{
  *reader = simtoken::FindReader(State(), slotId);
  return *reader ? CKR_OK : CKR_SLOT_ID_INVALID;
}

CK_RV Module::FindUsableToken(CK_SLOT_ID slotId, const simtoken::Reader **reader)
{
  CK_RV rv = FindSlot(slotId, reader);
  if (rv != CKR_OK) return rv;
  if (!(*reader)->token) return CKR_TOKEN_NOT_PRESENT;
  if (!(*reader)->token->supported) return CKR_TOKEN_NOT_RECOGNIZED;
  return CKR_OK;
}

CK_RV Module::OpenSession(CK_SLOT_ID slotId, CK_FLAGS flags, CK_SESSION_HANDLE *handle)
{
  if (!(flags & CKF_SERIAL_SESSION)) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
  const simtoken::Reader *reader = nullptr;
  CK_RV rv = FindUsableToken(slotId, &reader);
  if (rv != CKR_OK) return rv;
  // The total limit covers read-only and read-write sessions together; the second check then
  // limits the read-write ones alone.
  if (SessionCount(*reader, false) >= reader->token->maxSessionCount) return CKR_SESSION_COUNT;
  if ((flags & CKF_RW_SESSION) && SessionCount(*reader, true) >= reader->token->maxRwSessionCount)
    return CKR_SESSION_COUNT;
  const TokenKey key = TokenKey::Of(*reader);
  // A read-only session cannot exist beside a security officer login. ReadOnlySessionOpen lets the
  // login side check the same rule from the other direction.
  if (!(flags & CKF_RW_SESSION) && CurrentLogin(key, *reader->token) == CKU_SO)
    return CKR_SESSION_READ_WRITE_SO_EXISTS;
  Session session;
  session.slotId = slotId;
  session.token = key;
  session.flags = flags;
  *handle = nextSession_++;
  sessions_.emplace(*handle, std::move(session));
  return CKR_OK;
}

CK_RV Module::CloseSession(CK_SESSION_HANDLE handle)
{
  // The state is not read here, so a session can be closed even after its token has left.
  auto it = sessions_.find(handle);
  if (it == sessions_.end()) return CKR_SESSION_HANDLE_INVALID;
  ForgetSession(it);
  return CKR_OK;
}

CK_RV Module::CloseAllSessions(CK_SLOT_ID slotId)
{
  const simtoken::Reader *reader = nullptr;
  CK_RV rv = FindSlot(slotId, &reader);
  if (rv != CKR_OK) return rv;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    // The iterator moves on before the call because ForgetSession erases the current entry;
    // erasing from a std::map leaves the other iterators valid. Sessions are matched by slot, so
    // those of a token that has since left are closed too.
    auto current = it++;
    if (current->second.slotId == slotId) ForgetSession(current);
  }
  return CKR_OK;
}

std::size_t Module::SessionCount(const simtoken::Reader &reader, bool readWriteOnly) const
{
  std::size_t count = 0;
  for (const auto &entry : sessions_) {
    const Session &session = entry.second;
    // Sessions whose token is no longer in the reader do not count, so leftovers of an earlier
    // insertion take up no places.
    if (session.token.In(&reader) && (!readWriteOnly || (session.flags & CKF_RW_SESSION)))
      ++count;
  }
  return count;
}

// Closing a session destroys its session objects; closing the last session of a token
// logs it out.
void Module::ForgetSession(std::map<CK_SESSION_HANDLE, Session>::iterator it)
{
  // Key and handle are copied first, because the erase destroys the session they come from.
  const TokenKey key = it->second.token;
  const CK_SESSION_HANDLE handle = it->first;
  sessions_.erase(it);
  for (auto object = sessionObjects_.begin(); object != sessionObjects_.end();) {
    if (object->second.owner == handle) {
      // The cached key goes with its object, as FollowStateChange does not clean up keys of
      // session objects.
      parsedKeys_.erase(object->first);
      object = sessionObjects_.erase(object);
    } else {
      ++object;
    }
  }
  for (const auto &entry : sessions_) {
    if (entry.second.token == key) return;
  }
  logins_.erase(key);
}

void Module::FollowStateChange(const simtoken::DeviceState &state)
{
  const std::uint64_t version = store_->Version();
  // Nothing can have changed for the sessions while the version is the same, so most of the work
  // is skipped on repeated calls.
  if (version == checkedVersion_) return;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    auto current = it++;
    if (!current->second.token.In(simtoken::FindReader(state, current->second.slotId))) ForgetSession(current);
  }
  for (auto it = parsedKeys_.begin(); it != parsedKeys_.end();) {
    // Keys of token objects are dropped as soon as the version moves, since the object behind the
    // handle may have changed. Keys of session objects stay.
    if (it->first < kFirstSessionObjectHandle && it->second.stateVersion != version)
      it = parsedKeys_.erase(it);
    else
      ++it;
  }
  checkedVersion_ = version;
}

std::optional<CK_USER_TYPE> Module::CurrentLogin(const TokenKey &key, const simtoken::Token &token)
{
  auto login = logins_.find(key);
  if (login == logins_.end()) return std::nullopt;
  // The login remembers the token's logout count at the time it was made. If 2 was stored and the
  // token now reports 3, the login is removed and the session counts as logged out.
  if (login->second.second != token.logoutCount) {
    logins_.erase(login);  // the token logged its user out on its own
    return std::nullopt;
  }
  return login->second.first;
}

CK_RV Module::Resolve(CK_SESSION_HANDLE handle, SessionContext *context)
{
  // One look at the state file per call: a second one could only see a newer state in
  // the middle of the call.
  const simtoken::DeviceState &state = State();
  FollowStateChange(state);
  auto it = sessions_.find(handle);
  if (it == sessions_.end()) return CKR_SESSION_HANDLE_INVALID;
  const simtoken::Reader *reader = simtoken::FindReader(state, it->second.slotId);
  if (!it->second.token.In(reader)) {
    ForgetSession(it);  // the token left: its sessions are gone
    return CKR_SESSION_HANDLE_INVALID;
  }
  context->stateVersion = store_->Version();
  context->handle = handle;
  // The pointer stays valid until this session is erased, as std::map does not move its entries.
  // The reader and token pointers last only as long as the state read above.
  context->session = &it->second;
  context->reader = reader;
  context->token = &*reader->token;
  context->login = CurrentLogin(it->second.token, *reader->token);
  return CKR_OK;
}

void Module::SetLogin(const Session &session, CK_USER_TYPE user, std::uint64_t logoutCount)
{
  // Stored per token, not per session: one login applies to all sessions of the token and replaces
  // an earlier one.
  logins_[session.token] = {user, logoutCount};
}

void Module::ClearLogin(const Session &session) { logins_.erase(session.token); }

bool Module::ReadOnlySessionOpen(const Session &session) const
{
  for (const auto &entry : sessions_) {
    const Session &other = entry.second;
    if (other.token == session.token && !(other.flags & CKF_RW_SESSION))
      return true;
  }
  return false;
}

CK_OBJECT_HANDLE Module::AddSessionObject(const SessionContext &context, simtoken::TokenObject object)
{
  // The handle must lie at or above kFirstSessionObjectHandle, because FindObject and ParsedKey
  // tell session objects from token objects by that range alone.
  const CK_OBJECT_HANDLE handle = nextSessionObject_++;
  object.handle = handle;
  SessionObject entry;
  entry.token = context.session->token;
  entry.owner = context.handle;
  entry.object = std::move(object);
  sessionObjects_.emplace(handle, std::move(entry));
  return handle;
}

simtoken::TokenObject *Module::FindSessionObject(const Session &session, CK_OBJECT_HANDLE handle)
{
  auto it = sessionObjects_.find(handle);
  // Any session of the same token can find the object, not just its owner; the owner only decides
  // when it is destroyed.
  if (it == sessionObjects_.end() || !(it->second.token == session.token)) return nullptr;
  return &it->second.object;
}

bool Module::DestroySessionObject(const Session &session, CK_OBJECT_HANDLE handle)
{
  if (!FindSessionObject(session, handle)) return false;
  sessionObjects_.erase(handle);
  parsedKeys_.erase(handle);
  return true;
}

const simtoken::TokenObject *Module::FindObject(const SessionContext &context, CK_OBJECT_HANDLE handle)
{
  if (handle >= kFirstSessionObjectHandle) return FindSessionObject(*context.session, handle);
  return simtoken::FindObject(*context.token, handle);
}

simtoken::ObjectView Module::SessionObjects(const SessionContext &context) const
{
  simtoken::ObjectView view;
  for (const auto &entry : sessionObjects_) {
    const SessionObject &object = entry.second;
    if (object.token == context.session->token) view.push_back(&object.object);
  }
  return view;
}

simtoken::ObjectView Module::VisibleObjects(const SessionContext &context) const
{
  // Token objects come first, then session objects. Private objects are included whatever the
  // login, so a caller that must hide them has to filter. The view holds pointers and must not
  // outlive the state or the session objects.
  simtoken::ObjectView view;
  for (const auto &object : context.token->objects) view.push_back(&object);
  simtoken::ObjectView session = SessionObjects(context);
  view.insert(view.end(), session.begin(), session.end());
  return view;
}

const simtoken::RsaKey *Module::ParsedKey(const SessionContext &context, const simtoken::TokenObject &object,
                                          bool withPrivate)
{
  // Session objects do not change with the state; their keys live as long as they do. No
  // state read here: it could replace the state that object lies in.
  const std::uint64_t version = object.handle >= kFirstSessionObjectHandle ? 0 : context.stateVersion;
  CachedKey &cached = parsedKeys_[object.handle];
  // A key cached at version 5 is loaded again when the context has version 6. A load that gave
  // null is tried again on the next call. The cache owns the key, so the returned pointer ends
  // with its entry or the next reload.
  if (!cached.key || cached.stateVersion != version) {
    cached.key = simtoken::RsaKey::Load(object, withPrivate);
    cached.stateVersion = version;
  }
  return cached.key.get();
}

CK_RV Module::ChangeToken(const SessionContext &context, const TokenChange &change)
{
  return ChangeTokenAt(context.session->token, change);
}

CK_RV Module::ChangeSlotToken(CK_SLOT_ID slotId, const TokenChange &change)
{
  const simtoken::Reader *reader = nullptr;
  CK_RV rv = FindUsableToken(slotId, &reader);
  if (rv != CKR_OK) return rv;
  // The key is taken from the state just read, so that ChangeTokenAt can notice if the token is
  // swapped before the update begins.
  return ChangeTokenAt(TokenKey::Of(*reader), change);
}

CK_RV Module::ChangeTokenAt(const TokenKey &key, const TokenChange &change)
{
  CK_RV rv = CKR_OK;
  store_->UpdateIf([&](simtoken::DeviceState &state) {
    simtoken::Reader *reader = simtoken::FindReader(state, key.slotId);
    if (!key.In(reader)) {
      rv = CKR_DEVICE_REMOVED;  // it left between the read and the lock
      return false;
    }
    bool write = false;
    // The change can set write to keep its edits although it returns an error; with CKR_OK they
    // are written in any case. An error without write leaves the stored state as it was, and rv
    // carries the code out of the lambda.
    rv = change(state, *reader->token, write);
    return write || rv == CKR_OK;
  });
  return rv;
}

}  // namespace veldsim
