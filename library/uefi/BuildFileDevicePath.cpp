// A device's path followed by one media file-path node.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"

extern "C" {

EFI_DEVICE_PATH_PROTOCOL *BuildFileDevicePath(EFI_HANDLE DeviceHandle, const CHAR16 *FileName) {
  UINTN Size = StrSize(FileName);
  if (Size == 0) {
    return nullptr;  // NULL or misaligned name, already reported by StrSize
  }
  // The node's 16-bit Length holds the header and the name with its terminator; a longer name
  // would be stored truncated and break every walk over the path.
  UINTN Length = Size + SIZE_OF_FILEPATH_DEVICE_PATH;
  ASSERT_TEXT((Length >= sizeof(EFI_DEVICE_PATH_PROTOCOL)) && (Length < 0x00010000),
              "(Length >= sizeof (EFI_DEVICE_PATH_PROTOCOL)) && (Length < 0x00010000)");
  if (Length >= 0x00010000) {
    return nullptr;
  }

  EFI_DEVICE_PATH_PROTOCOL *DevicePath = nullptr;
  if (DeviceHandle != nullptr) {
    DevicePath = DevicePathOfHandle(DeviceHandle);
    if (DevicePath == nullptr) {
      return nullptr;
    }
  }

  FILEPATH_DEVICE_PATH *FileNode = (FILEPATH_DEVICE_PATH *)PoolAllocate(Length + END_DEVICE_PATH_LENGTH);
  if (FileNode == nullptr) {
    return nullptr;
  }
  FileNode->Header.Type = MEDIA_DEVICE_PATH;
  FileNode->Header.SubType = MEDIA_FILEPATH_DP;
  UnalignedWrite16(FileNode->Header.Length, (UINT16)Length);
  MemCopy(FileNode->PathName, FileName, Size);
  DevicePathNodeSetEnd(DevicePathNodeNext(FileNode));

  EFI_DEVICE_PATH_PROTOCOL *Result = DevicePathAppend(DevicePath, &FileNode->Header);
  PoolFree(FileNode);
  return Result;
}

}  // extern "C"
