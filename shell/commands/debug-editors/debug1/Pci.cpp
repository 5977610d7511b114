// pci [bus dev [func] [-s seg] [-i [-ec id]]]: lists the PCI functions the root bridges reach,
// or dumps and explains one function's configuration space. Nothing is written to a device.
#include "Debug1Strings.h"
#include "Protocol/PciRootBridgeIo.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/commands/debug-editors/debug1/PciInternal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Reads PCI configuration space through the root bridge protocol, either to list the functions
// present or to show one of them. RunPci checks the arguments, collects the bridge handles and
// chooses: without a bus number ListFunctions probes each bridge's buses, otherwise FindBridge
// picks the bridge that covers the target and ShowFunction dumps it. Both paths get their bus
// numbers from GetRootBridgeResources and BUS_RANGES. ShowFunction fills one PCI_CONFIG_COPY,
// which the explaining routines then read, so the reads must come before the explanations.
constexpr CHAR16 kPci[] = u"pci";
// The options -s and -ec take a value, -i stands alone, and the null name ends the table.
constinit const SHELL_OPTION_ITEM mPciOptions[] = {
    {u"-s", OptionValue}, {u"-i", OptionFlag}, {u"-ec", OptionValue}, {nullptr, OptionEnd}};

// Leaves the low byte, the register number, at 0: bus 1, device 2, function 3 give 0x01020300.
UINT64 PciAddress(UINT64 Bus, UINT64 Device, UINT64 Function) { return Bus << 24 | Device << 16 | Function << 8; }

// The bridge and its descriptors (NULL when it reports none).
EFI_STATUS GetRootBridgeResources(EFI_HANDLE Handle, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL **Bridge, VOID **Descriptors) {
  EFI_STATUS Status = gBS->HandleProtocol(Handle, &gEfiPciRootBridgeIoProtocolGuid, (VOID **)Bridge);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = (*Bridge)->Configuration(*Bridge, Descriptors);
  // A bridge that cannot report its resources is still usable: null descriptors make the callers
  // assume buses 0 to 255.
  if (Status == EFI_UNSUPPORTED) {
    *Descriptors = nullptr;
    return EFI_SUCCESS;
  }
  return Status;
}

// The bus-number ranges of a bridge's descriptors, one at a time.
struct BUS_RANGES {
  // Next and Count advance together; Count stops the walk after 256 descriptors even if no other
  // descriptor type ends the list.
  const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *Next;
  BOOLEAN Whole;  // no descriptors: buses 0-255
  UINTN Count = 0;

  // Hands out the next range and returns FALSE when none is left. Descriptors for other resource
  // types are passed over.
  BOOLEAN Take(UINT16 *First, UINT16 *Last) {
    if (Whole) {
      // Cleared so that the whole range is given once; the next call finds Next null and returns
      // FALSE.
      Whole = FALSE;
      *First = 0, *Last = 255;
      return TRUE;
    }
    for (; Next != nullptr && Next->Desc == ACPI_ADDRESS_SPACE_DESCRIPTOR && Count < 256; Next++, Count++) {
      if (Next->ResType == ACPI_ADDRESS_SPACE_TYPE_BUS) {
        *First = (UINT16)Next->AddrRangeMin, *Last = (UINT16)Next->AddrRangeMax;
        // The return skips the loop's own increment, so the descriptor is stepped over here;
        // otherwise the same range would come back forever.
        Next++, Count++;
        return TRUE;
      }
    }
    return FALSE;
  }
};

// Probes every bus, device and function number in each bridge's ranges. The heading waits for the
// first function found, so an empty system prints none.
SHELL_STATUS ListFunctions(EFI_HANDLE *Handles, UINTN Count) {
  BOOLEAN Heading = FALSE;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge = nullptr;
    VOID *Descriptors = nullptr;
    // One bridge that fails ends the whole listing, even if others follow.
    if (EFI_ERROR(GetRootBridgeResources(Handles[Index], &Bridge, &Descriptors))) {
      CmdLibPrint(STR_PCI_HANDLE_CFG_ERR, kPci);
      return SHELL_NOT_FOUND;
    }
    BUS_RANGES Ranges = {(const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *)Descriptors, Descriptors == nullptr};
    UINT16 First = 0, Last = 0;
    while (Ranges.Take(&First, &Last)) {
      // Bus is wider than Last on purpose: a 16-bit counter would wrap to 0 after 0xFFFF and the
      // loop would not end.
      for (UINT32 Bus = First; Bus <= Last; Bus++) {
        for (UINT32 Device = 0; Device < 32; Device++) {
          for (UINT32 Function = 0; Function < 8; Function++) {
            if (ShellLibBreakRequested()) {
              return SHELL_ABORTED;
            }
            // Preset to the value that means no device, so a read that fails without storing
            // anything counts as absent.
            UINT16 Vendor = 0xFFFF;
            Bridge->Pci.Read(Bridge, EfiPciWidthUint16, PciAddress(Bus, Device, Function), 1, &Vendor);
            if (Vendor == 0xFFFF) {
              // Without function 0 the device is taken as absent; a gap at a higher number is only
              // skipped, since function numbers need not be consecutive.
              if (Function == 0) break;
              continue;
            }
            if (!Heading) {
              CmdLibPrint(STR_PCI_LINE_TITLE);
              Heading = TRUE;
            }
            // Four 32-bit reads fill the 16 bytes, enough to reach the header type at 0xE.
            UINT8 Header[16] = {};
            Bridge->Pci.Read(Bridge, EfiPciWidthUint32, PciAddress(Bus, Device, Function), 4, Header);
            CmdLibPrint(STR_PCI_LINE_P1, Bridge->SegmentNumber, Bus, Device, Function);
            PrintPciClassCode(Header + 9, FALSE);
            // IDs are stored low byte first: bytes 34 12 give 0x1234.
            CmdLibPrint(STR_PCI_LINE_P2, Header[0] | Header[1] << 8, Header[2] | Header[3] << 8, Header[9]);
            // Bit 7 of the header type marks a multi-function device; when it is clear, functions
            // 1 to 7 are not probed.
            if (Function == 0 && (Header[0xE] & 0x80) == 0) {
              break;
            }
          }
        }
      }
    }
  }
  return SHELL_SUCCESS;
}

// A hexadecimal word of the command line no larger than Limit. FALSE after the message.
BOOLEAN ReadNumber(const CHAR16 *Text, UINT64 Limit, UINT64 *Value) {
  *Value = 0;
  // A word left out counts as 0, so "pci 0 1" shows function 0 in segment 0.
  if (Text == nullptr) {
    return TRUE;
  }
  if (EFI_ERROR(ShellLibStrToUint64(Text, Value, TRUE, TRUE))) {
    CmdLibPrint(STR_GEN_PARAM_INV_HEX, kPci, Text);
    return FALSE;
  }
  if (*Value > Limit) {
    CmdLibPrint(STR_GEN_PARAM_INV, kPci, Text);
    return FALSE;
  }
  return TRUE;
}

// The function asked for, filled by RunPci from the command line and passed on unchanged.
struct PCI_TARGET {
  UINT64 Segment, Bus, Device, Function;
  UINT16 Capability;  // -ec, 0xFFFF for all
  BOOLEAN Explain;
};

// Returns the first bridge in the wanted segment whose range holds the bus. A bridge that fails
// ends the search with null, which RunPci reports as not found.
EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *FindBridge(EFI_HANDLE *Handles, UINTN Count, const PCI_TARGET &Target) {
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge = nullptr;
    VOID *Descriptors = nullptr;
    if (EFI_ERROR(GetRootBridgeResources(Handles[Index], &Bridge, &Descriptors))) {
      return nullptr;
    }
    if (Bridge->SegmentNumber != Target.Segment) {
      continue;
    }
    BUS_RANGES Ranges = {(const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *)Descriptors, Descriptors == nullptr};
    UINT16 First = 0, Last = 0;
    while (Ranges.Take(&First, &Last)) {
      if (First <= Target.Bus && Target.Bus <= Last) {
        return Bridge;
      }
    }
  }
  return nullptr;
}

// Dumps the first 256 bytes, then the extended space if there is a PCI Express capability, and
// explains both on request. The copy is freed on each way out.
SHELL_STATUS ShowFunction(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge, const PCI_TARGET &Target) {
  PCI_CONFIG_COPY *Config = (PCI_CONFIG_COPY *)PoolAllocateZeroed(sizeof(PCI_CONFIG_COPY));
  if (Config == nullptr) {
    CmdLibPrint(STR_GEN_OUT_MEM, kPci);
    return SHELL_OUT_OF_RESOURCES;
  }
  const UINT64 Address = PciAddress(Target.Bus, Target.Device, Target.Function);
  if (EFI_ERROR(Bridge->Pci.Read(Bridge, EfiPciWidthUint8, Address, 256, Config->Bytes))) {
    PoolFree(Config);
    CmdLibPrint(STR_PCI_NO_CFG, kPci);
    return SHELL_ACCESS_DENIED;
  }
  CmdLibPrint(STR_PCI_INFO, Target.Segment, Target.Bus, Target.Device, Target.Function, Target.Segment, Target.Bus,
              Target.Device, Target.Function);
  // The standard header, 0x40 bytes, is dumped apart from the remaining 0xC0, which together make
  // the 256 bytes read.
  PrintHexDump(2, 0, 0x40, Config->Bytes);
  ShellLibPrintAt(-1, -1, u"\r\n");
  PrintHexDump(2, 0x40, 0xC0, Config->Bytes + 0x40);

  const UINTN Capability = FindPcieCapability(*Config);
  // Registers from 0x100 up go in the upper half of the address, as the low byte cannot hold them.
  // 0x3C0 reads of 4 bytes make 0xF00, ending at 0xFFF.
  if (Capability != 0 && !EFI_ERROR(Bridge->Pci.Read(Bridge, EfiPciWidthUint32, Address | (UINT64)0x100 << 32, 0x3C0,
                                                     Config->Bytes + 0x100))) {
    Config->HasExtended = TRUE;
    if (!ShellLibBreakRequested()) {
      ShellLibPrintAt(-1, -1, u"\r\n%HStart dumping PCIex extended configuration space (0x100 - 0xFFF).%N\r\n\r\n");
      PrintHexDump(2, 0x100, 0xF00, Config->Bytes + 0x100);
    }
  } else {
    // Clears whatever a failed read may have left behind, so the copy holds zeros wherever
    // HasExtended is not set.
    MemZero(Config->Bytes + 0x100, 0xF00);
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (Target.Explain) {
    ExplainPciHeader(*Config);
    if (Config->HasExtended) {
      // Extended capabilities are explained only if the PCI Express capability was explained
      // without a break or an error.
      Result = ShellLibBreakRequested() ? SHELL_ABORTED : ExplainPcieCapability(*Config, Capability);
      if (Result == SHELL_SUCCESS) {
        Result = ExplainPcieExtendedCapabilities(*Config, Capability, Target.Capability);
      }
    }
  }
  PoolFree(Config);
  return Result;
}

SHELL_STATUS RunPci(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  // A bus alone is refused: "pci 0" fails, "pci 0 1" goes on.
  if (ShellLibArgPositional(Package, 1) != nullptr && ShellLibArgPositional(Package, 2) == nullptr) {
    CmdLibPrint(STR_GEN_TOO_FEW, kPci);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *const ValueFlags[] = {u"-ec", u"-s"};
  for (const CHAR16 *Flag : ValueFlags) {
    // Checked before any handle is looked up, so this return has nothing to free.
    if (ShellLibArgFlag(Package, Flag) && ShellLibArgValue(Package, Flag) == nullptr) {
      CmdLibPrint(STR_GEN_NO_VALUE, kPci, Flag);
      return SHELL_INVALID_PARAMETER;
    }
  }
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  const EFI_STATUS Located =
      gBS->LocateHandleBuffer(ByProtocol, &gEfiPciRootBridgeIoProtocolGuid, nullptr, &Count, &Handles);
  if (Located == EFI_OUT_OF_RESOURCES) {
    CmdLibPrint(STR_GEN_OUT_MEM, kPci);
    return SHELL_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(Located)) {
    CmdLibPrint(STR_GEN_PROTOCOL_NF, kPci);
    return SHELL_NOT_FOUND;
  }
  SHELL_STATUS Result;
  if (ShellLibArgPositional(Package, 1) == nullptr) {
    Result = ListFunctions(Handles, Count);
  } else {
    PCI_TARGET Target = {};
    UINT64 Capability = 0xFFFF;
    // A segment above 0xFFFF matches no bridge: it is reported as not found below.
    Result = ReadNumber(ShellLibArgValue(Package, u"-s"), ~0ull, &Target.Segment) &&
                     ReadNumber(ShellLibArgPositional(Package, 1), 0xFF, &Target.Bus) &&
                     ReadNumber(ShellLibArgPositional(Package, 2), 0x1F, &Target.Device) &&
                     ReadNumber(ShellLibArgPositional(Package, 3), 7, &Target.Function) &&
                     (!ShellLibArgFlag(Package, u"-ec") ||
                      ReadNumber(ShellLibArgValue(Package, u"-ec"), 0xFFFF, &Capability))
                 ? SHELL_SUCCESS
                 : SHELL_INVALID_PARAMETER;
    // The cast loses nothing when parsing succeeded, as the limit was 0xFFFF; after a failure
    // Target is not used.
    Target.Capability = (UINT16)Capability;
    Target.Explain = ShellLibArgFlag(Package, u"-i");
    if (Result == SHELL_SUCCESS) {
      EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge = FindBridge(Handles, Count, Target);
      if (Bridge == nullptr) {
        CmdLibPrint(STR_PCI_NO_FIND, kPci, Target.Segment, Target.Bus);
        Result = SHELL_NOT_FOUND;
      } else {
        Result = ShowFunction(Bridge, Target);
      }
    }
  }
  // Listing, bad numbers and a missing bridge all come through here, so the handle buffer is freed
  // once.
  gBS->FreePool(Handles);
  return Result;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellPciCommand = {
    kPci, mPciOptions, 0, 3, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDebug1Strings, RunPci};
