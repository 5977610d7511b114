// Descriptors, sizes, ex lookups and where values lie (the read and store rules).
#include "config-store/database/DatabaseInternal.h"

using pcddb::Read16;
using pcddb::Read32;

namespace pcddb {

// Scans the GUID table in 16-byte steps and turns the matching address into an index: a match 48
// bytes in gives 3. The result is -1 for an unknown GUID, and also for a null one, because
// ScanGuidInBuffer returns null for it. Callers test the sign before comparing the index with the
// ex map.
INTN GuidIndexOf(const PCD_DATABASE *Db, const EFI_GUID *Guid) {
  const auto *Header = PcdHeader(Db);
  const UINT8 *Table = Db->Base + Header->GuidTableOffset;
  const auto *Match = static_cast<const UINT8 *>(ScanGuidInBuffer(Table, 16 * UINTN(Header->GuidTableCount), Guid));
  return Match == nullptr ? -1 : INTN((Match - Table) / 16);
}

}  // namespace pcddb

extern "C" {

// Entry is zero-based, one less than the local token number, and is not checked against the token
// count here.
UINT32 PcdDescriptor(const PCD_DATABASE *Db, UINTN Entry) {
  return Read32(Db->Base + PcdHeader(Db)->TokenTableOffset + 4 * Entry);
}

// The size field holds the width in bytes, and 0 marks a pointer token whose length lives in the
// size table. One-byte tokens need the extra boolean bit to tell BOOL from 8.
EFI_PCD_TYPE PcdTypeOfDescriptor(UINT32 Descriptor) {
  switch ((Descriptor & PCD_SIZE_MASK) >> PCD_SIZE_SHIFT) {
    case 0:
      return EFI_PCD_TYPE_PTR;
    case 1:
      return (Descriptor & PCD_BOOLEAN_BIT) != 0 ? EFI_PCD_TYPE_BOOL : EFI_PCD_TYPE_8;
    case 2:
      return EFI_PCD_TYPE_16;
    case 4:
      return EFI_PCD_TYPE_32;
    case 8:
      return EFI_PCD_TYPE_64;
    default:
      return EFI_PCD_TYPE_8;
  }
}

// WriteValue treats local token numbers up to this count as the ones without an ex mapping.
UINTN PcdNonExCount(const PCD_DATABASE *Db) { return PcdHeader(Db)->LocalTokenCount - PcdHeader(Db)->ExTokenCount; }

// Each pointer token owns two consecutive 16-bit slots, the maximum and then the current size, so
// the index is twice the number of pointer tokens before Entry. With two of them ahead, the result
// is 4 and the slots lie at bytes 8 and 10 of the size table. The cost grows with Entry, since the
// descriptors before it are all read.
UINTN PcdSizeTableIndex(const PCD_DATABASE *Db, UINTN Entry) {
  UINTN Pointers = 0;
  for (UINTN Index = 0; Index < Entry; Index++) {
    Pointers += (PcdDescriptor(Db, Index) & PCD_SIZE_MASK) == 0;
  }
  return 2 * Pointers;
}

// Valid for pointer tokens; a fixed-width entry has no slots of its own, so the index would land
// on those of another token.
UINTN PcdGetPointerTokenSize(const PCD_DATABASE *Db, UINTN Entry, UINTN *MaxSize) {
  const UINT8 *Sizes = Db->Base + PcdHeader(Db)->SizeTableOffset + 2 * PcdSizeTableIndex(Db, Entry);
  *MaxSize = Read16(Sizes);
  // VPD tokens have no separate current size here: the maximum serves as both.
  if ((PcdDescriptor(Db, Entry) & PCD_STORAGE_MASK) == PCD_STORAGE_VPD) {
    return *MaxSize;
  }
  return Read16(Sizes + 2);
}

// Records a new current size and leaves the maximum alone. If the request is too large, *Size
// comes back as the maximum and the table is unchanged; for a VPD token *Size is left as it was.
BOOLEAN PcdSetPointerTokenSize(PCD_DATABASE *Db, UINTN Entry, UINTN *Size) {
  if ((PcdDescriptor(Db, Entry) & PCD_STORAGE_MASK) == PCD_STORAGE_VPD) {
    return FALSE;
  }
  UINT8 *Sizes = Db->Base + PcdHeader(Db)->SizeTableOffset + 2 * PcdSizeTableIndex(Db, Entry);
  UINT16 MaxSize = Read16(Sizes);
  if (*Size > MaxSize) {
    *Size = MaxSize;
    return FALSE;
  }
  // The cast cannot lose bits, because *Size was just checked against a 16-bit maximum.
  UnalignedWrite16(Sizes + 2, UINT16(*Size));
  return TRUE;
}

UINTN PcdTokenSize(const PCD_DATABASE *Db, UINTN Entry) {
  UINT32 Size = (PcdDescriptor(Db, Entry) & PCD_SIZE_MASK) >> PCD_SIZE_SHIFT;
  if (Size != 0) {
    return Size;
  }
  UINTN MaxSize;
  return PcdGetPointerTokenSize(Db, Entry, &MaxSize);
}

BOOLEAN PcdKnownGuid(const PCD_DATABASE *Db, const EFI_GUID *Guid) {
  return Guid != nullptr && pcddb::GuidIndexOf(Db, Guid) >= 0 ? TRUE : FALSE;
}

// Returns a token number in the numbering that starts after TokenBase, or 0 when the pair is not
// mapped. Subtracting MapBase first gives the one-based local number: with MapBase 100 and
// TokenBase 0, a map entry of 103 yields 3.
UINTN PcdLookupExToken(const PCD_DATABASE *Db, const EFI_GUID *Guid, UINTN ExNumber) {
  if (Guid == nullptr || PcdHeader(Db)->ExTokenCount == 0) {
    return 0;
  }
  INTN GuidIndex = pcddb::GuidIndexOf(Db, Guid);
  if (GuidIndex < 0) {
    return 0;
  }
  for (UINTN Index = 0; Index < PcdHeader(Db)->ExTokenCount; Index++) {
    PCD_EX_MAP_ENTRY Map = pcddb::MapEntry(Db, Index);
    if (Map.ExTokenNumber == ExNumber && Map.GuidIndex == UINTN(GuidIndex)) {
      return Map.TokenNumber - Db->MapBase + Db->TokenBase;
    }
  }
  return 0;
}

// The descriptor's offset leads to the value itself for DATA, but to a 32-bit offset for STRING
// (from the string table) and VPD (from VpdBase). Variable storage gives null; PcdVariableRecord
// handles it. The address points at the live bytes, not a copy.
VOID *PcdValueAddress(const PCD_DATABASE *Db, UINTN Entry, UINT64 VpdBase) {
  UINT32 Descriptor = PcdDescriptor(Db, Entry);
  UINT8 *At = Db->Base + (Descriptor & PCD_OFFSET_MASK);
  switch (Descriptor & PCD_STORAGE_MASK) {
    case PCD_STORAGE_DATA:
      return At;
    case PCD_STORAGE_STRING:
      return Db->Base + PcdHeader(Db)->StringTableOffset + Read32(At);
    case PCD_STORAGE_VPD:
      return reinterpret_cast<VOID *>(UINTN(VpdBase + Read32(At)));
    default:
      return nullptr;
  }
}

// Each out parameter may be null, and none is written when the token is not of variable storage.
const PCD_VARIABLE_HEADER *PcdVariableRecord(const PCD_DATABASE *Db, UINTN Entry, const CHAR16 **Name,
                                             const EFI_GUID **VendorGuid, VOID **DefaultBuffer) {
  UINT32 Descriptor = PcdDescriptor(Db, Entry);
  UINT32 Storage = Descriptor & PCD_STORAGE_MASK;
  if (Storage != PCD_STORAGE_VARIABLE && Storage != PCD_STORAGE_VARIABLE_STRING_DEFAULT) {
    return nullptr;
  }
  const auto *Variable = reinterpret_cast<const PCD_VARIABLE_HEADER *>(Db->Base + (Descriptor & PCD_OFFSET_MASK));
  const UINT8 *Strings = Db->Base + PcdHeader(Db)->StringTableOffset;
  // The record is packed; its fields are read through copies.
  PCD_VARIABLE_HEADER Copy;
  MemCopy(&Copy, Variable, sizeof(Copy));
  if (Name != nullptr) {
    *Name = reinterpret_cast<const CHAR16 *>(Strings + Copy.NameOffset);
  }
  if (VendorGuid != nullptr) {
    *VendorGuid = pcddb::GuidAt(Db, Copy.GuidIndex);
  }
  // For a string default the record leads to a 32-bit string table offset rather than to the
  // value, hence one more step.
  if (DefaultBuffer != nullptr) {
    UINT8 *Default = Db->Base + Copy.DefaultOffset;
    *DefaultBuffer = Storage == PCD_STORAGE_VARIABLE_STRING_DEFAULT
                         ? Db->Base + PcdHeader(Db)->StringTableOffset + Read32(Default)
                         : Default;
  }
  return Variable;
}

// Copies the variable's bytes over the default buffer inside the database and returns that buffer,
// so the caller may free Data afterwards. When the data is missing or too short, the buffer is
// returned unchanged.
VOID *PcdCopyVariableValue(const PCD_DATABASE *Db, UINTN Entry, UINTN RequestedSize, const VOID *Data, UINTN DataSize) {
  VOID *Default = nullptr;
  const PCD_VARIABLE_HEADER *Variable = PcdVariableRecord(Db, Entry, nullptr, nullptr, &Default);
  if (Variable == nullptr) {
    return nullptr;
  }
  UINTN Offset = UnalignedRead16(&Variable->VariableOffset);
  if (Data == nullptr || DataSize < Offset + RequestedSize) {
    return Default;
  }
  UINTN Copied = RequestedSize;
  // Size 0 means a pointer read: the token's current size is copied, cut to what the variable
  // holds. With offset 4, current size 16 and 12 bytes of data, 8 bytes are copied. The check
  // above ensures DataSize is at least Offset, so the subtraction cannot wrap.
  if (RequestedSize == 0) {
    PcdGetPointerTokenSize(Db, Entry, &Copied);
    if (DataSize - Offset < Copied) {
      Copied = DataSize - Offset;
    }
  }
  MemCopy(Default, static_cast<const UINT8 *>(Data) + Offset, Copied);
  return Default;
}

EFI_STATUS PcdStoreValue(PCD_DATABASE *Db, UINTN Entry, const VOID *Data, UINTN *Size, BOOLEAN Pointer) {
  UINT32 Storage = PcdDescriptor(Db, Entry) & PCD_STORAGE_MASK;
  if (Storage != PCD_STORAGE_DATA && Storage != PCD_STORAGE_STRING) {
    return EFI_NOT_FOUND;
  }
  // VpdBase can be 0 because only DATA and STRING storage reach this line.
  UINT8 *Value = static_cast<UINT8 *>(PcdValueAddress(Db, Entry, 0));
  UINTN Width = (PcdDescriptor(Db, Entry) & PCD_SIZE_MASK) >> PCD_SIZE_SHIFT;
  if (Pointer && Width != 0) {
    // A buffer written over a fixed-width token: at most its width.
    if (*Size > Width) {
      *Size = Width;
      return EFI_INVALID_PARAMETER;
    }
    // A shorter buffer replaces just the leading bytes: 4 bytes written to an 8-byte token leave
    // the last 4 as they were.
    MemCopy(Value, Data, *Size);
    return EFI_SUCCESS;
  }
  if (Pointer || Width == 0) {
    // The size is recorded before the copy, so data above the maximum is refused before any byte
    // of the value changes.
    if (!PcdSetPointerTokenSize(Db, Entry, Size)) {
      return EFI_INVALID_PARAMETER;
    }
    MemCopy(Value, Data, *Size);
    return EFI_SUCCESS;
  }
  // The width comes from *Size here; on the early write path CheckWriteSize has already matched it
  // to the token's size.
  switch (*Size) {
    case 1:
    case 2:
    case 4:
    case 8:
      MemCopy(Value, Data, *Size);
      return EFI_SUCCESS;
    default:
      return EFI_NOT_FOUND;
  }
}

}  // extern "C"
