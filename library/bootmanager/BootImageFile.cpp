// Reading the file behind a full path (firmware volume, file system, load file) and checking
// that it is a UEFI application before it is handed to LoadImage.
#include "Protocol/FirmwareVolume2.h"
#include "Protocol/LoadFile.h"
#include "Protocol/SimpleFileSystem.h"
#include "library/bootmanager/BootPathInternal.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"

namespace {

constexpr UINT8 kSectionPe32 = 0x10;

// Fetches the firmware file named by Node and leaves the allocation to the volume: a null Buffer
// passed to ReadSection or ReadFile asks the protocol for a pool buffer, which the caller then
// owns. Null comes back when Node is not a firmware-file node or both reads fail.
VOID *ReadFromVolume(EFI_HANDLE Handle, const EFI_DEVICE_PATH_PROTOCOL *Node, UINTN *Size) {
  const EFI_GUID *Name = FvFileNodeNameGuid(Node);
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
  if (Name == nullptr || EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiFirmwareVolume2ProtocolGuid, (VOID **)&Fv))) {
    return nullptr;
  }
  VOID *Buffer = nullptr;
  UINT32 Authentication = 0;
  // The executable section is tried first because its bytes are the image itself. A file without
  // one, such as a raw file, falls through to ReadFile, which returns the file's whole contents.
  if (!EFI_ERROR(Fv->ReadSection(Fv, Name, kSectionPe32, 0, &Buffer, Size, &Authentication))) {
    return Buffer;
  }
  // The pointer must be null again, or ReadFile would take it for a buffer supplied by the caller.
  Buffer = nullptr;
  EFI_FV_FILETYPE Type;
  EFI_FV_FILE_ATTRIBUTES Attributes;
  if (!EFI_ERROR(Fv->ReadFile(Fv, Name, &Buffer, Size, &Type, &Attributes, &Authentication))) {
    return Buffer;
  }
  return nullptr;
}

// Walks the path one file-path node at a time, opening each name relative to the handle before it,
// so a path may be split as a directory node followed by a file node. One handle is held at a
// time, and every exit after OpenVolume closes it.
VOID *ReadFromFileSystem(EFI_HANDLE Handle, const EFI_DEVICE_PATH_PROTOCOL *Remaining, UINTN *Size) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
  EFI_FILE_PROTOCOL *File = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&Fs)) ||
      EFI_ERROR(Fs->OpenVolume(Fs, &File))) {
    return nullptr;
  }
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Remaining; !IsDevicePathEnd(Node); Node = DevicePathNodeNext(Node)) {
    // Six bytes is the four-byte node header plus one CHAR16. Anything shorter carries no name,
    // and a node of another kind cannot be opened here.
    if (!IsNode(Node, MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP) || DevicePathNodeSize(Node) < 6) {
      File->Close(File);
      return nullptr;
    }
    // The node's name may sit at an odd address: open a copy.
    UINTN NameSize = DevicePathNodeSize(Node) - 4;
    // The extra zeroed CHAR16 terminates the name even if the node does not. For "\EFI" with its
    // terminator the node is 14 bytes, NameSize is 10 and 12 bytes are allocated.
    auto *Name = (CHAR16 *)PoolAllocateZeroed(NameSize + sizeof(CHAR16));
    EFI_FILE_PROTOCOL *Next = nullptr;
    EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
    if (Name != nullptr) {
      MemCopy(Name, (const UINT8 *)Node + 4, NameSize);
      Status = File->Open(File, &Next, Name, EFI_FILE_MODE_READ, 0);
      PoolFree(Name);
    }
    // The parent is closed whether or not the open worked, so the error return below has nothing
    // left to release.
    File->Close(File);
    if (EFI_ERROR(Status)) {
      return nullptr;
    }
    File = Next;
  }
  UINTN InfoSize = 0;
  VOID *Buffer = nullptr;
  if (File->GetInfo(File, &gEfiFileInfoGuid, &InfoSize, nullptr) == EFI_BUFFER_TOO_SMALL) {
    auto *Info = (EFI_FILE_INFO *)PoolAllocate(InfoSize);
    // The first GetInfo call only learned the size. A directory is refused here, which also covers
    // a path with no file nodes, where File is still the volume's root.
    if (Info != nullptr && !EFI_ERROR(File->GetInfo(File, &gEfiFileInfoGuid, &InfoSize, Info)) &&
        (Info->Attribute & EFI_FILE_DIRECTORY) == 0) {
      UINTN FileSize = (UINTN)Info->FileSize;
      // An empty file still gets a one-byte buffer, so success remains distinguishable from the
      // null that means failure.
      Buffer = PoolAllocate(FileSize == 0 ? 1 : FileSize);
      // Read updates FileSize to the bytes delivered. A short read counts as a failure, so a
      // truncated image never gets out.
      if (Buffer != nullptr && (EFI_ERROR(File->Read(File, &FileSize, Buffer)) || FileSize != Info->FileSize)) {
        PoolFree(Buffer);
        Buffer = nullptr;
      }
      *Size = FileSize;
    }
    FreeIfSet(Info);
  }
  File->Close(File);
  return Buffer;
}

VOID *ReadFromLoadFile(EFI_HANDLE Handle, EFI_DEVICE_PATH_PROTOCOL *Remaining, BOOLEAN BootPolicy, UINTN *Size) {
  EFI_LOAD_FILE_PROTOCOL *LoadFile = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiLoadFileProtocolGuid, (VOID **)&LoadFile))) {
    return nullptr;
  }
  UINTN Needed = 0;
  // With no buffer, the driver is expected to answer EFI_BUFFER_TOO_SMALL and the size. Any other
  // answer, success included, means there is nothing to fetch.
  if (LoadFile->LoadFile(LoadFile, Remaining, BootPolicy, &Needed, nullptr) != EFI_BUFFER_TOO_SMALL || Needed == 0) {
    return nullptr;
  }
  VOID *Buffer = PoolAllocate(Needed);
  if (Buffer == nullptr) {
    return nullptr;
  }
  if (EFI_ERROR(LoadFile->LoadFile(LoadFile, Remaining, BootPolicy, &Needed, Buffer))) {
    PoolFree(Buffer);
    return nullptr;
  }
  *Size = Needed;
  return Buffer;
}

}  // namespace

extern "C" {

// Size must cover the 64-byte DOS header before the PE offset at 0x3C is read.
BOOLEAN IsBootableImage(const VOID *Buffer, UINTN Size) {
  const auto *Bytes = (const UINT8 *)Buffer;
  if (Bytes == nullptr || Size < 64 || Bytes[0] != 'M' || Bytes[1] != 'Z') {
    return FALSE;
  }
  UINT32 Offset = UnalignedRead32(Bytes + 0x3C);
  // From the PE signature, 0x108 bytes must be present: 4 for the signature, 20 for the file
  // header and 240 for a PE32+ optional header. With Offset 0x80 the buffer needs at least 0x188
  // bytes. The 64-bit sum cannot wrap, and every read below stays inside this range.
  if (Offset >= Size || (UINT64)Offset + 0x108 > Size) {
    return FALSE;
  }
  const UINT8 *Pe = Bytes + Offset;
  if (UnalignedRead32(Pe) != 0x00004550) {
    return FALSE;
  }
  UINT16 Machine = UnalignedRead16(Pe + 4);
  UINT16 Magic = UnalignedRead16(Pe + 24);
  // The subsystem sits at offset 68 of the optional header for both PE32 and PE32+.
  UINT16 Subsystem = UnalignedRead16(Pe + 24 + 68);
  // Subsystem 10 is an EFI application, so boot-service and runtime drivers (11 and 12) are
  // refused.
  return (Magic == 0x10B || Magic == 0x20B) && (Machine == 0x8664 || Machine == 0x0EBC) && Subsystem == 10;
}

// Tries the three sources in a fixed order and moves on whenever one yields no buffer. The caller
// frees the result from pool. BootPolicy matters to the load-file source alone.
VOID *ReadFileByDevicePath(const EFI_DEVICE_PATH_PROTOCOL *FullPath, BOOLEAN BootPolicy, UINTN *Size) {
  *Size = 0;
  EFI_DEVICE_PATH_PROTOCOL *Copy = DevicePathDuplicate(FullPath);
  if (Copy == nullptr) {
    return nullptr;
  }
  VOID *Buffer = nullptr;
  EFI_HANDLE Handle = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *Remaining = Copy;
  if (!EFI_ERROR(gBS->LocateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Handle)) &&
      IsNode(Remaining, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP)) {
    Buffer = ReadFromVolume(Handle, Remaining, Size);
  }
  // LocateDevicePath advances Remaining past the part it matched, so each search has to start
  // again from the head of the copy.
  Remaining = Copy;
  if (Buffer == nullptr && !EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Handle))) {
    Buffer = ReadFromFileSystem(Handle, Remaining, Size);
  }
  Remaining = Copy;
  if (Buffer == nullptr && !EFI_ERROR(gBS->LocateDevicePath(&gEfiLoadFileProtocolGuid, &Remaining, &Handle))) {
    Buffer = ReadFromLoadFile(Handle, Remaining, BootPolicy, Size);
  }
  // Remaining points into Copy, so the copy can go only after the last reader has run.
  PoolFree(Copy);
  // A reader that failed halfway may have left a size behind; null is always paired with 0.
  if (Buffer == nullptr) {
    *Size = 0;
  }
  return Buffer;
}

VOID DebugPrintDevicePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  CHAR16 *Text = DevicePathToTextAlloc(Path, FALSE, FALSE);
  if (Text != nullptr) {
    // The text is passed as an argument, not as the format, so a percent sign in a path is printed
    // literally.
    DEBUG((DEBUG_INFO, "%s", Text));
    PoolFree(Text);
  }
}

}  // extern "C"
