// The entry check: a database's offsets and counts against its own size, so that no later read
// leaves it (the images come from a volume, and under kapu-host the PEI database from a file).
#include "config-store/database/ConfigDatabase.h"
#include "config-store/database/DatabaseInternal.h"
#include "library/memory/MemoryLib.h"

namespace {

using pcddb::Read16;
using pcddb::Read32;

// [Offset, Offset + Length) inside Limit, without overflow.
bool Inside(UINT64 Offset, UINT64 Length, UINT64 Limit) { return Offset <= Limit && Length <= Limit - Offset; }

// An ASCII (Unit 1) or UTF-16 (Unit 2) string at Offset ends before Limit.
bool TerminatedAt(const UINT8 *Base, UINT64 Offset, UINT64 Limit, UINTN Unit) {
  // A UTF-16 name at an odd offset is refused even when it is terminated, because readers get it
  // as a CHAR16 pointer.
  if (Offset % Unit != 0) {
    return false;
  }
  // The whole unit must lie before Limit, so the second byte of a UTF-16 terminator is never read
  // outside. An Offset already past Limit skips the loop and counts as unterminated.
  for (UINT64 Position = Offset; Position + Unit <= Limit; Position += Unit) {
    if (Base[Position] == 0 && (Unit == 1 || Base[Position + 1] == 0)) {
      return true;
    }
  }
  return false;
}

// Runs in two passes over the same working copy. Tables proves that the offsets lie inside it, and
// WritesStayInValues then follows those offsets without checking them again, so the order must
// stay. Sums are done in 64 bits because two 32-bit offsets can add up to more than 32 bits hold.
struct Checker {
  const UINT8 *Base;
  const PCD_DATABASE_HEADER *Header;
  UINT64 Length;   // initialised part: the tables
  UINT64 Working;  // with the zero tail: the values
  UINT32 MapBase;

  // Checks one token's descriptor and whatever it leads to. PointerIndex counts the pointer tokens
  // met so far, so the entries must be visited in order from 0 or a token would be checked against
  // another token's size entry.
  bool Descriptor(UINTN Entry, UINTN &PointerIndex) const {
    UINT32 Descriptor = Read32(Base + Header->TokenTableOffset + 4 * Entry);
    UINT32 Size = (Descriptor & PCD_SIZE_MASK) >> PCD_SIZE_SHIFT;
    if (Size != 0 && Size != 1 && Size != 2 && Size != 4 && Size != 8) {
      return false;
    }
    UINT64 MaxSize = Size;
    // Size bits of 0 mark a pointer token, whose sizes are in the size table: 4 bytes each, the
    // maximum first and the current size after it. The third pointer token has index 2 and so
    // reads at SizeTableOffset + 8.
    if (Size == 0) {
      UINT64 Entry2 = UINT64(Header->SizeTableOffset) + 4 * PointerIndex;
      if (!Inside(Entry2, 4, Length)) {
        return false;
      }
      MaxSize = Read16(Base + Entry2);
      // The value's extent is checked below with the maximum, so a current size above it would let
      // a read run past what was checked.
      if (Read16(Base + Entry2 + 2) > MaxSize) {
        return false;
      }
      PointerIndex++;
    }
    UINT64 Offset = Descriptor & PCD_OFFSET_MASK;
    UINT64 Strings = Header->StringTableOffset;
    switch (Descriptor & PCD_STORAGE_MASK) {
      case PCD_STORAGE_DATA:
        // Uses the maximum because a later set may grow the value up to it, and the limit with the
        // zero tail because values that default to zero may lie there.
        return Inside(Offset, MaxSize, Working);
      case PCD_STORAGE_STRING:
        // A string-table value is a buffer: it has a size-table entry.
        return Size == 0 && Inside(Offset, 4, Working) && Inside(Strings + Read32(Base + Offset), MaxSize, Working);
      // Only the word is in the database; the value itself is at the VPD base plus that word.
      case PCD_STORAGE_VPD:
        return Inside(Offset, 4, Working);
      case PCD_STORAGE_VARIABLE:
      case PCD_STORAGE_VARIABLE_STRING_DEFAULT: {
        // The record has to be inside before its fields can be read and followed.
        if (!Inside(Offset, sizeof(PCD_VARIABLE_HEADER), Working)) {
          return false;
        }
        PCD_VARIABLE_HEADER Variable;
        // Copied out because the record's offset has not been checked for alignment.
        MemCopy(&Variable, Base + Offset, sizeof(Variable));
        if (Variable.GuidIndex >= Header->GuidTableCount ||
            !TerminatedAt(Base, Strings + Variable.NameOffset, Working, 2)) {
          return false;
        }
        if ((Descriptor & PCD_STORAGE_MASK) == PCD_STORAGE_VARIABLE) {
          return Inside(Variable.DefaultOffset, MaxSize, Working);
        }
        // This default is reached through one more step: the record gives the offset of a word,
        // and the word gives the offset in the string table. The word must be inside before it is
        // read.
        return Inside(Variable.DefaultOffset, 4, Working) &&
               Inside(Strings + Read32(Base + Variable.DefaultOffset), MaxSize, Working);
      }
      default:
        return false;
    }
  }

  bool Tables() const {
    UINT32 Count = Header->LocalTokenCount;
    UINT32 ExCount = Header->ExTokenCount;
    // ExCount is compared first because Count - ExCount below would wrap if it were larger. The
    // GUID table must be 4-byte aligned since GuidAt hands out pointers into it. The string table
    // has no length of its own, so only its start is checked here and each string when something
    // refers to it.
    if (ExCount > Count || !Inside(Header->TokenTableOffset, 4ULL * Count, Length) ||
        !Inside(Header->ExMapOffset, 8ULL * ExCount, Length) || Header->GuidTableOffset % 4 != 0 ||
        !Inside(Header->GuidTableOffset, 16ULL * Header->GuidTableCount, Length) ||
        !Inside(Header->StringTableOffset, 0, Length) || !Inside(Header->SkuIdTableOffset, 8, Length)) {
      return false;
    }
    UINT64 SkuCount = pcddb::Read64(Base + Header->SkuIdTableOffset);
    // The count is bounded before it is multiplied: 0x2000000000000001 times 8 wraps to 8 and
    // would pass the second test.
    if (SkuCount > Length / 8 || !Inside(Header->SkuIdTableOffset + 8ULL, 8 * SkuCount, Length)) {
      return false;
    }
    UINTN PointerIndex = 0;
    for (UINTN Entry = 0; Entry < Count; Entry++) {
      if (!Descriptor(Entry, PointerIndex)) {
        return false;
      }
    }
    // With 20 tokens of which 3 are ex, and a MapBase of 0, the map may name tokens 18 to 20 only.
    // With a MapBase of 20 the same counts allow 38 to 40.
    for (UINTN Index = 0; Index < ExCount; Index++) {
      PCD_EX_MAP_ENTRY Map;
      MemCopy(&Map, Base + Header->ExMapOffset + 8 * Index, sizeof(Map));
      // The ex tokens follow the others inside their database.
      if (Map.GuidIndex >= Header->GuidTableCount || Map.TokenNumber <= MapBase + (Count - ExCount) ||
          Map.TokenNumber > MapBase + Count) {
        return false;
      }
    }
    // An offset of 0 means that the database has no names, which is valid.
    if (Header->NameTableOffset != 0) {
      if (!Inside(Header->NameTableOffset, 8ULL * Count, Length)) {
        return false;
      }
      for (UINTN Entry = 0; Entry < Count; Entry++) {
        const UINT8 *Names = Base + Header->NameTableOffset + 8 * Entry;
        if (!TerminatedAt(Base, UINT64(Header->StringTableOffset) + Read32(Names), Working, 1) ||
            !TerminatedAt(Base, UINT64(Header->StringTableOffset) + Read32(Names + 4), Working, 1)) {
          return false;
        }
      }
    }
    return true;
  }

  // ---- what a write may reach: no value may overlap a table, a record, a name or a word that
  // says where something lies, or one set would turn later reads into reads outside.

  struct Span {
    UINT64 Start;
    UINT64 End;
  };
  // The ends are exclusive, so a value that stops at 8 does not meet a table that starts at 8.
  static bool Meets(Span A, Span B) { return A.Start < B.End && B.Start < A.End; }

  // The offset just past the terminator, which is protected along with the text: an ASCII "ab" at
  // 10 ends at 13, a UTF-16 one at 16. Tables has already found a terminator before Working, so
  // the loop stops at it.
  UINT64 StringEnd(UINT64 Offset, UINTN Unit) const {
    while (Offset + Unit <= Working && !(Base[Offset] == 0 && (Unit == 1 || Base[Offset + 1] == 0))) {
      Offset += Unit;
    }
    return Offset + Unit;
  }

  // PointerIndex matters only when the size bits are 0; a fixed-width token carries its size in
  // the descriptor.
  UINT64 MaxSizeOf(UINT32 Descriptor, UINTN PointerIndex) const {
    UINT32 Size = (Descriptor & PCD_SIZE_MASK) >> PCD_SIZE_SHIFT;
    return Size != 0 ? Size : Read16(Base + Header->SizeTableOffset + 4 * PointerIndex);
  }

  // The bytes of Entry's value that a set or a variable read writes; FALSE for a VPD token.
  bool Writable(UINTN Entry, UINTN PointerIndex, Span &Out) const {
    UINT32 Descriptor = Read32(Base + Header->TokenTableOffset + 4 * Entry);
    UINT64 Offset = Descriptor & PCD_OFFSET_MASK;
    UINT64 MaxSize = MaxSizeOf(Descriptor, PointerIndex);
    UINT64 Strings = Header->StringTableOffset;
    switch (Descriptor & PCD_STORAGE_MASK) {
      case PCD_STORAGE_DATA:
        Out = {Offset, Offset + MaxSize};
        return true;
      case PCD_STORAGE_STRING:
        Out = {Strings + Read32(Base + Offset), Strings + Read32(Base + Offset) + MaxSize};
        return true;
      case PCD_STORAGE_VARIABLE: {
        // The second word of the record is the offset of the default, which is also the buffer
        // that PcdCopyVariableValue fills.
        UINT64 Default = Read32(Base + Offset + 4);
        Out = {Default, Default + MaxSize};
        return true;
      }
      case PCD_STORAGE_VARIABLE_STRING_DEFAULT: {
        // Three steps: the record's second word leads to a string word, and that word plus the
        // string table's start is the buffer.
        UINT64 Default = Strings + Read32(Base + Read32(Base + Offset + 4));
        Out = {Default, Default + MaxSize};
        return true;
      }
      default:
        return false;
    }
  }

  // Whether W meets anything of Entry that must stay as it is.
  bool MeetsRecordsOf(UINTN Entry, Span W) const {
    // A data token has no word or record between its descriptor and its value, so for it only the
    // names below can be met.
    UINT32 Descriptor = Read32(Base + Header->TokenTableOffset + 4 * Entry);
    UINT64 Offset = Descriptor & PCD_OFFSET_MASK;
    UINT64 Strings = Header->StringTableOffset;
    switch (Descriptor & PCD_STORAGE_MASK) {
      case PCD_STORAGE_STRING:
      case PCD_STORAGE_VPD:
        if (Meets(W, {Offset, Offset + 4})) {
          return true;
        }
        break;
      case PCD_STORAGE_VARIABLE:
      case PCD_STORAGE_VARIABLE_STRING_DEFAULT: {
        UINT64 Name = Strings + Read32(Base + Offset);
        UINT64 Default = Read32(Base + Offset + 4);
        // The record, the variable's name and, for a string default, the word that locates the
        // buffer are all followed by later reads. The default buffer itself is left out because it
        // is meant to be written.
        if (Meets(W, {Offset, Offset + sizeof(PCD_VARIABLE_HEADER)}) || Meets(W, {Name, StringEnd(Name, 2)}) ||
            ((Descriptor & PCD_STORAGE_MASK) == PCD_STORAGE_VARIABLE_STRING_DEFAULT &&
             Meets(W, {Default, Default + 4}))) {
          return true;
        }
        break;
      }
      default:
        break;
    }
    if (Header->NameTableOffset != 0) {
      const UINT8 *Names = Base + Header->NameTableOffset + 8 * Entry;
      UINT64 Space = Strings + Read32(Names), Token = Strings + Read32(Names + 4);
      return Meets(W, {Space, StringEnd(Space, 1)}) || Meets(W, {Token, StringEnd(Token, 1)});
    }
    return false;
  }

  bool WritesStayInValues() const {
    UINT32 Count = Header->LocalTokenCount;
    // The number of pointer tokens is needed first, since the header holds no length for the size
    // table and its end is 4 bytes times this count.
    UINTN Pointers = 0;
    for (UINTN Entry = 0; Entry < Count; Entry++) {
      Pointers += (Read32(Base + Header->TokenTableOffset + 4 * Entry) & PCD_SIZE_MASK) == 0;
    }
    UINT64 Tables = sizeof(PCD_DATABASE_HEADER);
    // Without a name table the last span is {0, 0}, which meets nothing.
    Span Fixed[] = {
        {Header->TokenTableOffset, Header->TokenTableOffset + 4ULL * Count},
        {Header->ExMapOffset, Header->ExMapOffset + 8ULL * Header->ExTokenCount},
        {Header->GuidTableOffset, Header->GuidTableOffset + 16ULL * Header->GuidTableCount},
        {Header->SizeTableOffset, Header->SizeTableOffset + 4ULL * Pointers},
        {Header->SkuIdTableOffset, Header->SkuIdTableOffset + 8 + 8 * pcddb::Read64(Base + Header->SkuIdTableOffset)},
        {Header->NameTableOffset, Header->NameTableOffset + (Header->NameTableOffset != 0 ? 8ULL * Count : 0)}};
    UINTN PointerIndex = 0;
    for (UINTN Entry = 0; Entry < Count; Entry++) {
      Span W;
      bool IsPointer = (Read32(Base + Header->TokenTableOffset + 4 * Entry) & PCD_SIZE_MASK) == 0;
      // A pointer token with a maximum of 0 has no bytes to write and is passed over, as is a VPD
      // token.
      if (Writable(Entry, PointerIndex, W) && W.End > W.Start) {
        if (Meets(W, {0, Tables})) {
          return false;
        }
        for (const Span &Table : Fixed) {
          if (Meets(W, Table)) {
            return false;
          }
        }
        // Other also takes the value of Entry, so a string token's buffer may not cover the word
        // that locates it. The work grows with the square of the token count.
        for (UINTN Other = 0; Other < Count; Other++) {
          if (MeetsRecordsOf(Other, W)) {
            return false;
          }
        }
      }
      // Advances after the entry is done, and for skipped entries too, so the index keeps matching
      // the size table in the way Descriptor counted it.
      PointerIndex += IsPointer;
    }
    return true;
  }
};

}  // namespace

extern "C" {

UINT32 PcdExMapBase(const PCD_DATABASE *Db) {
  const auto *Header = PcdHeader(Db);
  UINT32 Count = Header->LocalTokenCount, ExCount = Header->ExTokenCount;
  if (Db->Size < sizeof(PCD_DATABASE_HEADER) || ExCount == 0 || ExCount > Count ||
      !Inside(Header->ExMapOffset, 8ULL * ExCount, Header->Length) || Header->Length > Db->Size) {
    return Db->TokenBase;
  }
  // Token numbers in the map are 16 bits wide, so this start value is at or above each of them.
  UINT32 Lowest = 0xFFFF;
  for (UINTN Index = 0; Index < ExCount; Index++) {
    UINT16 Number = Read16(Db->Base + Header->ExMapOffset + 8 * Index + 4);
    Lowest = Number < Lowest ? Number : Lowest;
  }
  // The lowest ex token is the first entry after the others.
  UINT32 NonEx = Count - ExCount;
  // With 16 tokens, 1 of them ex, and a lowest number of 36, there are 15 others and the base is
  // 36 - 15 - 1 = 20. A number too low to follow the others would make the subtraction wrap, so
  // TokenBase is returned instead.
  return Lowest > NonEx ? Lowest - NonEx - 1 : Db->TokenBase;
}

UINTN PcdWorkingSize(const VOID *Header) {
  const auto *Record = static_cast<const PCD_DATABASE_HEADER *>(Header);
  return UINTN(Record->Length) + Record->ZeroTailSize;
}

// The signature and version are compared before any length or offset is used, since those fields
// mean nothing in another format. That is also why a foreign database gets a status of its own.
EFI_STATUS PcdCheckDatabase(const PCD_DATABASE *Db, BOOLEAN Image) {
  if (Db->Base == nullptr || Db->Size < sizeof(PCD_DATABASE_HEADER)) {
    return EFI_VOLUME_CORRUPTED;
  }
  const auto *Header = PcdHeader(Db);
  if (!CompareGuid(&Header->Signature, &gPcdDatabaseSignatureGuid) || Header->Version != PCD_DATABASE_VERSION) {
    return EFI_INCOMPATIBLE_VERSION;
  }
  UINT64 Working = UINT64(Header->Length) + Header->ZeroTailSize;
  // An image need not hold its zero tail, so only Length is compared with its size, and FullLength
  // must cover at least Length. A working database must have room for the tail as well.
  if (Header->Length < sizeof(PCD_DATABASE_HEADER) || (Image ? Header->Length : Working) > Db->Size ||
      (Image && (Header->FullLength < Header->Length || Header->FullLength > Db->Size))) {
    return EFI_VOLUME_CORRUPTED;
  }
  if (Image) {
    // The tables are checked in the working copy, which has the zero tail as well.
    return EFI_SUCCESS;
  }
  Checker Check{Db->Base, Header, Header->Length, Working, Db->MapBase};
  // The short circuit matters: WritesStayInValues may run only on a database that Tables has
  // accepted.
  return Check.Tables() && Check.WritesStayInValues() ? EFI_SUCCESS : EFI_VOLUME_CORRUPTED;
}

}  // extern "C"
