// Map names, shell paths, device paths and current directories over kapu-host folder volumes.
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/files/ShellFilesTestSupport.h"
#include "shell/core/maps/ShellMaps.h"
#include "shell/core/testbed/ShellTestBed.h"

using namespace shellfilestest;

namespace {

// Takes ownership of a pool string: the text is copied, then the block is freed, so a test can
// compare a result inline without leaking it. A null result becomes the text "<null>", which lets
// a table of cases expect a failure in the same column as a path.
std::u16string Take(CHAR16 *Text) {
  if (Text == nullptr) return u"<null>";
  std::u16string Result(Text);
  PoolFree(Text);
  return Result;
}

class MapPathsTest : public HostShellTest {
 protected:
  void SetUp() override {
    HostShellTest::SetUp();
    Shell.UseVolumes();
    Shell.UseVariables();
    Volume0 = Folder.AddVolume("zero");
    Volume1 = Folder.AddVolume("one");
    ASSERT_NE(Volume0, nullptr);
    ASSERT_NE(Volume1, nullptr);
    Shell.GetEnv = shelltest::CachedShellVariable;  // as the shell protocol answers it
    // The null collation makes the maps locate a Unicode collation 2 protocol, and the null name
    // builder selects gShellConsistentNames.
    SHELL_MAPS_BINDINGS Bindings{&Shell, nullptr, nullptr};
    ShellMapsBind(&Bindings);
  }
  // Map entries and cached variables are pool blocks, so both lists must be released before the
  // live blocks are counted. Anything still counted then is a leak from the test or from the maps.
  void TearDown() override {
    CmdLibFreeMaps();
    ShellMapsBind(nullptr);
    FreeShellVariableList(&mShellVariableCache);
    EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
    HostShellTest::TearDown();
  }
  void MapBoth() {
    ASSERT_EQ(ShellMapsSetMap(DevicePathOfHandle(Volume0), u"FS0:"), EFI_SUCCESS);
    ASSERT_EQ(ShellMapsSetMap(DevicePathOfHandle(Volume1), u"FS1:"), EFI_SUCCESS);
  }
  // Reads "cwd" from the UEFI variable store and not from the shell's cache, so it shows what was
  // really written. The buffer holds 64 units; a longer value makes GetVariable fail and is
  // reported as "<missing>", just like an absent one.
  static std::u16string StoredCwd() {
    CHAR16 Data[64] = {};
    UINTN Size = sizeof(Data);
    if (EFI_ERROR(gRT->GetVariable((CHAR16 *)u"cwd", &gShellVariableVendorGuid, nullptr, &Size, Data))) {
      return u"<missing>";
    }
    return UnitsOf(Data, Size);
  }

  kapuhost::testing::HostFolder Folder{"mappaths"};
  EFI_HANDLE Volume0 = nullptr;
  EFI_HANDLE Volume1 = nullptr;
  shelltest::StandInShell Shell;  // its volumes and variables
};

TEST_F(MapPathsTest, SetMapAddsReplacesAndDeletes) {
  EFI_DEVICE_PATH_PROTOCOL *Path0 = DevicePathOfHandle(Volume0);
  EXPECT_EQ(ShellMapsSetMap(Path0, u"data"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellMapsSetMap(Path0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellMapsSetMap(nullptr, u"data:"), EFI_NOT_FOUND);
  ASSERT_EQ(ShellMapsSetMap(Path0, u"data:"), EFI_SUCCESS);
  // Names compare without case, so this replaces "data:" and the list still holds one entry. That
  // is why a single delete of "DATA:" further down leaves the list empty.
  ASSERT_EQ(ShellMapsSetMap(DevicePathOfHandle(Volume1), u"DATA:"), EFI_SUCCESS);  // replaces
  SHELL_MAP_ENTRY *Data = CmdLibFindMap(u"data:");
  ASSERT_NE(Data, nullptr);
  EXPECT_EQ(ShellMapsDevicePathFromMap(u"Data"), Data->DevicePath);  // the stored path, with ':' added
  EXPECT_EQ(ShellMapsDevicePathFromMap(u"other:"), nullptr);
  // Volume 0 is no longer mapped: no names, and the caller's pointer stays.
  EFI_DEVICE_PATH_PROTOCOL *Walk = Path0;
  EXPECT_EQ(ShellMapsMapFromDevicePath(&Walk), nullptr);
  EXPECT_EQ(Walk, Path0);
  // A path that leads to no file system or block device cannot be mapped.
  std::vector<UINT8> Loose = {1, 1, 6, 0, 0, 9, 0x7F, 0xFF, 4, 0};
  EXPECT_EQ(ShellMapsSetMap(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Loose.data()), u"x:"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellMapsSetMap(nullptr, u"DATA:"), EFI_SUCCESS);
  EXPECT_EQ(ShellMapsSetMap(nullptr, u"DATA:"), EFI_NOT_FOUND);
  EXPECT_TRUE(IsListEmpty(CmdLibMapList()));
}

TEST_F(MapPathsTest, NamesOfADevicePathAreJoined) {
  MapBoth();
  // FS1: was created between these two names but belongs to the other volume, so the joined text
  // skips it and keeps creation order.
  ASSERT_EQ(ShellMapsSetMap(DevicePathOfHandle(Volume0), u"HOME:"), EFI_SUCCESS);
  EFI_DEVICE_PATH_PROTOCOL *Walk = DevicePathOfHandle(Volume0);
  EXPECT_EQ(Take(ShellMapsMapFromDevicePath(&Walk)), u"FS0:;HOME:");
  // A match moves the caller's pointer to the end node; without a match it stays where it was.
  EXPECT_TRUE(IsDevicePathEnd(Walk));
  EXPECT_EQ(ShellMapsMapFromDevicePath(nullptr), nullptr);
}

TEST_F(MapPathsTest, ShellPathsAndDevicePathsTranslateBothWays) {
  MapBoth();
  ASSERT_EQ(StoreShellVariable(u"cwd", u"FS1:\\efi", SHELL_VARIABLE_VOLATILE), EFI_SUCCESS);
  struct Case {
    const CHAR16 *Path;
    std::u16string Back;
  } Cases[] = {
      {u"fs0:\\efi\\boot\\x.efi", u"FS0:\\efi\\boot\\x.efi"},
      {u"fs0:", u"FS0:\\"},
      {u"fs0:\\", u"FS0:\\"},
      {u"fs0:a", u"FS0:\\a"},  // one character after the map name is a file name, not the root
      {u"boot\\x.efi", u"FS1:\\efi\\boot\\x.efi"},
      {u"\\x", u"FS1:\\x"},
      {u"fs9:\\x", u"<null>"},
  };
  for (const Case &C : Cases) {
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = ShellMapsDevicePathFromFilePath(C.Path);
    // For "fs9:\x" the first call yields null, the second passes that on as null, and Take turns
    // it into "<null>". For "boot\x.efi" the directory in "cwd" is put in front, while "\x" starts
    // at the root of FS1: and drops "efi".
    EXPECT_EQ(Take(ShellMapsFilePathFromDevicePath(DevicePath)), C.Back);
    if (DevicePath != nullptr) PoolFree(DevicePath);
  }
  // Nodes other than file names cannot be part of a shell path.
  EFI_DEVICE_PATH_PROTOCOL *Odd = DevicePathAppend(DevicePathOfHandle(Volume0), DevicePathOfHandle(Volume1));
  // The path starts with volume 0, which is mapped, so the map lookup succeeds and it is the nodes
  // after the volume that cause the null.
  EXPECT_EQ(ShellMapsFilePathFromDevicePath(Odd), nullptr);
  PoolFree(Odd);
  // "cwd" lives in both the cache and the variable store, so both copies are removed before the
  // relative path is tried.
  FreeShellVariableList(&mShellVariableCache);
  gRT->SetVariable((CHAR16 *)u"cwd", &gShellVariableVendorGuid, 0, 0, nullptr);
  EXPECT_EQ(ShellMapsDevicePathFromFilePath(u"x"), nullptr);  // relative without "cwd"
}

TEST_F(MapPathsTest, CurrentDirectoriesAndCwd) {
  EXPECT_EQ(ShellMapsSetCurDir(nullptr, u"fs0:\\"), EFI_NOT_FOUND);  // nothing mapped
  EXPECT_EQ(ShellMapsGetCurDir(u"fs0:"), nullptr);
  MapBoth();
  struct Step {
    const CHAR16 *FileSystem;
    const CHAR16 *Directory;
    EFI_STATUS Expected;
    std::u16string Cwd;
  } Steps[] = {
      {nullptr, u"fs0:\\", EFI_SUCCESS, u"FS0:"},
      {nullptr, u"fs0:\\efi\\boot\\", EFI_SUCCESS, u"FS0:\\efi\\boot"},
      {nullptr, u"fs1:", EFI_SUCCESS, u"FS1:"},  // switches map, keeps its directory
      {nullptr, u"fs9:\\", EFI_NOT_FOUND, u"FS1:"},
      {u"fs0", u"a\\..\\tools", EFI_SUCCESS, u"FS1:"},  // not the current map: "cwd" stays
      {u"fs0:", u"x:\\y", EFI_INVALID_PARAMETER, u"FS1:"},
      {u"fs7:", u"y", EFI_INVALID_PARAMETER, u"FS1:"},
      {nullptr, nullptr, EFI_INVALID_PARAMETER, u"FS1:"},
      {nullptr, u"\\sub\\", EFI_SUCCESS, u"FS1:\\sub"},
      {nullptr, u"fs0:", EFI_SUCCESS, u"FS0:\\tools"},
  };
  // The steps share state and depend on their order. The fifth sets the directory of FS0: to
  // "tools" ("a\..\tools" with the parent step resolved) while FS1: is current, and only the last
  // step, a bare "fs0:", brings it into "cwd" as "FS0:\tools".
  for (const Step &S : Steps) {
    EXPECT_EQ(ShellMapsSetCurDir(S.FileSystem, S.Directory), S.Expected);
    // Checked after refused steps too: a failure must leave "cwd" as the step before left it.
    EXPECT_EQ(StoredCwd(), S.Cwd);
  }
  // FS1: is no longer current here but still has its own directory, and the name is accepted
  // without its ':'.
  EXPECT_EQ(Take(ShellMapsGetCurDir(u"fs1")), u"FS1:\\sub");
  EXPECT_EQ(Take(ShellMapsGetCurDir(u"FS0:")), u"FS0:\\tools");
  EXPECT_EQ(Take(ShellMapsGetCurDir(nullptr)), u"FS0:\\tools");
  EXPECT_EQ(Take(ShellMapsGetCurDir(u"fs5:")), u"<null>");
  EXPECT_EQ(std::u16string(CmdLibCurrentMapEntry()->MapName), u"FS0:");
}

TEST_F(MapPathsTest, TheRootOfAVolumeLeavesAnEmptyCurrentDirectory) {
  MapBoth();
  ASSERT_EQ(ShellMapsSetCurDir(nullptr, u"fs1:\\efi"), EFI_SUCCESS);
  ASSERT_EQ(ShellMapsSetCurDir(nullptr, u"fs1:\\"), EFI_SUCCESS);
  // Going to the root stores an empty string, which differs from the null of an entry whose
  // directory was never set.
  EXPECT_EQ(std::u16string(CmdLibFindMap(u"FS1:")->CurrentDirectoryPath), u"");
  EXPECT_EQ(StoredCwd(), u"FS1:");
  EXPECT_EQ(Take(ShellMapsGetCurDir(u"fs1:")), u"FS1:");
}

}  // namespace
