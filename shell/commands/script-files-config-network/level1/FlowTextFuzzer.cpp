// Random script text through the parts of the flow commands that read it: the if statement,
// the range of "for ... run", the range numbers, the tag search and the outcome of an if line.
// Input: a flag byte, then words separated by 0xFF bytes (each other byte is one character);
// the words are also the lines of a script whose current line is chosen by the flags.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "library/uefi/fakes/UefiFakes.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/script/ShellScript.h"

namespace {

CHAR16 *PoolCopy(const std::u16string &Text) {
  return (CHAR16 *)PoolAllocateCopy((Text.size() + 1) * sizeof(CHAR16), Text.c_str());
}

// The words as a script on the script stack, its current line the one at Current.
SHELL_SCRIPT_STATE *PushLines(const std::vector<std::u16string> &Lines, size_t Current) {
  auto *Script = (SHELL_SCRIPT_STATE *)PoolAllocateZeroed(sizeof(SHELL_SCRIPT_STATE));
  InitListHead(&Script->Lines);
  InitListHead(&Script->LoopVariables);
  Script->CurrentLine = &Script->Lines;
  for (size_t Index = 0; Index < Lines.size(); Index++) {
    auto *Line = (SHELL_SCRIPT_LINE *)PoolAllocateZeroed(sizeof(SHELL_SCRIPT_LINE));
    Line->LineNumber = Index + 1;
    Line->CommandText = PoolCopy(Lines[Index]);
    AppendListEntry(&Script->Lines, &Line->Link);
    if (Index == Current) {
      Script->CurrentLine = &Line->Link;
    }
  }
  CmdLibPushPopScript(Script);
  return Script;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  *CmdLibCollationSlot() = uefifake::Collation();
  if (Size < 1) {
    return 0;
  }
  const uint8_t Flags = Data[0];
  std::vector<std::u16string> Words = testsupport::FuzzWords(Data, Size, 1);
  std::vector<CHAR16 *> Argv;
  std::u16string Joined;
  for (std::u16string &Word : Words) {
    Argv.push_back(Word.data());
    Joined += (Joined.empty() ? u"" : u" ") + Word;
    IsValidForNumber(Word.c_str());
    ForNumberValue(Word.c_str());
  }

  BOOLEAN Value = FALSE;
  EvaluateIfStatement(Argv.data(), 0, Argv.size(), (Flags & 1) != 0, (Flags & 2) != 0, &Value);
  INTN Start = 0, End = 0, Step = 0;
  if (ParseForRange(Joined.c_str(), &Start, &End, &Step)) {
    // A parsed range always moves towards or away from its end, never stands still.
    if (Step == 0) {
      __builtin_trap();
    }
  }

  static const CHAR16 *const Tags[][2] = {
      {u"endif", u"if"}, {u"endfor", u"for"}, {u"if", u"endif"}, {u"for", u"endfor"}};
  const CHAR16 *const *Pair = Tags[(Flags >> 2) & 3];
  SHELL_SCRIPT_STATE *Script = PushLines(Words, (Flags >> 4) % Words.size());
  MoveScriptToMatchingTag((Flags & 0x40) ? ScriptTagBackward : ScriptTagForward, Pair[0], Pair[1],
                          (Flags & 0x80) ? Words[0].c_str() : nullptr, Script, (Flags & 1) != 0, (Flags & 2) != 0,
                          (Flags & 0x80) != 0);
  IfApplyResult(FALSE);
  CmdLibPushPopScript(nullptr);
  // Messages without a string package are reported; the reports would pile up over the runs.
  testsupport::ClearAssertReports();
  return 0;
}
