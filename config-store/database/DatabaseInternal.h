// Private helpers of the database reader: unaligned little-endian reads and table addresses.
#pragma once

#include "config-store/database/ConfigDatabase.h"
#include "library/memory/MemoryLib.h"

namespace pcddb {

inline UINT16 Read16(const UINT8 *Data) { return UnalignedRead16(Data); }
inline UINT32 Read32(const UINT8 *Data) { return UnalignedRead32(Data); }
inline UINT64 Read64(const UINT8 *Data) { return UnalignedRead64(Data); }

inline PCD_EX_MAP_ENTRY MapEntry(const PCD_DATABASE *Db, UINTN Index) {
  PCD_EX_MAP_ENTRY Entry;
  MemCopy(&Entry, Db->Base + PcdHeader(Db)->ExMapOffset + 8 * Index, sizeof(Entry));
  return Entry;
}

inline const EFI_GUID *GuidAt(const PCD_DATABASE *Db, UINTN Index) {
  return reinterpret_cast<const EFI_GUID *>(Db->Base + PcdHeader(Db)->GuidTableOffset + 16 * Index);
}

// Index of Guid in the GUID table, or -1.
INTN GuidIndexOf(const PCD_DATABASE *Db, const EFI_GUID *Guid);

}  // namespace pcddb
