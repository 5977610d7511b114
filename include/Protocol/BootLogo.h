// EFI_BOOT_LOGO_PROTOCOL: tells the platform where the boot logo is drawn; no image with
// position and size 0 means the logo is gone.
//
//   BootLogo->SetBootLogo (BootLogo, NULL, 0, 0, 0, 0);
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiBootLogoProtocolGuid = {
    0xCDEA2BD3, 0xFC25, 0x4C1C, {0xB9, 0x7C, 0xB3, 0x11, 0x86, 0x06, 0x49, 0x90}};

struct EFI_BOOT_LOGO_PROTOCOL;

// Blt points at graphics-output pixels (4 bytes each); NULL clears the logo.
typedef EFI_STATUS(EFIAPI *EFI_SET_BOOT_LOGO)(EFI_BOOT_LOGO_PROTOCOL *This, VOID *BltBuffer, UINTN DestinationX,
                                              UINTN DestinationY, UINTN Width, UINTN Height);

struct EFI_BOOT_LOGO_PROTOCOL {
  EFI_SET_BOOT_LOGO SetBootLogo;
};
static_assert(sizeof(EFI_BOOT_LOGO_PROTOCOL) == 8, "boot logo protocol");
