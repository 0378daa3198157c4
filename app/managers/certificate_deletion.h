// What each Delete of the certificate manager destroys, taken from the last load of the
// list before anything is destroyed, so a failure cannot leave a certificate half deleted
// because a key was looked for too late. A key row is known by its kind and its position in
// that kind's list, never by its text.
#pragma once

#include "app/managers/certificate_list.h"

#include <p11-kit/pkcs11.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class VELDACryptoki;

enum class ListedKeyKind { Public, Private };

// A listed object to destroy; what kind of object it is chooses the progress text.
struct DeletionStep {
  enum class Object { Certificate, PrivateKey, PublicKey };
  Object object;
  CK_OBJECT_HANDLE handle;
};

enum class DeletionLookup { Found, NoSuchRow, PrivateKeyMissing, PublicKeyMissing };

struct DeletionPlan {
  DeletionLookup lookup = DeletionLookup::NoSuchRow;
  std::vector<DeletionStep> steps;
};

// The certificate at its list position, then its private key, then its public key.
DeletionPlan PlanCertificateDeletion(const CertificateList &list, std::size_t position);
// A key that no certificate took, by kind and position in that kind's list.
DeletionPlan PlanKeyDeletion(const CertificateList &list, ListedKeyKind kind, std::size_t position);
// Every listed certificate, then every public key, then every private key.
DeletionPlan PlanDeleteAll(const CertificateList &list);

struct DeletionOutcome {
  CK_RV rv = CKR_OK;
  std::size_t destroyed = 0;  // steps done before the failing one
};

// The steps in order; the first failure ends the run. before, when given, runs ahead of
// each step (the worker shows the step's progress text).
DeletionOutcome RunDeletion(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session,
                            const DeletionPlan &plan,
                            const std::function<void(const DeletionStep &)> &before = {});
