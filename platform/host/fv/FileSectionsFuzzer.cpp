// Any bytes as the data of a firmware file: the section search (with its expansions of compressed
// sections) answers a status and stays inside the data and its own buffers.
#include "Pi/PiFirmwareFile.h"
#include "platform/host/fv/FvVolumes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  kapuhost::fv::SERVED_VOLUME Volume;
  Volume.Bytes.assign(Data, Data + Size);
  kapu::tools::FvFile File;
  File.Size = Size;
  std::vector<uint8_t> Section;
  for (EFI_SECTION_TYPE Type : {EFI_SECTION_ALL, EFI_SECTION_RAW, EFI_SECTION_PE32}) {
    for (UINTN Instance = 0; Instance < 3; Instance++) {
      kapuhost::fv::ReadFileSection(Volume, File, Type, Instance, Section);
    }
  }
  return 0;
}
