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

// Objects looked at together: a token's objects and a process's session objects of it.
using ObjectView = std::vector<const TokenObject *>;

// How an object came to be: made from a template, or a key generated on the token.
enum class Origin { Created, Generated };

// An object from a template by the rules of its class, without handle, key index or the
// token's limits. CKR_ATTRIBUTE_TYPE_INVALID for an unknown type, CKR_ATTRIBUTE_VALUE_INVALID
// for a bad width, class or key type or an empty RSA number, CKR_ATTRIBUTE_READ_ONLY for an
// attribute only the module gives, CKR_TEMPLATE_INCOMPLETE without CKA_CLASS or without what
// the class needs (a certificate's CKA_SUBJECT and CKA_VALUE, an RSA key's CKA_MODULUS and
// CKA_PUBLIC_EXPONENT, a private key's CKA_PRIVATE_EXPONENT, a secret key's type and value),
// CKR_TEMPLATE_INCONSISTENT for values that contradict each other. A certificate without type
// is X.509, an RSA key without type CKK_RSA; a secret key takes its type from
// CKA_TRV_CREATE_KEY_TYPE. Keys get CKA_LOCAL, CKA_KEY_GEN_MECHANISM and, with secret
// material, CKA_ALWAYS_SENSITIVE and CKA_NEVER_EXTRACTABLE as their origin says.
CK_RV BuildObject(const AttributeList &attributes, Origin origin, TokenObject *object);

// Gives an RSA key the lowest key index none of inUse has; CKR_DEVICE_MEMORY when none is
// left. Other objects stay as they are.
CK_RV AssignKeyIndex(const ObjectView &inUse, TokenObject &object);

// Creates a token object from a template and returns its new handle in *handle: BuildObject,
// then CKR_TEMPLATE_INCONSISTENT for CKA_TOKEN false, CKR_DEVICE_MEMORY (0x31) when the
// secret-key limit, the key-pair maximum, the key indices or the memory are exhausted,
// CKR_TRV_KEY_LENGTH_UNSUPPORTED for a secret key length the token does not take. Key indices
// are also kept clear of alsoInUse. Throws CounterExhausted (counters.h) when no handle is
// left; the token is unchanged then.
CK_RV CreateObject(DeviceState &state, Token &token, const AttributeList &attributes, unsigned long *handle,
                   Origin origin = Origin::Created, const ObjectView &alsoInUse = {});

// CKR_OBJECT_HANDLE_INVALID for a handle that is not on the token.
CK_RV DestroyObject(Token &token, unsigned long handle);

TokenObject *FindObject(Token &token, unsigned long handle);
const TokenObject *FindObject(const Token &token, unsigned long handle);

// Handles of the objects whose attributes equal every entry of the template, in the
// order given; private objects only when includePrivate.
std::vector<unsigned long> MatchObjects(const ObjectView &objects, const AttributeList &match,
                                        bool includePrivate);
std::vector<unsigned long> MatchObjects(const Token &token, const AttributeList &match,
                                        bool includePrivate);

// Whether one attribute may be read: CKR_OK, CKR_ATTRIBUTE_TYPE_INVALID (not on the object),
// CKR_ATTRIBUTE_SENSITIVE (secret key material), CKR_KEY_UNEXTRACTABLE (CKA_VALUE_LEN of a
// secret key that may not leave the token).
CK_RV CheckAttributeRead(const TokenObject &object, unsigned long type);

// C_SetAttributeValue: CKR_ATTRIBUTE_READ_ONLY (0x10) for an unmodifiable object, else the
// codes of CheckAttributeChange for each entry; CKR_DEVICE_MEMORY when the object would grow
// by more than freeMemory. All entries change or none.
CK_RV SetAttributes(TokenObject &object, const AttributeList &attributes,
                    std::optional<unsigned long> freeMemory = std::nullopt);
// The same on a token object, within the token's free memory; CKR_OBJECT_HANDLE_INVALID for
// a handle that is not on the token.
CK_RV SetTokenObjectAttributes(Token &token, unsigned long handle, const AttributeList &attributes);

// The partner of an RSA key by key index: direction CK_TRV_FIND_PUBLIC_OF_PRIVATE takes a
// private key's index and gives its public key's (same modulus), the other direction the
// reverse; 0 when there is none. Private objects take part only when includePrivate.
std::uint8_t PartnerKeyIndex(const ObjectView &objects, unsigned long direction, unsigned long keyIndex,
                             bool includePrivate);
std::uint8_t PartnerKeyIndex(const Token &token, unsigned long direction, unsigned long keyIndex,
                             bool includePrivate);

// Memory the objects take, and what is left of the token's totals.
unsigned long UsedMemory(const Token &token, bool privateObjects);
unsigned long FreeMemory(const Token &token, bool privateObjects);

}  // namespace simtoken
