// The SMBIOS service end to end in-process: entry points, the protocol, dumps and placement.
#include <unistd.h>

#include <fstream>

#include "platform/host/tables/TablesFixture.h"

namespace kapuhost::tables {
namespace {

using testing::DumpFile;
using testing::Join;
using testing::MemoryLog;
using testing::Structure;

// Starts the platform's tables in the test process and looks at them as a guest would, through
// configuration-table entries and the SMBIOS protocol. After a start or a change,
// ExpectEntryPointsAgree measures the published bytes again and compares both entry points with
// them. The tests cover the built-in table, the choice of entry points, edits, growth past a page,
// dump files good and bad, and memory above 4 GiB. Those that need a dump write it with WriteDump,
// and TearDown removes it.
class SmbiosServiceTest : public testing::TablesTest {
 protected:
  // Null when no 2.x entry point is published; several tests rely on that.
  const SMBIOS_TABLE_ENTRY_POINT *Ep2() { return static_cast<SMBIOS_TABLE_ENTRY_POINT *>(Table(gEfiSmbiosTableGuid)); }
  const SMBIOS_TABLE_3_0_ENTRY_POINT *Ep3() {
    return static_cast<SMBIOS_TABLE_3_0_ENTRY_POINT *>(Table(gEfiSmbios3TableGuid));
  }
  // Copies exactly the table: Publish stores its true length as the maximum size, so no padding
  // comes along. The 3.0 entry point must exist.
  Bytes TableOf3() {
    const auto *Ep = Ep3();
    const auto *Start = reinterpret_cast<const uint8_t *>(Ep->TableAddress);
    return Bytes(Start, Start + Ep->TableMaximumSize);
  }
  // The 2.x entry point's checksums, table, count and largest structure agree with the table.
  void ExpectEntryPointsAgree() {
    const SMBIOS_TABLE_ENTRY_POINT *Two = Ep2();
    const SMBIOS_TABLE_3_0_ENTRY_POINT *Three = Ep3();
    ASSERT_NE(Two, nullptr);
    ASSERT_NE(Three, nullptr);
    // The 2.x entry point has two checksums, one over its whole 0x1F bytes and one over the 0x0F
    // bytes from 0x10 on. Each range must add up to zero in eight bits.
    EXPECT_EQ(TableByteSum(Two, 0x1F), 0);
    EXPECT_EQ(TableByteSum(reinterpret_cast<const uint8_t *>(Two) + 0x10, 0x0F), 0);
    EXPECT_EQ(TableByteSum(Three, 0x18), 0);
    EXPECT_EQ(Two->TableAddress, Three->TableAddress);
    EXPECT_EQ(Two->TableLength, Three->TableMaximumSize);
    // The end of the table is checked as well as its start, as a table may begin below 4 GiB and
    // run past it.
    EXPECT_LT(Three->TableAddress + Three->TableMaximumSize, 1ull << 32);
    SMBIOS_TABLE_MEASURE Measure;
    // Measures the memory the entry point names, so a wrong address or length shows up as a wrong
    // count.
    SmbiosMeasureTable(reinterpret_cast<const void *>(static_cast<uintptr_t>(Two->TableAddress)), Two->TableLength,
                       &Measure);
    EXPECT_EQ(Two->NumberOfSmbiosStructures, Measure.Structures);
    EXPECT_EQ(Two->MaxStructureSize, Measure.MaxStructureSize);
  }
  // A dump file of this test process alone (tests run in parallel), removed afterwards.
  std::string WriteDump(const Bytes &File) {
    DumpPath = ::testing::TempDir() + "smbios-service-test-" + std::to_string(getpid()) + ".bin";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before Start reads it.
    std::ofstream(DumpPath, std::ios::binary).write(reinterpret_cast<const char *>(File.data()), File.size());
    return DumpPath;
  }
  // The tables are stopped before the file goes. An empty path means that the test wrote no dump.
  void TearDown() override {
    TablesTest::TearDown();
    if (!DumpPath.empty()) std::remove(DumpPath.c_str());
  }
  std::string DumpPath;
};

TEST_F(SmbiosServiceTest, OwnTableUnderBothEntryPoints) {
  ASSERT_TRUE(Start({})) << Error;
  ExpectEntryPointsAgree();
  // One for each structure that BuildOwnSmbiosTable appends: types 0, 1, 3, 4, 16, 17, 19, 32 and
  // 127.
  EXPECT_EQ(Ep2()->NumberOfSmbiosStructures, 9);
  EXPECT_EQ(Ep2()->MajorVersion, 3);
  EXPECT_EQ(Ep2()->MinorVersion, 2);
  auto *Smbios = Locate<EFI_SMBIOS_PROTOCOL>(gEfiSmbiosProtocolGuid);
  ASSERT_NE(Smbios, nullptr);
  EXPECT_EQ(Smbios->MajorVersion, 3);
  EXPECT_EQ(Smbios->MinorVersion, 2);
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TYPE Type = 1;
  EFI_SMBIOS_TABLE_HEADER *Record = nullptr;
  ASSERT_EQ(Smbios->GetNext(Smbios, &Handle, &Type, &Record, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Record->Type, 1);
  // The strings begin right after the formatted part. "Kapu" and its NUL take five bytes, so the
  // second string is at 5.
  const char *Strings = reinterpret_cast<const char *>(Record) + Record->Length;
  EXPECT_STREQ(Strings, "Kapu");
  EXPECT_STREQ(Strings + 5, "Kapu Hosted Machine");
}

// Each round stops the tables again, so an entry point left from the round before cannot make the
// next one pass.
TEST_F(SmbiosServiceTest, EntryPointChoice) {
  struct Case {
    SmbiosEntryPoints Entry;
    bool Two, Three;
  } Cases[] = {{SmbiosEntryPoints::Both, true, true},
               {SmbiosEntryPoints::Only2, true, false},
               {SmbiosEntryPoints::Only3, false, true}};
  for (const Case &Each : Cases) {
    TablesOptions Options;
    Options.Entry = Each.Entry;
    ASSERT_TRUE(Start(Options)) << Error;
    EXPECT_EQ(Ep2() != nullptr, Each.Two);
    EXPECT_EQ(Ep3() != nullptr, Each.Three);
    Stop();
  }
  TablesOptions None;
  // Without SMBIOS there must be no protocol either, not just no entry points.
  None.Smbios = false;
  ASSERT_TRUE(Start(None)) << Error;
  EXPECT_EQ(Ep2(), nullptr);
  EXPECT_EQ(Ep3(), nullptr);
  EXPECT_EQ(Locate<EFI_SMBIOS_PROTOCOL>(gEfiSmbiosProtocolGuid), nullptr);
}

TEST_F(SmbiosServiceTest, EveryChangeRepublishes) {
  ASSERT_TRUE(Start({})) << Error;
  auto *Smbios = Locate<EFI_SMBIOS_PROTOCOL>(gEfiSmbiosProtocolGuid);
  ASSERT_NE(Smbios, nullptr);
  const uint16_t Length = Ep2()->TableLength;
  // The handle 0 in these bytes is only a placeholder: Add overwrites it with the one it assigns.
  // The BIOS structure already has 0, so the first free handle is 1.
  Bytes Oem = Structure(11, 1, 0, {"first", "second"});
  EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
  EFI_HANDLE Producer = reinterpret_cast<EFI_HANDLE>(0x1234);
  ASSERT_EQ(Smbios->Add(Smbios, Producer, &Handle, reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Oem.data())),
            EFI_SUCCESS);
  ExpectEntryPointsAgree();
  EXPECT_EQ(Ep2()->NumberOfSmbiosStructures, 10);
  EXPECT_EQ(Ep2()->TableLength, Length + Oem.size());
  // The new structure sits before the end of the table, with its handle and producer.
  const Bytes After = TableOf3();
  // The last six bytes are the end-of-table structure, a four-byte header and two NULs; the new
  // structure must lie directly before them.
  EXPECT_EQ(Bytes(After.end() - 6 - Oem.size(), After.end() - 6), Structure(11, 1, Handle, {"first", "second"}));
  EFI_SMBIOS_HANDLE Walk = SMBIOS_HANDLE_PI_RESERVED;
  EFI_SMBIOS_TYPE Type = 11;
  EFI_SMBIOS_TABLE_HEADER *Record = nullptr;
  EFI_HANDLE FoundProducer = nullptr;
  ASSERT_EQ(Smbios->GetNext(Smbios, &Walk, &Type, &Record, &FoundProducer), EFI_SUCCESS);
  EXPECT_EQ(Walk, Handle);
  EXPECT_EQ(FoundProducer, Producer);
  // The walk goes on from the record just found; there is no second one of type 11, so it ends and
  // the handle is reset.
  EXPECT_EQ(Smbios->GetNext(Smbios, &Walk, &Type, &Record, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Walk, SMBIOS_HANDLE_PI_RESERVED);

  UINTN Number = 2;
  char Text[] = "changed";
  ASSERT_EQ(Smbios->UpdateString(Smbios, &Handle, &Number, Text), EFI_SUCCESS);
  ExpectEntryPointsAgree();
  // "changed" is one letter longer than "second", and the table grows by just that.
  EXPECT_EQ(Ep2()->TableLength, Length + Oem.size() + 1);
  // The structure has two strings, so number 3 does not exist.
  Number = 3;
  EXPECT_EQ(Smbios->UpdateString(Smbios, &Handle, &Number, Text), EFI_NOT_FOUND);
  // One character over the limit of 64.
  std::string Long(65, 'x');
  Number = 1;
  EXPECT_EQ(Smbios->UpdateString(Smbios, &Handle, &Number, Long.data()), EFI_UNSUPPORTED);

  ASSERT_EQ(Smbios->Remove(Smbios, Handle), EFI_SUCCESS);
  // The handle is gone after the first removal, so the second one finds no record.
  EXPECT_EQ(Smbios->Remove(Smbios, Handle), EFI_INVALID_PARAMETER);
  ExpectEntryPointsAgree();
  EXPECT_EQ(Ep2()->NumberOfSmbiosStructures, 9);
  EXPECT_EQ(Ep2()->TableLength, Length);

  // A length byte of 3 is less than the four-byte header, so this cannot be a structure.
  Bytes Broken = {11, 3, 0, 0, 0, 0};
  Handle = SMBIOS_HANDLE_PI_RESERVED;
  EXPECT_EQ(Smbios->Add(Smbios, nullptr, &Handle, reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Broken.data())),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Smbios->Add(nullptr, nullptr, &Handle, reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Oem.data())),
            EFI_INVALID_PARAMETER);
}

TEST_F(SmbiosServiceTest, GrowingTableMovesAndStaysBelow4G) {
  ASSERT_TRUE(Start({})) << Error;
  auto *Smbios = Locate<EFI_SMBIOS_PROTOCOL>(gEfiSmbiosProtocolGuid);
  const uint64_t First = Ep3()->TableAddress;
  // The strings alone take 61 + 61 + 1 = 123 bytes, so 40 copies need at least 4920 and outgrow a
  // page of 4096.
  Bytes Big = Structure(11, 200, 0, {std::string(60, 'a'), std::string(60, 'b')});
  for (int Count = 0; Count < 40; Count++) {
    EFI_SMBIOS_HANDLE Handle = SMBIOS_HANDLE_PI_RESERVED;
    ASSERT_EQ(Smbios->Add(Smbios, nullptr, &Handle, reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(Big.data())),
              EFI_SUCCESS);
  }
  ExpectEntryPointsAgree();
  EXPECT_GT(Ep2()->TableLength, 4096);
  EXPECT_NE(Ep3()->TableAddress, First);  // the first pages could not hold it
  // The nine structures of the built-in table and the 40 added.
  EXPECT_EQ(Ep2()->NumberOfSmbiosStructures, 49);
}

TEST_F(SmbiosServiceTest, DumpTableBytesStayAndItsLogsAreRebased) {
  // A table with a memory-mapped log right after it in the file, and a damaged last structure.
  const Bytes Head = Join({Structure(0, 0x14, 0, {"Vendor"}), Structure(1, 0x17, 1, {"Other Machine"})});
  // The table starts at 0x20 in the file. The log follows the two head structures, the 0x19 bytes
  // of the type-15 structure and the four damaged bytes; the assertion below checks this sum.
  const uint32_t LogOffset = static_cast<uint32_t>(0x20 + Head.size() + 0x19 + 4);
  // The last structure gives its length as 2, less than its own header, so the store keeps these
  // four bytes as they are and not as a record.
  const Bytes Table = Join({Head, MemoryLog(2, LogOffset, 8), {4, 2, 0, 0}});
  const Bytes Log = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(LogOffset, 0x20 + Table.size());
  // Runs the same table through a dump with a 3.0 entry point and one with a 2.x entry point.
  for (bool Use3 : {true, false}) {
    TablesOptions Options;
    Options.SmbiosDumpPath = WriteDump(DumpFile(Table, Use3, Log, 2, 7));
    ASSERT_TRUE(Start(Options)) << Error;
    ExpectEntryPointsAgree();
    // The version comes from the dump; the built-in table would say 3.2.
    EXPECT_EQ(Ep2()->MajorVersion, 2);
    EXPECT_EQ(Ep2()->MinorVersion, 7);
    EXPECT_EQ(Ep2()->NumberOfSmbiosStructures, 4);  // three whole ones and the damaged rest
    const Bytes Published = TableOf3();
    ASSERT_EQ(Published.size(), Table.size());
    // Only the log address changed: it now points at the log's copy.
    UINT32 Address = 0;
    UINT16 Length = 0;
    ASSERT_TRUE(
        SmbiosMemoryMappedLog(Published.data() + Head.size(), Published.size() - Head.size(), &Address, &Length));
    EXPECT_EQ(Bytes(reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(Address)),
                    reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(Address)) + 8),
              Log);
    Bytes Restored = Published;
    // Puts the file offset back over the rebased address. If the result equals the table in the
    // file, nothing outside those four bytes has changed.
    std::memcpy(Restored.data() + Head.size() + SMBIOS_LOG_ADDRESS_OFFSET, &LogOffset, 4);
    EXPECT_EQ(Restored, Table);
    Stop();
  }
}

TEST_F(SmbiosServiceTest, UnusableDumpsAreRefused) {
  TablesOptions Options;
  // An anchor with nothing behind it: five bytes are too few for an entry point.
  Options.SmbiosDumpPath = WriteDump({'_', 'S', 'M', '3', '_'});
  EXPECT_FALSE(Start(Options));
  EXPECT_EQ(Error, "the SMBIOS dump " + Options.SmbiosDumpPath +
                       " is refused: offset 0x0: no SMBIOS entry point (\"_SM_\" or \"_SM3_\")");
  EXPECT_EQ(Ep3(), nullptr);
  // A refused dump stops the whole start, so the ACPI tables are missing too.
  EXPECT_EQ(Table(gEfiAcpiTableGuid), nullptr);
}

TEST_F(SmbiosServiceTest, ArenaAbove4GPublishesOnly3AndNoRsdt) {
  // The second argument places the memory for the tables above 4 GiB.
  ASSERT_TRUE(Start({}, true)) << Error;
  ASSERT_NE(Ep3(), nullptr);
  EXPECT_GE(Ep3()->TableAddress, 1ull << 32);
  EXPECT_EQ(Ep2(), nullptr);
  // The note comes from SmbiosPublisher::Publish, which wants a 2.x entry point here but cannot
  // make one.
  EXPECT_NE(DebugLogText().find("only the 3.0 entry point is published"), std::string::npos);
  const auto *Rsdp = static_cast<EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER *>(Table(gEfiAcpiTableGuid));
  ASSERT_NE(Rsdp, nullptr);
  // The RSDT is reached through a 32-bit address, so up here it is left out and only the 64-bit
  // XSDT remains.
  EXPECT_EQ(Rsdp->RsdtAddress, 0u);
  EXPECT_NE(Rsdp->XsdtAddress, 0u);
  EXPECT_EQ(Table(gEfiAcpi10TableGuid), nullptr);
}

}  // namespace
}  // namespace kapuhost::tables
