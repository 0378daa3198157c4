#include "simtoken/objects.h"

#include "simtoken/rsa.h"

#include "veldpkcs11/veld_pkcs11.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace simtoken {
namespace {

// 0xFF is the callers' mark for "no key", so it is never handed out.
constexpr unsigned long kMaxKeyIndex = 254;

bool IsUlongAttribute(unsigned long type)
{
  switch (type) {
    case CKA_CLASS:
    case CKA_KEY_TYPE:
    case CKA_CERTIFICATE_TYPE:
    case CKA_VALUE_LEN:
    case CKA_MODULUS_BITS:
    case CKA_TRV_CREATE_KEY_TYPE:
      return true;
    default:
      return false;
  }
}

bool IsBoolAttribute(unsigned long type)
{
  switch (type) {
    case CKA_TOKEN: case CKA_PRIVATE: case CKA_MODIFIABLE: case CKA_SENSITIVE:
    case CKA_EXTRACTABLE: case CKA_ENCRYPT: case CKA_DECRYPT: case CKA_SIGN:
    case CKA_VERIFY: case CKA_WRAP: case CKA_UNWRAP: case CKA_DERIVE:
    case CKA_SIGN_RECOVER: case CKA_VERIFY_RECOVER: case CKA_TRUSTED:
    case CKA_LOCAL: case CKA_ALWAYS_SENSITIVE: case CKA_NEVER_EXTRACTABLE:
      return true;
    default:
      return false;
  }
}

bool IsByteAttribute(unsigned long type)
{
  return type == CKA_TRV_KEY_INDEX || type == CKA_TRV_DEFAULT_CERTIFICATE;
}

bool WidthValid(unsigned long type, const Bytes &value)
{
  if (IsUlongAttribute(type)) return value.size() == sizeof(CK_ULONG);
  if (IsBoolAttribute(type) || IsByteAttribute(type)) return value.size() == 1;
  return true;
}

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

void SetDefault(TokenObject &object, unsigned long type, const Bytes &value)
{
  object.attributes.emplace(type, value);  // keeps a value the caller gave
}

std::size_t CountClass(const Token &token, unsigned long objectClass)
{
  return static_cast<std::size_t>(std::count_if(
      token.objects.begin(), token.objects.end(),
      [&](const TokenObject &o) { return UlongAttribute(o, CKA_CLASS) == objectClass; }));
}

bool SecretKeyLengthSupported(unsigned long keyType, std::size_t length)
{
  switch (keyType) {
    case CKK_DES: return length == 8;
    case CKK_DES2: return length == 16;
    case CKK_DES3: return length == 24;
    case CKK_AES: return length == 16 || length == 24 || length == 32;
    default: return false;
  }
}

std::uint8_t FreeKeyIndex(const Token &token)
{
  std::set<std::uint8_t> used;
  for (const auto &object : token.objects) {
    auto it = object.attributes.find(CKA_TRV_KEY_INDEX);
    if (it != object.attributes.end() && it->second.size() == 1) used.insert(it->second[0]);
  }
  for (unsigned long index = 1; index <= kMaxKeyIndex; ++index) {
    if (!used.count(static_cast<std::uint8_t>(index))) return static_cast<std::uint8_t>(index);
  }
  return 0;
}

void AddClassDefaults(TokenObject &object, unsigned long objectClass)
{
  const Bytes empty;
  SetDefault(object, CKA_TOKEN, BoolBytes(true));
  SetDefault(object, CKA_MODIFIABLE, BoolBytes(true));
  SetDefault(object, CKA_LABEL, empty);
  bool secretByDefault = objectClass == CKO_PRIVATE_KEY || objectClass == CKO_SECRET_KEY;
  SetDefault(object, CKA_PRIVATE, BoolBytes(secretByDefault));
  switch (objectClass) {
    case CKO_DATA:
      SetDefault(object, CKA_APPLICATION, empty);
      SetDefault(object, CKA_OBJECT_ID, empty);
      SetDefault(object, CKA_VALUE, empty);
      break;
    case CKO_CERTIFICATE:
      SetDefault(object, CKA_CERTIFICATE_TYPE, UlongBytes(CKC_X_509));
      for (unsigned long type : {CKA_ID, CKA_VALUE, CKA_SUBJECT, CKA_ISSUER, CKA_SERIAL_NUMBER})
        SetDefault(object, type, empty);
      SetDefault(object, CKA_TRV_DEFAULT_CERTIFICATE, Bytes{0});
      break;
    default: {  // keys
      SetDefault(object, CKA_ID, empty);
      SetDefault(object, CKA_SENSITIVE, BoolBytes(objectClass == CKO_PRIVATE_KEY));
      SetDefault(object, CKA_EXTRACTABLE, BoolBytes(!secretByDefault || objectClass == CKO_SECRET_KEY));
      for (unsigned long type : {CKA_ENCRYPT, CKA_DECRYPT, CKA_SIGN, CKA_VERIFY, CKA_WRAP, CKA_UNWRAP, CKA_DERIVE})
        SetDefault(object, type, BoolBytes(false));
      break;
    }
  }
}

// The token's own rules for keys; fills what the module gives (type, index, length).
CK_RV ApplyKeyRules(const Token &token, TokenObject &object, unsigned long objectClass)
{
  if (objectClass == CKO_SECRET_KEY) {
    auto type = UlongAttribute(object, CKA_TRV_CREATE_KEY_TYPE);
    if (!type) type = UlongAttribute(object, CKA_KEY_TYPE);
    object.attributes.erase(CKA_TRV_CREATE_KEY_TYPE);
    if (!type) return CKR_TEMPLATE_INCOMPLETE;
    if (CountClass(token, CKO_SECRET_KEY) >= token.secretKeyLimit) return CKR_DEVICE_MEMORY;
    auto valueEntry = object.attributes.find(CKA_VALUE);
    if (valueEntry == object.attributes.end()) return CKR_TEMPLATE_INCOMPLETE;
    const Bytes &value = valueEntry->second;
    if (!SecretKeyLengthSupported(*type, value.size())) return CKR_TRV_KEY_LENGTH_UNSUPPORTED;
    auto id = object.attributes.find(CKA_ID);
    if (id != object.attributes.end() && id->second.size() > 32) return CKR_ATTRIBUTE_VALUE_INVALID;
    object.attributes[CKA_KEY_TYPE] = UlongBytes(*type);
    object.attributes[CKA_VALUE_LEN] = UlongBytes(value.size());
    return CKR_OK;
  }
  if (objectClass == CKO_PUBLIC_KEY || objectClass == CKO_PRIVATE_KEY) {
    SetDefault(object, CKA_KEY_TYPE, UlongBytes(CKK_RSA));
    if (UlongAttribute(object, CKA_KEY_TYPE) != CKK_RSA) return CKR_ATTRIBUTE_VALUE_INVALID;
    if (CountClass(token, objectClass) >= token.maxRsaKeyPairs) return CKR_DEVICE_MEMORY;
    if (std::size_t modulusSize = RsaModulusSize(object))
      SetDefault(object, CKA_MODULUS_BITS, UlongBytes(8 * static_cast<unsigned long>(modulusSize)));
    std::uint8_t index = FreeKeyIndex(token);
    if (index == 0) return CKR_DEVICE_MEMORY;
    object.attributes[CKA_TRV_KEY_INDEX] = Bytes{index};
  }
  return CKR_OK;
}

std::size_t ObjectSize(const TokenObject &object)
{
  std::size_t size = 0;
  for (const auto &entry : object.attributes) size += entry.second.size();
  return size;
}

}  // namespace

Bytes UlongBytes(unsigned long value)
{
  Bytes bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

Bytes BoolBytes(bool value) { return Bytes{static_cast<std::uint8_t>(value ? CK_TRUE : CK_FALSE)}; }

std::optional<unsigned long> UlongFromBytes(const Bytes &bytes)
{
  unsigned long value = 0;
  if (bytes.size() != sizeof value) return std::nullopt;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

std::optional<unsigned long> UlongAttribute(const TokenObject &object, unsigned long type)
{
  auto it = object.attributes.find(type);
  if (it == object.attributes.end()) return std::nullopt;
  return UlongFromBytes(it->second);
}

bool BoolAttribute(const TokenObject &object, unsigned long type, bool byDefault)
{
  auto it = object.attributes.find(type);
  if (it == object.attributes.end() || it->second.size() != 1) return byDefault;
  return it->second[0] != CK_FALSE;
}

bool IsPrivateObject(const TokenObject &object) { return BoolAttribute(object, CKA_PRIVATE, false); }

CK_RV CreateObject(DeviceState &state, Token &token, const AttributeList &attributes,
                   unsigned long *handle)
{
  TokenObject object;
  for (const auto &[type, value] : attributes) {
    if (!WidthValid(type, value)) return CKR_ATTRIBUTE_VALUE_INVALID;
    object.attributes[type] = value;
  }
  auto objectClass = UlongAttribute(object, CKA_CLASS);
  if (!objectClass) return CKR_TEMPLATE_INCOMPLETE;
  switch (*objectClass) {
    case CKO_DATA: case CKO_CERTIFICATE: case CKO_PUBLIC_KEY: case CKO_PRIVATE_KEY: case CKO_SECRET_KEY:
      break;
    default:
      return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  AddClassDefaults(object, *objectClass);
  CK_RV rv = ApplyKeyRules(token, object, *objectClass);
  if (rv != CKR_OK) return rv;
  bool isPrivate = IsPrivateObject(object);
  if (ObjectSize(object) > FreeMemory(token, isPrivate)) return CKR_DEVICE_MEMORY;
  object.handle = state.nextObjectHandle++;
  *handle = object.handle;
  token.objects.push_back(std::move(object));
  return CKR_OK;
}

CK_RV DestroyObject(Token &token, unsigned long handle)
{
  auto it = std::find_if(token.objects.begin(), token.objects.end(),
                         [&](const TokenObject &o) { return o.handle == handle; });
  if (it == token.objects.end()) return CKR_OBJECT_HANDLE_INVALID;
  token.objects.erase(it);
  return CKR_OK;
}

TokenObject *FindObject(Token &token, unsigned long handle)
{
  for (auto &object : token.objects) {
    if (object.handle == handle) return &object;
  }
  return nullptr;
}

const TokenObject *FindObject(const Token &token, unsigned long handle)
{
  return FindObject(const_cast<Token &>(token), handle);
}

std::vector<unsigned long> MatchObjects(const Token &token, const AttributeList &match,
                                        bool includePrivate)
{
  std::vector<unsigned long> handles;
  for (const auto &object : token.objects) {
    if (!includePrivate && IsPrivateObject(object)) continue;
    bool all = std::all_of(match.begin(), match.end(), [&](const auto &entry) {
      auto it = object.attributes.find(entry.first);
      return it != object.attributes.end() && it->second == entry.second;
    });
    if (all) handles.push_back(object.handle);
  }
  return handles;
}

CK_RV CheckAttributeRead(const TokenObject &object, unsigned long type)
{
  if (!object.attributes.count(type)) return CKR_ATTRIBUTE_TYPE_INVALID;
  auto objectClass = UlongAttribute(object, CKA_CLASS);
  bool isKey = objectClass == CKO_SECRET_KEY || objectClass == CKO_PRIVATE_KEY;
  if (!isKey) return CKR_OK;
  bool unextractable = !BoolAttribute(object, CKA_EXTRACTABLE, false);
  if (objectClass == CKO_SECRET_KEY && type == CKA_VALUE_LEN && unextractable)
    return CKR_KEY_UNEXTRACTABLE;
  if (IsKeyMaterial(type) && (unextractable || BoolAttribute(object, CKA_SENSITIVE, true)))
    return CKR_ATTRIBUTE_SENSITIVE;
  return CKR_OK;
}

CK_RV SetAttributes(TokenObject &object, const AttributeList &attributes)
{
  if (!BoolAttribute(object, CKA_MODIFIABLE, true)) return CKR_ATTRIBUTE_READ_ONLY;
  auto objectClass = UlongAttribute(object, CKA_CLASS);
  bool isKey = objectClass == CKO_SECRET_KEY || objectClass == CKO_PRIVATE_KEY ||
               objectClass == CKO_PUBLIC_KEY;
  for (const auto &[type, value] : attributes) {
    if (type == CKA_CLASS || type == CKA_KEY_TYPE || type == CKA_TRV_KEY_INDEX ||
        type == CKA_VALUE_LEN || type == CKA_MODIFIABLE || (isKey && IsKeyMaterial(type)))
      return CKR_ATTRIBUTE_READ_ONLY;
    if (!WidthValid(type, value)) return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  for (const auto &[type, value] : attributes) object.attributes[type] = value;
  return CKR_OK;
}

std::uint8_t PartnerKeyIndex(const Token &token, unsigned long direction, unsigned long keyIndex,
                             bool includePrivate)
{
  unsigned long fromClass = direction == CK_TRV_FIND_PUBLIC_OF_PRIVATE ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY;
  unsigned long toClass = fromClass == CKO_PRIVATE_KEY ? CKO_PUBLIC_KEY : CKO_PRIVATE_KEY;
  if (keyIndex == 0 || keyIndex > kMaxKeyIndex) return 0;
  const Bytes wanted{static_cast<std::uint8_t>(keyIndex)};
  const TokenObject *key = nullptr;
  auto visible = [includePrivate](const TokenObject &o) { return includePrivate || !IsPrivateObject(o); };
  for (const auto &object : token.objects) {
    auto index = object.attributes.find(CKA_TRV_KEY_INDEX);
    if (visible(object) && UlongAttribute(object, CKA_CLASS) == fromClass && index != object.attributes.end() &&
        index->second == wanted)
      key = &object;
  }
  if (!key) return 0;
  auto modulus = key->attributes.find(CKA_MODULUS);
  if (modulus == key->attributes.end() || modulus->second.empty()) return 0;
  for (const auto &object : token.objects) {
    auto other = object.attributes.find(CKA_MODULUS);
    auto index = object.attributes.find(CKA_TRV_KEY_INDEX);
    if (visible(object) && UlongAttribute(object, CKA_CLASS) == toClass && other != object.attributes.end() &&
        other->second == modulus->second && index != object.attributes.end())
      return index->second.at(0);
  }
  return 0;
}

unsigned long UsedMemory(const Token &token, bool privateObjects)
{
  std::size_t used = 0;
  for (const auto &object : token.objects) {
    if (IsPrivateObject(object) == privateObjects) used += ObjectSize(object);
  }
  return static_cast<unsigned long>(used);
}

unsigned long FreeMemory(const Token &token, bool privateObjects)
{
  unsigned long total = privateObjects ? token.totalPrivateMemory : token.totalPublicMemory;
  unsigned long used = UsedMemory(token, privateObjects);
  return used >= total ? 0 : total - used;
}

}  // namespace simtoken
