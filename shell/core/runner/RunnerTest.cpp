// The runner against the shell test bed: expansion, classification, dispatch to a registered
// command, lasterror and the runner's messages.
#include <gtest/gtest.h>

#include <string>

#include "library/memory/MemoryLib.h"
#include "shell/core/runner/RunnerTestSupport.h"

namespace {

using runnertest::RunnerBed;
using testsupport::Narrow;

// Runs the preprocessor on a pool copy, because it takes the address of the pointer and may put
// another buffer there. Copy is therefore read again after the call, and whatever it then points
// to is freed here. The size counts one extra character for the terminating NUL.
std::u16string Preprocess(const std::u16string &Line, EFI_STATUS *Status = nullptr) {
  CHAR16 *Copy = (CHAR16 *)PoolAllocateCopy((Line.size() + 1) * sizeof(CHAR16), Line.c_str());
  EFI_STATUS Result = PreprocessCommandLine(&Copy);
  if (Status != nullptr) *Status = Result;
  std::u16string Text = Copy;
  PoolFree(Copy);
  return Text;
}

// Expanded is compared character for character, so blanks left behind by a removed reference
// matter.
struct ExpansionCase {
  const char16_t *Line;
  const char16_t *Expanded;
};

// Count is deduced from the array. The trace names the line being expanded, since all cases share
// one expectation.
template <size_t Count>
void ExpectExpansions(const ExpansionCase (&Cases)[Count]) {
  for (const ExpansionCase &Case : Cases) {
    SCOPED_TRACE(Narrow(Case.Line));
    EXPECT_EQ(Preprocess(Case.Line), Case.Expanded);
  }
}

TEST(RunnerExpansion, VariablesAndUnresolvedReferences) {
  RunnerBed Bed;
  Bed.SetVariable(u"greeting", u"hi");
  Bed.SetVariable(u"Path", u"fs0:\\efi");
  Bed.SetVariable(u"pct", u"100%");
  // An unresolved reference becomes empty text and trailing blanks are cut: "echo %x%" turns into
  // "echo " and then "echo". Blanks in the middle stay, so the reference in "echo %x% ..." leaves
  // two. A name that starts with a digit or contains a blank is no reference, and inside an
  // unclosed quote "%y%" is left as written.
  const ExpansionCase Cases[] = {
      {u"echo %greeting%", u"echo hi"},
      {u"echo %greeting%%greeting%", u"echo hihi"},
      {u"echo %GREETING%", u"echo"},  // variable names compare exactly
      {u"echo %Path%", u"echo fs0:\\efi"},
      {u"echo %x%", u"echo"},
      {u"echo %x%y", u"echo y"},
      {u"echo ^%x^%", u"echo %x%"},
      {u"echo ^%greeting%", u"echo %greeting%"},
      {u"echo %1x%", u"echo %1x%"},
      {u"echo %%", u"echo %%"},
      {u"echo 50%", u"echo 50%"},
      {u"echo %pct% done", u"echo 100% done"},
      {u"echo %a \"%b%\"", u"echo %a \"\""},
      {u"echo \"%a\" %b%", u"echo \"%a\""},
      {u"echo \"%a%\" \"%b%\"", u"echo \"\" \"\""},
      {u"echo %x% \"%y% ", u"echo  \"%y%"},
      {u"  echo   %x%  ", u"echo"},
  };
  ExpectExpansions(Cases);
}

TEST(RunnerExpansion, AliasOnceAndHelpRequest) {
  RunnerBed Bed;
  Bed.Aliases[u"dir"] = u"ls";
  // "ls" is both the target of "dir" and an alias itself, so "dir -r" has to stop at "ls -r" and
  // not go on to "probe -listing -r".
  Bed.Aliases[u"ls"] = u"probe -listing";
  Bed.Aliases[u"probe"] = u"never";
  Bed.Aliases[u"greet"] = u"echo %greeting%";
  Bed.SetVariable(u"greeting", u"hi");
  // The help request is looked for after the alias is replaced: "ls -?" first becomes "probe
  // -listing -?" and then gets "help " in front. An argument has to begin with "-?", quoted or
  // not, so "x?" and "-b?" do not count.
  const ExpansionCase Cases[] = {
      {u"dir -r", u"ls -r"},                 // an alias of an alias is expanded once
      {u"LS fs0:", u"probe -listing fs0:"},  // alias names ignore case
      {u"probe x", u"probe x"},              // a registered command wins over an alias
      {u"greet", u"echo hi"},                // variables are expanded after the alias
      {u"dirx", u"dirx"},
      {u"ls -?", u"help probe -listing -?"},
      {u"probe \"-?\"", u"help probe \"-?\""},
      {u"probe -?x", u"help probe -?x"},
      {u"probe x?", u"probe x?"},
      {u"probe a -b?", u"probe a -b?"},
  };
  ExpectExpansions(Cases);
}

TEST(RunnerExpansion, AllocationFailuresAreReported) {
  RunnerBed Bed;
  Bed.SetVariable(u"v", u"value");
  // Taken after the variable is stored, so that its storage is not counted as a leak at the end.
  size_t Before = testsupport::LivePoolBlocks();
  bool SawFailure = false;
  for (unsigned Skip = 0; Skip < 12; Skip++) {
    CHAR16 *Copy = (CHAR16 *)PoolAllocateCopy(sizeof(u"a %v% -?"), u"a %v% -?");
    std::vector<void *> Keep;
    for (unsigned Index = 0; Index < Skip; Index++) Keep.push_back(PoolAllocate(1));
    for (void *Block : Keep) PoolFree(Block);
    testsupport::FailNextAllocations(1);
    EFI_STATUS Status = PreprocessCommandLine(&Copy);
    testsupport::FailNextAllocations(0);
    EXPECT_TRUE(Status == EFI_SUCCESS || Status == EFI_OUT_OF_RESOURCES);
    if (Status == EFI_OUT_OF_RESOURCES) SawFailure = true;
    // The caller must still own a valid buffer after a failure, as it frees the line whatever the
    // status.
    ASSERT_NE(Copy, nullptr);
    PoolFree(Copy);
  }
  // Without this the test would also pass if no injected failure ever reached the preprocessor.
  EXPECT_TRUE(SawFailure);
  EXPECT_EQ(testsupport::LivePoolBlocks(), Before);
}

TEST(RunnerDispatch, RegisteredCommandSeesItsArgumentsAndTheShellsComeBack) {
  RunnerBed Bed;
  CHAR16 **ShellArgv = nullptr;
  UINTN ShellArgc = 0;
  // Gives the shell two arguments of its own, so that the checks after the command can tell them
  // from the command's.
  ASSERT_EQ(SplitCommandLineToArgv(u"Shell.efi -nomap", TRUE, &ShellArgv, &ShellArgc), EFI_SUCCESS);
  Bed.Parameters.Argv = ShellArgv;
  Bed.Parameters.Argc = ShellArgc;

  // Starts as an error, so the later EFI_SUCCESS can only come from the runner.
  EFI_STATUS CommandStatus = EFI_DEVICE_ERROR;
  // Leading blanks go, "PROBE" finds "probe" regardless of case, the quotes join two words into
  // one argument, "a^#b" loses its caret, and the bare '#' starts the comment. That leaves four
  // arguments, the first in the case it was typed.
  EXPECT_EQ(RunCommandLine(u"  PROBE one \"two words\" a^#b # comment", &CommandStatus), EFI_SUCCESS);
  ASSERT_EQ(Bed.Calls.size(), 1u);
  EXPECT_EQ(Bed.Calls[0].Argv, (std::vector<std::u16string>{u"PROBE", u"one", u"two words", u"a#b"}));
  EXPECT_EQ(CommandStatus, EFI_SUCCESS);
  EXPECT_EQ(Bed.Variable(u"lasterror"), u"0x0");
  // Compares the pointer, not the text: the very same array has to be put back, since this test
  // frees it through Parameters.
  EXPECT_EQ(Bed.Parameters.Argv, ShellArgv);
  EXPECT_EQ(Bed.Parameters.Argc, 2u);

  Bed.ProbeResult = SHELL_NOT_FOUND;
  // Outside a script a failing ordinary command does not fail the line; its result shows only in
  // CommandStatus and the variables. The high bit is set in CommandStatus but not in lasterror,
  // which is plain 14, or 0xE.
  EXPECT_EQ(RunCommandLine(u"probe", &CommandStatus), EFI_SUCCESS);
  EXPECT_EQ(CommandStatus, MAX_BIT | SHELL_NOT_FOUND);
  EXPECT_EQ(Bed.Variable(u"lasterror"), u"0xE");
  EXPECT_EQ(Bed.Variable(u"debuglasterror"), u"0xE");

  // A command registered without the lasterror flag leaves it alone.
  EXPECT_EQ(RunCommandLine(u"quiet", &CommandStatus), EFI_SUCCESS);
  EXPECT_EQ(CommandStatus, MAX_BIT | SHELL_VOLUME_FULL);
  // Still the value left by the failed probe above.
  EXPECT_EQ(Bed.Variable(u"lasterror"), u"0xE");

  // A failing script-only command aborts the line.
  EXPECT_EQ(RunCommandLine(u"GoTo nowhere", &CommandStatus), EFI_ABORTED);
  // "goto" shares the probe's handler, so it fails here with the SHELL_NOT_FOUND set earlier, yet
  // the message reports the line's own status, Aborted.
  EXPECT_NE(Bed.Bed.StdOutText().find("Command Error Status: Aborted"), std::string::npos);

  // Comments and empty lines run nothing.
  size_t Calls = Bed.Calls.size();
  EXPECT_EQ(RunCommandLine(u"", nullptr), EFI_SUCCESS);
  EXPECT_EQ(RunCommandLine(u"   # probe", nullptr), EFI_SUCCESS);
  EXPECT_EQ(Bed.Calls.size(), Calls);
  // A null line is an error, unlike an empty one; a null status pointer is accepted in both calls
  // above.
  EXPECT_EQ(RunCommandLine(nullptr, nullptr), EFI_INVALID_PARAMETER);

  FreeArgv(Bed.Parameters.Argv, Bed.Parameters.Argc);
  Bed.Parameters.Argv = nullptr;
  Bed.Parameters.Argc = 0;
  for (const std::string &Text : testsupport::AssertDescriptions()) ADD_FAILURE() << Text;
}

TEST(RunnerDispatch, UnknownWordsAndMapChanges) {
  RunnerBed Bed;
  EFI_STATUS CommandStatus = EFI_SUCCESS;
  EXPECT_EQ(RunCommandLine(u"foo bar", &CommandStatus), EFI_SUCCESS);
  EXPECT_EQ(Bed.Variable(u"lasterror"), u"0xE");
  EXPECT_EQ(CommandStatus, MAX_BIT | SHELL_NOT_FOUND);  // the line succeeds, the command did not run
  // A value no command returns, to show that a blank line overwrites it.
  CommandStatus = 12345;
  EXPECT_EQ(RunCommandLine(u"   ", &CommandStatus), EFI_SUCCESS);
  EXPECT_EQ(CommandStatus, EFI_SUCCESS);  // always written, even when nothing runs
  EXPECT_NE(Bed.Bed.StdOutText().find(
                "'foo' is not recognized as an internal or external command, operable program, or script file."),
            std::string::npos);

  std::u16string Asked;
  // SetCurDir is a plain function pointer, so its lambda cannot capture Asked and reaches it
  // through this static, set again on every run.
  static std::u16string *AskedFor;
  AskedFor = &Asked;
  Bed.Bed.Shell.SetCurDir = [](const CHAR16 *FileSystem, const CHAR16 *Dir) EFIAPI -> EFI_STATUS {
    *AskedFor = Dir;
    return std::u16string(Dir) == u"fs0:" ? EFI_SUCCESS : EFI_NOT_FOUND;
  };
  EXPECT_EQ(RunCommandLine(u"fs0:", nullptr), EFI_SUCCESS);
  EXPECT_EQ(Asked, u"fs0:");
  // A refused mapping is reported on the console, but the line itself still succeeds.
  EXPECT_EQ(RunCommandLine(u"fs7:", nullptr), EFI_SUCCESS);
  EXPECT_NE(Bed.Bed.StdOutText().find("'fs7:' is not a valid mapping."), std::string::npos);
  Asked.clear();
  EXPECT_EQ(RunCommandLine(u"fs0:x", nullptr), EFI_SUCCESS);
  // Still empty, so the word was rejected without asking the shell to change directory.
  EXPECT_EQ(Asked, u"");
  EXPECT_NE(Bed.Bed.StdOutText().find("'fs0:x' is not recognized"), std::string::npos);

  EXPECT_EQ(ClassifyCommand(u"probe"), ShellCommandInternal);
  // A map change is one word whose only colon is its last character: "a b:" has a blank and
  // "fs0:x:" an earlier colon, so both are not found.
  EXPECT_EQ(ClassifyCommand(u"fs0:"), ShellCommandMapChange);
  EXPECT_EQ(ClassifyCommand(u"a b:"), ShellCommandNotFound);
  EXPECT_EQ(ClassifyCommand(u"fs0:x:"), ShellCommandNotFound);
  EXPECT_EQ(ClassifyCommand(u"nothing"), ShellCommandNotFound);
  EXPECT_EQ(ClassifyCommand(u""), ShellCommandNotFound);
}

TEST(RunnerDispatch, RedirectionAndPipesAreRefusedUntilAvailable) {
  RunnerBed Bed;
  EFI_STATUS CommandStatus = EFI_SUCCESS;
  EXPECT_EQ(RunCommandLine(u"probe > fs0:\\out.txt", &CommandStatus), EFI_UNSUPPORTED);
  EXPECT_NE(Bed.Bed.StdOutText().find("Unable to redirect file."), std::string::npos);
  EXPECT_EQ(RunCommandLine(u"probe | probe", &CommandStatus), EFI_UNSUPPORTED);
  EXPECT_NE(Bed.Bed.StdOutText().find("Invalid use of pipe (|)."), std::string::npos);
  // Both lines were refused before the command ran, not after.
  EXPECT_TRUE(Bed.Calls.empty());
  // Escaped or quoted operators are plain text.
  EXPECT_EQ(RunCommandLine(u"probe a^>b \"c|d\" e^|f", &CommandStatus), EFI_SUCCESS);
  ASSERT_EQ(Bed.Calls.size(), 1u);
  EXPECT_EQ(Bed.Calls[0].Argv, (std::vector<std::u16string>{u"probe", u"a>b", u"c|d", u"e|f"}));
}

TEST(RunnerDispatch, ScriptHooksDecideAbortAndStatus) {
  RunnerBed Bed;
  static bool Running;
  Running = true;
  // Hooks not set below stay null.
  SHELL_RUNNER_HOOKS Hooks = {};
  Hooks.ScriptIsRunning = []() -> BOOLEAN { return Running; };
  Hooks.ScriptCurrentLine = [](UINTN *Line) -> BOOLEAN {
    *Line = 7;
    return TRUE;
  };
  ShellRunnerBindHooks(&Hooks);
  // Inside a script an ordinary failure does not stop it; status 21 does.
  Bed.ProbeResult = SHELL_INVALID_PARAMETER;
  EXPECT_EQ(RunCommandLine(u"probe", nullptr), EFI_SUCCESS);
  // SHELL_ABORTED is the status 21 that stops a script, seen as 0x15 in lasterror below.
  Bed.ProbeResult = SHELL_ABORTED;
  EXPECT_EQ(RunCommandLine(u"probe", nullptr), EFI_ABORTED);
  // The 7 comes from the ScriptCurrentLine hook, and the wording changes from "Command Error" to
  // "Script Error" while a script runs.
  EXPECT_NE(Bed.Bed.StdOutText().find("Script Error Status: Aborted (line number 7)"), std::string::npos);
  Running = false;
  // The same status 21 no longer aborts the line once the hook says that no script is running.
  EXPECT_EQ(RunCommandLine(u"probe", nullptr), EFI_SUCCESS);
  EXPECT_EQ(Bed.Variable(u"lasterror"), u"0x15");
}

TEST(RunnerDispatch, MissingShellParametersIsReported) {
  RunnerBed Bed;
  // Replaces the context bound by the bed with one that has no shell parameters, where a command's
  // arguments would have to go.
  SHELL_RUNNER_CONTEXT Context = {Bed.Bed.ImageHandle, nullptr, Bed.Bed.HiiHandle};
  ShellRunnerBindContext(&Context);
  EXPECT_EQ(RunCommandLine(u"probe", nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Bed.Calls.empty());
  EXPECT_NE(Bed.Bed.StdOutText().find("Command Error Status: Invalid Parameter"), std::string::npos);
}

TEST(RunnerLastError, FormatsUpperCaseHex) {
  RunnerBed Bed;
  struct {
    UINT64 Code;
    const char16_t *Text;
  } const Cases[] = {{0, u"0x0"}, {5, u"0x5"}, {14, u"0xE"}, {0x8000000000000015ULL, u"0x8000000000000015"}};
  for (const auto &Case : Cases) {
    SetLastErrorVariable(Case.Code);
    EXPECT_EQ(Bed.Variable(u"lasterror"), Case.Text);
  }
}

TEST(RunnerLineScan, ScriptOnlyWordsIgnoreCase) {
  RunnerBed Bed;
  for (const CHAR16 *Word : {u"for", u"ENDFOR", u"If", u"else", u"endif", u"GoTo"})
    EXPECT_TRUE(IsScriptOnlyCommand(Word));
  // Only whole words match: "fo" is a mere prefix of "for", and "gotox" goes past "goto".
  for (const CHAR16 *Word : {u"fo", u"echo", u"gotox", u""}) EXPECT_FALSE(IsScriptOnlyCommand(Word));
  EXPECT_TRUE(IsWordNoCase(u"Echo", u"eCHO"));
  EXPECT_FALSE(IsWordNoCase(u"echo", nullptr));
}

}  // namespace
