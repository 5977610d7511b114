// Tests only: the Level1 group registered against kapu-host's console with a stand-in shell
// protocol, scripts built as records on the script stack, and a small stand-in for the script
// runner that walks a script's lines the way the runner does (a line moved by a flow command
// continues there, any other is followed by the next line, which gets FreshEntry).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "shell/commands/script-files-config-network/level1/Level1Commands.h"
#include "shell/core/arguments/ShellArguments.h"
#include "shell/core/registry/CommandGroups.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/script/ShellScript.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace level1test {

using testsupport::Narrow;
using testsupport::Wide;

class Level1Test : public shelltest::CommandGroupTest {
 protected:
  void SetUp() override {
    CommandGroupTest::SetUp();
    // The members the flow commands reach: BatchIsActive, GetEnv and the file lists behind
    // ShellLibOpenFilesByPattern (a fixed set of files in "FS0:\").
    Bed.Shell.UseScriptState();
    Bed.Shell.UseVariables();
    Bed.Shell.UseFileNames();
    RegisterGroup(Level1Strings);
    ASSERT_NE(gShellLevel1HiiHandle, nullptr);
    SavedStall = gBS->Stall;
    LiveBefore = testsupport::LivePoolBlocks();
  }
  void TearDown() override {
    while (CmdLibCurrentScript() != nullptr) CmdLibPushPopScript(nullptr);
    EXPECT_EQ(testsupport::LivePoolBlocks(), LiveBefore) << "everything the commands made is freed";
    gBS->Stall = SavedStall;
    if (CmdLibExitRequested()) CmdLibToggleExit(FALSE, 0);  // a second toggle cancels the request
    gShellLevel1HiiHandle = nullptr;
    CommandGroupTest::TearDown();
  }

  // The files of FS0:\ that the file functions find.
  void UseFiles(const std::vector<std::u16string> &Names) { Bed.Shell.FileNames = Names; }

  // Builds a script record from its physical lines (empty ones and '#' ones are counted but not
  // stored, as the script reader does) and pushes it; the current line is the first one.
  SHELL_SCRIPT_STATE *PushScript(const std::vector<std::string> &Lines,
                                 const std::vector<std::string> &Arguments = {}) {
    auto *Script = (SHELL_SCRIPT_STATE *)PoolAllocateZeroed(sizeof(SHELL_SCRIPT_STATE));
    InitListHead(&Script->Lines);
    InitListHead(&Script->LoopVariables);
    Script->ScriptName = Copy("FS0:\\s.nsh");
    Script->Argc = Arguments.size() + 1;
    Script->Argv = (CHAR16 **)PoolAllocateZeroed(Script->Argc * sizeof(CHAR16 *));
    for (UINTN Index = 0; Index < Script->Argc && Index < 10; Index++) {
      Script->Argv[Index] = Copy(Index == 0 ? "FS0:\\s.nsh" : Arguments[Index - 1]);
    }
    for (size_t Index = 0; Index < Lines.size(); Index++) {
      if (Lines[Index].empty() || Lines[Index][0] == '#') continue;
      auto *Line = (SHELL_SCRIPT_LINE *)PoolAllocateZeroed(sizeof(SHELL_SCRIPT_LINE));
      Line->LineNumber = Index + 1;
      Line->CommandText = Copy(Lines[Index]);
      AppendListEntry(&Script->Lines, &Line->Link);
    }
    Script->CurrentLine = GetFirstNode(&Script->Lines);
    EXPECT_EQ(CmdLibPushPopScript(Script), Script);
    Bed.Shell.InScript = true;
    return Script;
  }
  static CHAR16 *Copy(const std::string &Text) {
    std::u16string Wide16 = Wide(Text);
    return (CHAR16 *)PoolAllocateCopy((Wide16.size() + 1) * sizeof(CHAR16), Wide16.c_str());
  }
  // The stored line whose physical line number is Number.
  static SHELL_SCRIPT_LINE *LineAt(SHELL_SCRIPT_STATE *Script, UINTN Number) {
    for (LIST_NODE *Node = GetFirstNode(&Script->Lines); !IsListEnd(&Script->Lines, Node);
         Node = GetNodeAfter(&Script->Lines, Node)) {
      if (((SHELL_SCRIPT_LINE *)Node)->LineNumber == Number) return (SHELL_SCRIPT_LINE *)Node;
    }
    return nullptr;
  }
  // The physical number of the current line, 0 past the end.
  static UINTN CurrentNumber(const SHELL_SCRIPT_STATE *Script) {
    return Script->CurrentLine == &Script->Lines ? 0 : ((SHELL_SCRIPT_LINE *)Script->CurrentLine)->LineNumber;
  }

  // What a run of the script gave.
  struct ScriptRun {
    std::vector<std::string> Echoed;      // the text of each "echo" line that ran
    SHELL_STATUS Status = SHELL_SUCCESS;  // of the command that ended the run, or SHELL_SUCCESS
    UINTN FailedLine = 0;                 // its line number
    std::string Output;                   // what the commands printed
  };

  // Runs the pushed script from its first line. Each line is split into words (blanks separate,
  // double quotes group and are removed) after the loop variables are replaced by their values;
  // labels are skipped, "echo" lines are recorded, every other first word names a Level1
  // command. A failing command ends the run.
  ScriptRun RunScript(SHELL_SCRIPT_STATE *Script) {
    static const std::map<std::string, SHELL_COMMAND_HANDLER> Handlers = {
        {"if", RunIfCommand},         {"else", RunElseCommand}, {"endif", RunEndIfCommand}, {"for", RunForCommand},
        {"endfor", RunEndForCommand}, {"goto", RunGotoCommand}, {"shift", RunShiftCommand},
    };
    ScriptRun Result;
    Script->CurrentLine = GetFirstNode(&Script->Lines);
    for (int Steps = 0; !IsListEnd(&Script->Lines, Script->CurrentLine); Steps++) {
      if (Steps > 1000) {
        ADD_FAILURE() << "the script does not end";
        break;
      }
      auto *Line = (SHELL_SCRIPT_LINE *)Script->CurrentLine;
      std::vector<std::u16string> Words = SplitWords(ExpandLoopVariables(Script, Line->CommandText));
      LIST_NODE *Ran = Script->CurrentLine;
      if (!Words.empty() && Words[0][0] != u':') {
        std::string Command = Narrow(Words[0].c_str());
        for (char &C : Command) C = (char)tolower(C);
        if (Command == "echo") {
          std::string Text;
          for (size_t Index = 1; Index < Words.size(); Index++)
            Text += (Index > 1 ? " " : "") + Narrow(Words[Index].c_str());
          Result.Echoed.push_back(Text);
        } else {
          auto Handler = Handlers.find(Command);
          if (Handler == Handlers.end()) {
            ADD_FAILURE() << "unknown command " << Command;
            break;
          }
          SHELL_STATUS Status = Bed.RunCommand(Handler->second, Words);
          Result.Output += Bed.StdOutText();
          if (Status != SHELL_SUCCESS) {
            Result.Status = Status;
            Result.FailedLine = Line->LineNumber;
            break;
          }
        }
      }
      if (Script->CurrentLine != Ran) continue;
      Script->CurrentLine = GetNodeAfter(&Script->Lines, Script->CurrentLine);
      if (!IsListEnd(&Script->Lines, Script->CurrentLine))
        ((SHELL_SCRIPT_LINE *)Script->CurrentLine)->FreshEntry = TRUE;
    }
    return Result;
  }
  // Pushes the lines as a script and runs it.
  ScriptRun RunLines(const std::vector<std::string> &Lines) { return RunScript(PushScript(Lines)); }

  // Runs the lines as a script that succeeds, printing nothing but its echo lines. The script
  // stays on the stack for further checks.
  void ExpectEchoes(const std::vector<std::string> &Lines, const std::vector<std::string> &Echoed) {
    ScriptRun Result = RunLines(Lines);
    EXPECT_EQ(Result.Status, SHELL_SUCCESS) << Result.Output;
    EXPECT_EQ(Result.Output, "");
    EXPECT_EQ(Result.Echoed, Echoed);
  }

  // A script that fails: the status of the failing command, its line and what was printed.
  struct ErrorCase {
    std::vector<std::string> Lines;
    SHELL_STATUS Status;
    UINTN FailedLine;
    std::string Output;
  };
  void ExpectScriptErrors(const std::vector<ErrorCase> &Cases) {
    for (const ErrorCase &C : Cases) {
      SCOPED_TRACE(C.Lines[0] + " ... " + C.Lines.back());
      ScriptRun Result = RunLines(C.Lines);
      EXPECT_EQ(Result.Status, C.Status);
      EXPECT_EQ(Result.FailedLine, C.FailedLine);
      EXPECT_EQ(Result.Output, C.Output);
      EXPECT_TRUE(Result.Echoed.empty());
      CmdLibPushPopScript(nullptr);
    }
  }

  static std::u16string ExpandLoopVariables(const SHELL_SCRIPT_STATE *Script, const CHAR16 *Text) {
    std::u16string Line = Text;
    for (LIST_NODE *Node = Script->LoopVariables.ForwardLink; Node != &Script->LoopVariables;
         Node = Node->ForwardLink) {
      auto *Entry = (SHELL_ALIAS_ENTRY *)Node;
      std::u16string Name = Entry->Alias, Value = Entry->CommandString;
      for (size_t At = Line.find(Name); At != std::u16string::npos; At = Line.find(Name, At + Value.size())) {
        Line.replace(At, Name.size(), Value);
      }
    }
    return Line;
  }
  static std::vector<std::u16string> SplitWords(const std::u16string &Line) {
    std::vector<std::u16string> Words;
    std::u16string Word;
    bool InWord = false, Quoted = false;
    for (char16_t C : Line) {
      if (C == u'"') {
        Quoted = !Quoted;
        InWord = true;
      } else if ((C == u' ' || C == u'\t') && !Quoted) {
        if (InWord) Words.push_back(Word);
        Word.clear();
        InWord = false;
      } else {
        Word += C;
        InWord = true;
      }
    }
    if (InWord) Words.push_back(Word);
    return Words;
  }

  decltype(EFI_BOOT_SERVICES::Stall) SavedStall = nullptr;
  size_t LiveBefore = 0;
};

}  // namespace level1test
