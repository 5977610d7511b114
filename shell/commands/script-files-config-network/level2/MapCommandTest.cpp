// map over stand-in storage devices: a SATA disk with two file-system partitions, a CD with a
// file system and the disk itself as a block device, named by the shell core's maps.

#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/Level2TestSupport.h"
#include "shell/commands/script-files-config-network/level2/MapCommand.h"

namespace {

using namespace level2test;

// A whole medium (or a partition) that counts the reads the map command makes.
struct FakeBlockIo {
  // This must stay the first member: the read callback turns the protocol pointer it is given back
  // into a FakeBlockIo.
  EFI_BLOCK_IO_PROTOCOL Protocol{};
  EFI_BLOCK_IO_MEDIA Media{};
  unsigned Reads = 0;
  // Partition ends up in LogicalPartition, the flag by which ProbeMedia decides whether to read
  // the medium.
  explicit FakeBlockIo(BOOLEAN Partition) {
    // A value other than zero shows that the caller really passes on the medium's own number.
    Media.MediaId = 7;
    Media.MediaPresent = TRUE;
    Media.LogicalPartition = Partition;
    Media.BlockSize = 512;
    // The protocol points into its own object, so a copied FakeBlockIo would still refer to the
    // medium of the first one.
    Protocol.Media = &Media;
    // The lambda captures nothing, as it must to become a plain function pointer, so it finds its
    // object through This.
    Protocol.ReadBlocks = [](EFI_BLOCK_IO_PROTOCOL *This, UINT32 MediaId, EFI_LBA Lba, UINTN Size, VOID *Buffer)
                              EFIAPI -> EFI_STATUS {
      auto *Self = reinterpret_cast<FakeBlockIo *>(This);
      EXPECT_EQ(MediaId, Self->Media.MediaId);
      EXPECT_EQ(Lba, 0u);
      EXPECT_EQ(Size, 0u);
      Self->Reads++;
      return EFI_SUCCESS;
    };
  }
};
// Keeps the cast in the read callback valid if members are ever moved.
static_assert(offsetof(FakeBlockIo, Protocol) == 0);

#pragma pack(push, 1)
// These structs are copied byte for byte into device path nodes after the node header, so they are
// packed.
struct SataFields {
  uint16_t Port, Multiplier, Lun;
};
struct AtapiFields {
  uint8_t Channel, Drive;
  uint16_t Lun;
};
// Packing matters here: the fields take 4 + 8 + 8 = 20 bytes, while natural alignment of the
// 64-bit members would normally put 4 bytes of padding after Entry.
struct CdromFields {
  uint32_t Entry;
  uint64_t Start, Size;
};
#pragma pack(pop)

// The path of the whole disk, which is also the beginning of each partition path below.
dp::Bytes SataDisk() {
  SataFields Sata{0, 0xFFFF, 0};
  return dp::Path({dp::PciRoot(0), dp::Pci(0x1F, 2), dp::Node(3, 18, &Sata, sizeof(Sata))});
}
dp::Bytes SataPartition(uint32_t Number) {
  // The first four bytes read as a little-endian number give the 0x04030201 seen in the expected
  // paths; the other twelve are zero.
  const uint8_t Signature[16] = {1, 2, 3, 4};
  SataFields Sata{0, 0xFFFF, 0};
  return dp::Path({dp::PciRoot(0), dp::Pci(0x1F, 2), dp::Node(3, 18, &Sata, sizeof(Sata)),
                   dp::HardDrive(Number, 2048 * Number, 2048, Signature, 1, 1)});
}
// The CD sits on PCI function 5 and the disk on function 2, so the CD sorts after both partitions
// and becomes FS2:.
dp::Bytes CdPath() {
  AtapiFields Atapi{1, 0, 0};
  CdromFields Cd{0, 0, 0};
  return dp::Path(
      {dp::PciRoot(0), dp::Pci(0x1F, 5), dp::Node(3, 1, &Atapi, sizeof(Atapi)), dp::Node(4, 2, &Cd, sizeof(Cd))});
}

// Sets up four named devices before each test. Handles are made in the order CD, partition 2,
// partition 1, disk, and the listings follow that order, which explains the row numbers used in
// the tests.
class MapTest : public Level2Test {
 protected:
  void SetUp() override {
    Level2Test::SetUp();
    // Installed out of order: the names follow the device paths, not the handles.
    Cd = AddDevice(CdPath(), &gEfiSimpleFileSystemProtocolGuid);
    Second = AddDevice(SataPartition(2), &gEfiSimpleFileSystemProtocolGuid);
    First = AddDevice(SataPartition(1), &gEfiSimpleFileSystemProtocolGuid);
    Disk = AddDevice(SataDisk(), &gEfiBlockIoProtocolGuid, &DiskIo.Protocol);
    // Runs after the last device is added, since names are given only to devices that exist at
    // this moment.
    ASSERT_EQ(CmdLibCreateInitialMappings(), EFI_SUCCESS);
  }
  // Puts the command name in front, as the command counts its names from position 1, then checks
  // the status and returns the output split into lines. The unsplit text stays in Output.
  std::vector<std::string> Map(std::vector<std::u16string> Arguments, SHELL_STATUS Expected = SHELL_SUCCESS) {
    Arguments.insert(Arguments.begin(), u"map");
    EXPECT_EQ(Run(RunMapCommand, Arguments), Expected);
    return Lines(Output);
  }

  // A whole medium, so map is expected to probe it. As a member it lives as long as the device
  // that refers to its protocol.
  FakeBlockIo DiskIo{FALSE};
  EFI_HANDLE Cd = nullptr, Second = nullptr, First = nullptr, Disk = nullptr;
};

// The ten leading spaces are the listing's indent; the test of the standard format cuts them off
// with substr(10).
const std::string kFirstPath =
    "          PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x04030201,0x800,0x800)";

TEST_F(MapTest, ListsEveryFileSystemThenTheBlockDevicesWithoutOne) {
  std::vector<std::string> Rows = Map({});
  // Devices in the order of their handles; their names in the order of their device paths.
  std::vector<std::string> Expected = {
      "Mapping table",
      "      FS2: Alias(s):CD1c0:",
      "          PciRoot(0x0)/Pci(0x1F,0x5)/Ata(0x0)/CDROM(0x0,0x0,0x0)",
      "      FS1: Alias(s):HD0a65535a2:",
      "          PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(2,MBR,0x04030201,0x1000,0x800)",
      "      FS0: Alias(s):HD0a65535a1:",
      kFirstPath,
      "     BLK0: Alias(s):",
      "          PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)",
  };
  EXPECT_EQ(Rows, Expected);
  // Each file system adds three directories, in the order of the FSn: numbers. The block device
  // adds none.
  EXPECT_EQ(Variable(u"path"),
            u"FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\;FS1:\\efi\\tools\\;FS1:\\efi\\boot\\;"
            u"FS1:\\;FS2:\\efi\\tools\\;FS2:\\efi\\boot\\;FS2:\\");
}

TEST_F(MapTest, SelectionsAndOrdersOfNames) {
  struct Case {
    std::vector<std::u16string> Arguments;
    std::vector<std::string> Names;  // the name rows only (every other row is a path)
  } Cases[] = {
      // Consistent names first, the default name among the aliases; BLK0: has none and is not shown.
      {{u"-c"}, {"    CD1c0: Alias(s):FS2:", "HD0a65535a2: Alias(s):FS1:", "HD0a65535a1: Alias(s):FS0:"}},
      {{u"-f"},
       {"      FS2: Alias(s):CD1c0:", "      FS1: Alias(s):HD0a65535a2:", "      FS0: Alias(s):HD0a65535a1:",
        "     BLK0: Alias(s):"}},
      // One header, hard disks, then CDs.
      {{u"-t", u"hd,cd"},
       {"      FS1: Alias(s):HD0a65535a2:", "      FS0: Alias(s):HD0a65535a1:", "      FS2: Alias(s):CD1c0:"}},
      {{u"-t", u"cd"}, {"      FS2: Alias(s):CD1c0:"}},
      // One device by any of its names, case and ':' aside.
      {{u"hd0a65535a2"}, {"      FS1: Alias(s):HD0a65535a2:"}},
      {{u"fs2:"}, {"      FS2: Alias(s):CD1c0:"}},
      {{u"blk*"}, {"     BLK0: Alias(s):"}},
  };
  for (Case &C : Cases) {
    std::vector<std::string> Rows = Map(C.Arguments);
    ASSERT_FALSE(Rows.empty());
    EXPECT_EQ(Rows[0], "Mapping table");
    std::vector<std::string> Names;
    // Row 0 is the header, and then each device has a name row and a path row, so the names are at
    // 1, 3, 5 and so on.
    for (size_t Index = 1; Index < Rows.size(); Index += 2) Names.push_back(Rows[Index]);
    EXPECT_EQ(Names, C.Names) << std::string(C.Arguments[0].begin(), C.Arguments[0].end());
  }
}

TEST_F(MapTest, StandardFormatRecords) {
  // The -sfo switch is declared with a value, so "x" is taken as that value and does not act as a
  // device name.
  std::vector<std::string> Rows = Map({u"-sfo", u"x"});
  ASSERT_EQ(Rows.size(), 5u);
  EXPECT_EQ(Rows[0], "ShellCommand,\"map\"");
  // Row 3 is partition 1, the third handle made. Its last field is empty because aliases are left
  // out when no single name is asked for.
  EXPECT_EQ(Rows[3], "Mappings,\"FS0:\",\"" + kFirstPath.substr(10) + "\",\"\"");
  EXPECT_EQ(Rows[4], "Mappings,\"BLK0:\",\"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)\",\"\"");
  // With a single name the aliases are in the record too.
  Rows = Map({u"-sfo", u"x", u"fs2"});
  ASSERT_EQ(Rows.size(), 2u);
  EXPECT_EQ(Rows[1].substr(0, 16), "Mappings,\"FS2:\",");
  // The last nine characters are the comma, two quotes and the six of CD1c0:.
  EXPECT_EQ(Rows[1].substr(Rows[1].size() - 9), ",\"CD1c0:\"");
}

TEST_F(MapTest, VerboseShowsHandleMediumAndCurrentDirectory) {
  ASSERT_EQ(ShellMapsSetCurDir(nullptr, u"fs2:\\boot"), EFI_SUCCESS);
  std::vector<std::string> Rows = Map({u"-v"});
  // One header and six rows for each of four devices: name, path, handle, media type, removable
  // and current directory. The CD's details are therefore rows 3 to 6, and partition 1 starts at
  // row 1 + 2 * 6 = 13.
  ASSERT_EQ(Rows.size(), 1u + 4 * 6);
  char Handle[64];
  snprintf(Handle, sizeof Handle, "         Handle:      [%02X]", unsigned(IndexFromHandle(Cd)));
  EXPECT_EQ(std::vector<std::string>(Rows.begin() + 3, Rows.begin() + 7),
            (std::vector<std::string>{Handle, "         Media Type:  CD-Rom", "         Removable:   No",
                                      "         Current Dir: FS2:\\boot"}));
  EXPECT_EQ(Rows[13], "      FS0: Alias(s):HD0a65535a1:");
  EXPECT_EQ(Rows[16], "         Media Type:  HardDisk");
  EXPECT_EQ(Rows[18], "         Current Dir: FS0:");
  EXPECT_EQ(Rows[22], "         Media Type:  Unknown");
}

TEST_F(MapTest, DeleteByNameOrPattern) {
  // The name is given in lower case to show that deletion ignores case. Only this name goes; FS1:
  // on the same device stays.
  Map({u"-d", u"hd0a65535a2:"});
  EXPECT_EQ(Output, "");
  EXPECT_EQ(ShellMapsDevicePathFromMap(u"HD0a65535a2:"), nullptr);
  EXPECT_NE(ShellMapsDevicePathFromMap(u"FS1:"), nullptr);
  // A pattern deletes the first matching name of every device.
  Map({u"-d", u"fs*"});
  for (const CHAR16 *Gone : {u"FS0:", u"FS1:", u"FS2:"}) EXPECT_EQ(ShellMapsDevicePathFromMap(Gone), nullptr);
  EXPECT_NE(ShellMapsDevicePathFromMap(u"CD1c0:"), nullptr);

  struct Case {
    std::vector<std::u16string> Arguments;
    SHELL_STATUS Status;
    std::string Output;
  } Cases[] = {
      {{u"-d", u"nosuch:"}, SHELL_INVALID_PARAMETER, "map: Cannot find mapped device - 'nosuch:'\r\n"},
      {{u"-d", u"fs0:", u"-v"}, SHELL_INVALID_PARAMETER, "map: Parameters conflict.\r\n"},
      {{u"-d", u"fs0:", u"-r"}, SHELL_INVALID_PARAMETER, "map: Parameters conflict.\r\n"},
      {{u"-d"}, SHELL_INVALID_PARAMETER, "map: Too few arguments.\r\n"},
  };
  for (Case &C : Cases) {
    C.Arguments.insert(C.Arguments.begin(), u"map");
    EXPECT_EQ(Run(RunMapCommand, C.Arguments), C.Status);
    EXPECT_EQ(Output, C.Output);
  }
  // The refused calls above must have deleted nothing more.
  EXPECT_NE(ShellMapsDevicePathFromMap(u"CD1c0:"), nullptr);
}

TEST_F(MapTest, ResetAndUpdateFindNewFileSystems) {
  // A new file system appears on the same SATA disk; -u names it without touching the others.
  FakeBlockIo Partition(TRUE);
  EFI_HANDLE Third = AddDevice(SataPartition(3), &gEfiBlockIoProtocolGuid, &Partition.Protocol);
  // Adds the file system to the handle that already has block I/O, so one device can get names of
  // both kinds.
  ASSERT_EQ(gBS->InstallProtocolInterface(&Third, &gEfiSimpleFileSystemProtocolGuid, EFI_NATIVE_INTERFACE, &Dummy),
            EFI_SUCCESS);
  std::vector<std::string> Rows = Map({u"-u", u"-f"});
  EXPECT_EQ(DiskIo.Reads, 1u);     // the whole disk is probed for a media change,
  EXPECT_EQ(Partition.Reads, 0u);  // its partitions are not
  // SetUp used FS0: to FS2:, so the new file system gets the next number, although its path sorts
  // before that of the CD.
  EXPECT_NE(ShellMapsDevicePathFromMap(u"FS3:"), nullptr);
  EXPECT_NE(ShellMapsDevicePathFromMap(u"HD0a65535a3:"), nullptr);
  EXPECT_NE(ShellMapsDevicePathFromMap(u"FS2:"), nullptr);

  // -r starts over: the new partition sorts between the others.
  Rows = Map({u"-r"});
  // Numbering now follows the sorted paths again: partitions 1 to 3 get FS0: to FS2: and the CD
  // moves from FS2: to FS3:.
  EXPECT_EQ(Rows[1], "      FS3: Alias(s):CD1c0:");
  EXPECT_EQ(Rows[7], "      FS2: Alias(s):HD0a65535a3:;BLK1:");
  EXPECT_EQ(ShellMapsDevicePathFromMap(u"FS4:"), nullptr);
  // The header and two rows for each of five devices, the bare disk included.
  EXPECT_EQ(Rows.size(), 1u + 2 * 5);
}

TEST_F(MapTest, AssignANewName) {
  // The name is given without a colon and must be listed with one.
  Map({u"mine", u"fs0:"});
  EXPECT_EQ(Lines(Output),
            (std::vector<std::string>{"Mapping table", "      FS0: Alias(s):HD0a65535a1:;mine:", kFirstPath}));
  EXPECT_NE(ShellMapsDevicePathFromMap(u"mine:"), nullptr);
  // A handle number (hexadecimal) names the device of that handle.
  char Hex[8];
  snprintf(Hex, sizeof Hex, "%X", unsigned(IndexFromHandle(Cd)));
  Map({u"x", std::u16string(Hex, Hex + strlen(Hex))});
  // The name was assigned as "x" and is looked up as "X:", so the added colon and a lookup that
  // ignores case are both tested.
  EFI_DEVICE_PATH_PROTOCOL *Mapped = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(ShellMapsDevicePathFromMap(u"X:"));
  ASSERT_NE(Mapped, nullptr);
  EXPECT_EQ(DevicePathSize(Mapped), DevicePathSize(DevicePathOfHandle(Cd)));
  // The paths are compared by content, so the test does not depend on the map keeping the same
  // pointer.
  EXPECT_EQ(memcmp(Mapped, DevicePathOfHandle(Cd), DevicePathSize(Mapped)), 0);

  // The cases reach different refusals. "fs0" is neither a hexadecimal number nor ends in a colon,
  // "FFFF" is a number that no handle has, and three names exceed the limit of two.
  struct Case {
    std::vector<std::u16string> Arguments;
    SHELL_STATUS Status;
    std::string Output;
  } Cases[] = {
      {{u"my-fs", u"fs0:"}, SHELL_INVALID_PARAMETER, "map: Invalid argument - 'my-fs'\r\n"},
      {{u":", u"fs0:"}, SHELL_INVALID_PARAMETER, "map: Invalid argument - ':'\r\n"},
      {{u"y", u"fs0"}, SHELL_INVALID_PARAMETER, "map: Invalid argument - 'fs0'\r\n"},
      {{u"y", u"fs9:"}, SHELL_INVALID_PARAMETER, "map: Invalid argument - 'fs9:'\r\n"},
      {{u"y", u"FFFF"}, SHELL_INVALID_PARAMETER, "map: Invalid argument - 'FFFF'\r\n"},
      {{u"a", u"b", u"c"}, SHELL_INVALID_PARAMETER, "map: Too many arguments.\r\n"},
      {{u"-z"}, SHELL_INVALID_PARAMETER, "map: Unknown flag - '-z'\r\n"},
      {{u"-t", u"xy"}, SHELL_INVALID_PARAMETER, "map: Invalid argument - 'xy'\r\n"},
  };
  for (Case &C : Cases) {
    C.Arguments.insert(C.Arguments.begin(), u"map");
    EXPECT_EQ(Run(RunMapCommand, C.Arguments), C.Status);
    EXPECT_EQ(Output, C.Output);
  }
}

TEST_F(MapTest, NothingFoundReplacesTheHeaderLine) {
  Bed.Keys("");
  // Puts a prompt line on the screen first, so the test can see that the message lands right below
  // it and does not overwrite it.
  ShellLibPrintAt(-1, -1, u"Shell> map nosuch\r\n");
  // A listing that finds nothing still returns success here, unlike -d with an unknown name.
  EXPECT_EQ(Run(RunMapCommand, {u"map", u"nosuch"}), SHELL_SUCCESS);
  EXPECT_EQ(Bed.Row(0), "Shell> map nosuch");
  EXPECT_EQ(Bed.Row(1), "map: Cannot find mapped device - 'nosuch'");
  EXPECT_EQ(Bed.Row(2), "");
  EXPECT_EQ(Run(RunMapCommand, {u"map", u"-t", u"fp"}), SHELL_SUCCESS);
  // The second message stands directly under the first, so neither run left a header row behind.
  EXPECT_EQ(Bed.Row(2), "map: No mapping found.");
}

TEST(MapListTest, SearchAndNameChecks) {
  struct Case {
    const CHAR16 *List;
    const CHAR16 *Target;
    BOOLEAN Pattern, Strip;
    // The whole name is expected even when Strip is set: "FS12:" is compared as "FS" but handed
    // back as "FS12:".
    const char16_t *Found;  // nullptr: no match
  } Cases[] = {
      {u"FS0:;HD0a65535a1:", u"HD0a65535a1:", FALSE, FALSE, u"HD0a65535a1:"},
      {u"FS0:;HD0a65535a1:", u"hd0a65535a1:", FALSE, FALSE, nullptr},  // exact compares keep case
      {u"FS0:;HD0a65535a1:", u"HD", FALSE, TRUE, nullptr},             // the 'a' stops the strip
      {u"FS0:;HD0a65535a1:", u"HD*", TRUE, TRUE, u"HD0a65535a1:"},
      {u"FS12:;BLK3:", u"BLK", FALSE, TRUE, u"BLK3:"},
      {u"FS12:;BLK3:", u"fs", TRUE, TRUE, u"FS12:"},
      {u"", u"*", TRUE, FALSE, nullptr},
  };
  for (Case &C : Cases) {
    CHAR16 *Found = nullptr;
    BOOLEAN Match = SearchMapList(C.List, C.Target, &Found, C.Pattern, C.Strip);
    EXPECT_EQ(Match, C.Found != nullptr) << std::string(C.Target, C.Target + StrLen(C.Target));
    if (Match) {
      EXPECT_EQ(std::u16string(Found), C.Found);
      // The caller owns the string, and there is one only after a match.
      PoolFree(Found);
    }
  }
  EXPECT_TRUE(IsAlnumPrefix(u"Mine2", 5));
  // Only the first two characters are looked at, so the '-' after them does not matter.
  EXPECT_TRUE(IsAlnumPrefix(u"ab-", 2));
  EXPECT_FALSE(IsAlnumPrefix(u"my-fs", 5));
  EXPECT_TRUE(IsAlnumPrefix(u"ab", 10));  // stops at the terminator
}

}  // namespace
