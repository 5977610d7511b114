// GetDeviceName and the GUID-name members.
#include "Protocol/ComponentName.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/handle-parsing/HandleParsing.h"
#include "shell/core/protocol/ProtocolInternal.h"

namespace {

// The name a driver gives Controller (or Child of Controller): component name 2 first, then
// component name, each asked in its best language for Language. A pool copy, or NULL.
CHAR16 *NameFromDriver(EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child, const CHAR8 *Language) {
  // The order of this array is the priority. One structure type serves both lookups because the
  // two protocols have the same member layout, and a driver that lacks the first or yields no name
  // through it is asked through the second.
  const EFI_GUID *const Protocols[] = {&gEfiComponentName2ProtocolGuid, &gEfiComponentNameProtocolGuid};
  for (const EFI_GUID *Protocol : Protocols) {
    EFI_COMPONENT_NAME2_PROTOCOL *Names = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Driver, Protocol, (VOID **)&Names)) || Names == nullptr) {
      continue;
    }
    // Best is a string of our own that is freed after the call. NULL means no language was chosen;
    // the driver is then not called and EFI_UNSUPPORTED sends the loop on to the next protocol.
    CHAR8 *Best = GetDriverBestLanguage(Names->SupportedLanguages, Language);
    CHAR16 *Name = nullptr;
    EFI_STATUS Status =
        Best != nullptr ? Names->GetControllerName(Names, Controller, Child, Best, &Name) : EFI_UNSUPPORTED;
    if (Best != nullptr) {
      PoolFree(Best);
    }
    // The driver keeps ownership of Name, so the caller gets a copy it can free. StrSize counts
    // bytes with the terminator: "Disk" takes 10.
    if (!EFI_ERROR(Status) && Name != nullptr) {
      return (CHAR16 *)PoolAllocateCopy(StrSize(Name), Name);
    }
  }
  return nullptr;
}

// Asks every driver of Controller for the name of Controller itself (Child NULL) or of Child.
CHAR16 *NameFromDriversOf(EFI_HANDLE Controller, EFI_HANDLE Child, const CHAR8 *Language) {
  EFI_HANDLE *Drivers = nullptr;
  UINTN Count = 0;
  // A failed lookup counts as "no name", so the caller can still try another source.
  if (EFI_ERROR(CollectRelatedHandles(nullptr, Controller, HANDLE_REL_MASK_DRIVERS, &Count, &Drivers))) {
    return nullptr;
  }
  CHAR16 *Name = nullptr;
  // The first driver that gives a name ends the loop, so the order of Drivers decides between
  // several.
  for (UINTN Index = 0; Index < Count && Name == nullptr; Index++) {
    Name = NameFromDriver(Drivers[Index], Controller, Child, Language);
  }
  if (Drivers != nullptr) {
    PoolFree(Drivers);
  }
  return Name;
}

// Tries Device as a controller first, then as a child of each parent. For a partition whose own
// drivers give no name, the disk's drivers are asked with the disk as Controller and the partition
// as Child. The result is a pool string that passes to the caller.
CHAR16 *ComponentNameOfDevice(EFI_HANDLE Device, const CHAR8 *Language) {
  CHAR16 *Name = NameFromDriversOf(Device, nullptr, Language);
  if (Name != nullptr) {
    return Name;
  }
  EFI_HANDLE *Parents = nullptr;
  UINTN Count = 0;
  if (EFI_ERROR(CollectRelatedHandles(nullptr, Device, HANDLE_REL_MASK_PARENTS, &Count, &Parents))) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Count && Name == nullptr; Index++) {
    Name = NameFromDriversOf(Parents[Index], Device, Language);
  }
  if (Parents != nullptr) {
    PoolFree(Parents);
  }
  return Name;
}

}  // namespace

extern "C" {

// The name is not put on the pending-free list, unlike the one from EfiShellGetGuidName, so it
// outlives the command line and is the caller's to free.
EFIAPI EFI_STATUS EfiShellGetDeviceName(EFI_HANDLE DeviceHandle, EFI_SHELL_DEVICE_NAME_FLAGS Flags, CHAR8 *Language,
                                        CHAR16 **BestDeviceName) {
  if (BestDeviceName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *BestDeviceName = nullptr;
  // The out pointer is already cleared here, so a refused call leaves NULL and not an old value.
  if (DeviceHandle == nullptr ||
      (Flags & (EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH)) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // With both flags set the component name wins, and the device path text is only the fallback.
  if ((Flags & EFI_DEVICE_NAME_USE_COMPONENT_NAME) != 0) {
    *BestDeviceName = ComponentNameOfDevice(DeviceHandle, Language);
    if (*BestDeviceName != nullptr) {
      return EFI_SUCCESS;
    }
  }
  if ((Flags & EFI_DEVICE_NAME_USE_DEVICE_PATH) != 0) {
    VOID *DevicePath = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(DeviceHandle, &gEfiDevicePathProtocolGuid, &DevicePath)) &&
        DevicePath != nullptr) {
      *BestDeviceName = DevicePathToTextAlloc((const EFI_DEVICE_PATH_PROTOCOL *)DevicePath, TRUE, TRUE);
      if (*BestDeviceName != nullptr) {
        return EFI_SUCCESS;
      }
    }
  }
  // Reached when no requested source gave a name; *BestDeviceName is NULL.
  return EFI_NOT_FOUND;
}

EFIAPI EFI_STATUS EfiShellRegisterGuidName(const EFI_GUID *Guid, const CHAR16 *GuidName) {
  InitHandleParsingStrings();
  if (Guid == nullptr || GuidName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return AddGuidName(Guid, GuidName);
}

// The returned string stays the shell's: it lives until the pending-free list is released past it,
// so a caller that needs it longer must copy it.
EFIAPI EFI_STATUS EfiShellGetGuidName(const EFI_GUID *Guid, const CHAR16 **GuidName) {
  if (Guid == nullptr || GuidName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Name = GuidToNameString(Guid, nullptr);
  if (Name == nullptr) {
    return EFI_NOT_FOUND;
  }
  // An empty name counts as unknown. It is freed here because it never reaches the pending-free
  // list.
  if (Name[0] == 0) {
    PoolFree(Name);
    return EFI_NOT_FOUND;
  }
  *GuidName = (const CHAR16 *)KeepReturnedBuffer(Name);
  // KeepReturnedBuffer has already freed Name when it returns NULL, so nothing is left to release.
  return *GuidName != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFIAPI EFI_STATUS EfiShellGetGuidFromName(const CHAR16 *GuidName, EFI_GUID *Guid) {
  if (Guid == nullptr || GuidName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const EFI_GUID *Found = nullptr;
  EFI_STATUS Status = NameStringToGuid(GuidName, nullptr, &Found);
  if (!EFI_ERROR(Status) && Found != nullptr) {
    // The GUID is copied out, so the caller holds no pointer to the entry that was found. On a
    // failed lookup *Guid stays as it was.
    GuidCopy(Guid, Found);
  }
  return Status;
}

}  // extern "C"
