// The console variables: connecting every instance they name, dropping the ones that cannot
// be connected, and pointing the system table at working consoles.
#include "Protocol/SimpleTextIn.h"
#include "Protocol/SimpleTextOut.h"
#include "Uefi/GlobalVariable.h"
#include "library/bootmanager/BootManagerInternal.h"
#include "library/debug/DebugLib.h"
#include "library/dxe/DxeLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

// Turns the device paths stored in the console variables into connected devices and into the
// console pointers of the system table. Each variable is read into a private copy and walked one
// instance at a time; full paths that fail are removed from the stored variable, while USB short
// forms stay. Afterwards the system table entries are checked against the same variables, so
// connecting has to come first: only then do the handles carry the console protocols. A changed
// table gets a new checksum.
BOOLEAN IsUsbShortFormNode(const EFI_DEVICE_PATH_PROTOCOL *Node);

namespace {

constexpr UINT8 kAcpiAdrSubType = 3;
constexpr UINT8 kControllerSubType = 5;

// Indexed by CONSOLE_TYPE, so the order must follow that enumeration.
const CHAR16 *const kConsoleVariable[] = {u"ConIn", u"ConOut", u"ErrOut"};

// The node where a display output starts: the first ACPI _ADR node, or a controller node
// directly followed by one. NULL when there is none.
EFI_DEVICE_PATH_PROTOCOL *DisplayOutputNode(EFI_DEVICE_PATH_PROTOCOL *Instance) {
  // For PciRoot/Pci/Controller/_ADR the result is the Controller node, so the caller's prefix ends
  // at the Pci node. A controller node not followed by _ADR is passed over.
  for (EFI_DEVICE_PATH_PROTOCOL *Node = Instance; !DevicePathNodeIsEndType(Node); Node = DevicePathNodeNext(Node)) {
    if (DevicePathType(Node) == ACPI_DEVICE_PATH && DevicePathSubType(Node) == kAcpiAdrSubType) {
      return Node;
    }
    if (DevicePathType(Node) == HARDWARE_DEVICE_PATH && DevicePathSubType(Node) == kControllerSubType) {
      EFI_DEVICE_PATH_PROTOCOL *Next = DevicePathNodeNext(Node);
      if (DevicePathType(Next) == ACPI_DEVICE_PATH && DevicePathSubType(Next) == kAcpiAdrSubType) {
        return Node;
      }
    }
  }
  return nullptr;
}

// A path without a display node is connected as it stands. Otherwise only the part before that
// node has to connect, so the result says nothing about whether the named output exists.
EFI_STATUS ConnectInstance(EFI_DEVICE_PATH_PROTOCOL *Instance) {
  EFI_DEVICE_PATH_PROTOCOL *Display = DisplayOutputNode(Instance);
  if (Display == nullptr) {
    return ConnectByDevicePath(Instance, nullptr);
  }
  // Connect the graphics controller itself, recursively, so every output it has starts.
  UINTN PrefixSize = (UINTN)((UINT8 *)Display - (UINT8 *)Instance);
  auto *Prefix = (EFI_DEVICE_PATH_PROTOCOL *)PoolAllocate(PrefixSize + END_DEVICE_PATH_LENGTH);
  if (Prefix == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  MemCopy(Prefix, Instance, PrefixSize);
  // The copied nodes carry no terminator of their own; the extra bytes allocated above hold it.
  DevicePathNodeSetEnd((UINT8 *)Prefix + PrefixSize);
  EFI_HANDLE Controller = nullptr;
  EFI_STATUS Status = ConnectByDevicePath(Prefix, &Controller);
  PoolFree(Prefix);
  if (!EFI_ERROR(Status)) {
    gBS->ConnectController(Controller, nullptr, nullptr, TRUE);
  }
  return Status;
}

// Reads the variable afresh each time, so instances removed earlier in the same walk stay removed.
// The caller walks its own copy and is not disturbed by the rewrite.
VOID RemoveConsoleInstance(const CHAR16 *Name, const EFI_DEVICE_PATH_PROTOCOL *Instance) {
  VOID *Value = nullptr;
  if (EFI_ERROR(GlobalVariableReadAlloc(Name, &Value, nullptr))) {
    return;
  }
  EFI_DEVICE_PATH_PROTOCOL *Rest = DevicePathRemoveMatchingInstances((EFI_DEVICE_PATH_PROTOCOL *)Value, Instance);
  PoolFree(Value);
  // When no instance is left, Rest is null and the size is 0, which makes SetVariable delete the
  // variable.
  gRT->SetVariable((CHAR16 *)Name, &gEfiGlobalVariableGuid, BM_VARIABLE_NV_BS_RT, DevicePathSize(Rest), Rest);
  FreeIfSet(Rest);
}

}  // namespace

extern "C" {

// One connected instance is enough for success, but the walk goes on so that every console named
// gets started. EFI_UNSUPPORTED means the variable could not be read; EFI_NOT_FOUND means it was
// read but nothing connected.
EFI_STATUS ConnectConsoleVariable(CONSOLE_TYPE ConsoleType) {
  ASSERT(ConsoleType < ConsoleTypeMax);
  const CHAR16 *Name = kConsoleVariable[ConsoleType];
  VOID *Value = nullptr;
  if (EFI_ERROR(GlobalVariableReadAlloc(Name, &Value, nullptr))) {
    return EFI_UNSUPPORTED;
  }
  BOOLEAN Found = FALSE;
  auto *Walk = (EFI_DEVICE_PATH_PROTOCOL *)Value;
  UINTN Size = 0;
  while (Walk != nullptr) {
    EFI_DEVICE_PATH_PROTOCOL *Instance = DevicePathNextInstance(&Walk, &Size);
    if (Instance == nullptr) {
      break;
    }
    if (IsUsbShortFormNode(Instance)) {
      // Short forms are never dropped: the device may be plugged in later.
      if (!EFI_ERROR(ConnectUsbShortForm(Instance))) {
        Found = TRUE;
      }
    } else if (!EFI_ERROR(ConnectInstance(Instance))) {
      Found = TRUE;
    } else {
      RemoveConsoleInstance(Name, Instance);
    }
    PoolFree(Instance);
  }
  PoolFree(Value);
  return Found ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Returns TRUE only when it has replaced the handle and interface. FALSE covers both a console
// that still works and a search that found none; the caller's values are then left alone.
BOOLEAN UpdateSystemTableConsole(const CHAR16 *VariableName, const EFI_GUID *ProtocolGuid, EFI_HANDLE *ConsoleHandle,
                                 VOID **Interface) {
  if (*ConsoleHandle != nullptr) {
    VOID *Current = nullptr;
    // The interface must also be the same pointer: a protocol reinstalled on the handle would
    // leave the table pointing at the old one.
    if (!EFI_ERROR(gBS->HandleProtocol(*ConsoleHandle, ProtocolGuid, &Current)) && Current == *Interface) {
      return FALSE;
    }
  }
  VOID *Value = nullptr;
  if (EFI_ERROR(GlobalVariableReadAlloc(VariableName, &Value, nullptr))) {
    return FALSE;
  }
  BOOLEAN Updated = FALSE;
  auto *Walk = (EFI_DEVICE_PATH_PROTOCOL *)Value;
  UINTN Size = 0;
  while (!Updated && Walk != nullptr) {
    EFI_DEVICE_PATH_PROTOCOL *Instance = DevicePathNextInstance(&Walk, &Size);
    if (Instance == nullptr) {
      break;
    }
    EFI_DEVICE_PATH_PROTOCOL *Remaining = Instance;
    EFI_HANDLE Handle = nullptr;
    VOID *Found = nullptr;
    if (!EFI_ERROR(gBS->LocateDevicePath(ProtocolGuid, &Remaining, &Handle)) &&
        !EFI_ERROR(gBS->HandleProtocol(Handle, ProtocolGuid, &Found))) {
      *ConsoleHandle = Handle;
      *Interface = Found;
      if (CompareGuid(ProtocolGuid, &gEfiSimpleTextOutProtocolGuid)) {
        auto *Out = (EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *)Found;
        // Mode -1 means that no text mode is active yet; mode 0 is the one every text output has
        // to support.
        if (Out->Mode != nullptr && Out->Mode->Mode == -1) {
          Out->SetMode(Out, 0);
        }
      }
      Updated = TRUE;
    }
    PoolFree(Instance);
  }
  PoolFree(Value);
  if (!Updated) {
    DEBUG((DEBUG_ERROR, "[Bds] No valid console instance is found for %s!\n", VariableName));
  }
  return Updated;
}

EFI_STATUS ConnectAllDefaultConsoles() {
  BOOLEAN OutFailed = EFI_ERROR(ConnectConsoleVariable(ConsoleTypeOut));
  BOOLEAN InFailed = EFI_ERROR(ConnectConsoleVariable(ConsoleTypeIn));
  BOOLEAN ErrFailed = EFI_ERROR(ConnectConsoleVariable(ConsoleTypeErr));

  BOOLEAN Changed = FALSE;
  // The compound assignment does not short-circuit, so all three consoles are updated even after
  // the first has changed. The table's own fields are passed in and written in place.
  Changed |=
      UpdateSystemTableConsole(u"ConIn", &gEfiSimpleTextInProtocolGuid, &gST->ConsoleInHandle, (VOID **)&gST->ConIn);
  Changed |= UpdateSystemTableConsole(u"ConOut", &gEfiSimpleTextOutProtocolGuid, &gST->ConsoleOutHandle,
                                      (VOID **)&gST->ConOut);
  Changed |= UpdateSystemTableConsole(u"ErrOut", &gEfiSimpleTextOutProtocolGuid, &gST->StandardErrorHandle,
                                      (VOID **)&gST->StdErr);
  if (Changed) {
    // The checksum covers the header including its own field, which must be zero during the
    // calculation.
    gST->Hdr.CRC32 = 0;
    UINT32 Crc = 0;
    gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &Crc);
    gST->Hdr.CRC32 = Crc;
  }
  // A single connected variable counts as success, so a machine with only an output console
  // passes.
  return OutFailed && InFailed && ErrFailed ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

}  // extern "C"
