// Fixed answers shared by the shell file kinds, and the narrow/widen text helpers.
#include "shell/core/files/FileMembers.h"

namespace shellfiles {

// Supplies ready answers for file protocol members that a file kind does not support or need, and
// converts text between UTF-16 and one-byte characters. The fixed answers ignore their arguments,
// so they take null pointers and leave outputs as they were. The converters go byte by byte, so
// the UTF-16 side needs no alignment.
EFI_STATUS EFIAPI OpenNotFound(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName,
                               UINT64 OpenMode, UINT64 Attributes) {
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI NoActionSuccess(EFI_FILE_PROTOCOL *This) { return EFI_SUCCESS; }

EFI_STATUS EFIAPI ReadUnsupported(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI WriteUnsupported(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI GetPositionUnsupported(EFI_FILE_PROTOCOL *This, UINT64 *Position) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI SetPositionUnsupported(EFI_FILE_PROTOCOL *This, UINT64 Position) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI GetInfoUnsupported(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN *BufferSize,
                                     VOID *Buffer) {
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI SetInfoUnsupported(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN BufferSize,
                                     VOID *Buffer) {
  return EFI_UNSUPPORTED;
}

UINTN NarrowText(CHAR8 *Destination, const VOID *Source, UINTN MaxCharacters) {
  const UINT8 *Bytes = (const UINT8 *)Source;
  UINTN Count = 0;
  for (; Count < MaxCharacters; Count++) {
    // Low byte first: the bytes 41 00 give 0x0041.
    CHAR16 Unit = (CHAR16)(Bytes[2 * Count] | (Bytes[2 * Count + 1] << 8));
    if (Unit == 0) {
      break;
    }
    // The high byte is dropped, so 0x0141 is stored as 0x41.
    Destination[Count] = (CHAR8)(Unit & 0xFF);
  }
  // Count is at most MaxCharacters here, hence the extra byte in Destination; with a maximum of 0
  // this is the sole write.
  Destination[Count] = 0;
  return Count;
}

VOID WidenBytes(VOID *Destination, const CHAR8 *Source, UINTN Count) {
  UINT8 *Bytes = (UINT8 *)Destination;
  for (UINTN Index = 0; Index < Count; Index++) {
    Bytes[2 * Index] = (UINT8)Source[Index];
    Bytes[2 * Index + 1] = 0;
  }
}

}  // namespace shellfiles
