// dmem [-mmio] [address] [size]: dumps memory, by default the system table with a summary of its
// pointers and of the well-known configuration tables.
#include "Debug1Strings.h"
#include "Protocol/AcpiTable.h"
#include "Protocol/PciRootBridgeIo.h"
#include "Protocol/Smbios.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Dumps a range of memory either directly through a pointer or, with -mmio, through the PCI root
// bridge protocol into a buffer. RunDmem settles the address and size, then picks one of the two
// ways. Only the direct way checks that the ends of the range are canonical addresses, and only it
// can add the summary of the system table, which PrintSystemTableSummary collects from the
// configuration tables.
constexpr CHAR16 kDmem[] = u"dmem";
constinit const SHELL_OPTION_ITEM mDmemOptions[] = {{u"-mmio", OptionFlag}, {nullptr, OptionEnd}};

inline constexpr EFI_GUID mSalSystemTableGuid = {
    0xEB9D2D32, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID mMpsTableGuid = {
    0xEB9D2D2F, 0x2D88, 0x11D3, {0x9A, 0x16, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};

// An address the processor can name: bits 63:47 all equal.
BOOLEAN IsCanonical(UINT64 Address) {
  // The shift leaves the top 17 bits, which must be all clear or all set (0x1FFFF). So
  // 0x00007FFFFFFFFFFF gives 0 and passes, 0x0000800000000000 gives 1 and fails, and
  // 0xFFFF800000000000 gives 0x1FFFF and passes.
  const UINT64 High = Address >> 47;
  return High == 0 || High == 0x1FFFF;
}

VOID PrintSystemTableSummary(UINT64 Address) {
  // A table that the firmware does not list keeps the value 0 and is printed as such.
  UINT64 Sal = 0, Acpi1 = 0, Acpi2 = 0, Mps = 0, Smbios = 0;
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    const EFI_CONFIGURATION_TABLE &Entry = gST->ConfigurationTable[Index];
    const UINT64 Table = (UINT64)(UINTN)Entry.VendorTable;
    if (CompareGuid(&Entry.VendorGuid, &gEfiAcpiTableGuid)) {
      Acpi2 = Table;
    } else if (CompareGuid(&Entry.VendorGuid, &gEfiAcpi10TableGuid)) {
      Acpi1 = Table;
    } else if (CompareGuid(&Entry.VendorGuid, &mSalSystemTableGuid)) {
      Sal = Table;
    } else if (CompareGuid(&Entry.VendorGuid, &gEfiSmbiosTableGuid) ||
               CompareGuid(&Entry.VendorGuid, &gEfiSmbios3TableGuid)) {
      // Both SMBIOS entry point GUIDs share one variable, so when the firmware lists both, the
      // later entry is the one shown.
      Smbios = Table;
    } else if (CompareGuid(&Entry.VendorGuid, &mMpsTableGuid)) {
      Mps = Table;
    }
  }
  CmdLibPrint(STR_DMEM_SYSTEM_TABLE, Address, gST->Hdr.HeaderSize, gST->Hdr.Revision, (UINT64)(UINTN)gST->ConIn,
              (UINT64)(UINTN)gST->ConOut, (UINT64)(UINTN)gST->StdErr, (UINT64)(UINTN)gST->RuntimeServices,
              (UINT64)(UINTN)gST->BootServices, Sal, Acpi1, Acpi2, Mps, Smbios);
}

SHELL_STATUS DumpThroughRootBridge(UINT64 Address, UINT64 Size) {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *RootBridge = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiPciRootBridgeIoProtocolGuid, nullptr, (VOID **)&RootBridge))) {
    CmdLibPrint(STR_GEN_PROTOCOL_NF, kDmem);
    return SHELL_NOT_FOUND;
  }
  // A size of 0 still allocates one byte, so that a null pointer means only a failed allocation.
  UINT8 *Buffer = (UINT8 *)PoolAllocateZeroed(Size != 0 ? (UINTN)Size : 1);
  if (Buffer == nullptr) {
    CmdLibPrint(STR_GEN_OUT_MEM, kDmem);
    return SHELL_OUT_OF_RESOURCES;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  // Reads byte by byte into the buffer, so Size is also the number of accesses and no alignment of
  // the address is needed. The dump then works on the copy and does not touch the device again.
  if (EFI_ERROR(RootBridge->Mem.Read(RootBridge, EfiPciWidthUint8, Address, (UINTN)Size, Buffer))) {
    CmdLibPrint(STR_GEN_PROTOCOL_ACCESS, kDmem);
    Result = SHELL_NOT_FOUND;
  } else {
    CmdLibPrint(STR_DMEM_MMIO_HEADER, Address, Size);
    PrintHexDump(2, (UINTN)Address, (UINTN)Size, Buffer);
  }
  PoolFree(Buffer);
  return Result;
}

SHELL_STATUS RunDmem(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  const CHAR16 *AddressText = ShellLibArgPositional(Package, 1);
  const CHAR16 *SizeText = ShellLibArgPositional(Package, 2);
  UINT64 Address = (UINT64)(UINTN)gST;
  // Without arguments the range is exactly the system table. A given address changes the default
  // to 512 bytes, and a given size replaces either default.
  UINT64 Size = sizeof(EFI_SYSTEM_TABLE);
  BOOLEAN AddressFailed = FALSE;
  if (AddressText != nullptr) {
    Size = 512;
    if (!ShellLibIsNumber(AddressText, TRUE) || EFI_ERROR(ShellLibStrToUint64(AddressText, &Address, TRUE, FALSE))) {
      CmdLibPrint(STR_GEN_PARAM_INV, kDmem, AddressText);
      // The return waits until the size has been checked too, so that two bad arguments give two
      // messages.
      AddressFailed = TRUE;
    }
  }
  if (SizeText != nullptr &&
      (!ShellLibIsNumber(SizeText, FALSE) || EFI_ERROR(ShellLibStrToUint64(SizeText, &Size, TRUE, FALSE)))) {
    CmdLibPrint(STR_GEN_PARAM_INV, kDmem, SizeText);
    return SHELL_INVALID_PARAMETER;
  }
  if (AddressFailed) {
    return SHELL_INVALID_PARAMETER;
  }
  if (ShellLibArgFlag(Package, u"-mmio")) {
    return DumpThroughRootBridge(Address, Size);
  }
  // A range no processor address can hold would fault however it is read.
  if (Size != 0 && (Address + Size < Address || !IsCanonical(Address) || !IsCanonical(Address + Size - 1))) {
    CmdLibPrint(STR_GEN_PARAM_INV, kDmem, AddressText != nullptr ? AddressText : u"");
    return SHELL_INVALID_PARAMETER;
  }
  CmdLibPrint(STR_DMEM_HEADER, Address, Size);
  PrintHexDump(2, (UINTN)Address, (UINTN)Size, (const VOID *)(UINTN)Address);
  // The address is compared, not the way it was given, so typing the system table's own address
  // brings the summary as well.
  if (Address == (UINT64)(UINTN)gST) {
    PrintSystemTableSummary(Address);
  }
  return SHELL_SUCCESS;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellDmemCommand = {
    kDmem, mDmemOptions, 0, 2, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDebug1Strings, RunDmem};
