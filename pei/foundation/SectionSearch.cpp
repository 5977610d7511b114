// Section search inside a file, through compression and GUIDed encapsulations. Every section
// size is checked against the area it lies in, so malformed sections end the search.
#include "Foundation.h"
#include "Ppi/SectionExtraction.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace {

// Encapsulations nested deeper than this are refused (each level extracts into new pool).
constexpr UINTN kMaxEncapsulationDepth = 8;

UINT32 SectionSize24(const EFI_COMMON_SECTION_HEADER *Section) {
  return (UINT32)Section->Size[0] | ((UINT32)Section->Size[1] << 8) | ((UINT32)Section->Size[2] << 16);
}

BOOLEAN FindCached(SECTION_CACHE &Cache, const VOID *Section, UINT32 Length, UINTN &Slot) {
  for (UINTN Index = 0; Index < Cache.Count; Index++) {
    if (Cache.Section[Index] == Section && Cache.SectionLength[Index] == Length) {
      Slot = Index;
      return TRUE;
    }
  }
  return FALSE;
}

VOID StoreCached(SECTION_CACHE &Cache, const VOID *Section, UINT32 Length, VOID *Data, UINTN DataSize,
                 UINT32 AuthenticationStatus) {
  UINTN Slot = Cache.NextIndex;
  Cache.Section[Slot] = Section;
  Cache.SectionLength[Slot] = Length;
  Cache.Data[Slot] = Data;
  Cache.DataSize[Slot] = DataSize;
  Cache.AuthenticationStatus[Slot] = AuthenticationStatus;
  Cache.NextIndex = (Slot + 1) % SECTION_CACHE_SLOTS;
  if (Cache.Count < SECTION_CACHE_SLOTS) {
    Cache.Count++;
  }
}

// Extracts an encapsulation section. FALSE: skip it.
BOOLEAN ExtractEncapsulation(FOUNDATION_INSTANCE *Record, const EFI_COMMON_SECTION_HEADER *Section,
                             UINTN SectionLength, UINTN HeaderSize, VOID **Out, UINTN *OutSize, UINT32 *Auth) {
  *Auth = 0;
  if (Section->Type == EFI_SECTION_GUID_DEFINED) {
    // The GUIDed header follows the common header (large sections carry 4 more bytes).
    if (SectionLength < HeaderSize + sizeof(EFI_GUID_DEFINED_SECTION) - sizeof(EFI_COMMON_SECTION_HEADER)) {
      return FALSE;
    }
    const UINT8 *Guided = (const UINT8 *)Section + HeaderSize;
    EFI_GUID Definition;
    MemCopy(&Definition, Guided, sizeof(EFI_GUID));
    UINT16 DataOffset = UnalignedRead16(Guided + 16);
    UINT16 Attributes = UnalignedRead16(Guided + 18);
    VOID *Ppi = NULL;
    BOOLEAN HobNamesIt = FALSE;
    for (auto *Hob = (EFI_HOB_GUID_TYPE *)NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, Record->HobList); Hob != NULL;
         Hob = (EFI_HOB_GUID_TYPE *)NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION,
                                                  (UINT8 *)Hob + Hob->Header.HobLength)) {
      if (CompareGuid(&Hob->Name, &Definition)) {
        HobNamesIt = Hob->Header.HobLength >= sizeof(EFI_HOB_GUID_TYPE) + sizeof(EFI_GUID) &&
                     CompareGuid((const EFI_GUID *)(Hob + 1), &Definition);
        break;
      }
    }
    if (HobNamesIt && !EFI_ERROR(LocatePpiOf(Record, &Definition, 0, NULL, &Ppi))) {
      auto *Extraction = (EFI_PEI_GUIDED_SECTION_EXTRACTION_PPI *)Ppi;
      return !EFI_ERROR(Extraction->ExtractSection(Extraction, Section, Out, OutSize, Auth));
    }
    if ((Attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) != 0) {
      return FALSE;
    }
    if (DataOffset < HeaderSize || DataOffset > SectionLength) {
      return FALSE;
    }
    // Unprocessed data is usable as it stands; it carries no verified authentication.
    *Out = (UINT8 *)Section + DataOffset;
    *OutSize = SectionLength - DataOffset;
    if ((Attributes & EFI_GUIDED_SECTION_AUTH_STATUS_VALID) != 0) {
      *Auth |= EFI_AUTH_STATUS_IMAGE_SIGNED | EFI_AUTH_STATUS_NOT_TESTED;
    }
    return TRUE;
  }
  if (SectionLength < HeaderSize + sizeof(EFI_COMPRESSION_SECTION) - sizeof(EFI_COMMON_SECTION_HEADER)) {
    return FALSE;
  }
  VOID *Ppi = NULL;
  if (EFI_ERROR(LocatePpiOf(Record, &gEfiPeiDecompressPpiGuid, 0, NULL, &Ppi))) {
    return FALSE;
  }
  auto *Decompress = (EFI_PEI_DECOMPRESS_PPI *)Ppi;
  return !EFI_ERROR(Decompress->Decompress(Decompress, (const EFI_COMPRESSION_SECTION *)Section, Out, OutSize));
}

EFI_STATUS SearchArea(FOUNDATION_INSTANCE *Record, EFI_SECTION_TYPE Type, UINTN *Remaining, const UINT8 *Area,
                      UINTN AreaSize, VOID **Data, UINTN *DataSize, UINT32 *AuthenticationStatus, BOOLEAN IsFfs3,
                      UINTN Depth) {
  UINTN Offset = 0;
  while (Offset < AreaSize && AreaSize - Offset >= sizeof(EFI_COMMON_SECTION_HEADER)) {
    const auto *Section = (const EFI_COMMON_SECTION_HEADER *)(Area + Offset);
    UINTN Length = SectionSize24(Section);
    UINTN HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER);
    BOOLEAN Large = Length == 0xFFFFFF;
    if (Large) {
      if (AreaSize - Offset < sizeof(EFI_COMMON_SECTION_HEADER2)) {
        break;
      }
      Length = ((const EFI_COMMON_SECTION_HEADER2 *)Section)->ExtendedSize;
      HeaderSize = sizeof(EFI_COMMON_SECTION_HEADER2);
      if (Length <= 0xFFFFFF) {
        break;
      }
    }
    // A length that misses its own header or runs past the area means the rest is corrupt.
    if (Length < HeaderSize || Length > AreaSize - Offset) {
      break;
    }
    if (Large && !IsFfs3) {
      DEBUG((DEBUG_ERROR, "Found a FFS3 formatted section in a non-FFS3 formatted FV.\n"));
    } else if (Section->Type == Type) {
      if (--*Remaining == 0) {
        *Data = (UINT8 *)Section + HeaderSize;
        if (DataSize != NULL) {
          *DataSize = Length - HeaderSize;
        }
        return EFI_SUCCESS;
      }
    } else if ((Section->Type == EFI_SECTION_COMPRESSION || Section->Type == EFI_SECTION_GUID_DEFINED) &&
               Depth < kMaxEncapsulationDepth) {
      UINTN Slot = 0;
      VOID *Inner = NULL;
      UINTN InnerSize = 0;
      UINT32 Auth = 0;
      BOOLEAN Have = FALSE;
      if (FindCached(Record->SectionCache, Section, (UINT32)Length, Slot)) {
        Inner = Record->SectionCache.Data[Slot];
        InnerSize = Record->SectionCache.DataSize[Slot];
        Auth = Record->SectionCache.AuthenticationStatus[Slot];
        Have = TRUE;
      } else if (ExtractEncapsulation(Record, Section, Length, HeaderSize, &Inner, &InnerSize, &Auth)) {
        Have = TRUE;
        if ((Auth & EFI_AUTH_STATUS_NOT_TESTED) == 0) {
          StoreCached(Record->SectionCache, Section, (UINT32)Length, Inner, InnerSize, Auth);
        }
      }
      if (Have && Inner != NULL) {
        UINT32 InnerAuth = 0;
        EFI_STATUS Status = SearchArea(Record, Type, Remaining, (const UINT8 *)Inner, InnerSize, Data, DataSize,
                                       &InnerAuth, IsFfs3, Depth + 1);
        if (!EFI_ERROR(Status)) {
          *AuthenticationStatus = InnerAuth | Auth;
          return EFI_SUCCESS;
        }
      }
    }
    Offset = ALIGN_VALUE(Offset + Length, (UINTN)4);
  }
  return EFI_NOT_FOUND;
}

}  // namespace

EFI_STATUS SearchSectionTree(FOUNDATION_INSTANCE *Record, EFI_SECTION_TYPE Type, UINTN *Remaining,
                             const UINT8 *Area, UINTN AreaSize, VOID **Data, UINTN *DataSize,
                             UINT32 *AuthenticationStatus, BOOLEAN IsFfs3) {
  *AuthenticationStatus = 0;
  return SearchArea(Record, Type, Remaining, Area, AreaSize, Data, DataSize, AuthenticationStatus, IsFfs3, 0);
}

EFI_STATUS FindFileSection(FOUNDATION_INSTANCE *Record, EFI_SECTION_TYPE Type, UINTN Instance,
                           EFI_PEI_FILE_HANDLE FileHandle, VOID **Data, UINTN *DataSize,
                           UINT32 *AuthenticationStatus) {
  if (Data == NULL) {
    return EFI_NOT_FOUND;
  }
  CORE_FV_ENTRY *Fv = FindCoreFvByFileHandle(Record, FileHandle);
  if (Fv == NULL) {
    return EFI_NOT_FOUND;
  }
  const auto *File = (const EFI_FFS_FILE_HEADER *)FileHandle;
  BOOLEAN IsFfs3 = CompareGuid(&Fv->VolumeHeader->FileSystemGuid, &gEfiFirmwareFileSystem3Guid);
  if ((File->Attributes & FFS_ATTRIB_LARGE_FILE) != 0 && !IsFfs3) {
    DEBUG((DEBUG_ERROR, "It is a FFS3 formatted file: %g in a non-FFS3 formatted FV.\n", &File->Name));
    return EFI_NOT_FOUND;
  }
  UINT64 Size = FfsFileSize(File);
  UINTN HeaderSize = FfsHeaderSize(File);
  UINT64 FileOffset = (UINT64)((const UINT8 *)File - (const UINT8 *)Fv->VolumeHeader);
  if (Size < HeaderSize || Size > Fv->VolumeHeader->FvLength - FileOffset) {
    return EFI_NOT_FOUND;
  }
  UINTN Remaining = Instance + 1;
  UINT32 Auth = 0;
  EFI_STATUS Status = SearchSectionTree(Record, Type, &Remaining, (const UINT8 *)File + HeaderSize,
                                        (UINTN)(Size - HeaderSize), Data, DataSize, &Auth, IsFfs3);
  if (!EFI_ERROR(Status) && AuthenticationStatus != NULL) {
    *AuthenticationStatus = Auth | Fv->AuthenticationStatus;
  }
  return Status;
}
