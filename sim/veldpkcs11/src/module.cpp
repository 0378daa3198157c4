#include "module.h"

#include "simtoken/devices.h"

namespace veldsim {
namespace {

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
  sessions_.clear();
  logins_.clear();
  store_.reset();
  singleThreadPromised_ = true;
  return CKR_OK;
}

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
  if (SessionCount(*reader, false) >= reader->token->maxSessionCount) return CKR_SESSION_COUNT;
  if ((flags & CKF_RW_SESSION) && SessionCount(*reader, true) >= reader->token->maxRwSessionCount)
    return CKR_SESSION_COUNT;
  Session session;
  session.slotId = slotId;
  session.insertion = reader->insertion;
  session.flags = flags;
  *handle = nextSession_++;
  sessions_.emplace(*handle, std::move(session));
  return CKR_OK;
}

CK_RV Module::CloseSession(CK_SESSION_HANDLE handle)
{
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
    if (session.slotId == reader.slotId && session.insertion == reader.insertion &&
        (!readWriteOnly || (session.flags & CKF_RW_SESSION)))
      ++count;
  }
  return count;
}

// Closing the last session of a token logs it out.
void Module::ForgetSession(std::map<CK_SESSION_HANDLE, Session>::iterator it)
{
  TokenKey key{it->second.slotId, it->second.insertion};
  sessions_.erase(it);
  for (const auto &entry : sessions_) {
    if (entry.second.slotId == key.slotId && entry.second.insertion == key.insertion) return;
  }
  logins_.erase(key);
}

CK_RV Module::Resolve(CK_SESSION_HANDLE handle, SessionContext *context)
{
  auto it = sessions_.find(handle);
  if (it == sessions_.end()) return CKR_SESSION_HANDLE_INVALID;
  const simtoken::Reader *reader = simtoken::FindReader(State(), it->second.slotId);
  if (!reader || !reader->token || reader->insertion != it->second.insertion) {
    ForgetSession(it);  // the token left: its sessions are gone
    return CKR_SESSION_HANDLE_INVALID;
  }
  context->handle = handle;
  context->session = &it->second;
  context->reader = reader;
  context->token = &*reader->token;
  context->login.reset();
  TokenKey key{reader->slotId, reader->insertion};
  auto login = logins_.find(key);
  if (login != logins_.end()) {
    if (login->second.second == reader->token->logoutCount)
      context->login = login->second.first;
    else
      logins_.erase(login);  // the token logged its user out on its own
  }
  return CKR_OK;
}

void Module::SetLogin(const Session &session, CK_USER_TYPE user, std::uint64_t logoutCount)
{
  logins_[TokenKey{session.slotId, session.insertion}] = {user, logoutCount};
}

void Module::ClearLogin(const Session &session) { logins_.erase(TokenKey{session.slotId, session.insertion}); }

CK_RV Module::ChangeToken(const SessionContext &context, const TokenChange &change)
{
  return ChangeTokenAt(context.session->slotId, context.session->insertion, change);
}

CK_RV Module::ChangeSlotToken(CK_SLOT_ID slotId, const TokenChange &change)
{
  const simtoken::Reader *reader = nullptr;
  CK_RV rv = FindUsableToken(slotId, &reader);
  if (rv != CKR_OK) return rv;
  return ChangeTokenAt(slotId, reader->insertion, change);
}

CK_RV Module::ChangeTokenAt(CK_SLOT_ID slotId, std::uint64_t insertion, const TokenChange &change)
{
  CK_RV rv = CKR_OK;
  store_->UpdateIf([&](simtoken::DeviceState &state) {
    simtoken::Reader *reader = simtoken::FindReader(state, slotId);
    if (!reader || !reader->token || reader->insertion != insertion) {
      rv = CKR_DEVICE_REMOVED;  // it left between the read and the lock
      return false;
    }
    bool write = false;
    rv = change(state, *reader->token, write);
    return write || rv == CKR_OK;
  });
  return rv;
}

}  // namespace veldsim
