// Scripts run through the command-line runner from a folder volume mapped FS0:, with small
// stand-in commands: arguments, echo control, labels, errors with their line numbers, nesting,
// exit, Ctrl-C, lines moved by a flow command, and what a failed run leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "platform/host/storage/HostStorage.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/runner/RunnerTestSupport.h"
#include "shell/core/script/ShellScript.h"
#include "shell/core/startup/ShellInfo.h"

namespace {

namespace fs = std::filesystem;
using runnertest::RunnerBed;

// What the stand-in commands saw.
struct Seen {
  std::vector<std::string> Fresh;  // "line:FreshEntry" at each "fresh"
  std::vector<UINTN> Argc;         // the script's Argc at each "where"
  // Filled by "where" in step with Argc, so the same index in both vectors belongs to the same
  // call.
  std::vector<std::u16string> Names;
};
// Command handlers get no context argument, so they report through this global. SetUp resets it,
// which keeps one test from reading what another recorded.
Seen gSeen;

// Argv of the command line as one text.
std::u16string JoinedArguments() {
  std::u16string Text;
  const EFI_SHELL_PARAMETERS_PROTOCOL &Parameters = RunnerBed::Current()->Parameters;
  // Argv[0] is the command's own name and is left out. The words are joined by single spaces, so
  // the spacing and quoting of the original line are gone.
  for (UINTN Index = 1; Index < Parameters.Argc; ++Index) {
    if (Index > 1) Text += u' ';
    Text += Parameters.Argv[Index];
  }
  return Text;
}

SHELL_STATUS EFIAPI Say(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  ShellLibWriteToStdOut((JoinedArguments() + u"\r\n").c_str());
  return SHELL_SUCCESS;
}
// echo as far as scripts care: -on, -off, or the words.
SHELL_STATUS EFIAPI Echo(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  std::u16string Words = JoinedArguments();
  // The whole joined text has to match, so "echo -on x" prints its words instead of switching
  // echo.
  if (Words == u"-on" || Words == u"-off") {
    CmdLibSetEcho(Words == u"-on");
    return SHELL_SUCCESS;
  }
  return Say(nullptr, nullptr);
}
// Unlike an ordinary command failure, this result ends the script that ran the line.
SHELL_STATUS EFIAPI Abort(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return SHELL_ABORTED; }
// Registered under the name "if". A failure of that command ends the script, and the report reads
// Aborted although the handler returns SHELL_INVALID_PARAMETER.
SHELL_STATUS EFIAPI FailingFlow(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return SHELL_INVALID_PARAMETER; }
SHELL_STATUS EFIAPI Exit(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  std::u16string Words = JoinedArguments();
  // rfind with position 0 is a prefix test.
  BOOLEAN ScriptOnly = Words.rfind(u"/b", 0) == 0;
  // The code follows "/b" and one space: "/b 7" is cut at 3 and gives "7", while a bare "/b" is
  // cut at 2 and gives an empty text, which counts as code 0.
  std::u16string Code = ScriptOnly ? Words.substr(Words.size() > 2 ? 3 : 2) : Words;
  // Outside a script there is nothing for "/b" to end, so it then acts like a plain exit.
  CmdLibToggleExit(ScriptOnly && BoundShellProtocol->BatchIsActive(),
                   Code.empty() ? 0 : std::stoul(testsupport::Narrow(Code)));
  return SHELL_SUCCESS;
}
SHELL_STATUS EFIAPI Break(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  // Returns success on purpose: the scripts have to stop because of the signalled event, not
  // because the line failed.
  gBS->SignalEvent(BoundShellProtocol->ExecutionBreak);
  return SHELL_SUCCESS;
}
// Moves the script two lines on, as a goto forward would.
SHELL_STATUS EFIAPI Skip(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  SHELL_SCRIPT_STATE *Script = CmdLibCurrentScript();
  for (int Step = 0; Step < 2; ++Step) Script->CurrentLine = GetNodeAfter(&Script->Lines, Script->CurrentLine);
  return SHELL_SUCCESS;
}
SHELL_STATUS EFIAPI Lose(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CmdLibCurrentScript()->CurrentLine = nullptr;
  return SHELL_SUCCESS;
}
SHELL_STATUS EFIAPI Fresh(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  // CurrentLine points at the node inside the line record, and BASE_CR leads back to the record.
  // The command works only inside a script, since there is no current script to read otherwise.
  auto *Line = BASE_CR(CmdLibCurrentScript()->CurrentLine, SHELL_SCRIPT_LINE, Link);
  gSeen.Fresh.push_back(std::to_string(Line->LineNumber) + ":" + (Line->FreshEntry ? "fresh" : "moved"));
  return SHELL_SUCCESS;
}
SHELL_STATUS EFIAPI Where(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  SHELL_SCRIPT_STATE *Script = CmdLibCurrentScript();
  gSeen.Argc.push_back(Script->Argc);
  gSeen.Names.push_back(Script->ScriptName);
  return SHELL_SUCCESS;
}
// Hands out a shell-owned buffer, as GetEnv and friends do.
SHELL_STATUS EFIAPI Borrow(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  // The pending list takes over the block, so nothing here frees it.
  KeepReturnedBuffer(PoolAllocate(16));
  return SHELL_SUCCESS;
}

UINTN PendingBuffers() {
  UINTN Count = 0;
  LIST_NODE *Head = &ShellInfoObject.PendingFreeList.Link;
  // The list is circular, so the walk ends on coming back to the head, which is not counted. The
  // head must have been initialised, as SetUp does, or the first step follows a null link.
  for (LIST_NODE *Node = Head->ForwardLink; Node != Head; Node = Node->ForwardLink) ++Count;
  return Count;
}

class ScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeen = {};
    // The process id keeps test processes running at the same time out of each other's folder.
    // Leftovers under the same name are removed first.
    Folder = fs::temp_directory_path() / ("kapu-script-" + std::to_string(::getpid()));
    fs::remove_all(Folder);
    // A directory with a script's name, for the test that a directory is refused. Creating it also
    // creates Folder.
    fs::create_directories(Folder / "dir.nsh");
    Runner = std::make_unique<RunnerBed>();
    ShellInfoObject.ShellHiiHandle = Runner->Bed.HiiHandle;
    // The head has to point at itself before "borrow" adds to the list or PendingBuffers walks it.
    InitListHead(&ShellInfoObject.PendingFreeList.Link);
    Volume = kapuhost::AddFolderVolume(Folder.string());
    ASSERT_NE(Volume, nullptr);
    // The runner's stand-in shell (its variables, aliases, standard output and break event) over
    // the folder.
    shelltest::StandInShell &Shell = Runner->Bed.Shell;
    Shell.UseVolumes();
    Shell.AddMap(u"fs0:", Volume);
    // Gives the prompt "FS0:\>" in the expected output; with the variable erased the prompt is
    // "Shell>".
    Shell.Variables[u"cwd"] = u"FS0:";
    Runner->SetVariable(u"path", u"fs0:\\");
    // Ties the protocol's answer to the script stack; Exit relies on it to decide what "/b" ends.
    Shell.BatchIsActive = []() EFIAPI -> BOOLEAN { return ShellScriptIsRunning(); };
    ShellLibBindProtocols(nullptr);

    // Zeroed first, so hooks that the script code does not fill stay null.
    SHELL_RUNNER_HOOKS Hooks = {};
    ShellScriptFillHooks(&Hooks);
    ShellRunnerBindHooks(&Hooks);
    struct Registration {
      const CHAR16 *Name;
      SHELL_COMMAND_HANDLER Handler;
      // TRUE for exit only. The "say after" that follows an "exit /b 7" therefore leaves lasterror
      // at 0x7.
      BOOLEAN AffectsLastError;
    };
    const Registration Commands[] = {{u"say", Say, FALSE},        {u"echo", Echo, FALSE},   {u"abort", Abort, FALSE},
                                     {u"if", FailingFlow, FALSE}, {u"exit", Exit, TRUE},    {u"break", Break, FALSE},
                                     {u"skip", Skip, FALSE},      {u"fresh", Fresh, FALSE}, {u"where", Where, FALSE},
                                     {u"borrow", Borrow, FALSE},  {u"lose", Lose, FALSE}};
    for (const Registration &Command : Commands) {
      ASSERT_EQ(
          CmdLibRegisterCommand(Command.Name, Command.Handler, nullptr, nullptr, Command.AffectsLastError, nullptr, 0),
          EFI_SUCCESS);
    }
    // The shell's own arguments, which every script run must put back.
    ASSERT_EQ(SplitCommandLineToArgv(u"Shell.efi -nomap", TRUE, &Runner->Parameters.Argv, &Runner->Parameters.Argc),
              EFI_SUCCESS);
    // The pointer itself is kept, because a run must put back this very array and not an equal
    // copy.
    ShellArgv = Runner->Parameters.Argv;
    // Taken last, so that everything SetUp allocated is in the baseline and a difference after a
    // run comes from the run.
    Blocks = testsupport::LivePoolBlocks();
  }
  void TearDown() override {
    // The checks come before the cleanup, since freeing the stack first would hide a script that a
    // run left behind.
    EXPECT_EQ(CmdLibCurrentScript(), nullptr);
    EXPECT_EQ(Runner->Parameters.Argv, ShellArgv);
    EXPECT_EQ(Runner->Parameters.Argc, 2u);
    kapuhost::testing::ExpectNoAssertions();
    ShellScriptFreeStack();
    ReleaseReturnedBuffers(nullptr);
    // Parameters lives in Runner, so its argument list has to be freed before Runner is reset.
    FreeArgv(Runner->Parameters.Argv, Runner->Parameters.Argc);
    Runner->Parameters.Argv = nullptr;
    Runner->Parameters.Argc = 0;
    kapuhost::StorageShutdown();
    Runner.reset();
    // Removed only after the storage over the folder has been shut down.
    fs::remove_all(Folder);
  }

  void Script(const std::string &Name, const std::string &Text) {
    // Binary mode keeps the line endings exactly as the test wrote them. An existing file of that
    // name is replaced, and the temporary stream closes at the end of the statement, so the file
    // is complete before a run reads it.
    std::ofstream(Folder / Name, std::ios::binary) << Text;
  }
  // Runs Line as typed; the screen's text from here on.
  std::string Run(const std::u16string &Line, EFI_STATUS Expected = EFI_SUCCESS) {
    // The captured output grows over the whole test, so the length before the run marks where this
    // run's text begins.
    size_t Before = Runner->Bed.StdOutText().size();
    EXPECT_EQ(RunCommandLine(Line.c_str(), nullptr), Expected);
    return Runner->Bed.StdOutText().substr(Before);
  }

  fs::path Folder;
  std::unique_ptr<RunnerBed> Runner;
  EFI_HANDLE Volume = nullptr;
  CHAR16 **ShellArgv = nullptr;
  size_t Blocks = 0;
};

TEST_F(ScriptRun, ArgumentsLabelsAndTheFailingLinesNumber) {
  Script("t.nsh", "# comment\r\necho %1 and %2\r\n@echo quiet\r\n:here\r\n^:there\r\n\r\nif nothing\r\nsay never\r\n");
  EXPECT_EQ(Run(u"fs0:\\t.nsh a b"),
            "FS0:\\> echo a and b\r\n"
            "a and b\r\n"
            "quiet\r\n"
            "FS0:\\> if nothing\r\n"
            "Script Error Status: Aborted (line number 7)\r\n");
  EXPECT_EQ(testsupport::LivePoolBlocks(), Blocks);
}

TEST_F(ScriptRun, PathAndMissingArgumentsWithoutACurrentDirectory) {
  Runner->Bed.Shell.Variables.erase(u"cwd");
  Script("t.nsh", "say %0 [%3] %1\nwhere\n");
  // Quotes stay in the arguments until the line that uses them is split.
  EXPECT_EQ(Run(u"fs0:\\t.nsh \"a b\""),
            "Shell> say fs0:\\t.nsh [\"\"] \"a b\"\r\nfs0:\\t.nsh [] a b\r\n"
            "Shell> where\r\n");
  ASSERT_EQ(gSeen.Names.size(), 1u);
  EXPECT_EQ(gSeen.Names[0], u"fs0:\\t.nsh");
  // The script's name and the quoted "a b", which counts as one argument.
  EXPECT_EQ(gSeen.Argc, std::vector<UINTN>{2});
}

TEST_F(ScriptRun, EchoControlAndNesting) {
  Script("outer.nsh", "@echo -off\nsay one\nfs0:\\inner.nsh\nsay three\n");
  Script("inner.nsh", "say two\n");
  Script("quiet.nsh", "@say hidden\nsay shown\n");
  // The '@' hides the switching line itself. Echo then stays off through the inner script and
  // after it, because a nested script's end does not restore it.
  EXPECT_EQ(Run(u"fs0:\\outer.nsh"), "one\r\ntwo\r\nthree\r\n");
  EXPECT_TRUE(CmdLibEchoOn()) << "echo comes back when the outermost script ends";

  EXPECT_EQ(Run(u"fs0:\\quiet.nsh"), "hidden\r\nFS0:\\> say shown\r\nshown\r\n");

  // Echo switched off before a script stays off, and "@echo -on" is not undone by its '@'.
  CmdLibSetEcho(FALSE);
  EXPECT_EQ(Run(u"fs0:\\inner.nsh"), "two\r\n");
  EXPECT_FALSE(CmdLibEchoOn());
  Script("on.nsh", "@echo -on\nsay loud\n");
  EXPECT_EQ(Run(u"fs0:\\on.nsh"), "FS0:\\> say loud\r\nloud\r\n");
  EXPECT_FALSE(CmdLibEchoOn()) << "the outermost script puts back the state it found";
  CmdLibSetEcho(TRUE);
}

TEST_F(ScriptRun, FailingLineEndsOnlyItsOwnScript) {
  // With echo off the output holds only what commands and error reports print, without prompts or
  // repeated lines.
  CmdLibSetEcho(FALSE);
  Script("outer.nsh", "say before\nfs0:\\inner.nsh\nsay after\n");
  struct Case {
    const char *Inner;
    std::string Output;
  };
  const Case Cases[] = {
      {"say in\n\nif x\nsay never\n", "before\r\nin\r\nScript Error Status: Aborted (line number 3)\r\nafter\r\n"},
      {"abort\nsay never\n", "before\r\nScript Error Status: Aborted (line number 1)\r\nafter\r\n"},
      // A command's own failure is its result, not the script's: the script goes on.
      {"quiet\nsay still\n", "before\r\nstill\r\nafter\r\n"},
      {"nosuch\nsay still\n",
       "before\r\n'nosuch' is not recognized as an internal or external command, operable program, or script "
       "file.\r\nstill\r\nafter\r\n"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Inner);
    // Rewrites the same file for each case, so the outer script can stay as it is.
    Script("inner.nsh", C.Inner);
    EXPECT_EQ(Run(u"fs0:\\outer.nsh"), C.Output);
  }
  CmdLibSetEcho(TRUE);
}

TEST_F(ScriptRun, ExitEndsTheScriptOrEverything) {
  CmdLibSetEcho(FALSE);
  Script("outer.nsh", "say before\nfs0:\\inner.nsh\nsay after\n");
  Script("inner.nsh", "exit /b 7\nsay never\n");
  EXPECT_EQ(Run(u"fs0:\\outer.nsh"), "before\r\nafter\r\n");
  EXPECT_FALSE(CmdLibExitRequested());
  EXPECT_EQ(Runner->Variable(u"lasterror"), u"0x7");

  Script("inner.nsh", "exit 3\nsay never\n");
  // A plain exit also stops the outer script, so its last line does not run.
  EXPECT_EQ(Run(u"fs0:\\outer.nsh"), "before\r\n");
  EXPECT_TRUE(CmdLibExitRequested());
  EXPECT_EQ(CmdLibExitCode(), 3u);
  // The request is still set after the run, as checked above, so it is toggled back before other
  // tests run.
  CmdLibToggleExit(FALSE, 0);
  CmdLibSetEcho(TRUE);
}

TEST_F(ScriptRun, CtrlCStopsEveryScriptAfterTheCurrentLine) {
  CmdLibSetEcho(FALSE);
  Script("outer.nsh", "say one\nfs0:\\inner.nsh\nsay four\n");
  Script("inner.nsh", "say two\nbreak\nsay three\n");
  // The line holding "break" finishes, then neither "say three" nor the outer script's "say four"
  // runs.
  EXPECT_EQ(Run(u"fs0:\\outer.nsh"), "one\r\ntwo\r\n");
  // The break stays signalled for whoever looks next (the prompt loop clears it).
  EXPECT_EQ(gBS->CheckEvent(BoundShellProtocol->ExecutionBreak), EFI_SUCCESS);
  CmdLibSetEcho(TRUE);
}

TEST_F(ScriptRun, LinesMovedByACommandAreNotFreshEntries) {
  CmdLibSetEcho(FALSE);
  Script("t.nsh", "fresh\nskip\nsay skipped\nfresh\nfresh\n");
  EXPECT_EQ(Run(u"fs0:\\t.nsh"), "");
  EXPECT_EQ(gSeen.Fresh, (std::vector<std::string>{"1:moved", "4:moved", "5:fresh"}));
  // A command that leaves no current line ends the script there.
  Script("lost.nsh", "say one\nlose\nsay never\n");
  EXPECT_EQ(Run(u"fs0:\\lost.nsh"), "one\r\n");
  CmdLibSetEcho(TRUE);
}

TEST_F(ScriptRun, ArgumentsBeyondTheTenthAndPipeCharacters) {
  CmdLibSetEcho(FALSE);
  Script("many.nsh", "probe %9 %1\nwhere\n");
  Run(u"fs0:\\many.nsh 1 2 3 4 5 6 7 8 9 10 11 12");
  ASSERT_EQ(Runner->Calls.size(), 1u);
  EXPECT_EQ(Runner->Calls[0].Argv, (std::vector<std::u16string>{u"probe", u"9", u"1"}));
  // Argc counts the script's name and all twelve arguments, although only %0 to %9 can be used.
  EXPECT_EQ(gSeen.Argc, std::vector<UINTN>{13});

  // An argument holding '|' is handed on as text; it never turns the script's line into a pipe.
  Script("pipe.nsh", "probe %1 %2\n");
  // The caret keeps the typed line from becoming a pipe and is dropped, so %1 is a|b. Preparing
  // the script's line puts a caret before the '|' again, and the runner removes that one before
  // probe sees it.
  EXPECT_EQ(Run(u"fs0:\\pipe.nsh a^|b \"c | d\""), "");
  ASSERT_EQ(Runner->Calls.size(), 2u);
  EXPECT_EQ(Runner->Calls[1].Argv, (std::vector<std::u16string>{u"probe", u"a|b", u"c | d"}));
  CmdLibSetEcho(TRUE);
}

TEST_F(ScriptRun, LineThatOutgrowsTheBufferIsReportedNotCut) {
  CmdLibSetEcho(FALSE);
  Script("long.nsh", "say first\nsay %1%1%1\nsay never\n");
  std::u16string Line = u"fs0:\\long.nsh " + std::u16string(3000, u'x');
  EXPECT_EQ(Run(Line), "first\r\nScript Error Status: Buffer Too Small (line number 2)\r\n");
  CmdLibSetEcho(TRUE);
}

TEST_F(ScriptRun, BuffersHandedOutDuringALineAreFreedAfterIt) {
  CmdLibSetEcho(FALSE);
  Script("t.nsh", "borrow\nborrow\nwhere\n");
  UINTN Before = PendingBuffers();
  LIST_NODE *Mark = ShellPendingFreeMark();
  Run(u"fs0:\\t.nsh");
  // Compared before the release below, which would otherwise hide buffers that the script's lines
  // left pending.
  EXPECT_EQ(PendingBuffers(), Before);
  ReleaseReturnedBuffers(Mark);
  CmdLibSetEcho(TRUE);
}

TEST_F(ScriptRun, RunsThatCannotStartChangeNothing) {
  EXPECT_EQ(ExecuteScriptFile(u"fs0:\\missing.nsh", u"missing.nsh", &Runner->Parameters), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ExecuteScriptFile(u"fs0:\\dir.nsh", u"dir.nsh", &Runner->Parameters), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ExecuteScriptFile(nullptr, u"x", &Runner->Parameters), EFI_INVALID_PARAMETER);
  // An unmatched quote in the line that names the script: the split fails before anything opens.
  Script("t.nsh", "say never\n");
  EXPECT_NE(ExecuteScriptFile(u"fs0:\\t.nsh", u"t.nsh \"open", &Runner->Parameters), EFI_SUCCESS);
  // Refused paths must not leave a handle open either.
  EXPECT_EQ(Runner->Bed.Shell.OpenHandles, 0u);
  EXPECT_EQ(Runner->Bed.StdOutText().find("never"), std::string::npos);
  EXPECT_EQ(testsupport::LivePoolBlocks(), Blocks);
}

TEST_F(ScriptRun, MemoryRunningOutWhileBuildingLeavesNothingBehind) {
  CmdLibSetEcho(FALSE);
  Script("t.nsh", "say a\nsay b\n");
  bool SawFailure = false;
  // Each pass arms a different count, so the failure meets the run at different stages of building
  // and running the script.
  for (unsigned Failing = 1; Failing < 40; ++Failing) {
    testsupport::FailNextAllocations(Failing);
    // Called directly so that the armed failures are not spent on RunCommandLine's own work first.
    EFI_STATUS Status = ExecuteScriptFile(u"FS0:\\t.nsh", u"t.nsh one two", &Runner->Parameters);
    // Disarmed before the checks and the cleanup, which have to work normally.
    testsupport::FailNextAllocations(0);
    // Success is allowed as well: a line that fails ends its script while the run itself still
    // succeeds.
    if (Status != EFI_SUCCESS) SawFailure = true;
    EXPECT_EQ(CmdLibCurrentScript(), nullptr);
    EXPECT_EQ(Runner->Parameters.Argv, ShellArgv);
    EXPECT_EQ(Runner->Bed.Shell.OpenHandles, 0u);
    // Buffers still pending would count as live blocks, so they are released before the
    // comparison.
    ReleaseReturnedBuffers(nullptr);
    EXPECT_EQ(testsupport::LivePoolBlocks(), Blocks) << Failing;
  }
  EXPECT_TRUE(SawFailure);
  CmdLibSetEcho(TRUE);
}

TEST(ScriptStack, PushPopAndDelete) {
  EXPECT_EQ(CmdLibCurrentScript(), nullptr);
  EXPECT_EQ(CmdLibPushPopScript(nullptr), nullptr);
  CmdLibDeleteScript(nullptr);

  // Two records, the first with a line (and flow data), arguments and a loop variable.
  auto *First = (SHELL_SCRIPT_STATE *)PoolAllocateZeroed(sizeof(SHELL_SCRIPT_STATE));
  InitListHead(&First->Lines);
  InitListHead(&First->LoopVariables);
  First->ScriptName = (CHAR16 *)PoolAllocateCopy(sizeof(u"a.nsh"), u"a.nsh");
  First->Argc = 12;  // entries from the eleventh on stay NULL
  First->Argv = (CHAR16 **)PoolAllocateZeroed(12 * sizeof(CHAR16 *));
  First->Argv[0] = (CHAR16 *)PoolAllocateCopy(sizeof(u"a.nsh"), u"a.nsh");
  auto *Line = (SHELL_SCRIPT_LINE *)PoolAllocateZeroed(sizeof(SHELL_SCRIPT_LINE));
  Line->CommandText = (CHAR16 *)PoolAllocateCopy(sizeof(u"for"), u"for");
  Line->FlowData = PoolAllocate(32);
  AppendListEntry(&First->Lines, &Line->Link);
  auto *Variable = (SHELL_ALIAS_ENTRY *)PoolAllocateZeroed(sizeof(SHELL_ALIAS_ENTRY));
  Variable->Alias = (CHAR16 *)PoolAllocateCopy(sizeof(u"%a"), u"%a");
  Variable->CommandString = (CHAR16 *)PoolAllocateCopy(sizeof(u"x"), u"x");
  AppendListEntry(&First->LoopVariables, &Variable->Link);
  // Its list heads stay all zero, so deleting this record shows that lists never initialised are
  // accepted as empty.
  auto *Second = (SHELL_SCRIPT_STATE *)PoolAllocateZeroed(sizeof(SHELL_SCRIPT_STATE));  // lists never set up

  EXPECT_EQ(CmdLibPushPopScript(First), First);
  EXPECT_EQ(CmdLibPushPopScript(Second), Second);
  EXPECT_EQ(CmdLibCurrentScript(), Second);
  EXPECT_TRUE(ShellScriptIsRunning());
  testsupport::FailNextAllocations(1);
  // Had this push worked, First would be on the stack twice and be deleted twice.
  EXPECT_EQ(CmdLibPushPopScript(First), nullptr) << "no node, no push";
  testsupport::FailNextAllocations(0);
  EXPECT_EQ(CmdLibCurrentScript(), Second);
  // Pops and deletes Second, then returns the new top. The next call does the same to First with
  // its line, arguments and loop variable, and finds nothing below it.
  EXPECT_EQ(CmdLibPushPopScript(nullptr), First);
  EXPECT_EQ(CmdLibPushPopScript(nullptr), nullptr);
  EXPECT_FALSE(ShellScriptIsRunning());
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

}  // namespace
