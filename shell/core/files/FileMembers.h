// Private to the shell file kinds: member functions that several kinds share (fixed answers),
// and the helper that fills an interface record.
#pragma once

#include "Protocol/SimpleFileSystem.h"

namespace shellfiles {

// Every shell file kind starts with a whole EFI_FILE_PROTOCOL whose revision is the first one,
// so only the first-revision members are filled; the later ones stay NULL.
constexpr UINT64 kShellFileRevision = EFI_FILE_PROTOCOL_REVISION;

EFI_STATUS EFIAPI OpenNotFound(EFI_FILE_PROTOCOL *This, EFI_FILE_PROTOCOL **NewHandle, CHAR16 *FileName,
                               UINT64 OpenMode, UINT64 Attributes);
EFI_STATUS EFIAPI NoActionSuccess(EFI_FILE_PROTOCOL *This);
EFI_STATUS EFIAPI ReadUnsupported(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI WriteUnsupported(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS EFIAPI GetPositionUnsupported(EFI_FILE_PROTOCOL *This, UINT64 *Position);
EFI_STATUS EFIAPI SetPositionUnsupported(EFI_FILE_PROTOCOL *This, UINT64 Position);
EFI_STATUS EFIAPI GetInfoUnsupported(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN *BufferSize,
                                     VOID *Buffer);
EFI_STATUS EFIAPI SetInfoUnsupported(EFI_FILE_PROTOCOL *This, const EFI_GUID *InformationType, UINTN BufferSize,
                                     VOID *Buffer);

// Narrows at most MaxCharacters UTF-16 units of Source (stopping at a 0 unit) into Destination
// (one byte per unit, the low byte) and terminates it; Destination holds MaxCharacters + 1 bytes.
// Returns the number of characters stored. Source may sit at any address.
UINTN NarrowText(CHAR8 *Destination, const VOID *Source, UINTN MaxCharacters);
// Widens Count bytes of Source into Destination, one UTF-16 unit per byte (no terminator).
// Destination may sit at any address.
VOID WidenBytes(VOID *Destination, const CHAR8 *Source, UINTN Count);

}  // namespace shellfiles
