// Section search inside a file, through compression and GUIDed encapsulations. Every section
// size is checked against the area it lies in, so malformed sections end the search.
#include "Foundation.h"
#include "Ppi/SectionExtraction.h"
#include "library/debug/DebugLib.h"
#include "library/formats/FormatsLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"

namespace {

// Encapsulations nested deeper than this are refused (each level extracts into new pool).
constexpr UINTN kMaxEncapsulationDepth = 8;

// Looks for an earlier extraction by section address and length; the contents are not compared.
// Slots fill from 0 upwards, so the first Count of them are valid. Slot is written just on a hit.
BOOLEAN FindCached(SECTION_CACHE &Cache, const VOID *Section, UINT32 Length, UINTN &Slot) {
  for (UINTN Index = 0; Index < Cache.Count; Index++) {
    if (Cache.Section[Index] == Section && Cache.SectionLength[Index] == Length) {
      Slot = Index;
      return TRUE;
    }
  }
  return FALSE;
}

// Records an extraction in a ring of slots; once the ring is full, the oldest entry is
// overwritten. The Data pointer is stored without copying, so the buffer must live as long as the
// entry. Duplicates are not checked here: the caller has to try FindCached first.
VOID StoreCached(SECTION_CACHE &Cache, const VOID *Section, UINT32 Length, VOID *Data, UINTN DataSize,
                 UINT32 AuthenticationStatus) {
  UINTN Slot = Cache.NextIndex;
  Cache.Section[Slot] = Section;
  Cache.SectionLength[Slot] = Length;
  Cache.Data[Slot] = Data;
  Cache.DataSize[Slot] = DataSize;
  Cache.AuthenticationStatus[Slot] = AuthenticationStatus;
  // After slot SECTION_CACHE_SLOTS - 1 the index returns to 0, which keeps it in range for the
  // next store.
  Cache.NextIndex = (Slot + 1) % SECTION_CACHE_SLOTS;
  if (Cache.Count < SECTION_CACHE_SLOTS) {
    Cache.Count++;
  }
}

// Extracts the encapsulation Entry of Area. FALSE: skip it.
BOOLEAN ExtractEncapsulation(FOUNDATION_INSTANCE *Record, const UINT8 *Area, const FFS_SECTION_ENTRY &Entry, VOID **Out,
                             UINTN *OutSize, UINT32 *Auth) {
  *Auth = 0;
  const auto *Section = (const EFI_COMMON_SECTION_HEADER *)(Area + Entry.Offset);
  const UINTN SectionLength = (UINTN)Entry.Size;
  if (Entry.Type == EFI_SECTION_GUID_DEFINED) {
    // The GUIDed fields follow the common header (large sections carry 4 more bytes).
    FFS_GUIDED_SECTION_FIELDS Guided;
    if (FfsReadGuidedSection(Area, &Entry, &Guided) != EFI_SUCCESS) {
      return FALSE;
    }
    const EFI_GUID &Definition = Guided.SectionDefinitionGuid;
    const UINT16 DataOffset = Guided.DataOffset;
    const UINT16 Attributes = Guided.Attributes;
    VOID *Ppi = nullptr;
    // An installed extraction PPI is not enough: a GUID HOB must also carry the section's GUID,
    // both as its name and at the start of its payload.
    BOOLEAN HobNamesIt = FALSE;
    for (auto *Hob = (EFI_HOB_GUID_TYPE *)NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, Record->HobList); Hob != nullptr;
         Hob = (EFI_HOB_GUID_TYPE *)NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, (UINT8 *)Hob + Hob->Header.HobLength)) {
      if (CompareGuid(&Hob->Name, &Definition)) {
        // The length is tested before the payload is read. With a 24-byte HOB structure and a
        // 16-byte GUID, at least 40 bytes are needed; a shorter HOB leaves the flag FALSE.
        HobNamesIt = Hob->Header.HobLength >= sizeof(EFI_HOB_GUID_TYPE) + sizeof(EFI_GUID) &&
                     CompareGuid((const EFI_GUID *)(Hob + 1), &Definition);
        // The first HOB with this name decides, even if its payload does not match.
        break;
      }
    }
    if (HobNamesIt && !EFI_ERROR(LocatePpiOf(Record, &Definition, 0, nullptr, &Ppi))) {
      auto *Extraction = (EFI_PEI_GUIDED_SECTION_EXTRACTION_PPI *)Ppi;
      // A failing extractor means the section is skipped; there is no fallback to the raw data
      // below.
      return !EFI_ERROR(Extraction->ExtractSection(Extraction, Section, Out, OutSize, Auth));
    }
    // No usable extractor was found, and the attribute says that the data means nothing without
    // one.
    if ((Attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) != 0) {
      return FALSE;
    }
    // DataOffset counts from the start of the section. The lower bound keeps the header out of the
    // data and the upper one keeps the subtraction below from wrapping. A 30-byte section with
    // offset 24 yields 6 bytes; an offset equal to the length yields an empty area.
    if (DataOffset < Entry.HeaderSize || DataOffset > SectionLength) {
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
  FFS_COMPRESSION_SECTION_FIELDS Compression;
  if (FfsReadCompressionSection(Area, &Entry, &Compression) != EFI_SUCCESS) {
    return FALSE;
  }
  VOID *Ppi = nullptr;
  // Without a decompressor the section is passed over. Failures are not cached, so a later search
  // succeeds once the PPI has been installed.
  if (EFI_ERROR(LocatePpiOf(Record, &gEfiPeiDecompressPpiGuid, 0, nullptr, &Ppi))) {
    return FALSE;
  }
  auto *Decompress = (EFI_PEI_DECOMPRESS_PPI *)Ppi;
  // The status stays 0 on this path, which lets the caller cache the result.
  return !EFI_ERROR(Decompress->Decompress(Decompress, (const EFI_COMPRESSION_SECTION *)Section, Out, OutSize));
}

// Walks the sections of one area in order and descends into encapsulations as it meets them.
// Remaining is shared by all levels: with 2 to go, a match in this area leaves 1, and a match
// inside the next encapsulation ends the search. It must be at least 1 on entry.
// AuthenticationStatus is not written for a direct hit, so callers pass it in as 0.
EFI_STATUS SearchArea(FOUNDATION_INSTANCE *Record, EFI_SECTION_TYPE Type, UINTN *Remaining, const UINT8 *Area,
                      UINTN AreaSize, VOID **Data, UINTN *DataSize, UINT32 *AuthenticationStatus, BOOLEAN IsFfs3,
                      UINTN Depth) {
  FFS_SECTION_ENTRY Entry;
  // The end of the area and an unreadable section both stop the loop and give EFI_NOT_FOUND.
  for (UINT64 Offset = 0; FfsReadSection(Area, AreaSize, Offset, &Entry) == EFI_SUCCESS;
       Offset = FfsNextSectionOffset(&Entry)) {
    // A size that misses its own header or runs past the area means the rest is corrupt; so does
    // a large header for a size that did not need one.
    if (Entry.Large && Entry.Size <= 0xFFFFFF) {
      break;
    }
    const auto *Section = (const EFI_COMMON_SECTION_HEADER *)(Area + Entry.Offset);
    const UINTN Length = (UINTN)Entry.Size;
    // Such a section is neither counted nor opened, but the walk goes on behind it.
    if (Entry.Large && !IsFfs3) {
      DEBUG((DEBUG_ERROR, "Found a FFS3 formatted section in a non-FFS3 formatted FV.\n"));
    } else if (Entry.Type == Type) {
      // This branch comes before the encapsulation branch, so a search for an encapsulation type
      // counts the section itself and does not look inside.
      if (--*Remaining == 0) {
        *Data = (UINT8 *)Area + Entry.Data.Offset;
        if (DataSize != nullptr) {
          *DataSize = (UINTN)Entry.Data.Size;
        }
        return EFI_SUCCESS;
      }
    } else if ((Entry.Type == EFI_SECTION_COMPRESSION || Entry.Type == EFI_SECTION_GUID_DEFINED) &&
               Depth < kMaxEncapsulationDepth) {
      // The outermost area has depth 0, so areas down to depth 8 are searched, while
      // encapsulations found at depth 8 stay closed.
      UINTN Slot = 0;
      VOID *Inner = nullptr;
      UINTN InnerSize = 0;
      UINT32 Auth = 0;
      BOOLEAN Have = FALSE;
      if (FindCached(Record->SectionCache, Section, (UINT32)Length, Slot)) {
        Inner = Record->SectionCache.Data[Slot];
        InnerSize = Record->SectionCache.DataSize[Slot];
        Auth = Record->SectionCache.AuthenticationStatus[Slot];
        Have = TRUE;
      } else if (ExtractEncapsulation(Record, Area, Entry, &Inner, &InnerSize, &Auth)) {
        Have = TRUE;
        // A result marked as not tested is left out of the cache, so the next search runs the
        // extraction again.
        if ((Auth & EFI_AUTH_STATUS_NOT_TESTED) == 0) {
          StoreCached(Record->SectionCache, Section, (UINT32)Length, Inner, InnerSize, Auth);
        }
      }
      // An extractor may report success without supplying a buffer, and then there is nothing to
      // search.
      if (Have && Inner != nullptr) {
        UINT32 InnerAuth = 0;
        // If this fails, Remaining keeps the matches counted inside, so the following sections
        // continue the same numbering. On success the status bits of every level passed through
        // are combined.
        EFI_STATUS Status = SearchArea(Record, Type, Remaining, (const UINT8 *)Inner, InnerSize, Data, DataSize,
                                       &InnerAuth, IsFfs3, Depth + 1);
        if (!EFI_ERROR(Status)) {
          *AuthenticationStatus = InnerAuth | Auth;
          return EFI_SUCCESS;
        }
      }
    }
  }
  return EFI_NOT_FOUND;
}

}  // namespace

// Starts the recursion at depth 0 with a cleared status. After EFI_NOT_FOUND, Remaining is lower
// by the number of matches seen, which lets a caller carry the count on into another area.
EFI_STATUS SearchSectionTree(FOUNDATION_INSTANCE *Record, EFI_SECTION_TYPE Type, UINTN *Remaining, const UINT8 *Area,
                             UINTN AreaSize, VOID **Data, UINTN *DataSize, UINT32 *AuthenticationStatus,
                             BOOLEAN IsFfs3) {
  *AuthenticationStatus = 0;
  return SearchArea(Record, Type, Remaining, Area, AreaSize, Data, DataSize, AuthenticationStatus, IsFfs3, 0);
}

// Finds the volume that holds the file, reads the file header again from there and searches the
// file's data. A file handle is the address of its header, so subtracting the volume's address
// gives the file's offset. A null Data gives EFI_NOT_FOUND.
EFI_STATUS FindFileSection(FOUNDATION_INSTANCE *Record, EFI_SECTION_TYPE Type, UINTN Instance,
                           EFI_PEI_FILE_HANDLE FileHandle, VOID **Data, UINTN *DataSize, UINT32 *AuthenticationStatus) {
  if (Data == nullptr) {
    return EFI_NOT_FOUND;
  }
  CORE_FV_ENTRY *Fv = FindCoreFvByFileHandle(Record, FileHandle);
  if (Fv == nullptr) {
    return EFI_NOT_FOUND;
  }
  const auto *Volume = (const UINT8 *)Fv->VolumeHeader;
  BOOLEAN IsFfs3 = FvIsFfs3(Fv->VolumeHeader);
  FFS_FILE_ENTRY File;
  EFI_STATUS Status =
      FfsReadFile(Volume, Fv->VolumeHeader->FvLength, (UINT64)((const UINT8 *)FileHandle - Volume), &File);
  if (File.Large && !IsFfs3) {
    DEBUG((DEBUG_ERROR, "It is a FFS3 formatted file: %g in a non-FFS3 formatted FV.\n", &File.Header.Name));
    return EFI_NOT_FOUND;
  }
  if (Status != EFI_SUCCESS) {
    return EFI_NOT_FOUND;
  }
  // Instances count from 0 and Remaining counts matches still needed, so instance 2 starts at 3.
  UINTN Remaining = Instance + 1;
  UINT32 Auth = 0;
  Status = SearchSectionTree(Record, Type, &Remaining, Volume + File.Data.Offset, (UINTN)File.Data.Size, Data, DataSize,
                             &Auth, IsFfs3);
  // The caller's status is written on success alone, and includes the status of the volume the
  // file came from.
  if (!EFI_ERROR(Status) && AuthenticationStatus != nullptr) {
    *AuthenticationStatus = Auth | Fv->AuthenticationStatus;
  }
  return Status;
}
