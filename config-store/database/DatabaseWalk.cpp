// Enumeration of ex tokens and token spaces, token information and names.
#include "config-store/database/DatabaseInternal.h"
#include "library/string/StringLib.h"

using pcddb::GuidAt;
using pcddb::GuidIndexOf;
using pcddb::MapEntry;
using pcddb::Read32;

extern "C" {

// Steps through one space in map order. *ExNumber 0 asks for the first token, and running off the
// end sets it back to 0 with EFI_NOT_FOUND. With entries (A,5), (B,7), (A,9), space A gives 5,
// then 9, then 0.
EFI_STATUS PcdNextExToken(const PCD_DATABASE *Db, const EFI_GUID *Guid, UINTN *ExNumber) {
  UINTN Count = PcdHeader(Db)->ExTokenCount;
  INTN GuidIndex = Count == 0 ? -1 : GuidIndexOf(Db, Guid);
  if (GuidIndex < 0) {
    return EFI_NOT_FOUND;
  }
  // A GUID can be in the table without any map entry; such a space is reported as not found.
  UINTN First = 0;
  while (First < Count && MapEntry(Db, First).GuidIndex != UINTN(GuidIndex)) {
    First++;
  }
  if (First == Count) {
    return EFI_NOT_FOUND;
  }
  if (*ExNumber == 0) {
    *ExNumber = MapEntry(Db, First).ExTokenNumber;
    return EFI_SUCCESS;
  }
  UINTN Index = First;
  // Both fields must match, since ex numbers are looked up per space and another space may use the
  // same number.
  while (Index < Count &&
         !(MapEntry(Db, Index).ExTokenNumber == *ExNumber && MapEntry(Db, Index).GuidIndex == UINTN(GuidIndex))) {
    Index++;
  }
  // An unknown starting number leaves *ExNumber as it was, unlike the end of the walk, which
  // clears it.
  if (Index == Count) {
    return EFI_NOT_FOUND;
  }
  for (Index++; Index < Count; Index++) {
    if (MapEntry(Db, Index).GuidIndex == UINTN(GuidIndex)) {
      *ExNumber = MapEntry(Db, Index).ExTokenNumber;
      return EFI_SUCCESS;
    }
  }
  *ExNumber = 0;
  return EFI_NOT_FOUND;
}

// Yields each space once, in order of first appearance. A null *Guid starts the walk, and null
// comes back with EFI_NOT_FOUND at its end. The pointers handed out refer to the database's own
// GUID table.
EFI_STATUS PcdNextTokenSpace(const PCD_DATABASE *Db, const EFI_GUID **Guid) {
  UINTN Count = PcdHeader(Db)->ExTokenCount;
  if (Count == 0) {
    return EFI_NOT_FOUND;
  }
  if (*Guid == nullptr) {
    *Guid = GuidAt(Db, MapEntry(Db, 0).GuidIndex);
    return EFI_SUCCESS;
  }
  INTN GuidIndex = GuidIndexOf(Db, *Guid);
  if (GuidIndex < 0) {
    return EFI_NOT_FOUND;
  }
  // The walk resumes from the first entry of the current space, not from its last, so that spaces
  // first seen between its entries are not skipped.
  UINTN First = 0;
  while (First < Count && MapEntry(Db, First).GuidIndex != UINTN(GuidIndex)) {
    First++;
  }
  if (First == Count) {
    return EFI_NOT_FOUND;
  }
  // The next space in order of first appearance: an index not seen before its entry.
  for (UINTN Index = First + 1; Index < Count; Index++) {
    UINT16 Candidate = MapEntry(Db, Index).GuidIndex;
    BOOLEAN Seen = FALSE;
    // For map order A, B, A, C, the step after B passes the second A, already seen at index 0, and
    // stops at C.
    for (UINTN Before = 0; Before < Index && !Seen; Before++) {
      Seen = MapEntry(Db, Before).GuidIndex == Candidate;
    }
    if (!Seen) {
      *Guid = GuidAt(Db, Candidate);
      return EFI_SUCCESS;
    }
  }
  *Guid = nullptr;
  return EFI_NOT_FOUND;
}

// Appends to the *Count spaces already in the array, so the caller must set *Count first. GUIDs
// are compared by content because earlier entries may come from another database, where indexes
// would not agree. Once Capacity is reached, further spaces are dropped without a signal.
VOID PcdDistinctTokenSpaces(const PCD_DATABASE *Db, const EFI_GUID **Spaces, UINTN Capacity, UINTN *Count) {
  for (UINTN Index = 0; Index < PcdHeader(Db)->ExTokenCount && *Count < Capacity; Index++) {
    const EFI_GUID *Space = GuidAt(Db, MapEntry(Db, Index).GuidIndex);
    BOOLEAN Seen = FALSE;
    for (UINTN Known = 0; Known < *Count && !Seen; Known++) {
      Seen = CompareGuid(Spaces[Known], Space);
    }
    if (!Seen) {
      Spaces[(*Count)++] = Space;
    }
  }
}

// Builds "Space.Token", or just the space name, in a pool buffer that passes to the caller. Null
// means the database has no name table or the allocation failed.
CHAR8 *PcdBuildTokenName(BOOLEAN OnlySpace, const PCD_DATABASE *Db, UINTN Entry) {
  const auto *Header = PcdHeader(Db);
  if (Header->NameTableOffset == 0) {
    return nullptr;
  }
  // Each entry has two 32-bit string table offsets, the space name first and the token name 4
  // bytes later.
  const UINT8 *Names = Db->Base + Header->NameTableOffset + 8 * Entry;
  const auto *Strings = reinterpret_cast<const CHAR8 *>(Db->Base + Header->StringTableOffset);
  const CHAR8 *Space = Strings + Read32(Names);
  const CHAR8 *Token = Strings + Read32(Names + 4);
  // The first extra byte holds the dot, or the terminator for a space alone. "Ab" and "Cd" need 3
  // + 3 = 6 bytes for "Ab.Cd" and its zero.
  UINTN Size = AsciiStrLength(Space) + 1 + (OnlySpace ? 0 : AsciiStrLength(Token) + 1);
  // The buffer must start zeroed: AsciiStrAppendSafe looks for the terminator to find where to
  // append.
  auto *Name = static_cast<CHAR8 *>(PoolAllocateZeroed(Size));
  if (Name == nullptr) {
    return nullptr;
  }
  AsciiStrAppendSafe(Name, Size, Space);
  if (!OnlySpace) {
    AsciiStrAppendSafe(Name, Size, ".");
    AsciiStrAppendSafe(Name, Size, Token);
  }
  return Name;
}

// PcdName may be null, and otherwise is a fresh allocation that the holder of Info has to free.
VOID PcdFillTokenInfo(const PCD_DATABASE *Db, UINTN Entry, EFI_PCD_INFO *Info) {
  Info->PcdSize = PcdTokenSize(Db, Entry);
  Info->PcdType = PcdTypeOfDescriptor(PcdDescriptor(Db, Entry));
  Info->PcdName = PcdBuildTokenName(FALSE, Db, Entry);
}

EFI_STATUS PcdExTokenInfo(const PCD_DATABASE *Db, const EFI_GUID *Guid, UINTN ExNumber, EFI_PCD_INFO *Info) {
  UINTN Count = PcdHeader(Db)->ExTokenCount;
  INTN GuidIndex = Count == 0 ? -1 : GuidIndexOf(Db, Guid);
  if (GuidIndex < 0) {
    return EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    PCD_EX_MAP_ENTRY Map = MapEntry(Db, Index);
    if (Map.GuidIndex != UINTN(GuidIndex)) {
      continue;
    }
    // TokenNumber minus MapBase is one-based, and the further 1 makes it a descriptor index: 103
    // with MapBase 100 is entry 2.
    UINTN Entry = Map.TokenNumber - Db->MapBase - 1;
    // Ex number 0 asks about the space itself, which is answered from its first map entry with
    // size 0 and the space name alone.
    if (ExNumber == 0) {
      Info->PcdType = EFI_PCD_TYPE_8;
      Info->PcdSize = 0;
      Info->PcdName = PcdBuildTokenName(TRUE, Db, Entry);
      return EFI_SUCCESS;
    }
    if (Map.ExTokenNumber == ExNumber) {
      PcdFillTokenInfo(Db, Entry, Info);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// Compares at 16-byte steps only, so a GUID straddling two slots does not match. The buffer must
// be 4-byte aligned, its length a multiple of 16 and its end within the address range; otherwise
// the answer is null, the same as for no match.
const VOID *ScanGuidInBuffer(const VOID *Buffer, UINTN Length, const EFI_GUID *Guid) {
  if (Buffer == nullptr || Guid == nullptr || UINTN(Buffer) % 4 != 0 || Length % 16 != 0 ||
      Length > ~UINTN(0) - UINTN(Buffer)) {
    return nullptr;
  }
  const auto *Bytes = static_cast<const UINT8 *>(Buffer);
  for (UINTN Offset = 0; Offset < Length; Offset += 16) {
    if (MemCompare(Bytes + Offset, Guid, 16) == 0) {
      return Bytes + Offset;
    }
  }
  return nullptr;
}

// Appends whole or not at all: each error return leaves Destination untouched.
EFI_STATUS AsciiStrAppendSafe(CHAR8 *Destination, UINTN DestMax, const CHAR8 *Source) {
  if (Destination == nullptr || Source == nullptr || DestMax == 0 || DestMax > 1000000) {
    return EFI_INVALID_PARAMETER;
  }
  // Used equal to DestMax means no terminator was found within the buffer, so there is no place to
  // append.
  UINTN Used = AsciiStrnLenS(Destination, DestMax);
  if (Used == DestMax) {
    return EFI_BAD_BUFFER_SIZE;
  }
  // Room counts the terminator too. With DestMax 6 and "Ab" present, Room is 4 and at most 3
  // characters fit. Limiting the source scan to Room also keeps it from running on through a long
  // string.
  UINTN Room = DestMax - Used;
  UINTN Length = AsciiStrnLenS(Source, Room);
  if (Length >= Room) {
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN Start = UINTN(Destination), End = Start + DestMax;
  UINTN From = UINTN(Source), To = From + Length + 1;
  // Half-open ranges: buffers that merely touch are accepted, while a shared byte is refused
  // before the copy.
  if (From < End && Start < To) {
    return EFI_ACCESS_DENIED;
  }
  MemCopy(Destination + Used, Source, Length + 1);
  return EFI_SUCCESS;
}

}  // extern "C"
