// Internal records of a folder volume and its open files.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Protocol/SimpleFileSystem.h"
#include "platform/host/text/DevicePathBytes.h"

namespace kapuhost {

struct FolderVolume {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Protocol;
  std::string Root;  // resolved host folder, no trailing '/'
  std::u16string Label;
  dp::Bytes DevicePath;   // empty when the handle and its path belong to the bus devices
  bool ReadOnly = false;  // every write, create, delete and SetInfo answers EFI_WRITE_PROTECTED
  EFI_HANDLE Handle = nullptr;
  // Attribute bits a host file system has no place for (hidden, system, archive cleared), by path.
  std::map<std::string, UINT64> ExtraAttributes;
  std::set<struct FolderFile *> OpenFiles;
};

struct FolderFile {
  EFI_FILE_PROTOCOL Protocol;
  FolderVolume *Volume = nullptr;
  std::vector<std::string> Components;  // below the root; empty for the root itself
  bool IsDirectory = false;
  bool Writable = false;
  int Fd = -1;
  UINT64 Position = 0;
  // Directory reads: a snapshot of the entry names taken when reading starts at position 0.
  std::vector<std::string> Entries;
  size_t NextEntry = 0;
  bool Listed = false;
};

// Attribute bits a host file system has no place for; the volume keeps them by path.
constexpr UINT64 kFolderExtraAttributes = EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_ARCHIVE;

std::string FolderHostPath(const FolderFile &File);
// The file's own name as FileName shows it ("" for the root).
std::u16string FolderNameOf(const FolderFile &File);
// EFI_FILE_INFO of a host path, Name as its FileName; Ok is false when the path has no status.
std::vector<uint8_t> FolderFileInfo(const FolderVolume &Volume, const std::string &Path, std::u16string_view Name,
                                    bool &Ok);
// Copies Record into the caller's buffer, or reports the size needed (EFI_BUFFER_TOO_SMALL).
EFI_STATUS FolderGiveRecord(const std::vector<uint8_t> &Record, UINTN *BufferSize, VOID *Buffer);
// The volume-label information record: the label and its terminator.
std::vector<uint8_t> VolumeLabelRecord(const std::u16string &Label);
// The label a SetInfo of file-system or volume-label information carries: EFI_SUCCESS with Label,
// EFI_BAD_BUFFER_SIZE when the record is short or its string unterminated, EFI_UNSUPPORTED for
// another information type.
EFI_STATUS LabelFromSetInfo(const EFI_GUID &Type, UINTN BufferSize, const uint8_t *Buffer, std::u16string &Label);
EFI_STATUS FolderErrnoStatus(int Error);
EFI_STATUS FolderGetInfo(FolderFile &File, const EFI_GUID &Type, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS FolderSetInfo(FolderFile &File, const EFI_GUID &Type, UINTN BufferSize, const uint8_t *Buffer);

EFI_STATUS FolderOpenRoot(FolderVolume &Volume, EFI_FILE_PROTOCOL **Root);
// Closes every handle still open on the volume (shutdown).
void FolderCloseAll(FolderVolume &Volume);

}  // namespace kapuhost
