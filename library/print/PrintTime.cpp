// t: an EFI_TIME as "month/day/year  hour:minute".
#include "library/memory/MemoryLib.h"
#include "library/print/PrintInternal.h"

// Reads the fields by byte offset, formats them into a stack buffer through a nested engine call,
// and emits the result as one text under the caller's directive.
inline namespace PRINT_VARIANT {

VOID PrintConvertTime(PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, PRINT_ARGUMENTS &Arguments) {
  const UINT8 *Time = PrintNextPointerOrNullText(Writer, Directive, Arguments, "<null time>");
  if (Time == nullptr) {
    // The null text has already been emitted.
    return;
  }
  CHAR8 Text[PRINT_NESTED_BUFFER_SIZE];
  // Out-of-range fields still fit: 255 in each byte and 65535 as the year make 22 characters and a
  // terminator.
  PrintEngineNested(Text, "%02d/%02d/%04d  %02d:%02d", (UINTN)Time[offsetof(EFI_TIME, Month)],
                    (UINTN)Time[offsetof(EFI_TIME, Day)], (UINTN)UnalignedRead16(Time + offsetof(EFI_TIME, Year)),
                    (UINTN)Time[offsetof(EFI_TIME, Hour)], (UINTN)Time[offsetof(EFI_TIME, Minute)]);
  PrintEmitAsciiString(Writer, Directive, Text);
}

}  // namespace PRINT_VARIANT
