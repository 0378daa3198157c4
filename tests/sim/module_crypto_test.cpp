#include "module_fixture.h"
#include "simtoken/state_store.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using simtest::kPin;
using simtest::ModuleTest;

class CryptoTest : public simtest::LoggedInTest {
 protected:
  // Returns the module's code instead of asserting it, so a test can also expect a refusal. The
  // handles stay 0 until a generation succeeds.
  CK_RV GenerateKeys(bool decrypt = true)
  {
    CK_MECHANISM mechanism = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
    CK_ULONG bits = 1024;
    // Big-endian bytes: 0x010001 is 65537.
    CK_BYTE exponent[] = {0x01, 0x00, 0x01};
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL decryptFlag = decrypt ? CK_TRUE : CK_FALSE;
    // Both templates carry the same id, which ties the two halves of the pair together.
    CK_BYTE id[] = {0x11, 0x22};
    CK_ATTRIBUTE publicTemplate[] = {{CKA_TOKEN, &yes, 1},
                                     {CKA_VERIFY, &yes, 1},
                                     {CKA_ENCRYPT, &yes, 1},
                                     {CKA_MODULUS, nullptr, 128},  // asks for nothing
                                     {CKA_MODULUS_BITS, &bits, sizeof bits},
                                     {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
                                     {CKA_ID, id, sizeof id}};
    CK_ATTRIBUTE privateTemplate[] = {{CKA_TOKEN, &yes, 1}, {CKA_SIGN, &yes, 1}, {CKA_DECRYPT, &decryptFlag, 1},
                                      {CKA_ID, id, sizeof id}};
    // The counts 7 and 4 are the lengths of the two templates and must change with them.
    return P11().C_GenerateKeyPair(session_, &mechanism, publicTemplate, 7, privateTemplate, 4, &public_,
                                   &private_);
  }

  // The vendor pairing call takes one-byte key indexes, not object handles, so the handle is
  // translated through this attribute.
  CK_BYTE KeyIndex(CK_OBJECT_HANDLE key)
  {
    CK_BYTE index = 0;
    CK_ATTRIBUTE read = {CKA_TRV_KEY_INDEX, &index, 1};
    EXPECT_EQ(P11().C_GetAttributeValue(session_, key, &read, 1), CKR_OK);
    return index;
  }

  CK_OBJECT_HANDLE public_ = 0;
  CK_OBJECT_HANDLE private_ = 0;
  CK_MECHANISM rsaPkcs_ = {CKM_RSA_PKCS, nullptr, 0};
};

TEST_F(CryptoTest, MechanismList)
{
  CK_ULONG count = 0;
  // A null list asks only for the count, which then sizes the buffer for the second call.
  ASSERT_EQ(P11().C_GetMechanismList(slot1_, nullptr, &count), CKR_OK);
  ASSERT_EQ(count, 2u);
  std::vector<CK_MECHANISM_TYPE> mechanisms(count);
  ASSERT_EQ(P11().C_GetMechanismList(slot1_, mechanisms.data(), &count), CKR_OK);
  // Comparing vectors fixes the order of the mechanisms as well as their number.
  EXPECT_EQ(mechanisms, (std::vector<CK_MECHANISM_TYPE>{CKM_RSA_PKCS_KEY_PAIR_GEN, CKM_RSA_PKCS}));
  CK_MECHANISM_INFO info;
  ASSERT_EQ(P11().C_GetMechanismInfo(slot1_, CKM_RSA_PKCS, &info), CKR_OK);
  EXPECT_TRUE(info.flags & CKF_SIGN);
  EXPECT_EQ(P11().C_GetMechanismInfo(slot1_, CKM_SHA256, &info), CKR_MECHANISM_INVALID);
}

TEST_F(CryptoTest, KeyPairIsPairedAndReadable)
{
  ASSERT_EQ(GenerateKeys(), CKR_OK);
  CK_BYTE partner = 0;
  ASSERT_EQ(Vendor().C_TRV_FindPriPubKey(session_, CK_TRV_FIND_PUBLIC_OF_PRIVATE, KeyIndex(private_), &partner),
            CKR_OK);
  EXPECT_EQ(partner, KeyIndex(public_));
  CK_ULONG bits = 0;
  CK_BYTE exponent[8];
  // A null pointer asks for the length alone: a 1024-bit modulus takes 1024 / 8 = 128 bytes.
  CK_ATTRIBUTE read[] = {{CKA_MODULUS, nullptr, 0},
                         {CKA_MODULUS_BITS, &bits, sizeof bits},
                         {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent}};
  ASSERT_EQ(P11().C_GetAttributeValue(session_, public_, read, 3), CKR_OK);
  EXPECT_EQ(read[0].ulValueLen, 128u);
  EXPECT_EQ(bits, 1024u);
  // The buffer holds 8 bytes, so the returned length, here 3, decides how many of them count.
  EXPECT_EQ(std::vector<CK_BYTE>(exponent, exponent + read[2].ulValueLen), (std::vector<CK_BYTE>{1, 0, 1}));
}

TEST_F(CryptoTest, KeyPairNeedsTheLogin)
{
  ASSERT_EQ(P11().C_Logout(session_), CKR_OK);
  EXPECT_EQ(GenerateKeys(), CKR_USER_NOT_LOGGED_IN);
}

TEST_F(CryptoTest, SignAndVerify)
{
  ASSERT_EQ(GenerateKeys(), CKR_OK);
  // CKM_RSA_PKCS pads the data without hashing it. PKCS #1 padding needs 11 bytes, so a 128-byte
  // key takes at most 117, and 51 fit.
  std::vector<CK_BYTE> digestInfo(51, 0x5C);
  ASSERT_EQ(P11().C_SignInit(session_, &rsaPkcs_, private_), CKR_OK);
  EXPECT_EQ(P11().C_SignInit(session_, &rsaPkcs_, private_), CKR_OPERATION_ACTIVE);
  CK_ULONG length = 0;
  // Neither this length query nor the call with the short buffer may end the operation: the full
  // call below succeeds without another init.
  ASSERT_EQ(P11().C_Sign(session_, digestInfo.data(), digestInfo.size(), nullptr, &length), CKR_OK);
  EXPECT_EQ(length, 128u);
  std::vector<CK_BYTE> signature(length);
  CK_ULONG small = 10;
  EXPECT_EQ(P11().C_Sign(session_, digestInfo.data(), digestInfo.size(), signature.data(), &small),
            CKR_BUFFER_TOO_SMALL);
  ASSERT_EQ(P11().C_Sign(session_, digestInfo.data(), digestInfo.size(), signature.data(), &length), CKR_OK);
  EXPECT_EQ(P11().C_Sign(session_, digestInfo.data(), digestInfo.size(), signature.data(), &length),
            CKR_OPERATION_NOT_INITIALIZED);  // the signature completed the operation

  ASSERT_EQ(P11().C_VerifyInit(session_, &rsaPkcs_, public_), CKR_OK);
  EXPECT_EQ(P11().C_Verify(session_, digestInfo.data(), digestInfo.size(), signature.data(), length), CKR_OK);
  // One flipped bit is enough to make the signature invalid. The first verification ended its
  // operation, so a new init is needed.
  signature[3] ^= 0x01;
  ASSERT_EQ(P11().C_VerifyInit(session_, &rsaPkcs_, public_), CKR_OK);
  EXPECT_EQ(P11().C_Verify(session_, digestInfo.data(), digestInfo.size(), signature.data(), length),
            CKR_SIGNATURE_INVALID);
}

// A state file put in place from elsewhere (a backup, another machine's copy) may carry the
// very generation the module last saw: a key is that of the file now in place, never one the
// module parsed from the file before.
TEST_F(CryptoTest, AStateFilePutInPlaceWithTheSameGenerationSignsWithItsOwnKeys)
{
  ASSERT_EQ(GenerateKeys(), CKR_OK);
  const CK_OBJECT_HANDLE firstPublic = public_, firstPrivate = private_;
  ASSERT_EQ(GenerateKeys(), CKR_OK);
  std::vector<CK_BYTE> digestInfo(51, 0x3A);
  auto sign = [&](CK_OBJECT_HANDLE key) {
    std::vector<CK_BYTE> signature(128);
    CK_ULONG length = signature.size();
    EXPECT_EQ(P11().C_SignInit(session_, &rsaPkcs_, key), CKR_OK);
    EXPECT_EQ(P11().C_Sign(session_, digestInfo.data(), digestInfo.size(), signature.data(), &length), CKR_OK);
    signature.resize(length);
    return signature;
  };
  sign(firstPrivate);  // the module now holds the first pair's private key parsed

  // The same state, the two pairs' key material swapped under their handles, the generation
  // as it was; put in place by rename, as a copy would be.
  const std::string path = simtoken::StateStore(Root()).FilePath();
  std::ifstream in(path);
  nlohmann::json state = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  in.close();
  std::map<unsigned long, nlohmann::json *> byHandle;
  for (auto &reader : state["readers"]) {
    if (!reader["token"].is_object()) continue;
    for (auto &object : reader["token"]["objects"]) byHandle[object["handle"].get<unsigned long>()] = &object["attributes"];
  }
  ASSERT_EQ(byHandle.count(firstPrivate) + byHandle.count(private_) + byHandle.count(firstPublic) + byHandle.count(public_), 4u);
  std::swap(*byHandle[firstPrivate], *byHandle[private_]);
  std::swap(*byHandle[firstPublic], *byHandle[public_]);
  const std::string copy = path + ".copy";
  std::ofstream(copy) << state.dump(1);
  ASSERT_EQ(std::rename(copy.c_str(), path.c_str()), 0);

  std::vector<CK_BYTE> signature = sign(firstPrivate);
  ASSERT_EQ(P11().C_VerifyInit(session_, &rsaPkcs_, firstPublic), CKR_OK);
  EXPECT_EQ(P11().C_Verify(session_, digestInfo.data(), digestInfo.size(), signature.data(), signature.size()), CKR_OK)
      << "signed with the key parsed from the file that was replaced";
}

TEST_F(CryptoTest, EncryptAndDecrypt)
{
  ASSERT_EQ(GenerateKeys(), CKR_OK);
  std::vector<CK_BYTE> secret = {'t', 'o', 'p'};
  ASSERT_EQ(P11().C_EncryptInit(session_, &rsaPkcs_, public_), CKR_OK);
  std::vector<CK_BYTE> encrypted(128);
  // In and out: the room in the buffer before the call, the bytes written after it.
  CK_ULONG length = encrypted.size();
  ASSERT_EQ(P11().C_Encrypt(session_, secret.data(), secret.size(), encrypted.data(), &length), CKR_OK);
  ASSERT_EQ(P11().C_DecryptInit(session_, &rsaPkcs_, private_), CKR_OK);
  std::vector<CK_BYTE> decrypted(128);
  CK_ULONG plain = decrypted.size();
  ASSERT_EQ(P11().C_Decrypt(session_, encrypted.data(), length, decrypted.data(), &plain), CKR_OK);
  // The buffer is as long as the key, so it is cut to the 3 bytes of plain text before the
  // comparison.
  decrypted.resize(plain);
  EXPECT_EQ(decrypted, secret);
}

TEST_F(CryptoTest, KeyRulesAtInit)
{
  // The private key is generated with CKA_DECRYPT false, so the refusal comes at the init call,
  // before any data is passed.
  ASSERT_EQ(GenerateKeys(false), CKR_OK);
  EXPECT_EQ(P11().C_DecryptInit(session_, &rsaPkcs_, private_), CKR_KEY_FUNCTION_NOT_PERMITTED);
  EXPECT_EQ(P11().C_SignInit(session_, &rsaPkcs_, public_), CKR_KEY_TYPE_INCONSISTENT);
  CK_MECHANISM other = {CKM_SHA256_RSA_PKCS, nullptr, 0};
  EXPECT_EQ(P11().C_SignInit(session_, &other, private_), CKR_MECHANISM_INVALID);
  EXPECT_EQ(P11().C_SignInit(session_, &rsaPkcs_, 424242), CKR_KEY_HANDLE_INVALID);
  ASSERT_EQ(P11().C_Logout(session_), CKR_OK);
  EXPECT_EQ(P11().C_SignInit(session_, &rsaPkcs_, private_), CKR_KEY_HANDLE_INVALID);  // hidden now
}

}  // namespace

namespace {

// Each multi-part call the module does not serve, after its Init: CKR_FUNCTION_NOT_SUPPORTED,
// and the operation is over, so that a new Init succeeds and the single-part call works.
TEST_F(CryptoTest, AnUnservedMultiPartCallEndsItsOperation)
{
  ASSERT_EQ(GenerateKeys(), CKR_OK);
  CK_BYTE part[16] = {1, 2, 3};
  CK_BYTE out[256];
  CK_ULONG outLength = sizeof out;
  const struct {
    const char *name;
    bool usePrivate;
    CK_RV (*init)(CK_FUNCTION_LIST &, CK_SESSION_HANDLE, CK_MECHANISM *, CK_OBJECT_HANDLE);
    std::function<CK_RV(CK_FUNCTION_LIST &, CK_SESSION_HANDLE)> call;
  } cases[] = {
      {"C_SignUpdate", true, [](CK_FUNCTION_LIST &p, CK_SESSION_HANDLE s, CK_MECHANISM *m, CK_OBJECT_HANDLE k) {
         return p.C_SignInit(s, m, k); }, [&](CK_FUNCTION_LIST &p, CK_SESSION_HANDLE s) {
         return p.C_SignUpdate(s, part, sizeof part); }},
      {"C_SignFinal", true, [](CK_FUNCTION_LIST &p, CK_SESSION_HANDLE s, CK_MECHANISM *m, CK_OBJECT_HANDLE k) {
         return p.C_SignInit(s, m, k); }, [&](CK_FUNCTION_LIST &p, CK_SESSION_HANDLE s) {
         return p.C_SignFinal(s, out, &outLength); }},
      {"C_VerifyUpdate", false, [](CK_FUNCTION_LIST &p, CK_SESSION_HANDLE s, CK_MECHANISM *m, CK_OBJECT_HANDLE k) {
         return p.C_VerifyInit(s, m, k); }, [&](CK_FUNCTION_LIST &p, CK_SESSION_HANDLE s) {
         return p.C_VerifyUpdate(s, part, sizeof part); }},
      {"C_VerifyFinal", false, [](CK_FUNCTION_LIST &p, CK_SESSION_HANDLE s, CK_MECHANISM *m, CK_OBJECT_HANDLE k) {
         return p.C_VerifyInit(s, m, k); }, [&](CK_FUNCTION_LIST &p, CK_SESSION_HANDLE s) {
         return p.C_VerifyFinal(s, out, 128); }},
      {"C_EncryptUpdate", false, [](CK_FUNCTION_LIST &p, CK_SESSION_HANDLE s, CK_MECHANISM *m, CK_OBJECT_HANDLE k) {
         return p.C_EncryptInit(s, m, k); }, [&](CK_FUNCTION_LIST &p, CK_SESSION_HANDLE s) {
         return p.C_EncryptUpdate(s, part, sizeof part, out, &outLength); }},
      {"C_EncryptFinal", false, [](CK_FUNCTION_LIST &p, CK_SESSION_HANDLE s, CK_MECHANISM *m, CK_OBJECT_HANDLE k) {
         return p.C_EncryptInit(s, m, k); }, [&](CK_FUNCTION_LIST &p, CK_SESSION_HANDLE s) {
         return p.C_EncryptFinal(s, out, &outLength); }},
      {"C_DecryptUpdate", true, [](CK_FUNCTION_LIST &p, CK_SESSION_HANDLE s, CK_MECHANISM *m, CK_OBJECT_HANDLE k) {
         return p.C_DecryptInit(s, m, k); }, [&](CK_FUNCTION_LIST &p, CK_SESSION_HANDLE s) {
         return p.C_DecryptUpdate(s, part, sizeof part, out, &outLength); }},
      {"C_DecryptFinal", true, [](CK_FUNCTION_LIST &p, CK_SESSION_HANDLE s, CK_MECHANISM *m, CK_OBJECT_HANDLE k) {
         return p.C_DecryptInit(s, m, k); }, [&](CK_FUNCTION_LIST &p, CK_SESSION_HANDLE s) {
         return p.C_DecryptFinal(s, out, &outLength); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const CK_OBJECT_HANDLE key = c.usePrivate ? private_ : public_;
    ASSERT_EQ(c.init(P11(), session_, &rsaPkcs_, key), CKR_OK);
    EXPECT_EQ(c.call(P11(), session_), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(c.init(P11(), session_, &rsaPkcs_, key), CKR_OK) << "the operation is still active";
    // The single-part call ends the new one; then nothing is left active.
    CK_ULONG length = sizeof out;
    if (std::string(c.name).rfind("C_Sign", 0) == 0)
      EXPECT_EQ(P11().C_Sign(session_, part, sizeof part, out, &length), CKR_OK);
    else if (std::string(c.name).rfind("C_Verify", 0) == 0)
      EXPECT_EQ(P11().C_Verify(session_, part, sizeof part, std::vector<CK_BYTE>(128).data(), 128),
                CKR_SIGNATURE_INVALID);
    else if (std::string(c.name).rfind("C_Encrypt", 0) == 0)
      EXPECT_EQ(P11().C_Encrypt(session_, part, sizeof part, out, &length), CKR_OK);
    else
      EXPECT_EQ(P11().C_Decrypt(session_, part, 1, out, &length), CKR_ENCRYPTED_DATA_LEN_RANGE);
    EXPECT_EQ(c.init(P11(), session_, &rsaPkcs_, key), CKR_OK);
    EXPECT_EQ(c.call(P11(), session_), CKR_FUNCTION_NOT_SUPPORTED);
  }
  // Without an operation of its kind the call answers the same and ends nothing else.
  ASSERT_EQ(P11().C_SignInit(session_, &rsaPkcs_, private_), CKR_OK);
  EXPECT_EQ(P11().C_VerifyUpdate(session_, part, sizeof part), CKR_FUNCTION_NOT_SUPPORTED);
  EXPECT_EQ(P11().C_SignInit(session_, &rsaPkcs_, private_), CKR_OPERATION_ACTIVE);
}

// A call that fails ends its operation; a too small buffer and a length query do not.
TEST_F(CryptoTest, AFailedCallEndsItsOperation)
{
  ASSERT_EQ(GenerateKeys(), CKR_OK);
  std::vector<CK_BYTE> data(20, 0x33);
  std::vector<CK_BYTE> big(200, 0x33);  // more than a 1024-bit key signs
  CK_BYTE out[128];
  CK_ULONG length = sizeof out;
  const struct {
    const char *name;
    std::function<CK_RV()> call;
    CK_RV expected;
    bool ends;
  } cases[] = {
      {"length query", [&] { length = 0; return P11().C_Sign(session_, data.data(), data.size(), nullptr, &length); },
       CKR_OK, false},
      {"too small", [&] { length = 1; return P11().C_Sign(session_, data.data(), data.size(), out, &length); },
       CKR_BUFFER_TOO_SMALL, false},
      {"data too long", [&] { length = sizeof out; return P11().C_Sign(session_, big.data(), big.size(), out, &length); },
       CKR_DATA_LEN_RANGE, true},
      {"no length", [&] { return P11().C_Sign(session_, data.data(), data.size(), out, nullptr); },
       CKR_ARGUMENTS_BAD, true},
      {"no data", [&] { length = sizeof out; return P11().C_Sign(session_, nullptr, 4, out, &length); },
       CKR_ARGUMENTS_BAD, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(P11().C_SignInit(session_, &rsaPkcs_, private_), CKR_OK);
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(P11().C_SignInit(session_, &rsaPkcs_, private_), c.ends ? CKR_OK : CKR_OPERATION_ACTIVE);
    length = sizeof out;
    EXPECT_EQ(P11().C_Sign(session_, data.data(), data.size(), out, &length), CKR_OK);
  }
  ASSERT_EQ(P11().C_VerifyInit(session_, &rsaPkcs_, public_), CKR_OK);
  EXPECT_EQ(P11().C_Verify(session_, nullptr, 4, out, sizeof out), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(P11().C_VerifyInit(session_, &rsaPkcs_, public_), CKR_OK);
}

}  // namespace
