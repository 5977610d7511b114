// kapu-host's own SMBIOS table, version 3.2: BIOS (0), system (1), enclosure (3), processor (4),
// memory array (16), memory device (17), array mapped address (19), boot information (32) and
// the end of the table (127).
#include "platform/host/tables/TablesInternal.h"

namespace kapuhost::tables {
namespace {

// Builds a complete SMBIOS table from the host's facts. Each structure has its own function, which
// writes the fields at their offsets in a SmbiosStructureBuilder, and BuildOwnSmbiosTable joins
// the finished bytes with the end-of-table structure last. Structures refer to one another by
// these handles: the memory device and the mapped address both name the memory array, so the
// values must stay distinct. A number too large for its field is either capped or moved to a wider
// field, with a marker left in the narrow one.
enum OwnHandles : uint16_t {
  kBiosHandle = 0x0000,
  kSystemHandle = 0x0100,
  kEnclosureHandle = 0x0300,
  kProcessorHandle = 0x0400,
  kMemoryArrayHandle = 0x1000,
  kMemoryDeviceHandle = 0x1100,
  kMappedAddressHandle = 0x1300,
  kBootHandle = 0x2000,
  kEndHandle = 0x7F00,
};
// In the processor's three cache fields this value says that no cache structure is provided.
constexpr uint16_t kNoHandle = 0xFFFF;
// Says that no error information structure is provided; 0xFFFF in the same field would mean that
// no error was detected.
constexpr uint16_t kNoErrorInformation = 0xFFFE;

void Append(Bytes &Table, const SmbiosStructureBuilder &Structure) {
  const Bytes Data = Structure.Bytes();
  Table.insert(Table.end(), Data.begin(), Data.end());
}

// The high half is the major number and the low half the minor, both printed in decimal:
// 0x00020046 gives "2.70".
std::string Version(uint32_t Revision) {
  return std::to_string(Revision >> 16) + "." + std::to_string(Revision & 0xFFFF);
}

// Caps instead of truncating: 70000 becomes 65535, where a plain cast would leave 4464.
uint16_t Clamp16(unsigned Value) { return Value > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(Value); }
// 0xFF tells readers to use the 16-bit count instead: 300 cores give 0xFF at 0x23 and 300 at 0x2A.
uint8_t Count8(unsigned Value) { return Value > 0xFF ? 0xFF : static_cast<uint8_t>(Value); }

SmbiosStructureBuilder Bios(const HostFacts &Facts) {
  SmbiosStructureBuilder S(0, 0x1A, kBiosHandle);
  S.Str(0x04, "Kapu").Str(0x05, Version(Facts.FirmwareRevision));
  S.Qword(0x0A, 1ull << 3);  // BIOS characteristics are not supported (a hosted platform has no ROM)
  S.Byte(0x12, 0x01);        // ACPI supported
  S.Byte(0x13, 0x18);        // UEFI supported, a virtual machine
  // The same revision as two bytes: 0x00020005 gives major 2 and minor 5.
  S.Byte(0x14, static_cast<uint8_t>(Facts.FirmwareRevision >> 16))
      .Byte(0x15, static_cast<uint8_t>(Facts.FirmwareRevision));
  S.Byte(0x16, 0xFF).Byte(0x17, 0xFF);  // no embedded controller
  return S;
}

SmbiosStructureBuilder System() {
  SmbiosStructureBuilder S(1, 0x1B, kSystemHandle);
  S.Str(0x04, "Kapu").Str(0x05, "Kapu Hosted Machine");
  S.Raw(0x08, Bytes(std::begin(kOwnSystemUuid), std::end(kOwnSystemUuid)));
  S.Byte(0x18, 0x06);  // woken by the power switch
  S.Str(0x1A, "Kapu");
  return S;
}

SmbiosStructureBuilder Enclosure() {
  SmbiosStructureBuilder S(3, 0x16, kEnclosureHandle);
  S.Str(0x04, "Kapu").Byte(0x05, 0x01);                  // other
  S.Byte(0x09, 0x03).Byte(0x0A, 0x03).Byte(0x0B, 0x03);  // boot-up, power and thermal state safe
  S.Byte(0x0C, 0x03);                                    // no security
  S.Byte(0x14, 0x03);                                    // contained element record length
  return S;
}

SmbiosStructureBuilder Processor(const HostFacts &Facts) {
  SmbiosStructureBuilder S(4, 0x30, kProcessorHandle);
  S.Str(0x04, "CPU 0").Byte(0x05, 0x03).Byte(0x06, 0x01);  // central processor, family "other"
  S.Str(0x07, Facts.CpuVendor);
  // The two halves of the 8-byte processor ID, signature first.
  S.Dword(0x08, Facts.CpuSignature).Dword(0x0C, Facts.CpuFeatures);
  S.Str(0x10, Facts.CpuBrand);
  // Maximum and current speed both get the one speed known.
  S.Word(0x14, Clamp16(Facts.SpeedMhz)).Word(0x16, Clamp16(Facts.SpeedMhz));
  S.Byte(0x18, 0x41);  // socket populated, processor enabled
  S.Byte(0x19, 0x01);
  S.Word(0x1A, kNoHandle).Word(0x1C, kNoHandle).Word(0x1E, kNoHandle);
  S.Byte(0x23, Count8(Facts.Cores)).Byte(0x24, Count8(Facts.Cores)).Byte(0x25, Count8(Facts.Threads));
  uint16_t Characteristics = 0x0004;  // 64-bit capable
  // Bits add up: 4 cores with 8 threads give 0x0004 + 0x0008 + 0x0010 = 0x001C, while 4 cores with
  // 4 threads stay at 0x000C.
  if (Facts.Cores > 1) Characteristics |= 0x0008;
  if (Facts.Threads > Facts.Cores) Characteristics |= 0x0010;
  S.Word(0x26, Characteristics).Word(0x28, 0x01);
  S.Word(0x2A, Clamp16(Facts.Cores)).Word(0x2C, Clamp16(Facts.Cores)).Word(0x2E, Clamp16(Facts.Threads));
  return S;
}

SmbiosStructureBuilder MemoryArray(const HostFacts &Facts) {
  SmbiosStructureBuilder S(16, 0x17, kMemoryArrayHandle);
  S.Byte(0x04, 0x01).Byte(0x05, 0x03).Byte(0x06, 0x03);  // other location, system memory, no ECC
  const uint64_t Kib = Facts.MemoryBytes >> 10;
  // The 32-bit field counts KiB, and 0x80000000 is its marker for "see the extended field". 16 GiB
  // is stored as 0x1000000; from 2 TiB on the marker goes here and the size in bytes goes to 0x0F.
  if (Kib < 0x80000000ull) {
    S.Dword(0x07, static_cast<uint32_t>(Kib));
  } else {
    S.Dword(0x07, 0x80000000u).Qword(0x0F, Facts.MemoryBytes);
  }
  S.Word(0x0B, kNoErrorInformation).Word(0x0D, 1);
  return S;
}

SmbiosStructureBuilder MemoryDevice(const HostFacts &Facts) {
  SmbiosStructureBuilder S(17, 0x28, kMemoryDeviceHandle);
  S.Word(0x04, kMemoryArrayHandle).Word(0x06, kNoErrorInformation);
  S.Word(0x08, 64).Word(0x0A, 64);
  const uint64_t Mib = Facts.MemoryBytes >> 20;
  // Bit 15 switches the field from MiB to KiB, for small sizes that are not whole MiB: 1.5 MiB is
  // 0x600 KiB, stored as 0x8600. Larger uneven sizes are rounded down to MiB.
  if ((Facts.MemoryBytes & 0xFFFFF) != 0 && (Facts.MemoryBytes >> 10) < 0x8000) {
    S.Word(0x0C, static_cast<uint16_t>(0x8000 | (Facts.MemoryBytes >> 10)));  // in KiB
  } else if (Mib < 0x7FFF) {
    S.Word(0x0C, static_cast<uint16_t>(Mib));
  } else {
    // 0x7FFF sends readers to the extended size, so it cannot stand for a size itself: 32 GiB is
    // stored as 0x7FFF here and 0x8000 MiB at 0x1C.
    S.Word(0x0C, 0x7FFF).Dword(0x1C, static_cast<uint32_t>(Mib));
  }
  S.Byte(0x0E, 0x09);  // DIMM
  S.Str(0x10, "DIMM 0");
  S.Byte(0x12, 0x07).Word(0x13, 0x0002);  // RAM, type detail "other"
  S.Str(0x17, "Kapu");
  return S;
}

SmbiosStructureBuilder MappedAddress(const HostFacts &Facts) {
  SmbiosStructureBuilder S(19, 0x1F, kMappedAddressHandle);
  const uint64_t Start = Facts.MemoryBase;
  // The end address is inclusive. Empty memory counts as 1 KiB, since subtracting one from a zero
  // size would put the end before the start.
  const uint64_t End = Facts.MemoryBase + (Facts.MemoryBytes == 0 ? 1024 : Facts.MemoryBytes) - 1;
  // The comparison is strict because 0xFFFFFFFF marks the use of the extended fields. Those hold
  // bytes, while the short ones hold KiB: 1 GiB from address 0 ends at 0x3FFFFFFF, stored as
  // 0xFFFFF.
  if ((End >> 10) < 0xFFFFFFFFull) {
    S.Dword(0x04, static_cast<uint32_t>(Start >> 10)).Dword(0x08, static_cast<uint32_t>(End >> 10));
  } else {
    S.Dword(0x04, 0xFFFFFFFFu).Dword(0x08, 0xFFFFFFFFu).Qword(0x0F, Start).Qword(0x17, End);
  }
  S.Word(0x0C, kMemoryArrayHandle).Byte(0x0E, 1);
  return S;
}

}  // namespace

// The end-of-table structure has to be appended last: SmbiosStore::Load stops at it, and whatever
// followed would be kept as loose bytes that no handle can reach.
Bytes BuildOwnSmbiosTable(const HostFacts &Facts) {
  Bytes Table;
  Append(Table, Bios(Facts));
  Append(Table, System());
  Append(Table, Enclosure());
  Append(Table, Processor(Facts));
  Append(Table, MemoryArray(Facts));
  Append(Table, MemoryDevice(Facts));
  Append(Table, MappedAddress(Facts));
  Append(Table, SmbiosStructureBuilder(32, 0x0B, kBootHandle));  // no errors detected
  Append(Table, SmbiosStructureBuilder(127, 0x04, kEndHandle));
  return Table;
}

}  // namespace kapuhost::tables
