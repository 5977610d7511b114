// PoolAppendVPrint: a new pool string holding an existing string followed by formatted text.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"

extern "C" {

EFIAPI CHAR16 *PoolAppendVPrint(CHAR16 *String, const CHAR16 *FormatString, PRINT_VA_LIST Arguments) {
  ASSERT_TEXT((((UINTN)(FormatString)) & 0x01) == 0, "(((UINTN) (FormatString)) & 0x01) == 0");
  ASSERT_TEXT(FormatString != nullptr, "(FormatString != ((void *) 0))");
  if (FormatString == nullptr) {
    return nullptr;
  }
  PRINT_VA_LIST Measure;
  PRINT_VA_COPY(Measure, Arguments);
  UINTN Count =
      PrintEngine(nullptr, 0, PRINT_COUNT_ONLY | PRINT_WIDE_FORMAT | PRINT_WIDE_OUTPUT, FormatString, Measure);
  PRINT_VA_END(Measure);

  UINTN Existing = String != nullptr ? StrLen(String) : 0;
  // The result must itself be a valid string, terminator included.
  if (Count >= _gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength ||
      Existing + Count >= _gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength) {
    ASSERT_TEXT(FALSE, "(StrLen (String) + Count < (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))");
    return nullptr;
  }
  UINTN SizeRequired = String != nullptr ? StrSize(String) + Count * sizeof(CHAR16) : (Count + 1) * sizeof(CHAR16);
  CHAR16 *BufferToReturn = (CHAR16 *)PoolAllocate(SizeRequired);
  if (BufferToReturn == nullptr) {
    return nullptr;
  }
  BufferToReturn[0] = 0;
  if (String != nullptr) {
    StrCopySafe(BufferToReturn, SizeRequired / sizeof(CHAR16), String);
  }
  UnicodeBufferVPrint(BufferToReturn + Existing, (Count + 1) * sizeof(CHAR16), FormatString, Arguments);
  ASSERT_TEXT(StrSize(BufferToReturn) == SizeRequired, "StrSize(BufferToReturn)==SizeRequired");
  return BufferToReturn;
}

EFIAPI CHAR16 *PoolAppendPrint(CHAR16 *String, const CHAR16 *FormatString, ...) {
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, FormatString);
  CHAR16 *Result = PoolAppendVPrint(String, FormatString, Marker);
  PRINT_VA_END(Marker);
  return Result;
}

}  // extern "C"
