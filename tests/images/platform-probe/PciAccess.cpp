// The three ways PlatformProbe reaches a PCI function's configuration: the root bridge, ECAM
// through CPU I/O 2 at the MCFG's window, and ports 0xCF8/0xCFC.
#include "Protocol/AcpiSdt.h"
#include "library/cpu/CpuLib.h"
#include "library/uefi/UefiLib.h"
#include "tests/images/platform-probe/PlatformProbe.h"

namespace {

#pragma pack(push, 1)
// Laid over the raw MCFG bytes, so it has to stay packed at 16 bytes: 8 + 2 + 1 + 1 + 4.
struct MCFG_ALLOCATION {
  UINT64 Base;
  UINT16 Segment;
  UINT8 StartBus;
  UINT8 EndBus;
  UINT32 Reserved;
};
#pragma pack(pop)
static_assert(sizeof(MCFG_ALLOCATION) == 16, "MCFG allocation");

// The 36-byte ACPI header plus 8 makes 44, the offset of the first allocation.
constexpr UINTN kMcfgAllocations = 44;  // the header and 8 reserved bytes

}  // namespace

extern "C" {

// Walks the tables by index until GetAcpiTable fails or the first MCFG turns up; no later MCFG is
// looked at. Base is written only when TRUE is returned.
BOOLEAN ProbeEcamBase(UINT16 Segment, UINT8 Bus, UINT64 *Base) {
  auto *Sdt = static_cast<EFI_ACPI_SDT_PROTOCOL *>(LocateProtocolOrNull(&gEfiAcpiSdtProtocolGuid));
  if (Sdt == nullptr) return FALSE;
  for (UINTN Index = 0;; Index++) {
    EFI_ACPI_SDT_HEADER *Table = nullptr;
    EFI_ACPI_TABLE_VERSION Version = 0;
    UINTN Key = 0;
    if (EFI_ERROR(Sdt->GetAcpiTable(Index, &Table, &Version, &Key))) return FALSE;
    if (Table->Signature != ACPI_SIGNATURE('M', 'C', 'F', 'G')) continue;
    const auto *Bytes = reinterpret_cast<const UINT8 *>(Table);
    // The whole entry must fit in Length: a 60-byte table holds one, at 44, and a cut-off entry at
    // the end is ignored.
    for (UINTN Offset = kMcfgAllocations; Offset + sizeof(MCFG_ALLOCATION) <= Table->Length;
         Offset += sizeof(MCFG_ALLOCATION)) {
      const auto *Entry = reinterpret_cast<const MCFG_ALLOCATION *>(Bytes + Offset);
      // StartBus and EndBus both belong to the range.
      if (Entry->Segment == Segment && Bus >= Entry->StartBus && Bus <= Entry->EndBus) {
        *Base = Entry->Base;
        return TRUE;
      }
    }
    return FALSE;
  }
}

UINT32 ProbeRootBridgeRead(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge, UINT8 Bus, UINT8 Device, UINT8 Function,
                           UINT32 Register, UINT32 Width) {
  // Preset to all ones, so a refused read looks like an absent function. A 2-byte read replaces
  // only the low half, hence the mask in the return.
  UINT32 Value = 0xFFFFFFFF;
  Bridge->Pci.Read(Bridge, Width == 2 ? EfiPciWidthUint16 : EfiPciWidthUint32,
                   EFI_PCI_ADDRESS(Bus, Device, Function, Register), 1, &Value);
  return Width == 2 ? (Value & 0xFFFF) : Value;
}

BOOLEAN ProbeEcamRead(UINT16 Segment, UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register, UINT32 Width,
                      UINT32 *Value) {
  auto *CpuIo = static_cast<EFI_CPU_IO2_PROTOCOL *>(LocateProtocolOrNull(&gEfiCpuIo2ProtocolGuid));
  UINT64 Base = 0;
  if (CpuIo == nullptr || !ProbeEcamBase(Segment, Bus, &Base)) return FALSE;
  // Bus is not taken relative to StartBus, so Base counts as the address of bus 0. Bus 1, device
  // 2, function 3, register 4 gives Base + 0x113004.
  const UINT64 Address = Base + ((UINT64)Bus << 20 | (UINT64)Device << 15 | (UINT64)Function << 12 | Register);
  *Value = 0;
  // The 2-byte read fills only the low half of Value; the zero stored before it keeps the upper
  // half clear.
  return !EFI_ERROR(CpuIo->Mem.Read(CpuIo, Width == 2 ? EfiCpuIoWidthUint16 : EfiCpuIoWidthUint32, Address, 1, Value));
}

const CHAR16 *ProbeHex(UINT64 Value, UINTN Digits, CHAR16 *Text) {
  static const CHAR16 kDigits[] = u"0123456789abcdef";
  // Highest digit first: 0x1f with Digits 2 shifts by 4, then by 0, giving "1f". Digits above that
  // count are dropped.
  for (UINTN Index = 0; Index < Digits; Index++) Text[Index] = kDigits[(Value >> (4 * (Digits - 1 - Index))) & 0xF];
  Text[Digits] = 0;
  return Text;
}

UINT32 ProbePortRead(UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Register, UINT32 Width) {
  // Selects the dword that 0xCFC then shows, so this write must come first. Device 0xb on bus 0
  // with register 4 gives 0x80005804.
  IoWrite32(0xCF8, 0x80000000u | (UINT32)Bus << 16 | (UINT32)Device << 11 | (UINT32)Function << 8 | (Register & 0xFC));
  // The dword address lost the low register bits, so a 16-bit read picks its half by port:
  // register 6 is read at 0xCFE.
  return Width == 2 ? IoRead16((UINT16)(0xCFC + (Register & 2))) : IoRead32(0xCFC);
}
}
