// Internal: the file protocol handles of FAT volumes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Protocol/SimpleFileSystem.h"
#include "platform/host/storage/fat/FatVolume.h"

namespace kapuhost::fat {

struct FatFile {
  EFI_FILE_PROTOCOL Protocol;  // first: the handle images hold
  std::shared_ptr<FatVolume> Volume;
  FatNodeRef Node;
  bool Writable = false;
  uint64_t Position = 0;  // a directory's: the byte offset of its next entry
};

// A handle on the root directory of a mounted volume.
EFI_STATUS FatOpenRoot(const std::shared_ptr<FatVolume> &Volume, EFI_FILE_PROTOCOL **Root);
// Frees every handle still open (shutdown).
void FatCloseAllFiles();

// EFI_FILE_INFO of an entry (Name as FileName shows it).
std::vector<uint8_t> FatFileInfo(const FatVolume &Volume, const FAT_DIRECTORY_ENTRY &Entry, std::u16string_view Name,
                                 bool IsRoot);
EFI_STATUS FatGetInfo(FatFile &File, const EFI_GUID &Type, UINTN *BufferSize, VOID *Buffer);
EFI_STATUS FatSetInfo(FatFile &File, const EFI_GUID &Type, UINTN BufferSize, const uint8_t *Buffer);
// The directory named by the components of Path before its last one, from Start (a directory)
// or from the root when Path begins with '\'; Last gets the final component.
EFI_STATUS FatWalkPath(FatVolume &Volume, FatNodeRef Start, std::u16string_view Path, FatNodeRef &Directory,
                       std::u16string &Last);

}  // namespace kapuhost::fat
