// Where ConfigStoreEarly's data lives: the database and callback-table HOBs and its own image.
#include "Pi/PiFirmwareFile.h"
#include "Pi/PiHob.h"
#include "config-store/early/EarlyInternal.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace early {

namespace {

// Returns the first match in list order. Each step starts at the end of the current HOB, so
// HobLength has to be right for the walk to go on.
EFI_HOB_GUID_TYPE *FindGuidHob(const EFI_GUID *Guid) {
  for (auto *Hob = static_cast<EFI_HOB_GUID_TYPE *>(FirstHobOfType(EFI_HOB_TYPE_GUID_EXTENSION)); Hob != nullptr;
       Hob = static_cast<EFI_HOB_GUID_TYPE *>(
           NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, reinterpret_cast<UINT8 *>(Hob) + Hob->Header.HobLength))) {
    if (CompareGuid(&Hob->Name, Guid)) {
      return Hob;
    }
  }
  return nullptr;
}

}  // namespace

BOOLEAN FindDatabase(PCD_DATABASE *Db) {
  // PcdEndOfPeiNotify may add a second HOB under this GUID. The working database was created
  // earlier, so the first match remains the writable one.
  EFI_HOB_GUID_TYPE *GuidHob = FindGuidHob(&gPcdDatabaseHobGuid);
  ASSERT_TEXT(GuidHob != nullptr, "GuidHob != ((void *) 0)");
  if (GuidHob == nullptr) {
    return FALSE;
  }
  Db->Base = reinterpret_cast<UINT8 *>(GuidHob + 1);
  // HobLength also counts the GUID header and any padding, so Size can be a little larger than
  // what was asked of AddGuidHob.
  Db->Size = GuidHob->Header.HobLength - sizeof(EFI_HOB_GUID_TYPE);
  Db->TokenBase = 0;
  Db->MapBase = 0;
  return TRUE;
}

PCD_CALLBACK *FindCallbackTable() {
  EFI_HOB_GUID_TYPE *GuidHob = FindGuidHob(&gPcdPeiDatabaseFileGuid);
  ASSERT_TEXT(GuidHob != nullptr, "GuidHob != ((void *) 0)");
  return GuidHob == nullptr ? nullptr : reinterpret_cast<PCD_CALLBACK *>(GuidHob + 1);
}

// Data has to point just behind a section header, since the size is read backwards from it. A
// 24-bit size of 104 gives 100 bytes of data; 0 means no RAW header was recognised.
UINTN SectionDataSize(const VOID *Data) {
  const auto *Bytes = static_cast<const UINT8 *>(Data);
  UINT32 Size = UINT32(Bytes[-4]) | UINT32(Bytes[-3]) << 8 | UINT32(Bytes[-2]) << 16;
  if (Bytes[-1] == EFI_SECTION_RAW && Size != 0xFFFFFF && Size >= 4) {
    return Size - 4;
  }
  // A large section: the 24-bit size says 0xFFFFFF and the real one follows the type.
  UINT32 Large = UnalignedRead32(Bytes - 4);
  Size = UINT32(Bytes[-8]) | UINT32(Bytes[-7]) << 8 | UINT32(Bytes[-6]) << 16;
  // The extended header is 8 bytes, so a 32-bit size of 0x1000008 gives 0x1000000 bytes of data.
  if (Bytes[-5] == EFI_SECTION_RAW && Size == 0xFFFFFF && Large >= 8) {
    return Large - 8;
  }
  return 0;
}

const UINT8 *FindOwnImage(UINTN *Size) {
  const EFI_PEI_SERVICES **Services = LoadPeiServicesPointer();
  // The loop has no bound of its own: it ends when the volumes run out, or at the first file that
  // has a RAW section.
  for (UINTN Instance = 0;; Instance++) {
    EFI_PEI_FV_HANDLE Volume = nullptr;
    EFI_STATUS Status = (*Services)->FfsFindNextVolume(Services, Instance, &Volume);
    ASSERT_TEXT(!EFI_ERROR(Status), "!EFI_ERROR (Status)");
    if (EFI_ERROR(Status)) {
      return nullptr;
    }
    EFI_PEI_FILE_HANDLE File = nullptr;
    if (EFI_ERROR((*Services)->FfsFindFileByName(&gPcdPeiDatabaseFileGuid, Volume, &File))) {
      continue;
    }
    VOID *Section = nullptr;
    if (EFI_ERROR(FindRawSectionInFile(File, &Section))) {
      continue;
    }
    *Size = SectionDataSize(Section);
    PCD_DATABASE Image = {static_cast<UINT8 *>(Section), *Size, 0, 0};
    // A damaged image ends the search; later volumes are not tried.
    if (EFI_ERROR(PcdCheckDatabase(&Image, TRUE))) {
      DEBUG((DEBUG_ERROR, "ConfigStoreEarly - the database image of this module's file is damaged\n"));
      return nullptr;
    }
    return static_cast<const UINT8 *>(Section);
  }
}

}  // namespace early
