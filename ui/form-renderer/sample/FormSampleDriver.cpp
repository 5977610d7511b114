// The sample's driver handle (vendor device path, configuration access), its package list and the
// uptime text, refreshed by a one-second timer.
#include "ui/form-renderer/sample/FormSampleDriver.h"

#include "FormSampleStrings.h"
#include "Protocol/DevicePath.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/print/PrintLib.h"
#include "ui/form-renderer/sample/FormSampleConfig.h"
#include "ui/form-renderer/sample/FormSampleForms.h"

namespace {

#pragma pack(push, 1)
// Packed so that the nodes lie back to back: a device path is walked by each node's Length, here 4
// + 16 = 20 bytes from the vendor header to the end node.
struct VENDOR_DEVICE_PATH_WITH_END {
  EFI_DEVICE_PATH_PROTOCOL Vendor;
  EFI_GUID Guid;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)

// Length is two bytes, low byte first, so 20 is stored as {20, 0}.
constexpr VENDOR_DEVICE_PATH_WITH_END VendorPath(const EFI_GUID &Guid) {
  return {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(EFI_GUID), 0}},
          Guid,
          {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {sizeof(EFI_DEVICE_PATH_PROTOCOL), 0}}};
}

// Installing a protocol stores only its pointer, so both paths need static storage. Their GUIDs
// must differ, as one device path cannot sit on two handles.
VENDOR_DEVICE_PATH_WITH_END mSamplePath = VendorPath(gFormSampleDeviceGuid);
VENDOR_DEVICE_PATH_WITH_END mBannerPath = VendorPath(gFormSampleBannerFormSetGuid);

EFI_HANDLE mDriverHandle = nullptr;
EFI_HII_CONFIG_ACCESS_PROTOCOL *mAccess = nullptr;
EFI_HII_HANDLE mHiiHandle = nullptr;
EFI_EVENT mUptimeTimer = nullptr;
UINT64 mUptimeSeconds = 0;

EFI_HANDLE mBannerHandle = nullptr;
EFI_HII_HANDLE mBannerHiiHandle = nullptr;

// Replaces the text of STR_UPTIME_VALUE in place. The largest 64-bit count takes 20 digits, so
// with " s" and the terminator it needs 23 of the 32 characters.
VOID EFIAPI UptimeTick(EFI_EVENT Event, VOID *Context) {
  mUptimeSeconds++;
  CHAR16 Text[32];
  UnicodeBufferPrint(Text, sizeof(Text), u"%Lu s", mUptimeSeconds);
  gHiiString->SetString(gHiiString, mHiiHandle, STR_UPTIME_VALUE, "en-US", Text, nullptr);
}

}  // namespace

// Every failure after the protocols are installed goes through FormSampleStop(), which skips
// whatever does not exist yet.
EFI_STATUS FormSampleStart(EFI_HANDLE ImageHandle) {
  mAccess = FormSampleConfigAccess(&mSamplePath.Vendor);
  // A null mDriverHandle makes the firmware create a new handle, which the package list is then
  // tied to.
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&mDriverHandle, &gEfiDevicePathProtocolGuid, &mSamplePath,
                                                             &gEfiHiiConfigAccessProtocolGuid, mAccess, nullptr);
  if (EFI_ERROR(Status)) return Status;
  mHiiHandle = HiiPackagesAdd(&gFormSampleFormSetGuid, mDriverHandle, gFormSampleForms, FormSampleStrings, nullptr);
  if (mHiiHandle == nullptr) {
    FormSampleStop();
    return EFI_OUT_OF_RESOURCES;
  }
  // The password and popup callbacks read and write strings through this handle.
  FormSampleSetHiiHandle(mHiiHandle);
  mUptimeSeconds = 0;
  Status = gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, UptimeTick, nullptr, &mUptimeTimer);
  // The period counts 100 ns units: 10,000,000 of them make one second.
  if (!EFI_ERROR(Status)) Status = gBS->SetTimer(mUptimeTimer, TimerPeriodic, 10 * 1000 * 1000);
  if (EFI_ERROR(Status)) {
    FormSampleStop();
    return Status;
  }
  return EFI_SUCCESS;
}

// Undoes the start in reverse. The timer goes first, or a tick could write to a package list
// already removed. Cleared handles make a repeated call harmless.
VOID FormSampleStop() {
  if (mUptimeTimer != nullptr) {
    gBS->CloseEvent(mUptimeTimer);
    mUptimeTimer = nullptr;
  }
  if (mHiiHandle != nullptr) {
    HiiPackagesRemove(mHiiHandle);
    mHiiHandle = nullptr;
  }
  if (mDriverHandle != nullptr) {
    // Uninstalling needs the same interface pointers that were installed, which is why mAccess is
    // kept.
    gBS->UninstallMultipleProtocolInterfaces(mDriverHandle, &gEfiDevicePathProtocolGuid, &mSamplePath,
                                             &gEfiHiiConfigAccessProtocolGuid, mAccess, nullptr);
    mDriverHandle = nullptr;
  }
  FormSampleForgetPassword();
}

EFI_HII_HANDLE FormSampleHiiHandle() { return mHiiHandle; }

// Installs no configuration access, since the banner form set has no questions to store.
EFI_STATUS FormSampleBannerStart(EFI_HANDLE ImageHandle) {
  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(&mBannerHandle, &gEfiDevicePathProtocolGuid, &mBannerPath, nullptr);
  if (EFI_ERROR(Status)) return Status;
  mBannerHiiHandle =
      HiiPackagesAdd(&gFormSampleBannerFormSetGuid, mBannerHandle, gFormSampleBannerForms, FormSampleStrings, nullptr);
  if (mBannerHiiHandle == nullptr) {
    FormSampleBannerStop();
    return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

VOID FormSampleBannerStop() {
  if (mBannerHiiHandle != nullptr) {
    HiiPackagesRemove(mBannerHiiHandle);
    mBannerHiiHandle = nullptr;
  }
  if (mBannerHandle != nullptr) {
    gBS->UninstallMultipleProtocolInterfaces(mBannerHandle, &gEfiDevicePathProtocolGuid, &mBannerPath, nullptr);
    mBannerHandle = nullptr;
  }
}
