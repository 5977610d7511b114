// mm, dmem and dblk through the runner, over kapu-host's PCI space (a fixture function), its
// ports, a disk image and the test's own memory.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/host/pci/HostPci.h"
#include "platform/host/storage/HostStorage.h"
#include "shell/commands/script-files-config-network/level2/FileCommandsTestSupport.h"

namespace filecommandstest {
namespace {

// The tests type command lines into the shell test bed, compare the printed text and result code
// with exact expectations, and then look at the memory or file behind them. Addresses go in
// through the unpadded form made here and are expected back in the sixteen-digit form. The rows of
// one Check build on each other, because a write in one row is read back in a later one. A test
// that needs PCI calls InstallPci first, and TearDown undoes it.
std::u16string Hex(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "%llX", (unsigned long long)Value);
  return testsupport::Wide(Text);
}
// Pads with zeros to sixteen capital digits, so 0xCFC becomes 0000000000000CFC, as the commands
// print addresses.
std::string Hex16(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "%016llX", (unsigned long long)Value);
  return Text;
}

// Holds what the commands act on: a PCI function made on demand, and a small array whose real
// address is put into the command lines.
class RawCommandsTest : public FileCommandsTest {
 protected:
  // A function at 00:03.0: vendor 1AF4, device 1041, its command register 0.
  void InstallPci() {
    Fixture = Bed.Folder.Path.string() + "-pci";  // beside FS0, as unique as it
    std::filesystem::create_directories(Fixture);
    std::vector<uint8_t> Config(256, 0);
    // The ids are stored low byte first, so a four-byte read at register 0 gives 0x10411AF4.
    Config[0] = 0xF4, Config[1] = 0x1A, Config[2] = 0x41, Config[3] = 0x10;
    // A nonzero byte at 0x3C gives the -pcie read something to tell apart from the zeros around
    // it.
    Config[0x3C] = 0x0B;
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before PciInstall is given its folder.
    std::ofstream(Fixture / "0000:00:03.0", std::ios::binary).write((const char *)Config.data(), Config.size());
    kapuhost::PciOptions Options;
    Options.Sources = {Fixture.string()};
    std::string Error;
    ASSERT_TRUE(kapuhost::PciInstall(Options, Error)) << Error;
    // Set only after the install succeeded, so TearDown never shuts down what was not started.
    PciInstalled = true;
  }
  void TearDown() override {
    if (PciInstalled) kapuhost::PciShutdown();
    // Fixture stays empty in tests that never call InstallPci, and then there is no folder to
    // remove.
    if (!Fixture.empty()) std::filesystem::remove_all(Fixture);
    FileCommandsTest::TearDown();
  }
  std::string ReadFixture() {
    std::ifstream In(Fixture / "0000:00:03.0", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }
  std::filesystem::path Fixture;
  bool PciInstalled = false;
  // The alignment lets the array be read with -w 8, as mm refuses an address that does not fit the
  // width. The bytes not listed are zero.
  alignas(8) uint8_t Memory[32] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
};

TEST_F(RawCommandsTest, MmReadsAndWritesMemory) {
  const uint64_t Address = (uint64_t)(uintptr_t)Memory;
  // The first row reads 11 22 33 44 as 0x44332211. Writing ABCD at offset 2 stores CD and then AB,
  // so the eight-byte read shows ABCD in the middle.
  Check({{u"mm " + Hex(Address) + u" -w 4 -n", "MEM  0x" + Hex16(Address) + " : 0x44332211\r\n", u"0x0"},
         {u"mm " + Hex(Address + 2) + u" -w 2 ABCD", "", u"0x0"},
         {u"mm " + Hex(Address) + u" -w 8 -n", "MEM  0x" + Hex16(Address) + " : 0x88776655ABCD2211\r\n", u"0x0"}});
  // Without -w the unit is one byte, so 1FF is too large. The -pci row fails with 0xE because this
  // test has not called InstallPci.
  Check({{u"mm " + Hex(Address) + u" 1FF", "mm: Invalid argument - '1FF'\r\n", u"0x2"},
         {u"mm 1001 -w 2", "mm: Address parameter 0000000000001001 is not aligned.\r\n", u"0x2"},
         {u"mm 1000 -w 3", "mm: Bad value - '3' for flag - '-w'\r\n", u"0x2"},
         {u"mm 1000 -w", "mm: Missing argument for flag - '-w'\r\n", u"0x2"},
         {u"mm 0 -mmio -io", "mm: Too many arguments.\r\n", u"0x2"},
         {u"mm", "mm: Too few arguments.\r\n", u"0x2"},
         {u"mm zz", "mm: Invalid argument - 'zz'\r\n", u"0x2"},
         {u"mm 0 -pci", "mm: Protocol - PciRootBridgeIo not found.\r\n", u"0xE"}});
  EXPECT_EQ(Memory[2], 0xCD);
  EXPECT_EQ(Memory[3], 0xAB);
}

TEST_F(RawCommandsTest, MmWalksFromThePromptUntilQ) {
  const uint64_t Address = (uint64_t)(uintptr_t)Memory;
  // An empty line moves on, a bad value asks again for the same unit, a value is written.
  Bed.WriteHostFile("keys.txt", redirecttest::Unicode(u"\r\nzz\r\n5A\r\nq\r\n"));
  // The keys go to the prompts in order: the empty line leaves byte 0, zz is refused at byte 1, 5A
  // is written there, and q answers the prompt for byte 2.
  RunWithoutLeak(u"mm " + Hex(Address) + u" < keys.txt");
  const std::string Output = Bed.Output();
  EXPECT_NE(Output.find("MEM  0x" + Hex16(Address) + " : 0x11 > "), std::string::npos) << Output;
  EXPECT_NE(Output.find("mm: Input had incorrect format"), std::string::npos) << Output;
  EXPECT_NE(Output.find("MEM  0x" + Hex16(Address + 2) + " : 0x33 > "), std::string::npos) << Output;
  // Had zz moved the walk on, 5A would have landed in Memory[2].
  EXPECT_EQ(Memory[1], 0x5A);
  EXPECT_EQ(Memory[2], 0x33) << "q ends the walk without writing";
  // An input that ends before a q ends the walk too.
  Bed.WriteHostFile("keys.txt", redirecttest::Unicode(u"\r\n"));
  RunWithoutLeak(u"mm " + Hex(Address) + u" < keys.txt");
  EXPECT_EQ(LastError(), u"0x0");
}

TEST_F(RawCommandsTest, MmReachesPciConfigurationSpaceAndPorts) {
  InstallPci();
  // Taken before the writes, for the comparison at the end of the test.
  const std::string Before = ReadFixture();
  // An address here is device << 16, function << 8 and register, so 30004 is device 3, register 4.
  // For the ports it is 80001800: the enable bit plus 3 << 11. The write to cf8 selects what the
  // read of cfc returns, so those rows must stay in order.
  Check({{u"mm 30000 -pci -w 4 -n", "PCI  0x0000000000030000 : 0x10411AF4\r\n", u"0x0"},
         {u"mm 30004 -pci -w 2 7", "", u"0x0"},
         {u"mm 30004 -pci -w 2 -n", "PCI  0x0000000000030004 : 0x0007\r\n", u"0x0"},
         {u"mm 30003C -pcie -n", "PCIE  0x000000000030003C : 0x0B\r\n", u"0x0"},
         // Through the configuration ports: address of 00:03.0 register 0, then its data.
         {u"mm cf8 -io -w 4 80001800", "", u"0x0"},
         {u"mm cfc -io -w 4 -n", "IO  0x0000000000000CFC : 0x10411AF4\r\n", u"0x0"},
         {u"mm 80 -io 5A", "", u"0x0"},
         {u"mm 80 -io -n", "IO  0x0000000000000080 : 0x5A\r\n", u"0x0"}});
  // Device 0x20 or function 8 would reach another function's registers.
  Check({{u"mm 200000 -pci -n", "mm: Address parameter 0000000000200000 is not a valid PCI/PCIE address.\r\n", u"0x2"},
         {u"mm 30800 -pci -n", "mm: Address parameter 0000000000030800 is not a valid PCI/PCIE address.\r\n", u"0x2"},
         {u"mm 1000000000000 -pci -n", "mm: Address parameter 0001000000000000 is not a valid PCI/PCIE address.\r\n",
          u"0x2"}});
  EXPECT_EQ(ReadFixture(), Before) << "writes change kapu-host's copy only";
}

TEST_F(RawCommandsTest, DmemDumpsTheSystemTableAndMemory) {
  RunWithoutLeak(u"dmem");
  std::string Output = Bed.Output();
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // output begins with the text. The size is hexadecimal: 78 is 120 bytes.
  EXPECT_EQ(Output.rfind("Memory Address " + Hex16((uint64_t)(uintptr_t)gST) + " 78 Bytes\r\n", 0), 0u) << Output;
  EXPECT_NE(Output.find("Valid EFI Header at Address " + Hex16((uint64_t)(uintptr_t)gST)), std::string::npos);
  EXPECT_NE(Output.find("Boot Services    " + Hex16((uint64_t)(uintptr_t)gST->BootServices)), std::string::npos);

  const uint64_t Address = (uint64_t)(uintptr_t)Memory;
  RunWithoutLeak(u"dmem " + Hex(Address) + u" 10");
  Output = Bed.Output();
  EXPECT_EQ(Output.rfind("Memory Address " + Hex16(Address) + " 10 Bytes\r\n", 0), 0u) << Output;
  EXPECT_NE(Output.find("11 22 33 44"), std::string::npos) << Output;
  // Plain memory must not be taken for a table with an EFI header.
  EXPECT_EQ(Output.find("Valid EFI Header"), std::string::npos);
  // The second row starts 0x10 bytes below the top of the address space, so a length of 0x20 would
  // wrap round to zero.
  Check({{u"dmem 800000000000 10", "dmem: Invalid argument - '800000000000'\r\n", u"0x2"},
         {u"dmem FFFFFFFFFFFFFFF0 20", "dmem: Invalid argument - 'FFFFFFFFFFFFFFF0'\r\n", u"0x2"},
         {u"dmem zz", "dmem: Invalid argument - 'zz'\r\n", u"0x2"},
         {u"dmem 1000 zz", "dmem: Invalid argument - 'zz'\r\n", u"0x2"},
         {u"dmem 1 2 3", "dmem: Too many arguments.\r\n", u"0x2"},
         {u"dmem -mmio 0 10", "dmem: Protocol - PciRootBridgeIo not found.\r\n", u"0xE"}});
}

TEST_F(RawCommandsTest, DmemReadsTheConfigurationWindowThroughTheRootBridge) {
  InstallPci();
  const kapuhost::PciEcam Ecam = kapuhost::PciEcamWindow();
  // In this window the device number starts at bit 15, not 16 as in the mm addresses: device 3 is
  // at offset 0x18000. The window is asked for only after InstallPci.
  RunWithoutLeak(u"dmem -mmio " + Hex(Ecam.Base + (3 << 15)) + u" 10");
  const std::string Output = Bed.Output();
  EXPECT_EQ(Output.rfind("Memory Mapped IO Address " + Hex16(Ecam.Base + (3 << 15)) + " 10 Bytes\r\n", 0), 0u)
      << Output;
  EXPECT_NE(Output.find("F4 1A 41 10"), std::string::npos) << Output;
}

TEST_F(RawCommandsTest, DblkDumpsBlocksOfAMappedDisk) {
  const std::filesystem::path Image = Bed.Folder.Path.string() + "-disk.img";
  {
    std::vector<uint8_t> Bytes(64 * 512, 0);
    // The text starts at byte 512, the first of block 1, so a dump of block 0 by mistake would
    // show only zeros.
    std::memcpy(Bytes.data() + 512, "SECOND BLOCK", 12);
    std::ofstream(Image, std::ios::binary).write((const char *)Bytes.data(), Bytes.size());
  }
  // The disk has to be there before map -r, which gives it the name blk0.
  ASSERT_NE(kapuhost::AddDiskImage(Image.string()), nullptr);
  ASSERT_EQ(Bed.Run(u"map -r"), EFI_SUCCESS);  // the new maps stay
  RunWithoutLeak(u"dblk blk0 1 1");
  const std::string Output = Bed.Output();
  EXPECT_EQ(Output.rfind("LBA 0000000000000001 Size 00000200 bytes BlkIo ", 0), 0u) << Output;
  // The codes are the letters SECOND.
  EXPECT_NE(Output.find("53 45 43 4F 4E 44"), std::string::npos) << Output;
  EXPECT_EQ(LastError(), u"0x0");
  // A block count of 0 is refused. nosuch is no mapping at all, while fs0 is one without BlockIo,
  // and the two get different messages.
  Check({{u"dblk blk0 0 0", "dblk: Invalid argument - '0'\r\n", u"0x2"},
         {u"dblk blk0 zz", "dblk: Invalid argument - 'zz'\r\n", u"0x2"},
         {u"dblk nosuch", "dblk: Invalid argument - 'nosuch'\r\n", u"0x2"},
         {u"dblk fs0", "dblk: Mapped device 'fs0' does not have protocol BlockIo\r\n", u"0x2"},
         {u"dblk", "dblk: Too few arguments.\r\n", u"0x2"}});
  // TearDown removes only the PCI folder, so the image is deleted here.
  std::filesystem::remove(Image);
}

}  // namespace
}  // namespace filecommandstest
