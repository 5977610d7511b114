// EFI_RAM_DISK_PROTOCOL: memory ranges registered as block devices, and the RAM-disk device-path
// node (media type 4, subtype 9) that names one: 64-bit start and end addresses (the end is
// the last byte), the disk-type GUID and an instance number.
//
//   RamDisk->Unregister (RamDiskDevicePath);
#pragma once

#include "Protocol/DevicePath.h"

inline constexpr EFI_GUID gEfiRamDiskProtocolGuid = {
    0xAB38A0DF, 0x6873, 0x44A9, {0x87, 0xE6, 0xD4, 0xEB, 0x56, 0x14, 0x84, 0x49}};

#pragma pack(push, 1)
struct RAM_DISK_DEVICE_PATH_NODE {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 StartingAddr[8];  // unaligned 64-bit
  UINT8 EndingAddr[8];
  EFI_GUID TypeGuid;
  UINT16 Instance;
};
#pragma pack(pop)
static_assert(sizeof(RAM_DISK_DEVICE_PATH_NODE) == 38, "RAM disk node");

struct EFI_RAM_DISK_PROTOCOL;

typedef EFI_STATUS(EFIAPI *EFI_RAM_DISK_REGISTER_RAMDISK)(UINT64 RamDiskBase, UINT64 RamDiskSize, EFI_GUID *RamDiskType,
                                                          EFI_DEVICE_PATH_PROTOCOL *ParentDevicePath,
                                                          EFI_DEVICE_PATH_PROTOCOL **DevicePath);
typedef EFI_STATUS(EFIAPI *EFI_RAM_DISK_UNREGISTER_RAMDISK)(EFI_DEVICE_PATH_PROTOCOL *DevicePath);

struct EFI_RAM_DISK_PROTOCOL {
  EFI_RAM_DISK_REGISTER_RAMDISK Register;
  EFI_RAM_DISK_UNREGISTER_RAMDISK Unregister;
};
static_assert(sizeof(EFI_RAM_DISK_PROTOCOL) == 16, "RAM disk protocol");
