// The rules of attribute types: which types a template may carry (the standard's and the
// vendor's), the width of their values, which the module alone sets, and which may change
// after creation. Results are PKCS#11 codes.
#pragma once

#include "simtoken/model.h"

#include <p11-kit/pkcs11.h>

namespace simtoken {

// CKR_ATTRIBUTE_TYPE_INVALID for a type that is neither standard nor the vendor's;
// CKR_ATTRIBUTE_VALUE_INVALID for a CK_BBOOL or vendor byte that is not one byte, an
// integer that is not sizeof(CK_ULONG) wide, or a template attribute (its pointers cannot
// be kept), and for CKA_ALWAYS_AUTHENTICATE true (the token has no context-specific login).
CK_RV CheckAttributeValue(unsigned long type, const Bytes &value);

// Attributes only the module gives (CKA_LOCAL, CKA_KEY_GEN_MECHANISM, CKA_ALWAYS_SENSITIVE,
// CKA_NEVER_EXTRACTABLE, CKA_TRV_KEY_INDEX): a creation template that carries one gets
// CKR_ATTRIBUTE_READ_ONLY.
bool IsSetByModule(unsigned long type);

bool IsKeyClass(unsigned long objectClass);
// CKO_PRIVATE_KEY and CKO_SECRET_KEY: the classes with secret material.
bool IsSecretKeyClass(unsigned long objectClass);

// RSA private parts and CKA_VALUE: the secret material of a key.
bool IsKeyMaterial(unsigned long type);

// One change of C_SetAttributeValue on the object: CKR_ATTRIBUTE_READ_ONLY for a type fixed
// at creation or a change of CKA_SENSITIVE towards false or CKA_EXTRACTABLE towards true,
// else the codes of CheckAttributeValue. Writing an attribute's current value is no change.
CK_RV CheckAttributeChange(const TokenObject &object, unsigned long type, const Bytes &value);

}  // namespace simtoken
