/*
 * Reads a token's value through the getter that fits its type and formats it as one line of text.
 * ReadTokenValue widens each result to 64 bits, and FormatTokenLine uses the type again to choose
 * between a word, a byte count and hexadecimal, so both calls need the same type.
 */
#include "config-store/token-text/TokenText.h"

#include "library/print/PrintLib.h"

extern "C" {

UINT64 ReadTokenValue(const PCD_SERVICE_MEMBERS *Pcd, const EFI_GUID *Guid, UINTN Number, EFI_PCD_TYPE Type) {
  switch (Type) {
    case EFI_PCD_TYPE_8:
      return Guid == nullptr ? Pcd->Get8(Number) : Pcd->Get8Ex(Guid, Number);
    case EFI_PCD_TYPE_16:
      return Guid == nullptr ? Pcd->Get16(Number) : Pcd->Get16Ex(Guid, Number);
    case EFI_PCD_TYPE_32:
      return Guid == nullptr ? Pcd->Get32(Number) : Pcd->Get32Ex(Guid, Number);
    case EFI_PCD_TYPE_64:
      return Guid == nullptr ? Pcd->Get64(Number) : Pcd->Get64Ex(Guid, Number);
    case EFI_PCD_TYPE_BOOL:
      return Guid == nullptr ? Pcd->GetBool(Number) : Pcd->GetBoolEx(Guid, Number);
    default:
      return 0;
  }
}

UINTN FormatTokenLine(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Label, EFI_PCD_TYPE Type, UINTN Size, UINT64 Value,
                      const CHAR8 *Name) {
  // The longest text is a 20-digit size with " bytes", 26 characters and the terminator, so 32 is
  // enough.
  CHAR8 Text[32];
  if (Type == EFI_PCD_TYPE_BOOL) {
    AsciiBufferPrint(Text, sizeof(Text), "%a", Value != 0 ? "TRUE" : "FALSE");
  } else if (Type == EFI_PCD_TYPE_PTR) {
    AsciiBufferPrint(Text, sizeof(Text), "%lu bytes", UINT64(Size));
  } else {
    AsciiBufferPrint(Text, sizeof(Text), "0x%lX", Value);
  }
  if (Name != nullptr) {
    return AsciiBufferPrint(Buffer, BufferSize, "%a = %a (%a)", Label, Text, Name);
  }
  return AsciiBufferPrint(Buffer, BufferSize, "%a = %a", Label, Text);
}

}  // extern "C"
