// kapu-fv-dump: prints the tree of a firmware volume or of every volume in a flash image,
// checking every header, checksum and size on the way. Exits 1 at the first fault.
//
//   kapu-fv-dump [--flash] FILE
#include <cstdio>

#include "library/formats/FormatsLib.h"
#include "tools/fv/FvReader.h"

using namespace kapu::tools;

int main(int Argc, char **Argv) {
  bool Flash = false;
  std::string Path;
  for (int Index = 1; Index < Argc; Index++) {
    std::string Argument = Argv[Index];
    if (Argument == "--flash") {
      Flash = true;
    } else if (Path.empty() && !Argument.empty() && Argument[0] != '-') {
      Path = Argument;
    } else {
      std::fprintf(stderr, "usage: kapu-fv-dump [--flash] FILE\n");
      return 2;
    }
  }
  if (Path.empty()) {
    std::fprintf(stderr, "usage: kapu-fv-dump [--flash] FILE\n");
    return 2;
  }
  Bytes Data;
  std::string Error;
  if (!ReadFileBytes(Path, Data, Error)) {
    std::fprintf(stderr, "kapu-fv-dump: %s\n", Error.c_str());
    return 1;
  }
  // A file that is exactly one volume is read as one; anything else is scanned as flash.
  EFI_FIRMWARE_VOLUME_HEADER Header;
  if (!Flash &&
      (FvReadVolumeHeader(Data.data(), Data.size(), &Header) != EFI_SUCCESS || Header.FvLength != Data.size())) {
    Flash = true;
  }
  std::vector<FvVolume> Volumes(1);
  bool Ok = Flash ? ReadFlashImage(Data.data(), Data.size(), Volumes, Error)
                  : ReadFvVolume(Data.data(), Data.size(), Volumes[0], Error);
  if (!Ok) {
    std::fprintf(stderr, "kapu-fv-dump: %s: %s\n", Path.c_str(), Error.c_str());
    return 1;
  }
  for (const FvVolume &Volume : Volumes) {
    std::fputs(FormatFvTree(Volume, Data.data(), Data.size()).c_str(), stdout);
  }
  std::printf("checksums and sizes ok\n");
  return 0;
}
