#include "app/managers/certificate_deletion.h"

#include "token/veld_cryptoki.h"

namespace {

using Object = DeletionStep::Object;

// The paired key as the list's pairing recorded it: taken by a certificate, with its index.
const KeyInfo *PairedKey(const std::vector<KeyInfo> &keys, std::uint8_t keyIndex)
{
  for (const KeyInfo &key : keys) {
    if (key.bAssociated && key.keyIndex == keyIndex) return &key;
  }
  return nullptr;
}

bool HandleOf(const std::vector<CK_OBJECT_HANDLE> &handles, std::int32_t index, CK_OBJECT_HANDLE &out)
{
  if (index < 0 || static_cast<std::size_t>(index) >= handles.size()) return false;
  out = handles[static_cast<std::size_t>(index)];
  return true;
}

DeletionPlan Missing(DeletionLookup lookup) { return DeletionPlan{lookup, {}}; }

}  // namespace

DeletionPlan PlanCertificateDeletion(const CertificateList &list, std::size_t position)
{
  if (position >= list.Certificates().size()) return Missing(DeletionLookup::NoSuchRow);
  const CertificateInfo &certificate = list.Certificates()[position];
  DeletionPlan plan;
  CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
  if (!HandleOf(list.CertificateHandles(), certificate.nIndex, handle)) {
    return Missing(DeletionLookup::NoSuchRow);
  }
  plan.steps.push_back({Object::Certificate, handle});
  if (certificate.bHasPrivateKey) {
    const KeyInfo *key = PairedKey(list.PrivateKeys(), certificate.privateKeyIndex);
    if (!key || !HandleOf(list.PrivateKeyHandles(), key->nIndex, handle)) {
      return Missing(DeletionLookup::PrivateKeyMissing);
    }
    plan.steps.push_back({Object::PrivateKey, handle});
  }
  if (certificate.bHasPublicKey) {
    const KeyInfo *key = PairedKey(list.PublicKeys(), certificate.publicKeyIndex);
    if (!key || !HandleOf(list.PublicKeyHandles(), key->nIndex, handle)) {
      return Missing(DeletionLookup::PublicKeyMissing);
    }
    plan.steps.push_back({Object::PublicKey, handle});
  }
  plan.lookup = DeletionLookup::Found;
  return plan;
}

DeletionPlan PlanKeyDeletion(const CertificateList &list, ListedKeyKind kind, std::size_t position)
{
  const bool isPublic = kind == ListedKeyKind::Public;
  const std::vector<KeyInfo> &keys = isPublic ? list.PublicKeys() : list.PrivateKeys();
  if (position >= keys.size() || keys[position].bAssociated) return Missing(DeletionLookup::NoSuchRow);
  CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
  if (!HandleOf(isPublic ? list.PublicKeyHandles() : list.PrivateKeyHandles(), keys[position].nIndex,
                handle)) {
    return Missing(DeletionLookup::NoSuchRow);
  }
  return DeletionPlan{DeletionLookup::Found,
                      {{isPublic ? Object::PublicKey : Object::PrivateKey, handle}}};
}

DeletionPlan PlanDeleteAll(const CertificateList &list)
{
  DeletionPlan plan;
  plan.lookup = DeletionLookup::Found;
  for (CK_OBJECT_HANDLE handle : list.CertificateHandles()) plan.steps.push_back({Object::Certificate, handle});
  for (CK_OBJECT_HANDLE handle : list.PublicKeyHandles()) plan.steps.push_back({Object::PublicKey, handle});
  for (CK_OBJECT_HANDLE handle : list.PrivateKeyHandles()) plan.steps.push_back({Object::PrivateKey, handle});
  return plan;
}

DeletionOutcome RunDeletion(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session,
                            const DeletionPlan &plan,
                            const std::function<void(const DeletionStep &)> &before)
{
  DeletionOutcome outcome;
  for (const DeletionStep &step : plan.steps) {
    if (before) before(step);
    outcome.rv = cryptoki.DestroyObject(session, step.handle);
    if (outcome.rv != CKR_OK) return outcome;
    ++outcome.destroyed;
  }
  return outcome;
}
