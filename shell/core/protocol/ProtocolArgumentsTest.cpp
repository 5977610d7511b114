// Every member's answer to missing pointer arguments, the table's fixed fields, and the
// pending-free list that keeps the strings the members hand out.
#include <functional>

#include "shell/core/protocol/ProtocolTestSupport.h"

namespace shellprotocoltest {
namespace {

// Adds nothing to the base fixture except a suite name of its own. Helpers used below but not
// declared here, such as Shell(), Text() and MapBoth(), come with the test support header.
class ProtocolArgumentsTest : public ShellProtocolTest {};

TEST_F(ProtocolArgumentsTest, TableHoldsVersionAndEveryMember) {
  EXPECT_EQ(Shell().MajorVersion, 2u);
  EXPECT_EQ(Shell().MinorVersion, 2u);
  // Reads the table as an array of pointers. Words 0 to 38 are the function members in front of
  // the ExecutionBreak event; the loop has to stop there because the event is NULL until the
  // protocol is installed. The members behind the version fields are checked by name below.
  auto *Words = reinterpret_cast<VOID **>(&Shell());
  for (UINTN Index = 0; Index < 39; Index++) {
    EXPECT_NE(Words[Index], nullptr) << "member " << Index;
  }
  EXPECT_NE(Shell().RegisterGuidName, nullptr);
  EXPECT_NE(Shell().GetGuidName, nullptr);
  EXPECT_NE(Shell().GetGuidFromName, nullptr);
  EXPECT_NE(Shell().GetEnvEx, nullptr);
}

TEST_F(ProtocolArgumentsTest, MissingPointersAreRefusedWithoutPrinting) {
  // The maps must exist so that cases naming fs0: or fs1: are refused for their own reason and not
  // because the volume is unknown.
  MapBoth();
  // A value that is not NULL but no real handle. It makes it visible whether a call cleared the
  // out parameter, and must never be used as a file.
  SHELL_FILE_HANDLE File = (SHELL_FILE_HANDLE)1;
  EFI_HANDLE Parent = ImageHandle;
  EFI_GUID Guid{};
  const CHAR16 *Name = nullptr;
  CHAR16 *Help = nullptr;
  UINT64 Value = 0;
  UINTN Size = 0;
  // What labels the failing case in the output. The calls capture by reference, so they work on
  // the current File, Name and Help and not on copies made when the table was built.
  struct Case {
    const char *What;
    std::function<EFI_STATUS()> Call;
  } Cases[] = {
      {"Execute no parent", [&] { return Shell().Execute(nullptr, (CHAR16 *)u"echo", nullptr, nullptr); }},
      {"Execute no line", [&] { return Shell().Execute(&Parent, nullptr, nullptr, nullptr); }},
      {"SetEnv no name", [&] { return Shell().SetEnv(nullptr, u"x", TRUE); }},
      {"SetEnv empty name", [&] { return Shell().SetEnv(u"", u"x", TRUE); }},
      {"SetAlias no command", [&] { return Shell().SetAlias(nullptr, u"x", TRUE, TRUE); }},
      {"GetHelpText no command", [&] { return Shell().GetHelpText(nullptr, nullptr, &Help); }},
      {"GetHelpText no out", [&] { return Shell().GetHelpText(u"ls", nullptr, nullptr); }},
      {"SetMap no mapping", [&] { return Shell().SetMap(nullptr, nullptr); }},
      {"SetMap no colon", [&] { return Shell().SetMap(DevicePathOfHandle(Volume0), u"FS9"); }},
      {"SetCurDir no directory", [&] { return Shell().SetCurDir(nullptr, nullptr); }},
      {"SetCurDir map in directory", [&] { return Shell().SetCurDir(u"fs0:", u"fs1:\\x"); }},
      {"SetCurDir unknown file system", [&] { return Shell().SetCurDir(u"fs7:", u"x"); }},
      {"GetDeviceName no out", [&] { return Shell().GetDeviceName(Volume0, 3, nullptr, nullptr); }},
      {"GetDeviceName no handle", [&] { return Shell().GetDeviceName(nullptr, 3, nullptr, &Help); }},
      {"GetDeviceName no flag", [&] { return Shell().GetDeviceName(Volume0, 0, nullptr, &Help); }},
      {"OpenFileByName no name", [&] { return Shell().OpenFileByName(nullptr, &File, 1); }},
      {"OpenFileByName no out", [&] { return Shell().OpenFileByName(u"fs0:\\a", nullptr, 1); }},
      {"CreateFile no name", [&] { return Shell().CreateFile(nullptr, 0, &File); }},
      {"CreateFile no out", [&] { return Shell().CreateFile(u"fs0:\\a", 0, nullptr); }},
      {"DeleteFileByName no name", [&] { return Shell().DeleteFileByName(nullptr); }},
      {"OpenRoot no out", [&] { return Shell().OpenRoot(DevicePathOfHandle(Volume0), nullptr); }},
      {"OpenRoot no path", [&] { return Shell().OpenRoot(nullptr, &File); }},
      {"OpenRootByHandle no out", [&] { return Shell().OpenRootByHandle(Volume0, nullptr); }},
      {"OpenRootByHandle no handle", [&] { return Shell().OpenRootByHandle(nullptr, &File); }},
      {"ReadFile no handle", [&] { return Shell().ReadFile(nullptr, &Size, &Value); }},
      {"WriteFile no handle", [&] { return Shell().WriteFile(nullptr, &Size, &Value); }},
      {"CloseFile no handle", [&] { return Shell().CloseFile(nullptr); }},
      {"DeleteFile no handle", [&] { return Shell().DeleteFile(nullptr); }},
      {"GetFilePosition no handle", [&] { return Shell().GetFilePosition(nullptr, &Value); }},
      {"SetFilePosition no handle", [&] { return Shell().SetFilePosition(nullptr, 0); }},
      {"FlushFile no handle", [&] { return Shell().FlushFile(nullptr); }},
      {"GetFileSize no handle", [&] { return Shell().GetFileSize(nullptr, &Value); }},
      {"SetFileInfo no handle", [&] { return Shell().SetFileInfo(nullptr, nullptr); }},
      {"RegisterGuidName no guid", [&] { return Shell().RegisterGuidName(nullptr, u"x"); }},
      {"RegisterGuidName no name", [&] { return Shell().RegisterGuidName(&Guid, nullptr); }},
      {"GetGuidName no guid", [&] { return Shell().GetGuidName(nullptr, &Name); }},
      {"GetGuidName no out", [&] { return Shell().GetGuidName(&Guid, nullptr); }},
      {"GetGuidFromName no name", [&] { return Shell().GetGuidFromName(nullptr, &Guid); }},
      {"GetGuidFromName no out", [&] { return Shell().GetGuidFromName(u"BlockIO", nullptr); }},
  };
  for (auto &C : Cases) {
    // Set again for each case, because an earlier call may have cleared it.
    File = (SHELL_FILE_HANDLE)1;
    EXPECT_EQ(C.Call(), EFI_INVALID_PARAMETER) << C.What;
  }
  // OpenFileByName and CreateFile clear the handle out before they refuse.
  EXPECT_EQ(Shell().OpenFileByName(nullptr, &File, 1), EFI_INVALID_PARAMETER);
  // File was still 1 before this call, as the last case of the table does not touch it, so NULL
  // here proves that the call itself cleared it.
  EXPECT_EQ(File, nullptr);

  // String and pointer results answer NULL.
  EXPECT_EQ(Shell().GetFileInfo(nullptr), nullptr);
  EXPECT_EQ(Shell().GetDevicePathFromMap(nullptr), nullptr);
  EXPECT_EQ(Shell().GetMapFromDevicePath(nullptr), nullptr);
  // The second way a path can be missing: the argument is there, but the pointer it refers to is
  // NULL. Both halves of the member's check are covered.
  EFI_DEVICE_PATH_PROTOCOL *NoPath = nullptr;
  EXPECT_EQ(Shell().GetMapFromDevicePath(&NoPath), nullptr);
  EXPECT_EQ(Shell().GetDevicePathFromFilePath(nullptr), nullptr);
  EXPECT_EQ(Shell().GetFilePathFromDevicePath(nullptr), nullptr);
  // The argument is present here; the answer is NULL because no fs7: is mapped.
  EXPECT_EQ(Shell().GetCurDir(u"fs7:"), nullptr);
  // Refusals must come from the members' own checks. An argument that slipped through to a library
  // assertion would leave its text in this list.
  EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{});
}

TEST_F(ProtocolArgumentsTest, ShellStateMembersReadTheGlobalRecord) {
  // Each change is checked through the getter and in the global record, so a member that kept a
  // private copy of the flag would fail.
  Shell().EnablePageBreak();
  EXPECT_TRUE(Shell().GetPageBreak());
  EXPECT_TRUE(ShellInfoObject.ConsoleState.PageBreakEnabled);
  Shell().DisablePageBreak();
  EXPECT_FALSE(Shell().GetPageBreak());
  EXPECT_FALSE(ShellInfoObject.ConsoleState.PageBreakEnabled);

  // The other direction: the record is written directly and the member has to follow it.
  ShellInfoObject.IsRootInstance = TRUE;
  EXPECT_TRUE(Shell().IsRootShell());
  ShellInfoObject.IsRootInstance = FALSE;
  EXPECT_FALSE(Shell().IsRootShell());

  // With no script callback bound yet, the answer has to be FALSE.
  EXPECT_FALSE(Shell().BatchIsActive());
  // Static, because the lambda may capture nothing if it is to convert to a plain function
  // pointer.
  static BOOLEAN Running = FALSE;
  SHELL_PROTOCOL_BINDINGS Bindings{};
  Bindings.ScriptIsRunning = [] { return Running; };
  ShellProtocolBind(&Bindings);
  EXPECT_FALSE(Shell().BatchIsActive());
  // Changed after binding, to show that the callback is asked at each call and its answer not
  // stored.
  Running = TRUE;
  EXPECT_TRUE(Shell().BatchIsActive());
}

TEST_F(ProtocolArgumentsTest, ReturnedStringsLiveUntilTheirLineIsReleased) {
  ASSERT_EQ(Shell().SetEnv(u"a", u"one", TRUE), EFI_SUCCESS);
  ASSERT_EQ(Shell().SetEnv(u"b", u"two", TRUE), EFI_SUCCESS);
  // Counted after the variables are set, so the later differences come only from returned strings
  // and their list entries.
  size_t Before = testsupport::LivePoolBlocks();
  const CHAR16 *First = Shell().GetEnv(u"a");
  EXPECT_EQ(Text(First), u"one");
  // The mark is the newest node, here the entry of First. It stands for the point where a nested
  // command line begins.
  LIST_NODE *LineMark = ShellPendingFreeMark();
  const CHAR16 *Second = Shell().GetEnv(u"b");
  const CHAR16 *Third = Shell().GetEnv(u"a");
  EXPECT_EQ(Text(Second), u"two");
  EXPECT_NE(First, Third) << "each call hands out its own copy";
  EXPECT_EQ(testsupport::LivePoolBlocks(), Before + 6);  // three strings, three list entries

  // Walks back from the newest entry: Third goes, then Second, and the walk stops at the node of
  // First. Four blocks are freed, from 6 down to 2. Second and Third must not be read after this.
  ReleaseReturnedBuffers(LineMark);  // the inner line's two strings go
  EXPECT_EQ(testsupport::LivePoolBlocks(), Before + 2);
  EXPECT_EQ(Text(First), u"one");
  ReleaseReturnedBuffers(LineMark);  // nothing more after the mark
  EXPECT_EQ(testsupport::LivePoolBlocks(), Before + 2);
  // This earlier mark lies before First, so its string and entry go too and the count is back at
  // the start.
  ReleaseReturnedBuffers(Mark);
  EXPECT_EQ(testsupport::LivePoolBlocks(), Before);

  // When the list entry cannot be made, the string is not handed out (and not leaked).
  EXPECT_EQ(KeepReturnedBuffer(nullptr), nullptr);
  // Allocated before the failure is armed, so the allocation that fails is the list entry inside
  // KeepReturnedBuffer.
  VOID *Lost = PoolAllocate(8);
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(KeepReturnedBuffer(Lost), nullptr);
  // The buffer was freed along with the refusal, so Lost now dangles and must not be freed again.
  EXPECT_EQ(testsupport::LivePoolBlocks(), Before);
}

TEST_F(ProtocolArgumentsTest, OpenFileRecordsFollowTheHandles) {
  // Made-up handles are enough, since the records only hash and compare the value and never follow
  // it. 0x10 falls into chain 1 and 0x20 into chain 2.
  auto *A = (SHELL_FILE_HANDLE)0x10;
  auto *B = (SHELL_FILE_HANDLE)0x20;
  EXPECT_EQ(CmdLibRememberFileHandle(A, u"FS0:"), EFI_SUCCESS);
  EXPECT_EQ(CmdLibRememberFileHandle(B, u"FS1:;BLK0:"), EFI_SUCCESS);
  EXPECT_EQ(CmdLibRememberFileHandle(A, u"FS2:"), EFI_SUCCESS);  // a second open replaces
  EXPECT_EQ(Text(CmdLibPathOfFileHandle(A)), u"FS2:");
  EXPECT_EQ(Text(CmdLibPathOfFileHandle(B)), u"FS1:;BLK0:");
  // Removing one record must unlink only that one; the lookups after it check that B is still
  // found.
  CmdLibForgetFileHandle(A);
  EXPECT_EQ(CmdLibPathOfFileHandle(A), nullptr);
  EXPECT_EQ(Text(CmdLibPathOfFileHandle(B)), u"FS1:;BLK0:");
  EXPECT_EQ(CmdLibRememberFileHandle(nullptr, u"x"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CmdLibPathOfFileHandle(nullptr), nullptr);
}

}  // namespace
}  // namespace shellprotocoltest
