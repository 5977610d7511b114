// Device-path node header, the node types the system builds, and the device-path
// utilities and to/from-text protocols.
#pragma once

#include "Uefi/UefiBaseType.h"

// Defines device paths as a run of variable-length nodes, each led by a small header, and the
// protocols that build, split and print them. A reader takes the type and subtype to choose a
// node's layout, then steps Length bytes to the next node until it meets the end node. The
// utilities and the from-text protocol hand back paths or nodes in this same form, so their
// results can be fed to one another.
inline constexpr EFI_GUID gEfiDevicePathProtocolGuid = {
    0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
inline constexpr EFI_GUID gEfiDevicePathUtilitiesProtocolGuid = {
    0x0379BE4E, 0xD706, 0x437D, {0xB0, 0x37, 0xED, 0xB8, 0x2F, 0xB7, 0x72, 0xA4}};
inline constexpr EFI_GUID gEfiDevicePathToTextProtocolGuid = {
    0x8B843E20, 0x8132, 0x4852, {0x90, 0xCC, 0x55, 0x1A, 0x4E, 0x4A, 0x7F, 0x1C}};
inline constexpr EFI_GUID gEfiDevicePathFromTextProtocolGuid = {
    0x05C99A21, 0xC70F, 0x4AD2, {0x8A, 0x5F, 0x35, 0xDF, 0x33, 0x43, 0xF5, 0x1E}};

// Every node starts with this header; Length is little-endian and may be unaligned.
struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  // Counts the header as well as the data, low byte first: a 20-byte node holds 0x14, 0x00. A walk
  // must reject values below 4, since 0 would never advance. The byte array also keeps the header
  // free of any alignment need.
  UINT8 Length[2];
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4, "device path header");

#define HARDWARE_DEVICE_PATH 0x01
#define ACPI_DEVICE_PATH 0x02
#define MESSAGING_DEVICE_PATH 0x03
#define MEDIA_DEVICE_PATH 0x04
#define BBS_DEVICE_PATH 0x05
#define END_DEVICE_PATH_TYPE 0x7F
// Both end subtypes share one type, so a walk must test the subtype too: 0xFF stops the whole
// path, while 0x01 only separates one instance from the next.
#define END_ENTIRE_DEVICE_PATH_SUBTYPE 0xFF
#define END_INSTANCE_DEVICE_PATH_SUBTYPE 0x01
#define END_DEVICE_PATH_LENGTH 4

// A subtype means something only together with its type: 0x01 is a PCI node under the hardware
// type but a hard drive under the media type.
#define HW_PCI_DP 0x01
#define HW_MEMMAP_DP 0x03
#define HW_VENDOR_DP 0x04
#define ACPI_DP 0x01
#define MSG_SCSI_DP 0x02
#define MSG_USB_DP 0x05
#define MSG_MAC_ADDR_DP 0x0B
#define MSG_IPv4_DP 0x0C
#define MSG_IPv6_DP 0x0D
#define MSG_VLAN_DP 0x14
#define MSG_URI_DP 0x18
#define MSG_ISCSI_DP 0x13
#define MEDIA_HARDDRIVE_DP 0x01
#define MEDIA_CDROM_DP 0x02
#define MEDIA_VENDOR_DP 0x03
#define MEDIA_FILEPATH_DP 0x04
#define MEDIA_PROTOCOL_DP 0x05
#define MEDIA_PIWG_FW_FILE_DP 0x06
#define MEDIA_PIWG_FW_VOL_DP 0x07
#define MEDIA_RAM_DISK_DP 0x09

#pragma pack(push, 1)
// PathName is really as long as the node's Length allows; the one element only marks where the
// text starts.
struct FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  CHAR16 PathName[1];
};
struct MEDIA_FW_VOL_FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvFileName;
};
struct MEDIA_FW_VOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvName;
};
#pragma pack(pop)
static_assert(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20, "firmware file node");
static_assert(sizeof(MEDIA_FW_VOL_DEVICE_PATH) == 20, "firmware volume node");
// The fixed part alone, 4 bytes, where sizeof would give 6 by counting one character. A
// two-character name with its terminator needs 4 + 3 * 2 = 10 bytes.
#define SIZE_OF_FILEPATH_DEVICE_PATH offsetof(FILEPATH_DEVICE_PATH, PathName)

struct EFI_DEVICE_PATH_UTILITIES_PROTOCOL {
  // The size is in bytes and includes the end node.
  UINTN(EFIAPI *GetDevicePathSize)(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
  // The copy is allocated from pool and the caller frees it, as with the other members that return
  // a path or node.
  EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *DuplicateDevicePath)(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
  EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *AppendDevicePath)(const EFI_DEVICE_PATH_PROTOCOL *Src1,
                                                       const EFI_DEVICE_PATH_PROTOCOL *Src2);
  EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *AppendDeviceNode)(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                       const EFI_DEVICE_PATH_PROTOCOL *DeviceNode);
  EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *AppendDevicePathInstance)(const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                                               const EFI_DEVICE_PATH_PROTOCOL *DevicePathInstance);
  // Returns a copy of the current instance and moves the caller's pointer to the next, or to NULL
  // after the last. Keep the original pointer if the path must be freed later.
  EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *GetNextDevicePathInstance)(EFI_DEVICE_PATH_PROTOCOL **DevicePathInstance,
                                                                UINTN *DevicePathInstanceSize);
  BOOLEAN(EFIAPI *IsDevicePathMultiInstance)(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
  // NodeLength includes the 4-byte header, so a node with 16 bytes of data asks for 20.
  EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *CreateDeviceNode)(UINT8 NodeType, UINT8 NodeSubType, UINT16 NodeLength);
};
static_assert(sizeof(EFI_DEVICE_PATH_UTILITIES_PROTOCOL) == 64, "device path utilities");

struct EFI_DEVICE_PATH_TO_TEXT_PROTOCOL {
  // DisplayOnly permits a shorter text that may not convert back to the same node. The returned
  // string is pool the caller frees.
  CHAR16 *(EFIAPI *ConvertDeviceNodeToText)(const EFI_DEVICE_PATH_PROTOCOL *DeviceNode, BOOLEAN DisplayOnly,
                                            BOOLEAN AllowShortcuts);
  CHAR16 *(EFIAPI *ConvertDevicePathToText)(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN DisplayOnly,
                                            BOOLEAN AllowShortcuts);
};
static_assert(sizeof(EFI_DEVICE_PATH_TO_TEXT_PROTOCOL) == 16, "device path to text");

struct EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL {
  EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *ConvertTextToDeviceNode)(const CHAR16 *TextDeviceNode);
  EFI_DEVICE_PATH_PROTOCOL *(EFIAPI *ConvertTextToDevicePath)(const CHAR16 *TextDevicePath);
};
static_assert(sizeof(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL) == 16, "device path from text");
