// The byte level under every walker of this library (part of FormatsLib.h): little-endian fields,
// ranges checked without overflow, and records copied out of unaligned storage byte by byte, so a
// record is never read through a pointer of another type.
#pragma once

#include "Uefi/UefiBaseType.h"

// Bytes Offset..Offset+Size of the buffer a walker was given.
struct BYTE_RANGE {
  UINT64 Offset;
  UINT64 Size;
};

inline UINT16 ReadLe16(const UINT8 *Bytes) { return (UINT16)(Bytes[0] | (Bytes[1] << 8)); }

inline UINT32 ReadLe24(const UINT8 *Bytes) {
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16);
}

inline UINT32 ReadLe32(const UINT8 *Bytes) { return (UINT32)ReadLe16(Bytes) | ((UINT32)ReadLe16(Bytes + 2) << 16); }

inline UINT64 ReadLe64(const UINT8 *Bytes) { return (UINT64)ReadLe32(Bytes) | ((UINT64)ReadLe32(Bytes + 4) << 32); }

// Whether Size bytes at Offset lie inside Length bytes; no sum here can wrap.
inline BOOLEAN BytesFit(UINT64 Length, UINT64 Offset, UINT64 Size) {
  return Offset <= Length && Size <= Length - Offset;
}

// Value rounded up to Alignment, a power of two.
inline UINT64 AlignUp64(UINT64 Value, UINT64 Alignment) { return (Value + Alignment - 1) & ~(Alignment - 1); }

// Copies the RECORD at Data[Offset] (of Length bytes) into *Record. EFI_BUFFER_TOO_SMALL when it
// does not fit; *Record is then left as it was.
template <typename RECORD>
EFI_STATUS ReadRecordAt(const UINT8 *Data, UINT64 Length, UINT64 Offset, RECORD *Record) {
  if (!BytesFit(Length, Offset, sizeof(RECORD))) {
    return EFI_BUFFER_TOO_SMALL;
  }
  auto *Target = (UINT8 *)Record;
  for (UINTN Index = 0; Index < sizeof(RECORD); Index++) {
    Target[Index] = Data[Offset + Index];
  }
  return EFI_SUCCESS;
}

inline BOOLEAN SameGuidFields(const EFI_GUID &Left, const EFI_GUID &Right) {
  if (Left.Data1 != Right.Data1 || Left.Data2 != Right.Data2 || Left.Data3 != Right.Data3) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < sizeof(Left.Data4); Index++) {
    if (Left.Data4[Index] != Right.Data4[Index]) {
      return FALSE;
    }
  }
  return TRUE;
}
