// Shared by the boot path expansion and the boot code: candidate selection, node tests and the
// pieces of a device path.
#pragma once

#include "library/bootmanager/BootManagerInternal.h"

inline constexpr UINT8 BM_MSG_USB_CLASS = 15;
inline constexpr UINT8 BM_MSG_USB_WWID = 16;
inline constexpr UINT8 BM_MSG_DNS = 31;
inline constexpr UINT8 BM_HW_CONTROLLER = 5;
inline constexpr UINT8 BM_ACPI_ADR = 3;
inline constexpr CHAR16 BM_DEFAULT_BOOT_FILE[] = u"\\EFI\\BOOT\\BOOTX64.EFI";

BOOLEAN IsNode(const EFI_DEVICE_PATH_PROTOCOL *Node, UINT8 Type, UINT8 SubType);
BOOLEAN IsUsbShortFormNode(const EFI_DEVICE_PATH_PROTOCOL *Node);

// Picks the candidate after Previous from a run of candidates offered in a fixed order (the
// first one when Previous is NULL). Offer takes ownership of Candidate and answers TRUE once
// the pick is made; skipped candidates are freed (and the RAM disk they name destroyed when
// DestroySkipped is set).
struct CANDIDATE_PICK {
  const EFI_DEVICE_PATH_PROTOCOL *Previous;
  BOOLEAN PassedPrevious;
  BOOLEAN DestroySkipped;
  EFI_DEVICE_PATH_PROTOCOL *Picked;
};
VOID CandidatePickInit(CANDIDATE_PICK *Pick, const EFI_DEVICE_PATH_PROTOCOL *Previous);
BOOLEAN CandidateOffer(CANDIDATE_PICK *Pick, EFI_DEVICE_PATH_PROTOCOL *Candidate);

// A new path: the nodes of Path up to (not including) Node, then the end.
EFI_DEVICE_PATH_PROTOCOL *DevicePathBefore(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *Node);
// TRUE when Path (end node not counted) begins with the nodes of Prefix (end node not counted).
BOOLEAN DevicePathStartsWith(const EFI_DEVICE_PATH_PROTOCOL *Path, const EFI_DEVICE_PATH_PROTOCOL *Prefix);
// The handle's device path followed by the default boot file's node; NULL when it has none.
EFI_DEVICE_PATH_PROTOCOL *DefaultBootFileOn(EFI_HANDLE Handle);
// The node of Path right after the part that leads to Handle's device path, or NULL when Path
// does not begin with it.
const EFI_DEVICE_PATH_PROTOCOL *NodeAfterHandlePath(const EFI_DEVICE_PATH_PROTOCOL *Path, EFI_HANDLE Handle);

// The USB device behind UsbIoHandle matches a USB class or WWID node.
BOOLEAN UsbDeviceMatchesNode(EFI_HANDLE UsbIoHandle, const EFI_DEVICE_PATH_PROTOCOL *Node);

// The "HDDP" partition cache: read and checked (a malformed one is deleted; NULL when there is
// none usable), and written.
EFI_DEVICE_PATH_PROTOCOL *PartitionCacheRead();
VOID PartitionCacheWrite(const EFI_DEVICE_PATH_PROTOCOL *Cache);
// TRUE when Bytes hold a usable cache (every node at least a header, the nodes before the final
// end node inside Size - 4, that end node exactly 4 bytes).
BOOLEAN PartitionCacheWellFormed(const UINT8 *Bytes, UINTN Size);
