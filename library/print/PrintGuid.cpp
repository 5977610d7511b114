// g: a GUID in its registry format, upper-case hexadecimal.
#include "library/memory/MemoryLib.h"
#include "library/print/PrintInternal.h"

inline namespace PRINT_VARIANT {

VOID PrintConvertGuid(PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, PRINT_ARGUMENTS &Arguments) {
  const UINT8 *Guid = PrintNextPointerOrNullText(Writer, Directive, Arguments, "<null guid>");
  if (Guid == nullptr) {
    return;
  }
  CHAR8 Text[PRINT_NESTED_BUFFER_SIZE];
  // The fields are read unaligned: a GUID inside a packed record may sit at any address.
  PrintEngineNested(Text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                    (UINTN)UnalignedRead32(Guid + offsetof(EFI_GUID, Data1)),
                    (UINTN)UnalignedRead16(Guid + offsetof(EFI_GUID, Data2)),
                    (UINTN)UnalignedRead16(Guid + offsetof(EFI_GUID, Data3)), (UINTN)Guid[8], (UINTN)Guid[9],
                    (UINTN)Guid[10], (UINTN)Guid[11], (UINTN)Guid[12], (UINTN)Guid[13], (UINTN)Guid[14],
                    (UINTN)Guid[15]);
  PrintEmitAsciiString(Writer, Directive, Text);
}

}  // namespace PRINT_VARIANT
