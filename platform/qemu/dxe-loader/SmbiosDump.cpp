// The SMBIOS dump of QEMU's tables to port 0x404.
#include "platform/qemu/dxe-loader/SmbiosDump.h"

#include "library/cpu/CpuLib.h"
#include "library/fw-cfg/FwCfgLib.h"
#include "library/tables/TablesLib.h"

namespace qemu {
namespace {

// Both kinds of entry point fit below this offset, 24 bytes for 3.0 and 31 for 2.x, so one layout
// serves both.
constexpr UINTN kTableOffset = 0x20;

// No length is passed and the ending zero is not compared, so the caller must first make sure that
// Bytes is at least as long as Text.
BOOLEAN Starts(const UINT8 *Bytes, const CHAR8 *Text) {
  for (; *Text != 0; Text++, Bytes++) {
    if (*Bytes != static_cast<UINT8>(*Text)) return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOLEAN SmbiosEntryPointForDump(UINT8 *EntryPoint, UINTN Length) {
  if (Length >= sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) && Starts(EntryPoint, "_SM3_")) {
    auto *Ep = reinterpret_cast<SMBIOS_TABLE_3_0_ENTRY_POINT *>(EntryPoint);
    Ep->TableAddress = kTableOffset;
    TableSetChecksum(Ep, sizeof(*Ep), offsetof(SMBIOS_TABLE_3_0_ENTRY_POINT, EntryPointStructureChecksum));
    return TRUE;
  }
  if (Length >= sizeof(SMBIOS_TABLE_ENTRY_POINT) && Starts(EntryPoint, "_SM_")) {
    auto *Ep = reinterpret_cast<SMBIOS_TABLE_ENTRY_POINT *>(EntryPoint);
    Ep->TableAddress = kTableOffset;
    const UINTN Intermediate = offsetof(SMBIOS_TABLE_ENTRY_POINT, IntermediateAnchorString);
    // The order of the two sums matters. The intermediate checksum covers the changed table
    // address and is itself a byte of the whole structure, so redoing it last would spoil the
    // outer sum.
    TableSetChecksum(EntryPoint + Intermediate, sizeof(*Ep) - Intermediate,
                     offsetof(SMBIOS_TABLE_ENTRY_POINT, IntermediateChecksum) - Intermediate);
    TableSetChecksum(Ep, sizeof(*Ep), offsetof(SMBIOS_TABLE_ENTRY_POINT, EntryPointStructureChecksum));
    return TRUE;
  }
  return FALSE;
}

EFI_STATUS WriteSmbiosDump(UINTN *Written) {
  *Written = 0;
  UINT16 Selector = 0;
  UINTN Size = 0;
  // The presence of this file is the whole request; its contents are not read.
  if (EFI_ERROR(FwCfgFindFile("opt/kapu/stand-in/smbios", &Selector, &Size))) {
    return EFI_NOT_FOUND;
  }
  UINT16 AnchorSelector = 0, TablesSelector = 0;
  UINTN AnchorSize = 0, TablesSize = 0;
  if (EFI_ERROR(FwCfgFindFile("etc/smbios/smbios-anchor", &AnchorSelector, &AnchorSize)) ||
      EFI_ERROR(FwCfgFindFile("etc/smbios/smbios-tables", &TablesSelector, &TablesSize))) {
    return EFI_NOT_FOUND;
  }
  // Zero-filled, so a 31-byte anchor leaves a zero byte at 0x1F as padding before the tables.
  UINT8 Head[kTableOffset] = {};
  const UINTN AnchorLength = AnchorSize < kTableOffset ? AnchorSize : kTableOffset;
  FwCfgSelect(AnchorSelector);
  FwCfgReadBytes(AnchorLength, Head);
  // Checked before the first port write, so a refused anchor leaves no partial dump behind.
  if (!SmbiosEntryPointForDump(Head, AnchorLength)) {
    return EFI_VOLUME_CORRUPTED;
  }
  for (UINTN Index = 0; Index < kTableOffset; Index++) {
    IoWrite8(kSmbiosDumpPort, Head[Index]);
  }
  // Selecting the item starts at its first byte and each read goes on from the last, so the tables
  // need no buffer of their size.
  FwCfgSelect(TablesSelector);
  for (UINTN Index = 0; Index < TablesSize; Index++) {
    UINT8 Byte;
    FwCfgReadBytes(1, &Byte);
    IoWrite8(kSmbiosDumpPort, Byte);
  }
  *Written = kTableOffset + TablesSize;
  return EFI_SUCCESS;
}

}  // namespace qemu
