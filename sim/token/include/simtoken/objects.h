// The objects of a token: creation with the token's rules (key indices, secret-key limit
// and lengths), search, attribute changes and destruction. Handles come from the
// DeviceState, so they are unique in the whole state and never reused.
#pragma once

#include "simtoken/model.h"

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace simtoken {

using AttributeList = std::vector<std::pair<unsigned long, Bytes>>;

// Attribute values in their native encodings.
Bytes UlongBytes(unsigned long value);
Bytes BoolBytes(bool value);
std::optional<unsigned long> UlongFromBytes(const Bytes &bytes);
// CKA_CLASS, CKA_PRIVATE etc. of a stored object, with the PKCS#11 defaults.
std::optional<unsigned long> UlongAttribute(const TokenObject &object, unsigned long type);
bool BoolAttribute(const TokenObject &object, unsigned long type, bool byDefault);
bool IsPrivateObject(const TokenObject &object);

// Creates an object from a template and returns its new handle in *handle.
// CKR_TEMPLATE_INCOMPLETE without CKA_CLASS, CKR_ATTRIBUTE_VALUE_INVALID for a bad class or
// width, CKR_DEVICE_MEMORY (0x31) when the secret-key limit, the key-pair maximum or the
// memory is exhausted, CKR_TRV_KEY_LENGTH_UNSUPPORTED for a secret key length the token
// does not take. RSA keys get the next free CKA_TRV_KEY_INDEX; secret keys keep their type
// given under CKA_TRV_CREATE_KEY_TYPE as CKA_KEY_TYPE.
CK_RV CreateObject(DeviceState &state, Token &token, const AttributeList &attributes,
                   unsigned long *handle);

// CKR_OBJECT_HANDLE_INVALID for a handle that is not on the token.
CK_RV DestroyObject(Token &token, unsigned long handle);

TokenObject *FindObject(Token &token, unsigned long handle);
const TokenObject *FindObject(const Token &token, unsigned long handle);

// Handles of the objects whose attributes equal every entry of the template, in store
// order; private objects only when includePrivate.
std::vector<unsigned long> MatchObjects(const Token &token, const AttributeList &match,
                                        bool includePrivate);

// Whether one attribute may be read: CKR_OK, CKR_ATTRIBUTE_TYPE_INVALID (not on the object),
// CKR_ATTRIBUTE_SENSITIVE (secret key material), CKR_KEY_UNEXTRACTABLE (CKA_VALUE_LEN of a
// secret key that may not leave the token).
CK_RV CheckAttributeRead(const TokenObject &object, unsigned long type);

// C_SetAttributeValue: CKR_ATTRIBUTE_READ_ONLY (0x10) for an unmodifiable object or for
// CKA_CLASS / CKA_KEY_TYPE / CKA_TRV_KEY_INDEX; nothing changes then.
CK_RV SetAttributes(TokenObject &object, const AttributeList &attributes);

// The partner of an RSA key by key index: direction CK_TRV_FIND_PUBLIC_OF_PRIVATE takes a
// private key's index and gives its public key's (same modulus), the other direction the
// reverse; 0 when there is none. Private objects take part only when includePrivate.
std::uint8_t PartnerKeyIndex(const Token &token, unsigned long direction, unsigned long keyIndex,
                             bool includePrivate);

// Memory the objects take, and what is left of the token's totals.
unsigned long UsedMemory(const Token &token, bool privateObjects);
unsigned long FreeMemory(const Token &token, bool privateObjects);

}  // namespace simtoken
