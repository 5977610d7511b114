// Processor (4), memory controller (5), memory module (6), cache (7), memory array (16), memory
// device (17), 32-bit memory error (18), array mapped address (19), device mapped address (20),
// 64-bit memory error (33) and memory channel (37).
#include "tools/smbios/TypeVariants.h"

namespace kapu::smbios {
namespace {

// Builds processor, cache and memory structures in variants of known, unknown and extreme values,
// appended to the table by AddProcessorMemoryTypes. For types that grew over time, LengthFor picks
// the structure length from the table's version, and matching AtLeast tests guard the fields
// beyond the older lengths. Many sizes and counts exist twice, as an old narrow field and a later
// wide one. The narrow field then holds a marker that sends the reader to the wide one, so a
// marker and its wide value must be changed together.
void Processor(TableWriter &W, int V) {
  const TableVersion Version = W.Version();
  auto S = W.New(4, LengthFor(Version, {{2, 3, 0x23}, {2, 5, 0x28}, {2, 6, 0x2A}, {3, 0, 0x30}}));
  Text(S, 0x04, V, "CPU 1");
  S.Byte(0x05, Pick<uint8_t>(V, 0x03, 0x02, 0x07));
  // Family: a plain one, "see family 2" (from 2.6), a reserved value.
  S.Byte(0x06, Pick<uint8_t>(V, 0xC6, Version.AtLeast(2, 6) ? 0xFE : 0x02, 0xFF));
  Text(S, 0x07, V, "GenuineIntel");
  S.Qword(0x08, Pick<uint64_t>(V, 0xBFEBFBFF000906EAull, 0, ~0ull));
  Text(S, 0x10, V, "Kapu Test CPU @ 2.40GHz");
  S.Byte(0x11, Pick<uint8_t>(V, 0x80 | 12, 0x02, 0x07));  // 1.2 V; legacy 3.3 V; every legacy bit
  S.Word(0x12, Pick<uint16_t>(V, 100, 0, 0xFFFF));
  S.Word(0x14, Pick<uint16_t>(V, 4000, 0, 0xFFFF)).Word(0x16, Pick<uint16_t>(V, 2400, 0, 0xFFFF));
  S.Byte(0x18, Pick<uint8_t>(V, 0x41, 0x00, 0x47));
  S.Byte(0x19, Pick<uint8_t>(V, 0x2B, 0x02, 0xFF));
  // Three cache handles. Variant 0 adds the field offset to 0x0700, giving 0x071A, 0x071C and
  // 0x071E, so a mix-up between cache levels is visible.
  for (size_t Offset : {0x1A, 0x1C, 0x1E})
    S.Word(Offset, Pick<uint16_t>(V, static_cast<uint16_t>(0x0700 + Offset), 0xFFFF, 0xFFFE));
  Text(S, 0x20, V, "SN-CPU");
  Text(S, 0x21, V, "Asset CPU");
  Text(S, 0x22, V, "PN-CPU");
  if (Version.AtLeast(2, 5)) {
    // Counts: known, unknown (0), and 0xFF: see the 16-bit counts (from 3.0).
    S.Byte(0x23, Pick<uint8_t>(V, 8, 0, 0xFF)).Byte(0x24, Pick<uint8_t>(V, 8, 0, 0xFF));
    S.Byte(0x25, Pick<uint8_t>(V, 16, 0, 0xFF));
    S.Word(0x26, Pick<uint16_t>(V, 0x00FC, 0x0002, 0xFFFF));
  }
  // Variant 1 pairs 0x0100, a value too large for a byte, with the 0xFE marker in the family byte
  // at 0x06.
  if (Version.AtLeast(2, 6)) S.Word(0x28, Pick<uint16_t>(V, 0xC6, 0x0100, 0xFFFF));
  if (Version.AtLeast(3, 0)) {
    // Variant 2 has 300 cores and 600 threads, which do not fit a byte and so need the 0xFF marker
    // in the older counts.
    S.Word(0x2A, Pick<uint16_t>(V, 8, 0, 300)).Word(0x2C, Pick<uint16_t>(V, 8, 0, 300));
    S.Word(0x2E, Pick<uint16_t>(V, 16, 0, 600));
  }
  W.Add(S);
}

void MemoryController(TableWriter &W, int V) {
  const uint8_t Slots = Pick<uint8_t>(V, 2, 0, 1);
  // The slot handles sit before the last byte, so the length is 0x10 plus two per slot: 0x14, 0x10
  // and 0x12 for variants 0 to 2.
  auto S = W.New(5, static_cast<uint8_t>(0x10 + 2 * Slots));
  S.Byte(0x04, Pick<uint8_t>(V, 0x06, 0x02, 0x09));
  S.Byte(0x05, Pick<uint8_t>(V, 0x04, 0x02, 0xFF));
  S.Byte(0x06, Pick<uint8_t>(V, 0x03, 0x02, 0x08)).Byte(0x07, Pick<uint8_t>(V, 0x03, 0x02, 0x08));
  S.Byte(0x08, Pick<uint8_t>(V, 10, 0, 0xFF));
  S.Word(0x09, Pick<uint16_t>(V, 0x0006, 0x0001, 0xFFFF)).Word(0x0B, Pick<uint16_t>(V, 0x0100, 0x0002, 0xFFFF));
  S.Byte(0x0D, Pick<uint8_t>(V, 0x02, 0x00, 0xFF));
  S.Byte(0x0E, Slots);
  for (uint8_t Index = 0; Index < Slots; Index++) S.Word(0x0F + 2 * Index, static_cast<uint16_t>(0x0600 + Index));
  // This byte follows the handles, so its offset moves too: 0x13 with two slots, 0x0F with none
  // and 0x11 with one.
  S.Byte(0x0F + 2 * Slots, Pick<uint8_t>(V, 0x04, 0x02, 0xFF));
  W.Add(S);
}

void MemoryModule(TableWriter &W, int V) {
  auto S = W.New(6, 0x0C);
  Text(S, 0x04, V, "DIMM0");
  S.Byte(0x05, Pick<uint8_t>(V, 0x01, 0xFF, 0xEE));
  S.Byte(0x06, Pick<uint8_t>(V, 60, 0, 0xFF));
  S.Word(0x07, Pick<uint16_t>(V, 0x0400, 0x0002, 0xFFFF));
  // Sizes: 2^10 MB double-bank; not determinable (0x7D); not enabled (0x7E) and not installed (0x7F).
  S.Byte(0x09, Pick<uint8_t>(V, 0x80 | 10, 0x7D, 0x7E)).Byte(0x0A, Pick<uint8_t>(V, 10, 0x7D, 0x7F));
  S.Byte(0x0B, Pick<uint8_t>(V, 0x00, 0x04, 0x07));
  W.Add(S);
}

void Cache(TableWriter &W, int V) {
  const TableVersion Version = W.Version();
  auto S = W.New(7, LengthFor(Version, {{2, 3, 0x13}, {3, 1, 0x1B}}));
  Text(S, 0x04, V, "L2 Cache");
  // Level 2, internal, enabled, write back; every bit.
  S.Word(0x05, Pick<uint16_t>(V, 0x0181, 0x0000, 0xFFFF));
  // Sizes in 1 KiB units, in 64 KiB units (bit 15), and 0xFFFF: see the 32-bit sizes (3.1).
  S.Word(0x07, Pick<uint16_t>(V, 1024, 0x8000 | 16, 0xFFFF)).Word(0x09, Pick<uint16_t>(V, 1024, 0, 0xFFFF));
  S.Word(0x0B, Pick<uint16_t>(V, 0x0002, 0x0000, 0xFFFF)).Word(0x0D, Pick<uint16_t>(V, 0x0002, 0x0000, 0xFFFF));
  S.Byte(0x0F, Pick<uint8_t>(V, 5, 0, 0xFF));
  S.Byte(0x10, Pick<uint8_t>(V, 5, 2, 9))
      .Byte(0x11, Pick<uint8_t>(V, 5, 2, 9))
      .Byte(0x12, Pick<uint8_t>(V, 8, 2, 0x20));
  if (Version.AtLeast(3, 1)) {
    // Here bit 31 selects 64 KiB units. Variant 1 is 16 units, the same 1 MiB that variant 0 gives
    // as 1024 units of 1 KiB. Variant 2 is 0x40000 units, 16 GiB, which is beyond the 15-bit count
    // of the word fields and explains their 0xFFFF.
    S.Dword(0x13, Pick<uint32_t>(V, 1024, 0x80000000u | 16, 0x80000000u | 0x40000))
        .Dword(0x17, Pick<uint32_t>(V, 1024, 0, 0x80000000u | 0x40000));
  }
  W.Add(S);
}

void MemoryArray(TableWriter &W, int V) {
  const TableVersion Version = W.Version();
  auto S = W.New(16, LengthFor(Version, {{2, 3, 0x0F}, {2, 7, 0x17}}));
  S.Byte(0x04, Pick<uint8_t>(V, 0x03, 0x02, 0xA5)).Byte(0x05, Pick<uint8_t>(V, 0x03, 0x02, 0x09));
  S.Byte(0x06, Pick<uint8_t>(V, 0x06, 0x02, 0x09));
  // 16 GiB; 0x80000000: see the extended size (2.7); all ones.
  S.Dword(0x07, Pick<uint32_t>(V, 16u << 20, Version.AtLeast(2, 7) ? 0x80000000u : 0, 0xFFFFFFFFu));
  S.Word(0x0B, Pick<uint16_t>(V, 0xFFFE, 0xFFFF, 0x1200)).Word(0x0D, Pick<uint16_t>(V, 4, 0, 0xFFFF));
  // This field counts bytes while the one at 0x07 counts KiB: variant 1 means 8 TiB, and variant 0
  // leaves 0 because its 16 GiB fits the older field.
  if (Version.AtLeast(2, 7)) S.Qword(0x0F, Pick<uint64_t>(V, 0, 8ull << 40, ~0ull));
  W.Add(S);
}

void MemoryDevice(TableWriter &W, int V) {
  const TableVersion Version = W.Version();
  // The lengths follow the guarded blocks below: a block starts at the length of the step before
  // it, such as 0x22 for 2.8, and fills the structure up to its own, 0x28.
  auto S = W.New(17, LengthFor(Version, {{2, 3, 0x1B}, {2, 6, 0x1C}, {2, 7, 0x22}, {2, 8, 0x28}, {3, 2, 0x54}}));
  S.Word(0x04, 0x1000).Word(0x06, Pick<uint16_t>(V, 0xFFFE, 0xFFFF, 0x1200));
  S.Word(0x08, Pick<uint16_t>(V, 72, 0xFFFF, 0)).Word(0x0A, Pick<uint16_t>(V, 64, 0xFFFF, 0));
  // 8 GiB in MB; unknown; 0x7FFF: see the extended size (2.7), else 512 KB (bit 15).
  S.Word(0x0C, Pick<uint16_t>(V, 8192, 0xFFFF, Version.AtLeast(2, 7) ? 0x7FFF : 0x8000 | 512));
  S.Byte(0x0E, Pick<uint8_t>(V, 0x09, 0x02, 0x12)).Byte(0x0F, Pick<uint8_t>(V, 1, 0xFF, 0));
  Text(S, 0x10, V, "DIMM 1");
  Text(S, 0x11, V, "BANK 1");
  S.Byte(0x12, Pick<uint8_t>(V, 0x1A, 0x02, 0x24)).Word(0x13, Pick<uint16_t>(V, 0x0080, 0x0004, 0xFFFF));
  S.Word(0x15, Pick<uint16_t>(V, 2400, 0, 0xFFFF));
  Text(S, 0x17, V, "Kapu Memory");
  Text(S, 0x18, V, "MEM-1");
  Text(S, 0x19, V, "Asset MEM");
  Text(S, 0x1A, V, "PN-MEM");
  if (Version.AtLeast(2, 6)) S.Byte(0x1B, Pick<uint8_t>(V, 2, 0, 0xFF));
  if (Version.AtLeast(2, 7)) {
    // The extended size counts MB, so 64 << 10 is 64 GiB. Only variant 2 fills it, to go with the
    // 0x7FFF marker at 0x0C.
    S.Dword(0x1C, Pick<uint32_t>(V, 0, 0, 64u << 10));
    S.Word(0x20, Pick<uint16_t>(V, 2133, 0, 0xFFFF));
  }
  if (Version.AtLeast(2, 8)) {
    S.Word(0x22, Pick<uint16_t>(V, 1200, 0, 0xFFFF)).Word(0x24, Pick<uint16_t>(V, 1350, 0, 0xFFFF));
    S.Word(0x26, Pick<uint16_t>(V, 1200, 0, 0xFFFF));
  }
  if (Version.AtLeast(3, 2)) {
    S.Byte(0x28, Pick<uint8_t>(V, 0x03, 0x02, 0x08)).Word(0x29, Pick<uint16_t>(V, 0x0008, 0x0004, 0xFFFF));
    Text(S, 0x2B, V, "FW 1.0");
    for (size_t Offset : {0x2C, 0x2E, 0x30, 0x32}) S.Word(Offset, Pick<uint16_t>(V, 0x2C80, 0, 0xFFFF));
    // Sizes: known, 0 (none) and all ones (unknown).
    for (size_t Offset : {0x34, 0x3C, 0x44, 0x4C}) S.Qword(Offset, Pick<uint64_t>(V, 8ull << 30, 0, ~0ull));
  }
  W.Add(S);
}

void MemoryError32(TableWriter &W, int V) {
  auto S = W.New(18, 0x17);
  S.Byte(0x04, Pick<uint8_t>(V, 0x03, 0x02, 0x0F)).Byte(0x05, Pick<uint8_t>(V, 0x03, 0x02, 0x05));
  S.Byte(0x06, Pick<uint8_t>(V, 0x03, 0x02, 0x06));
  S.Dword(0x07, Pick<uint32_t>(V, 0x1234, 0, 0xFFFFFFFF));
  // 0x80000000: unknown.
  for (size_t Offset : {0x0B, 0x0F, 0x13}) S.Dword(Offset, Pick<uint32_t>(V, 0x00100000, 0x80000000u, 0xFFFFFFFF));
  W.Add(S);
}

// Serves both the array mapping (19) and the device mapping (20). They share the address range and
// the word after it, then differ in the fields that follow and so in where the extended addresses
// start.
void MappedAddress(TableWriter &W, uint8_t Type, int V) {
  const TableVersion Version = W.Version();
  const bool Device = Type == 20;
  const uint8_t Length =
      Device ? LengthFor(Version, {{2, 3, 0x13}, {2, 7, 0x23}}) : LengthFor(Version, {{2, 3, 0x0F}, {2, 7, 0x1F}});
  auto S = W.New(Type, Length);
  // 0xFFFFFFFF start and end: see the extended addresses (2.7).
  const bool Extended = V == 1 && Version.AtLeast(2, 7);
  S.Dword(0x04, Extended ? 0xFFFFFFFFu : Pick<uint32_t>(V, 0, 0, 0x00400000));
  // Addresses count KiB and the end is inclusive: variant 0 covers 0x400000 KiB, or 4 GiB. Variant
  // 2 ends below its start, giving a reader an inverted range.
  S.Dword(0x08, Extended ? 0xFFFFFFFFu : Pick<uint32_t>(V, 0x003FFFFF, 0x0000FFFF, 0x00000000));
  S.Word(0x0C, 0x1000);
  if (Device) {
    S.Word(0x0E, 0x1300);
    S.Byte(0x10, Pick<uint8_t>(V, 1, 0xFF, 0))
        .Byte(0x11, Pick<uint8_t>(V, 1, 0xFF, 0))
        .Byte(0x12, Pick<uint8_t>(V, 2, 0xFF, 0));
  } else {
    S.Byte(0x0E, Pick<uint8_t>(V, 1, 0, 0xFF));
  }
  if (Extended) {
    const size_t At = Device ? 0x13 : 0x0F;
    // The extended addresses count bytes: 5 TiB up to the last byte before 6 TiB, a range of 1
    // TiB. They take the final 16 bytes of the structure for either type.
    S.Qword(At, 5ull << 40).Qword(At + 8, (6ull << 40) - 1);
  }
  W.Add(S);
}

void MemoryError64(TableWriter &W, int V) {
  auto S = W.New(33, 0x1F);
  S.Byte(0x04, Pick<uint8_t>(V, 0x03, 0x02, 0x0F)).Byte(0x05, Pick<uint8_t>(V, 0x03, 0x02, 0x05));
  S.Byte(0x06, Pick<uint8_t>(V, 0x03, 0x02, 0x06)).Dword(0x07, Pick<uint32_t>(V, 0x1234, 0, 0xFFFFFFFF));
  // Variant 0 uses 4 GiB, the first address that a 32-bit field cannot hold. Unknown is the top
  // bit alone, here bit 63, while the 32-bit resolution at 0x1B uses bit 31.
  S.Qword(0x0B, Pick<uint64_t>(V, 0x100000000ull, 0x8000000000000000ull, ~0ull));
  S.Qword(0x13, Pick<uint64_t>(V, 0x100000000ull, 0x8000000000000000ull, ~0ull));
  S.Dword(0x1B, Pick<uint32_t>(V, 64, 0x80000000u, 0xFFFFFFFF));
  W.Add(S);
}

void MemoryChannel(TableWriter &W, int V) {
  const uint8_t Devices = Pick<uint8_t>(V, 2, 0, 1);
  // A device entry is a load byte and a handle, so the lengths are 13, 7 and 10. The handles start
  // at 0x1100, whose high byte is type 17, memory device.
  auto S = W.New(37, static_cast<uint8_t>(7 + 3 * Devices));
  S.Byte(0x04, Pick<uint8_t>(V, 0x03, 0x02, 0x05)).Byte(0x05, Pick<uint8_t>(V, 8, 0, 0xFF)).Byte(0x06, Devices);
  for (uint8_t Index = 0; Index < Devices; Index++) {
    S.Byte(0x07 + 3 * Index, 4).Word(0x08 + 3 * Index, static_cast<uint16_t>(0x1100 + Index));
  }
  W.Add(S);
}

}  // namespace

// Appends the types in ascending order and skips none for old versions; here the version only
// changes the lengths and fields inside the builders.
void AddProcessorMemoryTypes(TableWriter &W) {
  for (int V = 0; V < kVariants; V++) Processor(W, V);
  for (int V = 0; V < kVariants; V++) MemoryController(W, V);
  for (int V = 0; V < kVariants; V++) MemoryModule(W, V);
  for (int V = 0; V < kVariants; V++) Cache(W, V);
  for (int V = 0; V < kVariants; V++) MemoryArray(W, V);
  for (int V = 0; V < kVariants; V++) MemoryDevice(W, V);
  for (int V = 0; V < kVariants; V++) MemoryError32(W, V);
  for (int V = 0; V < kVariants; V++) MappedAddress(W, 19, V);
  for (int V = 0; V < kVariants; V++) MappedAddress(W, 20, V);
  for (int V = 0; V < kVariants; V++) MemoryError64(W, V);
  for (int V = 0; V < kVariants; V++) MemoryChannel(W, V);
}

}  // namespace kapu::smbios
