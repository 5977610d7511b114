// mm address [value] [-w 1|2|4|8] [-mem|-mmio|-io|-pci|-pcie] [-n]: reads or writes one unit of an
// address space; at the prompt without a value it walks on unit by unit, taking new values.
#include "Debug1Strings.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/debug-editors/debug1/AddressSpace.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Everything about the access is settled before the hardware is touched: ReadRequest turns the
// options and the address into an MM_REQUEST, and RunMm then picks one of three ways. A value on
// the command line is written at once, a script or -n gets a single read, and otherwise
// WalkInteractively goes on from the address. All of them go through the request's Read and Write,
// which share AccessAddressSpace.
constexpr CHAR16 kMm[] = u"mm";
constinit const SHELL_OPTION_ITEM mMmOptions[] = {{u"-mmio", OptionFlag}, {u"-mem", OptionFlag},  {u"-io", OptionFlag},
                                                  {u"-pci", OptionFlag},  {u"-pcie", OptionFlag}, {u"-n", OptionFlag},
                                                  {u"-w", OptionValue},   {nullptr, OptionEnd}};

struct SPACE_FLAG {
  const CHAR16 *Flag;
  MM_SPACE_KIND Kind;
  EFI_STRING_ID Label;
};
// Without any of these flags ReadRequest falls back to MEM.
constinit const SPACE_FLAG mSpaces[] = {{u"-mmio", MmAccessMmio, STR_MM_MMIO},
                                        {u"-mem", MmAccessMem, STR_MM_MEM},
                                        {u"-io", MmAccessIo, STR_MM_IO},
                                        {u"-pci", MmAccessPci, STR_MM_PCI},
                                        {u"-pcie", MmAccessPcie, STR_MM_PCIE}};

// The largest value that fits a unit: 0xFFFF for size 2. Size 8 is apart because shifting a 64-bit
// value by 64 is undefined.
UINT64 UnitLimit(UINTN Size) { return Size == 8 ? ~0ull : (1ull << (8 * Size)) - 1; }

// Walks the bridge's ACPI descriptors until one with another tag ends the list; the cap of 256
// stops a list that lacks such an end. Both range limits are inclusive, and a null list covers
// nothing.
BOOLEAN DescriptorsCover(VOID *Resources, UINT8 ResourceType, UINT64 Value) {
  const auto *Descriptor = (const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *)Resources;
  for (UINTN Count = 0; Descriptor != nullptr && Descriptor->Desc == ACPI_ADDRESS_SPACE_DESCRIPTOR && Count < 256;
       Count++, Descriptor++) {
    if (Descriptor->ResType == ResourceType && Descriptor->AddrRangeMin <= Value && Value <= Descriptor->AddrRangeMax) {
      return TRUE;
    }
  }
  return FALSE;
}

// The root bridge whose resources hold the address (none for MEM). *NoBridges when the
// platform has none at all.
EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *FindRootBridge(MM_SPACE_KIND Kind, UINT64 Address, BOOLEAN *NoBridges) {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  *NoBridges =
      EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiPciRootBridgeIoProtocolGuid, nullptr, &Count, &Handles)) ||
      Count == 0;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Found = nullptr;
  const MM_PCI_ADDRESS Pci = SplitPciAddress(Kind, Address);
  // The first bridge that matches wins. MEM skips the loop, so it returns null even where bridges
  // exist.
  for (UINTN Index = 0; Kind != MmAccessMem && Found == nullptr && Index < Count; Index++) {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge = nullptr;
    VOID *Resources = nullptr;
    // A bridge that cannot report its resources is passed over, not treated as an error.
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiPciRootBridgeIoProtocolGuid, (VOID **)&Bridge)) ||
        EFI_ERROR(Bridge->Configuration(Bridge, &Resources))) {
      continue;
    }
    // PCI addresses are matched by segment and bus number, the others by the address itself
    // against the memory or I/O ranges.
    const BOOLEAN Matches =
        Kind == MmAccessPci || Kind == MmAccessPcie
            ? Bridge->SegmentNumber == Pci.Segment && DescriptorsCover(Resources, ACPI_ADDRESS_SPACE_TYPE_BUS, Pci.Bus)
            : DescriptorsCover(
                  Resources, Kind == MmAccessMmio ? ACPI_ADDRESS_SPACE_TYPE_MEM : ACPI_ADDRESS_SPACE_TYPE_IO, Address);
    if (Matches) {
      Found = Bridge;
    }
  }
  if (Handles != nullptr) {
    gBS->FreePool(Handles);
  }
  return Found;
}

// Filled by ReadRequest, which ensures that Size is 1, 2, 4 or 8 and that Address is a multiple of
// it. RootBridge and CpuIo are null when none was found.
struct MM_REQUEST {
  MM_SPACE_KIND Kind;
  EFI_STRING_ID Label;
  UINTN Size;
  UINT64 Address;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge;
  EFI_CPU_IO2_PROTOCOL *CpuIo;

  EFI_STATUS Read(UINT64 At, UINT64 *Value) const {
    *Value = 0;
    // The value was cleared first, so bytes that a narrow access does not fill read as zero.
    return AccessAddressSpace(Kind, RootBridge, CpuIo, TRUE, At, Size, Value);
  }
  EFI_STATUS Write(UINT64 At, UINT64 Value) const {
    return AccessAddressSpace(Kind, RootBridge, CpuIo, FALSE, At, Size, &Value);
  }
  VOID ShowUnit(UINT64 At, UINT64 Value, BOOLEAN WithAddress) const {
    if (WithAddress) {
      CmdLibPrint(Label);
      CmdLibPrint(STR_MM_ADDRESS, At);
    }
    // Two hex digits per byte: a 4-byte unit shows 8 digits.
    CmdLibPrint(STR_MM_VALUE, 2 * Size, Value & UnitLimit(Size));
  }
};

SHELL_STATUS AccessFailed() {
  CmdLibPrint(STR_GEN_PROTOCOL_ACCESS, kMm);
  return SHELL_NOT_FOUND;
}

// The walk at the prompt: each unit shown, a new value typed or the line left empty to go on.
SHELL_STATUS WalkInteractively(const MM_REQUEST &Request) {
  UINT64 Address = Request.Address;
  CHAR16 *Line = nullptr;
  BOOLEAN Done = FALSE;
  SHELL_STATUS Result = SHELL_SUCCESS;
  while (!Done) {
    UINT64 Value = 0;
    if (EFI_ERROR(Request.Read(Address, &Value))) {
      Result = AccessFailed();
      break;
    }
    Request.ShowUnit(Address, Value, TRUE);
    ShellLibPrintAt(-1, -1, u" > ");
    FreeIfSet(Line);
    // A prompt that fails without setting Line would otherwise leave the freed pointer for the
    // FreeIfSet at the end.
    Line = nullptr;
    // An input that has ended (or a break) ends the walk: no further line can come.
    if (EFI_ERROR(ShellLibPrompt(PromptFreeForm, nullptr, (VOID **)&Line))) {
      break;
    }
    const CHAR16 *Text = Line;
    // Blanks, and the line feed a redirected input leaves after each carriage return.
    while (Text != nullptr && (*Text == u' ' || *Text == u'\t' || *Text == u'\n' || *Text == u'\r')) {
      Text++;
    }
    if (Text != nullptr && *Text != 0) {
      if (*Text == u'q' || *Text == u'Q' || *Text == u'.') {
        // Ends the walk after the line break below, with nothing written to this unit.
        Done = TRUE;
      } else {
        UINT64 NewValue = 0;
        if (EFI_ERROR(ShellLibStrToUint64(Text, &NewValue, TRUE, TRUE)) || NewValue > UnitLimit(Request.Size)) {
          CmdLibPrint(STR_MM_INPUT_FORMAT, kMm);
          // Skips the step at the end of the loop, so the same unit is read and offered again.
          continue;
        }
        if (EFI_ERROR(Request.Write(Address, NewValue))) {
          Result = AccessFailed();
          break;
        }
      }
    }
    // Reached after a write and after an empty line: with size 4, 0x1000 is followed by 0x1004.
    Address += Request.Size;
    ShellLibPrintAt(-1, -1, u"\r\n");
  }
  FreeIfSet(Line);
  return Result;
}

// The options, the address and the root bridge. SHELL_SUCCESS, or the result after the message.
SHELL_STATUS ReadRequest(const SHELL_ARG_PACKAGE *Package, MM_REQUEST *Request) {
  if (ShellLibArgFlag(Package, u"-w") && ShellLibArgValue(Package, u"-w") == nullptr) {
    CmdLibPrint(STR_GEN_NO_VALUE, kMm, u"-w");
    return SHELL_INVALID_PARAMETER;
  }
  Request->Kind = MmAccessMem;
  Request->Label = STR_MM_MEM;
  UINTN Kinds = 0;
  for (const SPACE_FLAG &Space : mSpaces) {
    // Only the flags given are counted. The first sets the space, and any further one just raises
    // the count for the check below.
    if (ShellLibArgFlag(Package, Space.Flag) && Kinds++ == 0) {
      Request->Kind = Space.Kind;
      Request->Label = Space.Label;
    }
  }
  if (Kinds > 1) {
    CmdLibPrint(STR_GEN_TOO_MANY, kMm);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *SizeText = ShellLibArgValue(Package, u"-w");
  Request->Size = SizeText != nullptr ? ShellLibStrToUintn(SizeText) : 1;
  if (Request->Size != 1 && Request->Size != 2 && Request->Size != 4 && Request->Size != 8) {
    // SizeText is not null here, because the default of 1 passes the test.
    CmdLibPrint(STR_GEN_PARAM_BAD_VALUE, kMm, SizeText, u"-w");
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *AddressText = ShellLibArgPositional(Package, 1);
  if (EFI_ERROR(ShellLibStrToUint64(AddressText, &Request->Address, TRUE, FALSE))) {
    CmdLibPrint(STR_GEN_PARAM_INV, kMm, AddressText);
    return SHELL_INVALID_PARAMETER;
  }
  // Size is known to be non-zero by now. Address 0x1002 with -w 4 leaves 2 and is refused.
  if (Request->Address % Request->Size != 0) {
    CmdLibPrint(STR_MM_NOT_ALIGNED, kMm, Request->Address);
    return SHELL_INVALID_PARAMETER;
  }
  Request->CpuIo = nullptr;
  // The status is not checked: the protocol is optional at this point, and a failed lookup leaves
  // the pointer null.
  gBS->LocateProtocol(&gEfiCpuIo2ProtocolGuid, nullptr, (VOID **)&Request->CpuIo);
  BOOLEAN NoBridges = FALSE;
  Request->RootBridge = FindRootBridge(Request->Kind, Request->Address, &NoBridges);
  // Only the PCI spaces must have a bridge here; for the others a missing one is not yet an error.
  if (Request->Kind == MmAccessPci || Request->Kind == MmAccessPcie) {
    if (NoBridges) {
      CmdLibPrint(STR_GEN_PROTOCOL_NF, kMm);
      return SHELL_NOT_FOUND;
    }
    // Device 0-31 and function 0-7 only: a larger field would reach another function.
    const MM_PCI_ADDRESS Pci = SplitPciAddress(Request->Kind, Request->Address);
    if (Request->RootBridge == nullptr || Pci.Device > 0x1F || Pci.Function > 7) {
      CmdLibPrint(STR_MM_PCIE_ADDRESS_RANGE, kMm, Request->Address);
      return SHELL_INVALID_PARAMETER;
    }
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunMm(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  MM_REQUEST Request;
  SHELL_STATUS Result = ReadRequest(Package, &Request);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  // Without a bound shell protocol the command counts as being at the prompt.
  const BOOLEAN InScript = BoundShellProtocol != nullptr && BoundShellProtocol->BatchIsActive();
  const CHAR16 *ValueText = ShellLibArgPositional(Package, 2);
  if (ValueText != nullptr) {
    UINT64 Value = 0;
    // The limit keeps a value too wide for the unit from being cut: 0x100 with size 1 is refused.
    if (EFI_ERROR(ShellLibStrToUint64(ValueText, &Value, TRUE, FALSE)) || Value > UnitLimit(Request.Size)) {
      CmdLibPrint(STR_GEN_PARAM_INV, kMm, ValueText);
      return SHELL_INVALID_PARAMETER;
    }
    return EFI_ERROR(Request.Write(Request.Address, Value)) ? AccessFailed() : SHELL_SUCCESS;
  }
  if (InScript || ShellLibArgFlag(Package, u"-n")) {
    UINT64 Value = 0;
    if (EFI_ERROR(Request.Read(Request.Address, &Value))) {
      return AccessFailed();
    }
    // A script gets the bare value, while -n at the prompt shows the space and address too.
    Request.ShowUnit(Request.Address, Value, !InScript);
    ShellLibPrintAt(-1, -1, u"\r\n");
    return SHELL_SUCCESS;
  }
  return WalkInteractively(Request);
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellMmCommand = {
    kMm, mMmOptions, 1, 2, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDebug1Strings, RunMm};
