// Test fixture "Kapu Test Device Driver": a device driver for the test bus's "Kapu Test Device A1"
// (opened BY_DRIVER) and "A2" (BY_DRIVER|EXCLUSIVE). Each device it starts gets HII configuration
// access and an HII package list holding the device's path, for drvcfg's export and import. It
// offers the second versions of the configuration and diagnostics protocols: ForceDefaults of
// type t (0-3) asks for action t, OptionsValid succeeds, SetOptions asks to restart the
// controller; diagnostics as TestDriverAnswers.h says. It logs Start, Stop and SetOptions.
#include "Protocol/DriverConfiguration.h"
#include "Protocol/DriverDiagnostics.h"
#include "Protocol/HiiConfigAccess.h"
#include "Protocol/LoadedImage.h"
#include "library/debug/DebugLib.h"
#include "library/driver-model/DriverModelLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/runtime/ModuleEntry.h"
#include "tests/images/test-drivers/TestBusPaths.h"
#include "tests/images/test-drivers/TestDriverAnswers.h"

namespace {

// Both devices use this GUID for their package lists. The lists differ in the device path they
// hold and in the controller handle they are registered with.
constexpr EFI_GUID kPackageListGuid = {0x3A9F6C21, 0x7D54, 0x4E18, {0xB2, 0x6A, 0x91, 0x0C, 0x5E, 0x47, 0xD8, 0x33}};
constexpr UINTN kDeviceCount = 2;  // A1 and A2

#pragma pack(push, 1)
// One contiguous block as the HII database expects it, hence the packing: 20 bytes of list header,
// 4 of package header, 33 of path and 4 of end package make 61.
struct DEVICE_PACKAGE_LIST {
  EFI_HII_PACKAGE_LIST_HEADER Header;
  EFI_HII_PACKAGE_HEADER PathHeader;
  TEST_BUS_CHILD_PATH Path;
  EFI_HII_PACKAGE_HEADER End;
};
#pragma pack(pop)
static_assert(sizeof(DEVICE_PACKAGE_LIST) == 20 + 4 + 33 + 4, "list header, device-path package, end package");

// State of one device, indexed by its child number on bus A. Controller is set once everything in
// DeviceStart has succeeded, so a non-null value also means that configuration access and package
// list exist.
struct DEVICE {
  EFI_HANDLE Controller;  // NULL while not started
  EFI_HII_HANDLE Hii;
};

const EFI_NAME_TABLE_ENTRY mDriverNames[] = {{"eng", "en-US", u"Kapu Test Device Driver"}, {nullptr, nullptr, nullptr}};
// Indexed by slot like mDevices, so the order must follow the child numbers: 0 is A1, 1 is A2.
const EFI_NAME_TABLE_ENTRY mDeviceNames[kDeviceCount][2] = {
    {{"eng", "en-US", u"Kapu Test Device A1"}, {nullptr, nullptr, nullptr}},
    {{"eng", "en-US", u"Kapu Test Device A2"}, {nullptr, nullptr, nullptr}}};

EFI_DRIVER_INSTANCE mDriver;
DEVICE mDevices[kDeviceCount];
// Shared by the configuration and diagnostics protocols, both as their advertised language list
// and for the check of a caller's language.
CHAR8 mLanguages[] = "en-US";

// The device slot of a test-bus controller this driver can drive (A1, A2), or kDeviceCount.
UINTN SlotOf(EFI_HANDLE Controller) {
  UINT8 Bus = 0;
  UINT32 Number = 0;
  if (Controller == nullptr || !TestBusChildOfHandle(Controller, &Bus, &Number) || Bus != 0 || Number >= kDeviceCount) {
    return kDeviceCount;
  }
  return Number;
}

// The slot of a started device, for the protocols that act on one: a device driver has no
// children, so a child handle is not one of its devices.
UINTN StartedSlotOf(EFI_HANDLE Controller, EFI_HANDLE Child) {
  const UINTN Slot = SlotOf(Controller);
  if (Child != nullptr || Slot == kDeviceCount || mDevices[Slot].Controller != Controller) {
    return kDeviceCount;
  }
  return Slot;
}

// Slot 1 is A2. EXCLUSIVE together with BY_DRIVER makes the firmware try to disconnect other
// drivers from the device path before it grants the open.
UINT32 OpenAttributesOf(UINTN Slot) {
  return Slot == 1 ? EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE : EFI_OPEN_PROTOCOL_BY_DRIVER;
}

// ---- HII configuration access: the devices keep no settings of their own -----------------------

EFI_STATUS EFIAPI ExtractConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING Request, EFI_STRING *Progress,
                                EFI_STRING *Results) {
  if (Progress == nullptr || Results == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Request;
  return EFI_NOT_FOUND;
}

// Unlike ExtractConfig this also refuses a null string, since there would be nothing to route.
EFI_STATUS EFIAPI RouteConfig(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING Configuration,
                              EFI_STRING *Progress) {
  if (Configuration == nullptr || Progress == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Progress = Configuration;
  return EFI_NOT_FOUND;
}

EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                           EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
  return EFI_UNSUPPORTED;
}

// One instance serves both devices. That works because its functions ignore the instance pointer
// and keep no state per device.
EFI_HII_CONFIG_ACCESS_PROTOCOL mConfigAccess = {ExtractConfig, RouteConfig, Callback};

// The package list of a device: its device-path package and the end package.
EFI_STATUS AddPackageList(EFI_HANDLE Controller, EFI_HII_HANDLE *Hii) {
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  EFI_STATUS Status = gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Database);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  DEVICE_PACKAGE_LIST List;
  const TEST_BUS_CHILD_PATH *Path = nullptr;
  Status = gBS->HandleProtocol(Controller, &gEfiDevicePathProtocolGuid, (VOID **)&Path);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  List.Header.PackageListGuid = kPackageListGuid;
  // The list length covers everything, 61 bytes, while a package length covers its own header and
  // data: 4 + 33 = 37 for the path package and 4 for the end package.
  List.Header.PackageLength = sizeof(List);
  List.PathHeader.Length = sizeof(EFI_HII_PACKAGE_HEADER) + sizeof(TEST_BUS_CHILD_PATH);
  List.PathHeader.Type = EFI_HII_PACKAGE_DEVICE_PATH;
  MemCopy(&List.Path, Path, sizeof(List.Path));
  List.End.Length = sizeof(EFI_HII_PACKAGE_HEADER);
  List.End.Type = EFI_HII_PACKAGE_END;
  // Registers the list with the controller as its driver handle; on success Hii receives the
  // handle that RemovePackageList needs later.
  return Database->NewPackageList(Database, &List.Header, Controller, Hii);
}

// Does nothing for a null handle or when the HII database is not there, and reports no error, so
// DeviceStop goes on in either case.
VOID RemovePackageList(EFI_HII_HANDLE Hii) {
  EFI_HII_DATABASE_PROTOCOL *Database = nullptr;
  if (Hii != nullptr && !EFI_ERROR(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Database))) {
    Database->RemovePackageList(Database, Hii);
  }
}

// ---- Driver binding ------------------------------------------------------------------------------

EFI_STATUS EFIAPI DeviceSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                  EFI_DEVICE_PATH_PROTOCOL *) {
  const UINTN Slot = SlotOf(Controller);
  if (Slot == kDeviceCount) {
    return EFI_UNSUPPORTED;
  }
  // Answered from the driver's own table, before the trial open below.
  if (mDevices[Slot].Controller == Controller) {
    return EFI_ALREADY_STARTED;
  }
  VOID *Path = nullptr;
  // A trial open: it shows whether the device path can be had BY_DRIVER right now. It is closed at
  // once so that Supported leaves nothing behind and DeviceStart can open it with its own
  // attributes.
  EFI_STATUS Status = gBS->OpenProtocol(Controller, &gEfiDevicePathProtocolGuid, &Path, This->DriverBindingHandle,
                                        Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gBS->CloseProtocol(Controller, &gEfiDevicePathProtocolGuid, This->DriverBindingHandle, Controller);
  return EFI_SUCCESS;
}

// Acquires in the order device path, configuration access, package list, and records the device at
// the end. Each failure gives back what was acquired before it, so a failed start leaves the slot
// empty and can be tried again.
EFI_STATUS EFIAPI DeviceStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  const UINTN Slot = SlotOf(Controller);
  if (Slot == kDeviceCount) {
    return EFI_UNSUPPORTED;
  }
  // The test is for any controller in the slot, so a slot in use is not overwritten.
  if (mDevices[Slot].Controller != nullptr) {
    return EFI_ALREADY_STARTED;
  }
  VOID *Path = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol(Controller, &gEfiDevicePathProtocolGuid, &Path, This->DriverBindingHandle,
                                        Controller, OpenAttributesOf(Slot));
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The install call takes the address of a handle and would create a new one for null; the copy
  // holds the existing controller, so the protocol lands there.
  EFI_HANDLE Handle = Controller;
  Status = gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, nullptr);
  if (!EFI_ERROR(Status)) {
    Status = AddPackageList(Controller, &mDevices[Slot].Hii);
    if (EFI_ERROR(Status)) {
      // Configuration access is installed by now and must come off here; the block below handles
      // what both failures have in common.
      gBS->UninstallMultipleProtocolInterfaces(Controller, &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, nullptr);
    }
  }
  if (EFI_ERROR(Status)) {
    mDevices[Slot].Hii = nullptr;
    gBS->CloseProtocol(Controller, &gEfiDevicePathProtocolGuid, This->DriverBindingHandle, Controller);
    return Status;
  }
  // From here on StartedSlotOf accepts the device and DeviceSupported reports it as started.
  mDevices[Slot].Controller = Controller;
  DEBUG((DEBUG_INFO, "TestDeviceDriver: Start %s\n", mDeviceNames[Slot][0].Name));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI DeviceStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN, EFI_HANDLE *) {
  const UINTN Slot = SlotOf(Controller);
  if (Slot == kDeviceCount || mDevices[Slot].Controller != Controller) {
    return EFI_UNSUPPORTED;
  }
  // The one step that can refuse comes first. If it fails, package list, slot and open are
  // untouched and the device counts as started still.
  EFI_STATUS Status =
      gBS->UninstallMultipleProtocolInterfaces(Controller, &gEfiHiiConfigAccessProtocolGuid, &mConfigAccess, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The HII handle is read from the slot, so the list has to be removed before the slot is
  // cleared.
  RemovePackageList(mDevices[Slot].Hii);
  mDevices[Slot] = {};
  gBS->CloseProtocol(Controller, &gEfiDevicePathProtocolGuid, This->DriverBindingHandle, Controller);
  DEBUG((DEBUG_INFO, "TestDeviceDriver: Stop %s\n", mDeviceNames[Slot][0].Name));
  return EFI_SUCCESS;
}

// Gives a name for a started device and null otherwise, also when a child handle is passed.
const EFI_NAME_TABLE_ENTRY *EFIAPI DeviceNamesOf(EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE Controller,
                                                 EFI_HANDLE Child) {
  const UINTN Slot = StartedSlotOf(Controller, Child);
  return Slot == kDeviceCount ? nullptr : mDeviceNames[Slot];
}

const EFI_DRIVER_DESCRIPTION mDescription = {DeviceSupported, DeviceStart, DeviceStop,   0x20,
                                             mDriverNames,    nullptr,     DeviceNamesOf};

// ---- Driver configuration 2 ----------------------------------------------------------------------

// A controller the driver manages, or none (every one of them).
BOOLEAN ConfigurableTarget(EFI_HANDLE Controller, EFI_HANDLE Child) {
  return Controller == nullptr ? Child == nullptr : StartedSlotOf(Controller, Child) != kDeviceCount;
}

// Changes no setting. It checks target and language, logs the call and names the action the caller
// has to take.
EFI_STATUS EFIAPI SetOptions(EFI_DRIVER_CONFIGURATION2_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE Child,
                             CHAR8 *Language, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired) {
  if (ActionRequired == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (!ConfigurableTarget(Controller, Child) || !TestLanguageIs(Language, mLanguages)) {
    return EFI_UNSUPPORTED;
  }
  DEBUG((DEBUG_INFO, "TestDeviceDriver: SetOptions\n"));
  *ActionRequired = EfiDriverConfigurationActionRestartController;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI OptionsValid(EFI_DRIVER_CONFIGURATION2_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE Child) {
  return ConfigurableTarget(Controller, Child) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI ForceDefaults(EFI_DRIVER_CONFIGURATION2_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE Child,
                                UINT32 DefaultType, EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired) {
  if (ActionRequired == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The highest action doubles as the upper limit, since the type is returned as the action: type
  // 2 yields action 2, and type 4 is unsupported.
  if (!ConfigurableTarget(Controller, Child) || DefaultType > EfiDriverConfigurationActionRestartPlatform) {
    return EFI_UNSUPPORTED;
  }
  // The default type names the action it needs: a way for tests to reach each action.
  *ActionRequired = DefaultType;
  return EFI_SUCCESS;
}

EFI_DRIVER_CONFIGURATION2_PROTOCOL mConfiguration = {SetOptions, OptionsValid, ForceDefaults, mLanguages};

// ---- Driver diagnostics 2 ------------------------------------------------------------------------

EFI_STATUS EFIAPI RunDiagnostics(EFI_DRIVER_DIAGNOSTICS2_PROTOCOL *, EFI_HANDLE Controller, EFI_HANDLE Child,
                                 EFI_DRIVER_DIAGNOSTIC_TYPE Type, CHAR8 *Language, EFI_GUID **ErrorType,
                                 UINTN *BufferSize, CHAR16 **Buffer) {
  if (Controller == nullptr || ErrorType == nullptr || BufferSize == nullptr || Buffer == nullptr ||
      Language == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN Slot = StartedSlotOf(Controller, Child);
  if (Slot == kDeviceCount || !TestLanguageIs(Language, mLanguages)) {
    return EFI_UNSUPPORTED;
  }
  return TestDiagnosticsAnswer(Type, mDeviceNames[Slot][0].Name, ErrorType, BufferSize, Buffer);
}

EFI_DRIVER_DIAGNOSTICS2_PROTOCOL mDiagnostics = {RunDiagnostics, mLanguages};

// ---- Image ---------------------------------------------------------------------------------------

EFI_STATUS EFIAPI TestDeviceUnload(EFI_HANDLE ImageHandle) {
  for (const DEVICE &Device : mDevices) {
    if (Device.Controller != nullptr) {
      // The firmware calls DeviceStop from inside this call, which clears the very slot the loop
      // is looking at. The handle is passed by value, so this does no harm.
      gBS->DisconnectController(Device.Controller, mDriver.DriverBinding.DriverBindingHandle, nullptr);
    }
  }
  EFI_DRIVER_INSTANCE *Drivers[] = {&mDriver};
  EFI_STATUS Status = DriverModelUnload(Drivers, 1);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return gBS->UninstallMultipleProtocolInterfaces(ImageHandle, &gEfiDriverConfiguration2ProtocolGuid, &mConfiguration,
                                                  &gEfiDriverDiagnostics2ProtocolGuid, &mDiagnostics, nullptr);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  EFI_STATUS Status = DriverModelInstall(&mDriver, &mDescription, ImageHandle, ImageHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Placed on the image handle, the one also given to DriverModelInstall, so that tools find the
  // binding and these protocols together.
  Status = gBS->InstallMultipleProtocolInterfaces(&ImageHandle, &gEfiDriverConfiguration2ProtocolGuid, &mConfiguration,
                                                  &gEfiDriverDiagnostics2ProtocolGuid, &mDiagnostics, nullptr);
  if (EFI_ERROR(Status)) {
    // An entry that fails has its image unloaded, so the binding must not stay behind with
    // pointers into it.
    DriverModelRemove(&mDriver);
    return Status;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded))) {
    // Hooked in after all installs have succeeded, because TestDeviceUnload expects to find all of
    // them.
    Loaded->Unload = TestDeviceUnload;
  }
  return EFI_SUCCESS;
}
