// The three deletions of the certificate manager on a simulated token: what is destroyed,
// in which order, and what a failure in the middle leaves.
#include "app/managers/certificate_deletion.h"

#include "app/managers/certificate_import.h"
#include "app/managers/certificate_names.h"
#include "pkcs12_file.h"
#include "token_fixture.h"

#include "vendor/veld_pkcs11.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using importtest::Bytes;
using Object = DeletionStep::Object;

// Each test fills the token, takes a snapshot with Load(), plans a deletion from that snapshot and
// runs or merely inspects the plan. Planning and destroying are separate calls, so the steps can
// be checked before anything is gone.
class CertificateDeletion : public importtest::TokenTest {
protected:
  // A certificate with its key pair, as the module stores a PFX file.
  void AddCertificateWithKeys(const std::string &name)
  {
    const std::string path = m_root.Path() + "/" + name + ".pfx";
    simtest::WritePkcs12(path, "pw", {true, true, name});
    // A fatal assertion here returns only from this helper, not from the test that called it; the
    // caller goes on and meets the missing objects in its own checks.
    ASSERT_EQ(ImportPfxCertificate(*m_cryptoki, m_session, path, "pw"), CKR_OK);
  }

  CertificateList Load()
  {
    CertificateList list;
    // EXPECT, because ASSERT needs a function that returns void; the list is returned even after a
    // failed load.
    EXPECT_EQ(list.Load(*m_cryptoki, m_session), CKR_OK);
    return list;
  }

  static std::vector<Object> Kinds(const DeletionPlan &plan)
  {
    // Drops the handles but keeps the order, so that one comparison checks the number, the kind
    // and the sequence of the steps.
    std::vector<Object> kinds;
    for (const DeletionStep &step : plan.steps) kinds.push_back(step.object);
    return kinds;
  }

  // Shared by the loose public keys, which therefore differ only in the ID they are created with.
  const Bytes m_modulus = Bytes(128, 0xC3);
};

TEST_F(CertificateDeletion, ACertificateGoesWithItsPrivateAndPublicKey)
{
  AddCertificateWithKeys("Paired");
  // No certificate comes with this key. It must outlive the deletion, which shows that the plan
  // takes only the pair.
  const CK_OBJECT_HANDLE freeKey = CreatePublicKey({0x0A, 0x1B}, m_modulus);
  const CertificateList list = Load();
  ASSERT_EQ(list.Certificates().size(), 1u);
  ASSERT_TRUE(list.Certificates()[0].bHasPrivateKey);
  ASSERT_TRUE(list.Certificates()[0].bHasPublicKey);

  const DeletionPlan plan = PlanCertificateDeletion(list, 0);
  ASSERT_EQ(plan.lookup, DeletionLookup::Found);
  EXPECT_EQ(Kinds(plan), (std::vector<Object>{Object::Certificate, Object::PrivateKey, Object::PublicKey}));
  std::vector<CK_OBJECT_HANDLE> seen;
  const DeletionOutcome outcome =
      RunDeletion(*m_cryptoki, m_session, plan, [&](const DeletionStep &step) { seen.push_back(step.handle); });
  EXPECT_EQ(outcome.rv, CKR_OK);
  EXPECT_EQ(outcome.destroyed, 3u);
  EXPECT_EQ(seen.size(), 3u);

  const auto left = Objects();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].handle, freeKey);
}

// IDs 0A and 0A 00 print alike ("0A"): the key is found by its position, so the right one goes.
TEST_F(CertificateDeletion, AFreeKeyIsFoundByItsPositionNotItsText)
{
  const CK_OBJECT_HANDLE shortId = CreatePublicKey({0x0A}, m_modulus);
  const CK_OBJECT_HANDLE longId = CreatePublicKey({0x0A, 0x00}, m_modulus);
  const CertificateList list = Load();
  ASSERT_EQ(list.PublicKeys().size(), 2u);
  const auto &keys = list.PublicKeys();
  ASSERT_EQ(FormatKeyId(keys[0].id.data(), keys[0].id.size()), FormatKeyId(keys[1].id.data(), keys[1].id.size()));
  // The order of the list is not assumed: the two-byte ID picks the row. Without a match the
  // search gives keys.size(), which the next assertion stops.
  const auto position = static_cast<std::size_t>(
      std::find_if(keys.begin(), keys.end(), [](const KeyInfo &key) { return key.id.size() == 2; }) - keys.begin());
  ASSERT_LT(position, keys.size());

  const DeletionPlan plan = PlanKeyDeletion(list, ListedKeyKind::Public, position);
  ASSERT_EQ(plan.lookup, DeletionLookup::Found);
  EXPECT_EQ(RunDeletion(*m_cryptoki, m_session, plan).rv, CKR_OK);
  EXPECT_FALSE(OnToken(longId));
  EXPECT_TRUE(OnToken(shortId));
}

TEST_F(CertificateDeletion, OnlyAListedRowCanBeDeleted)
{
  AddCertificateWithKeys("Paired");
  const CertificateList list = Load();
  // The paired key is in PublicKeys() all the same, so position 0 is within the list and the
  // refusal below comes from the pairing, not from the range.
  ASSERT_EQ(list.PublicKeys().size(), 1u);
  // The public key belongs to the certificate: no row of its own to delete.
  EXPECT_EQ(PlanKeyDeletion(list, ListedKeyKind::Public, 0).lookup, DeletionLookup::NoSuchRow);
  EXPECT_EQ(PlanKeyDeletion(list, ListedKeyKind::Private, 5).lookup, DeletionLookup::NoSuchRow);
  EXPECT_EQ(PlanCertificateDeletion(list, 1).lookup, DeletionLookup::NoSuchRow);
  // Certificate, private key and public key are still there: planning alone destroys nothing.
  EXPECT_EQ(Objects().size(), 3u);
}

TEST_F(CertificateDeletion, DeleteAllTakesCertificatesThenPublicThenPrivateKeys)
{
  AddCertificateWithKeys("First");
  AddCertificateWithKeys("Second");
  CreatePublicKey({0x0A}, m_modulus);
  const CertificateList list = Load();
  const DeletionPlan plan = PlanDeleteAll(list);
  // Two certificates, then three public keys (two paired, one loose), then two private keys: seven
  // steps. Here the public keys go before the private ones, while deleting a single certificate
  // takes its private key first.
  EXPECT_EQ(Kinds(plan), (std::vector<Object>{Object::Certificate, Object::Certificate, Object::PublicKey,
                                              Object::PublicKey, Object::PublicKey, Object::PrivateKey,
                                              Object::PrivateKey}));
  const DeletionOutcome outcome = RunDeletion(*m_cryptoki, m_session, plan);
  EXPECT_EQ(outcome.rv, CKR_OK);
  EXPECT_EQ(outcome.destroyed, 7u);
  EXPECT_TRUE(Objects().empty());
}

// The token fails the second destruction: the certificate is gone, its keys stay, and the
// list loaded again holds only handles of objects that exist.
TEST_F(CertificateDeletion, AFailureInTheMiddleLeavesAListWithoutDeadHandles)
{
  AddCertificateWithKeys("Paired");
  const CertificateList before = Load();
  const DeletionPlan plan = PlanCertificateDeletion(before, 0);
  ASSERT_EQ(plan.steps.size(), 3u);
  std::size_t step = 0;
  // The callback runs before its step's object is destroyed. The first call sees 0 and does
  // nothing; the second sees 1 and sets the fault, so the second destruction fails.
  const DeletionOutcome outcome = RunDeletion(*m_cryptoki, m_session, plan, [&](const DeletionStep &) {
    if (step++ == 1) InjectFault("C_DestroyObject", 1, CKR_DEVICE_ERROR);
  });
  EXPECT_EQ(outcome.rv, CKR_DEVICE_ERROR);
  // Only completed destructions count, and the run stops at the failure: the third step's object
  // stays as well.
  EXPECT_EQ(outcome.destroyed, 1u);
  EXPECT_FALSE(OnToken(plan.steps[0].handle));
  EXPECT_TRUE(OnToken(plan.steps[1].handle));
  EXPECT_TRUE(OnToken(plan.steps[2].handle));

  const CertificateList after = Load();
  EXPECT_TRUE(after.Certificates().empty());
  ASSERT_EQ(after.PublicKeys().size() + after.PrivateKeys().size(), 2u);
  for (const auto *handles : {&after.PublicKeyHandles(), &after.PrivateKeyHandles()}) {
    for (CK_OBJECT_HANDLE handle : *handles) EXPECT_TRUE(OnToken(handle)) << handle;
  }
}

}  // namespace
