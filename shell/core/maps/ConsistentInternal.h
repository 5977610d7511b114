// Private to the consistent names: the record one device path is serialised into, the growing
// identity text and the per-node serializers and comparators.
#pragma once

#include "shell/core/maps/ShellMaps.h"

// Media kinds a device path can show; they pick the name's prefix.
#define MEDIA_TYPE_UNKNOWN 0
#define MEDIA_TYPE_FLOPPY 1
#define MEDIA_TYPE_HARDDISK 2
#define MEDIA_TYPE_CDROM 3

// A growing UTF-16 string in pool memory. Text is NULL while empty; Size counts bytes with the
// terminator.
struct POOL_TEXT {
  CHAR16 *Text;
  UINTN Size;
};

// What serialising one device path collects.
struct MAPPING_ITEM {
  UINTN HardwareIndex;     // position of the device's hardware-identity path in the table
  UINT32 MediaType;        // MEDIA_TYPE_*
  POOL_TEXT IdentityText;  // the node values, alternately in letters and digits
  BOOLEAN NextIsNumber;    // the next value is written with digits (else with letters)
};

// A serializer appends the values of one node to Item (DevicePath is the whole path being named).
typedef EFI_STATUS (*CONSIST_SERIALIZER)(const EFI_DEVICE_PATH_PROTOCOL *DevicePathNode, MAPPING_ITEM *MappingItem,
                                         const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
// A comparator orders two nodes of one kind: 1, -1 or 0.
typedef INTN (*CONSIST_COMPARATOR)(const EFI_DEVICE_PATH_PROTOCOL *DevicePath1,
                                   const EFI_DEVICE_PATH_PROTOCOL *DevicePath2);

struct CONSIST_NODE_ROW {
  UINT8 Type;
  UINT8 SubType;
  UINT16 MinimumLength;  // a shorter node carries no values and is serialised as nothing
  CONSIST_SERIALIZER Serialize;
  CONSIST_COMPARATOR Compare;
};

extern "C" {

// The rows, ended by a row with a NULL serializer.
extern const CONSIST_NODE_ROW ConsistNodeTable[];

// The row for Node's type and subtype, or NULL (such nodes carry no values).
const CONSIST_NODE_ROW *ConsistRowOfNode(const EFI_DEVICE_PATH_PROTOCOL *Node);

// A new pool path made of the hardware-identity nodes of DevicePath, each preceded by one
// end-of-instance node for every other node met before it; NULL when memory runs out.
EFI_DEVICE_PATH_PROTOCOL *BuildHardwareIdentityPath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
BOOLEAN IsHardwareIdentityNode(const EFI_DEVICE_PATH_PROTOCOL *Node);

// Appends formatted text (no length limit). EFI_OUT_OF_RESOURCES leaves Text as it was.
EFIAPI EFI_STATUS PoolTextAppend(POOL_TEXT *Text, const CHAR16 *Format, ...);
// Appends the hexadecimal digits of Str in the item's current mode, then flips the mode.
EFI_STATUS AppendIdentityText(MAPPING_ITEM *MappingItem, const CHAR16 *Str);
// Appends Value in the item's current mode ("%ld" digits or letters), then flips the mode.
EFI_STATUS AppendIdentityNumber(MAPPING_ITEM *MappingItem, UINT64 Value);
// Appends Value in letters: base 25, 'a' to 'y' (0 is a, 25 is ba).
EFI_STATUS AppendIdentityLetters(POOL_TEXT *Text, UINT64 Value);

// Comparators of the node table.
INTN ConsistComparePci(const EFI_DEVICE_PATH_PROTOCOL *DevicePath1, const EFI_DEVICE_PATH_PROTOCOL *DevicePath2);
INTN ConsistCompareAcpi(const EFI_DEVICE_PATH_PROTOCOL *DevicePath1, const EFI_DEVICE_PATH_PROTOCOL *DevicePath2);
INTN ConsistCompareDefault(const EFI_DEVICE_PATH_PROTOCOL *DevicePath1, const EFI_DEVICE_PATH_PROTOCOL *DevicePath2);

}  // extern "C"
