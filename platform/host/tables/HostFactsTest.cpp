// The host facts and kapu-host's own table built from them.
#include <gtest/gtest.h>

#include "platform/host/tables/TablesTestSupport.h"

namespace kapuhost::tables {
namespace {

// Feeds sample text to ParseCpuInfo, and builds kapu-host's own SMBIOS table from sample facts to
// read it back at raw field offsets. Find loads the table into a SmbiosStore and picks a structure
// by type, and StringOf and Field then decode its strings and numbers. SampleFacts is the common
// starting point, of which the memory size cases change only base and size.
TEST(HostFactsTest, CpuInfoGivesTheFirstProcessorsFigures) {
  struct Case {
    const char *Name;
    const char *Text;
    unsigned Speed, Cores, Threads;
  } Cases[] = {
      {"two processors of one package",
       "processor\t: 0\nmodel name\t: X\ncpu MHz\t\t: 2399.6\nsiblings\t: 2\ncpu cores\t: 1\n\n"
       "processor\t: 1\ncpu MHz\t\t: 800.0\nsiblings\t: 2\ncpu cores\t: 1\n",
       2400, 1, 2},
      {"no counts: every listed processor is a core", "processor : 0\ncpu MHz : 1000\nprocessor : 1\nprocessor : 2\n",
       1000, 3, 3},
      {"no speed", "processor\t: 0\nsiblings\t: 8\ncpu cores\t: 4\n", 0, 4, 8},
      {"nothing", "", 0, 0, 0},
      {"garbage", "cpu MHz : fast\n:::\nsiblings\n", 0, 0, 0},
  };
  for (const Case &Each : Cases) {
    const CpuInfoFacts Facts = ParseCpuInfo(Each.Text);
    EXPECT_EQ(Facts.SpeedMhz, Each.Speed) << Each.Name;
    EXPECT_EQ(Facts.Cores, Each.Cores) << Each.Name;
    EXPECT_EQ(Facts.Threads, Each.Threads) << Each.Name;
  }
}

// The formatted part of the first structure of Type, or an empty vector.
Bytes Find(const Bytes &Table, uint8_t Type) {
  SmbiosStore Store;
  Store.Load(Table);
  for (const SmbiosRecord &Record : Store.Records()) {
    // The first match wins. StringOf counts on the strings following the formatted part in this
    // data.
    if (Record.Type() == Type) return Record.Data;
  }
  return {};
}

// A field holds a string number, counted from 1, and 0 means no string. The strings begin where
// the formatted part ends, at the length in byte 1, so string 2 is reached by skipping one text
// and its zero byte.
std::string StringOf(const Bytes &Structure, size_t FieldOffset) {
  size_t Number = Structure[FieldOffset];
  size_t Offset = Structure[1];
  for (; Number > 1; Number--) Offset += std::strlen(reinterpret_cast<const char *>(&Structure[Offset])) + 1;
  return Number == 0 ? "" : reinterpret_cast<const char *>(&Structure[Offset]);
}

// Puts the bytes together lowest first: 0x60, 0x09 gives 0x0960, which is 2400.
uint64_t Field(const Bytes &Structure, size_t Offset, unsigned Width) {
  uint64_t Value = 0;
  for (unsigned Index = 0; Index < Width; Index++) Value |= uint64_t(Structure[Offset + Index]) << (8 * Index);
  return Value;
}

HostFacts SampleFacts() {
  HostFacts Facts;
  Facts.CpuVendor = "GenuineIntel";
  Facts.CpuBrand = "Example CPU @ 2.40GHz";
  Facts.CpuSignature = 0x000906EA;
  Facts.SpeedMhz = 2400;
  Facts.Cores = 4;
  Facts.Threads = 8;
  Facts.MemoryBase = 0x40000000;
  Facts.MemoryBytes = 256ull << 20;
  Facts.FirmwareRevision = 0x10000;
  return Facts;
}

TEST(HostFactsTest, OwnTableDescribesTheHost) {
  const Bytes Table = BuildOwnSmbiosTable(SampleFacts());
  SMBIOS_TABLE_MEASURE Measure;
  SmbiosMeasureTable(Table.data(), Table.size(), &Measure);
  EXPECT_TRUE(Measure.EndOfTable);
  EXPECT_FALSE(Measure.Damaged);
  // The walk must end exactly at the table's last byte, so nothing may follow the end structure.
  EXPECT_EQ(Measure.WalkedLength, Table.size());
  EXPECT_EQ(Measure.Structures, 9);

  const Bytes Bios = Find(Table, 0), System = Find(Table, 1), Cpu = Find(Table, 4);
  EXPECT_EQ(StringOf(Bios, 0x04), "Kapu");
  // The sample revision 0x10000 has 1 in its upper half and 0 in its lower half, shown as "1.0".
  EXPECT_EQ(StringOf(Bios, 0x05), "1.0");
  EXPECT_EQ(StringOf(System, 0x05), "Kapu Hosted Machine");
  // The UUID fills the 16 bytes from offset 8.
  EXPECT_EQ(Bytes(System.begin() + 8, System.begin() + 24),
            Bytes(std::begin(kOwnSystemUuid), std::end(kOwnSystemUuid)));
  EXPECT_EQ(StringOf(Cpu, 0x07), "GenuineIntel");
  EXPECT_EQ(StringOf(Cpu, 0x10), "Example CPU @ 2.40GHz");
  EXPECT_EQ(Field(Cpu, 0x16, 2), 2400u);
  EXPECT_EQ(Field(Cpu, 0x23, 1), 4u);
  EXPECT_EQ(Field(Cpu, 0x25, 1), 8u);
  EXPECT_EQ(Field(Cpu, 0x26, 2), 0x1Cu);  // 64-bit, multi-core, hardware threads
  // The two-byte thread count has to agree with the one-byte count at 0x25.
  EXPECT_EQ(Field(Cpu, 0x2E, 2), 8u);
  // The array gives its capacity in KiB, while the device below gives the same 256 MiB in MiB.
  EXPECT_EQ(Field(Find(Table, 16), 0x07, 4), 256u << 10);
  EXPECT_EQ(Field(Find(Table, 17), 0x0C, 2), 256u);
  EXPECT_EQ(Field(Find(Table, 19), 0x04, 4), 0x40000000u >> 10);
  // The end address is inclusive and in KiB: 0x50000000 >> 10 is 0x140000, less one is 0x13FFFF.
  EXPECT_EQ(Field(Find(Table, 19), 0x08, 4), ((0x40000000u + (256u << 20)) >> 10) - 1);
}

TEST(HostFactsTest, MemorySizesUseTheFieldsTheirSizeNeeds) {
  // A zero extended value means the short field is enough. In the device size, bit 15 marks KiB:
  // 0x1400400 bytes are 0x5001 KiB, stored as 0xD001. 0x7FFF sends the reader to the extended
  // field in MiB, so 64 GiB is 65,536 there. For the array, 0x80000000 does the same, with the
  // extended capacity in bytes.
  struct Case {
    const char *Name;
    uint64_t Base, Bytes;
    uint64_t ArrayKib, ArrayExtended;
    uint64_t DeviceSize, DeviceExtended;
    uint64_t MappedStart, MappedExtendedEnd;
  } Cases[] = {
      {"MiB multiple", 0, 1ull << 30, 1u << 20, 0, 1024, 0, 0, 0},
      {"not a MiB multiple, small", 0, 0x1400000 + 0x400, 0x5001, 0, 0x8000 | 0x5001, 0, 0, 0},
      {"32 GiB and more", 0, 64ull << 30, 64u << 20, 0, 0x7FFF, 64u << 10, 0, 0},
      {"2 TiB and more", 0, 4ull << 40, 0x80000000u, 4ull << 40, 0x7FFF, 4u << 20, 0, 0},
      {"ending past 4 TiB", 5ull << 40, 1ull << 30, 1u << 20, 0, 1024, 0, 0xFFFFFFFF, (5ull << 40) + (1ull << 30) - 1},
  };
  for (const Case &Each : Cases) {
    HostFacts Facts = SampleFacts();
    Facts.MemoryBase = Each.Base;
    Facts.MemoryBytes = Each.Bytes;
    const Bytes Table = BuildOwnSmbiosTable(Facts);
    const Bytes Array = Find(Table, 16), Device = Find(Table, 17), Mapped = Find(Table, 19);
    EXPECT_EQ(Field(Array, 0x07, 4), Each.ArrayKib) << Each.Name;
    EXPECT_EQ(Field(Array, 0x0F, 8), Each.ArrayExtended) << Each.Name;
    EXPECT_EQ(Field(Device, 0x0C, 2), Each.DeviceSize) << Each.Name;
    EXPECT_EQ(Field(Device, 0x1C, 4), Each.DeviceExtended) << Each.Name;
    // A zero here marks the cases whose range fits the 32-bit KiB fields. The 4 TiB case just
    // fits, ending at 0xFFFFFFFF.
    if (Each.MappedExtendedEnd != 0) {
      // 0xFFFFFFFF as the start says that the range stands in the 8-byte fields at 0x0F and 0x17,
      // in bytes and with an inclusive end.
      EXPECT_EQ(Field(Mapped, 0x04, 4), Each.MappedStart) << Each.Name;
      EXPECT_EQ(Field(Mapped, 0x0F, 8), Each.Base) << Each.Name;
      EXPECT_EQ(Field(Mapped, 0x17, 8), Each.MappedExtendedEnd) << Each.Name;
    } else {
      EXPECT_EQ(Field(Mapped, 0x08, 4), ((Each.Base + Each.Bytes) >> 10) - 1) << Each.Name;
    }
  }
}

}  // namespace
}  // namespace kapuhost::tables
