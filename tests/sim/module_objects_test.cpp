/*
 * Checks how the loaded module handles token objects through the PKCS #11 calls: searching,
 * creating, reading, changing and destroying them, then the vendor key indexes and the lookup from
 * one half of a key pair to the other. The tests work on the fixture's session_ and rely on its
 * login, since several create private objects or keys without logging in themselves. The fixture
 * here adds a two-step search and a secret key template whose lengths the reading tests count on.
 * Its helpers report failures with EXPECT, so a failed step inside them is recorded and the test
 * still goes on.
 */
#include "module_fixture.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using simtest::kPin;
using simtest::ModuleTest;

class ObjectsTest : public simtest::LoggedInTest {
 protected:
  // One counting search and one filling search, as the object managers make them.
  std::vector<CK_OBJECT_HANDLE> Search(CK_SESSION_HANDLE session, CK_ATTRIBUTE *attributes, CK_ULONG count,
                                       CK_ULONG maximum, CK_ULONG *counted)
  {
    // Both C_FindObjects calls below belong to this one search, so the counting call must leave
    // the matches in place for the filling call.
    EXPECT_EQ(P11().C_FindObjectsInit(session, attributes, count), CKR_OK);
    // A null buffer asks for the number only. The answer is capped by maximum: with 12 matches and
    // a maximum of 10 it is 10.
    EXPECT_EQ(P11().C_FindObjects(session, nullptr, maximum, counted), CKR_OK);
    // Sized for the largest answer allowed, then cut to what was found. If the filling call fails
    // and leaves found at 0, the result is empty.
    std::vector<CK_OBJECT_HANDLE> handles(maximum);
    CK_ULONG found = 0;
    EXPECT_EQ(P11().C_FindObjects(session, handles.data(), maximum, &found), CKR_OK);
    // Without this the session would keep its search, and the next C_FindObjectsInit on it would
    // get CKR_OPERATION_ACTIVE.
    EXPECT_EQ(P11().C_FindObjectsFinal(session), CKR_OK);
    handles.resize(found);
    return handles;
  }

  // Returns no more than maximum handles and gives no sign that there were more, so a test with
  // over ten data objects has to pass a larger maximum.
  std::vector<CK_OBJECT_HANDLE> DataObjects(CK_SESSION_HANDLE session, CK_ULONG maximum = 10,
                                            CK_ULONG *counted = nullptr)
  {
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_ATTRIBUTE match = {CKA_CLASS, &dataClass, sizeof dataClass};
    CK_ULONG ignored = 0;
    // The module refuses a null count pointer with CKR_ARGUMENTS_BAD, so a caller that doesn't
    // want the count gets a local one instead.
    return Search(session, &match, 1, maximum, counted ? counted : &ignored);
  }

  // Creates an AES key with a 32-byte label, a 2-byte id and a 24-byte value;
  // SecretKeyListingReads expects exactly these lengths. The label is passed at its full array
  // size, so the bytes after "key" count too.
  CK_OBJECT_HANDLE CreateSecretKey(bool extractable)
  {
    CK_OBJECT_CLASS keyClass = CKO_SECRET_KEY;
    CK_KEY_TYPE keyType = CKK_AES;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL extract = extractable ? CK_TRUE : CK_FALSE;
    CK_BYTE label[32] = {'k', 'e', 'y'};
    CK_BYTE id[2] = {0x01, 0x02};
    CK_BYTE value[24] = {};
    // The key type is given as CKA_TRV_CREATE_KEY_TYPE here, while the tests read it back as
    // CKA_KEY_TYPE. The class stands last, so creation can't depend on meeting it first.
    CK_ATTRIBUTE attributes[] = {{CKA_LABEL, label, sizeof label},
                                 {CKA_ID, id, sizeof id},
                                 {CKA_ENCRYPT, &yes, 1},
                                 {CKA_EXTRACTABLE, &extract, 1},
                                 {CKA_TRV_CREATE_KEY_TYPE, &keyType, sizeof keyType},
                                 {CKA_VALUE, value, sizeof value},
                                 {CKA_TOKEN, &yes, 1},
                                 {CKA_CLASS, &keyClass, sizeof keyClass}};
    CK_OBJECT_HANDLE key = 0;
    EXPECT_EQ(P11().C_CreateObject(session_, attributes, 8, &key), CKR_OK);
    return key;
  }

};

// Twelve objects lie on both sides of the two limits: a maximum of 10 cuts the count and the list,
// a maximum of 20 gives all 12.
TEST_F(ObjectsTest, CountingSearchReportsAtMostTheMaximum)
{
  std::vector<CK_OBJECT_HANDLE> created;
  for (int i = 0; i < 12; ++i) created.push_back(CreateData(session_, "d" + std::to_string(i)));
  CK_ULONG counted = 0;
  auto found = DataObjects(session_, 10, &counted);
  EXPECT_EQ(counted, 10u);
  // Comparing whole vectors also fixes the order: handles come back in the order of creation, and
  // a cut list keeps the oldest.
  EXPECT_EQ(found, std::vector<CK_OBJECT_HANDLE>(created.begin(), created.begin() + 10));
  found = DataObjects(session_, 20, &counted);
  EXPECT_EQ(counted, 12u);
  EXPECT_EQ(found, created);
}

TEST_F(ObjectsTest, SearchStateRules)
{
  CK_ULONG found = 0;
  CK_OBJECT_HANDLE handle = 0;
  EXPECT_EQ(P11().C_FindObjects(session_, &handle, 1, &found), CKR_OPERATION_NOT_INITIALIZED);
  EXPECT_EQ(P11().C_FindObjectsFinal(session_), CKR_OPERATION_NOT_INITIALIZED);
  ASSERT_EQ(P11().C_FindObjectsInit(session_, nullptr, 0), CKR_OK);
  // The refused second start must not disturb the running search, because C_FindObjectsFinal below
  // still has to end it with CKR_OK.
  EXPECT_EQ(P11().C_FindObjectsInit(session_, nullptr, 0), CKR_OPERATION_ACTIVE);
  EXPECT_EQ(P11().C_FindObjects(session_, &handle, 1, nullptr), CKR_ARGUMENTS_BAD);
  // The search belongs to its session.
  CK_SESSION_HANDLE other = Open(slot1_);
  // session_ still has its search open here, so this succeeds only if the state is kept per
  // session and not per slot or process.
  EXPECT_EQ(P11().C_FindObjectsInit(other, nullptr, 0), CKR_OK);
  EXPECT_EQ(P11().C_FindObjectsFinal(session_), CKR_OK);
  EXPECT_EQ(P11().C_FindObjectsInit(session_, nullptr, 0), CKR_OK);
}

TEST_F(ObjectsTest, PrivateObjectsAreHiddenBeforeLogin)
{
  CK_OBJECT_HANDLE open = CreateData(session_, "public");
  // The last argument makes the object private.
  CK_OBJECT_HANDLE hidden = CreateData(session_, "private", true);
  EXPECT_EQ(DataObjects(session_), (std::vector<CK_OBJECT_HANDLE>{open, hidden}));
  ASSERT_EQ(P11().C_Logout(session_), CKR_OK);
  EXPECT_EQ(DataObjects(session_), (std::vector<CK_OBJECT_HANDLE>{open}));
  CK_ATTRIBUTE label = {CKA_LABEL, nullptr, 0};
  // After the logout the private object's handle gets the same answer as a handle that doesn't
  // exist, for reading and for destroying.
  EXPECT_EQ(P11().C_GetAttributeValue(session_, hidden, &label, 1), CKR_OBJECT_HANDLE_INVALID);
  EXPECT_EQ(P11().C_DestroyObject(session_, hidden), CKR_OBJECT_HANDLE_INVALID);
  // Creating a private object needs the login; nothing is left behind.
  CK_OBJECT_CLASS dataClass = CKO_DATA;
  CK_BBOOL yes = CK_TRUE;
  // CKA_TOKEN is left out, so the refusal comes from CKA_PRIVATE and not from a request to store
  // the object on the token.
  CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_PRIVATE, &yes, 1}};
  CK_OBJECT_HANDLE refused = 0;
  EXPECT_EQ(P11().C_CreateObject(session_, attributes, 2, &refused), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_OK);
  // The login makes the private object visible again, giving the two from the start. A leftover of
  // the refused creation would make it three.
  EXPECT_EQ(DataObjects(session_).size(), 2u);
}

TEST_F(ObjectsTest, AttributeReads)
{
  CK_OBJECT_HANDLE object = CreateData(session_, "twelve bytes");
  CK_BYTE small[4];
  CK_BYTE big[64];
  // With a null buffer the length passed in doesn't matter: the 77 has to be replaced by the real
  // length, which is 0.
  CK_ATTRIBUTE query[] = {{CKA_LABEL, nullptr, 0}, {CKA_APPLICATION, nullptr, 77}};
  ASSERT_EQ(P11().C_GetAttributeValue(session_, object, query, 2), CKR_OK);
  EXPECT_EQ(query[0].ulValueLen, 12u);
  EXPECT_EQ(query[1].ulValueLen, 0u);  // a missing text reads back empty

  // The 12-byte label doesn't fit into 4 bytes, and it comes first, so the second entry shows that
  // the module goes on after a failure.
  CK_ATTRIBUTE tooSmall[] = {{CKA_LABEL, small, sizeof small}, {CKA_PRIVATE, big, sizeof big}};
  EXPECT_EQ(P11().C_GetAttributeValue(session_, object, tooSmall, 2), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(tooSmall[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(tooSmall[1].ulValueLen, 1u);  // the other entries are still answered

  // A data object has no modulus. Both entries can share one buffer because only the second is
  // expected to fill it.
  CK_ATTRIBUTE unknown[] = {{CKA_MODULUS, big, sizeof big}, {CKA_LABEL, big, sizeof big}};
  EXPECT_EQ(P11().C_GetAttributeValue(session_, object, unknown, 2), CKR_ATTRIBUTE_TYPE_INVALID);
  EXPECT_EQ(unknown[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(big), unknown[1].ulValueLen), "twelve bytes");
  EXPECT_EQ(P11().C_GetAttributeValue(session_, 987654, query, 1), CKR_OBJECT_HANDLE_INVALID);
}

TEST_F(ObjectsTest, AttributeChanges)
{
  CK_OBJECT_HANDLE object = CreateData(session_, "before");
  std::string after = "after";
  // "after" is one byte shorter than "before", so a length that wasn't updated would read back as
  // six bytes instead of five. The same change is tried again on the unmodifiable object below.
  CK_ATTRIBUTE change = {CKA_LABEL, after.data(), after.size()};
  ASSERT_EQ(P11().C_SetAttributeValue(session_, object, &change, 1), CKR_OK);
  CK_BYTE buffer[16];
  CK_ATTRIBUTE read = {CKA_LABEL, buffer, sizeof buffer};
  ASSERT_EQ(P11().C_GetAttributeValue(session_, object, &read, 1), CKR_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), read.ulValueLen), "after");

  CK_OBJECT_CLASS dataClass = CKO_DATA;
  CK_BBOOL no = CK_FALSE;
  CK_ATTRIBUTE fixedTemplate[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_MODIFIABLE, &no, 1}};
  CK_OBJECT_HANDLE fixed = 0;
  ASSERT_EQ(P11().C_CreateObject(session_, fixedTemplate, 2, &fixed), CKR_OK);
  EXPECT_EQ(P11().C_SetAttributeValue(session_, fixed, &change, 1), CKR_ATTRIBUTE_READ_ONLY);
}

TEST_F(ObjectsTest, DestroyAndHandlesNotReused)
{
  CK_OBJECT_HANDLE first = CreateData(session_, "one");
  ASSERT_EQ(P11().C_DestroyObject(session_, first), CKR_OK);
  EXPECT_EQ(P11().C_DestroyObject(session_, first), CKR_OBJECT_HANDLE_INVALID);
  EXPECT_EQ(P11().C_DestroyObject(session_, 0), CKR_OBJECT_HANDLE_INVALID);
  // Each object is destroyed before the next is created, so a module that gave out the lowest free
  // handle would return a number already in this set, and insert would report false.
  std::set<CK_OBJECT_HANDLE> seen{first};
  for (int i = 0; i < 5; ++i) {
    CK_OBJECT_HANDLE next = CreateData(session_, "again");
    EXPECT_TRUE(seen.insert(next).second) << next;
    ASSERT_EQ(P11().C_DestroyObject(session_, next), CKR_OK);
  }
}

TEST_F(ObjectsTest, ReadOnlySessionCannotChangeTheToken)
{
  // Without CKF_RW_SESSION the session is read-only, although the user is logged in on the same
  // token through session_.
  CK_SESSION_HANDLE readOnly = Open(slot1_, CKF_SERIAL_SESSION);
  CK_OBJECT_CLASS dataClass = CKO_DATA;
  CK_BBOOL onToken = CK_TRUE;
  CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &dataClass, sizeof dataClass}, {CKA_TOKEN, &onToken, 1}};
  CK_OBJECT_HANDLE object = 0;
  EXPECT_EQ(P11().C_CreateObject(readOnly, attributes, 2, &object), CKR_SESSION_READ_ONLY);
  // The object is created through the read-write session_, so only the destroying can be refused
  // here.
  EXPECT_EQ(P11().C_DestroyObject(readOnly, CreateData(session_, "x")), CKR_SESSION_READ_ONLY);
}

TEST_F(ObjectsTest, SecretKeyListingReads)
{
  CK_OBJECT_HANDLE key = CreateSecretKey(true);
  CK_KEY_TYPE type = 0;
  CK_ULONG valueLength = 0;
  // CKA_VALUE_LEN stays last, so that passing a count of 3 below leaves out just that entry.
  CK_ATTRIBUTE read[] = {{CKA_LABEL, nullptr, 0},
                         {CKA_ID, nullptr, 0},
                         {CKA_KEY_TYPE, &type, sizeof type},
                         {CKA_VALUE_LEN, &valueLength, sizeof valueLength}};
  ASSERT_EQ(P11().C_GetAttributeValue(session_, key, read, 4), CKR_OK);
  EXPECT_EQ(read[0].ulValueLen, 32u);
  EXPECT_EQ(read[1].ulValueLen, 2u);
  EXPECT_EQ(type, static_cast<CK_KEY_TYPE>(CKK_AES));
  EXPECT_EQ(valueLength, 24u);

  CK_OBJECT_HANDLE locked = CreateSecretKey(false);
  // Cleared so that the check below proves a new write and doesn't see the type left by the first
  // read.
  type = 0;
  EXPECT_EQ(P11().C_GetAttributeValue(session_, locked, read, 4), CKR_KEY_UNEXTRACTABLE);
  EXPECT_EQ(type, static_cast<CK_KEY_TYPE>(CKK_AES));  // still filled
  EXPECT_EQ(read[3].ulValueLen, CK_UNAVAILABLE_INFORMATION);
  // The same key without the length entry reads without an error, so only CKA_VALUE_LEN caused the
  // refusal.
  EXPECT_EQ(P11().C_GetAttributeValue(session_, locked, read, 3), CKR_OK);
}

// Whatever else fails in the same read, the value length of an unextractable key says so.
TEST_F(ObjectsTest, UnextractableAnswerWinsOverOtherFailures)
{
  CK_OBJECT_HANDLE locked = CreateSecretKey(false);
  CK_BYTE label[4];
  CK_BYTE value[32];
  CK_BBOOL encrypt = CK_FALSE;
  CK_ULONG valueLength = 0;
  // The label would fail as too small and the value as sensitive, and both stand before the
  // length. The expected code therefore can't come from reporting the first failure.
  CK_ATTRIBUTE read[] = {{CKA_LABEL, label, sizeof label},
                         {CKA_VALUE, value, sizeof value},
                         {CKA_ENCRYPT, &encrypt, 1},
                         {CKA_VALUE_LEN, &valueLength, sizeof valueLength}};
  EXPECT_EQ(P11().C_GetAttributeValue(session_, locked, read, 4), CKR_KEY_UNEXTRACTABLE);
  EXPECT_EQ(read[0].ulValueLen, CK_UNAVAILABLE_INFORMATION);  // too small
  EXPECT_EQ(read[1].ulValueLen, CK_UNAVAILABLE_INFORMATION);  // sensitive
  EXPECT_EQ(encrypt, CK_TRUE);
  EXPECT_EQ(read[2].ulValueLen, 1u);
  EXPECT_EQ(read[3].ulValueLen, CK_UNAVAILABLE_INFORMATION);
}

TEST_F(ObjectsTest, SecretKeyLimitAndLength)
{
  // With a limit of 1 the next key takes the only place, and the one after it gets
  // CKR_DEVICE_MEMORY.
  ChangeDevices([&](simtoken::DeviceState &s) { simtoken::FindReader(s, slot1_)->token->secretKeyLimit = 1; });
  CreateSecretKey(true);
  CK_OBJECT_CLASS keyClass = CKO_SECRET_KEY;
  CK_KEY_TYPE keyType = CKK_AES;
  CK_BYTE value[24] = {};
  CK_BBOOL onToken = CK_TRUE;
  CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &keyClass, sizeof keyClass},
                               {CKA_TRV_CREATE_KEY_TYPE, &keyType, sizeof keyType},
                               {CKA_VALUE, value, sizeof value},
                               {CKA_TOKEN, &onToken, 1}};
  CK_OBJECT_HANDLE key = 0;
  EXPECT_EQ(P11().C_CreateObject(session_, attributes, 4, &key), CKR_DEVICE_MEMORY);
  // Room is made again so that the length alone decides the next answer.
  ChangeDevices([&](simtoken::DeviceState &s) { simtoken::FindReader(s, slot1_)->token->secretKeyLimit = 5; });
  // Entry 2 is CKA_VALUE. AES keys have 16, 24 or 32 bytes, so 20 is refused, and it stays within
  // the 24-byte buffer.
  attributes[2].ulValueLen = 20;
  EXPECT_EQ(P11().C_CreateObject(session_, attributes, 4, &key), CKR_TRV_KEY_LENGTH_UNSUPPORTED);
}

TEST_F(ObjectsTest, VendorAttributesAndKeyPairs)
{
  CK_OBJECT_CLASS certClass = CKO_CERTIFICATE;
  CK_BBOOL onToken = CK_TRUE;
  CK_BYTE subject[] = {0x30, 0x00};
  CK_BYTE der[] = {0x30, 0x03, 0x02, 0x01, 0x01};
  CK_ATTRIBUTE certTemplate[] = {{CKA_CLASS, &certClass, sizeof certClass},
                                 {CKA_TOKEN, &onToken, 1},
                                 {CKA_SUBJECT, subject, sizeof subject},
                                 {CKA_VALUE, der, sizeof der}};
  CK_OBJECT_HANDLE cert = 0;
  ASSERT_EQ(P11().C_CreateObject(session_, certTemplate, 4, &cert), CKR_OK);
  // Neither CK_TRUE nor CK_FALSE, so the 0 expected below must have been written by the module.
  CK_BYTE flag = 0xEE;
  CK_ATTRIBUTE defaultCert = {CKA_TRV_DEFAULT_CERTIFICATE, &flag, 1};
  ASSERT_EQ(P11().C_GetAttributeValue(session_, cert, &defaultCert, 1), CKR_OK);
  EXPECT_EQ(flag, 0);

  // Both halves get the same modulus and public exponent, the only key material their two
  // templates have in common.
  CK_BYTE modulus[64];
  std::memset(modulus, 0xC3, sizeof modulus);
  CK_BYTE exponent[] = {0x01, 0x00, 0x01};
  CK_OBJECT_HANDLE keys[2];
  CK_BYTE index[2];
  // This order fixes the positions used below: 0 is the private key, 1 the public key.
  const CK_OBJECT_CLASS classes[] = {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY};
  CK_BYTE privateExponent[64] = {0x42};
  for (int i = 0; i < 2; ++i) {
    CK_OBJECT_CLASS keyClass = classes[i];
    CK_ATTRIBUTE key[] = {{CKA_CLASS, &keyClass, sizeof keyClass},
                          {CKA_TOKEN, &onToken, 1},
                          {CKA_MODULUS, modulus, sizeof modulus},
                          {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
                          {CKA_PRIVATE_EXPONENT, privateExponent, sizeof privateExponent}};
    // The count of 4 drops the last entry, so the private exponent must stay at the end for the
    // public key to be created without it.
    ASSERT_EQ(P11().C_CreateObject(session_, key, keyClass == CKO_PRIVATE_KEY ? 5 : 4, &keys[i]), CKR_OK);
    CK_ATTRIBUTE read = {CKA_TRV_KEY_INDEX, &index[i], 1};
    ASSERT_EQ(P11().C_GetAttributeValue(session_, keys[i], &read, 1), CKR_OK);
  }
  // The indexes have to differ, or the lookups below would also pass if the module just returned
  // the index it was given.
  EXPECT_NE(index[0], index[1]);
  CK_BYTE partner = 0xEE;
  ASSERT_EQ(Vendor().C_TRV_FindPriPubKey(session_, CK_TRV_FIND_PUBLIC_OF_PRIVATE, index[0], &partner), CKR_OK);
  EXPECT_EQ(partner, index[1]);
  ASSERT_EQ(Vendor().C_TRV_FindPriPubKey(session_, CK_TRV_FIND_PRIVATE_OF_PUBLIC, index[1], &partner), CKR_OK);
  EXPECT_EQ(partner, index[0]);
  // An index without a partner is no error: the call returns CKR_OK and sets the partner to 0.
  ASSERT_EQ(Vendor().C_TRV_FindPriPubKey(session_, CK_TRV_FIND_PRIVATE_OF_PUBLIC, 200, &partner), CKR_OK);
  EXPECT_EQ(partner, 0);
  // The private key's material stays on the token.
  CK_ATTRIBUTE secret = {CKA_PRIVATE_EXPONENT, nullptr, 0};
  // Even asking for the length alone, with a null buffer, is refused.
  EXPECT_EQ(P11().C_GetAttributeValue(session_, keys[0], &secret, 1), CKR_ATTRIBUTE_SENSITIVE);
  EXPECT_EQ(secret.ulValueLen, CK_UNAVAILABLE_INFORMATION);
}

}  // namespace
