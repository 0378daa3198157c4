#include "simtoken/objects.h"

#include "simtoken/attribute_rules.h"
#include "simtoken/counters.h"
#include "simtoken/rsa.h"

#include "vendor/veld_pkcs11.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace simtoken {
namespace {

// 0xFF is the callers' mark for "no key", so it is never handed out.
constexpr unsigned long kMaxKeyIndex = 254;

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

// Lengths are in bytes and, for the DES family, include the parity bits, so a DES key is 8 bytes
// and not 7.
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

// Gives the lowest free index, so a gap left by a destroyed key is filled first: with 1, 2 and 4
// in use the result is 3. When 1 to 254 are all taken it returns 0, which AssignKeyIndex reports
// as an error.
std::uint8_t FreeKeyIndex(const ObjectView &inUse)
{
  std::set<std::uint8_t> used;
  for (const TokenObject *object : inUse) {
    auto it = object->attributes.find(CKA_TRV_KEY_INDEX);
    if (it != object->attributes.end() && it->second.size() == 1) used.insert(it->second[0]);
  }
  for (unsigned long index = 1; index <= kMaxKeyIndex; ++index) {
    if (!used.count(static_cast<std::uint8_t>(index))) return static_cast<std::uint8_t>(index);
  }
  return 0;
}

bool Present(const TokenObject &object, unsigned long type) { return object.attributes.count(type) != 0; }

// The template as attributes: each type checked, a type given twice only with one value,
// nothing that only the module gives.
CK_RV ReadTemplate(const AttributeList &attributes, TokenObject *object)
{
  for (const auto &[type, value] : attributes) {
    CK_RV rv = CheckAttributeValue(type, value);
    if (rv != CKR_OK) return rv;
    if (IsSetByModule(type)) return CKR_ATTRIBUTE_READ_ONLY;
    // emplace leaves an earlier value in place, so the comparison below sees the first one: the
    // same pair twice passes, two different values do not.
    auto [it, inserted] = object->attributes.emplace(type, value);
    if (!inserted && it->second != value) return CKR_TEMPLATE_INCONSISTENT;
  }
  return CKR_OK;
}

// Must run after ReadTemplate: defaults only fill gaps, and a default put in first would make the
// caller's differing value look like a conflicting duplicate.
void AddClassDefaults(TokenObject &object, unsigned long objectClass)
{
  const Bytes empty;
  SetDefault(object, CKA_TOKEN, BoolBytes(false));
  SetDefault(object, CKA_MODIFIABLE, BoolBytes(true));
  SetDefault(object, CKA_LABEL, empty);
  SetDefault(object, CKA_PRIVATE, BoolBytes(IsSecretKeyClass(objectClass)));
  switch (objectClass) {
    case CKO_DATA:
      SetDefault(object, CKA_APPLICATION, empty);
      SetDefault(object, CKA_OBJECT_ID, empty);
      SetDefault(object, CKA_VALUE, empty);
      break;
    case CKO_CERTIFICATE:
      SetDefault(object, CKA_CERTIFICATE_TYPE, UlongBytes(CKC_X_509));
      for (unsigned long type : {CKA_ID, CKA_ISSUER, CKA_SERIAL_NUMBER}) SetDefault(object, type, empty);
      SetDefault(object, CKA_TRV_DEFAULT_CERTIFICATE, Bytes{0});
      break;
    default:  // keys
      SetDefault(object, CKA_ID, empty);
      for (unsigned long type : {CKA_ENCRYPT, CKA_DECRYPT, CKA_SIGN, CKA_VERIFY, CKA_WRAP, CKA_UNWRAP, CKA_DERIVE})
        SetDefault(object, type, BoolBytes(false));
      // Private keys start as sensitive and not extractable, secret keys the other way round. A
      // public key gets no CKA_SENSITIVE at all.
      SetDefault(object, CKA_EXTRACTABLE, BoolBytes(objectClass != CKO_PRIVATE_KEY));
      if (objectClass != CKO_PUBLIC_KEY) SetDefault(object, CKA_SENSITIVE, BoolBytes(objectClass == CKO_PRIVATE_KEY));
      if (objectClass == CKO_PRIVATE_KEY) SetDefault(object, CKA_ALWAYS_AUTHENTICATE, BoolBytes(false));
      break;
  }
}

// What the module tells of a key's history: generated on the token, or brought in (then
// its material has been outside, so it was never "always sensitive").
void AddKeyHistory(TokenObject &object, unsigned long objectClass, Origin origin)
{
  // These entries are assigned, not defaulted, so they replace whatever the object held before.
  bool generated = origin == Origin::Generated;
  object.attributes[CKA_LOCAL] = BoolBytes(generated);
  object.attributes[CKA_KEY_GEN_MECHANISM] =
      UlongBytes(generated ? CKM_RSA_PKCS_KEY_PAIR_GEN : CK_UNAVAILABLE_INFORMATION);
  if (!IsSecretKeyClass(objectClass)) return;
  // Reads flags that AddClassDefaults may have filled in, so it has to come later. The fallbacks
  // count against the key: a flag that is missing or not one byte long makes the mark false.
  object.attributes[CKA_ALWAYS_SENSITIVE] = BoolBytes(generated && BoolAttribute(object, CKA_SENSITIVE, false));
  object.attributes[CKA_NEVER_EXTRACTABLE] = BoolBytes(generated && !BoolAttribute(object, CKA_EXTRACTABLE, true));
}

// Settles type and length of a secret key. The type may come as CKA_KEY_TYPE, as
// CKA_TRV_CREATE_KEY_TYPE or as both if they agree; the length is taken from the value itself, and
// a given CKA_VALUE_LEN must equal it. An AES value of 24 bytes passes, one of 20 bytes does not.
CK_RV SecretKeyRules(TokenObject &object)
{
  auto vendorType = UlongAttribute(object, CKA_TRV_CREATE_KEY_TYPE);
  auto type = UlongAttribute(object, CKA_KEY_TYPE);
  // The vendor attribute only serves creation and is not kept. Both types were copied out above,
  // so erasing it here loses nothing.
  object.attributes.erase(CKA_TRV_CREATE_KEY_TYPE);
  if (vendorType && type && *vendorType != *type) return CKR_TEMPLATE_INCONSISTENT;
  if (!type) type = vendorType;
  auto valueEntry = object.attributes.find(CKA_VALUE);
  if (!type || valueEntry == object.attributes.end()) return CKR_TEMPLATE_INCOMPLETE;
  const std::size_t length = valueEntry->second.size();
  auto givenLength = UlongAttribute(object, CKA_VALUE_LEN);
  if (givenLength && *givenLength != length) return CKR_TEMPLATE_INCONSISTENT;
  if (!SecretKeyLengthSupported(*type, length)) return CKR_TRV_KEY_LENGTH_UNSUPPORTED;
  auto id = object.attributes.find(CKA_ID);
  if (id != object.attributes.end() && id->second.size() > 32) return CKR_ATTRIBUTE_VALUE_INVALID;
  // Stores the settled type, which matters when only the vendor attribute named it, and the
  // measured length.
  object.attributes[CKA_KEY_TYPE] = UlongBytes(*type);
  object.attributes[CKA_VALUE_LEN] = UlongBytes(length);
  return CKR_OK;
}

// The number of bits of a big-endian number.
unsigned long BitCount(const Bytes &bigEndian)
{
  auto first = std::find_if(bigEndian.begin(), bigEndian.end(), [](std::uint8_t b) { return b != 0; });
  if (first == bigEndian.end()) return 0;
  // Each byte after the first non-zero one adds 8 bits, and the loop adds the bits of that first
  // byte. For 00 01 00 01 this is 8 * 2 = 16, plus 1 for the byte 01, so 17.
  unsigned long bits = 8 * static_cast<unsigned long>(bigEndian.end() - first - 1);
  for (unsigned value = *first; value; value >>= 1) ++bits;
  return bits;
}

// Applies to public and private keys alike. A missing CKA_KEY_TYPE becomes RSA before the test, so
// only a different type given by the caller is refused.
CK_RV RsaKeyRules(TokenObject &object, unsigned long objectClass)
{
  SetDefault(object, CKA_KEY_TYPE, UlongBytes(CKK_RSA));
  if (UlongAttribute(object, CKA_KEY_TYPE) != CKK_RSA) return CKR_ATTRIBUTE_VALUE_INVALID;
  // The token's arithmetic needs the public exponent of a private key too.
  std::vector<unsigned long> required = {CKA_MODULUS, CKA_PUBLIC_EXPONENT};
  if (objectClass == CKO_PRIVATE_KEY) required.push_back(CKA_PRIVATE_EXPONENT);
  for (unsigned long type : required) {
    if (!Present(object, type)) return CKR_TEMPLATE_INCOMPLETE;
    // Refuses an empty or all-zero number. The public exponent is held with its least significant
    // byte first, unlike the others, but a test for zero does not depend on byte order.
    if (BitCount(object.attributes.at(type)) == 0) return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  // Callers give the bit count as 8 times the modulus length; the exact count is as good.
  const unsigned long roundedBits = 8 * static_cast<unsigned long>(RsaModulusSize(object));
  // A 1023-bit modulus fills 128 bytes, so both 1024 and 1023 are accepted here; with no count
  // given, 1024 is stored.
  auto givenBits = UlongAttribute(object, CKA_MODULUS_BITS);
  if (givenBits && *givenBits != roundedBits && *givenBits != BitCount(object.attributes.at(CKA_MODULUS)))
    return CKR_TEMPLATE_INCONSISTENT;
  SetDefault(object, CKA_MODULUS_BITS, UlongBytes(roundedBits));
  return CKR_OK;
}

// Counts value bytes only, not the attribute types or any container overhead. The memory limits
// are measured in this unit.
std::size_t ObjectSize(const TokenObject &object)
{
  std::size_t size = 0;
  for (const auto &entry : object.attributes) size += entry.second.size();
  return size;
}

// The view borrows pointers into token.objects, so use it up before objects are added to or
// removed from the token.
ObjectView ViewOf(const Token &token)
{
  ObjectView view;
  view.reserve(token.objects.size());
  for (const auto &object : token.objects) view.push_back(&object);
  return view;
}

}  // namespace

// Uses the byte order and size of unsigned long on the host, the form in which PKCS #11 passes a
// CK_ULONG. UlongFromBytes accepts exactly that size.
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

// An attribute of the wrong size reads as absent, so callers cannot tell the two cases apart.
std::optional<unsigned long> UlongAttribute(const TokenObject &object, unsigned long type)
{
  auto it = object.attributes.find(type);
  if (it == object.attributes.end()) return std::nullopt;
  return UlongFromBytes(it->second);
}

// The caller's default covers both a missing attribute and one that is not exactly one byte; each
// byte value other than CK_FALSE counts as true.
bool BoolAttribute(const TokenObject &object, unsigned long type, bool byDefault)
{
  auto it = object.attributes.find(type);
  if (it == object.attributes.end() || it->second.size() != 1) return byDefault;
  return it->second[0] != CK_FALSE;
}

bool IsPrivateObject(const TokenObject &object) { return BoolAttribute(object, CKA_PRIVATE, false); }

// Works on a local object and writes *out only at the end, so a failed call leaves the caller's
// object alone. The order matters: the template decides the class, the class decides the defaults,
// and the class rules and key history read the result of both.
CK_RV BuildObject(const AttributeList &attributes, Origin origin, TokenObject *out)
{
  TokenObject object;
  CK_RV rv = ReadTemplate(attributes, &object);
  if (rv != CKR_OK) return rv;
  auto objectClass = UlongAttribute(object, CKA_CLASS);
  if (!objectClass) return CKR_TEMPLATE_INCOMPLETE;
  switch (*objectClass) {
    case CKO_DATA: case CKO_CERTIFICATE: case CKO_PUBLIC_KEY: case CKO_PRIVATE_KEY: case CKO_SECRET_KEY:
      break;
    default:
      return CKR_ATTRIBUTE_VALUE_INVALID;
  }
  // Only SecretKeyRules consumes this attribute; in another class it would stay in the finished
  // object.
  if (*objectClass != CKO_SECRET_KEY && Present(object, CKA_TRV_CREATE_KEY_TYPE)) return CKR_TEMPLATE_INCONSISTENT;
  AddClassDefaults(object, *objectClass);
  if (*objectClass == CKO_CERTIFICATE) {
    if (UlongAttribute(object, CKA_CERTIFICATE_TYPE) != CKC_X_509) return CKR_ATTRIBUTE_VALUE_INVALID;
    // These two have no default, so their absence still shows here, whereas a missing certificate
    // type has already become X.509.
    if (!Present(object, CKA_SUBJECT) || !Present(object, CKA_VALUE)) return CKR_TEMPLATE_INCOMPLETE;
  } else if (*objectClass == CKO_SECRET_KEY) {
    rv = SecretKeyRules(object);
  } else if (IsKeyClass(*objectClass)) {
    // Secret keys were taken by the branch above, so this handles the public and private classes.
    // Data objects match no branch and keep the CKR_OK from ReadTemplate.
    rv = RsaKeyRules(object, *objectClass);
  }
  if (rv != CKR_OK) return rv;
  if (IsKeyClass(*objectClass)) AddKeyHistory(object, *objectClass, origin);
  *out = std::move(object);
  return CKR_OK;
}

// Only public and private keys carry an index; other classes pass unchanged. The two halves of a
// pair get different indexes, and PartnerKeyIndex links them by modulus.
CK_RV AssignKeyIndex(const ObjectView &inUse, TokenObject &object)
{
  auto objectClass = UlongAttribute(object, CKA_CLASS);
  if (objectClass != CKO_PUBLIC_KEY && objectClass != CKO_PRIVATE_KEY) return CKR_OK;
  std::uint8_t index = FreeKeyIndex(inUse);
  if (index == 0) return CKR_DEVICE_MEMORY;
  object.attributes[CKA_TRV_KEY_INDEX] = Bytes{index};
  return CKR_OK;
}

CK_RV CreateObject(DeviceState &state, Token &token, const AttributeList &attributes, unsigned long *handle,
                   Origin origin, const ObjectView &alsoInUse)
{
  TokenObject object;
  CK_RV rv = BuildObject(attributes, origin, &object);
  if (rv != CKR_OK) return rv;
  auto given = std::find_if(attributes.begin(), attributes.end(), [](const auto &a) { return a.first == CKA_TOKEN; });
  if (given != attributes.end() && given->second[0] == CK_FALSE) return CKR_TEMPLATE_INCONSISTENT;
  object.attributes[CKA_TOKEN] = BoolBytes(true);
  unsigned long objectClass = *UlongAttribute(object, CKA_CLASS);
  if (objectClass == CKO_SECRET_KEY && CountClass(token, CKO_SECRET_KEY) >= token.secretKeyLimit)
    return CKR_DEVICE_MEMORY;
  if ((objectClass == CKO_PUBLIC_KEY || objectClass == CKO_PRIVATE_KEY) &&
      CountClass(token, objectClass) >= token.maxRsaKeyPairs)
    return CKR_DEVICE_MEMORY;
  ObjectView inUse = ViewOf(token);
  inUse.insert(inUse.end(), alsoInUse.begin(), alsoInUse.end());
  rv = AssignKeyIndex(inUse, object);
  if (rv != CKR_OK) return rv;
  if (ObjectSize(object) > FreeMemory(token, IsPrivateObject(object))) return CKR_DEVICE_MEMORY;
  object.handle = TakeNumber(state.nextObjectHandle, "nextObjectHandle", kFirstSessionObjectHandle - 1);
  *handle = object.handle;
  token.objects.push_back(std::move(object));
  return CKR_OK;
}

// Removing an object can leave pointers from FindObject and existing views stale, so fetch them
// again afterwards.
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

// Casts const away only to share the search above; nothing is written, and the result is const
// again.
const TokenObject *FindObject(const Token &token, unsigned long handle)
{
  return FindObject(const_cast<Token &>(token), handle);
}

// Returns handles in the order of the view. An empty match list selects each visible object,
// because all_of is true for no entries. Values are compared byte by byte, so a modulus with a
// leading zero byte does not match the same number without it.
std::vector<unsigned long> MatchObjects(const ObjectView &objects, const AttributeList &match,
                                        bool includePrivate)
{
  std::vector<unsigned long> handles;
  for (const TokenObject *object : objects) {
    if (!includePrivate && IsPrivateObject(*object)) continue;
    bool all = std::all_of(match.begin(), match.end(), [&](const auto &entry) {
      auto it = object->attributes.find(entry.first);
      return it != object->attributes.end() && it->second == entry.second;
    });
    if (all) handles.push_back(object->handle);
  }
  return handles;
}

std::vector<unsigned long> MatchObjects(const Token &token, const AttributeList &match, bool includePrivate)
{
  return MatchObjects(ViewOf(token), match, includePrivate);
}

CK_RV CheckAttributeRead(const TokenObject &object, unsigned long type)
{
  if (!object.attributes.count(type)) return CKR_ATTRIBUTE_TYPE_INVALID;
  auto objectClass = UlongAttribute(object, CKA_CLASS);
  bool isKey = objectClass == CKO_SECRET_KEY || objectClass == CKO_PRIVATE_KEY;
  if (!isKey) return CKR_OK;
  // Both fallbacks lean towards refusal: a key without a readable CKA_EXTRACTABLE counts as
  // unextractable, and one without CKA_SENSITIVE as sensitive.
  bool unextractable = !BoolAttribute(object, CKA_EXTRACTABLE, false);
  if (objectClass == CKO_SECRET_KEY && type == CKA_VALUE_LEN && unextractable)
    return CKR_KEY_UNEXTRACTABLE;
  if (IsKeyMaterial(type) && (unextractable || BoolAttribute(object, CKA_SENSITIVE, true)))
    return CKR_ATTRIBUTE_SENSITIVE;
  return CKR_OK;
}

// Changes all attributes or none: edits go to a copy that replaces the object at the end. Without
// a freeMemory value the size is not checked.
CK_RV SetAttributes(TokenObject &object, const AttributeList &attributes, std::optional<unsigned long> freeMemory)
{
  if (!BoolAttribute(object, CKA_MODIFIABLE, true)) return CKR_ATTRIBUTE_READ_ONLY;
  TokenObject changed = object;
  for (const auto &[type, value] : attributes) {
    // Checked against the object as it was before the call, so one entry in the list cannot make
    // way for a later one.
    CK_RV rv = CheckAttributeChange(object, type, value);
    if (rv != CKR_OK) return rv;
    changed.attributes[type] = value;
  }
  const std::size_t before = ObjectSize(object);
  const std::size_t after = ObjectSize(changed);
  // Only growth needs room: going from 40 to 56 bytes takes 16 free bytes. Testing after > before
  // first keeps the unsigned difference from wrapping and lets an object shrink on a full token.
  if (freeMemory && after > before && after - before > *freeMemory) return CKR_DEVICE_MEMORY;
  object = std::move(changed);
  return CKR_OK;
}

CK_RV SetTokenObjectAttributes(Token &token, unsigned long handle, const AttributeList &attributes)
{
  TokenObject *object = FindObject(token, handle);
  if (!object) return CKR_OBJECT_HANDLE_INVALID;
  // The memory pool is chosen by the object's CKA_PRIVATE before the change.
  return SetAttributes(*object, attributes, FreeMemory(token, IsPrivateObject(*object)));
}

// Finds the key with the given index in one class, then the first key of the other class with the
// same modulus bytes, and returns that key's index. If private key 3 and public key 4 share a
// modulus, 3 leads to 4. A result of 0 means that no visible partner exists.
std::uint8_t PartnerKeyIndex(const ObjectView &objects, unsigned long direction, unsigned long keyIndex,
                             bool includePrivate)
{
  unsigned long fromClass = direction == CK_TRV_FIND_PUBLIC_OF_PRIVATE ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY;
  unsigned long toClass = fromClass == CKO_PRIVATE_KEY ? CKO_PUBLIC_KEY : CKO_PRIVATE_KEY;
  // Has to precede the cast to one byte, where 257 would turn into index 1.
  if (keyIndex == 0 || keyIndex > kMaxKeyIndex) return 0;
  const Bytes wanted{static_cast<std::uint8_t>(keyIndex)};
  const TokenObject *key = nullptr;
  auto visible = [includePrivate](const TokenObject &o) { return includePrivate || !IsPrivateObject(o); };
  for (const TokenObject *object : objects) {
    auto index = object->attributes.find(CKA_TRV_KEY_INDEX);
    if (visible(*object) && UlongAttribute(*object, CKA_CLASS) == fromClass && index != object->attributes.end() &&
        index->second == wanted)
      key = object;
  }
  if (!key) return 0;
  auto modulus = key->attributes.find(CKA_MODULUS);
  // An empty modulus identifies no key and would equal any other empty one.
  if (modulus == key->attributes.end() || modulus->second.empty()) return 0;
  for (const TokenObject *object : objects) {
    auto other = object->attributes.find(CKA_MODULUS);
    auto index = object->attributes.find(CKA_TRV_KEY_INDEX);
    if (visible(*object) && UlongAttribute(*object, CKA_CLASS) == toClass && other != object->attributes.end() &&
        other->second == modulus->second && index != object->attributes.end())
      return index->second.at(0);
  }
  return 0;
}

std::uint8_t PartnerKeyIndex(const Token &token, unsigned long direction, unsigned long keyIndex,
                             bool includePrivate)
{
  return PartnerKeyIndex(ViewOf(token), direction, keyIndex, includePrivate);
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
  // When the objects exceed the total, for example 1200 of 1000 bytes, the plain difference would
  // wrap to a huge number, so 0 is returned.
  return used >= total ? 0 : total - used;
}

}  // namespace simtoken
