#include "entry_points.h"

#include "export_frame.h"
#include "process_objects.h"
#include "provider_heap.h"

#include <cstring>
#include <string_view>

namespace velstor {

namespace {

constexpr const WCHAR *kSupportedAlgorithms[] = {
    NCRYPT_RSA_ALGORITHM,    NCRYPT_RSA_SIGN_ALGORITHM, NCRYPT_MD5_ALGORITHM,
    NCRYPT_SHA1_ALGORITHM,   NCRYPT_SHA256_ALGORITHM,   NCRYPT_SHA384_ALGORITHM,
    NCRYPT_SHA512_ALGORITHM,
};

// NCRYPT_RNG_OPERATION is not in this mask although it has a trace line below, so a request for
// that class alone is logged and then refused.
constexpr DWORD kKnownOperations = NCRYPT_CIPHER_OPERATION | NCRYPT_HASH_OPERATION |
                                   NCRYPT_ASYMMETRIC_ENCRYPTION_OPERATION |
                                   NCRYPT_SECRET_AGREEMENT_OPERATION | NCRYPT_SIGNATURE_OPERATION;

struct OperationLine {
  DWORD bit;
  const char *line;
};
constexpr OperationLine kOperationLines[] = {
    {NCRYPT_ASYMMETRIC_ENCRYPTION_OPERATION, "dwAlgClass is NCRYPT_ASYMMETRIC_ENCRYPTION_OPERATION"},
    {NCRYPT_SIGNATURE_OPERATION, "dwAlgClass is NCRYPT_SIGNATURE_OPERATION"},
    {NCRYPT_HASH_OPERATION, "dwAlgClass is NCRYPT_HASH_OPERATION"},
    {NCRYPT_SECRET_AGREEMENT_OPERATION, "dwAlgClass is NCRYPT_SECRET_AGREEMENT_OPERATION"},
    {NCRYPT_CIPHER_OPERATION, "dwAlgClass is NCRYPT_CIPHER_OPERATION"},
    {NCRYPT_RNG_OPERATION, "dwAlgClass is NCRYPT_RNG_OPERATION"},
};

SECURITY_STATUS IsAlgSupportedWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider,
                                   LPCWSTR pszAlgId, DWORD dwFlags) {
  if (!ProviderCall(hProvider))
    return frame.Fail(NTE_INVALID_HANDLE, "NTE_INVALID_HANDLE: pProvider is NULL");
  if (!pszAlgId)
    return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pszAlgId cannot be NULL");
  if ((dwFlags & ~NCRYPT_SILENT_FLAG) != 0)
    return frame.Fail(NTE_BAD_FLAGS, "NTE_BAD_FLAGS: Only NCRYPT_SILENT_FLAG is an acceptable flag");
  for (const WCHAR *algorithm : kSupportedAlgorithms)
    if (std::u16string_view(pszAlgId) == algorithm) return ERROR_SUCCESS;
  const std::string line = "NTE_NOT_SUPPORTED: " + NarrowForLog(pszAlgId) + " is not a supported algorithm";
  return frame.Fail(NTE_NOT_SUPPORTED, line.c_str());
}

// One block: the record, then "RSA" that its name points to, so one FreeBuffer releases both.
NCryptAlgorithmName *NewRsaAlgorithmList() {
  // sizeof of the literal counts its terminator: "RSA" is four two-byte units, so eight bytes
  // follow the record.
  const std::size_t size = sizeof(NCryptAlgorithmName) + sizeof NCRYPT_RSA_ALGORITHM;
  auto *record = static_cast<NCryptAlgorithmName *>(AllocateCallerBuffer(size));
  if (!record) return nullptr;
  // record + 1 is the first byte after the record, where the name goes.
  auto *name = reinterpret_cast<WCHAR *>(record + 1);
  std::memcpy(name, NCRYPT_RSA_ALGORITHM, sizeof NCRYPT_RSA_ALGORITHM);
  record->pszName = name;
  record->dwClass = NCRYPT_ASYMMETRIC_ENCRYPTION_INTERFACE;
  record->dwAlgOperations = NCRYPT_ASYMMETRIC_ENCRYPTION_OPERATION | NCRYPT_SIGNATURE_OPERATION;
  record->dwFlags = 0;
  return record;
}

SECURITY_STATUS EnumAlgorithmsWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider,
                                   DWORD dwAlgClass, DWORD *pdwAlgCount,
                                   NCryptAlgorithmName **ppAlgList, DWORD dwFlags) {
  frame.Line("Validating Provider Handle...");
  if (!ProviderCall(hProvider))
    return frame.Fail(NTE_INVALID_HANDLE, "NTE_INVALID_HANDLE: pProvider is NULL.");
  if (!pdwAlgCount)
    return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pdwAlgCount is NULL.");
  if (!ppAlgList) return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: ppAlgList is NULL.");
  if ((dwFlags & ~NCRYPT_SILENT_FLAG) != 0)
    return frame.Fail(NTE_BAD_FLAGS, "NTE_BAD_FLAGS: Only NCRYPT_SILENT_FLAG or 0 is an acceptable value.");
  if (dwAlgClass == 0) frame.Line("dwAlgClass is 0");
  for (const OperationLine &operation : kOperationLines)
    if ((dwAlgClass & operation.bit) != 0) frame.Line(operation.line);
  if (dwAlgClass != 0 && (dwAlgClass & kKnownOperations) == 0)
    return frame.Fail(NTE_NOT_SUPPORTED, "NTE_NOT_SUPPORTED: VELDA KSP currently supports RSA only.");
  NCryptAlgorithmName *list = NewRsaAlgorithmList();
  if (!list)
    return frame.Fail(NTE_NO_MEMORY, "NTE_NO_MEMORY: Unable to allocate enough memory for pbOutput.");
  *pdwAlgCount = 1;
  *ppAlgList = list;
  return ERROR_SUCCESS;
}

}  // namespace

SECURITY_STATUS IsAlgSupported(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszAlgId, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPIsAlgSupported");
  frame.Arg("hProvider : ", hProvider);
  frame.WideArg("pszAlgId  : ", pszAlgId);
  frame.Arg("dwFlags   : ", dwFlags);
  ClearProviderCache();
  // The lambda captures by reference, which needs frame and the arguments to stay alive until
  // Complete returns.
  return Complete(frame, [&] { return IsAlgSupportedWork(frame, hProvider, pszAlgId, dwFlags); });
}

SECURITY_STATUS EnumAlgorithms(NCRYPT_PROV_HANDLE hProvider, DWORD dwAlgClass,
                               DWORD *pdwAlgCount, NCryptAlgorithmName **ppAlgList, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPEnumAlgorithms");
  frame.Arg("dwAlgClass  : ", dwAlgClass);
  frame.Arg("pdwAlgCount : ", pdwAlgCount);
  frame.Arg("ppAlgList   : ", ppAlgList);
  frame.Arg("dwFlags     : ", dwFlags);
  ClearProviderCache();
  // Complete takes a callable without arguments, so the lambda carries the parameters to the work
  // function.
  return Complete(frame, [&] {
    return EnumAlgorithmsWork(frame, hProvider, dwAlgClass, pdwAlgCount, ppAlgList, dwFlags);
  });
}

}  // namespace velstor
