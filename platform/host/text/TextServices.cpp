// TextServicesInstall: device-path utilities, to-text, from-text and Unicode collation on handles.
#include <cstring>

#include "Protocol/DevicePath.h"
#include "Protocol/UnicodeCollation.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/text/DevicePathText.h"
#include "platform/host/text/HostText.h"

namespace kapuhost {

// Publishes device-path utilities, text conversion and Unicode collation as five protocols on one
// handle. The path functions measure their input with dp::PathSize, where 0 marks a malformed
// path, assemble the result in a dp::Bytes buffer where they need one, and return a separate pool
// copy, so the source bytes stay unchanged. mHandle ties install and shutdown together: it is null
// until the first install and again after shutdown, and both calls list the same GUID and
// interface pairs.
EFI_UNICODE_COLLATION_PROTOCOL *Collation2Interface();
EFI_UNICODE_COLLATION_PROTOCOL *Collation1Interface();

namespace {

using Path = EFI_DEVICE_PATH_PROTOCOL;

Path *PoolPath(const void *Data, size_t Size) { return static_cast<Path *>(devices::PoolCopy(Data, Size)); }

// Bytes of a path without its final end node (0 for a malformed path).
size_t BodySize(const Path *P) {
  // The test keeps the subtraction from wrapping around on a malformed path. A lone end node also
  // gives 0, so callers that must tell the two apart check dp::PathSize themselves.
  size_t Size = dp::PathSize(P);
  return Size ? Size - END_DEVICE_PATH_LENGTH : 0;
}

UINTN EFIAPI GetDevicePathSize(const Path *DevicePath) { return dp::PathSize(DevicePath); }

Path *EFIAPI DuplicateDevicePath(const Path *DevicePath) {
  size_t Size = dp::PathSize(DevicePath);
  return Size ? PoolPath(DevicePath, Size) : nullptr;
}

Path *EFIAPI AppendDevicePath(const Path *First, const Path *Second) {
  if (!First && !Second) {
    dp::Bytes End = dp::Path({});
    return PoolPath(End.data(), End.size());
  }
  if (!First) return DuplicateDevicePath(Second);
  if (!Second) return DuplicateDevicePath(First);
  if (!dp::PathSize(First) || !dp::PathSize(Second)) return nullptr;
  // First loses its final end node and Second keeps its own, so one terminator remains: paths of
  // 16 and 10 bytes, each with a 4-byte end node, join to 12 + 10 = 22.
  dp::Bytes Joined(reinterpret_cast<const uint8_t *>(First),
                   reinterpret_cast<const uint8_t *>(First) + BodySize(First));
  Joined.insert(Joined.end(), reinterpret_cast<const uint8_t *>(Second),
                reinterpret_cast<const uint8_t *>(Second) + dp::PathSize(Second));
  return PoolPath(Joined.data(), Joined.size());
}

Path *EFIAPI AppendDeviceNode(const Path *DevicePath, const Path *DeviceNode) {
  if (!DeviceNode) return AppendDevicePath(DevicePath, nullptr);
  uint16_t Length = dp::NodeLength(DeviceNode);
  // The header alone takes 4 bytes (type, subtype, 16-bit length), so a smaller length cannot
  // describe a node.
  if (Length < 4) return nullptr;
  // A bare node has no terminator, so it becomes a one-node path first; AppendDevicePath needs the
  // end node to measure it.
  dp::Bytes NodePath(reinterpret_cast<const uint8_t *>(DeviceNode),
                     reinterpret_cast<const uint8_t *>(DeviceNode) + Length);
  dp::Bytes End = dp::Path({});
  NodePath.insert(NodePath.end(), End.begin(), End.end());
  if (!DevicePath) return PoolPath(NodePath.data(), NodePath.size());
  return AppendDevicePath(DevicePath, dp::AsPath(NodePath));
}

Path *EFIAPI AppendDevicePathInstance(const Path *DevicePath, const Path *Instance) {
  if (!Instance) return nullptr;
  if (!DevicePath) return DuplicateDevicePath(Instance);
  size_t Body = BodySize(DevicePath), InstanceSize = dp::PathSize(Instance);
  if (!dp::PathSize(DevicePath) || !InstanceSize) return nullptr;
  dp::Bytes Joined(reinterpret_cast<const uint8_t *>(DevicePath), reinterpret_cast<const uint8_t *>(DevicePath) + Body);
  // This end-of-instance node takes the place of the first path's final end node; the end node
  // copied with Instance closes the whole.
  dp::Bytes Separator = dp::Node(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE);
  Joined.insert(Joined.end(), Separator.begin(), Separator.end());
  Joined.insert(Joined.end(), reinterpret_cast<const uint8_t *>(Instance),
                reinterpret_cast<const uint8_t *>(Instance) + InstanceSize);
  return PoolPath(Joined.data(), Joined.size());
}

// Works as an iterator: a call copies one instance, gives it its own end node, and moves the
// caller's pointer past the separator, or to null after the last instance. With 12 bytes of nodes
// before a separator, the first call returns 12 + 4 = 16 bytes and leaves the pointer at offset
// 16. The source must stay allocated between calls, because the pointer points into it.
Path *EFIAPI GetNextDevicePathInstance(Path **DevicePathInstance, UINTN *DevicePathInstanceSize) {
  if (!DevicePathInstance || !*DevicePathInstance) {
    if (DevicePathInstanceSize) *DevicePathInstanceSize = 0;
    return nullptr;
  }
  const Path *Start = *DevicePathInstance;
  // Measured first because the walk below has no bound of its own and relies on finding an end
  // node.
  if (!dp::PathSize(Start)) {
    *DevicePathInstance = nullptr;
    if (DevicePathInstanceSize) *DevicePathInstanceSize = 0;
    return nullptr;
  }
  const Path *N = Start;
  while (!dp::IsEndAny(N)) N = dp::NextNode(N);
  size_t Body = size_t(reinterpret_cast<const uint8_t *>(N) - reinterpret_cast<const uint8_t *>(Start));
  dp::Bytes Instance(reinterpret_cast<const uint8_t *>(Start), reinterpret_cast<const uint8_t *>(Start) + Body);
  dp::Bytes End = dp::Path({});
  Instance.insert(Instance.end(), End.begin(), End.end());
  *DevicePathInstance = dp::IsEndEntire(N) ? nullptr : const_cast<Path *>(dp::NextNode(N));
  if (DevicePathInstanceSize) *DevicePathInstanceSize = Instance.size();
  return PoolPath(Instance.data(), Instance.size());
}

BOOLEAN EFIAPI IsDevicePathMultiInstance(const Path *DevicePath) {
  if (!dp::PathSize(DevicePath)) return FALSE;
  // The loop stops at the final end node, so an end node seen inside it can only be a separator
  // with another instance after it.
  for (const Path *N = DevicePath; !dp::IsEndEntire(N); N = dp::NextNode(N)) {
    if (dp::IsEndAny(N)) return TRUE;
  }
  return FALSE;
}

Path *EFIAPI CreateDeviceNode(UINT8 NodeType, UINT8 NodeSubType, UINT16 NodeLength) {
  if (NodeLength < 4) return nullptr;
  dp::Bytes Node(NodeLength, 0);
  Node[0] = NodeType;
  Node[1] = NodeSubType;
  // The length is stored low byte first: 0x0106 becomes 06 01. The bytes after the header stay
  // zero.
  Node[2] = uint8_t(NodeLength);
  Node[3] = uint8_t(NodeLength >> 8);
  return PoolPath(Node.data(), Node.size());
}

CHAR16 *EFIAPI ConvertDeviceNodeToText(const Path *DeviceNode, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts) {
  if (!DeviceNode || dp::NodeLength(DeviceNode) < 4) return nullptr;
  return devices::PoolString(DeviceNodeToText(DeviceNode, DisplayOnly, AllowShortcuts));
}

CHAR16 *EFIAPI ConvertDevicePathToText(const Path *DevicePath, BOOLEAN DisplayOnly, BOOLEAN AllowShortcuts) {
  if (!dp::PathSize(DevicePath)) return nullptr;
  return devices::PoolString(DevicePathToText(DevicePath, DisplayOnly, AllowShortcuts));
}

Path *EFIAPI ConvertTextToDeviceNode(const CHAR16 *TextDeviceNode) {
  if (!TextDeviceNode) return nullptr;
  dp::Bytes Node = TextToDeviceNode(devices::View16(TextDeviceNode));
  return Node.empty() ? nullptr : PoolPath(Node.data(), Node.size());
}

Path *EFIAPI ConvertTextToDevicePath(const CHAR16 *TextDevicePath) {
  if (!TextDevicePath) return nullptr;
  dp::Bytes P = TextToDevicePath(devices::View16(TextDevicePath));
  return P.empty() ? nullptr : PoolPath(P.data(), P.size());
}

// Filled by position, so the order must follow the protocol's member order.
EFI_DEVICE_PATH_UTILITIES_PROTOCOL mUtilities = {
    GetDevicePathSize,        DuplicateDevicePath,       AppendDevicePath,          AppendDeviceNode,
    AppendDevicePathInstance, GetNextDevicePathInstance, IsDevicePathMultiInstance, CreateDeviceNode};
EFI_DEVICE_PATH_TO_TEXT_PROTOCOL mToText = {ConvertDeviceNodeToText, ConvertDevicePathToText};
EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL mFromText = {ConvertTextToDeviceNode, ConvertTextToDevicePath};

EFI_HANDLE mHandle = nullptr;

}  // namespace

EFI_DEVICE_PATH_UTILITIES_PROTOCOL *DevicePathUtilitiesInterface() { return &mUtilities; }

EFI_HANDLE HandleWithPath(const dp::Bytes &Path) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp::AsPath(Path));
  EFI_HANDLE Handle = nullptr;
  if (EFI_ERROR(devices::Boot()->LocateDevicePath(&gEfiDevicePathProtocolGuid, &Remaining, &Handle))) {
    return nullptr;
  }
  // LocateDevicePath succeeds on the longest matching prefix and moves Remaining to the unmatched
  // part. If just PciRoot has a handle and PciRoot/Pci is asked for, Remaining is left on the Pci
  // node and the result is nullptr.
  return dp::IsEndEntire(Remaining) ? Handle : nullptr;
}

void TextServicesInstall() {
  if (mHandle) TextServicesShutdown();
  devices::Install(&mHandle, {{&gEfiDevicePathUtilitiesProtocolGuid, &mUtilities},
                              {&gEfiDevicePathToTextProtocolGuid, &mToText},
                              {&gEfiDevicePathFromTextProtocolGuid, &mFromText},
                              {&gEfiUnicodeCollation2ProtocolGuid, Collation2Interface()},
                              {&gEfiUnicodeCollationProtocolGuid, Collation1Interface()}});
}

void TextServicesShutdown() {
  devices::Uninstall(mHandle, {{&gEfiDevicePathUtilitiesProtocolGuid, &mUtilities},
                               {&gEfiDevicePathToTextProtocolGuid, &mToText},
                               {&gEfiDevicePathFromTextProtocolGuid, &mFromText},
                               {&gEfiUnicodeCollation2ProtocolGuid, Collation2Interface()},
                               {&gEfiUnicodeCollationProtocolGuid, Collation1Interface()}});
  // Cleared so that a later TextServicesInstall neither shuts down again nor starts from the old
  // handle.
  mHandle = nullptr;
}

}  // namespace kapuhost
