// Connecting drivers on demand: along one device path, to USB devices named by class or serial
// number, and to everything.
#include "Pi/PiDxeServices.h"
#include "Protocol/PciIo.h"
#include "library/bootmanager/BootManagerInternal.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

namespace {

// Starts controllers by handing device paths to the UEFI driver model, and runs the DXE dispatcher
// when the drivers already loaded get no further. A full path is followed handle by handle until
// only its end node remains. A USB short form names no location, so it is offered to the PCI USB
// host controllers instead. Connecting everything repeats until the dispatcher returns an error,
// with the default consoles handled before and after.
constexpr UINT8 kUsbClassSubType = 15;
constexpr UINT8 kUsbWwidSubType = 16;

// RaiseTPL returns the level it replaces, which is how the current one is learned. The highest
// level is valid to raise to from any level.
EFI_TPL CurrentTplNow() {
  EFI_TPL Tpl = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  gBS->RestoreTPL(Tpl);
  return Tpl;
}

EFI_STATUS RunDispatcher() {
  if (gDS == nullptr || gDS->Dispatch == nullptr) {
    return EFI_NOT_FOUND;
  }
  return gDS->Dispatch();
}

}  // namespace

BOOLEAN IsUsbShortFormNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return DevicePathType(Node) == MESSAGING_DEVICE_PATH &&
         (DevicePathSubType(Node) == kUsbClassSubType || DevicePathSubType(Node) == kUsbWwidSubType);
}

extern "C" {

// Each round finds the deepest existing handle on the path and connects it with the remaining
// nodes, so that a driver can create the next handle. MatchingHandle receives the deepest handle
// reached, even when the call then fails.
EFI_STATUS ConnectByDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HANDLE *MatchingHandle) {
  if (DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_TPL Tpl = CurrentTplNow();
  EFI_HANDLE Previous = nullptr;
  for (;;) {
    auto *Remaining = (EFI_DEVICE_PATH_PROTOCOL *)DevicePath;
    EFI_HANDLE Handle = nullptr;
    EFI_STATUS Status = gBS->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Handle);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (Handle == Previous) {
      // No driver made the next part of the path: new drivers may have become dispatchable.
      if (Tpl != TPL_APPLICATION) {
        return EFI_NOT_FOUND;
      }
      Status = RunDispatcher();
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    Previous = Handle;
    Status = gBS->ConnectController(Handle, nullptr, Remaining, FALSE);
    // No driver bound is not final: the next round finds the same handle again and turns to the
    // dispatcher.
    if (Status == EFI_NOT_FOUND) {
      Status = EFI_SUCCESS;
    }
    if (MatchingHandle != nullptr) {
      *MatchingHandle = Handle;
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
    if (IsDevicePathEnd(Remaining)) {
      return EFI_SUCCESS;
    }
  }
}

EFI_STATUS ConnectUsbShortForm(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  if (DevicePath == nullptr || !IsUsbShortFormNode(DevicePath)) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  BOOLEAN Connected = FALSE;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiPciIoProtocolGuid, nullptr, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count; Index++) {
      EFI_PCI_IO_PROTOCOL *PciIo = nullptr;
      if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiPciIoProtocolGuid, (VOID **)&PciIo))) {
        continue;
      }
      UINT8 ClassCode[3] = {};  // programming interface, subclass, base class
      if (EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint8, 9, 3, ClassCode))) {
        continue;
      }
      // Class 0x0C with subclass 0x03 is a USB host controller; the programming interface is
      // ignored, so every controller generation qualifies.
      if (ClassCode[2] == 0x0C && ClassCode[1] == 0x03 &&
          !EFI_ERROR(gBS->ConnectController(Handles[Index], nullptr, (EFI_DEVICE_PATH_PROTOCOL *)DevicePath, FALSE))) {
        Connected = TRUE;
      }
    }
    gBS->FreePool(Handles);
  }
  return Connected ? EFI_SUCCESS : EFI_NOT_FOUND;
}

VOID ConnectAll() {
  ConnectAllDefaultConsoles();
  for (;;) {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    if (!EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles))) {
      for (UINTN Index = 0; Index < Count; Index++) {
        gBS->ConnectController(Handles[Index], nullptr, nullptr, TRUE);
      }
      gBS->FreePool(Handles);
    }
    // Newly dispatched drivers may manage existing handles, so success means another full pass.
    if (EFI_ERROR(RunDispatcher())) {
      break;
    }
  }
  ConnectAllDefaultConsoles();
}

}  // extern "C"
