// EFI_LOAD_OPTION, the contents of Boot####, Driver#### and the other load-option variables: a
// fixed header, then the NUL-terminated description, FilePathListLength bytes of device paths
// and the optional data that fills the rest of the variable.
#pragma once

#include "Uefi/UefiBaseType.h"

#pragma pack(push, 1)
struct EFI_LOAD_OPTION_HEADER {
  UINT32 Attributes;  // LOAD_OPTION_*
  UINT16 FilePathListLength;
  // CHAR16 Description[]; EFI_DEVICE_PATH_PROTOCOL FilePathList[]; UINT8 OptionalData[];
};
#pragma pack(pop)
static_assert(sizeof(EFI_LOAD_OPTION_HEADER) == 6, "EFI_LOAD_OPTION header");

inline constexpr UINT32 LOAD_OPTION_ACTIVE = 0x00000001;
inline constexpr UINT32 LOAD_OPTION_FORCE_RECONNECT = 0x00000002;
inline constexpr UINT32 LOAD_OPTION_HIDDEN = 0x00000008;
inline constexpr UINT32 LOAD_OPTION_CATEGORY = 0x00001F00;
inline constexpr UINT32 LOAD_OPTION_CATEGORY_BOOT = 0x00000000;
inline constexpr UINT32 LOAD_OPTION_CATEGORY_APP = 0x00000100;
