// The driver's set-up and unload: the private record with both interfaces, the two string
// packages and their caches, the padding buffer and the F10/F9 hot keys.
#include "DisplayStrings.h"
#include "FormPainterInternal.h"
#include "PainterStrings.h"
#include "Protocol/LoadedImage.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"

namespace {

inline constexpr EFI_GUID gDisplayLibStringPackGuid = {
    0x99FDC8FD, 0x849B, 0x4EBA, {0xAD, 0x13, 0xFB, 0x96, 0x99, 0xC9, 0x0A, 0x4D}};
inline constexpr EFI_GUID gFormPainterStringPackGuid = {
    0xE38C1029, 0xE38F, 0x45B9, {0x8F, 0x0D, 0xE2, 0xE6, 0x0B, 0xC9, 0xB2, 0x62}};

// One table serves both registration and removal, so a key added here is also taken back at
// unload.
struct HOT_KEY_REGISTRATION {
  UINT16 ScanCode;
  UINT32 Action;
  EFI_STRING_ID Help;
};
constexpr HOT_KEY_REGISTRATION kHotKeys[] = {
    {SCAN_F10, FORM_ACTION_SUBMIT, STR_F10_SAVE},
    {SCAN_F9, FORM_ACTION_DEFAULT, STR_F9_RESET_TO_DEFAULTS},
};

// Looked up at each use and not kept, so no pointer to the browser's interface is held between
// start and unload.
FORM_BROWSER_EXTENSION2_PROTOCOL *BrowserExtension() {
  FORM_BROWSER_EXTENSION2_PROTOCOL *Extension = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gFormBrowserExtension2ProtocolGuid, nullptr, (VOID **)&Extension))) {
    return nullptr;
  }
  return Extension;
}

// The browser copies the help text, so it is freed at once.
VOID RegisterHotKeys() {
  FORM_BROWSER_EXTENSION2_PROTOCOL *Extension = BrowserExtension();
  // Without a browser extension the keys are simply not registered; the driver still starts.
  if (Extension == nullptr) {
    return;
  }
  for (const HOT_KEY_REGISTRATION &HotKey : kHotKeys) {
    EFI_INPUT_KEY Key = {HotKey.ScanCode, 0};
    // The help text comes from the painter's package, so gHiiHandle must be set before this runs.
    CHAR16 *Help = GetToken(HotKey.Help, gHiiHandle);
    Extension->RegisterHotKey(&Key, HotKey.Action, 0, Help);
    FreeIfSet(Help);
  }
}

// Action 0 takes a key back, so the browser shows no help text of an unloaded copy.
VOID UnregisterHotKeys() {
  FORM_BROWSER_EXTENSION2_PROTOCOL *Extension = BrowserExtension();
  if (Extension == nullptr) {
    return;
  }
  for (const HOT_KEY_REGISTRATION &HotKey : kHotKeys) {
    EFI_INPUT_KEY Key = {HotKey.ScanCode, 0};
    Extension->RegisterHotKey(&Key, 0, 0, nullptr);
  }
}

// A null handle makes the first install create a new one, and the second interface joins the same
// handle. The installs are all or nothing: if the popup interface fails, the display interface is
// taken off again.
EFI_STATUS InstallInterfaces() {
  mPrivateData.Handle = nullptr;
  EFI_STATUS Status = gBS->InstallProtocolInterface(&mPrivateData.Handle, &gFormDisplayProtocolGuid,
                                                    EFI_NATIVE_INTERFACE, &mPrivateData.DisplayInterface);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = gBS->InstallProtocolInterface(&mPrivateData.Handle, &gEfiHiiPopupProtocolGuid, EFI_NATIVE_INTERFACE,
                                         &mPrivateData.PopupInterface);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    gBS->UninstallProtocolInterface(mPrivateData.Handle, &gFormDisplayProtocolGuid, &mPrivateData.DisplayInterface);
    // A null handle is the sign that nothing is installed, which UninstallInterfaces relies on.
    mPrivateData.Handle = nullptr;
  }
  return Status;
}

// Both interfaces leave before anything they use is released; a failure keeps the driver whole.
EFI_STATUS UninstallInterfaces() {
  // Nothing was installed, so this counts as success and the release can go on to free whatever
  // was set up.
  if (mPrivateData.Handle == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status =
      gBS->UninstallProtocolInterface(mPrivateData.Handle, &gEfiHiiPopupProtocolGuid, &mPrivateData.PopupInterface);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status =
      gBS->UninstallProtocolInterface(mPrivateData.Handle, &gFormDisplayProtocolGuid, &mPrivateData.DisplayInterface);
  if (EFI_ERROR(Status)) {
    // The popup interface is already gone at this point. It is put back so that a refused unload
    // leaves both interfaces available, and the caller gets the status of the failed uninstall.
    gBS->InstallProtocolInterface(&mPrivateData.Handle, &gEfiHiiPopupProtocolGuid, EFI_NATIVE_INTERFACE,
                                  &mPrivateData.PopupInterface);
    return Status;
  }
  mPrivateData.Handle = nullptr;
  return EFI_SUCCESS;
}

}  // namespace

// The handle starts null and is filled in by InstallInterfaces. The record is static because the
// installed interfaces point into it for as long as they are published.
FORM_DISPLAY_DRIVER_PRIVATE mPrivateData = {
    FORM_DISPLAY_DRIVER_SIGNATURE,
    nullptr,
    {ShowForm, ClearFormDisplay, ConfirmDataChanges},
    {EFI_HII_POPUP_PROTOCOL_REVISION, CreatePopup},
};
UINTN mDisplayBusy = 0;

// Strings and the padding buffer are prepared before the interfaces are published, since callers
// may use the interfaces from then on. The hot keys come last because their help texts need the
// painter's package.
EFI_STATUS FormPainterStart(EFI_HANDLE ImageHandle) {
  mCDLStringPackHandle = HiiPackagesAdd(&gDisplayLibStringPackGuid, ImageHandle, DisplayStrings, nullptr);
  ASSERT_NOT_NULL(mCDLStringPackHandle);
  if (mCDLStringPackHandle == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  DisplayStringsCache();
  // One character more than the column count, for the NUL.
  mSpaceBuffer = (CHAR16 *)PoolAllocate((kSpaceBufferColumns + 1) * sizeof(CHAR16));
  ASSERT_NOT_NULL(mSpaceBuffer);
  if (mSpaceBuffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // The length is in bytes, so 1000 columns are 2000 bytes; the NUL then goes to index 1000.
  MemFill16(mSpaceBuffer, kSpaceBufferColumns * sizeof(CHAR16), u' ');
  mSpaceBuffer[kSpaceBufferColumns] = 0;

  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&LoadedImage))) {
    // Makes the release routine the image's unload handler. If the loaded-image protocol can't be
    // had, start-up continues without one.
    LoadedImage->Unload = FormPainterStringsRelease;
  }

  gHiiHandle = HiiPackagesAdd(&gFormPainterStringPackGuid, ImageHandle, PainterStrings, nullptr);
  ASSERT_NOT_NULL(gHiiHandle);
  if (gHiiHandle == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = InstallInterfaces();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  PainterStringsCache();
  // Highlight and last form begin empty, so the first form shown is not matched against an earlier
  // one.
  HighlightRecordRelease();
  LastFormForget();
  RegisterHotKeys();
  return EFI_SUCCESS;
}

// The two steps that can refuse, the busy test and the uninstall, come before anything is freed,
// so an error return leaves strings and buffers in place. After them the release runs to its end.
// Handles and buffers are set to null once given up, so a second call finds nothing to free twice.
EFI_STATUS EFIAPI FormPainterStringsRelease(EFI_HANDLE ImageHandle) {
  if (mDisplayBusy != 0) {
    return EFI_ACCESS_DENIED;
  }
  EFI_STATUS Status = UninstallInterfaces();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  UnregisterHotKeys();
  if (gHiiHandle != nullptr) {
    HiiPackagesRemove(gHiiHandle);
    gHiiHandle = nullptr;
  }
  PainterStringsRelease();
  HighlightRecordRelease();
  LastFormForget();
  if (mCDLStringPackHandle != nullptr) {
    HiiPackagesRemove(mCDLStringPackHandle);
    mCDLStringPackHandle = nullptr;
  }
  DisplayStringsRelease();
  FreeIfSet(mSpaceBuffer);
  mSpaceBuffer = nullptr;
  // Allocated while a form was scanned, not in FormPainterStart, so it may still be null here.
  FreeIfSet(gBannerData);
  gBannerData = nullptr;
  return EFI_SUCCESS;
}
