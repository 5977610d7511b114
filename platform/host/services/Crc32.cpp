// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320), as zlib's crc32.
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

// Computes the checksum one byte at a time from a 256-entry table made at compile time, for the
// tables built here and for the CalculateCrc32 boot service.
struct CrcTable {
  UINT32 Entries[256];
};

constexpr CrcTable MakeTable() {
  CrcTable Table{};
  for (UINT32 Index = 0; Index < 256; ++Index) {
    UINT32 Value = Index;
    for (int Bit = 0; Bit < 8; ++Bit) {
      Value = (Value & 1) ? (Value >> 1) ^ 0xEDB88320U : Value >> 1;
    }
    Table.Entries[Index] = Value;
  }
  return Table;
}

constexpr CrcTable kTable = MakeTable();
static_assert(kTable.Entries[1] == 0x77073096U, "CRC-32 table");

}  // namespace

// Starts from all ones and inverts at the end, so a Size of 0 gives 0 and Data is not read.
UINT32 Crc32(const VOID *Data, UINTN Size) {
  const auto *Bytes = static_cast<const UINT8 *>(Data);
  UINT32 Crc = 0xFFFFFFFFU;
  for (UINTN Index = 0; Index < Size; ++Index) {
    Crc = kTable.Entries[(Crc ^ Bytes[Index]) & 0xFF] ^ (Crc >> 8);
  }
  return Crc ^ 0xFFFFFFFFU;
}

EFI_STATUS EFIAPI BsCalculateCrc32(VOID *Data, UINTN DataSize, UINT32 *Crc32Out) {
  if (!ServiceEntry("CalculateCrc32")) {
    return EFI_UNSUPPORTED;
  }
  // An empty buffer is refused here although Crc32 itself accepts one.
  if (Data == nullptr || DataSize == 0 || Crc32Out == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Crc32Out = Crc32(Data, DataSize);
  return EFI_SUCCESS;
}

}  // namespace kapuhost::internal
