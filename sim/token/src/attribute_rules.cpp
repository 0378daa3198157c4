#include "simtoken/attribute_rules.h"

#include "simtoken/objects.h"

#include "vendor/veld_pkcs11.h"

namespace simtoken {
namespace {

// The encoding of an attribute's value, which selects the width test in CheckAttributeValue.
// Template stands for nested attribute lists: their types are known, but no value is taken for
// them.
enum class Form { Unknown, Bytes, Bool, Ulong, VendorByte, Template };

// A type has to be listed here to be usable at all: one without a case falls to Unknown and is
// refused with CKR_ATTRIBUTE_TYPE_INVALID, even if another predicate below names it.
Form FormOf(unsigned long type)
{
  switch (type) {
    case CKA_TOKEN: case CKA_PRIVATE: case CKA_TRUSTED: case CKA_SENSITIVE: case CKA_ENCRYPT:
    case CKA_DECRYPT: case CKA_WRAP: case CKA_UNWRAP: case CKA_SIGN: case CKA_SIGN_RECOVER:
    case CKA_VERIFY: case CKA_VERIFY_RECOVER: case CKA_DERIVE: case CKA_EXTRACTABLE: case CKA_LOCAL:
    case CKA_NEVER_EXTRACTABLE: case CKA_ALWAYS_SENSITIVE: case CKA_MODIFIABLE: case CKA_COPYABLE:
    case CKA_DESTROYABLE: case CKA_SECONDARY_AUTH: case CKA_ALWAYS_AUTHENTICATE:
    case CKA_WRAP_WITH_TRUSTED: case CKA_OTP_USER_FRIENDLY_MODE: case CKA_RESET_ON_INIT:
    case CKA_HAS_RESET: case CKA_COLOR:
      return Form::Bool;
    case CKA_CLASS: case CKA_CERTIFICATE_TYPE: case CKA_CERTIFICATE_CATEGORY:
    case CKA_JAVA_MIDP_SECURITY_DOMAIN: case CKA_NAME_HASH_ALGORITHM: case CKA_KEY_TYPE:
    case CKA_MODULUS_BITS: case CKA_PRIME_BITS: case CKA_SUB_PRIME_BITS: case CKA_VALUE_BITS:
    case CKA_VALUE_LEN: case CKA_KEY_GEN_MECHANISM: case CKA_AUTH_PIN_FLAGS: case CKA_OTP_FORMAT:
    case CKA_OTP_LENGTH: case CKA_OTP_TIME_INTERVAL: case CKA_OTP_CHALLENGE_REQUIREMENT:
    case CKA_OTP_TIME_REQUIREMENT: case CKA_OTP_COUNTER_REQUIREMENT: case CKA_OTP_PIN_REQUIREMENT:
    case CKA_HW_FEATURE_TYPE: case CKA_PIXEL_X: case CKA_PIXEL_Y: case CKA_RESOLUTION:
    case CKA_CHAR_ROWS: case CKA_CHAR_COLUMNS: case CKA_BITS_PER_PIXEL: case CKA_MECHANISM_TYPE:
    case CKA_TRV_CREATE_KEY_TYPE:
      return Form::Ulong;
    case CKA_LABEL: case CKA_APPLICATION: case CKA_VALUE: case CKA_OBJECT_ID: case CKA_ISSUER:
    case CKA_SERIAL_NUMBER: case CKA_AC_ISSUER: case CKA_OWNER: case CKA_ATTR_TYPES: case CKA_URL:
    case CKA_HASH_OF_SUBJECT_PUBLIC_KEY: case CKA_HASH_OF_ISSUER_PUBLIC_KEY: case CKA_CHECK_VALUE:
    case CKA_SUBJECT: case CKA_ID: case CKA_START_DATE: case CKA_END_DATE: case CKA_MODULUS:
    case CKA_PUBLIC_EXPONENT: case CKA_PRIVATE_EXPONENT: case CKA_PRIME_1: case CKA_PRIME_2:
    case CKA_EXPONENT_1: case CKA_EXPONENT_2: case CKA_COEFFICIENT: case CKA_PUBLIC_KEY_INFO:
    case CKA_PRIME: case CKA_SUBPRIME: case CKA_BASE: case CKA_EC_PARAMS: case CKA_EC_POINT:
    case CKA_OTP_USER_IDENTIFIER: case CKA_OTP_SERVICE_IDENTIFIER: case CKA_OTP_SERVICE_LOGO:
    case CKA_OTP_SERVICE_LOGO_TYPE: case CKA_OTP_COUNTER: case CKA_OTP_TIME:
    case CKA_GOSTR3410_PARAMS: case CKA_GOSTR3411_PARAMS: case CKA_GOST28147_PARAMS:
    case CKA_CHAR_SETS: case CKA_ENCODING_METHODS: case CKA_MIME_TYPES:
    case CKA_REQUIRED_CMS_ATTRIBUTES: case CKA_DEFAULT_CMS_ATTRIBUTES:
    case CKA_SUPPORTED_CMS_ATTRIBUTES: case CKA_ALLOWED_MECHANISMS:
      return Form::Bytes;
    case CKA_TRV_KEY_INDEX: case CKA_TRV_DEFAULT_CERTIFICATE:
      return Form::VendorByte;
    case CKA_WRAP_TEMPLATE: case CKA_UNWRAP_TEMPLATE: case CKA_DERIVE_TEMPLATE:
      return Form::Template;
    default:
      return Form::Unknown;
  }
}

// Wider than IsKeyMaterial, as it also holds the public numbers (modulus, its bit count, public
// exponent). It serves the rule that a key's numbers cannot change, not the question of what is
// secret.
bool IsRsaMaterial(unsigned long type)
{
  switch (type) {
    case CKA_MODULUS: case CKA_MODULUS_BITS: case CKA_PUBLIC_EXPONENT: case CKA_PRIVATE_EXPONENT:
    case CKA_PRIME_1: case CKA_PRIME_2: case CKA_EXPONENT_1: case CKA_EXPONENT_2: case CKA_COEFFICIENT:
      return true;
    default:
      return false;
  }
}

// Fixed when the object is made, whatever its class.
bool FixedAtCreation(unsigned long type)
{
  switch (type) {
    case CKA_CLASS: case CKA_TOKEN: case CKA_PRIVATE: case CKA_MODIFIABLE: case CKA_KEY_TYPE:
    case CKA_CERTIFICATE_TYPE: case CKA_VALUE_LEN: case CKA_TRV_CREATE_KEY_TYPE:
      return true;
    default:
      // CKA_VALUE is left out on purpose of this class-blind list: it is fixed only for keys, so
      // CheckAttributeChange tests it together with the object's class.
      return IsSetByModule(type) || IsRsaMaterial(type);
  }
}

}  // namespace

CK_RV CheckAttributeValue(unsigned long type, const Bytes &value)
{
  switch (FormOf(type)) {
    case Form::Unknown: return CKR_ATTRIBUTE_TYPE_INVALID;
    case Form::Bool:
      if (value.size() != 1) return CKR_ATTRIBUTE_VALUE_INVALID;
      // The token has no context-specific login to ask for before each use.
      return type == CKA_ALWAYS_AUTHENTICATE && value[0] != CK_FALSE ? CKR_ATTRIBUTE_VALUE_INVALID : CKR_OK;
    case Form::VendorByte: return value.size() == 1 ? CKR_OK : CKR_ATTRIBUTE_VALUE_INVALID;
    // The width is the native one, so 8 bytes where CK_ULONG has 64 bits and 4 where it has 32; a
    // value of the other width is refused, not converted.
    case Form::Ulong: return value.size() == sizeof(CK_ULONG) ? CKR_OK : CKR_ATTRIBUTE_VALUE_INVALID;
    case Form::Template: return CKR_ATTRIBUTE_VALUE_INVALID;
    // Byte strings pass at any length, zero included, so a rule such as "an RSA number is not
    // empty" has to be kept by the caller.
    case Form::Bytes: break;
  }
  return CKR_OK;
}

bool IsSetByModule(unsigned long type)
{
  switch (type) {
    case CKA_LOCAL: case CKA_KEY_GEN_MECHANISM: case CKA_ALWAYS_SENSITIVE: case CKA_NEVER_EXTRACTABLE:
    case CKA_TRV_KEY_INDEX:
      return true;
    default:
      return false;
  }
}

bool IsKeyClass(unsigned long objectClass)
{
  return objectClass == CKO_PUBLIC_KEY || IsSecretKeyClass(objectClass);
}

// "Secret" covers private keys as well as symmetric ones; public keys are the one key class
// outside it.
bool IsSecretKeyClass(unsigned long objectClass)
{
  return objectClass == CKO_PRIVATE_KEY || objectClass == CKO_SECRET_KEY;
}

// Judges by type alone. CKA_VALUE is also a certificate's content, so a true answer means secret
// material only together with IsSecretKeyClass for the object.
bool IsKeyMaterial(unsigned long type)
{
  switch (type) {
    case CKA_VALUE: case CKA_PRIVATE_EXPONENT: case CKA_PRIME_1: case CKA_PRIME_2:
    case CKA_EXPONENT_1: case CKA_EXPONENT_2: case CKA_COEFFICIENT:
      return true;
    default:
      return false;
  }
}

CK_RV CheckAttributeChange(const TokenObject &object, unsigned long type, const Bytes &value)
{
  CK_RV rv = CheckAttributeValue(type, value);
  if (rv != CKR_OK) return rv;
  auto current = object.attributes.find(type);
  // Repeating the stored value is no change, so this must come before the read-only rules: a
  // template that names the object's own CKA_CLASS passes, a different class gets
  // CKR_ATTRIBUTE_READ_ONLY.
  if (current != object.attributes.end() && current->second == value) return CKR_OK;
  auto objectClass = UlongAttribute(object, CKA_CLASS);
  // An object without a readable CKA_CLASS counts as no key, which leaves its CKA_VALUE
  // changeable.
  bool isKey = objectClass && IsKeyClass(*objectClass);
  if (FixedAtCreation(type) || (isKey && type == CKA_VALUE)) return CKR_ATTRIBUTE_READ_ONLY;
  // Both below are CK_BBOOL, one byte by now; other attributes may be empty (CKA_ID).
  bool on = !value.empty() && value[0] != CK_FALSE;
  // Protection only ever tightens: CKA_SENSITIVE may go from 0 to 1 and CKA_EXTRACTABLE from 1 to
  // 0. The reverse is refused, also when the attribute is absent, since an absent one never equals
  // the new value above.
  if (type == CKA_SENSITIVE && !on) return CKR_ATTRIBUTE_READ_ONLY;
  if (type == CKA_EXTRACTABLE && on) return CKR_ATTRIBUTE_READ_ONLY;
  return CKR_OK;
}

}  // namespace simtoken
