// EFI_DISK_INFO_PROTOCOL: the identify, inquiry and sense data of a disk behind a storage
// controller, with the kind of interface (IDE, AHCI, SCSI, SD/MMC...) named by a GUID.
//
//   UINT8 Identify[512]; UINT32 Size = sizeof (Identify);
//   if (CompareGuid (&Info->Interface, &gEfiDiskInfoAhciInterfaceGuid)) Info->Identify (Info, Identify, &Size);
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiDiskInfoProtocolGuid = {
    0xD432A67F, 0x14DC, 0x484B, {0xB3, 0xBB, 0x3F, 0x02, 0x91, 0x84, 0x93, 0x27}};
inline constexpr EFI_GUID gEfiDiskInfoIdeInterfaceGuid = {
    0x5E948FE3, 0x26D3, 0x42B5, {0xAF, 0x17, 0x61, 0x02, 0x87, 0x18, 0x8D, 0xEC}};
inline constexpr EFI_GUID gEfiDiskInfoAhciInterfaceGuid = {
    0x9E498932, 0x4ABC, 0x45AF, {0xA3, 0x4D, 0x02, 0x47, 0x78, 0x7B, 0xE7, 0xC6}};
inline constexpr EFI_GUID gEfiDiskInfoScsiInterfaceGuid = {
    0x08F74BAA, 0xEA36, 0x41D9, {0x95, 0x21, 0x21, 0xA7, 0x0F, 0x87, 0x80, 0xBC}};
inline constexpr EFI_GUID gEfiDiskInfoSdMmcInterfaceGuid = {
    0x8DEEC992, 0xD39C, 0x4A5C, {0xAB, 0x6B, 0x98, 0x6E, 0x14, 0x24, 0x2B, 0x9D}};

struct EFI_DISK_INFO_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_DATA)(EFI_DISK_INFO_PROTOCOL *This, VOID *Data, UINT32 *DataSize);
typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_SENSE_DATA)(EFI_DISK_INFO_PROTOCOL *This, VOID *SenseData,
                                                     UINT32 *SenseDataSize, UINT8 *SenseDataNumber);
typedef EFI_STATUS(EFIAPI *EFI_DISK_INFO_WHICH_IDE)(EFI_DISK_INFO_PROTOCOL *This, UINT32 *IdeChannel,
                                                    UINT32 *IdeDevice);

struct EFI_DISK_INFO_PROTOCOL {
  EFI_GUID Interface;
  EFI_DISK_INFO_DATA Inquiry;
  EFI_DISK_INFO_DATA Identify;
  EFI_DISK_INFO_SENSE_DATA SenseData;
  EFI_DISK_INFO_WHICH_IDE WhichIde;
};
static_assert(sizeof(EFI_DISK_INFO_PROTOCOL) == 48, "disk info protocol");
