// fw_cfg files: the directory walk and boolean files.
#include "library/debug/DebugLib.h"
#include "library/fw-cfg/FwCfgLib.h"

namespace {

// Far more files than QEMU ever lists: a bound for a directory that reads as garbage.
constexpr UINT32 kMaxDirectoryEntries = 4096;

UINT32 BigEndian32(const UINT8 *Bytes) {
  return static_cast<UINT32>(Bytes[0]) << 24 | static_cast<UINT32>(Bytes[1]) << 16 |
         static_cast<UINT32>(Bytes[2]) << 8 | Bytes[3];
}

// Name must end (NUL) inside the entry's 56 bytes; an entry without a NUL there matches nothing,
// and the comparison never reads past it.
BOOLEAN SameName(const CHAR8 *Entry, const CHAR8 *Name) {
  for (UINTN Index = 0; Index < FW_CFG_FILE_NAME_SIZE; Index++) {
    if (Entry[Index] != Name[Index]) {
      return FALSE;
    }
    if (Name[Index] == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

extern "C" {

EFI_STATUS FwCfgFindFile(const CHAR8 *Name, UINT16 *Item, UINTN *Size) {
  if (!FwCfgPresent()) {
    return EFI_UNSUPPORTED;
  }
  FwCfgSelect(FW_CFG_ITEM_FILE_DIRECTORY);
  UINT8 CountBytes[4];
  FwCfgReadBytes(sizeof CountBytes, CountBytes);
  const UINT32 Count = BigEndian32(CountBytes);
  for (UINT32 Index = 0; Index < Count && Index < kMaxDirectoryEntries; Index++) {
    FW_CFG_FILE_ENTRY Entry;
    FwCfgReadBytes(sizeof Entry, &Entry);
    if (SameName(Entry.Name, Name)) {
      const UINT8 *Raw = reinterpret_cast<const UINT8 *>(&Entry);
      *Item = static_cast<UINT16>(Raw[4] << 8 | Raw[5]);
      *Size = BigEndian32(Raw);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS FwCfgReadBoolFile(const CHAR8 *Name, BOOLEAN *Value) {
  UINT16 Item = 0;
  UINTN Size = 0;
  EFI_STATUS Status = FwCfgFindFile(Name, &Item, &Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Size >= 4) {
    return EFI_BAD_BUFFER_SIZE;
  }
  UINT8 Bytes[3] = {};
  FwCfgSelect(Item);
  FwCfgReadBytes(Size, Bytes);
  const BOOLEAN LineEndRight =
      Size == 1 || (Size == 2 && Bytes[1] == '\n') || (Size == 3 && Bytes[1] == '\r' && Bytes[2] == '\n');
  if (!LineEndRight) {
    return EFI_PROTOCOL_ERROR;
  }
  switch (Bytes[0]) {
    case 'N':
    case 'n':
    case '0':
      *Value = FALSE;
      return EFI_SUCCESS;
    case 'Y':
    case 'y':
    case '1':
      *Value = TRUE;
      return EFI_SUCCESS;
    default:
      return EFI_PROTOCOL_ERROR;
  }
}

}  // extern "C"
