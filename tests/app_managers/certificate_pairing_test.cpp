// How keys pair with certificates: by equal CKA_ID first, then the ID-matched key's
// counterpart by key-pair index; a key taken once is taken for good; 0 and 0xFF as the
// counterpart's index mean "none".
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/managers/certificate_list.h"

namespace {

// The tests build keys and certificates by hand, pass them to PairCertificate and read back what
// it wrote. Results appear in two places: flags and key indexes in the certificate, and the
// bAssociated mark in the key vectors. Those vectors carry state from one call to the next, which
// is how an earlier certificate can deprive a later one. The parameterised cases make a single
// call each, and the order tests below cover repeated calls and unreadable IDs.
KeyInfo Key(std::vector<std::uint8_t> id, std::uint8_t keyIndex, std::uint8_t pairIndex) {
  KeyInfo key;
  key.id = std::move(id);
  key.keyIndex = keyIndex;
  key.pairIndex = pairIndex;
  return key;
}

CertificateInfo Certificate(std::vector<std::uint8_t> id) {
  CertificateInfo certificate;
  certificate.id = std::move(id);
  return certificate;
}

// The two index fields count only when the matching has-flag is true; the zeros in the other cases
// are fillers and are not compared.
struct PairingCase {
  const char *name;
  std::vector<std::uint8_t> certificateId;
  std::vector<KeyInfo> privateKeys;
  std::vector<KeyInfo> publicKeys;
  bool hasPrivate;
  std::uint8_t privateIndex;
  bool hasPublic;
  std::uint8_t publicIndex;
};

// GoogleTest finds this function by argument type and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const PairingCase &c, std::ostream *os) { *os << c.name; }

class LogicPairing : public ::testing::TestWithParam<PairingCase> {};

TEST_P(LogicPairing, TakesTheKeysTheRulesGive) {
  // A copy is needed because the parameter is const and pairing marks the keys it takes.
  PairingCase c = GetParam();
  CertificateInfo certificate = Certificate(c.certificateId);
  CertificateList::PairCertificate(certificate, c.privateKeys, c.publicKeys);
  EXPECT_EQ(certificate.bHasPrivateKey, c.hasPrivate);
  EXPECT_EQ(certificate.bHasPublicKey, c.hasPublic);
  if (c.hasPrivate) {
    EXPECT_EQ(certificate.privateKeyIndex, c.privateIndex);
  }
  if (c.hasPublic) {
    EXPECT_EQ(certificate.publicKeyIndex, c.publicIndex);
  }
  // A key counts as taken exactly when the certificate took it.
  int takenPrivate = 0;
  int takenPublic = 0;
  // Summing the marks also catches a key that was marked although the certificate did not report
  // it.
  for (const KeyInfo &key : c.privateKeys) takenPrivate += key.bAssociated;
  for (const KeyInfo &key : c.publicKeys) takenPublic += key.bAssociated;
  EXPECT_EQ(takenPrivate, c.hasPrivate ? 1 : 0);
  EXPECT_EQ(takenPublic, c.hasPublic ? 1 : 0);
}

// In PublicThroughPrivatesIndex the private key matches by ID 0A and names 4 as its counterpart,
// so the public key with index 4 is taken despite its ID 0B. IndexAloneNeverPairs has keys that
// point at each other, but neither has the certificate's ID, so there is no starting point. In the
// two cases without a counterpart, the pair index equals the public key's own index, yet this
// equality does not count.
INSTANTIATE_TEST_SUITE_P(
    Rules, LogicPairing,
    ::testing::Values(
        PairingCase{"BothById", {0x0A}, {Key({0x0A}, 1, 2)}, {Key({0x0A}, 2, 1)}, true, 1, true, 2},
        PairingCase{"PublicThroughPrivatesIndex", {0x0A}, {Key({0x0A}, 3, 4)}, {Key({0x0B}, 4, 3)},
                    true, 3, true, 4},
        PairingCase{"PrivateThroughPublicsIndex", {0x0A}, {Key({0x0C}, 5, 6)}, {Key({0x0A}, 6, 5)},
                    true, 5, true, 6},
        PairingCase{"IndexAloneNeverPairs", {0x0A}, {Key({0x0B}, 1, 2)}, {Key({0x0C}, 2, 1)},
                    false, 0, false, 0},
        PairingCase{"UnconfirmedCounterpartIsNoPartner", {0x0A}, {Key({0x0A}, 1, kNoKeyIndex)},
                    {Key({0x0B}, kNoKeyIndex, 1)}, true, 1, false, 0},
        PairingCase{"NoCounterpartReported", {0x0A}, {Key({0x0A}, 1, 0)}, {Key({0x0B}, 0, 1)},
                    true, 1, false, 0},
        PairingCase{"EmptyIdsAreEqual", {}, {Key({}, 7, 8)}, {Key({}, 8, 7)}, true, 7, true, 8},
        PairingCase{"NoKeys", {0x0A}, {}, {}, false, 0, false, 0}));

TEST(LogicPairingOrder, TheFirstCertificateTakesTheKeysForGood) {
  std::vector<KeyInfo> privateKeys{Key({0x0A}, 1, 2)};
  std::vector<KeyInfo> publicKeys{Key({0x0A}, 2, 1)};
  CertificateInfo first = Certificate({0x0A});
  CertificateInfo second = Certificate({0x0A});
  CertificateList::PairCertificate(first, privateKeys, publicKeys);
  // The second certificate has the same ID but gets the same vectors, where both keys are already
  // marked.
  CertificateList::PairCertificate(second, privateKeys, publicKeys);
  EXPECT_TRUE(first.bHasPrivateKey && first.bHasPublicKey);
  EXPECT_FALSE(second.bHasPrivateKey || second.bHasPublicKey);
}

// All IDs are empty here and the indexes fit, which would pair as in EmptyIdsAreEqual. The
// idTooLong flags alone prevent it, so an ID that could not be read is not mistaken for an empty
// one.
TEST(LogicPairingOrder, AnIdTooLongToReadPairsWithNothing) {
  std::vector<KeyInfo> privateKeys{Key({}, 1, 2)};
  privateKeys[0].idTooLong = true;
  std::vector<KeyInfo> publicKeys{Key({}, 2, 1)};
  publicKeys[0].idTooLong = true;
  CertificateInfo certificate = Certificate({});
  certificate.idTooLong = true;
  CertificateList::PairCertificate(certificate, privateKeys, publicKeys);
  EXPECT_FALSE(certificate.bHasPrivateKey || certificate.bHasPublicKey);
}

}  // namespace
