// r: a status as text, from the status table; other values as hexadecimal.
#include "library/print/PrintInternal.h"

inline namespace PRINT_VARIANT {

namespace {

// Warnings and success, indexed by value.
constexpr const CHAR8 *mWarningTexts[] = {
    "Success",
    "Warning Unknown Glyph",
    "Warning Delete Failure",
    "Warning Write Failure",
    "Warning Buffer Too Small",
    "Warning Stale Data",
};

// Errors, indexed by the value without its high bit.
constexpr const CHAR8 *mErrorTexts[] = {
    nullptr,
    "Load Error",
    "Invalid Parameter",
    "Unsupported",
    "Bad Buffer Size",
    "Buffer Too Small",
    "Not Ready",
    "Device Error",
    "Write Protected",
    "Out of Resources",
    "Volume Corrupt",
    "Volume Full",
    "No Media",
    "Media changed",
    "Not Found",
    "Access Denied",
    "No Response",
    "No mapping",
    "Time out",
    "Not started",
    "Already started",
    "Aborted",
    "ICMP Error",
    "TFTP Error",
    "Protocol Error",
    "Incompatible Version",
    "Security Violation",
    "CRC Error",
    "End of Media",
    "Reserved (29)",
    "Reserved (30)",
    "End of File",
    "Invalid Language",
    "Compromised Data",
};
static_assert(ARRAY_SIZE(mWarningTexts) == 6 && ARRAY_SIZE(mErrorTexts) == 34, "status table");

// Bits that the eight-digit form would drop: everything above bit 31 but the error bit.
constexpr EFI_STATUS mHighValueBits = 0x7FFFFFFF00000000ULL;

}  // namespace

const CHAR8 *PrintStatusText(EFI_STATUS Status) {
  if (Status < ARRAY_SIZE(mWarningTexts)) {
    return mWarningTexts[Status];
  }
  if (EFI_ERROR(Status)) {
    EFI_STATUS Index = Status & ~MAX_BIT;
    if (Index < ARRAY_SIZE(mErrorTexts)) {
      return mErrorTexts[Index];
    }
  }
  return nullptr;
}

VOID PrintConvertStatus(PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, PRINT_ARGUMENTS &Arguments) {
  EFI_STATUS Status = (EFI_STATUS)PrintNextArgument(Arguments);
  const CHAR8 *Text = PrintStatusText(Status);
  CHAR8 Number[PRINT_NESTED_BUFFER_SIZE];
  if (Text == nullptr) {
    // Eight digits of the low 32 bits; a value with other bits set (such as 0xA000000000000002)
    // would lose them, so it is shown whole.
    if ((Status & mHighValueBits) != 0) {
      PrintEngineNested(Number, "%016LX", (UINT64)Status);
    } else {
      PrintEngineNested(Number, "%08X", (UINTN)(UINT32)Status);
    }
    Text = Number;
  }
  PrintEmitAsciiString(Writer, Directive, Text);
}

}  // namespace PRINT_VARIANT
