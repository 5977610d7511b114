// memmap, mode, sermode and setsize through the runner, over kapu-host's console, serial ports,
// folder volume and (for memmap's edge cases) a memory map of the test's own.
#include <cstring>
#include <filesystem>
#include <vector>

#include "Protocol/SerialIo.h"
#include "platform/host/console/serial/HostSerial.h"
#include "shell/commands/script-files-config-network/level2/FileCommandsTestSupport.h"
#include "shell/core/handle-parsing/HandleParsing.h"

namespace filecommandstest {
namespace {

using SettingsCommandsTest = FileCommandsTest;

// ---- memmap

// A map handed out by GetMemoryMap while a test runs, at a descriptor size above the record's.
struct FixtureMap {
  // EFI_MEMORY_DESCRIPTOR itself takes 40 bytes, so a reader that steps by its sizeof instead of
  // the reported size lands in the filler after the first record.
  static constexpr UINTN kDescriptorSize = 48;
  // Records lie back to back, so the size stays a multiple of kDescriptorSize.
  std::vector<UINT8> Bytes;
  // Grows the map by one slot of 0xA5 filler, then copies the record over its start. The last 8
  // bytes of each slot keep the filler, which would show up in the listing if a reader took them
  // for data.
  void Add(UINT32 Type, UINT64 Start, UINT64 Pages, UINT64 Attribute) {
    EFI_MEMORY_DESCRIPTOR Descriptor = {Type, Start, 0, Pages, Attribute};
    Bytes.resize(Bytes.size() + kDescriptorSize, 0xA5);
    std::memcpy(Bytes.data() + Bytes.size() - kDescriptorSize, &Descriptor, sizeof(Descriptor));
  }
};

// GetMemoryMap has no context argument, so the fake finds its map through this pointer; null makes
// it fail.
FixtureMap *gFixture = nullptr;

// Follows the usual two-call pattern: a call with too little room gets the needed size back, and a
// second call gets the map. Descriptor size, version and key are written before any check, so a
// caller has them even from a refused call.
EFI_STATUS EFIAPI FixtureGetMemoryMap(UINTN *Size, EFI_MEMORY_DESCRIPTOR *Map, UINTN *Key, UINTN *DescriptorSize,
                                      UINT32 *Version) {
  *DescriptorSize = FixtureMap::kDescriptorSize;
  *Version = 1;
  *Key = 1;
  if (gFixture == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  const UINTN Needed = gFixture->Bytes.size();
  // A null Map counts as too small whatever *Size says. The eight records of the listing test need
  // 8 * 48 = 384 bytes.
  if (*Size < Needed || Map == nullptr) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Map, gFixture->Bytes.data(), Needed);
  *Size = Needed;
  return EFI_SUCCESS;
}

// Puts the fake into the boot services table for the length of one test. GoogleTest builds a new
// fixture object per test, so Map starts empty each time.
class MemMapTest : public SettingsCommandsTest {
 protected:
  void SetUp() override {
    SettingsCommandsTest::SetUp();
    // Must be read before the entry is overwritten, or TearDown would put the fake back.
    Real = gBS->GetMemoryMap;
    gBS->GetMemoryMap = FixtureGetMemoryMap;
    gFixture = &Map;
  }
  void TearDown() override {
    // The real service returns before the base class tears down, and gFixture is cleared because
    // Map dies with this object.
    gBS->GetMemoryMap = Real;
    gFixture = nullptr;
    SettingsCommandsTest::TearDown();
  }
  FixtureMap Map;
  decltype(EFI_BOOT_SERVICES::GetMemoryMap) Real = nullptr;
};

// Traces rows to sums: 0x100 pages from 0x100000 are 0x100000 bytes, so the row ends at 0x1FFFFF
// and the summary shows 256 pages, 1,048,576 bytes. Unusable memory has a row but no summary line.
TEST_F(MemMapTest, ListsEveryDescriptorAndSumsTheTypes) {
  Map.Add(EfiConventionalMemory, 0x100000, 0x100, 0xF);
  Map.Add(0x80000001, 0x200000, 2, 0);
  // The attribute has its highest and lowest bits set, so a value cut to 32 bits would show in the
  // row.
  Map.Add(EfiMemoryMappedIO, 0xE0000000, 0x10000, 0x8000000000000001);
  Map.Add(15, 0x300000, 1, 0);
  // A second record of a type met before gets its own row but shares the summary line: 2 + 3 = 5
  // pages, 20,480 bytes.
  Map.Add(0x80000001, 0x400000, 3, 0);
  Map.Add(EfiUnusableMemory, 0x500000, 4, 0);
  Map.Add(EfiBootServicesData, 0x600000, 0, 0);  // zero pages: its end lies one below its start
  Map.Add(EfiLoaderCode, 0x700000, 0x1A, 0);
  RunWithoutLeak(u"memmap");
  EXPECT_EQ(Bed.Output(),
            "Type       Start            End              # Pages          Attributes\r\n"
            "Available  0000000000100000-00000000001FFFFF 0000000000000100 000000000000000F\r\n"
            "80000001   0000000000200000-0000000000201FFF 0000000000000002 0000000000000000\r\n"
            "MMIO       00000000E0000000-00000000EFFFFFFF 0000000000010000 8000000000000001\r\n"
            "0000000F   0000000000300000-0000000000300FFF 0000000000000001 0000000000000000\r\n"
            "80000001   0000000000400000-0000000000402FFF 0000000000000003 0000000000000000\r\n"
            "Unusable   0000000000500000-0000000000503FFF 0000000000000004 0000000000000000\r\n"
            "BS_Data    0000000000600000-00000000005FFFFF 0000000000000000 0000000000000000\r\n"
            "LoaderCode 0000000000700000-0000000000719FFF 000000000000001A 0000000000000000\r\n"
            " \r\n"
            "  Reserved  :              0 Pages (0 Bytes)\r\n"
            "  LoaderCode:             26 Pages (106,496 Bytes)\r\n"
            "  LoaderData:              0 Pages (0 Bytes)\r\n"
            "  BS_Code   :              0 Pages (0 Bytes)\r\n"
            "  BS_Data   :              0 Pages (0 Bytes)\r\n"
            "  RT_Code   :              0 Pages (0 Bytes)\r\n"
            "  RT_Data   :              0 Pages (0 Bytes)\r\n"
            "  ACPI_Recl :              0 Pages (0 Bytes)\r\n"
            "  ACPI_NVS  :              0 Pages (0 Bytes)\r\n"
            "  MMIO      :         65,536 Pages (268,435,456 Bytes)\r\n"
            "  MMIO_Port :              0 Pages (0 Bytes)\r\n"
            "  PalCode   :              0 Pages (0 Bytes)\r\n"
            "  Available :            256 Pages (1,048,576 Bytes)\r\n"
            "  Persistent:              0 Pages (0 Bytes)\r\n"
            "  0000000F  :              1 Pages (4,096 Bytes)\r\n"
            "  80000001  :              5 Pages (20,480 Bytes)\r\n"
            "              -------------- \r\n"
            // 256 + 26 + 1 + 5 pages: MMIO and unusable memory are no part of it.
            "Total Memory:              1 MB (1,179,648 Bytes)\r\n");
  EXPECT_EQ(LastError(), u"0x0");

  // In this format the rows of types 15 and 0x80000001 are left out, yet their pages still count
  // in the first summary figure, 1179648, the same total as in the table above. Row numbers are
  // unpadded hex, summary figures decimal bytes; 16384 is the four unusable pages.
  RunWithoutLeak(u"memmap -sfo");
  EXPECT_EQ(
      Bed.Output(),
      "ShellCommand,\"memmap\"\r\n"
      "MemoryMap,\"Available\",\"100000\",\"1FFFFF\",\"100\",\"F\"\r\n"
      "MemoryMap,\"MemoryMappedIO\",\"E0000000\",\"EFFFFFFF\",\"10000\",\"8000000000000001\"\r\n"
      "MemoryMap,\"UnusableMemory\",\"500000\",\"503FFF\",\"4\",\"0\"\r\n"
      "MemoryMap,\"BootServiceData\",\"600000\",\"5FFFFF\",\"0\",\"0\"\r\n"
      "MemoryMap,\"LoaderCode\",\"700000\",\"719FFF\",\"1A\",\"0\"\r\n"
      "MemoryMapSummary,\"1179648\",\"0\",\"0\",\"0\",\"0\",\"0\",\"106496\",\"0\",\"1048576\",\"268435456\",\"0\","
      "\"16384\",\"0\",\"0\",\"0\",\"0\"\r\n");
}

TEST_F(MemMapTest, ArgumentsAndAMissingMapAreReported) {
  // With no map set, the fake answers EFI_DEVICE_ERROR. The two malformed command lines must still
  // report their own error and not the map's.
  gFixture = nullptr;
  Check({{u"memmap", "memmap: Unable to get memory map\r\n", u"0xF"},
         {u"memmap extra", "memmap: Too many arguments.\r\n", u"0x2"},
         {u"memmap -x", "memmap: Unknown flag - '-x'\r\n", u"0x2"}});
}

// Runs on the plain fixture, so the host's own GetMemoryMap answers. Its contents are not fixed
// here, so only the frame of the listing is checked.
TEST_F(SettingsCommandsTest, MemMapReadsKapuHostsOwnMap) {
  RunWithoutLeak(u"memmap");
  const std::string Output = Bed.Output();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(Output.rfind("Type       Start", 0), 0u);
  EXPECT_NE(Output.find("\r\nAvailable  "), std::string::npos);
  EXPECT_NE(Output.find("Total Memory: "), std::string::npos);
  EXPECT_EQ(LastError(), u"0x0");
}

// ---- mode

TEST_F(SettingsCommandsTest, ModeListsMarksAndSwitches) {
  RunWithoutLeak(u"mode");
  const std::string Listing = Bed.Output();
  EXPECT_EQ(Listing.rfind("Available modes for console output device.\r\n", 0), 0u) << Listing;
  EXPECT_NE(Listing.find("  Col    80 Row    50   \r\n"), std::string::npos) << Listing;
  size_t Marks = 0;
  // Counts the asterisks that mark a mode as the current one; exactly one row may carry it.
  for (size_t At = Listing.find('*'); At != std::string::npos; At = Listing.find('*', At + 1)) Marks++;
  EXPECT_EQ(Marks, 1u);
  // kapu-host refuses QueryMode of its 132 x 60 mode: it is not listed and cannot be chosen.
  EXPECT_EQ(Listing.find("132"), std::string::npos);

  // Kept because the switch below changes the console itself; the last line of the test sets this
  // mode again for whatever runs next.
  const INT32 Before = gST->ConOut->Mode->Mode;
  Check({{u"mode 80 50", "", u"0x0"}});
  UINTN Columns = 0, Rows = 0;
  // Asks the console for its geometry, since a successful switch prints nothing that could be
  // checked.
  ASSERT_EQ(gST->ConOut->QueryMode(gST->ConOut, (UINTN)gST->ConOut->Mode->Mode, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Columns, 80u);
  EXPECT_EQ(Rows, 50u);
  // A column or row value that is not a number gives two messages, the bad argument and then the
  // failed match, while a wrong number of arguments gives one.
  Check({{u"mode 132 60", "mode: No matching mode found to set\r\n", u"0x2"},
         {u"mode 80 x", "mode: Invalid argument - 'x'\r\nmode: No matching mode found to set\r\n", u"0x2"},
         {u"mode 80", "mode: Too few arguments.\r\n", u"0x2"},
         {u"mode 1 2 3", "mode: Too many arguments.\r\n", u"0x2"}});
  ASSERT_EQ(gST->ConOut->SetMode(gST->ConOut, (UINTN)Before), EFI_SUCCESS);
}

// ---- sermode

class SerModeTest : public SettingsCommandsTest {
 protected:
  // The port goes first, so the base class does not tear down with a port still open over a file
  // in Bed.Folder.
  void TearDown() override {
    kapuhost::SerialShutdown();
    SettingsCommandsTest::TearDown();
  }
  // A port over a host file; its handle index as the shell shows it.
  std::string AddPort() {
    std::string Error;
    Port = kapuhost::AddSerialPort((Bed.Folder.Path / "com1").string(), Error);
    EXPECT_NE(Port, nullptr) << Error;
    // The port's handle is new, so the index list is rebuilt before the index is looked up.
    RefreshHandleIndexList();
    char Text[16];
    // At least two digits, as the shell's messages show it: index 0xA becomes "0A" here but "A" in
    // Listed.
    std::snprintf(Text, sizeof(Text), "%02zX", (size_t)IndexFromHandle(Port));
    return Text;
  }
  // Builds the line sermode should print from the port's live Mode record, so comparing two
  // results also tells whether a setting changed. AddPort must have run before.
  std::string Listed() {
    char Text[96];
    const EFI_SERIAL_IO_MODE *Mode = Serial()->Mode;
    static const char *kStop[] = {"Default", "1", "1.5", "2"};
    // Parity and StopBits are enumerators used as indexes: in UEFI parity 0 to 5 is default, none,
    // even, odd, mark, space, and stop bits 0 to 3 match kStop. The handle is cut to its low 32
    // bits.
    std::snprintf(Text, sizeof(Text), "%zX(%08X) - (%llu, %c, %u, %s)\r\n", (size_t)IndexFromHandle(Port),
                  (unsigned)(uintptr_t)Port, (unsigned long long)Mode->BaudRate, "DNEOMS"[Mode->Parity],
                  (unsigned)Mode -> DataBits, kStop[Mode->StopBits]);
    return Text;
  }
  EFI_SERIAL_IO_PROTOCOL *Serial() {
    EFI_SERIAL_IO_PROTOCOL *Protocol = nullptr;
    // EXPECT and not ASSERT, because a fatal assertion can be used only in a function that returns
    // void.
    EXPECT_EQ(gBS->HandleProtocol(Port, &gEfiSerialIoProtocolGuid, (VOID **)&Protocol), EFI_SUCCESS);
    return Protocol;
  }
  // Null until AddPort sets it.
  EFI_HANDLE Port = nullptr;
};

TEST_F(SerModeTest, ListsAndChangesOnePort) {
  // Must come before AddPort, while no port exists yet.
  Check({{u"sermode", "sermode: No serial ports found.\r\n", u"0x2"}});
  const std::u16string Handle = testsupport::Wide(AddPort());
  const std::string Default = Listed();
  EXPECT_NE(Default.find("(115200, N, 8, 1)"), std::string::npos) << Default;
  // With a single port, the bare command and the one naming the handle print the same line.
  Check({{u"sermode", Default, u"0x0"}, {u"sermode " + Handle, Default, u"0x0"}});

  const std::string Set = "Mode set on handle " + testsupport::Narrow(Handle) + " successfully.\r\n";
  Check({{u"sermode " + Handle + u" 9600 E 7 2", Set, u"0x0"}});
  EXPECT_NE(Listed().find("(9600, E, 7, 2)"), std::string::npos);
  // Five and six data bits are real settings of the device; one and a half stop bits go with five.
  Check({{u"sermode " + Handle + u" 9600 n 5 15", Set, u"0x0"}});
  // The argument 15 means one and a half stop bits, enumerator 2, which kStop spells "1.5". A
  // lower-case parity letter works like the upper-case one.
  EXPECT_NE(Listed().find("(9600, N, 5, 1.5)"), std::string::npos);
  Check({{u"sermode " + Handle + u" 9600 n 6 1", Set, u"0x0"}});
  Check(
      {{u"sermode " + Handle + u" 9600 n 8 15",
        "sermode: One or more of the new settings is not supported on handle " + testsupport::Narrow(Handle) + ".\r\n",
        u"0x3"}});
  // Still the 6 data bits and 1 stop bit of the last accepted change.
  EXPECT_NE(Listed().find("(9600, N, 6, 1)"), std::string::npos) << "a refused change leaves the port as it was";
}

TEST_F(SerModeTest, BadArgumentsChangeNothing) {
  const std::u16string Handle = testsupport::Wide(AddPort());
  const std::string Before = Listed();
  // The same unknown handle FFF ends in different errors: 0xE when listing, 0x2 when settings
  // follow it. Parity must be a single letter, so 'ev' is refused although it starts with a valid
  // one.
  Check({
      {u"sermode " + Handle + u" 9600", "sermode: Too few arguments.\r\n", u"0x2"},
      {u"sermode " + Handle + u" 9600 ev 7 2", "sermode: Invalid argument - 'ev'\r\n", u"0x2"},
      {u"sermode " + Handle + u" 9600 e 9 2", "sermode: Invalid argument - '9'\r\n", u"0x2"},
      {u"sermode " + Handle + u" 9600 e 7 3", "sermode: Invalid argument - '3'\r\n", u"0x2"},
      {u"sermode zz", "sermode: Invalid argument - 'zz'\r\n", u"0x2"},
      {u"sermode FFF", "sermode: No serial port or specified serial port found.\r\n", u"0xE"},
      {u"sermode FFF 9600 n 8 1", "sermode: Handle FFF is not a serial device handle.\r\n", u"0x2"},
      {u"sermode 1 2 3 4 5 6", "sermode: Too many arguments.\r\n", u"0x2"},
  });
  EXPECT_EQ(Listed(), Before);
}

// ---- setsize

TEST_F(SettingsCommandsTest, SetSizeCutsExtendsAndCreates) {
  Bed.WriteHostFile("a.txt", "0123456789");
  Bed.WriteHostFile("b.txt", "x");
  // The order matters: a.txt is emptied first and then grown to 0x10, so its old digits must not
  // come back. A size without 0x is read as decimal.
  Check({{u"setsize 0 a.txt", "Size changed on 'a.txt'.\r\n", u"0x0"},
         {u"setsize 5000 new.txt", "Size changed on 'new.txt'.\r\n", u"0x0"},
         {u"setsize 0x10 a.txt b.txt", "Size changed on 'a.txt'.\r\nSize changed on 'b.txt'.\r\n", u"0x0"}});
  EXPECT_EQ(std::filesystem::file_size(Bed.Folder.Path / "new.txt"), 5000u);
  // Sixteen zeros and no digits, while b.txt was never cut and keeps its x before 15 zeros.
  EXPECT_EQ(Bed.HostFile("a.txt"), std::string(16, '\0'));
  EXPECT_EQ(Bed.HostFile("b.txt"), std::string("x") + std::string(15, '\0'));
}

TEST_F(SettingsCommandsTest, SetSizeStopsAtTheFirstFileItCannotChange) {
  Bed.WriteHostFile("a.txt", "abc");
  // When the first path fails, a.txt behind it is not touched, and the message differs from that
  // of a later failure.
  Check({{u"setsize x a.txt", "setsize: A valid size must be specified\r\n", u"0x2"},
         {u"setsize 5", "setsize: Too few arguments.\r\n", u"0x2"},
         {u"setsize 1 no\\such\\dir.txt a.txt", "setsize: File not specified\r\n", u"0x2"}});
  EXPECT_EQ(Bed.HostFile("a.txt"), "abc");
  // Files are handled in order: a.txt is already cut to one byte when the bad path ends the run,
  // and that change is kept. The second a.txt is not reached, so its message is missing.
  Check({{u"setsize 1 a.txt no\\such\\dir.txt a.txt",
          "Size changed on 'a.txt'.\r\nsetsize: Cannot open file - 'no\\such\\dir.txt'\r\n", u"0x2"}});
  EXPECT_EQ(Bed.HostFile("a.txt"), "a");
}

}  // namespace
}  // namespace filecommandstest
