// smbiosview through the runner, over tables kapu-host publishes from dump files the test writes
// (both entry points, or one), and over kapu-host's own table.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/tables/TablesLib.h"
#include "platform/host/tables/HostTables.h"
#include "shell/commands/script-files-config-network/level2/FileCommandsTestSupport.h"
#include "tools/smbios/TestTable.h"

namespace filecommandstest {
namespace {

using Bytes = std::vector<uint8_t>;
using kapuhost::SmbiosStructureBuilder;

// The table version a test asks for. DumpFile looks at Major alone to pick the entry point format,
// so {3, 0} gives a 3.0 one and {2, 8} a 2.x one; Minor is just written into it.
struct Version {
  uint8_t Major;
  uint8_t Minor;
};

// A `dmidecode --dump-bin` file: the entry point at 0, the table at 0x20, then Tail. A 3.0 entry
// point for versions from 3.0 on, else a 2.x one.
Bytes DumpFile(const Bytes &Table, Version At, const Bytes &Tail = {}) {
  // Both entry point formats fit below 0x20 (a 2.x one takes 0x1F bytes, a 3.0 one 0x18), and the
  // bytes left over stay zero.
  constexpr uint32_t kTableOffset = 0x20;
  Bytes File(kTableOffset, 0);
  if (At.Major >= 3) {
    SMBIOS_TABLE_3_0_ENTRY_POINT Ep;
    // The 3.0 form carries a 32-bit table size and no structure count, so a table past 64 KiB can
    // be described here, and a reader has to find the end by walking.
    SmbiosFillEntryPoint3(&Ep, At.Major, At.Minor, 0, kTableOffset, (UINT32)Table.size());
    std::memcpy(File.data(), &Ep, sizeof Ep);
  } else {
    // The 2.x form also records how many structures there are and the size of the largest, so the
    // table is measured first.
    SMBIOS_TABLE_MEASURE Measure;
    SmbiosMeasureTable(Table.data(), Table.size(), &Measure);
    SMBIOS_TABLE_ENTRY_POINT Ep;
    // The table length is a 16-bit field here, so tables for this branch must stay below 64 KiB;
    // the cast would cut a longer one.
    SmbiosFillEntryPoint(&Ep, At.Major, At.Minor, kTableOffset, (UINT16)Table.size(), Measure.Structures,
                         Measure.MaxStructureSize);
    std::memcpy(File.data(), &Ep, sizeof Ep);
  }
  // File is exactly kTableOffset bytes long at this point, so appending puts the table at the
  // offset the entry point names.
  File.insert(File.end(), Table.begin(), Table.end());
  // Tail starts at file offset 0x20 + Table.size(). The event log tests compute their log address
  // from that, so nothing may be put between the table and Tail.
  File.insert(File.end(), Tail.begin(), Tail.end());
  return File;
}

// Type 127 with just the 4-byte header. The two zero bytes that close its empty string set make it
// 6 bytes in the table, the length the statistics test expects.
Bytes EndOfTable(uint16_t Handle) { return SmbiosStructureBuilder(127, 4, Handle).Bytes(); }

// Puts finished structures, each with its string set, back to back. The closing structure has
// handle 0xFEFF, which no test here gives to a structure of its own, so a query by handle does not
// hit it by accident. WithEnd false leaves the table unterminated for the damage tests.
Bytes Join(const std::vector<Bytes> &Structures, bool WithEnd = true) {
  Bytes Table;
  for (const Bytes &Structure : Structures) Table.insert(Table.end(), Structure.begin(), Structure.end());
  if (WithEnd) {
    const Bytes End = EndOfTable(0xFEFF);
    Table.insert(Table.end(), End.begin(), End.end());
  }
  return Table;
}

// Upper-case hex, zero-filled to at least Digits places. A longer value is not cut: Hex(0x101, 4)
// is "0101", while Hex(0x12C2B, 4) keeps all five digits, which the large-table test needs.
std::string Hex(uint64_t Value, int Digits) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "%0*llX", Digits, (unsigned long long)Value);
  return Text;
}

// Adds publishing and output checks to the command fixture. A test publishes a table, runs a line
// and looks at the text and at lasterror; one that publishes a second table calls TablesShutdown
// in between.
class SmbiosViewTest : public FileCommandsTest {
 protected:
  // Withdraws the table before the base fixture takes down the rest, so the next case in this
  // process starts with none published.
  void TearDown() override {
    kapuhost::TablesShutdown();
    FileCommandsTest::TearDown();
  }
  // Publishes File as kapu-host's SMBIOS table.
  void Publish(const Bytes &File, kapuhost::SmbiosEntryPoints Entry = kapuhost::SmbiosEntryPoints::Both) {
    // One file per process: CTest runs the cases side by side.
    const std::filesystem::path Path =
        Bed.Folder.Path.parent_path() / ("smbios-view-test-" + std::to_string(getpid()) + ".bin");
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before TablesInstall opens it.
    std::ofstream(Path, std::ios::binary).write((const char *)File.data(), (std::streamsize)File.size());
    kapuhost::TablesOptions Options;
    Options.SmbiosDumpPath = Path.string();
    Options.Entry = Entry;
    std::string Error;
    // A failed assertion here leaves Publish but not the calling test, which goes on and fails in
    // its own checks.
    ASSERT_TRUE(kapuhost::TablesInstall(Options, Error)) << Error;
    std::filesystem::remove(Path);
  }
  // Installs the host's tables with SMBIOS left out, which is how a test gets a platform where the
  // table lookup fails.
  void PublishNothing() {
    kapuhost::TablesOptions Options;
    Options.Smbios = false;
    std::string Error;
    ASSERT_TRUE(kapuhost::TablesInstall(Options, Error)) << Error;
  }
  // Runs the line and hands back what it printed. Bed.Output() still gives the same text until the
  // next run, and some tests read it again that way.
  std::string Run(const std::u16string &Line) {
    RunWithoutLeak(Line);
    return Bed.Output();
  }
  // Checks that each text occurs somewhere; neither order nor number of occurrences is tested.
  // EXPECT rather than ASSERT lets one run report all missing texts.
  static void ExpectHas(const std::string &Output, const std::vector<std::string> &Texts) {
    for (const std::string &Text : Texts) EXPECT_NE(Output.find(Text), std::string::npos) << Text << "\n" << Output;
  }
  // An empty output passes this check too, so it says something about the view mainly next to an
  // ExpectHas on the same output.
  static void ExpectLacks(const std::string &Output, const std::vector<std::string> &Texts) {
    for (const std::string &Text : Texts) EXPECT_EQ(Output.find(Text), std::string::npos) << Text << "\n" << Output;
  }
};

TEST_F(SmbiosViewTest, RefusesBadLinesAndAnsweresWithoutTables) {
  // A good table is in place, so the refusals below come from parsing the line and not from a
  // failed lookup.
  Publish(DumpFile(Join({SmbiosStructureBuilder(1, 0x1B, 0x100).Str(5, "Box").Bytes()}), {3, 2}));
  // Filters given together and stray words all count as too many arguments, while a filter without
  // its value names the flag. All of them end with 0x2, invalid parameter.
  Check({{u"smbiosview -t 17 -h 1A", "smbiosview: Too many arguments.\r\n", u"0x2"},
         {u"smbiosview -s -a", "smbiosview: Too many arguments.\r\n", u"0x2"},
         {u"smbiosview extra", "smbiosview: Too many arguments.\r\n", u"0x2"},
         {u"smbiosview -t", "smbiosview: Missing argument for flag - '-t'\r\n", u"0x2"},
         {u"smbiosview -h", "smbiosview: Missing argument for flag - '-h'\r\n", u"0x2"},
         {u"smbiosview -x", "smbiosview: Unknown flag - '-x'\r\n", u"0x2"}});
  // The good table has to go before the set without SMBIOS is installed; the lookup then fails
  // with 0xE, not found.
  kapuhost::TablesShutdown();
  PublishNothing();
  Check({{u"smbiosview", "Cannot get SMBIOS Table\r\n", u"0xE"}});
}

TEST_F(SmbiosViewTest, ShowsBothTablesOfOneTypeWithItsFields) {
  // Length 0x1B and handle 0x0100 come back in decimal in the dump, as 27 and 256. The byte at
  // 0x18 is the wake-up type, where 6 reads as Power Switch.
  SmbiosStructureBuilder System(1, 0x1B, 0x0100);
  System.Str(4, "Kapu").Str(5, "Test Box").Byte(0x18, 6).Str(0x19, "SKU-1").Str(0x1A, "Family-1");
  // The type 0 structure is there to be filtered out: its "BIOS Information" heading must not show
  // up under "-t 1". It also puts the type 1 structure at index 1.
  Publish(DumpFile(Join({SmbiosStructureBuilder(0, 0x18, 0).Str(4, "Vendor").Bytes(), System.Bytes()}), {3, 2}));
  const std::string Output = Run(u"smbiosview -t 1");
  ExpectHas(Output, {"Anchor String:        _SM_\r\n",
                     "SMBIOS 3.0 (64-bit) Entry Point Structure:", "QueryType   = 1\r\n", "QueryHandle = Random\r\n",
                     "ShowType    = SHOW_DETAIL\r\n", "Type=1, Handle=0x100\r\nDump Structure as:\r\nIndex=1,Length=0x",
                     "Structure Type: System Information\r\n", "Format part Len : 27\r\n", "Structure Handle: 256\r\n",
                     "ProductName: Test Box\r\n", "System Wakeup Type: Power Switch\r\n", "SKUNumber: SKU-1\r\n",
                     "Family: Family-1\r\n"});
  ExpectLacks(Output, {"BIOS Information"});
  // Both tables are shown: the 2.x one, then the 3.0 one, each with its query lines.
  size_t Queries = 0;
  // Counts occurrences by searching again from one past the last match; starting at At itself
  // would find the same one for ever.
  for (size_t At = Output.find("Query Structure"); At != std::string::npos; At = Output.find("Query Structure", At + 1))
    Queries++;
  EXPECT_EQ(Queries, 2u);
  EXPECT_EQ(Bed.Variable(u"lasterror"), u"0x0");
  // "-a" raises the level for every later run.
  ExpectHas(Run(u"smbiosview -a"), {"ShowType    = SHOW_ALL\r\n"});
  // No "-a" on this line, yet SHOW_ALL is expected: the level outlives the run that set it. Its
  // place after the "-a" run matters, since the first query above expects SHOW_DETAIL.
  ExpectHas(Run(u"smbiosview -t 0"), {"ShowType    = SHOW_ALL\r\n", "Vendor: Vendor\r\n"});
}

TEST_F(SmbiosViewTest, HandleQueriesShowOneStructure) {
  // Types 11 and 12 share handle 0x1A, to show which of two equal handles wins. One entry point
  // keeps the output to a single view, so the absence checks are not confused by a second one.
  Publish(DumpFile(Join({SmbiosStructureBuilder(11, 5, 0x10).Byte(4, 0).Bytes(),
                         SmbiosStructureBuilder(11, 5, 0x1A).Byte(4, 0).Bytes(),
                         SmbiosStructureBuilder(12, 5, 0x1A).Byte(4, 0).Bytes()}),
                   {3, 0}),
          kapuhost::SmbiosEntryPoints::Only3);
  // "1A" has no prefix but is read as hex. The first structure with that handle is shown and the
  // search ends there, so type 12 does not appear.
  std::string Output = Run(u"smbiosview -h 1A");
  ExpectHas(Output, {"QueryHandle = 0x1A\r\n", "Type=11, Handle=0x1A\r\n", "Index=0,"});
  ExpectLacks(Output, {"Type=12", "Handle=0x10\r\n"});
  // 10 is decimal: no structure has handle 10.
  ExpectLacks(Run(u"smbiosview -h 10"), {"Dump Structure"});
  // With the prefix the same digits mean 16, which is the handle of the first structure.
  ExpectHas(Run(u"smbiosview -h 0x10"), {"Type=11, Handle=0x10\r\n"});
  ExpectLacks(Run(u"smbiosview -h 0xFFFF"), {"Dump Structure"});
  // A query that matches nothing is not an error: 0xFFFF shows no structure and lasterror is still
  // 0.
  EXPECT_EQ(Bed.Variable(u"lasterror"), u"0x0");
  // Text that is no number ends up as type 255, which no structure here has, so the query lines
  // appear without a dump. The next check reads the output of this same run.
  ExpectLacks(Run(u"smbiosview -t zz"), {"Dump Structure"});
  ExpectHas(Bed.Output(), {"QueryType   = 255\r\n"});
  // A repeated handle: the walk by handle finds the first structure again, and the count bounds it.
  ExpectHas(Run(u"smbiosview -t 254"), {"QueryType   = Random \r\n", "Index=3,Length=0x7"});
  ExpectLacks(Bed.Output(), {"Type=12", "Index=4,"});
}

// The statistics table over a 3.0 table past 64 KiB: offsets are not cut to 16 bits.
TEST_F(SmbiosViewTest, StatisticsOfALargeTable) {
  std::vector<Bytes> Structures;
  // Each structure takes 5 header and field bytes, 250 characters, the string's zero and the set's
  // zero: 257 bytes, or 0x101. 300 of them come to 77100 bytes.
  const std::string Long(250, 'x');
  for (uint16_t Handle = 0; Handle < 300; Handle++) {
    SmbiosStructureBuilder Oem(11, 5, Handle);
    Oem.Byte(4, 1);
    Oem.AddString(Long);
    Structures.push_back(Oem.Bytes());
  }
  // Published through the 3.0 entry point alone, because the 16-bit length of a 2.x one cannot
  // hold this table.
  Publish(DumpFile(Join(Structures), {3, 2}), kapuhost::SmbiosEntryPoints::Only3);
  const std::string Output = Run(u"smbiosview -s");
  // The structures differ just in a fixed-width handle, so the size of the first one serves for
  // all offsets.
  const uint32_t Size = (uint32_t)Structures[0].size();
  // Statistics indexes start at 1, so index 300 is handle 299 (0x012B) at 299 * 257 = 76843, or
  // 0x12C2B. Cut to 16 bits that would read 0x2C2B. The end structure follows as index 301 at
  // 0x12D2C.
  ExpectHas(Output, {"Index=0001   Type=011   Handle=0x0000   Offset=0x0000   Length=0x" + Hex(Size, 4) + "\r\n",
                     "Index=0300   Type=011   Handle=0x012B   Offset=0x" + Hex(299 * Size, 4) + "   Length=",
                     "Index=0301   Type=127   Handle=0xFEFF   Offset=0x" + Hex(300 * Size, 4) + "   Length=0x0006"});
  // Guards the test's own premise: if the structures were made smaller, the offsets above would
  // fit 16 bits and prove nothing.
  EXPECT_GT(299u * Size, 0xFFFFu);
  EXPECT_EQ(Bed.Variable(u"lasterror"), u"0x0");
}

TEST_F(SmbiosViewTest, DamagedTablesEndCleanly) {
  // A 3.0 table without an end-of-table structure shows no 3.0 part.
  Publish(DumpFile(Join({SmbiosStructureBuilder(1, 0x1B, 1).Bytes()}, false), {3, 2}),
          kapuhost::SmbiosEntryPoints::Only3);
  // The missing end makes the 3.0 table count as not found, so even the intact type 1 structure in
  // it is not shown.
  EXPECT_EQ(Run(u"smbiosview"), "");
  EXPECT_EQ(Bed.Variable(u"lasterror"), u"0xE");
  kapuhost::TablesShutdown();
  // A length below 4 and a string set that runs off the end: the walk stops before them.
  Bytes Table = Join({SmbiosStructureBuilder(1, 0x1B, 1).Str(5, "Fine").Bytes()}, false);
  // Type 4 with a length byte of 2, less than the 4 bytes that type, length and handle take up.
  // Stepping by such a length would land inside the header.
  const Bytes Short = {4, 2, 2, 0, 'a', 'b', 0, 0};
  // Type 11 whose string "no end" runs to the last byte of the table, with neither the string's
  // zero nor the set's.
  const Bytes Unended = {11, 5, 3, 0, 1, 'n', 'o', ' ', 'e', 'n', 'd'};
  Table.insert(Table.end(), Short.begin(), Short.end());
  Table.insert(Table.end(), Unended.begin(), Unended.end());
  // Unlike the 3.0 table above, a 2.x table without an end structure is still shown up to the
  // damage, and the command succeeds.
  Publish(DumpFile(Table, {2, 8}), kapuhost::SmbiosEntryPoints::Only2);
  const std::string Output = Run(u"smbiosview");
  ExpectHas(Output, {"ProductName: Fine\r\n"});
  ExpectLacks(Output, {"Type=4,", "Type=11,"});
  EXPECT_EQ(Bed.Variable(u"lasterror"), u"0x0");
  // The statistics list the good structure and also hold a row of zeros, which is part of the
  // expected output for this damaged table.
  ExpectHas(Run(u"smbiosview -s"),
            {"Index=0001   Type=001", "Index=0000   Type=000   Handle=0x0000   Offset=0x0000   Length=0x0000"});
}

TEST_F(SmbiosViewTest, BreakEndsTheViewAsAborted) {
  // Two structures and both entry points, so that there is something left to skip within the first
  // table as well as a whole second one.
  Publish(DumpFile(Join({SmbiosStructureBuilder(11, 5, 1).Bytes(), SmbiosStructureBuilder(11, 5, 2).Bytes()}), {3, 2}));
  // Run returns only when the command is done, so the key press has to be waiting before it
  // starts.
  PressCtrlC();
  const std::string Output = Run(u"smbiosview");
  // 0x15 is the shell's aborted status. The break takes effect after the first structure: handle 2
  // is not printed and the 3.0 view does not begin.
  EXPECT_EQ(Bed.Variable(u"lasterror"), u"0x15");
  ExpectHas(Output, {"Type=11, Handle=0x1\r\n"});
  ExpectLacks(Output, {"Handle=0x2\r\n", "SMBIOS 3.0"});
}

// One structure's printed fields, shown from a table of the given version.
struct PrinterCase {
  // Shown by SCOPED_TRACE when a check fails, as the cases share one test body.
  const char *Name;
  // Decides which fields the printer may show and also which entry point the case is published
  // through.
  Version At;
  // The finished bytes with their string set. Its handle must be 0x20, the one the test asks for.
  Bytes Structure;
  std::vector<std::string> Has;
  // Texts that must be missing, mostly fields beyond the structure's length or newer than its
  // version.
  std::vector<std::string> Lacks;
};

// Ties each case to handle 0x20 and returns the builder, so fields can be chained on before
// Bytes().
SmbiosStructureBuilder Make(uint8_t Type, uint8_t Length) { return SmbiosStructureBuilder(Type, Length, 0x20); }

TEST_F(SmbiosViewTest, PrinterFieldsAndEdges) {
  // The longest memory device form: the 8 bytes at 0x4C end exactly at length 0x54, so this checks
  // the last field that still fits. Memory technology 3 at 0x28 reads as DRAM.
  SmbiosStructureBuilder Memory17(17, 0x54, 0x20);
  Memory17.Qword(0x4C, 0x123456789ABCDEF0ull).Byte(0x28, 3);
  // The 5 bytes up to the first entry, two whole entries of 5 bytes and 3 spare bytes, 18 in all.
  SmbiosStructureBuilder Additional(40, 0x05 + 5 + 5 + 3, 0x20);
  // The count claims 4 entries. Those at 5 and 10 have length 5, which leaves 0 value bytes and
  // gives "size=0". The one at 15 has length 0 and must stop the walk, or it would be printed and
  // never advance.
  Additional.Byte(4, 4).Raw(5, {5, 1, 0, 4, 0}).Raw(10, {5, 2, 0, 6, 0}).Raw(15, {0, 0, 0});
  // Several inputs pack bits. Voltage 0x8C has bit 7 set, so the low bits 12 are tenths of a volt.
  // Module size 0x83 is 2^3 MB with bit 7 for double-bank. Battery date 0x4A21 is day 1, month 1
  // and year 1980 + 37. Probe byte 0x63 holds status 3 over location 3. Family 0xFE sends the
  // printer to the 16-bit field at 0x28.
  const std::vector<PrinterCase> Cases = {
      {"voltage in tenths",
       {3, 2},
       Make(4, 0x30).Byte(0x11, 0x8C).Bytes(),
       {"Processor current voltage = (12/10)V\r\n"},
       {" 5V is supported"}},
      {"16-bit family",
       {2, 6},
       Make(4, 0x2A).Byte(6, 0xFE).Word(0x28, 0x101).Bytes(),
       {"Processor Family: ARMv8\r\n"},
       {}},
      {"8-bit family", {3, 2}, Make(4, 0x30).Byte(6, 0xC6).Bytes(), {"Processor Family: Core i7\r\n"}, {}},
      {"undefined family",
       {3, 2},
       Make(4, 0x30).Byte(6, 0xBE).Bytes(),
       {"Processor Family: Undefined processor family and type\r\n"},
       {}},
      {"short processor reads zeros",
       {3, 2},
       Make(4, 0x06).Bytes(),
       {"CurrentSpeed: 0\r\n", "Processor Upgrade: Undefined Value\r\n", "SocketDesignation: \r\n"},
       {"CoreCount"}},
      {"one bank", {3, 2}, Make(6, 0x0C).Byte(5, 0x1F).Bytes(), {"Bank 1(RAS# 1)\r\n"}, {}},
      {"two banks", {3, 2}, Make(6, 0x0C).Byte(5, 0x10).Bytes(), {"Banks 1 & 0(RAS# 1 & 0)\r\n"}, {}},
      {"module size",
       {3, 2},
       Make(6, 0x0C).Byte(9, 0x83).Bytes(),
       {"Installed Memory Size: Memory Size: 8 MB\r\nThe memory module has a Double-bank connection\r\n"},
       {}},
      // 2^40 does not fit: the shift count is taken modulo 32, as the processor does.
      {"module size past 31",
       {3, 2},
       Make(6, 0x0C).Byte(9, 0x28).Bytes(),
       {"Installed Memory Size: Memory Size: 256 MB\r\n"},
       {}},
      {"extension byte 2 of 2.3",
       {2, 3},
       Make(0, 0x14).Byte(0x13, 0xFF).Bytes(),
       {"BIOS Boot Specification supported\r\n", " Bits 2:7 are reserved for future assignment\r\n"},
       {"UEFI Specification", "Targeted"}},
      {"extension byte 2 of 2.7",
       {2, 7},
       Make(0, 0x18).Byte(0x13, 0x1F).Bytes(),
       {"The SMBIOS table describes a virtual machine\r\n", " Bits 5:7 are reserved"},
       {}},
      {"board of length 8", {3, 2}, Make(2, 8).Str(7, "SN").Bytes(), {"SerialNumber: SN\r\n"}, {"AssetTag"}},
      {"controller sizes",
       {3, 2},
       Make(5, 0x0F + 4).Byte(8, 3).Byte(0x0E, 2).Word(0x0F, 0x30).Word(0x11, 0x31).Bytes(),
       {"(per slot): 8 * 1 = 8 MB\r\n", "controller: 8 * 2 = 16 MB\r\n", "Handle1: 0x0030\r\n", "Handle2: 0x0031\r\n"},
       {}},
      {"controller slots past its length",
       {3, 2},
       Make(5, 0x0F + 2).Byte(0x0E, 200).Word(0x0F, 0x30).Bytes(),
       {"There are 200 Handles", "Handle1: 0x0030\r\n"},
       {"Handle2:"}},
      {"slot id in range",
       {3, 2},
       Make(9, 0x11).Byte(5, 4).Word(9, 15).Bytes(),
       {" the logical Micro Channel slot number is: 15\r\n"},
       {}},
      {"slot id out of range", {3, 2}, Make(9, 0x11).Byte(5, 4).Word(9, 16).Bytes(), {" error, not 1-15.\r\n"}, {}},
      {"long slot type is cut",
       {3, 2},
       Make(9, 0x11).Byte(5, 0x21).Bytes(),
       {"System Slot Type: PCI Express Mini 52-pin (CEM spec. 2.0) with bottom-side keep-outSystem Slot Data"},
       {}},
      {"group of length 5", {3, 2}, Make(14, 5).Str(4, "Grp").Bytes(), {"GroupName: Grp\r\n"}, {"ItemType"}},
      {"group items",
       {3, 2},
       Make(14, 8).Raw(5, {7, 0x34, 0x12}).Bytes(),
       {"ItemType 1: 7\r\n", "ItemHandle 1: 4660\r\n"},
       {}},
      {"no strings for a count",
       {3, 2},
       Make(11, 5).Byte(4, 2).Bytes(),
       {"StringCount: 2\r\n\r\n<null string>\r\n"},
       {}},
      {"string past the set",
       {3, 2},
       Make(1, 0x1B).Byte(4, 9).Str(5, "P").Bytes(),
       {"Manufacturer: \r\n", "ProductName: P\r\n"},
       {}},
      {"memory device 3.2 length 0x28",
       {3, 2},
       Make(17, 0x28).Bytes(),
       {"ConfiguredVoltage"},
       {"Memory Technology", "NonVolatileSize", "LogicalSize"}},
      {"memory device 3.2 length 0x54",
       {3, 2},
       Memory17.Bytes(),
       {"Memory Device - Memory Technology:  DRAM\r\n", "LogicalSize: 0x123456789ABCDEF0\r\n", "CacheSize: 0x0\r\n"},
       {}},
      {"extended mapped addresses",
       {2, 7},
       Make(20, 0x23).Qword(0x13, 0x100000000ull).Qword(0x1B, 0x1FFFFFFFFull).Bytes(),
       {"ExtendedStartingAddress: 0x100000000\r\n", "ExtendedEndingAddress: 0x1FFFFFFFF\r\n"},
       {}},
      {"battery date",
       {3, 2},
       Make(22, 0x1A).Word(0x12, 0x4A21).Bytes(),
       {"SBDS Manufacture Date: 01/01/2017\r\n"},
       {}},
      {"probe status and location",
       {3, 2},
       Make(26, 0x16).Byte(5, 0x63).Bytes(),
       {"Voltage Probe - Status: OK \r\n", "Voltage Probe - Location: Processor \r\n"},
       {}},
      {"boot status without line end", {3, 2}, Make(32, 0x0B).Bytes(), {" No errors detected\r\n"}, {}},
      {"power supply regulator", {3, 2}, Make(39, 0x16).Word(0x0E, 8 << 10).Bytes(), {"Type -  Regulator\r\n"}, {}},
      {"power supply reserved type", {3, 2}, Make(39, 0x16).Word(0x0E, 9 << 10).Bytes(), {"Type -  Reserved \r\n"}, {}},
      {"additional entries",
       {3, 2},
       Additional.Bytes(),
       {"Entry Length: 0x5\r\n", "size=0:\r\n", "Referenced Handle: 0x2\r\n"},
       {"Entry Length: 0x0"}},
      {"host interface of 3.1",
       {3, 1},
       Make(42, 0x08).Byte(4, 0x40).Byte(5, 2).Bytes(),
       {"MC Host Interface Type: Network Host Interface \r\n"},
       {"InterfaceTypeSpecificDataLength"}},
      {"host interface data cut to its length",
       {3, 2},
       Make(42, 0x08).Byte(5, 200).Bytes(),
       {"InterfaceTypeSpecificDataLength: 0xC8\r\n", "size=2:\r\n"},
       {}},
      {"undefined type",
       {3, 2},
       Make(200, 4).Bytes(),
       {"Structure Type:Undefined Value\r\n", "Structure Type undefined!\r\n"},
       {}},
      {"inactive", {3, 2}, Make(126, 4).Bytes(), {"Inactive structure --- Needn't interpret it.\r\n"}, {}},
  };
  // Every case gets a table of its own, withdrawn at the end of the round so the next one can be
  // installed.
  for (const PrinterCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Publishing through the one entry point that DumpFile wrote gives a single view, at exactly
    // the version the case names.
    Publish(DumpFile(Join({Case.Structure}), Case.At),
            Case.At.Major >= 3 ? kapuhost::SmbiosEntryPoints::Only3 : kapuhost::SmbiosEntryPoints::Only2);
    // Asking by handle keeps the end-of-table structure out of the output, where its text could
    // disturb the absence checks.
    const std::string Output = Run(u"smbiosview -h 0x20");
    ExpectHas(Output, Case.Has);
    ExpectLacks(Output, Case.Lacks);
    EXPECT_EQ(Bed.Variable(u"lasterror"), u"0x0");
    kapuhost::TablesShutdown();
  }
}

// A type 15 log read through its memory address: the records up to the end-of-log record; a
// record of length 0 ends the walk; an unknown century is an error for that record only.
TEST_F(SmbiosViewTest, EventLogRecords) {
  // Byte 1 of a record is its length, with bit 7 for "read": 0x92 is 18 bytes, already read. The
  // date and time that follow are BCD, so 0x85 is 1985 and 0x17 is 2017. The 1 at offset 8
  // announces a handle, stored low byte first as 34 12. The fifth record is sound, so it would be
  // printed if length 0 did not end the walk.
  Bytes Log = {0x01, 0x92, 0x85, 0x01, 0x02, 0x03, 0x04, 0x05, 0x01,
               0x34, 0x12, 0,    0,    0,    0,    0,    0,    0,  // read, 1985, handle
               0x02, 0x08, 0xA0, 0x01, 0x02, 0x03, 0x04, 0x05,     // year 0xA0: error
               0x03, 0x08, 0x17, 0x12, 0x31, 0x23, 0x59, 0x58,     // 2017
               0x04, 0x00, 0x17, 0x01, 0x01, 0x01, 0x01, 0x01,     // length 0: the end
               0x05, 0x08, 0x17, 0x01, 0x01, 0x01, 0x01, 0x01};
  // The fixed part takes 0x17 bytes, and the 2 more are the one log type descriptor added at 0x17
  // below.
  SmbiosStructureBuilder Structure(15, 0x17 + 2, 0x20);
  // In order: area length, header start 0, data start 0, access method 3 for memory-mapped, header
  // format 0 for none, and 1 descriptor. Header and data both start at 0, so the records begin
  // with the first log byte.
  Structure.Word(4, (uint16_t)Log.size()).Word(6, 0).Word(8, 0).Byte(0x0A, 3).Byte(0x14, 0).Byte(0x15, 1);
  Structure.Raw(0x17, {0x01, 0x01});
  // The address depends on the size of the joined table, so it is patched in afterwards. The
  // structure comes first, which makes its field offsets offsets into Table as well.
  Bytes Table = Join({Structure.Bytes()});
  // The log's address is its offset in the file; kapu-host moves the log and the address with it.
  const uint32_t LogOffset = 0x20 + (uint32_t)Table.size();
  // Stores the address low byte first, as the table format does: 0x41 becomes 41 00 00 00.
  for (unsigned Byte = 0; Byte < 4; Byte++)
    Table[SMBIOS_LOG_ADDRESS_OFFSET + Byte] = (uint8_t)(LogOffset >> (8 * Byte));
  // Log goes in as the tail, right at the offset just written.
  Publish(DumpFile(Table, {3, 2}, Log), kapuhost::SmbiosEntryPoints::Only3);
  const std::string Output = Run(u"smbiosview -t 15");
  ExpectHas(Output,
            {"Access method: Memory-mapped physical 32-bit address\r\n", "\r\nLog Header: No Header\r\n",
             "Log Header Len:  18\r\nThis record has been read\r\n", "Date/Time: 1985/01/02, 3:4:5\r\n",
             "Structure handle = 0x1234\r\n", "Date/Time: error", "Date/Time: 2017/12/31, 23:59:58\r\n",
             "Supported Event Log Type Descriptors 1:\r\n", "System Event Log Type:  Single-bit ECC memory error\r\n"});
  // The first text would come from the length-0 record or the one after it, the second from
  // printing year 0xA0 as if it were digits.
  ExpectLacks(Output, {"Date/Time: 2017/01/01", "Date/Time: 20A0"});
  EXPECT_EQ(Bed.Variable(u"lasterror"), u"0x0");
}

// Header start + area length below the data start: the log holds no records, whatever follows.
TEST_F(SmbiosViewTest, EventLogThatEndsBeforeItsDataIsEmpty) {
  // A well-formed 2017 record that would be printed if the area were read in spite of its limits.
  const Bytes Log = {0x01, 0x08, 0x17, 0x01, 0x01, 0x01, 0x01, 0x01};
  SmbiosStructureBuilder Structure(15, 0x17, 0x20);
  // Area length 4, header start 0, data start 6: the area ends at 4, before the data at 6. Taking
  // 6 from 4 without a check would wrap to a huge unsigned length.
  Structure.Word(4, 4).Word(6, 0).Word(8, 6).Byte(0x0A, 3);
  Bytes Table = Join({Structure.Bytes()});
  const uint32_t LogOffset = 0x20 + (uint32_t)Table.size();
  for (unsigned Byte = 0; Byte < 4; Byte++)
    Table[SMBIOS_LOG_ADDRESS_OFFSET + Byte] = (uint8_t)(LogOffset >> (8 * Byte));
  Publish(DumpFile(Table, {3, 2}, Log), kapuhost::SmbiosEntryPoints::Only3);
  const std::string Output = Run(u"smbiosview -t 15");
  // The heading still appears, so the view got as far as the records and found none.
  ExpectHas(Output, {"\r\nSystem Event Log records:\r\n"});
  ExpectLacks(Output, {"Date/Time:"});
}

// Every table kapu-smbios writes (each type in its variants, at each version, and the damaged
// ones), shown with every field: each view starts, and only a table without a reachable end
// gives "not found".
TEST_F(SmbiosViewTest, EveryTestTableIsShownToItsEnd) {
  // Each version is combined with each kind of damage, and the trace names the pair that failed.
  for (const char *Text : {"2.3", "2.6", "2.7", "3.0", "3.1", "3.2"}) {
    for (const std::string &DamageName : kapu::smbios::DamageNames()) {
      kapu::smbios::TestTableOptions Options;
      ASSERT_TRUE(kapu::smbios::ParseVersion(Text, Options.Version));
      ASSERT_TRUE(kapu::smbios::ParseDamage(DamageName, Options.Kind));
      SCOPED_TRACE(std::string(Text) + " " + DamageName);
      // BuildDumpFile returns a complete dump with its own entry point, so DumpFile is not
      // involved.
      Publish(kapu::smbios::BuildDumpFile(Options));
      const std::string Output = Run(u"smbiosview -a");
      // Holds even where the status is 0xE: the query lines are printed before the missing end is
      // noticed.
      EXPECT_NE(Output.find("Query Structure, conditions are:"), std::string::npos);
      // kapu-host publishes the 3.0 entry point too: a walk that stops before the end-of-table
      // structure finds no end inside the 3.0 table's size.
      const bool WithoutEnd = Options.Kind == kapu::smbios::Damage::NoEndOfTable ||
                              Options.Kind == kapu::smbios::Damage::StringSetOffTheEnd ||
                              Options.Kind == kapu::smbios::Damage::LengthBelowFour;
      // Other kinds of damage still let the walk reach the end structure and must leave lasterror
      // at 0.
      EXPECT_EQ(Bed.Variable(u"lasterror"), WithoutEnd ? u"0xE" : u"0x0");
      kapuhost::TablesShutdown();
    }
  }
}

TEST_F(SmbiosViewTest, KapuHostOwnTable) {
  // Default options, so the host publishes the table it makes itself. The checks name headings and
  // types rather than values, which are not set here.
  kapuhost::TablesOptions Options;
  std::string Error;
  ASSERT_TRUE(kapuhost::TablesInstall(Options, Error)) << Error;
  const std::string Output = Run(u"smbiosview -t 1");
  ExpectHas(Output, {"Structure Type: System Information\r\n", "System Wakeup Type:"});
  EXPECT_EQ(Bed.Variable(u"lasterror"), u"0x0");
  // Type 0 comes first and an end structure is present, so the statistics walk got through the
  // whole table.
  ExpectHas(Run(u"smbiosview -s"), {"Index=0001   Type=000", "Type=127"});
}

}  // namespace
}  // namespace filecommandstest
