// Maps, current directories and files through the protocol, over kapu-host folder volumes.
#include <filesystem>
#include <vector>

#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/protocol/ProtocolInternal.h"
#include "shell/core/protocol/ProtocolTestSupport.h"

namespace shellprotocoltest {
namespace {

class FileMembersTest : public ShellProtocolTest {
 protected:
  std::string HostText(const std::string &Relative) {
    std::ifstream In(Folder.Path / Relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(In), {});
  }
};

TEST_F(FileMembersTest, CurrentDirectoryFollowsTheMaps) {
  EXPECT_EQ(Shell().GetCurDir(nullptr), nullptr) << "nothing is mapped yet";
  EXPECT_EQ(Shell().SetCurDir(nullptr, u"fs0:\\"), EFI_NOT_FOUND);
  MapBoth();
  EXPECT_EQ(Shell().SetCurDir(nullptr, u"fs9:\\"), EFI_NOT_FOUND);
  EXPECT_EQ(Shell().SetCurDir(nullptr, u"x"), EFI_NOT_FOUND) << "no current map yet";

  // The root of a volume leaves its directory empty; "cwd" is the map name alone.
  ASSERT_EQ(Shell().SetCurDir(nullptr, u"fs0:\\"), EFI_SUCCESS);
  EXPECT_EQ(Text(Shell().GetEnv(u"cwd")), u"FS0:");
  EXPECT_EQ(Text(Shell().GetCurDir(nullptr)), u"FS0:");
  EXPECT_EQ(Text(Shell().GetCurDir(u"fs0:")), u"FS0:");

  ASSERT_EQ(Shell().SetCurDir(nullptr, u"fs1:\\tools\\.\\bin\\..\\"), EFI_SUCCESS);
  EXPECT_EQ(Text(Shell().GetCurDir(nullptr)), u"FS1:\\tools");
  // A bare map name switches maps and keeps that map's own directory.
  ASSERT_EQ(Shell().SetCurDir(nullptr, u"fs0:"), EFI_SUCCESS);
  EXPECT_EQ(Text(Shell().GetCurDir(nullptr)), u"FS0:");
  ASSERT_EQ(Shell().SetCurDir(nullptr, u"fs1:"), EFI_SUCCESS);
  EXPECT_EQ(Text(Shell().GetCurDir(nullptr)), u"FS1:\\tools");
  // With a file system the directory is rooted there; "cwd" changes only for the current map.
  ASSERT_EQ(Shell().SetCurDir(u"fs0:", u"efi\\boot"), EFI_SUCCESS);
  EXPECT_EQ(Text(Shell().GetCurDir(u"FS0:")), u"FS0:\\efi\\boot");
  EXPECT_EQ(Text(Shell().GetEnv(u"cwd")), u"FS1:\\tools");
}

TEST_F(FileMembersTest, MapMembersTranslatePaths) {
  MapBoth();
  EFI_DEVICE_PATH_PROTOCOL *Volume = DevicePathOfHandle(Volume1);
  EXPECT_EQ(Shell().GetDevicePathFromMap(u"fs1"), Shell().GetDevicePathFromMap(u"FS1:")) << "':' is added";
  ASSERT_NE(Shell().GetDevicePathFromMap(u"fs1:"), nullptr);
  EXPECT_EQ(DevicePathSize(Shell().GetDevicePathFromMap(u"fs1:")), DevicePathSize(Volume));
  EXPECT_EQ(Shell().GetDevicePathFromMap(u"fs5:"), nullptr);

  // The caller's pointer moves to the end node; the path itself is not changed.
  std::vector<UINT8> Before((UINT8 *)Volume, (UINT8 *)Volume + DevicePathSize(Volume));
  EFI_DEVICE_PATH_PROTOCOL *Cursor = Volume;
  EXPECT_EQ(Text(Shell().GetMapFromDevicePath(&Cursor)), u"FS1:");
  EXPECT_TRUE(IsDevicePathEnd(Cursor));
  EXPECT_EQ(std::vector<UINT8>((UINT8 *)Volume, (UINT8 *)Volume + Before.size()), Before);

  EFI_DEVICE_PATH_PROTOCOL *File = Shell().GetDevicePathFromFilePath(u"fs1:\\efi\\a.txt");
  ASSERT_NE(File, nullptr);
  CHAR16 *Back = Shell().GetFilePathFromDevicePath(File);
  EXPECT_EQ(Text(Back), u"FS1:\\efi\\a.txt");
  PoolFree(Back);
  PoolFree(File);

  // Removing and adding maps.
  EXPECT_EQ(Shell().SetMap(nullptr, u"fs1:"), EFI_SUCCESS);
  EXPECT_EQ(Shell().GetDevicePathFromMap(u"fs1:"), nullptr);
  EXPECT_EQ(Shell().SetMap(nullptr, u"fs1:"), EFI_NOT_FOUND);
  EXPECT_EQ(Shell().SetMap(Volume, u"data:"), EFI_SUCCESS);
  EXPECT_EQ(Text(Shell().GetCurDir(u"DATA:")), u"data:") << "found ignoring case, named as given";
}

TEST_F(FileMembersTest, FilesAreCreatedWrittenReadAndDeleted) {
  MapBoth();
  SHELL_FILE_HANDLE File = nullptr;
  // A missing directory is not made up: nothing is created.
  EXPECT_EQ(Shell().CreateFile(u"fs0:\\logs\\a.txt", 0, &File), EFI_NOT_FOUND);
  EXPECT_FALSE(fs::exists(Folder.Path / "zero" / "logs"));
  fs::create_directories(Folder.Path / "zero" / "logs");
  ASSERT_EQ(Shell().CreateFile(u"fs0:\\logs\\a.txt", 0, &File), EFI_SUCCESS);
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(Text(CmdLibPathOfFileHandle(File)), u"FS0:");
  char Data[] = "hello";
  UINTN Size = 5;
  ASSERT_EQ(Shell().WriteFile(File, &Size, Data), EFI_SUCCESS);
  ASSERT_EQ(Shell().FlushFile(File), EFI_SUCCESS);
  UINT64 Position = 0;
  ASSERT_EQ(Shell().GetFilePosition(File, &Position), EFI_SUCCESS);
  EXPECT_EQ(Position, 5u);
  ASSERT_EQ(Shell().SetFilePosition(File, 1), EFI_SUCCESS);
  char Read[8] = {};
  Size = sizeof(Read);
  ASSERT_EQ(Shell().ReadFile(File, &Size, Read), EFI_SUCCESS);
  EXPECT_EQ(std::string(Read, Size), "ello");
  UINT64 FileSize = 0;
  ASSERT_EQ(Shell().GetFileSize(File, &FileSize), EFI_SUCCESS);
  EXPECT_EQ(FileSize, 5u);
  EFI_FILE_INFO *Info = Shell().GetFileInfo(File);
  ASSERT_NE(Info, nullptr);
  EXPECT_EQ(std::u16string(Info->FileName), u"a.txt");
  PoolFree(Info);
  ASSERT_EQ(Shell().CloseFile(File), EFI_SUCCESS);
  EXPECT_EQ(CmdLibPathOfFileHandle(File), nullptr);
  EXPECT_EQ(HostText("zero/logs/a.txt"), "hello");

  // Relative to the current directory.
  ASSERT_EQ(Shell().SetCurDir(nullptr, u"fs0:\\logs"), EFI_SUCCESS);
  ASSERT_EQ(Shell().OpenFileByName(u"a.txt", &File, EFI_FILE_MODE_READ), EFI_SUCCESS);
  ASSERT_EQ(Shell().CloseFile(File), EFI_SUCCESS);

  ASSERT_EQ(Shell().DeleteFileByName(u"fs0:\\logs\\a.txt"), EFI_SUCCESS);
  EXPECT_FALSE(fs::exists(Folder.Path / "zero" / "logs" / "a.txt"));
  // A file that is not there is not created just to be deleted.
  EXPECT_EQ(Shell().DeleteFileByName(u"fs0:\\logs\\gone.txt"), EFI_NOT_FOUND);
  EXPECT_FALSE(fs::exists(Folder.Path / "zero" / "logs" / "gone.txt"));
  EXPECT_EQ(Shell().OpenFileByName(u"fs0:\\nothing", &File, EFI_FILE_MODE_READ), EFI_NOT_FOUND);
  EXPECT_EQ(File, nullptr);
  EXPECT_EQ(Shell().OpenFileByName(u"fs7:\\x", &File, EFI_FILE_MODE_READ), EFI_NOT_FOUND);
}

// A device path with one file node per item: a missing inner item is created as a directory
// when the caller creates, and other kinds of node after the volume are refused.
TEST_F(FileMembersTest, DevicePathNodesOpenItemByItem) {
  MapBoth();
  auto FileNode = [](const std::u16string &Name) {
    std::vector<UINT8> Node(4 + (Name.size() + 1) * 2, 0);
    Node[0] = MEDIA_DEVICE_PATH;
    Node[1] = MEDIA_FILEPATH_DP;
    Node[2] = (UINT8)Node.size();
    memcpy(Node.data() + 4, Name.c_str(), Name.size() * 2);
    return Node;
  };
  EFI_DEVICE_PATH_PROTOCOL *Volume = DevicePathOfHandle(Volume0);
  std::vector<UINT8> Path((UINT8 *)Volume, (UINT8 *)Volume + DevicePathSize(Volume) - 4);
  for (auto &Node : {FileNode(u"\\new"), FileNode(u"deep"), FileNode(u"x.txt")}) {
    Path.insert(Path.end(), Node.begin(), Node.end());
  }
  std::vector<UINT8> Odd = Path;  // the same with a hardware node after the volume
  Path.insert(Path.end(), {0x7F, 0xFF, 4, 0});
  SHELL_FILE_HANDLE File = nullptr;
  EXPECT_EQ(OpenFileByDevicePathNodes((EFI_DEVICE_PATH_PROTOCOL *)Path.data(), &File, EFI_FILE_MODE_READ, 0),
            EFI_NOT_FOUND);
  ASSERT_EQ(OpenFileByDevicePathNodes((EFI_DEVICE_PATH_PROTOCOL *)Path.data(), &File,
                                      EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0),
            EFI_SUCCESS);
  EXPECT_TRUE(fs::is_directory(Folder.Path / "zero" / "new" / "deep"));
  EXPECT_TRUE(fs::is_regular_file(Folder.Path / "zero" / "new" / "deep" / "x.txt"));
  EXPECT_EQ(Text(CmdLibPathOfFileHandle(File)), u"FS0:");
  ASSERT_EQ(Shell().CloseFile(File), EFI_SUCCESS);

  Odd.insert(Odd.end(), {1, 1, 6, 0, 0, 1, 0x7F, 0xFF, 4, 0});
  EXPECT_EQ(OpenFileByDevicePathNodes((EFI_DEVICE_PATH_PROTOCOL *)Odd.data(), &File, EFI_FILE_MODE_READ, 0),
            EFI_UNSUPPORTED);
  EXPECT_EQ(OpenFileByDevicePathNodes((EFI_DEVICE_PATH_PROTOCOL *)Path.data(), nullptr, EFI_FILE_MODE_READ, 0),
            EFI_INVALID_PARAMETER);
}

TEST_F(FileMembersTest, SpecialNamesOpenTheShellFiles) {
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters{};
  Parameters.StdIn = &StdInFile;
  ShellInfoObject.NewShellParametersProtocol = &Parameters;
  constexpr UINT64 R = EFI_FILE_MODE_READ, W = EFI_FILE_MODE_WRITE;
  struct Case {
    const CHAR16 *Name;
    UINT64 Mode;
    EFI_STATUS Status;
    SHELL_FILE_HANDLE Expected;
  } Cases[] = {
      {u">i", R, EFI_SUCCESS, &StdInFile},
      {u">i", R | W, EFI_INVALID_PARAMETER, nullptr},
      {u">o", W, EFI_SUCCESS, &StdOutFile},
      {u">o", R | W, EFI_INVALID_PARAMETER, nullptr},
      {u">e", W, EFI_SUCCESS, &StdErrFile},
      {u">e", R, EFI_INVALID_PARAMETER, nullptr},
      {u"NUL", R | W, EFI_SUCCESS, &NulFile},
      {u"null", R, EFI_SUCCESS, &NulFile},
      {u"nUlL", W, EFI_SUCCESS, &NulFile},
      {u">O", W, EFI_NOT_FOUND, nullptr},  // the redirection names compare exactly
  };
  for (auto &C : Cases) {
    SHELL_FILE_HANDLE File = (SHELL_FILE_HANDLE)1;
    EXPECT_EQ(Shell().OpenFileByName(C.Name, &File, C.Mode), C.Status)
        << std::string(C.Name, C.Name + StrLen(C.Name)) << " mode " << C.Mode;
    EXPECT_EQ(File, C.Expected);
  }
}

TEST_F(FileMembersTest, VariableFilesKeepNonVolatileVariablesReadOnly) {
  ASSERT_EQ(Shell().SetEnv(u"kept", u"disk", FALSE), EFI_SUCCESS);
  ASSERT_EQ(Shell().SetEnv(u"temp", u"ram", TRUE), EFI_SUCCESS);
  SHELL_FILE_HANDLE File = nullptr;
  EXPECT_EQ(Shell().OpenFileByName(u">vkept", &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Shell().CreateFile(u">vkept", 0, &File), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Shell().OpenFileByName(u">vkept", &File, EFI_FILE_MODE_READ), EFI_SUCCESS);
  ASSERT_EQ(Shell().CloseFile(File), EFI_SUCCESS);

  ASSERT_EQ(Shell().CreateFile(u">vtemp", 0, &File), EFI_SUCCESS);
  UINTN Size = 4;
  ASSERT_EQ(Shell().WriteFile(File, &Size, (VOID *)u"++"), EFI_SUCCESS);
  ASSERT_EQ(Shell().CloseFile(File), EFI_SUCCESS);
  EXPECT_EQ(Text(Shell().GetEnv(u"temp")), u"ram++");
  EXPECT_EQ(ReadStored(u"temp", &gShellVariableVendorGuid).Attributes, 2u);
}

TEST_F(FileMembersTest, RootsAreRecordedUnderTheirMapNames) {
  SHELL_FILE_HANDLE Root = nullptr;
  // Not mapped: opened, but with no shell path.
  ASSERT_EQ(Shell().OpenRootByHandle(Volume0, &Root), EFI_SUCCESS);
  EXPECT_EQ(CmdLibPathOfFileHandle(Root), nullptr);
  ASSERT_EQ(Shell().CloseFile(Root), EFI_SUCCESS);

  MapBoth();
  ASSERT_EQ(Shell().SetMap(DevicePathOfHandle(Volume0), u"home:"), EFI_SUCCESS);
  ASSERT_EQ(Shell().OpenRoot(DevicePathOfHandle(Volume0), &Root), EFI_SUCCESS);
  EXPECT_EQ(Text(CmdLibPathOfFileHandle(Root)), u"FS0:;home:");
  ASSERT_EQ(Shell().CloseFile(Root), EFI_SUCCESS);

  EXPECT_EQ(Shell().OpenRootByHandle(ImageHandle, &Root), EFI_NOT_FOUND) << "no file system there";
  EXPECT_EQ(Root, nullptr);

  // The file search sees the recorded names through the protocol.
  WriteHostFile("one/a.txt", "1");
  WriteHostFile("one/b.efi", "2");
  EFI_SHELL_FILE_INFO *List = nullptr;
  ASSERT_EQ(Shell().FindFiles(u"fs1:\\*.txt", &List), EFI_SUCCESS);
  ASSERT_NE(List, nullptr);
  LIST_NODE *First = GetFirstNode(&List->Link);
  ASSERT_FALSE(IsListEnd(&List->Link, First));
  EXPECT_EQ(std::u16string(((EFI_SHELL_FILE_INFO *)First)->FullName), u"FS1:\\a.txt");
  EXPECT_TRUE(IsListEnd(&List->Link, GetNodeAfter(&List->Link, First)));
  EXPECT_EQ(Shell().FreeFileList(&List), EFI_SUCCESS);
}

TEST_F(FileMembersTest, OpenFileRecordsFindHandlesAndOpenDirectories) {
  // Many records (a listing of a large directory keeps one per open entry); the handles are only
  // keys here, never used. Even ones are directories \da..\dz in turn, odd ones files.
  std::vector<EFI_FILE_PROTOCOL> Files(3000);
  auto PathOf = [](size_t Index) { return u"\\d" + std::u16string(1, (CHAR16)(u'a' + Index / 2 % 26)); };
  for (size_t Index = 0; Index < Files.size(); Index++) {
    ASSERT_EQ(CmdLibRememberSearchHandle(&Files[Index], u"FS0:;home:", Index % 2 ? nullptr : PathOf(Index).c_str()),
              EFI_SUCCESS);
  }
  EXPECT_EQ(Text(CmdLibPathOfFileHandle(&Files[1234])), u"FS0:;home:");
  EXPECT_EQ(Text(CmdLibVolumePathOfFileHandle(&Files[1234])), PathOf(1234));
  EXPECT_EQ(CmdLibVolumePathOfFileHandle(&Files[1235]), nullptr) << "a file has no volume path";
  // The newest directory with the path (every 52nd handle has the same one), on a volume that
  // answers to the map name in any case.
  const std::u16string Path = PathOf(2998);
  EXPECT_EQ(CmdLibFindOpenDirectory(u"HOME:", Path.c_str()), &Files[2998]);
  CmdLibForgetFileHandle(&Files[2998]);
  EXPECT_EQ(CmdLibPathOfFileHandle(&Files[2998]), nullptr);
  EXPECT_EQ(CmdLibFindOpenDirectory(u"fs0:", Path.c_str()), &Files[2998 - 52]);
  EXPECT_EQ(CmdLibFindOpenDirectory(u"fs1:", Path.c_str()), nullptr) << "another volume";
  EXPECT_EQ(CmdLibFindOpenDirectory(u"FS0:", u"\\d"), nullptr) << "the whole path, not a prefix";
  // Forgetting the oldest, the newest and one in between leaves the others found.
  CmdLibForgetFileHandle(&Files[0]);
  CmdLibForgetFileHandle(&Files[2999]);
  CmdLibForgetFileHandle(&Files[1500]);
  EXPECT_EQ(CmdLibPathOfFileHandle(&Files[0]), nullptr);
  EXPECT_EQ(CmdLibPathOfFileHandle(&Files[1500]), nullptr);
  EXPECT_EQ(Text(CmdLibPathOfFileHandle(&Files[1])), u"FS0:;home:");
  EXPECT_EQ(Text(CmdLibPathOfFileHandle(&Files[2997])), u"FS0:;home:");
  EXPECT_EQ(CmdLibFindOpenDirectory(u"FS0:", PathOf(1500).c_str()), &Files[1500 + 52 * ((2996 - 1500) / 52)]);
  CmdLibForgetAllFileHandles();
  EXPECT_EQ(CmdLibPathOfFileHandle(&Files[1]), nullptr);
  EXPECT_EQ(CmdLibFindOpenDirectory(u"FS0:", PathOf(0).c_str()), nullptr);
}

TEST_F(FileMembersTest, ASearchFromAnOpenDirectoryThatIsGoneFindsNothing) {
  MapBoth();
  WriteHostFile("one/sub/a.txt", "1");
  // The open list holds "." of FS1:\sub: a later search of that path starts there.
  EFI_SHELL_FILE_INFO *Open = (EFI_SHELL_FILE_INFO *)PoolAllocateZeroed(sizeof(EFI_SHELL_FILE_INFO));
  InitListHead(&Open->Link);
  CHAR16 Pattern[] = u"fs1:\\sub\\*";
  ASSERT_EQ(Shell().OpenFileList(Pattern, EFI_FILE_MODE_READ, &Open), EFI_SUCCESS);
  ASSERT_NE(CmdLibFindOpenDirectory(u"FS1:", u"\\sub"), nullptr);
  EFI_SHELL_FILE_INFO *List = nullptr;
  ASSERT_EQ(Shell().FindFiles(u"fs1:\\sub\\*.txt", &List), EFI_SUCCESS);
  ASSERT_EQ(Shell().FreeFileList(&List), EFI_SUCCESS);
  // Gone from the host while the list still holds it: nothing is found, nothing stale.
  std::filesystem::remove_all(Folder.Path / "one" / "sub");
  EXPECT_EQ(Shell().FindFiles(u"fs1:\\sub\\*.txt", &List), EFI_NOT_FOUND);
  if (List != nullptr) Shell().FreeFileList(&List);
  EXPECT_EQ(Shell().FreeFileList(&Open), EFI_SUCCESS);
}

}  // namespace
}  // namespace shellprotocoltest
