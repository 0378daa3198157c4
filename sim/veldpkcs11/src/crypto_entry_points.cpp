// The entry points of mechanisms, key pairs and CKM_RSA_PKCS. Each only forwards.
#include "call_frame.h"
#include "calls.h"
#include "export.h"

using veldsim::Call;
using veldsim::CallArgs;
using Kind = veldsim::CryptoOperation::Kind;

// The lambda captures by reference, which holds because Call runs the body before it returns. The
// CallArgs temporary likewise lives until the end of the full expression, so the frame can keep a
// reference to it.
VELDSIM_EXPORT CK_RV C_GetMechanismList(CK_SLOT_ID slotId, CK_MECHANISM_TYPE_PTR mechanisms, CK_ULONG_PTR count)
{
  return Call("C_GetMechanismList", CallArgs().Add("slotID", slotId),
              [&] { return veldsim::GetMechanismList(slotId, mechanisms, count); });
}

VELDSIM_EXPORT CK_RV C_GetMechanismInfo(CK_SLOT_ID slotId, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info)
{
  // The mechanism type is journaled as the number the caller passed, before GetMechanismInfo
  // decides whether it is known.
  return Call("C_GetMechanismInfo", CallArgs().Add("slotID", slotId).Add("type", type),
              [&] { return veldsim::GetMechanismInfo(slotId, type, info); });
}

VELDSIM_EXPORT CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                       CK_ATTRIBUTE_PTR publicTemplate, CK_ULONG publicCount,
                                       CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                                       CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey)
{
  // Only the two attribute counts are journaled. The templates have not been checked for null at
  // this point, and their values stay out of the journal.
  return Call("C_GenerateKeyPair",
              CallArgs().Add("hSession", session).Add("ulPublicKeyAttributeCount", publicCount)
                  .Add("ulPrivateKeyAttributeCount", privateCount),
              [&] {
                return veldsim::GenerateKeyPair(session, mechanism, publicTemplate, publicCount, privateTemplate,
                                                privateCount, publicKey, privateKey);
              });
}

VELDSIM_EXPORT CK_RV C_SignInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key)
{
  // The mechanism is not journaled: it is a pointer that CryptoInit checks for null, and reading
  // it here would come before that check. The name string is also what the frame uses to find
  // delays and faults, so it must match the exported function.
  return Call("C_SignInit", CallArgs().Add("hSession", session).Add("hKey", key),
              [&] { return veldsim::CryptoInit(Kind::Sign, session, mechanism, key); });
}

VELDSIM_EXPORT CK_RV C_Sign(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature,
                            CK_ULONG_PTR signatureLength)
{
  // A length query and the call that fetches the signature are two separate frames, each with its
  // own journal entry and its own chance of a fault. An injected fault returns before the body
  // runs, so the session's operation stays active.
  return Call("C_Sign", CallArgs().Add("hSession", session).Add("ulDataLen", dataLength),
              [&] { return veldsim::CryptoRun(Kind::Sign, session, data, dataLength, signature, signatureLength); });
}

VELDSIM_EXPORT CK_RV C_VerifyInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key)
{
  // Uses the same CryptoInit as signing; Kind::Verify makes it ask for a public key with
  // CKA_VERIFY.
  return Call("C_VerifyInit", CallArgs().Add("hSession", session).Add("hKey", key),
              [&] { return veldsim::CryptoInit(Kind::Verify, session, mechanism, key); });
}

VELDSIM_EXPORT CK_RV C_Verify(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLength,
                              CK_BYTE_PTR signature, CK_ULONG signatureLength)
{
  // Verification has its own function instead of CryptoRun, as it takes two inputs and returns
  // only a code. The signature length is not journaled.
  return Call("C_Verify", CallArgs().Add("hSession", session).Add("ulDataLen", dataLength),
              [&] { return veldsim::Verify(session, data, dataLength, signature, signatureLength); });
}

VELDSIM_EXPORT CK_RV C_EncryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key)
{
  // Needs a public key with CKA_ENCRYPT. A login is required only if that key is itself a private
  // object.
  return Call("C_EncryptInit", CallArgs().Add("hSession", session).Add("hKey", key),
              [&] { return veldsim::CryptoInit(Kind::Encrypt, session, mechanism, key); });
}

VELDSIM_EXPORT CK_RV C_Encrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLength,
                               CK_BYTE_PTR encrypted, CK_ULONG_PTR encryptedLength)
{
  // Of the data only its length reaches the journal, never the plaintext.
  return Call("C_Encrypt", CallArgs().Add("hSession", session).Add("ulDataLen", dataLength),
              [&] { return veldsim::CryptoRun(Kind::Encrypt, session, data, dataLength, encrypted, encryptedLength); });
}

VELDSIM_EXPORT CK_RV C_DecryptInit(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key)
{
  // Needs a private key with CKA_DECRYPT; if the key is a private object, it is found only while
  // the normal user is logged in.
  return Call("C_DecryptInit", CallArgs().Add("hSession", session).Add("hKey", key),
              [&] { return veldsim::CryptoInit(Kind::Decrypt, session, mechanism, key); });
}

VELDSIM_EXPORT CK_RV C_Decrypt(CK_SESSION_HANDLE session, CK_BYTE_PTR encrypted, CK_ULONG encryptedLength,
                               CK_BYTE_PTR data, CK_ULONG_PTR dataLength)
{
  // The journal name differs from the other calls because the input here is the ciphertext. The
  // decrypted output is not journaled, and CryptoRun holds its own copy of it in WipedBytes.
  return Call("C_Decrypt", CallArgs().Add("hSession", session).Add("ulEncryptedDataLen", encryptedLength),
              [&] { return veldsim::CryptoRun(Kind::Decrypt, session, encrypted, encryptedLength, data, dataLength); });
}

// The multi-part forms: not served, each ends the operation it would have continued.
VELDSIM_EXPORT CK_RV C_SignUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG partLength)
{
  // After C_SignInit, this call answers CKR_FUNCTION_NOT_SUPPORTED and clears the operation. A
  // C_Sign straight after it then answers CKR_OPERATION_NOT_INITIALIZED, so the caller has to
  // repeat C_SignInit first.
  return Call("C_SignUpdate", CallArgs().Add("hSession", session).Add("ulPartLen", partLength),
              [&] { return veldsim::UnservedPart(Kind::Sign, session); });
}

VELDSIM_EXPORT CK_RV C_SignFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG_PTR)
{
  // The buffer and length parameters are unnamed because nothing reads them; null pointers
  // therefore make no difference to the result.
  return Call("C_SignFinal", CallArgs().Add("hSession", session),
              [&] { return veldsim::UnservedPart(Kind::Sign, session); });
}

VELDSIM_EXPORT CK_RV C_VerifyUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG partLength)
{
  // Ends a verification only. With a signing operation active, EndOperation sees another kind and
  // leaves it in place.
  return Call("C_VerifyUpdate", CallArgs().Add("hSession", session).Add("ulPartLen", partLength),
              [&] { return veldsim::UnservedPart(Kind::Verify, session); });
}

VELDSIM_EXPORT CK_RV C_VerifyFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG)
{
  return Call("C_VerifyFinal", CallArgs().Add("hSession", session),
              [&] { return veldsim::UnservedPart(Kind::Verify, session); });
}

VELDSIM_EXPORT CK_RV C_EncryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG partLength, CK_BYTE_PTR,
                                     CK_ULONG_PTR)
{
  // The output parameters are not written, so the caller's length variable keeps its value.
  return Call("C_EncryptUpdate", CallArgs().Add("hSession", session).Add("ulPartLen", partLength),
              [&] { return veldsim::UnservedPart(Kind::Encrypt, session); });
}

VELDSIM_EXPORT CK_RV C_EncryptFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG_PTR)
{
  return Call("C_EncryptFinal", CallArgs().Add("hSession", session),
              [&] { return veldsim::UnservedPart(Kind::Encrypt, session); });
}

VELDSIM_EXPORT CK_RV C_DecryptUpdate(CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG partLength, CK_BYTE_PTR,
                                     CK_ULONG_PTR)
{
  // The part length is journaled even though the part is not processed, so a test can see what the
  // application tried to send.
  return Call("C_DecryptUpdate", CallArgs().Add("hSession", session).Add("ulEncryptedPartLen", partLength),
              [&] { return veldsim::UnservedPart(Kind::Decrypt, session); });
}

VELDSIM_EXPORT CK_RV C_DecryptFinal(CK_SESSION_HANDLE session, CK_BYTE_PTR, CK_ULONG_PTR)
{
  return Call("C_DecryptFinal", CallArgs().Add("hSession", session),
              [&] { return veldsim::UnservedPart(Kind::Decrypt, session); });
}
