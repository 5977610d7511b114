// Byte swapping, unaligned access and GUID compare/copy. A NULL address is reported and never
// dereferenced: reads give 0, writes store nothing.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"

extern "C" {

UINT32 ByteSwap32(UINT32 Value) {
  return (Value >> 24) | ((Value >> 8) & 0x0000FF00u) | ((Value << 8) & 0x00FF0000u) | (Value << 24);
}

UINT16 UnalignedRead16(const VOID *Buffer) {
  ASSERT_NOT_NULL(Buffer);
  if (Buffer == nullptr) {
    return 0;
  }
  const UINT8 *Bytes = (const UINT8 *)Buffer;
  return (UINT16)(Bytes[0] | (Bytes[1] << 8));
}

UINT32 UnalignedRead32(const VOID *Buffer) {
  ASSERT_NOT_NULL(Buffer);
  if (Buffer == nullptr) {
    return 0;
  }
  const UINT8 *Bytes = (const UINT8 *)Buffer;
  return (UINT32)Bytes[0] | ((UINT32)Bytes[1] << 8) | ((UINT32)Bytes[2] << 16) | ((UINT32)Bytes[3] << 24);
}

UINT64 UnalignedRead64(const VOID *Buffer) {
  ASSERT_NOT_NULL(Buffer);
  if (Buffer == nullptr) {
    return 0;
  }
  const UINT8 *Bytes = (const UINT8 *)Buffer;
  return (UINT64)UnalignedRead32(Bytes) | ((UINT64)UnalignedRead32(Bytes + 4) << 32);
}

UINT16 UnalignedWrite16(VOID *Buffer, UINT16 Value) {
  ASSERT_NOT_NULL(Buffer);
  if (Buffer == nullptr) {
    return Value;
  }
  UINT8 *Bytes = (UINT8 *)Buffer;
  Bytes[0] = (UINT8)Value;
  Bytes[1] = (UINT8)(Value >> 8);
  return Value;
}

UINT64 UnalignedWrite64(VOID *Buffer, UINT64 Value) {
  ASSERT_NOT_NULL(Buffer);
  if (Buffer == nullptr) {
    return Value;
  }
  UINT8 *Bytes = (UINT8 *)Buffer;
  for (UINTN Index = 0; Index < 8; Index++) {
    Bytes[Index] = (UINT8)(Value >> (8 * Index));
  }
  return Value;
}

BOOLEAN CompareGuid(const EFI_GUID *Guid1, const EFI_GUID *Guid2) {
  ASSERT_NOT_NULL(Guid1);
  ASSERT_NOT_NULL(Guid2);
  if (Guid1 == nullptr || Guid2 == nullptr) {
    return FALSE;
  }
  return UnalignedRead64(Guid1) == UnalignedRead64(Guid2) &&
         UnalignedRead64((const UINT8 *)Guid1 + 8) == UnalignedRead64((const UINT8 *)Guid2 + 8);
}

EFI_GUID *GuidCopy(EFI_GUID *Destination, const EFI_GUID *Source) {
  ASSERT_NOT_NULL(Destination);
  ASSERT_NOT_NULL(Source);
  if (Destination == nullptr || Source == nullptr) {
    return Destination;
  }
  UnalignedWrite64(Destination, UnalignedRead64(Source));
  UnalignedWrite64((UINT8 *)Destination + 8, UnalignedRead64((const UINT8 *)Source + 8));
  return Destination;
}

}  // extern "C"
