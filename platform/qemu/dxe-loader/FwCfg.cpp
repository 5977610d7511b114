// fw_cfg over ports 0x510 (selector) and 0x511 (data); the directory's numbers are big-endian.
#include "platform/qemu/dxe-loader/FwCfg.h"

#include "library/cpu/CpuLib.h"

namespace qemu {
namespace {

// Each directory entry holds its name in a fixed 56-byte field, which with the size, selector and
// reserved bytes makes 64 bytes.
constexpr UINTN kNameSize = 56;

// Consumes the next four bytes of the selected item, most significant first: 00 00 01 02 gives
// 0x102.
UINT32 ReadBigEndian32() {
  UINT8 Bytes[4];
  FwCfgReadBytes(Bytes, sizeof Bytes);
  return static_cast<UINT32>(Bytes[0]) << 24 | static_cast<UINT32>(Bytes[1]) << 16 |
         static_cast<UINT32>(Bytes[2]) << 8 | Bytes[3];
}

BOOLEAN SameName(const CHAR8 *Entry, const CHAR8 *Name) {
  UINTN Index = 0;
  for (; Index < kNameSize && Name[Index] != 0; Index++) {
    if (Entry[Index] != Name[Index]) {
      return FALSE;
    }
  }
  // Both strings must end at the same index, so "etc/a" does not match the entry "etc/ab", and a
  // name that fills all 56 bytes never matches.
  return Index < kNameSize && Entry[Index] == 0;
}

}  // namespace

VOID FwCfgSelect(UINT16 Selector) { IoWrite16(kFwCfgSelectorPort, Selector); }

VOID FwCfgReadBytes(VOID *Buffer, UINTN Count) {
  UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Count; Index++) {
    Bytes[Index] = IoRead8(kFwCfgDataPort);
  }
}

BOOLEAN FwCfgPresent() {
  FwCfgSelect(kFwCfgSignature);
  CHAR8 Signature[4];
  FwCfgReadBytes(Signature, sizeof Signature);
  return Signature[0] == 'Q' && Signature[1] == 'E' && Signature[2] == 'M' && Signature[3] == 'U';
}

BOOLEAN FwCfgFindFile(const CHAR8 *Name, UINT16 *Selector, UINT32 *Size) {
  if (!FwCfgPresent()) {
    return FALSE;
  }
  // FwCfgPresent left the signature item selected, so the directory has to be selected before its
  // count is read.
  FwCfgSelect(kFwCfgFileDirectory);
  const UINT32 Count = ReadBigEndian32();
  // Far more files than QEMU ever lists: a bound for a directory that reads as garbage.
  for (UINT32 Index = 0; Index < Count && Index < 4096; Index++) {
    const UINT32 FileSize = ReadBigEndian32();
    UINT8 Select[2];
    UINT8 Reserved[2];
    CHAR8 Entry[kNameSize];
    // The data port only moves forward, so the reserved bytes are read too, to reach the name.
    FwCfgReadBytes(Select, sizeof Select);
    FwCfgReadBytes(Reserved, sizeof Reserved);
    FwCfgReadBytes(Entry, sizeof Entry);
    // A match leaves the directory selected; the caller selects the file itself before reading it.
    if (SameName(Entry, Name)) {
      *Selector = static_cast<UINT16>(Select[0] << 8 | Select[1]);
      *Size = FileSize;
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace qemu
