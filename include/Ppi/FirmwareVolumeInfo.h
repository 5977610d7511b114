// The FV-info PPIs (PI layouts): a module announces a volume for the foundation to read.
#pragma once

#include "Pi/PiPeiCis.h"

// Describes a volume to the foundation by its format GUID, location and size, with the parent
// volume and file names for a volume found inside another file.
inline constexpr EFI_GUID gEfiPeiFirmwareVolumeInfoPpiGuid = {
    0x49EDB1C1, 0xBF21, 0x4761, {0xBB, 0x12, 0xEB, 0x00, 0x31, 0xAA, 0xBB, 0x39}};
inline constexpr EFI_GUID gEfiPeiFirmwareVolumeInfo2PpiGuid = {
    0xEA7CA24B, 0xDED5, 0x4DAD, {0xA3, 0x89, 0xBF, 0x82, 0x7E, 0x8F, 0x9B, 0x38}};

struct EFI_PEI_FIRMWARE_VOLUME_INFO_PPI {
  EFI_GUID FvFormat;
  VOID *FvInfo;
  UINT32 FvInfoSize;
  const EFI_GUID *ParentFvName;
  const EFI_GUID *ParentFileName;
};
static_assert(sizeof(EFI_PEI_FIRMWARE_VOLUME_INFO_PPI) == 48, "FV-info PPI");

// Repeats the first record's 48 bytes, then adds the status at offset 48; padding rounds the size
// to 56.
struct EFI_PEI_FIRMWARE_VOLUME_INFO2_PPI {
  EFI_GUID FvFormat;
  VOID *FvInfo;
  UINT32 FvInfoSize;
  const EFI_GUID *ParentFvName;
  const EFI_GUID *ParentFileName;
  UINT32 AuthenticationStatus;
};
static_assert(sizeof(EFI_PEI_FIRMWARE_VOLUME_INFO2_PPI) == 56, "FV-info2 PPI");
