// The PCI Express extended capabilities from offset 0x100: each one's registers, then its bytes.
#include "Debug1Strings.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/commands/debug-editors/debug1/PciInternal.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// One capability at Offset; its bytes' length for the dump, or 0 when the id is unknown.
UINTN ExplainOne(const PCI_CONFIG_COPY &C, UINTN Capability, UINTN At, UINT16 Id) {
  // The four readers take offsets from the start of this capability, so the offsets in the cases
  // below count from its header at At.
  auto R8 = [&](UINTN Offset) { return C.Read8(At + Offset); };
  auto R16 = [&](UINTN Offset) { return C.Read16(At + Offset); };
  auto R32 = [&](UINTN Offset) { return C.Read32(At + Offset); };
  auto R64 = [&](UINTN Offset) { return C.Read64(At + Offset); };
  switch (Id) {
    case 1:
      CmdLibPrint(STR_PCIEX_AER, R32(4), R32(8), R32(0xC), R32(0x10), R32(0x14), R32(0x18), R32(0x1C), R32(0x20),
                  R32(0x24), R32(0x28), R32(0x2C), R32(0x30), R16(0x34), R16(0x36), R32(0x38), R32(0x3C), R32(0x40),
                  R32(0x44));
      return 0x48;
    case 2:
    // Ids 2 and 8 share one register layout and so one decoder.
    case 8: {
      const UINT32 Count = R32(4) & 7;
      CmdLibPrint(STR_PCIEX_VIRTUAL_CHANNEL, Count, R32(4) >> 3, R32(8) & 0xFFFFFF, R32(8) >> 24, R16(0xC), R16(0xE));
      for (UINT32 Index = 0; Index < Count; Index++) {
        // Entries are 12 bytes each from 0x10: Index 0 reads at 0x10, Index 1 at 0x1C.
        const UINTN Entry = 0x10 + 12 * Index;
        CmdLibPrint(STR_PCIEX_VC_RESOURCE, Index + 1, R32(Entry) & 0xFFFFFF, R32(Entry) >> 24, R32(Entry + 4),
                    R16(Entry + 0xA));
      }
      return 12 * Count + 0x1C;
    }
    case 3:
      CmdLibPrint(STR_PCIEX_SERIAL_NUMBER, R64(4));
      return 12;
    case 4:
      CmdLibPrint(STR_PCIEX_POWER_BUDGETING, R8(4), R32(8), R8(0xC) & 1);
      return 16;
    case 5: {
      const UINT32 Entries = (R32(4) >> 8) & 0xFF;
      CmdLibPrint(STR_PCIEX_LINK_DECLARATION, R32(4));
      for (UINT32 Index = 0; Index < Entries; Index++) {
        CmdLibPrint(STR_PCIEX_LINK_ENTRY, Index + 1, R32(0xC + 4 * Index));
      }
      return 4 * Entries + 12;
    }
    case 6:
      CmdLibPrint(STR_PCIEX_LINK_CONTROL_CAP, R32(4), R16(8), R16(0xA));
      return 12;
    case 7:
      CmdLibPrint(STR_PCIEX_EVENT_COLLECTOR, R32(4));
      return 8;
    case 10:
      CmdLibPrint(STR_PCIEX_RCRB, R16(4), R16(6), R32(8), R32(0xC));
      return 0x14;
    case 11:
      CmdLibPrint(STR_PCIEX_VENDOR_SPECIFIC, R32(4));
      // This capability carries its own length in the top 12 bits of the word at 4: 0x01810001
      // gives 0x18, or 24 bytes. A zero there makes the caller skip the dump.
      return R32(4) >> 20;
    case 13: {
      const BOOLEAN Egress = (R16(4) >> 5) & 1;
      CmdLibPrint(STR_PCIEX_ACS, R16(4), R16(6));
      // The egress bytes run from offset 8 (Index 1) to 39 (Index 32), which is why the length is
      // 40 with them and 8 without.
      for (UINT32 Index = 1; Egress && Index <= 32; Index++) {
        CmdLibPrint(STR_PCIEX_ACS_EGRESS, Index, R8(7 + Index));
      }
      return Egress ? 40 : 8;
    }
    case 14:
      CmdLibPrint(STR_PCIEX_ARI, R16(4), R16(6));
      return 8;
    case 18:
      CmdLibPrint(STR_PCIEX_MULTICAST, R16(4), R16(6), R64(8), R64(0x10), R64(0x18), R64(0x20), R64(0x28));
      return 0x30;
    case 21: {
      const UINT32 Bars = (R16(8) >> 5) & 7;
      for (UINT32 Index = 0; Index < Bars; Index++) {
        CmdLibPrint(STR_PCIEX_RESIZABLE_BAR, Index + 1, R32(4 + 8 * Index), R16(8 + 8 * Index));
      }
      return 8 * Bars;
    }
    case 22: {
      const UINT32 Last = R32(4) & 0xF;
      CmdLibPrint(STR_PCIEX_DPA, R32(4), R32(8), R16(0xC), R16(0xE));
      // The field holds the last index and not a count, so the loop includes it: 0 still prints
      // one entry.
      for (UINT32 Index = 0; Index <= Last; Index++) {
        CmdLibPrint(STR_PCIEX_DPA_ENTRY, Index + 1, R8(0x10 + Index));
      }
      return 0x10 + Last;
    }
    case 23: {
      const UINTN Table = 2 * (R16(6) & 0x7FF);
      CmdLibPrint(STR_PCIEX_TPH, R32(4), R32(8));
      const UINTN Start = At + 0xC;
      // At may be as high as 0xFFC, which would put Start past the space and make 0x1000 - Start
      // wrap. With At 0xF00, Start is 0xF0C and a longer table is cut to 0xF4 bytes.
      if (Start < 0x1000) {
        PrintHexDump(8, Start, Start + Table <= 0x1000 ? Table : 0x1000 - Start, C.Bytes + Start);
      }
      return Table + 12;
    }
    case 24:
      CmdLibPrint(STR_PCIEX_LTR, R16(4), R16(6));
      return 8;
    case 25: {
      // The width is read through Capability, an offset of its own in the copy, and not through
      // At. It counts two-byte entries: a width of 16 gives 32 bytes of table and a length of 44.
      const UINTN Width = (C.Read32(Capability + 0xC) >> 4) & 0x3F;
      CmdLibPrint(STR_PCIEX_SECONDARY, R32(4), R32(8));
      const UINTN Start = At + 0xC;
      PrintHexDump(8, Start, Start + 2 * Width <= 0x1000 ? 2 * Width : 0x1000 - Start, C.Bytes + Start);
      return 2 * Width + 12;
    }
    default:
      ShellLibPrintAt(-1, -1, u"Unknown PCIe extended capability ID (%04xh).  No interpretation available.\r\n", Id);
      // Zero tells the caller that the length is unknown, so no bytes are dumped.
      return 0;
  }
}

}  // namespace

// Follows the chain of headers from 0x100 and explains those that Only selects. The result is
// SHELL_SUCCESS even when no capability matched.
SHELL_STATUS ExplainPcieExtendedCapabilities(const PCI_CONFIG_COPY &Config, UINTN Capability, UINT16 Only) {
  // A chain that turns back, leaves the extended space or comes round again ends the walk.
  UINT8 Seen[0x1000 / 4 / 8] = {};
  // One bit stands for each four-byte slot: At 0x148 is slot 82, so byte 10, bit 2. The range
  // tests must come before the lookup, since they keep At / 32 within the 128 bytes of Seen.
  for (UINTN At = 0x100; At >= 0x100 && At <= 0xFFC && (Seen[At / 32] & (1 << (At / 4 % 8))) == 0;) {
    if (ShellLibBreakRequested()) {
      return SHELL_ABORTED;
    }
    Seen[At / 32] |= (UINT8)(1 << (At / 4 % 8));
    const UINT32 Header = Config.Read32(At);
    const UINT16 Id = (UINT16)Header;
    // An id of 0 or a version of 0 marks no capability, as in a space filled with zeros.
    if (Id == 0 || ((Header >> 16) & 0xF) == 0) {
      break;
    }
    // 0xFFFF selects every id. The filter skips only the printing; the walk still goes through
    // each header to reach the next.
    if (Only == 0xFFFF || Only == Id) {
      UINTN Length = ExplainOne(Config, Capability, At, Id);
      if (Length != 0) {
        if (At + Length > 0x1000) {
          Length = 0x1000 - At;  // never past the end of the space
        }
        PrintHexDump(4, At, Length, Config.Bytes + At);
      }
    }
    // The header packs id, version and next offset: 0x14820001 is id 1, version 2, next at 0x148.
    const UINTN Next = Header >> 20;
    if (Next == 0) {
      break;
    }
    At = Next;
  }
  return SHELL_SUCCESS;
}
