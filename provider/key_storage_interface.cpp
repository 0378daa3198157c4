/*
 * Checks the requested provider name and hands out the function table through which the caller
 * reaches the provider's operations, logging the call on the way.
 */
#include "entry_points.h"

#include "export_frame.h"

#include <cstdio>
#include <string_view>

namespace velstor {

namespace {

const WCHAR kProviderName[] = u"Tarvonic KSP v1.0";

}  // namespace

NTSTATUS GetKeyStorageInterface(LPCWSTR pszProviderName,
                                NCRYPT_KEY_STORAGE_FUNCTION_TABLE **ppFunctionTable,
                                DWORD dwFlags) {
  ExportFrame frame("GetKeyStorageInterface");
  frame.WideArg("pszProviderName : ", pszProviderName);
  frame.Arg("ppFunctionTable : ", ppFunctionTable);
  frame.Arg("dwFlags         : ", dwFlags);
  return Complete(frame, [&]() -> NTSTATUS {
    if (!ppFunctionTable)
      return frame.Fail(NTE_INTERNAL_ERROR, "NTE_INTERNAL_ERROR: ppFunctionTable pointer is NULL");
    // The name must match exactly, case included, and a null name counts as a mismatch. On either
    // failure *ppFunctionTable keeps the caller's value.
    if (!pszProviderName || std::u16string_view(pszProviderName) != kProviderName)
      return frame.Fail(STATUS_INVALID_PARAMETER, "STATUS_INVALID_PARAMETER: Provider name mismatch.");
    *ppFunctionTable = FunctionTable();
    char line[200];
    std::snprintf(line, sizeof line, "Function table retrieved - %s %s %s %s", "Tarvonic KSP",
                  "4, 2, 0, 1", "x86", "(Release Build)");
    frame.Line(line);
    return ERROR_SUCCESS;
  });
}

}  // namespace velstor
