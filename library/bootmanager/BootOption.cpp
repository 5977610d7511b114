// Booting one boot option: its Boot#### number, BootCurrent, ready-to-boot, driver repair, the
// memory-type plan, then the first full path that yields an image, loaded and started.
#include "Guid/EventGroup.h"
#include "Protocol/BootLogo.h"
#include "Protocol/FirmwareVolume2.h"
#include "Protocol/LoadedImage.h"
#include "Uefi/GlobalVariable.h"
#include "library/bootmanager/BootPathInternal.h"
#include "library/debug/DebugLib.h"
#include "library/dxe/DxeLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

namespace {

constexpr UINT32 kReadyToBoot = 0x03051001;
constexpr UINT32 kLoaderLoad = 0x03058000;
constexpr UINT32 kLoaderStart = 0x03058001;
constexpr UINT32 kBootOptionLoadError = 0x03051002;
constexpr UINT32 kBootOptionFailed = 0x03051003;
// The watchdog counts in seconds, so a started image has five minutes.
constexpr UINTN kWatchdogSeconds = 300;

// An EVT_NOTIFY_SIGNAL event must have a notification function, even though the event below exists
// only to be signalled.
VOID EFIAPI NoNotification(EFI_EVENT, VOID *) {}

// Signals the whole ready-to-boot group by creating a member event, signalling it and closing it;
// the other members are notified through the group GUID.
VOID SignalReadyToBoot() {
  // The revision holds the major version in its upper 16 bits, so 0x20000 is 2.0, the first with
  // CreateEventEx.
  if (gST->Hdr.Revision < 0x20000) {
    DEBUG((DEBUG_ERROR, "EFI1.1 can't support ReadyToBootEvent!"));
    ASSERT(FALSE);
    return;
  }
  EFI_EVENT Event = nullptr;
  if (!EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NoNotification, nullptr, &gEfiEventReadyToBootGuid,
                                    &Event))) {
    gBS->SignalEvent(Event);
    gBS->CloseEvent(Event);
  }
}

BOOLEAN SameAsVariable(const BM_LOAD_OPTION *Option) {
  // This test must precede the 16-bit cast: the unassigned value 0x10000 would become 0 and be
  // compared with Boot0000.
  if (Option->OptionNumber >= LOAD_OPTION_NUMBER_UNASSIGNED) {
    return FALSE;
  }
  CHAR16 Name[LOAD_OPTION_NAME_CHARACTERS];
  LoadOptionVariableName(Name, LoadOptionTypeBoot, (UINT16)Option->OptionNumber);
  BM_LOAD_OPTION Stored;
  if (EFI_ERROR(LoadOptionFromVariable(Name, &gEfiGlobalVariableGuid, &Stored))) {
    return FALSE;
  }
  BOOLEAN Same = LoadOptionMatches(Option, &Stored);
  FreeLoadOption(&Stored);
  return Same;
}

// The Boot#### number the option boots under: its own, an equal option's of BootOrder, or a
// free number written for this boot only (not added to BootOrder).
EFI_STATUS BootNumberOf(const BM_LOAD_OPTION *Option, UINT16 *Number) {
  // The option's own number counts only while the stored variable still matches it. An option
  // edited in memory goes on to the search below.
  if (SameAsVariable(Option)) {
    *Number = (UINT16)Option->OptionNumber;
    return EFI_SUCCESS;
  }
  UINTN Count = 0;
  // This call may also rewrite BootOrder, since it drops entries that cannot be read.
  BM_LOAD_OPTION *Options = LoadOptionsFromOrder(&Count);
  INTN Index = FindLoadOption(Option, Options, Count);
  // The number is copied out before the array that holds it is freed.
  if (Index >= 0) {
    *Number = (UINT16)Options[Index].OptionNumber;
  }
  if (Options != nullptr) {
    FreeLoadOptions(Options, Count);
  }
  if (Index >= 0) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = GetFreeOptionNumber(LoadOptionTypeBoot, Number);
  if (!EFI_ERROR(Status)) {
    // A shallow copy: its description, path and optional data still belong to Option, so Temporary
    // must not be passed to FreeLoadOption.
    BM_LOAD_OPTION Temporary = *Option;
    Temporary.OptionNumber = *Number;
    Status = LoadOptionToVariable(&Temporary);
  }
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "[Bds] Failed to create Boot#### for a temporary boot - %r!\n", Status));
  }
  return Status;
}

// The first full path whose file is a bootable image, with the image's bytes.
EFI_DEVICE_PATH_PROTOCOL *FindImage(const EFI_DEVICE_PATH_PROTOCOL *FilePath, VOID **Buffer, UINTN *Size) {
  // FullPath is the cursor of the search. On return, it and *Buffer are either both set, and both
  // the caller's to free, or both null.
  EFI_DEVICE_PATH_PROTOCOL *FullPath = nullptr;
  for (;;) {
    // The previous path tells the expansion where to resume, so it is freed only after this call.
    EFI_DEVICE_PATH_PROTOCOL *Next = ExpandBootDevicePath(FilePath, FullPath);
    FreeIfSet(FullPath);
    FullPath = Next;
    if (FullPath == nullptr) {
      *Buffer = nullptr;
      return nullptr;
    }
    *Buffer = ReadFileByDevicePath(FullPath, TRUE, Size);
    // An unreadable candidate is skipped at once, while a file that was read but is not an image
    // needs the cleanup below before the next try.
    if (*Buffer == nullptr || IsBootableImage(*Buffer, *Size)) {
      if (*Buffer != nullptr) {
        return FullPath;
      }
      continue;
    }
    // Not an image: a RAM disk made for this candidate goes with it.
    EFI_DEVICE_PATH_PROTOCOL *RamDisk = GetRamDiskDevicePath(FullPath);
    if (RamDisk != nullptr) {
      DestroyRamDisk(RamDisk);
      PoolFree(RamDisk);
    }
    PoolFree(*Buffer);
    *Buffer = nullptr;
  }
}

VOID ClearBootLogo() {
  // The logo protocol is optional; without it there is nothing to clear.
  auto *Logo = (EFI_BOOT_LOGO_PROTOCOL *)LocateProtocolOrNull(&gEfiBootLogoProtocolGuid);
  if (Logo != nullptr) {
    EFI_STATUS Status = Logo->SetBootLogo(Logo, nullptr, 0, 0, 0, 0);
    ASSERT_EFI_ERROR(Status);
  }
}

BOOLEAN IsAutoCreated(const BM_LOAD_OPTION *Option) {
  // The size test comes first: it guarantees the 16 bytes that CompareGuid reads and rules out
  // absent optional data.
  return Option->OptionalDataSize == sizeof(EFI_GUID) &&
         CompareGuid((const EFI_GUID *)Option->OptionalData, &gAutoCreatedBootOptionGuid);
}

}  // namespace

extern "C" {

BOOLEAN IsBootManagerMenuPath(const EFI_DEVICE_PATH_PROTOCOL *FilePath) {
  // LocateDevicePath moves this local pointer to the unmatched rest of the path, leaving the
  // caller's path untouched. The rest must then be a firmware-file node with the menu's GUID.
  auto *Remaining = (EFI_DEVICE_PATH_PROTOCOL *)FilePath;
  EFI_HANDLE Handle = nullptr;
  if (FilePath == nullptr || EFI_ERROR(gBS->LocateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Handle))) {
    return FALSE;
  }
  const EFI_GUID *Name = FvFileNodeNameGuid(Remaining);
  return Name != nullptr && CompareGuid(Name, &gBootFrontFileGuid);
}

// Runs the boot from start to finish and returns if the image returns or cannot be started. The
// order matters: the number is settled before BootCurrent is written, drivers are repaired before
// devices are connected, and the path is connected before it is expanded. A null Option is
// ignored; every other exit sets Option->Status.
VOID BootLoadOption(BM_LOAD_OPTION *Option) {
  if (Option == nullptr) {
    return;
  }
  if (Option->FilePath == nullptr || Option->OptionType != LoadOptionTypeBoot) {
    Option->Status = EFI_INVALID_PARAMETER;
    return;
  }
  UINT16 Number = 0;
  EFI_STATUS Status = BootNumberOf(Option, &Number);
  if (EFI_ERROR(Status)) {
    Option->Status = Status;
    return;
  }
  SetVariableReportOnError(u"BootCurrent", &gEfiGlobalVariableGuid, BM_VARIABLE_BS_RT, sizeof(Number), &Number);

  // Opening the menu is not an attempt to boot an operating system, so ready-to-boot listeners and
  // driver repair are left out for it.
  if (IsBootManagerMenuPath(Option->FilePath)) {
    DEBUG((DEBUG_INFO, "[Bds] Booting Boot Manager Menu.\n"));
    DEBUG((DEBUG_INFO, "[Bds]Stop Hotkey Service!\n"));
  } else {
    SignalReadyToBoot();
    StatusCodeReport(EFI_PROGRESS_CODE_TYPE, kReadyToBoot);
    BmRepairAllControllers(0);
  }
  // Both branches come through here, ahead of loading, so the image's own memory is not yet part
  // of the use being compared.
  MemoryTypeInformationAdjust();

  if (Option->Description == nullptr) {
    DEBUG((DEBUG_INFO | DEBUG_LOAD, "[Bds]Booting from unknown device path\n"));
  } else {
    DEBUG((DEBUG_INFO | DEBUG_LOAD, "[Bds]Booting %s\n", Option->Description));
  }
  // A legacy BIOS boot path names no UEFI image, so there is nothing to connect or expand.
  if (DevicePathType(Option->FilePath) == BBS_DEVICE_PATH) {
    Option->Status = EFI_UNSUPPORTED;
    return;
  }
  // The status is ignored because the expansion that follows decides whether an image can be
  // found.
  ConnectByDevicePath(Option->FilePath, nullptr);

  VOID *Buffer = nullptr;
  UINTN Size = 0;
  EFI_DEVICE_PATH_PROTOCOL *FullPath = FindImage(Option->FilePath, &Buffer, &Size);
  DEBUG((DEBUG_INFO, "[Bds] Expand "));
  DebugPrintDevicePath(Option->FilePath);
  DEBUG((DEBUG_INFO, " -> "));
  if (FullPath != nullptr) {
    DebugPrintDevicePath(FullPath);
  }
  DEBUG((DEBUG_INFO, "\n"));

  EFI_DEVICE_PATH_PROTOCOL *RamDisk = nullptr;
  EFI_HANDLE ImageHandle = nullptr;
  if (Buffer != nullptr) {
    // The RAM-disk path is taken while FullPath still exists. It is kept separately because the
    // disk must survive until the image has finished.
    RamDisk = GetRamDiskDevicePath(FullPath);
    StatusCodeReport(EFI_PROGRESS_CODE_TYPE, kLoaderLoad);
    Status = gBS->LoadImage(TRUE, gImageHandle, FullPath, Buffer, Size, &ImageHandle);
    // LoadImage places its own copy of the image in memory, so the file buffer is not needed to
    // start it.
    PoolFree(Buffer);
    PoolFree(FullPath);
  } else {
    Status = EFI_NOT_FOUND;
  }
  if (EFI_ERROR(Status)) {
    StatusCodeReport(EFI_ERROR_CODE_TYPE | EFI_ERROR_MAJOR_SEVERITY, kBootOptionLoadError);
    Option->Status = Status;
    // The image never ran, so its RAM disk is released here instead of after StartImage.
    if (RamDisk != nullptr) {
      DestroyRamDisk(RamDisk);
      PoolFree(RamDisk);
    }
    return;
  }

  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  Status = gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
  ASSERT_EFI_ERROR(Status);
  if (Loaded != nullptr) {
    // In an enumerated option, the optional data is only the marker GUID and would be meaningless
    // to the image as load options.
    if (!IsAutoCreated(Option)) {
      // The image gets a pointer to the option's own bytes, not a copy, so Option must keep them
      // while the image runs.
      Loaded->LoadOptions = Option->OptionalData;
      Loaded->LoadOptionsSize = Option->OptionalDataSize;
    }
    Loaded->ParentHandle = nullptr;
  }

  // Armed just before control is handed over, so finding and loading the image do not use up the
  // time. An operating system loader that calls ExitBootServices ends the timer.
  gBS->SetWatchdogTimer(kWatchdogSeconds, 0, 0, nullptr);
  StatusCodeReport(EFI_PROGRESS_CODE_TYPE, kLoaderStart);
  Status = gBS->StartImage(ImageHandle, &Option->ExitDataSize, &Option->ExitData);
  DEBUG((DEBUG_INFO, "Image Return Status = %r\n", Status));
  // Saved now because Status is reused for the BootCurrent deletion at the end.
  Option->Status = Status;
  if (EFI_ERROR(Status)) {
    StatusCodeReport(EFI_ERROR_CODE_TYPE | EFI_ERROR_MAJOR_SEVERITY, kBootOptionFailed);
  }
  // StartImage has returned, so the image no longer needs the disk it came from.
  if (RamDisk != nullptr) {
    DestroyRamDisk(RamDisk);
    PoolFree(RamDisk);
  }
  // A timeout of 0 disarms the watchdog; otherwise it would reset the machine while the boot
  // manager carries on.
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);
  ClearBootLogo();
  // Zero attributes and size delete the variable. It may already be gone, hence EFI_NOT_FOUND is
  // accepted too.
  Status = gRT->SetVariable((CHAR16 *)u"BootCurrent", &gEfiGlobalVariableGuid, 0, 0, nullptr);
  ASSERT(Status == EFI_SUCCESS || Status == EFI_NOT_FOUND);
}

}  // extern "C"
