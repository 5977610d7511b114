// Driver configuration protocols (the older one and version 2): identifiers and the member
// record both versions share.
#pragma once

#include "Uefi/UefiBaseType.h"

// Gives two protocol identifiers a common table through which a driver's options are set, checked
// or reset for a controller or one of its children. Setting options and forcing defaults report a
// follow-up action, which the caller has to carry out; checking only returns a status. The
// identifier used to find the table tells the caller which language format to pass.
inline constexpr EFI_GUID gEfiDriverConfigurationProtocolGuid = {
    0x107A772B, 0xD5E1, 0x11D4, {0x9A, 0x46, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID gEfiDriverConfiguration2ProtocolGuid = {
    0xBFD7DC1D, 0x24F1, 0x40D9, {0x82, 0xE7, 0x2E, 0x09, 0xBB, 0x6B, 0x4E, 0xBE}};

// What the platform must do after a configuration change.
typedef UINT32 EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED;
#define EfiDriverConfigurationActionNone 0
#define EfiDriverConfigurationActionStopController 1
#define EfiDriverConfigurationActionRestartController 2
#define EfiDriverConfigurationActionRestartPlatform 3

// Values for the DefaultType argument of ForceDefaults.
#define EFI_DRIVER_CONFIGURATION_SAFE_DEFAULTS 0x00000000
#define EFI_DRIVER_CONFIGURATION_MANUFACTURING_DEFAULTS 0x00000001
#define EFI_DRIVER_CONFIGURATION_CUSTOM_DEFAULTS 0x00000002
#define EFI_DRIVER_CONFIGURATION_PERORMANCE_DEFAULTS 0x00000003

// Both versions share one layout; the first speaks ISO 639-2 languages ("eng"), the second
// RFC 4646 ones ("en-US").
struct EFI_DRIVER_CONFIGURATION_PROTOCOL;
// A NULL ChildHandle means the controller itself rather than one of its children; the same holds
// for the other two calls.
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION_SET_OPTIONS)(
    EFI_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle, CHAR8 *Language,
    EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION_OPTIONS_VALID)(EFI_DRIVER_CONFIGURATION_PROTOCOL *This,
                                                                   EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle);
typedef EFI_STATUS(EFIAPI *EFI_DRIVER_CONFIGURATION_FORCE_DEFAULTS)(
    EFI_DRIVER_CONFIGURATION_PROTOCOL *This, EFI_HANDLE ControllerHandle, EFI_HANDLE ChildHandle, UINT32 DefaultType,
    EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED *ActionRequired);

struct EFI_DRIVER_CONFIGURATION_PROTOCOL {
  EFI_DRIVER_CONFIGURATION_SET_OPTIONS SetOptions;
  EFI_DRIVER_CONFIGURATION_OPTIONS_VALID OptionsValid;
  EFI_DRIVER_CONFIGURATION_FORCE_DEFAULTS ForceDefaults;
  // A data pointer among function pointers, at offset 24. The older protocol packs three-letter
  // codes without separators ("engfra"); version 2 puts semicolons between them ("en;fr").
  CHAR8 *SupportedLanguages;
};
typedef EFI_DRIVER_CONFIGURATION_PROTOCOL EFI_DRIVER_CONFIGURATION2_PROTOCOL;
static_assert(sizeof(EFI_DRIVER_CONFIGURATION_PROTOCOL) == 32, "driver configuration");
// The plain UINT32 must keep the width of the enumeration it replaces, as drivers write through a
// pointer to it.
static_assert(sizeof(EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED) == 4, "action required is an enum");
