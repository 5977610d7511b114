// Fuzzes the volume, file and section parsing: the input is a boot volume; every file is
// searched by type and name and every section type is looked up, through encapsulations.
#include <cstring>

#include "FoundationTestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < sizeof(EFI_FIRMWARE_VOLUME_HEADER) || Size > 0x100000) {
    return 0;
  }
  foundationtest::Bytes Volume(Data, Data + Size);
  // The foundation trusts FvLength only as far as the buffer SEC described.
  foundationtest::Foundation Boot(Volume);
  if (!Boot.Started) {
    return 0;
  }
  EFI_PEI_FILE_HANDLE File = nullptr;
  unsigned Files = 0;
  while (Files < 4096 && PeiFfsFindNextFile(Boot.Services(), 0, Boot.Volume(), &File) == EFI_SUCCESS) {
    Files++;
    EFI_FV_FILE_INFO Info;
    PeiFfsGetFileInfo(File, &Info);
    EFI_PEI_FILE_HANDLE ByName = nullptr;
    EFI_GUID Name;
    std::memcpy(&Name, File, sizeof(Name));
    PeiFfsFindFileByName(&Name, Boot.Volume(), &ByName);
    for (UINT8 Type : {EFI_SECTION_RAW, EFI_SECTION_PE32, EFI_SECTION_TE, EFI_SECTION_PEI_DEPEX,
                       EFI_SECTION_FIRMWARE_VOLUME_IMAGE}) {
      VOID *Section = nullptr;
      UINT32 Auth = 0;
      for (UINTN Instance = 0; Instance < 4; Instance++) {
        PeiFfsFindSectionData3(Boot.Services(), Type, Instance, File, &Section, &Auth);
      }
    }
    DepexHolds(&Boot.Record, File);
  }
  return 0;
}
