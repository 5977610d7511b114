// A driver carried in an option ROM: it binds to the PCI function of vendor 1AF4, device 1041
// (the fixture the option-ROM runs place) through that function's PCI I/O, and says so in the
// debug log. Stop lets it go again.
#include "Protocol/PciIo.h"
#include "library/debug/DebugLib.h"
#include "library/driver-model/DriverModelLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/runtime/ModuleEntry.h"

namespace {

constexpr UINT16 kVendor = 0x1AF4;
constexpr UINT16 kDevice = 0x1041;

EFI_PCI_IO_PROTOCOL *mPciIo = nullptr;
// Ties the PCI I/O GUID to the address of mPciIo, the pointer that Supported and Start use once
// DriverOpenProtocols has succeeded.
const EFI_DRIVER_OPEN mOpens[] = {{&gEfiPciIoProtocolGuid, (VOID **)&mPciIo}};

// Reads two 16-bit units from configuration offset 0, where PCI keeps the vendor ID and then the
// device ID, so Ids[0] must be 0x1AF4 and Ids[1] 0x1041. A failed read counts as no match.
BOOLEAN IsFixture(EFI_PCI_IO_PROTOCOL *PciIo) {
  UINT16 Ids[2] = {};
  return !EFI_ERROR(PciIo->Pci.Read(PciIo, EfiPciIoWidthUint16, 0, 2, Ids)) && Ids[0] == kVendor && Ids[1] == kDevice;
}

// The identity check needs PCI I/O open, so the verdict is kept in Ours and the protocol is closed
// again before returning. Start can then open it afresh.
EFI_STATUS EFIAPI Supported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  EFI_STATUS Status = DriverOpenProtocols(Controller, This->DriverBindingHandle, mOpens, 1);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const BOOLEAN Ours = IsFixture(mPciIo);
  DriverCloseProtocols(Controller, This->DriverBindingHandle, mOpens, 1);
  return Ours ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// Relies on Supported for the ID check and does not repeat it. The open made here stays in place
// on success, until Stop closes it.
EFI_STATUS EFIAPI Start(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  EFI_STATUS Status = DriverOpenProtocols(Controller, This->DriverBindingHandle, mOpens, 1);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UINTN Segment = 0, Bus = 0, Device = 0, Function = 0;
  mPciIo->GetLocation(mPciIo, &Segment, &Bus, &Device, &Function);
  DEBUG((DEBUG_INFO, "RomProbeDriver: bound to PCI %04x:%02x:%02x.%x\n", (UINT32)Segment, (UINT32)Bus, (UINT32)Device,
         (UINT32)Function));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI Stop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *) {
  DriverCloseProtocols(Controller, This->DriverBindingHandle, mOpens, 1);
  return EFI_SUCCESS;
}

constinit const EFI_NAME_TABLE_ENTRY mNames[] = {{"eng", "en", u"Kapu ROM Probe Driver"}, {nullptr, nullptr, nullptr}};
constinit const EFI_DRIVER_DESCRIPTION mDescription = {Supported, Start, Stop, 0x10, mNames, nullptr, nullptr};
EFI_DRIVER_INSTANCE mDriver;

}  // namespace

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  DEBUG((DEBUG_INFO, "RomProbeDriver: started\n"));
  // The image handle is passed for both handle arguments.
  return DriverModelInstall(&mDriver, &mDescription, ImageHandle, ImageHandle);
}
