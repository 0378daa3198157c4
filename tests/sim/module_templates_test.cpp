// Creation templates: what the standard refuses (and that nothing is made then), what the
// suite's callers send and the module takes, the attributes keys get, sensitive reads, the
// memory check of C_SetAttributeValue, and keys parsed again when the state changes.
#include "module_fixture.h"
#include "object_templates.h"
#include "pkcs12_file.h"
#include "simtoken/objects.h"

#include <functional>
#include <ostream>
#include <string>

namespace {

using simtest::BoolValue;
using simtest::ByteString;
using simtest::Template;
using simtest::UlongValue;

// Drives the module through a logged-in session and looks at the result from two sides: Read asks
// the module, ObjectCount asks the stored state. The helpers take their templates by value, so
// each call uses up its own copy.
class TemplatesTest : public simtest::LoggedInTest {
 protected:
  // The raw attribute array lives inside t and points into its values, so t has to last until
  // C_CreateObject returns. Data() and Count() may be evaluated in either order, because Count()
  // counts the owned entries and not the raw array.
  CK_RV Create(Template t, CK_OBJECT_HANDLE *handle)
  {
    return P11().C_CreateObject(session_, t.Data(), t.Count(), handle);
  }
  // For templates that must be accepted. A refusal is recorded but does not stop the test, and the
  // handle stays 0 unless the module wrote one.
  CK_OBJECT_HANDLE Create(Template t)
  {
    CK_OBJECT_HANDLE handle = 0;
    EXPECT_EQ(Create(std::move(t), &handle), CKR_OK);
    return handle;
  }
  // A failed read marks the test as failed and still returns what ReadAttribute left, which is
  // empty when the length query was refused.
  ByteString Read(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type)
  {
    simtest::AttributeRead read = simtest::ReadAttribute(P11(), session_, object, type);
    EXPECT_EQ(read.rv, CKR_OK) << "attribute 0x" << std::hex << type;
    return read.value;
  }
  std::size_t ObjectCount()
  {
    // Reads the stored state afresh, so the count does not depend on what the session may see. The
    // temporary state lives until the end of this expression, long enough to copy the size out.
    // The reader must exist and hold a token, as neither pointer is checked.
    return simtoken::FindReader(simtoken::StateStore(Root()).Read(), slot1_)->token->objects.size();
  }
  // Returns the module's code without judging it. Callers assert it before they use the handles.
  CK_RV GenerateKeyPair(Template publicPart, Template privatePart, CK_OBJECT_HANDLE *publicKey,
                        CK_OBJECT_HANDLE *privateKey)
  {
    CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    return P11().C_GenerateKeyPair(session_, &mechanism, publicPart.Data(), publicPart.Count(), privatePart.Data(),
                                   privatePart.Count(), publicKey, privateKey);
  }
};

const simtest::RsaMaterial &Material()
{
  // Made on first use and then shared, since generating an RSA key is slow. Tests that compare
  // keys rely on each call giving the same material.
  static const simtest::RsaMaterial material = simtest::MakeRsaMaterial();
  return material;
}

struct Refusal {
  const char *name;
  // A function and not a ready template: the key material is then made when a test runs and not
  // while the table is initialised, and one row can supply a fresh template for each of the test's
  // two calls.
  std::function<Template()> make;
  CK_RV expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const Refusal &r, std::ostream *out) { *out << r.name; }

class RefusedTemplateTest : public TemplatesTest, public ::testing::WithParamInterface<Refusal> {};

// One byte more than a CK_ULONG on whatever platform builds this: 9 bytes where it has 8, 5 where
// it has 4.
const ByteString kTooWideForUlong(sizeof(CK_ULONG) + 1, 0);

// Each row spoils a builder's template in one respect, so the expected code has one cause. The
// empty modulus comes with 0 bits, or the bit count would disagree as well. 2048 bits contradict a
// 128-byte modulus, which has 1024. A length of 16 suits AES but not the 24 bytes given, and 24
// bytes suit both AES and DES3, so there the two types alone conflict. The second label goes in
// with Add, because Set would replace the first.
const Refusal kRefusals[] = {
    {"PublicKeyWithoutModulus", [] { return simtest::ImportedPublicKey(Material(), "k").Remove(CKA_MODULUS); },
     CKR_TEMPLATE_INCOMPLETE},
    {"PublicKeyWithoutExponent",
     [] { return simtest::ImportedPublicKey(Material(), "k").Remove(CKA_PUBLIC_EXPONENT); }, CKR_TEMPLATE_INCOMPLETE},
    {"PublicKeyWithEmptyModulus",
     [] { return simtest::ImportedPublicKey(Material(), "k").Set(CKA_MODULUS, {}).Set(CKA_MODULUS_BITS, UlongValue(0)); },
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"PrivateKeyWithoutPrivateExponent",
     [] { return simtest::ImportedPrivateKey(Material(), true, false).Remove(CKA_PRIVATE_EXPONENT); },
     CKR_TEMPLATE_INCOMPLETE},
    {"CertificateWithoutSubject", [] { return simtest::ProviderCertificate("c").Remove(CKA_SUBJECT); },
     CKR_TEMPLATE_INCOMPLETE},
    {"CertificateWithoutValue", [] { return simtest::ProviderCertificate("c").Remove(CKA_VALUE); },
     CKR_TEMPLATE_INCOMPLETE},
    {"SecretKeyWithoutValue", [] { return simtest::ManagerSecretKey(CKK_AES, 16).Remove(CKA_VALUE); },
     CKR_TEMPLATE_INCOMPLETE},
    {"SecretKeyWithoutType",
     [] { return simtest::ManagerSecretKey(CKK_AES, 16).Remove(CKA_TRV_CREATE_KEY_TYPE); }, CKR_TEMPLATE_INCOMPLETE},
    {"NoClass", [] { return simtest::DataObject("d", true).Remove(CKA_CLASS); }, CKR_TEMPLATE_INCOMPLETE},
    {"UndefinedType", [] { return simtest::DataObject("d", true).Add(0x00000FFFUL, ByteString{1}); },
     CKR_ATTRIBUTE_TYPE_INVALID},
    {"UndefinedVendorType", [] { return simtest::DataObject("d", true).Add(CKA_VENDOR_DEFINED | 0x77, ByteString{1}); },
     CKR_ATTRIBUTE_TYPE_INVALID},
    {"ClassOfWrongWidth", [] { return simtest::DataObject("d", true).Set(CKA_CLASS, kTooWideForUlong); },
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"ModulusBitsOfWrongWidth",
     [] { return simtest::ImportedPublicKey(Material(), "k").Set(CKA_MODULUS_BITS, kTooWideForUlong); },
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"BoolOfWrongWidth", [] { return simtest::DataObject("d", true).Set(CKA_PRIVATE, ByteString{0, 0}); },
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"ModulusBitsAgainstModulus",
     [] { return simtest::ImportedPublicKey(Material(), "k").Set(CKA_MODULUS_BITS, UlongValue(2048)); },
     CKR_TEMPLATE_INCONSISTENT},
    {"ValueLenAgainstValue", [] { return simtest::ManagerSecretKey(CKK_AES, 24).Ulong(CKA_VALUE_LEN, 16); },
     CKR_TEMPLATE_INCONSISTENT},
    {"TwoKeyTypes", [] { return simtest::ManagerSecretKey(CKK_AES, 24).Ulong(CKA_KEY_TYPE, CKK_DES3); },
     CKR_TEMPLATE_INCONSISTENT},
    {"OneTypeTwoValues", [] { return simtest::DataObject("d", true).Add(CKA_LABEL, simtest::TextValue("e")); },
     CKR_TEMPLATE_INCONSISTENT},
    {"LocalGiven", [] { return simtest::ImportedPrivateKey(Material(), true, false).Bool(CKA_LOCAL, true); },
     CKR_ATTRIBUTE_READ_ONLY},
    {"AlwaysSensitiveGiven", [] { return simtest::ManagerSecretKey(CKK_AES, 16).Bool(CKA_ALWAYS_SENSITIVE, true); },
     CKR_ATTRIBUTE_READ_ONLY},
    {"KeyIndexGiven", [] { return simtest::ImportedPublicKey(Material(), "k").Add(CKA_TRV_KEY_INDEX, ByteString{3}); },
     CKR_ATTRIBUTE_READ_ONLY},
    {"AlwaysAuthenticateAsked",
     [] { return simtest::ImportedPrivateKey(Material(), true, false).Bool(CKA_ALWAYS_AUTHENTICATE, true); },
     CKR_ATTRIBUTE_VALUE_INVALID},
    {"NotAnRsaKey", [] { return simtest::ImportedPublicKey(Material(), "k").Ulong(CKA_KEY_TYPE, CKK_EC); },
     CKR_ATTRIBUTE_VALUE_INVALID},
};

TEST_P(RefusedTemplateTest, NothingIsMade)
{
  const std::size_t before = ObjectCount();
  // An arbitrary mark and not a real handle: if a refused call wrote to the output, even a 0, the
  // comparisons below would show it.
  CK_OBJECT_HANDLE handle = 0x5EED;
  EXPECT_EQ(Create(GetParam().make(), &handle), GetParam().expected);
  EXPECT_EQ(handle, 0x5EEDu);
  EXPECT_EQ(ObjectCount(), before);
  // Nor as a session object.
  Template asSessionObject = GetParam().make().Set(CKA_TOKEN, BoolValue(false));
  // The same code is expected for the session object, so the checks may not depend on where the
  // object is to live. Set replaces a CKA_TOKEN already present, which keeps a second, conflicting
  // entry from causing the refusal.
  EXPECT_EQ(Create(std::move(asSessionObject), &handle), GetParam().expected);
  EXPECT_EQ(handle, 0x5EEDu);
}

// The row's name becomes the end of the test's name, as in NothingIsMade/NoClass. It therefore has
// to be unique in the table and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, RefusedTemplateTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

TEST_F(TemplatesTest, CallersTemplatesAreTakenAndFilledIn)
{
  CK_OBJECT_HANDLE publicKey = Create(simtest::ImportedPublicKey(Material(), "imported"));
  // The template gives no key type, so this value was filled in by the module.
  EXPECT_EQ(Read(publicKey, CKA_KEY_TYPE), UlongValue(CKK_RSA));
  EXPECT_EQ(Read(publicKey, CKA_MODULUS_BITS), UlongValue(1024));
  EXPECT_EQ(Read(publicKey, CKA_PUBLIC_EXPONENT), Material().publicExponentLsbFirst);

  // The provider's public key also carries CKA_EXTRACTABLE.
  Template providerKey = simtest::ImportedPublicKey(Material(), "provider");
  // CKA_PRIVATE and CKA_ID are already in the template and must be replaced with Set: a type given
  // twice with different values is refused, as the row OneTypeTwoValues shows. CKA_EXTRACTABLE is
  // not there yet and can simply be added.
  providerKey.Bool(CKA_EXTRACTABLE, true).Set(CKA_PRIVATE, BoolValue(false)).Set(CKA_ID, ByteString(64, 0x64));
  EXPECT_EQ(Read(Create(std::move(providerKey)), CKA_EXTRACTABLE), BoolValue(true));

  CK_OBJECT_HANDLE certificate = Create(simtest::ProviderCertificate("cert"));
  // Filled in as well, since the provider's template leaves the certificate type out.
  EXPECT_EQ(Read(certificate, CKA_CERTIFICATE_TYPE), UlongValue(CKC_X_509));
  EXPECT_EQ(Read(certificate, CKA_OBJECT_ID), ByteString(20, 0x2E));
  EXPECT_EQ(Read(certificate, CKA_TRV_DEFAULT_CERTIFICATE), ByteString{0});

  CK_OBJECT_HANDLE secret = Create(simtest::ManagerSecretKey(CKK_DES3, 24));
  // The type was sent as CKA_TRV_CREATE_KEY_TYPE and reads back under the standard attribute. The
  // length below was not sent at all and follows from the 24-byte value.
  EXPECT_EQ(Read(secret, CKA_KEY_TYPE), UlongValue(CKK_DES3));
  EXPECT_EQ(Read(secret, CKA_VALUE_LEN), UlongValue(24));

  // The key pair: CKA_LOCAL false in the templates, the modulus without value.
  CK_OBJECT_HANDLE publicHalf = 0;
  CK_OBJECT_HANDLE privateHalf = 0;
  ASSERT_EQ(GenerateKeyPair(simtest::ProviderPublicKeyPairPart(true), simtest::ProviderPrivateKeyPairPart(true),
                            &publicHalf, &privateHalf),
            CKR_OK);
  // 1024 bits are 128 bytes. The template named the modulus with that length but a null pointer,
  // so the bytes come from the generation.
  EXPECT_EQ(Read(publicHalf, CKA_MODULUS).size(), 128u);
  // The template said false. For a generated pair that is accepted and overruled, whereas an
  // imported private key that gives CKA_LOCAL as true is refused (row LocalGiven).
  EXPECT_EQ(Read(privateHalf, CKA_LOCAL), BoolValue(true));
  // Two public keys, the certificate, the secret key and the two halves of the pair. The sum holds
  // only if the token starts empty.
  EXPECT_EQ(ObjectCount(), 6u);
}

// What a key should say of its origin. The last two fields are compared for private and secret
// keys; for a public key they are ignored.
struct KeyHistory {
  bool local;
  CK_MECHANISM_TYPE mechanism;
  bool alwaysSensitive;
  bool neverExtractable;
};

TEST_F(TemplatesTest, KeysTellTheirHistory)
{
  auto check = [&](CK_OBJECT_HANDLE key, const KeyHistory &expected, bool secretMaterial) {
    EXPECT_EQ(Read(key, CKA_LOCAL), BoolValue(expected.local));
    EXPECT_EQ(Read(key, CKA_KEY_GEN_MECHANISM), UlongValue(expected.mechanism));
    if (!secretMaterial) {
      // A public key has no such attribute at all, so the read must fail with this code and not
      // return false.
      EXPECT_EQ(simtest::ReadAttribute(P11(), session_, key, CKA_ALWAYS_SENSITIVE).rv, CKR_ATTRIBUTE_TYPE_INVALID);
      return;
    }
    EXPECT_EQ(Read(key, CKA_ALWAYS_SENSITIVE), BoolValue(expected.alwaysSensitive));
    EXPECT_EQ(Read(key, CKA_NEVER_EXTRACTABLE), BoolValue(expected.neverExtractable));
  };
  CK_OBJECT_HANDLE publicHalf = 0;
  CK_OBJECT_HANDLE privateHalf = 0;
  ASSERT_EQ(GenerateKeyPair(simtest::ProviderPublicKeyPairPart(true), simtest::ProviderPrivateKeyPairPart(true),
                            &publicHalf, &privateHalf),
            CKR_OK);
  // The private template asks for a sensitive key and says nothing of CKA_EXTRACTABLE. Both
  // history flags are still true, so leaving it out must count as not extractable.
  check(privateHalf, {true, CKM_RSA_PKCS_KEY_PAIR_GEN, true, true}, true);
  check(publicHalf, {true, CKM_RSA_PKCS_KEY_PAIR_GEN, false, false}, false);
  EXPECT_EQ(Read(privateHalf, CKA_ALWAYS_AUTHENTICATE), BoolValue(false));

  // The same generation with protection off from the start. Both flags must come out false,
  // although the key is just as local as the first one.
  ASSERT_EQ(GenerateKeyPair(simtest::ProviderPublicKeyPairPart(true),
                            simtest::ProviderPrivateKeyPairPart(true).Set(CKA_SENSITIVE, BoolValue(false))
                                .Bool(CKA_EXTRACTABLE, true),
                            &publicHalf, &privateHalf),
            CKR_OK);
  check(privateHalf, {true, CKM_RSA_PKCS_KEY_PAIR_GEN, false, false}, true);

  // Brought in from outside: never local, never "always sensitive", even when made so later.
  CK_OBJECT_HANDLE imported = Create(simtest::ImportedPrivateKey(Material(), true, false));
  check(imported, {false, CK_UNAVAILABLE_INFORMATION, false, false}, true);
  CK_OBJECT_HANDLE secret = Create(simtest::ManagerSecretKey(CKK_AES, 32));
  CK_BBOOL on = CK_TRUE;
  CK_ATTRIBUTE sensitive = {CKA_SENSITIVE, &on, 1};
  // Switching the key to sensitive after its creation must leave CKA_ALWAYS_SENSITIVE false,
  // because the value was readable before.
  ASSERT_EQ(P11().C_SetAttributeValue(session_, secret, &sensitive, 1), CKR_OK);
  check(secret, {false, CK_UNAVAILABLE_INFORMATION, false, false}, true);
  check(Create(simtest::ImportedPublicKey(Material(), "p")), {false, CK_UNAVAILABLE_INFORMATION, false, false},
        false);

  // And the keys of a PFX file.
  std::string path = Root() + "/keys.pfx";
  simtest::WritePkcs12(path, "pw");
  ASSERT_EQ(LoadCertFile(session_, path, "pw"), CKR_OK);
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
  const auto keys = Find(session_, {{CKA_CLASS, &privateClass, sizeof privateClass}});
  // Two generated private halves, the imported key and the one from the file. Index 3 is the
  // file's key as long as Find returns objects in the order they were made.
  ASSERT_EQ(keys.size(), 4u);
  check(keys[3], {false, CK_UNAVAILABLE_INFORMATION, false, false}, true);
}

TEST_F(TemplatesTest, SecretValuesNeverReadBackOnceProtected)
{
  CK_OBJECT_HANDLE key = Create(simtest::ImportedPrivateKey(Material(), false, true));
  // The private exponent comes first because MakeRsaMaterial lists it first. Reordering that list
  // would break this test.
  const ByteString &exponent = Material().privateParts.front().second;
  EXPECT_EQ(Read(key, CKA_PRIVATE_EXPONENT), exponent);  // neither sensitive nor unextractable

  CK_BBOOL on = CK_TRUE;
  CK_ATTRIBUTE sensitive = {CKA_SENSITIVE, &on, 1};
  ASSERT_EQ(P11().C_SetAttributeValue(session_, key, &sensitive, 1), CKR_OK);
  // Zero-filled and exactly long enough, so the refusal below cannot come from a short buffer and
  // a leaked value would be noticed.
  ByteString value(exponent.size());
  CK_BYTE label[32];
  // A refused attribute is put before a permitted one, to show that the call goes on after the
  // first failure.
  CK_ATTRIBUTE read[] = {{CKA_PRIVATE_EXPONENT, value.data(), static_cast<CK_ULONG>(value.size())},
                         {CKA_ID, label, sizeof label}};
  EXPECT_EQ(P11().C_GetAttributeValue(session_, key, read, 2), CKR_ATTRIBUTE_SENSITIVE);
  EXPECT_EQ(read[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_NE(value, exponent);
  // The length goes from the 32 bytes offered to the 20 bytes of the id, which ImportedPrivateKey
  // fills with 0x1D.
  EXPECT_EQ(read[1].ulValueLen, 20u);  // the other entry is filled
  EXPECT_EQ(label[0], 0x1D);

  // An unextractable secret key: a read of its value and length says so and gives neither.
  CK_OBJECT_HANDLE secret = Create(simtest::ManagerSecretKey(CKK_AES, 16).Bool(CKA_EXTRACTABLE, false));
  CK_BYTE bytes[16] = {};
  CK_ULONG length = 0;
  CK_ATTRIBUTE both[] = {{CKA_VALUE, bytes, sizeof bytes}, {CKA_VALUE_LEN, &length, sizeof length}};
  // ObjectRulesTest expects CKR_ATTRIBUTE_SENSITIVE for such a value on its own and
  // CKR_KEY_UNEXTRACTABLE for its length. Asked for together, the call must return the second
  // code.
  EXPECT_EQ(P11().C_GetAttributeValue(session_, secret, both, 2), CKR_KEY_UNEXTRACTABLE);
  EXPECT_EQ(both[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(bytes[0], 0);
}

TEST_F(TemplatesTest, ValueGrowthPastTheFreeMemoryChangesNothing)
{
  CK_OBJECT_HANDLE data = Create(simtest::DataObject("grows", true));
  const CK_TOKEN_INFO before = TokenInfo(slot1_);
  // Growth is the new size less the old: free + 4 - 3 = free + 1, one byte more than there is. A
  // check that ignored the old value would refuse the next case too.
  ByteString tooBig(before.ulFreePublicMemory + 4, 0xAB);  // the old value is 3 bytes
  CK_ATTRIBUTE grow = {CKA_VALUE, tooBig.data(), static_cast<CK_ULONG>(tooBig.size())};
  EXPECT_EQ(P11().C_SetAttributeValue(session_, data, &grow, 1), CKR_DEVICE_MEMORY);
  EXPECT_EQ(Read(data, CKA_VALUE), (ByteString{1, 2, 3}));
  EXPECT_EQ(TokenInfo(slot1_).ulFreePublicMemory, before.ulFreePublicMemory);

  // Here free + 3 - 3 = free, so the change must pass and leave 0 bytes.
  ByteString fits(before.ulFreePublicMemory + 3, 0xCD);  // exactly what is left
  grow = {CKA_VALUE, fits.data(), static_cast<CK_ULONG>(fits.size())};
  EXPECT_EQ(P11().C_SetAttributeValue(session_, data, &grow, 1), CKR_OK);
  EXPECT_EQ(TokenInfo(slot1_).ulFreePublicMemory, 0u);
  // The data object is not private, so its growth is charged to public memory and private memory
  // must stay as it was.
  EXPECT_EQ(TokenInfo(slot1_).ulFreePrivateMemory, before.ulFreePrivateMemory);
  ByteString small{7};
  grow = {CKA_VALUE, small.data(), 1};
  EXPECT_EQ(P11().C_SetAttributeValue(session_, data, &grow, 1), CKR_OK);
  // One byte now stands where three stood at the start, hence two more free bytes than before.
  EXPECT_EQ(TokenInfo(slot1_).ulFreePublicMemory, before.ulFreePublicMemory + 2);
}

// The module keeps a key parsed; when the state file changes, it parses the key again.
TEST_F(TemplatesTest, KeysAreParsedAgainAfterAStateChange)
{
  // A second key of the same size, independent of the shared Material().
  const simtest::RsaMaterial other = simtest::MakeRsaMaterial();
  CK_OBJECT_HANDLE key = Create(simtest::ImportedPrivateKey(Material(), true, false));
  CK_OBJECT_HANDLE ownPublic = Create(simtest::ImportedPublicKey(Material(), "own"));
  CK_OBJECT_HANDLE otherPublic = Create(simtest::ImportedPublicKey(other, "other"));
  // Signs with the one private handle and reports whether the given public key accepts the
  // signature. Signing must succeed in every call; a mismatch is a valid answer, so the
  // verification result is returned and not expected.
  auto signVerifies = [&](CK_OBJECT_HANDLE publicKey) {
    CK_MECHANISM pkcs1 = {CKM_RSA_PKCS, nullptr, 0};
    CK_BYTE data[] = {9, 8, 7};
    // A 1024-bit key gives a 128-byte signature. C_Sign writes the real length back, and C_Verify
    // uses that.
    CK_BYTE signature[128];
    CK_ULONG length = sizeof signature;
    EXPECT_EQ(P11().C_SignInit(session_, &pkcs1, key), CKR_OK);
    EXPECT_EQ(P11().C_Sign(session_, data, sizeof data, signature, &length), CKR_OK);
    EXPECT_EQ(P11().C_VerifyInit(session_, &pkcs1, publicKey), CKR_OK);
    return P11().C_Verify(session_, data, sizeof data, signature, length) == CKR_OK;
  };
  EXPECT_TRUE(signVerifies(ownPublic));
  EXPECT_TRUE(signVerifies(ownPublic));  // the kept key
  // Another writer of the state file puts other material under the same handle.
  ChangeDevices([&](simtoken::DeviceState &s) {
    // Works on the stored state directly and not through C_SetAttributeValue, so the module is not
    // told that its parsed key is out of date.
    simtoken::TokenObject *object = simtoken::FindObject(*simtoken::FindReader(s, slot1_)->token, key);
    // Modulus, public exponent and private parts are swapped in one change. A partial swap would
    // leave numbers from two different keys.
    object->attributes[CKA_MODULUS] = other.modulus;
    object->attributes[CKA_PUBLIC_EXPONENT] = other.publicExponentLsbFirst;
    for (const auto &[type, value] : other.privateParts) object->attributes[type] = value;
  });
  // The handle is unchanged but must now sign with the new material. The second check rules out
  // that the old parsed key is still in use.
  EXPECT_TRUE(signVerifies(otherPublic));
  EXPECT_FALSE(signVerifies(ownPublic));
}

}  // namespace
