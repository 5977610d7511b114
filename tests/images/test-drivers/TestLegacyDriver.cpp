// Test fixture "Kapu Test Legacy Driver": a driver of the first protocol versions only, as a
// driver older than their second versions would be written: driver binding (version 0x05),
// component name ("eng"), driver configuration and driver diagnostics ("eng"), installed by hand
// without the driver-model library (which always adds component name 2). It drives the test bus's
// "Kapu Test Device B1" (BY_DRIVER), logs Start and Stop, and its Unload stops it and removes all
// it installed. Its configuration asks for no action; its diagnostics answer as
// TestDriverAnswers.h says.
#include "Protocol/ComponentName.h"
#include "Protocol/DriverBinding.h"
#include "Protocol/DriverConfiguration.h"
#include "Protocol/DriverDiagnostics.h"
#include "Protocol/LoadedImage.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/runtime/ModuleEntry.h"
#include "tests/images/test-drivers/TestBusPaths.h"
#include "tests/images/test-drivers/TestDriverAnswers.h"

namespace {

constexpr CHAR16 kDriverName[] = u"Kapu Test Legacy Driver";
constexpr CHAR16 kDeviceName[] = u"Kapu Test Device B1";
// One array serves the component name, configuration and diagnostics protocols, so a change to it
// changes all three.
CHAR8 mLanguages[] = "eng";

// Non-null exactly while the driver holds the device path open: LegacyStart sets it after a
// successful open, LegacyStop clears it after a successful close.
EFI_HANDLE mController;  // B1 while started

// The && chain tests for null first and reads Bus and Number only when the lookup succeeded. Bus 1
// with Number 0 is the one child accepted.
BOOLEAN IsB1(EFI_HANDLE Controller) {
  UINT8 Bus = 0;
  UINT32 Number = 0;
  return Controller != nullptr && TestBusChildOfHandle(Controller, &Bus, &Number) && Bus == 1 && Number == 0;
}

// The started controller, asked about without a child (the driver makes none).
BOOLEAN IsStarted(EFI_HANDLE Controller, EFI_HANDLE Child) {
  // The null test matters while nothing is started: mController is null then, and a null
  // Controller would otherwise compare equal to it.
  return Controller != nullptr && Controller == mController && Child == nullptr;
}

// ---- Driver binding ------------------------------------------------------------------------------

EFI_STATUS EFIAPI LegacySupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                  EFI_DEVICE_PATH_PROTOCOL *) {
  // Checking the identity first turns every other handle down without opening anything on it.
  if (!IsB1(Controller)) {
    return EFI_UNSUPPORTED;
  }
  VOID *Path = nullptr;
  // A trial open: it fails when another driver already holds the device path, or when this driver
  // does, and that status goes back to the caller.
  EFI_STATUS Status = gBS->OpenProtocol(Controller, &gEfiDevicePathProtocolGuid, &Path, This->DriverBindingHandle,
                                        Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Supported must leave the controller as it found it. With the trial open still in place, the
  // same open in LegacyStart would fail with EFI_ALREADY_STARTED.
  gBS->CloseProtocol(Controller, &gEfiDevicePathProtocolGuid, This->DriverBindingHandle, Controller);
  return EFI_SUCCESS;
}

// Repeats the steps of LegacySupported but keeps the open. The BY_DRIVER record is what tells the
// firmware that this driver manages the controller, and LegacyStop takes it away again.
EFI_STATUS EFIAPI LegacyStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  if (!IsB1(Controller)) {
    return EFI_UNSUPPORTED;
  }
  VOID *Path = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol(Controller, &gEfiDevicePathProtocolGuid, &Path, This->DriverBindingHandle,
                                        Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Recorded only once the open succeeded, so a failed start leaves the name, configuration and
  // diagnostics functions answering EFI_UNSUPPORTED.
  mController = Controller;
  DEBUG((DEBUG_INFO, "TestLegacyDriver: Start %s\n", kDeviceName));
  return EFI_SUCCESS;
}

// The child count and child list are ignored because the driver creates no child handles.
EFI_STATUS EFIAPI LegacyStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *) {
  if (Controller == nullptr || Controller != mController) {
    return EFI_UNSUPPORTED;
  }
  EFI_STATUS Status =
      gBS->CloseProtocol(Controller, &gEfiDevicePathProtocolGuid, This->DriverBindingHandle, Controller);
  // When the close fails, mController stays set, so TestLegacyUnload still sees a managed
  // controller and refuses to unload.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mController = nullptr;
  DEBUG((DEBUG_INFO, "TestLegacyDriver: Stop %s\n", kDeviceName));
  return EFI_SUCCESS;
}

// Both handles stay null until ModuleEntry fills them in. Version decides between drivers that
// support the same controller: the higher one is tried first.
EFI_DRIVER_BINDING_PROTOCOL mBinding = {LegacySupported, LegacyStart, LegacyStop, 0x05, nullptr, nullptr};

// ---- Component name ("eng": ISO 639-2 codes are matched by their three letters) -----------------

BOOLEAN IsEnglish(const CHAR8 *Language) {
  // Reads at most three characters and stops at the first mismatch, so the shorter "en" fails at
  // its terminator without a read past it. Whatever follows "eng" is ignored.
  return Language != nullptr && Language[0] == 'e' && Language[1] == 'n' && Language[2] == 'g';
}

// Hands out a pointer to the driver's own constant, which the caller must neither change nor free.
EFI_STATUS EFIAPI GetDriverName(EFI_COMPONENT_NAME_PROTOCOL *, CHAR8 *Language, CHAR16 **DriverName) {
  if (Language == nullptr || DriverName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!IsEnglish(Language)) {
    return EFI_UNSUPPORTED;
  }
  *DriverName = const_cast<CHAR16 *>(kDriverName);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI GetControllerName(EFI_COMPONENT_NAME_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE Child,
                                    CHAR8 *Language, CHAR16 **ControllerName) {
  // Child is left out of the null checks because null is the only value IsStarted accepts. A
  // non-null child therefore gives EFI_UNSUPPORTED, not EFI_INVALID_PARAMETER.
  if (Controller == nullptr || Language == nullptr || ControllerName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!IsStarted(Controller, Child) || !IsEnglish(Language)) {
    return EFI_UNSUPPORTED;
  }
  *ControllerName = const_cast<CHAR16 *>(kDeviceName);
  return EFI_SUCCESS;
}

EFI_COMPONENT_NAME_PROTOCOL mComponentName = {GetDriverName, GetControllerName, mLanguages};

// ---- Driver configuration ------------------------------------------------------------------------

EFI_STATUS EFIAPI SetOptions(EFI_DRIVER_CONFIGURATION_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE Child,
                             CHAR8 *Language, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired) {
  if (ActionRequired == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A null Controller addresses the driver as a whole and is accepted, and Child is not looked at
  // then. A null Language ends here as EFI_UNSUPPORTED, because IsEnglish rejects null.
  if ((Controller != nullptr && !IsStarted(Controller, Child)) || !IsEnglish(Language)) {
    return EFI_UNSUPPORTED;
  }
  *ActionRequired = EfiDriverConfigurationActionNone;
  return EFI_SUCCESS;
}

// Unlike SetOptions, this needs the started controller: a null Controller gives EFI_UNSUPPORTED.
EFI_STATUS EFIAPI OptionsValid(EFI_DRIVER_CONFIGURATION_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE Child) {
  return IsStarted(Controller, Child) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ForceDefaults(EFI_DRIVER_CONFIGURATION_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE Child,
                                UINT32 DefaultType, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired) {
  if (ActionRequired == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Safe defaults are the only type known here. Any other type is refused even for the started
  // controller, and ActionRequired stays unwritten.
  if (!IsStarted(Controller, Child) || DefaultType != EFI_DRIVER_CONFIGURATION_SAFE_DEFAULTS) {
    return EFI_UNSUPPORTED;
  }
  *ActionRequired = EfiDriverConfigurationActionNone;
  return EFI_SUCCESS;
}

EFI_DRIVER_CONFIGURATION_PROTOCOL mConfiguration = {SetOptions, OptionsValid, ForceDefaults, mLanguages};

// ---- Driver diagnostics --------------------------------------------------------------------------

EFI_STATUS EFIAPI RunDiagnostics(EFI_DRIVER_DIAGNOSTICS_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE Child,
                                 EFI_DRIVER_DIAGNOSTIC_TYPE Type, CHAR8 *Language, EFI_GUID **ErrorType,
                                 UINTN *BufferSize, CHAR16 **Buffer) {
  if (Controller == nullptr || Language == nullptr || ErrorType == nullptr || BufferSize == nullptr ||
      Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!IsStarted(Controller, Child) || !IsEnglish(Language)) {
    return EFI_UNSUPPORTED;
  }
  // The outputs are written only from here on, so the error returns above leave them as they were.
  // For the extended type the text takes 84 bytes: 22 characters of prefix, 19 of kDeviceName and
  // a terminator, two bytes each.
  return TestDiagnosticsAnswer(Type, kDeviceName, ErrorType, BufferSize, Buffer);
}

EFI_DRIVER_DIAGNOSTICS_PROTOCOL mDiagnostics = {RunDiagnostics, mLanguages};

// ---- Image ---------------------------------------------------------------------------------------

EFI_STATUS UninstallAll(EFI_HANDLE ImageHandle) {
  // The pairs must name the same interfaces ModuleEntry installed, and the null ends the list. The
  // call is all or nothing: if one protocol cannot be removed, those already removed are put back.
  return gBS->UninstallMultipleProtocolInterfaces(ImageHandle, &gEfiDriverBindingProtocolGuid, &mBinding,
                                                  &gEfiComponentNameProtocolGuid, &mComponentName,
                                                  &gEfiDriverConfigurationProtocolGuid, &mConfiguration,
                                                  &gEfiDriverDiagnosticsProtocolGuid, &mDiagnostics, nullptr);
}

EFI_STATUS EFIAPI TestLegacyUnload(EFI_HANDLE ImageHandle) {
  if (mController != nullptr) {
    // ImageHandle doubles as the driver binding handle, so it limits the disconnect to this
    // driver. The firmware calls LegacyStop during this call, and the result is read from
    // mController.
    gBS->DisconnectController(mController, ImageHandle, nullptr);
    if (mController != nullptr) {
      // An error from Unload keeps the image in memory, which it must be while the controller
      // still refers to its code.
      return EFI_ACCESS_DENIED;
    }
  }
  return UninstallAll(ImageHandle);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  // Both handles must be set before the install: from then on the binding can be called, and
  // LegacySupported passes DriverBindingHandle as the agent of its open.
  mBinding.ImageHandle = ImageHandle;
  mBinding.DriverBindingHandle = ImageHandle;
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(
      &ImageHandle, &gEfiDriverBindingProtocolGuid, &mBinding, &gEfiComponentNameProtocolGuid, &mComponentName,
      &gEfiDriverConfigurationProtocolGuid, &mConfiguration, &gEfiDriverDiagnosticsProtocolGuid, &mDiagnostics,
      nullptr);
  // A failed install leaves none of the four protocols behind, so there is nothing to undo.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded))) {
    // Set last, when there is something for TestLegacyUnload to remove. If the loaded image
    // protocol cannot be had, the driver still runs but offers no unload.
    Loaded->Unload = TestLegacyUnload;
  }
  return EFI_SUCCESS;
}
