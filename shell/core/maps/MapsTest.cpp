// Map names, their order and the "path" variable, over handles installed in kapu-host.
#include <memory>

#include "Protocol/BlockIo.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/files/ShellFilesTestSupport.h"
#include "shell/core/maps/ShellMaps.h"
#include "shell/core/testbed/ShellTestBed.h"

using namespace shellfilestest;

namespace {

// A one-node path: Pci(Function, Device) and the end node.
std::vector<UINT8> PciPath(UINT8 Device) { return {1, 1, 6, 0, 0, Device, 0x7F, 0xFF, 4, 0}; }

// Copies the names in list order, so comparisons check the order of creation as well as the names.
// The copies stay valid after a rebuild frees the entries.
std::vector<std::u16string> MapNames() {
  std::vector<std::u16string> Names;
  LIST_NODE *List = CmdLibMapList();
  for (LIST_NODE *Node = GetFirstNode(List); !IsListEnd(List, Node); Node = GetNodeAfter(List, Node)) {
    // The list links point at the Link member inside each entry; BASE_CR steps back from there to
    // the entry itself.
    Names.push_back(BASE_CR(Node, SHELL_MAP_ENTRY, Link)->MapName);
  }
  return Names;
}

// Names every path "CN<device>:" after the device number of its Pci node.
EFI_STATUS BuildTable(EFI_DEVICE_PATH_PROTOCOL ***Table) {
  *Table = (EFI_DEVICE_PATH_PROTOCOL **)PoolAllocateZeroed(sizeof(VOID *));
  // One zeroed pointer is a table holding nothing but its NULL end mark. MakeName does not look at
  // it, but it is a real pool block, so a rebuild that skipped FreeTable would show up as a leak
  // in TearDown.
  return *Table != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}
CHAR16 *MakeName(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_DEVICE_PATH_PROTOCOL **Table) {
  // The node header takes bytes 0 to 3 and the function byte 4, so byte 5 is the device number
  // that PciPath put there.
  UINT8 Device = reinterpret_cast<UINT8 *>(DevicePath)[5];
  if (Device == 9) return nullptr;  // no consistent name for this one
  CHAR16 Name[] = u"CN0:";
  // Device 4 gives "CN4:". There is room for one digit, so device numbers must stay below 10.
  Name[2] = u'0' + Device;
  return (CHAR16 *)PoolAllocateCopy(sizeof(Name), Name);
}
EFI_STATUS FreeTable(EFI_DEVICE_PATH_PROTOCOL **Table) {
  PoolFree(Table);
  return EFI_SUCCESS;
}
constexpr SHELL_CONSISTENT_NAMES kConsistentNames = {BuildTable, MakeName, FreeTable};

class MapsTest : public HostShellTest {
 protected:
  void SetUp() override {
    HostShellTest::SetUp();
    Shell.UseVolumes();
    Shell.UseVariables();
    // With no builder given, the maps use the shell's own consistent names. A test that wants the
    // fixed "CN" names calls Bind again before it builds the maps.
    Bind(nullptr);
  }
  void TearDown() override {
    CmdLibFreeMaps();
    ShellMapsBind(nullptr);
    UefiLibForgetProtocols();
    kapuhost::testing::ExpectNoAssertions();
    EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
    HostShellTest::TearDown();
  }
  void Bind(const SHELL_CONSISTENT_NAMES *Names) {
    SHELL_MAPS_BINDINGS Bindings{&Shell, nullptr, Names};
    ShellMapsBind(&Bindings);
  }
  // A handle with Protocol (a dummy interface) and a Pci device path.
  void AddDevice(const EFI_GUID *Protocol, UINT8 Device) {
    // The installed interface is a pointer to these bytes, so Paths must own them for as long as
    // the handle is in use. Each vector sits behind its own pointer and does not move when Paths
    // grows.
    Paths.push_back(std::make_unique<std::vector<UINT8>>(PciPath(Device)));
    EFI_HANDLE Handle = nullptr;
    // Handle starts as null, so each call creates a new handle instead of adding to an earlier
    // one.
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Handle, Protocol, &Dummy, &gEfiDevicePathProtocolGuid,
                                                     Paths.back()->data(), nullptr),
              EFI_SUCCESS);
  }
  // An unmapped name gives 0xFF, which no test uses as a device number, so a missing map shows as
  // a failed comparison and not as a null access.
  UINT8 DeviceOf(const CHAR16 *MapName) {
    SHELL_MAP_ENTRY *Entry = CmdLibFindMap(MapName);
    return Entry == nullptr ? 0xFF : reinterpret_cast<UINT8 *>(Entry->DevicePath)[5];
  }

  shelltest::StandInShell Shell;  // its volumes and variables
  UINT64 Dummy = 0;
  std::vector<std::unique_ptr<std::vector<UINT8>>> Paths;
};

TEST_F(MapsTest, FileSystemsAreNamedInDevicePathOrderAndFillPath) {
  AddDevice(&gEfiSimpleFileSystemProtocolGuid, 2);  // installed first, sorts second
  AddDevice(&gEfiSimpleFileSystemProtocolGuid, 1);
  Shell.Variables[u"path"] = u"old";
  ASSERT_EQ(CmdLibCreateInitialMappings(), EFI_SUCCESS);
  // Each file system is followed by the shell's own consistent name (F: no medium is known).
  EXPECT_EQ(MapNames(), (std::vector<std::u16string>{u"FS0:", u"F0:", u"FS1:", u"F1:"}));
  EXPECT_EQ(DeviceOf(u"FS0:"), 1);
  EXPECT_EQ(DeviceOf(u"FS1:"), 2);
  // The first write empties "path", so the old value cannot remain in front of the new
  // directories.
  EXPECT_EQ(Shell.SetEnvCalls.front(), u"path=");
  EXPECT_EQ(Shell.Variables[u"path"],
            u"FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\;FS1:\\efi\\tools\\;FS1:\\efi\\boot\\;FS1:\\");
  SHELL_MAP_ENTRY *Entry = CmdLibFindMap(u"fs1:");
  ASSERT_NE(Entry, nullptr);
  EXPECT_EQ(Entry->CurrentDirectoryPath, nullptr);
  EXPECT_EQ(Entry->Flags, 0u);
}

TEST_F(MapsTest, BlockDevicesAreCountedOnTheirOwn) {
  AddDevice(&gEfiBlockIoProtocolGuid, 5);
  AddDevice(&gEfiSimpleFileSystemProtocolGuid, 7);
  // In path order the controllers are 3, 5 and 7, at table positions 0, 1 and 2. The file system
  // is on device 7, hence F2:, though it is the first of its kind and so FS0:.
  AddDevice(&gEfiBlockIoProtocolGuid, 3);
  ASSERT_EQ(CmdLibCreateInitialMappings(), EFI_SUCCESS);
  // Block devices get no consistent name, but their controllers count in the table: F2:.
  EXPECT_EQ(MapNames(), (std::vector<std::u16string>{u"FS0:", u"F2:", u"BLK0:", u"BLK1:"}));
  EXPECT_EQ(DeviceOf(u"blk0:"), 3);
  EXPECT_EQ(DeviceOf(u"BLK1:"), 5);
  EXPECT_EQ(Shell.Variables[u"path"], u"FS0:\\efi\\tools\\;FS0:\\efi\\boot\\;FS0:\\");
  // A second rebuild starts the numbers again.
  ASSERT_EQ(CmdLibCreateInitialMappings(), EFI_SUCCESS);
  // The same four names again show that the old entries were removed, not added to, and that both
  // counters went back to 0.
  EXPECT_EQ(MapNames(), (std::vector<std::u16string>{u"FS0:", u"F2:", u"BLK0:", u"BLK1:"}));
}

TEST_F(MapsTest, ConsistentNamesFollowTheirFileSystem) {
  Bind(&kConsistentNames);
  AddDevice(&gEfiSimpleFileSystemProtocolGuid, 4);
  AddDevice(&gEfiSimpleFileSystemProtocolGuid, 9);
  AddDevice(&gEfiSimpleFileSystemProtocolGuid, 2);
  ASSERT_EQ(CmdLibCreateInitialMappings(), EFI_SUCCESS);
  // Sorted by path the devices are 2, 4 and 9. MakeName returns null for 9, so FS2: has no
  // companion, yet the rebuild still succeeds.
  EXPECT_EQ(MapNames(), (std::vector<std::u16string>{u"FS0:", u"CN2:", u"FS1:", u"CN4:", u"FS2:"}));
  EXPECT_EQ(DeviceOf(u"cn4:"), 4);
  // Consistent names do not extend "path".
  EXPECT_EQ(Shell.Variables[u"path"].find(u"CN"), std::u16string::npos);
}

TEST_F(MapsTest, ARebuildKeepsTheCurrentMapThatCwdNames) {
  AddDevice(&gEfiSimpleFileSystemProtocolGuid, 1);
  AddDevice(&gEfiSimpleFileSystemProtocolGuid, 2);
  AddDevice(&gEfiBlockIoProtocolGuid, 3);
  ASSERT_EQ(CmdLibCreateInitialMappings(), EFI_SUCCESS);
  struct Case {
    std::u16string Cwd;
    EFI_STATUS Expected;
    const CHAR16 *Current;
  } Cases[] = {
      {u"fs1:\\dir", EFI_SUCCESS, u"FS1:"},
      {u"FS0:", EFI_SUCCESS, u"FS0:"},
      {u"fs7:\\gone", EFI_SUCCESS, nullptr},
      // A "cwd" without a map name is refused, but block devices are still mapped.
      {u"nomap", EFI_UNSUPPORTED, nullptr},
  };
  for (const Case &C : Cases) {
    // Each rebuild replaces the entries, so FS0: is looked up afresh. Making it current first
    // means that a null afterwards proves the rebuild cleared it.
    CmdLibSetCurrentMapEntry(CmdLibFindMap(u"FS0:"));
    Shell.Variables[u"cwd"] = C.Cwd;
    EXPECT_EQ(CmdLibCreateInitialMappings(), C.Expected);
    SHELL_MAP_ENTRY *Current = CmdLibCurrentMapEntry();
    if (C.Current == nullptr) {
      EXPECT_EQ(Current, nullptr);
    } else {
      ASSERT_NE(Current, nullptr);
      EXPECT_EQ(std::u16string(Current->MapName), C.Current);
    }
    EXPECT_NE(CmdLibFindMap(u"BLK0:"), nullptr);
  }
}

TEST_F(MapsTest, NoDeviceAtAllIsNotFound) {
  EXPECT_EQ(CmdLibCreateInitialMappings(), EFI_NOT_FOUND);
  EXPECT_TRUE(MapNames().empty());
}

TEST_F(MapsTest, EntriesAndDefaultNames) {
  auto Path = PciPath(1);
  auto *DevicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
  ASSERT_EQ(CmdLibAddMapAndPath(u"FS0:", DevicePath, FALSE), EFI_SUCCESS);
  // Adding does not look for an existing name: both entries stay in the list, which is why two
  // names are counted below.
  ASSERT_EQ(CmdLibAddMapAndPath(u"fs0:", DevicePath, FALSE), EFI_SUCCESS);
  SHELL_MAP_ENTRY *First = CmdLibFindMap(u"Fs0:");
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(std::u16string(First->MapName), u"FS0:");  // the first of equal names
  EXPECT_NE(First->DevicePath, DevicePath);            // an own copy
  EXPECT_EQ(CmdLibFindMap(u"fs1:"), nullptr);
  EXPECT_EQ(CmdLibAddMapAndPath(nullptr, DevicePath, FALSE), EFI_INVALID_PARAMETER);
  for (unsigned Fail = 1; Fail <= 3; Fail++) {
    testsupport::FailNextAllocations(Fail);
    // A failed add must undo whatever it had already allocated. The list must still hold two
    // entries afterwards, and TearDown would find a block left behind.
    EXPECT_EQ(CmdLibAddMapAndPath(u"X:", DevicePath, FALSE), EFI_OUT_OF_RESOURCES);
    // Switches the failures off again, so later allocations in this test succeed.
    testsupport::FailNextAllocations(0);
  }
  EXPECT_EQ(MapNames().size(), 2u);

  CmdLibSetCurrentMapEntry(First);
  // Deleting the current entry must also clear the current pointer, which would otherwise refer to
  // freed memory.
  CmdLibDeleteMap(First);
  EXPECT_EQ(CmdLibCurrentMapEntry(), nullptr);

  EXPECT_EQ(CmdLibCreateInitialMappings(), EFI_NOT_FOUND);  // resets the counters
  for (const CHAR16 *Expected : {u"FS0:", u"FS1:"}) {
    CHAR16 *Name = CmdLibNewDefaultMapName(FALSE);
    EXPECT_EQ(std::u16string(Name), Expected);
    PoolFree(Name);
  }
  // Two file system names have been handed out by now, but block devices have their own counter,
  // so this one still starts at 0.
  CHAR16 *Name = CmdLibNewDefaultMapName(TRUE);
  EXPECT_EQ(std::u16string(Name), u"BLK0:");
  PoolFree(Name);
}

}  // namespace
