// The file members: opening shell paths and device paths, and the forwarding of the table
// operations to each handle's own file interface.
#include "library/file/FileLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/maps/ShellMaps.h"
#include "shell/core/protocol/ProtocolInternal.h"
#include "shell/core/startup/ShellInfo.h"

namespace {

constexpr UINT64 kCreateForWriting = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE;

// The map names of the volume whose device path is given (';'-separated pool string), or NULL.
CHAR16 *MapNamesOfVolume(const EFI_DEVICE_PATH_PROTOCOL *VolumePath) {
  auto *Cursor = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(VolumePath);
  return VolumePath != nullptr ? ShellMapsMapFromDevicePath(&Cursor) : nullptr;
}

// Opens the root of the file system on Device; *VolumePath receives its device path.
EFI_STATUS OpenVolumeRoot(EFI_HANDLE Device, EFI_FILE_PROTOCOL **Root, EFI_DEVICE_PATH_PROTOCOL **VolumePath) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  VOID *Path = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Device, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&FileSystem)) ||
      EFI_ERROR(gBS->HandleProtocol(Device, &gEfiDevicePathProtocolGuid, &Path)) || FileSystem == nullptr) {
    return EFI_NOT_FOUND;
  }
  *VolumePath = (EFI_DEVICE_PATH_PROTOCOL *)Path;
  return FileSystem->OpenVolume(FileSystem, Root);
}

// Checks the arguments of a member that opens from a device path, clears *FileHandle and moves
// *DevicePath past the file system it leads to (EFI_NOT_FOUND when it leads to none).
EFI_STATUS LocateFileSystem(EFI_DEVICE_PATH_PROTOCOL **DevicePath, EFI_HANDLE *Device, SHELL_FILE_HANDLE *FileHandle) {
  if (FileHandle == nullptr || *DevicePath == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = nullptr;
  return EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, DevicePath, Device)) ? EFI_NOT_FOUND
                                                                                                 : EFI_SUCCESS;
}

// Records File under the map names of its volume (when it has any) and hands it out; a file
// that cannot be recorded is closed again.
EFI_STATUS RecordAndReturn(EFI_FILE_PROTOCOL *File, const EFI_DEVICE_PATH_PROTOCOL *VolumePath,
                           SHELL_FILE_HANDLE *FileHandle) {
  CHAR16 *MapNames = MapNamesOfVolume(VolumePath);
  if (MapNames != nullptr) {
    EFI_STATUS Status = CmdLibRememberFileHandle(File, MapNames);
    PoolFree(MapNames);
    if (EFI_ERROR(Status)) {
      File->Close(File);
      return Status;
    }
  }
  *FileHandle = File;
  return EFI_SUCCESS;
}

// Opens one file-path node's name below Parent. An inner directory that is missing is created
// as a directory when the caller creates.
EFI_STATUS OpenNode(EFI_FILE_PROTOCOL *Parent, const EFI_DEVICE_PATH_PROTOCOL *Node, BOOLEAN Last, UINT64 OpenMode,
                    UINT64 Attributes, EFI_FILE_PROTOCOL **Child) {
  UINTN NameSize = DevicePathNodeSize(Node) - sizeof(EFI_DEVICE_PATH_PROTOCOL);
  // Copied so the name is aligned and terminated whatever the node holds.
  auto *Name = (CHAR16 *)PoolAllocateZeroed(NameSize + sizeof(CHAR16));
  if (Name == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  MemCopy(Name, (const UINT8 *)Node + sizeof(EFI_DEVICE_PATH_PROTOCOL), NameSize);
  EFI_STATUS Status;
  if (Last) {
    Status = Parent->Open(Parent, Child, Name, OpenMode, Attributes);
  } else {
    Status = Parent->Open(Parent, Child, Name, OpenMode & ~EFI_FILE_MODE_CREATE, 0);
    if (EFI_ERROR(Status) && (OpenMode & EFI_FILE_MODE_CREATE) != 0) {
      Status = Parent->Open(Parent, Child, Name, kCreateForWriting, EFI_FILE_DIRECTORY);
    }
  }
  PoolFree(Name);
  return Status;
}

// ">v..." names: a file over the shell variable; a non-volatile one is never opened for writing.
EFI_STATUS OpenVariableFile(const CHAR16 *Name, BOOLEAN Writing, SHELL_FILE_HANDLE *FileHandle) {
  BOOLEAN Volatile = FALSE;
  EFI_STATUS Status = IsShellVariableVolatile(Name, &Volatile);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (!Volatile && Writing) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = CreateVariableFile(Name);
  return *FileHandle != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS OpenShellPath(const CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle, UINT64 OpenMode, UINT64 Attributes) {
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = EfiShellGetDevicePathFromFilePath(FileName);
  if (DevicePath == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = OpenFileByDevicePathNodes(DevicePath, FileHandle, OpenMode, Attributes);
  PoolFree(DevicePath);
  return Status;
}

}  // namespace

EFI_STATUS OpenFileByDevicePathNodes(EFI_DEVICE_PATH_PROTOCOL *DevicePath, SHELL_FILE_HANDLE *FileHandle,
                                     UINT64 OpenMode, UINT64 Attributes) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = DevicePath;
  EFI_HANDLE Device = nullptr;
  EFI_STATUS Located = LocateFileSystem(&Remaining, &Device, FileHandle);
  if (EFI_ERROR(Located)) {
    return Located;
  }
  // Only file-path nodes may follow the volume.
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Remaining; !IsDevicePathEnd(Node); Node = DevicePathNodeNext(Node)) {
    if (DevicePathType(Node) != MEDIA_DEVICE_PATH || DevicePathSubType(Node) != MEDIA_FILEPATH_DP) {
      return EFI_UNSUPPORTED;
    }
  }
  EFI_FILE_PROTOCOL *Current = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = nullptr;
  EFI_STATUS Status = OpenVolumeRoot(Device, &Current, &VolumePath);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Remaining; !IsDevicePathEnd(Node); Node = DevicePathNodeNext(Node)) {
    EFI_FILE_PROTOCOL *Child = nullptr;
    BOOLEAN Last = IsDevicePathEnd(DevicePathNodeNext(Node));
    Status = OpenNode(Current, Node, Last, OpenMode, Attributes, &Child);
    Current->Close(Current);
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Current = Child;
  }
  return RecordAndReturn(Current, VolumePath, FileHandle);
}

extern "C" {

EFIAPI EFI_FILE_INFO *EfiShellGetFileInfo(SHELL_FILE_HANDLE FileHandle) { return FileOpGetInfo(FileHandle); }
EFIAPI EFI_STATUS EfiShellSetFileInfo(SHELL_FILE_HANDLE FileHandle, const EFI_FILE_INFO *FileInfo) {
  return FileOpSetInfo(FileHandle, const_cast<EFI_FILE_INFO *>(FileInfo));
}
EFIAPI EFI_STATUS EfiShellReadFile(SHELL_FILE_HANDLE FileHandle, UINTN *ReadSize, VOID *Buffer) {
  return FileOpRead(FileHandle, ReadSize, Buffer);
}
EFIAPI EFI_STATUS EfiShellWriteFile(SHELL_FILE_HANDLE FileHandle, UINTN *BufferSize, VOID *Buffer) {
  return FileOpWrite(FileHandle, BufferSize, Buffer);
}
EFIAPI EFI_STATUS EfiShellGetFilePosition(SHELL_FILE_HANDLE FileHandle, UINT64 *Position) {
  return FileOpGetPosition(FileHandle, Position);
}
EFIAPI EFI_STATUS EfiShellSetFilePosition(SHELL_FILE_HANDLE FileHandle, UINT64 Position) {
  return FileOpSetPosition(FileHandle, Position);
}
EFIAPI EFI_STATUS EfiShellFlushFile(SHELL_FILE_HANDLE FileHandle) { return FileOpFlush(FileHandle); }
EFIAPI EFI_STATUS EfiShellGetFileSize(SHELL_FILE_HANDLE FileHandle, UINT64 *Size) {
  return FileOpGetSize(FileHandle, Size);
}

EFIAPI EFI_STATUS EfiShellCloseFile(SHELL_FILE_HANDLE FileHandle) {
  CmdLibForgetFileHandle(FileHandle);
  return FileOpClose(FileHandle);
}

// Delete also closes the handle, so its record goes as well.
EFIAPI EFI_STATUS EfiShellDeleteFile(SHELL_FILE_HANDLE FileHandle) {
  CmdLibForgetFileHandle(FileHandle);
  return FileOpDelete(FileHandle);
}

EFIAPI EFI_STATUS EfiShellOpenFileByName(const CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle, UINT64 OpenMode) {
  if (FileHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = nullptr;
  if (FileName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Reading = (OpenMode & EFI_FILE_MODE_READ) != 0;
  BOOLEAN Writing = (OpenMode & EFI_FILE_MODE_WRITE) != 0;
  if (StrCompare(FileName, u">i") == 0) {
    if (Writing) {
      return EFI_INVALID_PARAMETER;
    }
    EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = ShellInfoObject.NewShellParametersProtocol;
    if (Parameters == nullptr || Parameters->StdIn == nullptr) {
      return EFI_NOT_FOUND;
    }
    *FileHandle = Parameters->StdIn;
    return EFI_SUCCESS;
  }
  if (StrCompare(FileName, u">o") == 0) {
    if (Reading) {
      return EFI_INVALID_PARAMETER;
    }
    *FileHandle = &StdOutFile;
    return EFI_SUCCESS;
  }
  if (ShellAsciiNoCaseEqual(FileName, u"NUL") || ShellAsciiNoCaseEqual(FileName, u"NULL")) {
    *FileHandle = &NulFile;
    return EFI_SUCCESS;
  }
  if (StrCompare(FileName, u">e") == 0) {
    if (Reading) {
      return EFI_INVALID_PARAMETER;
    }
    *FileHandle = &StdErrFile;
    return EFI_SUCCESS;
  }
  if (StrnCompare(FileName, u">v", 2) == 0) {
    return OpenVariableFile(FileName + 2, Writing, FileHandle);
  }
  return OpenShellPath(FileName, FileHandle, OpenMode, 0);
}

EFIAPI EFI_STATUS EfiShellCreateFile(const CHAR16 *FileName, UINT64 FileAttribs, SHELL_FILE_HANDLE *FileHandle) {
  if (FileHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = nullptr;
  if (FileName == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (StrnCompare(FileName, u">v", 2) == 0) {
    return OpenVariableFile(FileName + 2, TRUE, FileHandle);
  }
  return OpenShellPath(FileName, FileHandle, kCreateForWriting, FileAttribs);
}

// Deletes an existing file only: nothing is created just to be deleted again.
EFIAPI EFI_STATUS EfiShellDeleteFileByName(const CHAR16 *FileName) {
  SHELL_FILE_HANDLE File = nullptr;
  EFI_STATUS Status = EfiShellOpenFileByName(FileName, &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return EfiShellDeleteFile(File);
}

EFIAPI EFI_STATUS EfiShellOpenRoot(EFI_DEVICE_PATH_PROTOCOL *DevicePath, SHELL_FILE_HANDLE *FileHandle) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = DevicePath;
  EFI_HANDLE Device = nullptr;
  EFI_STATUS Located = LocateFileSystem(&Remaining, &Device, FileHandle);
  if (EFI_ERROR(Located)) {
    return Located;
  }
  return EfiShellOpenRootByHandle(Device, FileHandle);
}

EFIAPI EFI_STATUS EfiShellOpenRootByHandle(EFI_HANDLE DeviceHandle, SHELL_FILE_HANDLE *FileHandle) {
  if (FileHandle == nullptr || DeviceHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *FileHandle = nullptr;
  EFI_FILE_PROTOCOL *Root = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = nullptr;
  EFI_STATUS Status = OpenVolumeRoot(DeviceHandle, &Root, &VolumePath);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return RecordAndReturn(Root, VolumePath, FileHandle);
}

}  // extern "C"
