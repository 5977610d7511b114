// Reading dump files: both entry points, the bytes after the table, and refusals by offset.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "library/testing/TestSupport.h"
#include "platform/host/tables/TablesTestSupport.h"

namespace kapuhost::tables {
namespace {

using testing::DumpFile;
using testing::Join;
using testing::Structure;

// Checks the dump reader on files made in memory and on disk. DumpFile wraps this small table of
// two structures in either entry point. The refusal cases then damage one part of a good file and
// mend the checksums where a later check has to be reached. The last test covers what the file
// reader adds: the size limit and the path in its messages.
const Bytes kTable = Join({Structure(0, 0x14, 0, {"Kapu"}), Structure(127, 0, 1)});

TEST(SmbiosDumpFileTest, ReadsBothEntryPoints) {
  // Both layouts carry the same version, table and tail, so one set of expectations serves both.
  for (bool Use3 : {true, false}) {
    const Bytes File = DumpFile(kTable, Use3, {0xAA, 0xBB}, 2, 8);
    SmbiosDump Dump;
    std::string Error;
    ASSERT_TRUE(ParseSmbiosDump(File.data(), File.size(), Dump, Error)) << Error;
    EXPECT_EQ(Dump.Has3EntryPoint, Use3);
    EXPECT_EQ(Dump.Version.Major, 2);
    EXPECT_EQ(Dump.Version.Minor, 8);
    // The table starts at 0x20 in both layouts, behind an entry point of 0x18 or 0x1F bytes.
    EXPECT_EQ(Dump.TableOffset, 0x20u);
    EXPECT_EQ(Dump.Table, kTable);
    EXPECT_EQ(Dump.TailOffset, 0x20u + kTable.size());
    EXPECT_EQ(Dump.Tail, (Bytes{0xAA, 0xBB}));
  }
}

TEST(SmbiosDumpFileTest, RefusesWhatIsNotADumpNamingTheOffset) {
  const Bytes Good3 = DumpFile(kTable, true);
  const Bytes Good2 = DumpFile(kTable, false);
  // File is taken by value here and in the next two helpers, so the good dumps stay whole for the
  // other cases.
  auto Changed = [](Bytes File, size_t Offset, uint8_t Value) {
    File[Offset] = Value;
    return File;
  };
  // Changes that keep the checksum right, so the later checks are reached.
  auto Rechecked = [](Bytes File, size_t Offset, uint8_t Value, bool Use3) {
    File[Offset] = Value;
    if (Use3) {
      TableSetChecksum(File.data(), 0x18, 5);
    } else {
      // The inner checksum, at 0x10 + 5 = 0x15, must come first: it lies within the bytes that the
      // outer one sums.
      TableSetChecksum(File.data() + 0x10, 0x0F, 5);
      TableSetChecksum(File.data(), 0x1F, 4);
    }
    return File;
  };
  // Mends just the outer checksum, so the parser gets as far as the inner one and refuses there.
  auto OuterRechecked = [](Bytes File, size_t Offset, uint8_t Value) {
    File[Offset] = Value;
    TableSetChecksum(File.data(), 0x1F, 4);
    return File;
  };
  // Error is the start of the expected message. Writing 0x10 to 0x0D, the second byte of the 3.0
  // length, makes it at least 0x1000, far past the end. The same value at 0x19 turns the 2.x
  // address 0x20 into 0x1020. The empty table needs both low length bytes cleared. The cut file
  // has 0x1E bytes, one fewer than the 2.x structure, so its anchor is not even compared.
  struct Case {
    const char *Name;
    Bytes File;
    const char *Error;
  } Cases[] = {
      {"empty", {}, "offset 0x0: no SMBIOS entry point"},
      {"other anchor", Changed(Good3, 3, 'X'), "offset 0x0: no SMBIOS entry point"},
      {"3.0 checksum", Changed(Good3, 0x0B, 1), "offset 0x5: the 3.0 entry point's checksum"},
      {"2.x checksum", Changed(Good2, 0x0B, 1), "offset 0x4: the 2.x entry point's checksum"},
      {"2.x intermediate checksum", OuterRechecked(Good2, 0x15, 0x99),
       "offset 0x15: the 2.x entry point's intermediate checksum"},
      {"no _DMI_", Rechecked(Good2, 0x11, 'X', false), "offset 0x10: no \"_DMI_\""},
      {"3.0 entry length", Rechecked(Good3, 6, 0x10, true), "offset 0x6: the 3.0 entry point's length 0x10"},
      {"table past the end", Rechecked(Good3, 0x0D, 0x10, true), "offset 0x10: the structure table (0x"},
      {"table inside the entry point", Rechecked(Good3, 0x10, 0x08, true), "offset 0x10: the structure table"},
      {"2.x table past the end", Rechecked(Good2, 0x19, 0x10, false), "offset 0x18: the structure table"},
      {"empty table", Rechecked(Rechecked(Good3, 0x0C, 0, true), 0x0D, 0, true),
       "offset 0x10: the structure table is empty"},
      {"cut entry point", Bytes(Good2.begin(), Good2.begin() + 0x1E), "offset 0x0: no SMBIOS entry point"},
  };
  for (const Case &Each : Cases) {
    SmbiosDump Dump;
    std::string Error;
    EXPECT_FALSE(ParseSmbiosDump(Each.File.data(), Each.File.size(), Dump, Error)) << Each.Name;
    // Finding the text at position 0 makes this a prefix test, which leaves the sizes in the
    // messages open.
    EXPECT_EQ(Error.rfind(Each.Error, 0), 0u) << Each.Name << ": " << Error;
  }
}

TEST(SmbiosDumpFileTest, ReadsFilesBoundedAndNamesThem) {
  const std::string Folder = testsupport::MakeTempFolder("smbios-dump");
  ASSERT_FALSE(Folder.empty());
  const std::string Good = std::string(Folder) + "/good.bin";
  const std::string Large = std::string(Folder) + "/large.bin";
  const Bytes File = DumpFile(kTable, true);
  std::ofstream(Good, std::ios::binary).write(reinterpret_cast<const char *>(File.data()), File.size());
  {
    // The block closes the stream before the truncate below; buffered bytes would otherwise reach
    // the file later.
    std::ofstream Out(Large, std::ios::binary);
    Out.write(reinterpret_cast<const char *>(File.data()), File.size());
  }
  // Extends the file with zero bytes to one past the limit, without writing 16 MiB.
  ASSERT_EQ(truncate(Large.c_str(), kMaxSmbiosDumpBytes + 1), 0);

  SmbiosDump Dump;
  std::string Error;
  EXPECT_TRUE(ReadSmbiosDumpFile(Good, Dump, Error)) << Error;
  EXPECT_EQ(Dump.Table, kTable);
  // The large file starts with a good dump, so its size alone is the reason for refusal.
  EXPECT_FALSE(ReadSmbiosDumpFile(Large, Dump, Error));
  EXPECT_EQ(Error, "the SMBIOS dump " + Large + " is larger than 16 MiB");
  EXPECT_FALSE(ReadSmbiosDumpFile(std::string(Folder) + "/missing.bin", Dump, Error));
  EXPECT_EQ(Error, "cannot read the SMBIOS dump " + std::string(Folder) + "/missing.bin");
  // 0x1F bytes keep the whole 3.0 entry point but end before the table at 0x20, so the refusal
  // comes from the bounds check.
  ASSERT_EQ(truncate(Large.c_str(), 0x1F), 0);
  EXPECT_FALSE(ReadSmbiosDumpFile(Large, Dump, Error));
  // The reader puts the path in front and keeps the parser's offset.
  const std::string Refused = "the SMBIOS dump " + Large + " is refused: offset 0x10: the structure table";
  EXPECT_EQ(Error.rfind(Refused, 0), 0u) << Error;
  // Both files must go before rmdir can remove the folder.
  std::remove(Good.c_str());
  std::remove(Large.c_str());
  rmdir(Folder.c_str());
}

}  // namespace
}  // namespace kapuhost::tables
