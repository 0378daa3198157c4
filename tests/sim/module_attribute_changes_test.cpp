// C_SetAttributeValue on the five kinds of objects, each change followed by reading the
// object back: where the change is refused, nothing of the object has changed.
#include "module_fixture.h"
#include "object_templates.h"

#include <map>
#include <ostream>
#include <vector>
#include <string>

namespace {

using simtest::BoolValue;
using simtest::ByteString;
using simtest::TextValue;
using simtest::UlongValue;

// Selects the object that Make creates. LockedSecretKey is the same class of object as SecretKey,
// but starts with CKA_SENSITIVE true and CKA_EXTRACTABLE false, so that rows can try to turn both
// back.
enum class Kind { PrivateKey, PublicKey, SecretKey, LockedSecretKey, Certificate, Data };

// Types read back after each change: whatever the row changed, and everything else.
const CK_ATTRIBUTE_TYPE kReadBack[] = {
    CKA_CLASS, CKA_TOKEN, CKA_PRIVATE, CKA_MODIFIABLE, CKA_LABEL, CKA_ID, CKA_KEY_TYPE, CKA_SENSITIVE,
    CKA_EXTRACTABLE, CKA_LOCAL, CKA_KEY_GEN_MECHANISM, CKA_ALWAYS_SENSITIVE, CKA_NEVER_EXTRACTABLE,
    CKA_ALWAYS_AUTHENTICATE, CKA_MODULUS, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT,
    CKA_VALUE, CKA_VALUE_LEN, CKA_SIGN, CKA_ENCRYPT, CKA_VERIFY, CKA_DERIVE, CKA_CERTIFICATE_TYPE,
    CKA_APPLICATION, CKA_OBJECT_ID, CKA_SUBJECT, CKA_TRV_KEY_INDEX, CKA_TRV_DEFAULT_CERTIFICATE};

// One row of the table: a single attribute written to a new object. With CKR_OK expected, the
// attribute must read back as the new value and the others stay as they were, except those listed
// as closed. With another answer expected, the whole object must read as before.
struct Change {
  // Also the last part of the test's name, so it must be unique and hold only letters, digits and
  // underscores, as GoogleTest demands.
  const char *name;
  Kind kind;
  // Must be listed in kReadBack when the row states a value before or expects CKR_OK, because the
  // test then looks it up with at(), which throws for a type that was not read. Refused rows
  // without a value before, such as the unknown types, need no entry there.
  CK_ATTRIBUTE_TYPE type;
  ByteString from;  // empty: the row does not state the value before
  ByteString to;
  CK_RV expected;
  // These types must be in kReadBack too, and readable before the change.
  std::vector<CK_ATTRIBUTE_TYPE> nowUnreadable = {};  // reads the change closes
};

// GoogleTest finds this by its name and argument type and uses it to show the parameter; otherwise
// it would print the bytes of the struct.
void PrintTo(const Change &change, std::ostream *out) { *out << change.name; }

// These two must stay above kChanges: objects in one source file are initialised in the order they
// are defined, and the rows copy these values.
const ByteString kTrue = BoolValue(true);
const ByteString kFalse = BoolValue(false);

// The rows pin down one-way attributes: a secret key may become sensitive or unextractable, but
// not go back. Writing the value an attribute already has is accepted, as PrivateSensitiveKept
// shows. Refusals differ by cause: CKR_ATTRIBUTE_READ_ONLY for a change that is not allowed,
// CKR_ATTRIBUTE_TYPE_INVALID for an unknown type, and CKR_ATTRIBUTE_VALUE_INVALID for a bad value,
// such as a CK_ULONG where CKA_SIGN takes a one-byte CK_BBOOL.
const Change kChanges[] = {
    // An RSA private key generated on the token: sensitive, unextractable.
    {"PrivateSensitiveOff", Kind::PrivateKey, CKA_SENSITIVE, kTrue, kFalse, CKR_ATTRIBUTE_READ_ONLY},
    {"PrivateSensitiveKept", Kind::PrivateKey, CKA_SENSITIVE, kTrue, kTrue, CKR_OK},
    {"PrivateExtractableOn", Kind::PrivateKey, CKA_EXTRACTABLE, kFalse, kTrue, CKR_ATTRIBUTE_READ_ONLY},
    {"PrivateMadePublic", Kind::PrivateKey, CKA_PRIVATE, kTrue, kFalse, CKR_ATTRIBUTE_READ_ONLY},
    {"PrivateTokenOff", Kind::PrivateKey, CKA_TOKEN, kTrue, kFalse, CKR_ATTRIBUTE_READ_ONLY},
    {"PrivateLocalOff", Kind::PrivateKey, CKA_LOCAL, kTrue, kFalse, CKR_ATTRIBUTE_READ_ONLY},
    {"PrivateClass", Kind::PrivateKey, CKA_CLASS, UlongValue(CKO_PRIVATE_KEY), UlongValue(CKO_DATA),
     CKR_ATTRIBUTE_READ_ONLY},
    {"PrivateKeyType", Kind::PrivateKey, CKA_KEY_TYPE, UlongValue(CKK_RSA), UlongValue(CKK_DES3),
     CKR_ATTRIBUTE_READ_ONLY},
    {"PrivateModulus", Kind::PrivateKey, CKA_MODULUS, {}, ByteString(128, 0x77), CKR_ATTRIBUTE_READ_ONLY},
    {"PrivateModulusBits", Kind::PrivateKey, CKA_MODULUS_BITS, UlongValue(1024), UlongValue(8),
     CKR_ATTRIBUTE_READ_ONLY},
    {"PrivateExponent", Kind::PrivateKey, CKA_PRIVATE_EXPONENT, {}, ByteString(128, 0x03), CKR_ATTRIBUTE_READ_ONLY},
    {"PrivateGenMechanism", Kind::PrivateKey, CKA_KEY_GEN_MECHANISM, UlongValue(CKM_RSA_PKCS_KEY_PAIR_GEN),
     UlongValue(CKM_RSA_PKCS), CKR_ATTRIBUTE_READ_ONLY},
    {"PrivateAlwaysSensitive", Kind::PrivateKey, CKA_ALWAYS_SENSITIVE, kTrue, kFalse, CKR_ATTRIBUTE_READ_ONLY},
    {"PrivateNeverExtractable", Kind::PrivateKey, CKA_NEVER_EXTRACTABLE, kTrue, kFalse, CKR_ATTRIBUTE_READ_ONLY},
    {"PrivateKeyIndex", Kind::PrivateKey, CKA_TRV_KEY_INDEX, {}, ByteString{0xFE}, CKR_ATTRIBUTE_READ_ONLY},
    {"PrivateModifiable", Kind::PrivateKey, CKA_MODIFIABLE, kTrue, kFalse, CKR_ATTRIBUTE_READ_ONLY},
    {"PrivateLabel", Kind::PrivateKey, CKA_LABEL, TextValue("pair"), TextValue("renamed"), CKR_OK},
    {"PrivateId", Kind::PrivateKey, CKA_ID, ByteString(20, 0x3F), ByteString(8, 0x44), CKR_OK},
    {"PrivateSignOff", Kind::PrivateKey, CKA_SIGN, kTrue, kFalse, CKR_OK},
    {"PrivateAlwaysAuthenticate", Kind::PrivateKey, CKA_ALWAYS_AUTHENTICATE, kFalse, kTrue,
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"PrivateUnknownType", Kind::PrivateKey, 0x00000FFFUL, {}, kTrue, CKR_ATTRIBUTE_TYPE_INVALID},
    {"PrivateUnknownVendorType", Kind::PrivateKey, CKA_VENDOR_DEFINED | 0x10, {}, kTrue,
     CKR_ATTRIBUTE_TYPE_INVALID},
    {"PrivateWideBool", Kind::PrivateKey, CKA_SIGN, kTrue, UlongValue(0), CKR_ATTRIBUTE_VALUE_INVALID},
    // The certificate import's public key.
    {"PublicModulus", Kind::PublicKey, CKA_MODULUS, {}, ByteString(128, 0x77), CKR_ATTRIBUTE_READ_ONLY},
    {"PublicExponent", Kind::PublicKey, CKA_PUBLIC_EXPONENT, {}, ByteString{0x03}, CKR_ATTRIBUTE_READ_ONLY},
    {"PublicModulusBits", Kind::PublicKey, CKA_MODULUS_BITS, UlongValue(1024), UlongValue(0),
     CKR_ATTRIBUTE_READ_ONLY},
    {"PublicMadePublic", Kind::PublicKey, CKA_PRIVATE, kTrue, kFalse, CKR_ATTRIBUTE_READ_ONLY},
    {"PublicKeyType", Kind::PublicKey, CKA_KEY_TYPE, UlongValue(CKK_RSA), UlongValue(CKK_EC),
     CKR_ATTRIBUTE_READ_ONLY},
    {"PublicLocal", Kind::PublicKey, CKA_LOCAL, kFalse, kTrue, CKR_ATTRIBUTE_READ_ONLY},
    {"PublicLabel", Kind::PublicKey, CKA_LABEL, TextValue("imported"), TextValue("other"), CKR_OK},
    {"PublicVerifyOff", Kind::PublicKey, CKA_VERIFY, kTrue, kFalse, CKR_OK},
    // A secret key as the manager makes it: not sensitive, extractable.
    {"SecretSensitiveOn", Kind::SecretKey, CKA_SENSITIVE, kFalse, kTrue, CKR_OK, {CKA_VALUE}},
    {"SecretExtractableOff", Kind::SecretKey, CKA_EXTRACTABLE, kTrue, kFalse, CKR_OK, {CKA_VALUE, CKA_VALUE_LEN}},
    {"SecretValue", Kind::SecretKey, CKA_VALUE, ByteString(16, 0x5A), ByteString(16, 0x11), CKR_ATTRIBUTE_READ_ONLY},
    {"SecretValueLen", Kind::SecretKey, CKA_VALUE_LEN, UlongValue(16), UlongValue(32), CKR_ATTRIBUTE_READ_ONLY},
    {"SecretKeyType", Kind::SecretKey, CKA_KEY_TYPE, UlongValue(CKK_AES), UlongValue(CKK_DES2),
     CKR_ATTRIBUTE_READ_ONLY},
    {"SecretVendorKeyType", Kind::SecretKey, CKA_TRV_CREATE_KEY_TYPE, {}, UlongValue(CKK_DES2),
     CKR_ATTRIBUTE_READ_ONLY},
    {"SecretLocal", Kind::SecretKey, CKA_LOCAL, kFalse, kTrue, CKR_ATTRIBUTE_READ_ONLY},
    {"SecretModifiable", Kind::SecretKey, CKA_MODIFIABLE, kTrue, kFalse, CKR_ATTRIBUTE_READ_ONLY},
    {"SecretDeriveOn", Kind::SecretKey, CKA_DERIVE, kFalse, kTrue, CKR_OK},
    {"SecretId", Kind::SecretKey, CKA_ID, ByteString{0x0A, 0x0B}, ByteString(32, 0x0C), CKR_OK},
    // A secret key made sensitive and unextractable.
    {"LockedSensitiveOff", Kind::LockedSecretKey, CKA_SENSITIVE, kTrue, kFalse, CKR_ATTRIBUTE_READ_ONLY},
    {"LockedExtractableOn", Kind::LockedSecretKey, CKA_EXTRACTABLE, kFalse, kTrue, CKR_ATTRIBUTE_READ_ONLY},
    {"LockedEncryptOff", Kind::LockedSecretKey, CKA_ENCRYPT, kTrue, kFalse, CKR_OK},
    // The provider's certificate.
    {"CertificateDefaultMark", Kind::Certificate, CKA_TRV_DEFAULT_CERTIFICATE, ByteString{0}, ByteString{1}, CKR_OK},
    {"CertificateLabel", Kind::Certificate, CKA_LABEL, {}, TextValue("cert"), CKR_OK},
    {"CertificateValue", Kind::Certificate, CKA_VALUE, {}, ByteString{0x30, 0x00}, CKR_OK},
    {"CertificateType", Kind::Certificate, CKA_CERTIFICATE_TYPE, UlongValue(CKC_X_509),
     UlongValue(CKC_WTLS), CKR_ATTRIBUTE_READ_ONLY},
    {"CertificateClass", Kind::Certificate, CKA_CLASS, UlongValue(CKO_CERTIFICATE), UlongValue(CKO_DATA),
     CKR_ATTRIBUTE_READ_ONLY},
    {"CertificateMadePrivate", Kind::Certificate, CKA_PRIVATE, kFalse, kTrue, CKR_ATTRIBUTE_READ_ONLY},
    {"CertificateTokenOff", Kind::Certificate, CKA_TOKEN, kTrue, kFalse, CKR_ATTRIBUTE_READ_ONLY},
    {"CertificateWideMark", Kind::Certificate, CKA_TRV_DEFAULT_CERTIFICATE, ByteString{0}, ByteString{1, 0},
     CKR_ATTRIBUTE_VALUE_INVALID},
    // A data object.
    {"DataValue", Kind::Data, CKA_VALUE, ByteString{1, 2, 3}, ByteString(40, 0x09), CKR_OK},
    {"DataLabel", Kind::Data, CKA_LABEL, TextValue("note"), TextValue("renamed"), CKR_OK},
    {"DataApplication", Kind::Data, CKA_APPLICATION, TextValue("tests"), TextValue("other"), CKR_OK},
    {"DataMadePrivate", Kind::Data, CKA_PRIVATE, kFalse, kTrue, CKR_ATTRIBUTE_READ_ONLY},
    {"DataTokenOff", Kind::Data, CKA_TOKEN, kTrue, kFalse, CKR_ATTRIBUTE_READ_ONLY},
    {"DataClass", Kind::Data, CKA_CLASS, UlongValue(CKO_DATA), UlongValue(CKO_SECRET_KEY), CKR_ATTRIBUTE_READ_ONLY},
    {"DataUnknownType", Kind::Data, 0x00000FFFUL, {}, TextValue("x"), CKR_ATTRIBUTE_TYPE_INVALID},
};

using Snapshot = std::map<CK_ATTRIBUTE_TYPE, simtest::AttributeRead>;

// Serves the table's TEST_P and also the TEST_F at the end. The latter has no parameter, so the
// helpers here must not call GetParam().
class AttributeChangeTest : public simtest::LoggedInTest, public ::testing::WithParamInterface<Change> {
 protected:
  // Creates a new object for each call, so a change made by one row cannot reach another. Failures
  // are reported with EXPECT because ASSERT works only in functions that return void; the caller
  // tests the handle against 0, which PKCS #11 reserves as invalid.
  CK_OBJECT_HANDLE Make(Kind kind)
  {
    CK_OBJECT_HANDLE handle = 0;
    switch (kind) {
      case Kind::PrivateKey: {
        CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
        auto publicPart = simtest::ProviderPublicKeyPairPart(true);
        auto privatePart = simtest::ProviderPrivateKeyPairPart(true);
        // The call fills in two handles, but the rows change only the private key, so this one is
        // dropped.
        CK_OBJECT_HANDLE publicKey = 0;
        EXPECT_EQ(P11().C_GenerateKeyPair(session_, &mechanism, publicPart.Data(), publicPart.Count(),
                                          privatePart.Data(), privatePart.Count(), &publicKey, &handle),
                  CKR_OK);
        return handle;
      }
      // The label given here is the value that the PublicLabel row expects before its change, so
      // the two must be kept in step.
      case Kind::PublicKey: return Create(simtest::ImportedPublicKey(simtest::MakeRsaMaterial(), "imported"));
      // The rows for this kind expect CKK_AES and a CKA_VALUE_LEN of 16 before the change, which
      // these arguments supply.
      case Kind::SecretKey: return Create(simtest::ManagerSecretKey(CKK_AES, 16));
      case Kind::LockedSecretKey:
        return Create(simtest::ManagerSecretKey(CKK_AES, 16).Bool(CKA_SENSITIVE, true).Bool(CKA_EXTRACTABLE, false));
      case Kind::Certificate: return Create(simtest::ProviderCertificate("cert"));
      case Kind::Data: return Create(simtest::DataObject("note", true));
    }
    // Each enumerator has returned by now; a value outside the enum ends here with 0.
    return handle;
  }

  CK_OBJECT_HANDLE Create(simtest::Template t)
  {
    CK_OBJECT_HANDLE handle = 0;
    EXPECT_EQ(P11().C_CreateObject(session_, t.Data(), t.Count(), &handle), CKR_OK);
    return handle;
  }

  // Reads each type on its own and keeps the return value with the bytes. Types the object lacks
  // or will not reveal therefore have an entry too, and a read that starts or stops being refused
  // can be seen when snapshots are compared.
  Snapshot Read(CK_OBJECT_HANDLE object)
  {
    Snapshot snapshot;
    for (CK_ATTRIBUTE_TYPE type : kReadBack) snapshot[type] = simtest::ReadAttribute(P11(), session_, object, type);
    return snapshot;
  }
};

TEST_P(AttributeChangeTest, ChangeThenReadBack)
{
  const Change &change = GetParam();
  CK_OBJECT_HANDLE object = Make(change.kind);
  ASSERT_NE(object, 0u);
  const Snapshot before = Read(object);
  // Proves that the row starts where it says. PrivateSensitiveOff, for instance, would show
  // nothing if CKA_SENSITIVE were already false.
  if (!change.from.empty()) {
    ASSERT_EQ(before.at(change.type).rv, CKR_OK);
    ASSERT_EQ(before.at(change.type).value, change.from);
  }
  // A copy, because CK_ATTRIBUTE takes a pointer to non-const data while the row is const;
  // change.to also stays untouched for the comparison below.
  ByteString value = change.to;
  CK_ATTRIBUTE attribute = {change.type, value.data(), static_cast<CK_ULONG>(value.size())};
  EXPECT_EQ(P11().C_SetAttributeValue(session_, object, &attribute, 1), change.expected);

  Snapshot after = Read(object);
  if (change.expected == CKR_OK) {
    // A reference into the snapshot, so its checks must come before the entry is overwritten with
    // the old read.
    simtest::AttributeRead &changed = after[change.type];
    // CKR_ATTRIBUTE_SENSITIVE means the token will not reveal the value, so there is nothing to
    // compare with the value written.
    if (changed.rv != CKR_ATTRIBUTE_SENSITIVE) {
      EXPECT_EQ(changed.rv, CKR_OK);
      EXPECT_EQ(changed.value, change.to);
    }
    after[change.type] = before.at(change.type);  // the rest must be as before
    // SecretExtractableOff shows the path: CKA_EXTRACTABLE now reads false, while CKA_VALUE and
    // CKA_VALUE_LEN, both readable before, must fail and return no bytes. Their old reads are then
    // put back, so the final comparison does not count these expected differences.
    for (CK_ATTRIBUTE_TYPE type : change.nowUnreadable) {
      EXPECT_EQ(before.at(type).rv, CKR_OK);
      EXPECT_NE(after[type].rv, CKR_OK) << "attribute 0x" << std::hex << type;
      EXPECT_TRUE(after[type].value.empty());
      after[type] = before.at(type);
    }
  }
  // The differences a successful row allows have been replaced by the old reads, so what still
  // differs is a side effect. For a refused row nothing was replaced, and the attribute itself
  // must be unchanged as well.
  for (const auto &[type, read] : before) EXPECT_EQ(after.at(type), read) << "attribute 0x" << std::hex << type;
}

// Names each test after its row, as in Table/AttributeChangeTest.ChangeThenReadBack/PrivateLabel,
// where the default would be the row's index.
INSTANTIATE_TEST_SUITE_P(Table, AttributeChangeTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change> &info) { return std::string(info.param.name); });

// Several entries change together or not at all.
TEST_F(AttributeChangeTest, OneRefusedEntryKeepsTheOthers)
{
  CK_OBJECT_HANDLE key = Make(Kind::PrivateKey);
  const Snapshot before = Read(key);
  ByteString label = TextValue("renamed");
  CK_BBOOL off = CK_FALSE;
  // The order matters. The label alone would be accepted, as the PrivateLabel row shows, and it
  // stands before the refused entry. A module that applied entries one by one would have renamed
  // the key before it reached CKA_SENSITIVE.
  CK_ATTRIBUTE change[] = {{CKA_LABEL, label.data(), static_cast<CK_ULONG>(label.size())},
                           {CKA_SENSITIVE, &off, 1}};
  EXPECT_EQ(P11().C_SetAttributeValue(session_, key, change, 2), CKR_ATTRIBUTE_READ_ONLY);
  // Compares the full snapshots, so a label that had already changed would show here despite the
  // correct error code.
  EXPECT_EQ(Read(key), before);
}

}  // namespace
