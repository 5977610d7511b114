// Device-path, UEFI-table, variable and language helpers.
//
// Device-path node accessors work on raw nodes; whole-path operations (size, duplicate, append)
// go through the platform's device-path utilities protocol, located on first use (a missing
// protocol is an assertion, "mDevicePathLibDevicePathUtilities != ((void *) 0)"). Text forms come
// from the device-path-to-text protocol, also located on first use. Nothing here needs a
// constructor, so images that start before the HII database exists can link it; the HII helpers
// and UefiLibConstructor() live in library/hii.
//
// Every pool result belongs to the caller, who frees it with PoolFree.
//
//   EFI_DEVICE_PATH_PROTOCOL *Path = BuildFileDevicePath (DeviceHandle, u"\\EFI\\BOOT\\BOOTX64.EFI");
//   if (Path == NULL) return EFI_OUT_OF_RESOURCES;
//   CHAR16 *Text = DevicePathToTextAlloc (Path, FALSE, FALSE);   // NULL without the protocol
//   ...
//   PoolFree (Path);
//
//   VOID *Data; UINTN Size;
//   if (!EFI_ERROR (VariableReadAlloc (u"BootOrder", &gEfiGlobalVariableGuid, &Data, &Size))) { ...; PoolFree (Data); }
//
//   CHAR8 *Best = PickBestLanguage ("en-US;fr-FR", FALSE, Requested, "en-US", NULL);
#pragma once

#include "Protocol/DevicePath.h"
#include "Uefi/Uefi.h"

extern "C" {

// Node accessors. Every one asserts "Node != ((void *) 0)"; a NULL node then reads as an end
// node of length 0, so walks stop instead of faulting.
UINT8 DevicePathType(const VOID *Node);
UINT8 DevicePathSubType(const VOID *Node);
// TRUE for type 0x7F: the end of an instance or of the whole path.
BOOLEAN DevicePathNodeIsEndType(const VOID *Node);
// TRUE only for the end of the whole path (0x7F, 0xFF).
BOOLEAN IsDevicePathEnd(const VOID *Node);
// The node's Length field (header included), read unaligned.
UINTN DevicePathNodeSize(const VOID *Node);
// Node + its Length. Callers walking untrusted paths check DevicePathNodeSize() >= 4 first.
EFI_DEVICE_PATH_PROTOCOL *DevicePathNodeNext(const VOID *Node);
// Writes the 4-byte end-of-path node (7F FF 04 00) at Node.
VOID DevicePathNodeSetEnd(VOID *Node);
// The file name GUID of a media firmware-file node (type 4, subtype 6); NULL for any other
// node. Asserts "FvDevicePathNode != ((void *) 0)".
EFI_GUID *FvFileNodeNameGuid(const VOID *FvDevicePathNode);

// The handle's device-path interface; NULL when it has none or Handle is NULL.
EFI_DEVICE_PATH_PROTOCOL *DevicePathOfHandle(EFI_HANDLE Handle);
// Size in bytes including the end node; 0 for NULL.
UINTN DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
// New pool copy; NULL for NULL or when memory runs out.
EFI_DEVICE_PATH_PROTOCOL *DevicePathDuplicate(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
// New pool path: First followed by Second (either may be NULL); NULL when memory runs out.
EFI_DEVICE_PATH_PROTOCOL *DevicePathAppend(const EFI_DEVICE_PATH_PROTOCOL *First,
                                           const EFI_DEVICE_PATH_PROTOCOL *Second);
// New pool path: DeviceHandle's device path (none for a NULL handle) followed by one media
// file-path node holding FileName and the end node. NULL when a non-NULL handle has no device
// path, when FileName does not fit in one node (32,765 characters or more) or memory runs out.
EFI_DEVICE_PATH_PROTOCOL *BuildFileDevicePath(EFI_HANDLE DeviceHandle, const CHAR16 *FileName);
// Pool text of a path from the device-path-to-text protocol; NULL for a NULL path or when the
// protocol is absent (it is looked up again on the next call).
CHAR16 *DevicePathToTextAlloc(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts);
// The device-path utilities protocol, located on first use and kept; asserts when absent.
EFI_DEVICE_PATH_UTILITIES_PROTOCOL *DevicePathUtilities();

// Boot-services LocateProtocol without registration: the interface or NULL.
VOID *LocateProtocolOrNull(const EFI_GUID *Guid);
// Sets *Table to NULL, then searches the system table's configuration table in order:
// EFI_SUCCESS with the vendor table, or EFI_NOT_FOUND.
EFI_STATUS FindConfigurationTable(const EFI_GUID *Guid, VOID **Table);
// The HOB list and DXE services tables of a DXE image, found in the configuration table by
// DxeTablesLookup(): each asserts "!EFI_ERROR (Status)" when absent and stays NULL.
extern VOID *gHobList;
extern struct EFI_DXE_SERVICES *gDS;
VOID DxeTablesLookup();
// Reads a whole UEFI variable into a new pool buffer. *Value starts NULL and *Size (optional)
// 0. Returns the status of the read: EFI_NOT_FOUND for a missing variable (Value stays NULL),
// EFI_OUT_OF_RESOURCES when the buffer cannot be allocated. Attributes are not returned.
EFI_STATUS VariableReadAlloc(const CHAR16 *Name, const EFI_GUID *Guid, VOID **Value, UINTN *Size);

// Pool copy of the best supported language for the requested ones (CHAR8 strings, tried in
// order, ending with NULL). RFC 4646 mode: SupportedLanguages is ';'-separated, a request is
// matched as a prefix of a supported entry and shortened at its last '-' until something
// matches (en-US, then en). ISO 639-2 mode (Iso639 TRUE): three-letter codes without
// separators, no shortening. Empty requests are skipped; NULL when nothing matches.
// Iso639 is TRUE or FALSE, passed full width so the variable arguments start after a slot
// that is not promoted.
EFIAPI CHAR8 *PickBestLanguage(const CHAR8 *SupportedLanguages, UINTN Iso639, ...);

// Forgets the protocols located on first use (the device-path utilities and to-text
// protocols), for a platform whose protocols were reinstalled; used by host tests.
VOID UefiLibForgetProtocols();

}  // extern "C"
