// connect, disconnect and reconnect: ConnectController and DisconnectController on handles typed
// as handle numbers, and the connection of the devices the console variables name.
#include "Driver1Strings.h"
#include "Protocol/DriverBinding.h"
#include "Protocol/PciIo.h"
#include "Protocol/PciRootBridgeIo.h"
#include "Uefi/GlobalVariable.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/drivers-handles/driver1/Driver1Commands.h"
#include "shell/commands/drivers-handles/driver1/Driver1Common.h"
#include "shell/core/handle-parsing/HandleParsing.h"

namespace {

// Connects drivers to devices and disconnects them through the boot services, for three shell
// commands. The console path is shared: ConnectConsoleVariableDevices reads a variable holding one
// or more device paths and connects each, either along the path or, for a USB short form, through
// the USB host controllers. The connect and disconnect commands turn typed words into handles,
// check them and then make the calls. Reconnect runs the other two commands in turn and tells
// connect so through mInReconnect.
constexpr CHAR16 kConnect[] = u"connect";
constexpr CHAR16 kDisconnect[] = u"disconnect";
constexpr CHAR16 kReconnect[] = u"reconnect";

// The console variables, in the order they are connected.
constexpr const CHAR16 *kConsoleVariables[] = {u"ConInDev", u"ConOutDev", u"ErrOutDev", u"ErrOut", u"ConIn", u"ConOut"};

// TRUE while reconnect runs connect: it takes one positional word more.
constinit BOOLEAN mInReconnect = FALSE;

// A USB class or USB WWID node starts the instance: the console is behind a USB host controller.
BOOLEAN IsUsbShortForm(const EFI_DEVICE_PATH_PROTOCOL *Instance) {
  return DevicePathType(Instance) == MESSAGING_DEVICE_PATH &&
         (DevicePathSubType(Instance) == 0x0F || DevicePathSubType(Instance) == 0x10);
}

// Connects every USB host controller below every root bridge with Instance as remaining path.
EFI_STATUS ConnectUsbShortForm(EFI_DEVICE_PATH_PROTOCOL *Instance, BOOLEAN *Connected) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiPciRootBridgeIoProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    // Connecting the root bridges lets the PCI bus driver create the PciIo handles searched for
    // below. Failures are ignored here; what counts is which handles exist afterwards.
    gBS->ConnectController(Handles[Index], nullptr, nullptr, FALSE);
  }
  gBS->FreePool(Handles);
  Handles = nullptr;
  Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiPciIoProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiPciIoProtocolGuid, (VOID **)&PciIo))) {
      continue;
    }
    UINT8 Class[3] = {};
    // Offset 9 of the PCI configuration header holds three class bytes: programming interface,
    // subclass and base class, in that order.
    if (EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, 9, 3, Class))) {
      continue;
    }
    // Base class 0C with subclass 03 is a USB host controller. The interface byte in Class[0] is
    // not tested, so every kind of USB controller matches. Success of the function does not mean
    // that one connected; only Connected tells that.
    if (Class[2] == 0x0C && Class[1] == 0x03 &&
        !EFI_ERROR(gBS->ConnectController(Handles[Index], nullptr, Instance, FALSE))) {
      *Connected = TRUE;
    }
  }
  gBS->FreePool(Handles);
  return EFI_SUCCESS;
}

// Connects along Instance from its start, handle by handle, until the whole path is there.
VOID ConnectAlongPath(EFI_DEVICE_PATH_PROTOCOL *Instance, BOOLEAN *Connected) {
  EFI_HANDLE Previous = nullptr;
  for (;;) {
    EFI_DEVICE_PATH_PROTOCOL *Remaining = Instance;
    EFI_HANDLE Handle = nullptr;
    // LocateDevicePath finds the deepest existing handle on the path and moves Remaining to the
    // part not yet covered. Connecting that handle may create the next one, which the next round
    // finds. The same handle twice means that nothing deeper appeared, and without this test the
    // loop would not end.
    if (EFI_ERROR(gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Handle)) || Handle == Previous) {
      return;
    }
    Previous = Handle;
    if (EFI_ERROR(gBS->ConnectController(Handle, nullptr, Remaining, FALSE))) {
      return;
    }
    // Remaining is at its end only when the handle just connected stands for the whole path. For a
    // path of three nodes whose handles appear one at a time, that is the third round.
    if (IsDevicePathEnd(Remaining)) {
      *Connected = TRUE;
      return;
    }
  }
}

}  // namespace

// Connects the devices named by one variable. EFI_UNSUPPORTED is returned if the variable yields
// no path at all; otherwise one connected device is enough for success, even if a later instance
// failed with another error.
extern "C" EFI_STATUS ConnectConsoleVariableDevices(const CHAR16 *VariableName) {
  UINTN Size = 0;
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)VariableName, &gEfiGlobalVariableGuid, nullptr, &Size, nullptr);
  // Asking with size 0 should fail with EFI_BUFFER_TOO_SMALL and deliver the size needed. Other
  // results, such as a variable that does not exist, go back to the caller.
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return Status;
  }
  EFI_DEVICE_PATH_PROTOCOL *Variable = (EFI_DEVICE_PATH_PROTOCOL *)PoolAllocateZeroed(Size);
  if (Variable == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = gRT->GetVariable((CHAR16 *)VariableName, &gEfiGlobalVariableGuid, nullptr, &Size, Variable);
  if (EFI_ERROR(Status)) {
    PoolFree(Variable);
    return Status;
  }
  BOOLEAN Connected = FALSE;
  BOOLEAN First = TRUE;
  EFI_DEVICE_PATH_PROTOCOL *Walk = Variable;
  Status = EFI_SUCCESS;
  while (Walk != nullptr) {
    UINTN InstanceSize = 0;
    // Returns an allocated copy of the next instance, freed below, and advances Walk, which
    // becomes null after the last one.
    EFI_DEVICE_PATH_PROTOCOL *Instance = DevicePathUtilities()->GetNextDevicePathInstance(&Walk, &InstanceSize);
    if (Instance == nullptr) {
      if (First) {
        Status = EFI_UNSUPPORTED;
      }
      break;
    }
    First = FALSE;
    // The copy ends at its first end node, whatever followed it.
    EFI_DEVICE_PATH_PROTOCOL *Node = Instance;
    // A node header alone takes 4 bytes. A smaller length is malformed, and a length of 0 would
    // keep the walk on the same node forever, so the path is cut there.
    while (!DevicePathNodeIsEndType(Node) && DevicePathNodeSize(Node) >= 4) {
      Node = DevicePathNodeNext(Node);
    }
    DevicePathNodeSetEnd(Node);
    if (IsUsbShortForm(Instance)) {
      // Only this branch can set an error and so end the loop; ConnectAlongPath reports through
      // Connected alone, and a path it cannot connect does not stop the later instances.
      Status = ConnectUsbShortForm(Instance, &Connected);
    } else {
      ConnectAlongPath(Instance, &Connected);
    }
    gBS->FreePool(Instance);
    if (EFI_ERROR(Status)) {
      break;
    }
  }
  PoolFree(Variable);
  // EFI_UNSUPPORTED is passed on even when something connected; other errors only when nothing
  // did.
  if (Status == EFI_UNSUPPORTED || (EFI_ERROR(Status) && !Connected)) {
    return Status;
  }
  return Connected ? EFI_SUCCESS : EFI_NOT_FOUND;
}

namespace {

// connect [DeviceHandle [DriverHandle]] | -c | -r [DeviceHandle]
SHELL_STATUS RunConnect(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  const UINTN Count = ShellLibArgCount(Package);
  const BOOLEAN Console = ShellLibArgFlag(Package, u"-c");
  const BOOLEAN Recursive = ShellLibArgFlag(Package, u"-r");
  // Count includes the command name, so 3 allows two handles. In reconnect the line may also carry
  // the child handle meant for disconnect, which connect accepts but does not read.
  const UINTN Limit = mInReconnect ? 4 : 3;
  if (Count > Limit || (Console && Count > 1) || (Recursive && Count > 2) || (Console && Recursive)) {
    CmdLibPrint(STR_GEN_TOO_MANY, kConnect);
    return SHELL_INVALID_PARAMETER;
  }
  if (Console) {
    BOOLEAN Failed = FALSE;
    for (const CHAR16 *Name : kConsoleVariables) {
      // The failure is accumulated rather than returned, so that the remaining variables are still
      // tried.
      Failed |= EFI_ERROR(ConnectConsoleVariableDevices(Name)) ? TRUE : FALSE;
    }
    return Failed ? SHELL_DEVICE_ERROR : SHELL_SUCCESS;
  }
  const CHAR16 *Word1 = ShellLibArgPositional(Package, 1);
  const CHAR16 *Word2 = ShellLibArgPositional(Package, 2);
  EFI_HANDLE Handle1 = Word1 != nullptr ? Driver1HandleOfWord(Word1) : nullptr;
  EFI_HANDLE Handle2 = Word2 != nullptr ? Driver1HandleOfWord(Word2) : nullptr;
  SHELL_STATUS Result = SHELL_SUCCESS;
  // Both words are checked before returning, so that two bad handles give two messages.
  if (Word1 != nullptr && Handle1 == nullptr) {
    CmdLibPrint(STR_GEN_INV_HANDLE, kConnect, Word1);
    Result = SHELL_INVALID_PARAMETER;
  }
  if (Word2 != nullptr && Handle2 == nullptr) {
    CmdLibPrint(STR_GEN_INV_HANDLE, kConnect, Word2);
    Result = SHELL_INVALID_PARAMETER;
  }
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  // The second handle must be a driver. The first may be either kind, and the branches below
  // choose by it.
  if (Handle1 != nullptr && Handle2 != nullptr && !Driver1HasProtocol(Handle2, &gEfiDriverBindingProtocolGuid)) {
    CmdLibPrint(STR_GEN_INV_HANDLE, kConnect, Word2);
    return SHELL_INVALID_PARAMETER;
  }

  BOOLEAN AnyConnected = FALSE;
  // ConnectController expects a driver list ended by a null handle, so the second entry must stay
  // null.
  EFI_HANDLE DriverList[2] = {nullptr, nullptr};
  if (Handle1 != nullptr && Handle2 != nullptr) {
    DriverList[0] = Handle2;
    EFI_STATUS Status = gBS->ConnectController(Handle1, DriverList, nullptr, Recursive);
    // For an explicit pair the result is printed even on failure; the two other branches print
    // successes only.
    CmdLibPrint(STR_HANDLE_RESULT, u"Connect", IndexFromHandle(Handle1), Status);
    AnyConnected = !EFI_ERROR(Status);
  } else if (Handle1 != nullptr && !Driver1HasProtocol(Handle1, &gEfiDriverBindingProtocolGuid)) {
    EFI_STATUS Status = gBS->ConnectController(Handle1, nullptr, nullptr, Recursive);
    if (!EFI_ERROR(Status)) {
      CmdLibPrint(STR_HANDLE_RESULT, u"Connect", IndexFromHandle(Handle1), Status);
      AnyConnected = TRUE;
    }
  } else {
    // Every device-path handle, with every driver or with the one driver given.
    DriverList[0] = Handle1;
    EFI_HANDLE *Handles = GetHandlesWithProtocol(&gEfiDevicePathProtocolGuid);
    for (UINTN Index = 0; Handles != nullptr && Handles[Index] != nullptr; Index++) {
      EFI_STATUS Status =
          gBS->ConnectController(Handles[Index], Handle1 != nullptr ? DriverList : nullptr, nullptr, Recursive);
      if (!EFI_ERROR(Status)) {
        CmdLibPrint(STR_HANDLE_RESULT, u"Connect", IndexFromHandle(Handles[Index]), Status);
        AnyConnected = TRUE;
      }
    }
    if (Handles != nullptr) {
      PoolFree(Handles);
    }
  }
  if (!AnyConnected) {
    CmdLibPrint(STR_CONNECT_NONE);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

// disconnect DeviceHandle [DriverHandle [ChildHandle]] | -r [-nc]
SHELL_STATUS RunDisconnect(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  const UINTN Count = ShellLibArgCount(Package);
  if (ShellLibArgFlag(Package, u"-r")) {
    if (Count > 1) {
      CmdLibPrint(STR_GEN_TOO_MANY, kDisconnect);
      return SHELL_INVALID_PARAMETER;
    }
    UINTN HandleCount = 0;
    EFI_HANDLE *Handles = nullptr;
    if (!EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &HandleCount, &Handles))) {
      for (UINTN Index = 0; Index < HandleCount; Index++) {
        // Results are ignored: many handles have no driver to disconnect, and one refusal must not
        // stop the sweep.
        gBS->DisconnectController(Handles[Index], nullptr, nullptr);
      }
      gBS->FreePool(Handles);
    }
    // The sweep also takes the drivers off the console devices, so these are connected again
    // unless -nc is given.
    if (!ShellLibArgFlag(Package, u"-nc")) {
      for (const CHAR16 *Name : kConsoleVariables) {
        ConnectConsoleVariableDevices(Name);
      }
    }
    return SHELL_SUCCESS;
  }
  if (Count > 4) {
    CmdLibPrint(STR_GEN_TOO_MANY, kDisconnect);
    return SHELL_INVALID_PARAMETER;
  }
  if (Count < 2) {
    CmdLibPrint(STR_GEN_TOO_FEW, kDisconnect);
    return SHELL_INVALID_PARAMETER;
  }
  // Numbers are shown as they were typed: hexadecimal, as every handle number.
  EFI_HANDLE Handles[3] = {};
  UINT64 Numbers[3] = {};
  for (UINTN Position = 1; Position < Count; Position++) {
    const CHAR16 *Word = ShellLibArgPositional(Package, Position);
    // Words count from 1 and the arrays from 0. Handles not typed stay null and their numbers 0,
    // which the result line prints as they are.
    Handles[Position - 1] = Driver1HandleOfWord(Word, &Numbers[Position - 1]);
    if (Handles[Position - 1] == nullptr) {
      CmdLibPrint(STR_GEN_INV_HANDLE, kDisconnect, Word);
      return SHELL_INVALID_PARAMETER;
    }
  }
  // An omitted driver handle is null and passes, as it stands for every driver.
  if (Handles[1] != nullptr && !Driver1HasProtocol(Handles[1], &gEfiDriverBindingProtocolGuid)) {
    CmdLibPrint(STR_GEN_HANDLE_NOT, kDisconnect, (UINTN)Numbers[1], u"driver handle");
    return SHELL_INVALID_PARAMETER;
  }
  // A null driver handle disconnects all drivers of the controller, and a null child handle all
  // its children.
  EFI_STATUS Status = gBS->DisconnectController(Handles[0], Handles[1], Handles[2]);
  CmdLibPrint(STR_3P_RESULT, u"Disconnect", (UINTN)Numbers[0], (UINTN)Numbers[1], (UINTN)Numbers[2], Status);
  return Driver1ResultOf(Status);
}

// reconnect DeviceHandle [DriverHandle [ChildHandle]] | -r: disconnect, then connect, on the
// same line.
SHELL_STATUS RunReconnect(const SHELL_COMMAND_CALL *Call) {
  // The flag must be set before connect runs and cleared on the way out, or a later plain connect
  // would accept one word too many. Keep a single exit here.
  mInReconnect = TRUE;
  SHELL_STATUS Result = CmdLibRunCommand(&gShellDisconnectCommand);
  // Connect runs only after disconnect succeeded; otherwise the result of disconnect is returned.
  if (Result == SHELL_SUCCESS) {
    if (ShellLibArgFlag(Call->Package, u"-r")) {
      for (const CHAR16 *Name : kConsoleVariables) {
        ConnectConsoleVariableDevices(Name);
      }
    }
    Result = CmdLibRunCommand(&gShellConnectCommand);
  }
  mInReconnect = FALSE;
  return Result;
}

constinit const SHELL_OPTION_ITEM mConnectOptions[] = {{u"-c", OptionFlag}, {u"-r", OptionFlag}, {nullptr, OptionEnd}};
constinit const SHELL_OPTION_ITEM mDisconnectOptions[] = {
    {u"-r", OptionFlag}, {u"-nc", OptionFlag}, {nullptr, OptionEnd}};
constinit const SHELL_OPTION_ITEM mReconnectOptions[] = {{u"-r", OptionFlag}, {nullptr, OptionEnd}};

}  // namespace

// The word count is left open here because RunConnect applies its own limit, which depends on
// mInReconnect.
constinit const SHELL_COMMAND_DESCRIPTION gShellConnectCommand = {
    kConnect, mConnectOptions, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDriver1Strings, RunConnect};
constinit const SHELL_COMMAND_DESCRIPTION gShellDisconnectCommand = {
    kDisconnect,           mDisconnectOptions, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE,
    &gShellDriver1Strings, RunDisconnect};
constinit const SHELL_COMMAND_DESCRIPTION gShellReconnectCommand = {
    kReconnect,  mReconnectOptions, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDriver1Strings,
    RunReconnect};
