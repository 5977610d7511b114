// load [-nc] file [file...]: loads and starts driver images, then connects every controller
// (unless -nc) so the new drivers can bind. Applications are refused and unloaded again.
#include "Level2Strings.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/Shell.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"
#include "shell/core/files/ShellFiles.h"

namespace {

constinit const SHELL_OPTION_ITEM mLoadOptions[] = {{u"-nc", OptionFlag}, {nullptr, OptionEnd}};

constexpr CHAR16 kLoad[] = u"load";

BOOLEAN IsDriverImage(EFI_HANDLE Image) {
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded)) || Loaded == nullptr) {
    return FALSE;
  }
  return Loaded->ImageCodeType == EfiBootServicesCode || Loaded->ImageCodeType == EfiRuntimeServicesCode;
}

// Lets every driver (the new one too) bind to every controller it can drive.
VOID ConnectEveryController() {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    gBS->ConnectController(Handles[Index], nullptr, nullptr, TRUE);
  }
  gBS->FreePool(Handles);
}

}  // namespace

extern "C" EFI_STATUS LoadDriverFile(const CHAR16 *FileName, BOOLEAN Connect) {
  EFI_DEVICE_PATH_PROTOCOL *Path =
      BoundShellProtocol != nullptr ? BoundShellProtocol->GetDevicePathFromFilePath(FileName) : nullptr;
  if (Path == nullptr) {
    // An opened file whose volume has no device path: nothing LoadImage could be given.
    CmdLibPrint(STR_LOAD_NOT_IMAGE, FileName);
    return EFI_INVALID_PARAMETER;
  }
  EFI_HANDLE Image = nullptr;
  EFI_STATUS Status = gBS->LoadImage(FALSE, gImageHandle, Path, nullptr, 0, &Image);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_LOAD_NOT_IMAGE, FileName);
    PoolFree(Path);
    return Status;
  }
  if (!IsDriverImage(Image)) {
    CmdLibPrint(STR_LOAD_NOT_DRIVER, FileName);
    gBS->Exit(Image, EFI_INVALID_PARAMETER, 0, nullptr);  // unloads an image that was never started
    PoolFree(Path);
    return EFI_INVALID_PARAMETER;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
  VOID *Base = Loaded->ImageBase;  // read now: a failing driver is unloaded by StartImage
  Status = gBS->StartImage(Image, nullptr, nullptr);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_LOAD_ERROR, FileName, Status);
  } else {
    CmdLibPrint(STR_LOAD_LOADED, FileName, Base, Status);
    if (Connect) {
      ConnectEveryController();
    }
  }
  PoolFree(Path);
  return Status;
}

namespace {

// Loads every file the pattern matches. SHELL_NOT_FOUND when it matches nothing; *AnyFailed is
// set when a load failed.
SHELL_STATUS LoadMatches(const CHAR16 *Pattern, BOOLEAN Connect, BOOLEAN *AnyFailed) {
  EFI_SHELL_FILE_INFO *List = nullptr;
  if (EFI_ERROR(ShellLibOpenFilesByPattern(Pattern, EFI_FILE_MODE_READ, &List)) || List == nullptr) {
    CmdLibPrint(STR_GEN_FILE_NF, kLoad, Pattern);
    return SHELL_NOT_FOUND;
  }
  for (const EFI_SHELL_FILE_INFO *Entry : LIST_ITEMS(&List->Link, EFI_SHELL_FILE_INFO, Link)) {
    if (EFI_ERROR(LoadDriverFile(Entry->FullName, Connect))) {
      *AnyFailed = TRUE;
    }
  }
  ShellLibCloseFilesByPattern(&List);
  return SHELL_SUCCESS;
}

SHELL_STATUS RunLoad(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  BOOLEAN Connect = !ShellLibArgFlag(Package, u"-nc");
  SHELL_STATUS Result = SHELL_SUCCESS;
  BOOLEAN AnyFailed = FALSE;
  for (UINTN Position = 1; ShellLibArgPositional(Package, Position) != nullptr; Position++) {
    if (LoadMatches(ShellLibArgPositional(Package, Position), Connect, &AnyFailed) != SHELL_SUCCESS) {
      Result = SHELL_NOT_FOUND;
    }
  }
  if (Result == SHELL_SUCCESS && AnyFailed) {
    Result = SHELL_DEVICE_ERROR;
  }
  return Result;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellLoadCommand = {
    kLoad, mLoadOptions, 1, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel2Strings, RunLoad};
