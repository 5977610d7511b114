// Host folders as kapu-host volumes (see HostTesting.h).
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/host/storage/HostStorage.h"
#include "platform/host/testing/HostTesting.h"

namespace kapuhost::testing {

namespace fs = std::filesystem;

// Gives a test a scratch folder on the host's disk and exposes it, or sub-folders of it, as
// firmware volumes. Relative names are joined to Path, and the folders they need are created on
// the way. The process ID keeps parallel test processes apart, but two live objects with the same
// Name in one process would share a folder, and the second would empty it.
HostFolder::HostFolder(const std::string &Name)
    : Path(fs::temp_directory_path() / ("kapu-" + Name + "-" + std::to_string(getpid()))) {
  fs::remove_all(Path);
  fs::create_directories(Path);
}

HostFolder::~HostFolder() {
  std::error_code Ignored;
  // The error_code overload reports a failed removal without throwing from the destructor.
  fs::remove_all(Path, Ignored);
}

EFI_HANDLE HostFolder::AddVolume(const std::string &Relative) {
  fs::path Root = Relative.empty() ? Path : Path / Relative;
  fs::create_directories(Root);
  return AddFolderVolume(Root.string());
}

EFI_HANDLE HostFolder::AddVolumeAt(const std::string &Relative, std::u16string_view DevicePathText) {
  fs::path Root = Relative.empty() ? Path : Path / Relative;
  fs::create_directories(Root);
  return AddFolderVolumeAt(Root.string(), DevicePathText);
}

void HostFolder::Write(const std::string &Relative, const std::string &Bytes) const {
  fs::create_directories((Path / Relative).parent_path());
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // a volume reads them.
  std::ofstream(Path / Relative, std::ios::binary) << Bytes;
}

std::string HostFolder::Read(const std::string &Relative, const std::string &Absent) const {
  std::ifstream In(Path / Relative, std::ios::binary);
  if (!In) return Absent;
  // An empty file gives "", distinct from Absent.
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

bool HostFolder::Exists(const std::string &Relative) const { return fs::exists(Path / Relative); }

void HostFolder::MakeFolders(const std::string &Relative) const { fs::create_directories(Path / Relative); }

}  // namespace kapuhost::testing
