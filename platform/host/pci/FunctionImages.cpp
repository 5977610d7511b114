// Function images from files: a folder named like sysfs's entries, or the host's own functions.
// Each file is read bounded (at most one byte past 4096) and never opened for writing.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/host/pci/PciInternal.h"

namespace kapuhost::pci {
namespace {

// Up to 4097 bytes of Path: one past the largest image tells an oversized file.
bool ReadBounded(const std::string &Path, std::vector<uint8_t> &Data) {
  const int File = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (File < 0) return false;
  Data.assign(kConfigBytes + 1, 0);
  size_t Filled = 0;
  while (Filled < Data.size()) {
    const ssize_t Got = read(File, Data.data() + Filled, Data.size() - Filled);
    if (Got < 0) {
      close(File);
      return false;
    }
    if (Got == 0) break;
    Filled += size_t(Got);
  }
  close(File);
  Data.resize(Filled);
  return true;
}

std::vector<std::string> SortedEntries(const std::string &Folder, bool &Opened) {
  std::vector<std::string> Names;
  DIR *Directory = opendir(Folder.c_str());
  Opened = Directory != nullptr;
  if (!Directory) return Names;
  while (const dirent *Entry = readdir(Directory)) {
    const std::string Name = Entry->d_name;
    if (Name != "." && Name != "..") Names.push_back(Name);
  }
  closedir(Directory);
  std::sort(Names.begin(), Names.end());
  return Names;
}

}  // namespace

bool LoadImageFolder(const std::string &Folder, std::string &Error) {
  bool Opened = false;
  const std::vector<std::string> Names = SortedEntries(Folder, Opened);
  if (!Opened) {
    Error = "cannot read the PCI folder " + Folder;
    return false;
  }
  for (const std::string &Name : Names) {
    FunctionAddress Address;
    if (!ParseFunctionName(Name, Address)) {
      Error = "PCI folder " + Folder + ": " + Name + " is not named SSSS:BB:DD.F";
      return false;
    }
    const std::string Path = Folder + "/" + Name;
    std::vector<uint8_t> Data;
    if (!ReadBounded(Path, Data)) {
      Error = "cannot read the PCI function image " + Path;
      return false;
    }
    if (!AddFunction(Address, Data.data(), Data.size(), Path, Error)) return false;
  }
  return true;
}

void LoadHostFunctions(const std::string &Root) {
  bool Opened = false;
  for (const std::string &Name : SortedEntries(Root, Opened)) {
    FunctionAddress Address;
    if (!ParseFunctionName(Name, Address) || FindFunction(Address)) continue;
    std::vector<uint8_t> Data;
    if (!ReadBounded(Root + "/" + Name + "/config", Data)) continue;
    // Unprivileged readers get the first 64 bytes; a size between is cut to what a function has.
    size_t Size = Data.size() >= kConfigBytes ? kConfigBytes : Data.size() >= 256 ? 256 : Data.size() >= 64 ? 64 : 0;
    if (Size == 0) continue;
    std::string Ignored;
    AddFunction(Address, Data.data(), Size, "host " + Name, Ignored);
  }
}

}  // namespace kapuhost::pci
