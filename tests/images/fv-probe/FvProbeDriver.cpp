// A DXE driver started from a firmware volume: it reads its own user-interface and RAW sections
// through the volume its DeviceHandle names, logs what it found, and installs the protocol the
// late driver of the volume waits for.
#include "Protocol/DevicePath.h"
#include "Protocol/FirmwareVolume2.h"
#include "Protocol/LoadedImage.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/runtime/ModuleEntry.h"
#include "tests/images/fv-probe/FvProbe.h"

namespace {
// Proves that a driver can find and read its own file in the volume it came from. ModuleEntry goes
// from the loaded image to the file's GUID and the volume, reads two sections, and installs the
// protocol only when both reads worked. This byte serves just as the interface's address; it is
// static because the protocol outlives the entry call.
UINT8 mProtocol;
}  // namespace

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const EFI_DEVICE_PATH_PROTOCOL *Node = Loaded->FilePath;
  // Type and subtype are checked before the cast below, since only a firmware-file node carries
  // FvFileName.
  if (Node == nullptr || Node->Type != MEDIA_DEVICE_PATH || Node->SubType != MEDIA_PIWG_FW_FILE_DP) {
    DEBUG((DEBUG_ERROR, "FvProbe: FvProbeDriver was not loaded from a firmware file\n"));
    return EFI_NOT_FOUND;
  }
  const EFI_GUID *Name = &((const MEDIA_FW_VOL_FILEPATH_DEVICE_PATH *)Node)->FvFileName;
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  Status = gBS->HandleProtocol(Loaded->DeviceHandle, &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&Volume);
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "FvProbe: no firmware volume on the device handle: %r\n", Status));
    return Status;
  }
  // Null buffers make ReadSection allocate from pool, which leaves the freeing to this function.
  VOID *Ui = nullptr;
  VOID *Raw = nullptr;
  UINTN UiSize = 0;
  UINTN RawSize = 0;
  UINT32 Authentication = 0;
  Status = Volume->ReadSection(Volume, Name, EFI_SECTION_USER_INTERFACE, 0, &Ui, &UiSize, &Authentication);
  if (!EFI_ERROR(Status)) {
    Status = Volume->ReadSection(Volume, Name, EFI_SECTION_RAW, 0, &Raw, &RawSize, &Authentication);
  }
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "FvProbe: reading the sections failed: %r\n", Status));
  } else {
    DEBUG((DEBUG_INFO, "FvProbe: FvProbeDriver from FvFile(%g) UI %s raw %u bytes\n", Name, (CHAR16 *)Ui,
           (UINT32)RawSize));
  }
  // Each buffer is tested by itself: when the RAW read fails, Ui is already allocated and still
  // has to be freed.
  if (Ui != nullptr) {
    gBS->FreePool(Ui);
  }
  if (Raw != nullptr) {
    gBS->FreePool(Raw);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A null handle makes InstallProtocolInterface create a new one for the protocol.
  EFI_HANDLE Handle = nullptr;
  return gBS->InstallProtocolInterface(&Handle, &gFvProbeProtocolGuid, EFI_NATIVE_INTERFACE, &mProtocol);
}
