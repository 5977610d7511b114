// Reading an image file named by a device path through the simple file system protocol.
#include "platform/host/loader/ImageFiles.h"

#include <cstdio>
#include <cstring>

#include "Protocol/FirmwareVolume2.h"
#include "Protocol/SimpleFileSystem.h"

namespace kapuhost::loader {
namespace {

// Device paths longer than this are treated as malformed (a path is a few hundred bytes).
constexpr size_t kMaxDevicePathSize = 64 * 1024;

// The length is stored as two bytes, low byte first, and counts the node's own header: bytes 18 00
// (hex) mean 24 bytes. Nothing is validated here, so a path is walked only after DevicePathSize
// has accepted it.
size_t NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) { return Node->Length[0] | (Node->Length[1] << 8); }

// Only the end of the entire path counts. An end-of-instance node has another subtype, so walks
// continue past it into the next instance.
bool IsEnd(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}

const EFI_DEVICE_PATH_PROTOCOL *NextNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const uint8_t *>(Node) + NodeLength(Node));
}

// The caller must have checked that the node is at least SIZE_OF_FILEPATH_DEVICE_PATH long,
// otherwise the subtraction wraps around. An odd trailing byte is dropped by the division.
std::u16string NodeText(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  const size_t Chars = (NodeLength(Node) - SIZE_OF_FILEPATH_DEVICE_PATH) / 2;
  std::u16string Text(Chars, u'\0');
  // Copied bytewise because nodes are packed and the text may not be aligned for char16_t.
  std::memcpy(Text.data(), reinterpret_cast<const uint8_t *>(Node) + SIZE_OF_FILEPATH_DEVICE_PATH, Chars * 2);
  // Cuts the text at its first NUL. An 8-byte node holding "A" and a terminator gives Chars = 2
  // and ends up as a string of length 1; text without a terminator keeps its full length.
  Text.resize(std::u16string_view(Text.c_str()).size());
  return Text;
}

// Encodes each 16-bit unit by itself in one to three bytes. For example 0x00E9 takes the middle
// branch and becomes C3 A9.
std::string ToUtf8(std::u16string_view Text) {
  std::string Out;
  for (char16_t C : Text) {
    if (C < 0x80) {
      Out.push_back(static_cast<char>(C));
    } else if (C < 0x800) {
      Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else {
      Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
      Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    }
  }
  return Out;
}

// Path names a firmware volume: the PE32 section of the file its FvFile node names. *Handled
// false when the path leads to no volume.
EFI_STATUS ReadFromFirmwareVolume(EFI_BOOT_SERVICES *BootServices, EFI_DEVICE_PATH_PROTOCOL *Path,
                                  std::vector<uint8_t> &Contents, bool *Handled) {
  // LocateDevicePath advances this local pointer to the first node after the matched volume; the
  // caller's pointer stays at the start for its own lookup.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Path;
  EFI_HANDLE Device = nullptr;
  *Handled = false;
  if (EFI_ERROR(BootServices->LocateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Device))) {
    return EFI_NOT_FOUND;
  }
  *Handled = true;
  // Exactly one firmware-file node followed by the end is accepted. The length is compared before
  // NextNode uses it, and it guarantees that the whole GUID is present for the copy below.
  if (Remaining->Type != MEDIA_DEVICE_PATH || Remaining->SubType != MEDIA_PIWG_FW_FILE_DP ||
      NodeLength(Remaining) != sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) || !IsEnd(NextNode(Remaining))) {
    return EFI_NOT_FOUND;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = nullptr;
  if (EFI_ERROR(
          BootServices->HandleProtocol(Device, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Volume))) ||
      Volume == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_GUID Name;
  std::memcpy(&Name, reinterpret_cast<const uint8_t *>(Remaining) + sizeof(EFI_DEVICE_PATH_PROTOCOL), sizeof Name);
  // A null Buffer asks ReadSection to allocate the result from pool, which is why it is copied
  // into Contents and then freed here.
  VOID *Buffer = nullptr;
  UINTN Size = 0;
  UINT32 Authentication = 0;
  EFI_STATUS Status = Volume->ReadSection(Volume, &Name, EFI_SECTION_PE32, 0, &Buffer, &Size, &Authentication);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const auto *Bytes = static_cast<const uint8_t *>(Buffer);
  Contents.assign(Bytes, Bytes + Size);
  BootServices->FreePool(Buffer);
  return EFI_SUCCESS;
}

}  // namespace

size_t DevicePathSize(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr) {
    return 0;
  }
  size_t Size = 0;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path;; Node = NextNode(Node)) {
    const size_t Length = NodeLength(Node);
    // A length below the header size would stall the walk (0 would loop forever on one node), and
    // the size cap stops a path that has no end node. For example a 24-byte node and a 4-byte end
    // node give 28.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Size + Length > kMaxDevicePathSize) {
      return 0;
    }
    Size += Length;
    if (IsEnd(Node)) {
      return Size;
    }
  }
}

std::vector<uint8_t> CopyDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const size_t Size = DevicePathSize(Path);
  const auto *Bytes = reinterpret_cast<const uint8_t *>(Path);
  return Size == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(Bytes, Bytes + Size);
}

// A path holding just the end node succeeds with no nodes, so callers that need a file must also
// check for an empty list. On failure, Nodes may hold the nodes read before the bad one.
bool FilePathNodes(const EFI_DEVICE_PATH_PROTOCOL *Path, std::vector<std::u16string> &Nodes) {
  Nodes.clear();
  if (DevicePathSize(Path) == 0) {
    return false;
  }
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsEnd(Node); Node = NextNode(Node)) {
    if (Node->Type != MEDIA_DEVICE_PATH || Node->SubType != MEDIA_FILEPATH_DP ||
        NodeLength(Node) < SIZE_OF_FILEPATH_DEVICE_PATH) {
      return false;
    }
    Nodes.push_back(NodeText(Node));
  }
  return true;
}

std::string FileNameOf(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (DevicePathSize(Path) == 0) {
    return "";
  }
  // Later nodes overwrite earlier ones, so the last node that yields a name wins.
  std::u16string Last;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsEnd(Node); Node = NextNode(Node)) {
    if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_PIWG_FW_FILE_DP &&
        NodeLength(Node) == sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH)) {
      EFI_GUID Name;
      std::memcpy(&Name, reinterpret_cast<const uint8_t *>(Node) + sizeof(EFI_DEVICE_PATH_PROTOCOL), sizeof Name);
      // The text is always 44 characters: 7 for "FvFile(", 36 for the GUID and 1 for the closing
      // parenthesis, which fits with its terminator.
      char Text[48];
      std::snprintf(Text, sizeof Text, "FvFile(%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X)", Name.Data1,
                    Name.Data2, Name.Data3, Name.Data4[0], Name.Data4[1], Name.Data4[2], Name.Data4[3], Name.Data4[4],
                    Name.Data4[5], Name.Data4[6], Name.Data4[7]);
      Last.assign(Text, Text + std::strlen(Text));
      continue;
    }
    if (Node->Type == MEDIA_DEVICE_PATH && Node->SubType == MEDIA_FILEPATH_DP &&
        NodeLength(Node) >= SIZE_OF_FILEPATH_DEVICE_PATH) {
      std::u16string Text = NodeText(Node);
      // Trailing separators go first, so "\EFI\BOOT\" yields "BOOT" and not an empty name. A node
      // made of separators alone leaves Last as it was.
      while (!Text.empty() && (Text.back() == u'\\' || Text.back() == u'/')) {
        Text.pop_back();
      }
      const size_t Slash = Text.find_last_of(u"\\/");
      if (!Text.empty()) {
        Last = Slash == std::u16string::npos ? Text : Text.substr(Slash + 1);
      }
    }
  }
  return ToUtf8(Last);
}

EFI_STATUS ReadFileByDevicePath(EFI_BOOT_SERVICES *BootServices, const EFI_DEVICE_PATH_PROTOCOL *Path,
                                std::vector<uint8_t> &Contents) {
  Contents.clear();
  // LocateDevicePath wants a non-const path and moves the pointer along it. Remaining points into
  // Copy from here on, so Copy must outlive every use of it.
  std::vector<uint8_t> Copy = CopyDevicePath(Path);
  if (Copy.empty()) {
    return EFI_INVALID_PARAMETER;
  }
  auto *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Copy.data());
  bool FromVolume = false;
  EFI_STATUS Status = ReadFromFirmwareVolume(BootServices, Remaining, Contents, &FromVolume);
  // Once a volume matched, its result is final, even an error; the file system is tried only when
  // no volume is on the path.
  if (FromVolume) {
    return Status;
  }
  EFI_HANDLE Device = nullptr;
  Status = BootServices->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Device);
  if (EFI_ERROR(Status)) {
    return EFI_NOT_FOUND;
  }
  std::vector<std::u16string> Nodes;
  if (!FilePathNodes(Remaining, Nodes) || Nodes.empty()) {
    return EFI_NOT_FOUND;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  Status =
      BootServices->HandleProtocol(Device, &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&FileSystem));
  if (EFI_ERROR(Status) || FileSystem == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_FILE_PROTOCOL *File = nullptr;
  Status = FileSystem->OpenVolume(FileSystem, &File);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // One Open per node: a node may name a directory and the next one a file inside it.
  for (std::u16string &Node : Nodes) {
    if (Node.empty()) {
      continue;
    }
    EFI_FILE_PROTOCOL *Next = nullptr;
    Status = File->Open(File, &Next, Node.data(), EFI_FILE_MODE_READ, 0);
    // The parent is closed whether or not Open succeeded, so the error return below has no handle
    // left to close.
    File->Close(File);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    File = Next;
  }
  UINTN InfoSize = 0;
  // The first call, with size 0, only learns the size needed, so its status is not examined; a
  // real failure shows up in the second call.
  Status = File->GetInfo(File, &gEfiFileInfoGuid, &InfoSize, nullptr);
  // Elements of uint64_t keep the buffer aligned for EFI_FILE_INFO. The size is rounded up with
  // one element to spare: 90 bytes give 13 elements, or 104 bytes.
  std::vector<uint64_t> InfoBuffer((InfoSize + 7) / 8 + 1);
  InfoSize = InfoBuffer.size() * 8;
  Status = File->GetInfo(File, &gEfiFileInfoGuid, &InfoSize, InfoBuffer.data());
  if (EFI_ERROR(Status)) {
    File->Close(File);
    return Status;
  }
  const auto *Info = reinterpret_cast<const EFI_FILE_INFO *>(InfoBuffer.data());
  if ((Info->Attribute & EFI_FILE_DIRECTORY) != 0) {
    File->Close(File);
    return EFI_NOT_FOUND;
  }
  Contents.resize(Info->FileSize);
  UINTN Size = Contents.size();
  Status = File->Read(File, &Size, Contents.data());
  File->Close(File);
  // A short read counts as a failure too, and Contents is emptied so the caller never sees part of
  // a file.
  if (EFI_ERROR(Status) || Size != Contents.size()) {
    Contents.clear();
    return EFI_ERROR(Status) ? Status : EFI_LOAD_ERROR;
  }
  return EFI_SUCCESS;
}

}  // namespace kapuhost::loader
