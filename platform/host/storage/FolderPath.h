// Path rules of the folder file system: UEFI file names ('\' separated, "." and "..") resolved
// case-insensitively inside a host folder, never leaving it.
#pragma once

#include <string>
#include <vector>

#include "Uefi/UefiBaseType.h"

namespace kapuhost {

struct FolderLookup {
  EFI_STATUS Status = EFI_SUCCESS;
  // Host-side components below the root, in their real case (the last one may not exist yet).
  std::vector<std::string> Components;
  bool Exists = false;
};

// Resolves Name (absolute when it starts with '\') from the directory Base (components below
// Root). EFI_NOT_FOUND when a directory on the way is missing or ".." goes above the root,
// EFI_ACCESS_DENIED when a symbolic link leads outside Root, EFI_INVALID_PARAMETER for names a FAT
// volume cannot hold (only checked for the last component when it is to be created).
FolderLookup ResolveFolderPath(const std::string &Root, const std::vector<std::string> &Base, std::u16string_view Name);

// The host path of components below Root.
std::string HostPathOf(const std::string &Root, const std::vector<std::string> &Components);
// True when a name can be created on a FAT volume (no control characters or "*?<>:|\"/\\", not
// only dots and blanks, at most 255 characters).
bool FatNameAllowed(std::u16string_view Name);
// True when HostPath, with symbolic links resolved, lies inside Root (itself already resolved).
bool InsideRoot(const std::string &Root, const std::string &HostPath);

}  // namespace kapuhost
