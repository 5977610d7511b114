// Byte checksums shared by SMBIOS and ACPI tables.
#include "library/tables/TablesLib.h"

extern "C" {

UINT8 TableByteSum(const VOID *Data, UINTN Size) {
  const UINT8 *Bytes = static_cast<const UINT8 *>(Data);
  UINT8 Sum = 0;
  for (UINTN Index = 0; Index < Size; Index++) {
    Sum = static_cast<UINT8>(Sum + Bytes[Index]);
  }
  return Sum;
}

VOID TableSetChecksum(VOID *Data, UINTN Size, UINTN ChecksumOffset) {
  UINT8 *Bytes = static_cast<UINT8 *>(Data);
  // The old checksum must not count in the new sum.
  Bytes[ChecksumOffset] = 0;
  // A sum of 0x12 stores 0xEE; a sum of 0 gives 0x100, which the cast cuts to 0.
  Bytes[ChecksumOffset] = static_cast<UINT8>(0x100 - TableByteSum(Data, Size));
}

}  // extern "C"
