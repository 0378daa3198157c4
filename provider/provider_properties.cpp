#include "entry_points.h"

#include "export_frame.h"
#include "process_objects.h"
#include "provider_record.h"
#include "wide_bounds.h"

#include "platform/wide_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace velstor {

namespace {

constexpr DWORD kImplType =
    NCRYPT_IMPL_HARDWARE_FLAG | NCRYPT_IMPL_REMOVABLE_FLAG | NCRYPT_IMPL_HARDWARE_RNG_FLAG;
constexpr DWORD kMaxNameLength = 64;
constexpr DWORD kVersion = 0x01000100;
constexpr DWORD kSecurityDescrSupport = 0;

// One readable property: a number, or a text with its terminator.
struct PropertyValue {
  // Counts only while isText is false; a text property leaves it at 0.
  DWORD number = 0;
  const WCHAR *text = nullptr;
  bool isText = false;

  // Size in bytes, not characters: a text of 2 characters gives (2 + 1) * 2 = 6, a number gives 4.
  DWORD Length() const {
    return isText ? static_cast<DWORD>((platform::WideLength(text) + 1) * sizeof(WCHAR))
                  : sizeof(DWORD);
  }
};

// The optional keeps a property whose value is 0, such as the security descriptor support, apart
// from a name that is not a number property. A number added here also becomes read-only, because
// IsReadOnly asks this function.
std::optional<PropertyValue> NumberProperty(std::u16string_view name) {
  if (name == NCRYPT_IMPL_TYPE_PROPERTY) return PropertyValue{kImplType};
  if (name == NCRYPT_MAX_NAME_LENGTH_PROPERTY) return PropertyValue{kMaxNameLength};
  if (name == NCRYPT_VERSION_PROPERTY) return PropertyValue{kVersion};
  if (name == NCRYPT_SECURITY_DESCR_SUPPORT_PROPERTY) return PropertyValue{kSecurityDescrSupport};
  return std::nullopt;
}

SECURITY_STATUS GetWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszProperty,
                        PBYTE pbOutput, DWORD cbOutput, DWORD *pcbResult, DWORD dwFlags) {
  if (pcbResult) *pcbResult = 0;
  const ProviderCall provider(hProvider);
  if (!provider) return frame.Fail(NTE_INVALID_HANDLE, "NTE_INVALID_HANDLE: pProvider is NULL");
  if (!pszProperty)
    return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pszProperty is NULL");
  if (!pcbResult)
    return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pcbResult is NULL");
  if (PropertyNameTooLong(pszProperty))
    return frame.Fail(NTE_INVALID_PARAMETER,
                      "NTE_INVALID_PARAMETER: pszProperty length is greater than "
                      "NCRYPT_MAX_PROPERTY_NAME");
  if ((dwFlags & ~NCRYPT_SILENT_FLAG) != 0)
    return frame.Fail(NTE_BAD_FLAGS, "NTE_BAD_FLAGS: Only NCRYPT_SILENT_FLAG is an acceptable value");

  const std::u16string_view name(pszProperty);
  std::optional<PropertyValue> value = NumberProperty(name);
  // A free whose session would not close has released the name already.
  if (name == NCRYPT_NAME_PROPERTY) {
    if (!provider->pszName) return NTE_INTERNAL_ERROR;
    value = PropertyValue{0, provider->pszName, true};
  }
  if (name == NCRYPT_USE_CONTEXT_PROPERTY) {
    if (!provider->pszContext) return NTE_INTERNAL_ERROR;
    value = PropertyValue{0, provider->pszContext, true};
  }
  if (!value) return frame.Fail(NTE_NOT_SUPPORTED, "NTE_NOT_SUPPORTED: pszProperty is not supported");

  const DWORD length = value->Length();
  *pcbResult = length;
  if (!pbOutput) {
    frame.Line("pbOutput is NULL, property length query succeeded.");
    return ERROR_SUCCESS;
  }
  if (cbOutput < length)
    return frame.Fail(NTE_BUFFER_TOO_SMALL, "NTE_BUFFER_TOO_SMALL: cbOutput is less than cbResult");
  std::memcpy(pbOutput, value->isText ? static_cast<const void *>(value->text) : &value->number, length);
  return ERROR_SUCCESS;
}

// Lets a set tell a known but fixed property from an unknown one. Both end in NTE_NOT_SUPPORTED,
// but with different log texts. The context is left out because it is the writable one.
bool IsReadOnly(std::u16string_view name) {
  return NumberProperty(name).has_value() || name == NCRYPT_NAME_PROPERTY;
}

// The stored context always ends with a terminator, even when the input carries none.
SECURITY_STATUS SetContext(ExportFrame &frame, VELDAKSP_PROVIDER &provider, const BYTE *input,
                           DWORD cbInput) {
  // The old context goes first, so after a failed allocation the provider has none and a get of it
  // returns NTE_INTERNAL_ERROR.
  DeleteContext(provider);
  // Takes the larger of twice the input and the input plus one character. 10 bytes give max(20,
  // 12) = 20, and 0 bytes give max(0, 2) = 2, an empty text. The zero fill behind the copied bytes
  // supplies the terminator.
  std::size_t size = std::max<std::size_t>(2 * std::size_t{cbInput}, std::size_t{cbInput} + sizeof(WCHAR));
  // Rounds up to whole characters. Only an input of 1 byte needs it: max(2, 3) = 3 becomes 4.
  size += size % sizeof(WCHAR);
  auto *context = static_cast<WCHAR *>(std::calloc(1, size));
  if (!context) return frame.Fail(NTE_NO_MEMORY, "NTE_NO_MEMORY: Not enough memory");
  std::memcpy(context, input, cbInput);
  provider.pszContext = context;
  return ERROR_SUCCESS;
}

SECURITY_STATUS SetWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszProperty,
                        PBYTE pbInput, DWORD cbInput, DWORD dwFlags) {
  const ProviderCall provider(hProvider);
  if (!provider) return frame.Fail(NTE_INVALID_HANDLE, "NTE_INVALID_HANDLE: pProvider is NULL");
  if (!pszProperty)
    return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pszProperty is NULL");
  if (PropertyNameTooLong(pszProperty))
    return frame.Fail(NTE_INVALID_PARAMETER,
                      "NTE_INVALID_PARAMETER: The length of pszProperty is greater than "
                      "NCRYPT_MAX_PROPERTY_NAME");
  if (!pbInput) return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pbInput is NULL");
  if ((dwFlags & NCRYPT_PERSIST_ONLY_FLAG) != 0)
    return frame.Fail(NTE_NOT_SUPPORTED,
                      "NTE_NOT_SUPPORTED: NCRYPT_PERSIST_ONLY_FLAG is currently not supported");
  if ((dwFlags & ~NCRYPT_SILENT_FLAG) != 0)
    return frame.Fail(NTE_BAD_FLAGS, "NTE_BAD_FLAGS: Only NCRYPT_SILENT_FLAG is currently supported");

  const std::u16string_view name(pszProperty);
  if (IsReadOnly(name))
    return frame.Fail(NTE_NOT_SUPPORTED, "NTE_NOT_SUPPORTED: The specified property is read-only");
  if (name == NCRYPT_USE_CONTEXT_PROPERTY) return SetContext(frame, *provider, pbInput, cbInput);
  return frame.Fail(NTE_NOT_SUPPORTED, "NTE_NOT_SUPPORTED: pszProperty is not supported");
}

}  // namespace

SECURITY_STATUS GetProviderProperty(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszProperty,
                                    PBYTE pbOutput, DWORD cbOutput, DWORD *pcbResult,
                                    DWORD dwFlags) {
  ExportFrame frame("VELDAKSPGetProviderProperty");
  frame.Arg("hProvider    : ", hProvider);
  frame.WideArg("pszProperty  : ", pszProperty);
  frame.Arg("pbOutput     : ", pbOutput);
  frame.Arg("cbOutput     : ", cbOutput);
  frame.Arg("pcbResult    : ", pcbResult);
  frame.Arg("dwFlags      : ", dwFlags);
  // Runs before the handle is checked, so even a call that fails ends the reuse of the cached
  // reader.
  ClearProviderCache();
  return Complete(frame, [&] {
    return GetWork(frame, hProvider, pszProperty, pbOutput, cbOutput, pcbResult, dwFlags);
  });
}

SECURITY_STATUS SetProviderProperty(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszProperty,
                                    PBYTE pbInput, DWORD cbInput, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPSetProviderProperty");
  frame.Arg("hProvider   : ", hProvider);
  frame.WideArg("pszProperty : ", pszProperty);
  frame.Arg("pbInput     : ", pbInput);
  frame.Arg("cbInput     : ", cbInput);
  frame.Arg("dwFlags     : ", dwFlags);
  // As for a get, the cache is cleared whether or not the property is then stored.
  ClearProviderCache();
  return Complete(frame, [&] { return SetWork(frame, hProvider, pszProperty, pbInput, cbInput, dwFlags); });
}

}  // namespace velstor
