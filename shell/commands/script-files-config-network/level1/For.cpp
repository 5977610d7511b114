// for %a in set / for %a run (start end [step]) ... endfor: loops of scripts.
//
// The first pass over a for line builds its loop record (FOR_LOOP_INFO) in the line's FlowData;
// each pass gives the variable its next value and lets the body run, until the values are used
// up: then the record goes, the variable too when the loop made it, and the script continues
// after the matching endfor. endfor moves the script back to its for line.
#include "Level1Strings.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/core/files/ShellFiles.h"

namespace {

// The list form's item text, grown by appending; Failed once memory ran out.
struct SET_TEXT {
  CHAR16 *Text = nullptr;
  UINTN Size = 0;
  BOOLEAN Failed = FALSE;

  VOID Append(const CHAR16 *Part) {
    if (!Failed && AppendStringGrow(&Text, &Size, Part, 0) == nullptr) {
      Failed = TRUE;
    }
  }
  VOID AppendQuoted(const CHAR16 *Item) {
    Append(u" \"");
    Append(Item);
    Append(u"\"");
  }
  VOID Free() {
    if (Text != nullptr) {
      PoolFree(Text);
    }
    Text = nullptr;
  }
};

BOOLEAN HasWildcard(const CHAR16 *Word) {
  for (; *Word != 0; Word++) {
    if (*Word == u'*' || *Word == u'?' || *Word == u'[' || *Word == u']') {
      return TRUE;
    }
  }
  return FALSE;
}

// Every file the pattern matches, by its full name; the pattern itself when none does.
VOID AppendMatchingFiles(SET_TEXT &Set, const CHAR16 *Pattern) {
  EFI_SHELL_FILE_INFO *List = nullptr;
  EFI_STATUS Status = ShellLibOpenFilesByPattern(Pattern, EFI_FILE_MODE_READ, &List);
  BOOLEAN Matched = FALSE;
  if (List != nullptr) {
    if (!EFI_ERROR(Status)) {
      for (const EFI_SHELL_FILE_INFO *Entry : LIST_ITEMS(&List->Link, EFI_SHELL_FILE_INFO, Link)) {
        if (Entry->FullName != nullptr) {
          Set.AppendQuoted(Entry->FullName);
          Matched = TRUE;
        }
      }
    }
    ShellLibCloseFilesByPattern(&List);
  }
  if (!Matched) {
    Set.AppendQuoted(Pattern);
  }
}

VOID AppendItem(SET_TEXT &Set, const CHAR16 *Word) {
  UINTN Length = StrLen(Word);
  if (Length >= 2 && Word[0] == u'"' && Word[Length - 1] == u'"') {
    Set.Append(u" ");
    Set.Append(Word);  // quoted already
  } else {
    Set.AppendQuoted(Word);
  }
}

FOR_LOOP_INFO *NewLoopInfo(const CHAR16 *SetText, const CHAR16 *Name, const LIST_NODE *Variables) {
  UINTN SetLength = StrLen(SetText);
  UINTN NameLength = StrLen(Name);
  FOR_LOOP_INFO *Info =
      (FOR_LOOP_INFO *)PoolAllocateZeroed(sizeof(FOR_LOOP_INFO) + (SetLength + NameLength + 2) * sizeof(CHAR16));
  if (Info == nullptr) {
    return nullptr;
  }
  Info->Signature = FOR_LOOP_INFO_SIGNATURE;
  CHAR16 *Set = ForLoopSet(Info);
  MemCopy(Set, SetText, SetLength * sizeof(CHAR16));
  Info->VariableName = Set + SetLength + 1;
  MemCopy(Info->VariableName, Name, NameLength * sizeof(CHAR16));
  Info->NextValue = Set;
  Info->RemoveVariableAtEnd = !IsLoopVariableSet(Name, Variables);
  return Info;
}

// "%" and one letter.
BOOLEAN IsLoopVariableName(const CHAR16 *Word) {
  return Word[0] == u'%' && ((Word[1] >= u'a' && Word[1] <= u'z') || (Word[1] >= u'A' && Word[1] <= u'Z')) &&
         Word[2] == 0;
}

SHELL_STATUS SetUpListLoop(SHELL_SCRIPT_STATE *Script, SHELL_SCRIPT_LINE *Line, const CHAR16 *Name,
                           CHAR16 *const *Words, UINTN Count) {
  SET_TEXT Set;
  for (UINTN Index = 3; Index < Count; Index++) {
    if (HasWildcard(Words[Index])) {
      AppendMatchingFiles(Set, Words[Index]);
    } else {
      AppendItem(Set, Words[Index]);
    }
  }
  FOR_LOOP_INFO *Info = nullptr;
  if (!Set.Failed && Set.Text != nullptr) {
    Info = NewLoopInfo(Set.Text, Name, &Script->LoopVariables);
  }
  Set.Free();
  if (Info == nullptr) {
    return SHELL_OUT_OF_RESOURCES;
  }
  Line->FlowData = Info;
  return SHELL_SUCCESS;
}

SHELL_STATUS SetUpRangeLoop(SHELL_SCRIPT_STATE *Script, SHELL_SCRIPT_LINE *Line, const CHAR16 *Name,
                            CHAR16 *const *Words, UINTN Count) {
  SET_TEXT Range;
  BOOLEAN CloseInside = FALSE;  // a ')' before the last word
  for (UINTN Index = 3; Index < Count; Index++) {
    if (Index > 3) {
      Range.Append(u" ");
    }
    Range.Append(Words[Index]);
    CloseInside = CloseInside || (Index + 1 < Count && StrStr(Words[Index], u")") != nullptr);
  }
  if (Range.Failed || Range.Text == nullptr) {
    Range.Free();
    return SHELL_OUT_OF_RESOURCES;
  }
  INTN Start = 0;
  INTN End = 0;
  INTN Step = 0;
  if (CloseInside || !ParseForRange(Range.Text, &Start, &End, &Step)) {
    CmdLibPrint(STR_GEN_PROBLEM_VAL, Range.Text, Line->LineNumber);
    Range.Free();
    return SHELL_INVALID_PARAMETER;
  }
  Range.Free();
  FOR_LOOP_INFO *Info = NewLoopInfo(u"", Name, &Script->LoopVariables);
  if (Info == nullptr) {
    return SHELL_OUT_OF_RESOURCES;
  }
  Info->Current = Start;
  Info->End = End;
  Info->Step = Step;
  Line->FlowData = Info;
  return SHELL_SUCCESS;
}

// The loop variable as the line is written. The runner has replaced the names of the loop
// variables already set in the words it passes (a loop left by goto keeps its variable), so
// the name is read from the line itself. A new pool string, NULL when memory runs out.
CHAR16 *WrittenVariableName(const SHELL_SCRIPT_LINE *Line, const CHAR16 *Fallback) {
  const CHAR16 *Walk = Line->CommandText;
  if (Walk == nullptr) {
    return ShellCopyText(Fallback, StrLen(Fallback));
  }
  for (UINTN Word = 0; Word < 2; Word++) {
    while (*Walk == u' ' || *Walk == u'\t') {
      Walk++;
    }
    while (Word == 0 && *Walk != 0 && *Walk != u' ' && *Walk != u'\t') {
      Walk++;
    }
  }
  UINTN Length = 0;
  while (Walk[Length] != 0 && Walk[Length] != u' ' && Walk[Length] != u'\t') {
    Length++;
  }
  return ShellCopyText(Walk, Length);
}

SHELL_STATUS SetUpLoop(SHELL_SCRIPT_STATE *Script, SHELL_SCRIPT_LINE *Line, CHAR16 *const *Words, UINTN Count) {
  if (!MoveScriptToMatchingTag(ScriptTagForward, u"endfor", u"for", nullptr, Script, FALSE, TRUE, FALSE)) {
    CmdLibPrint(STR_SYNTAX_NO_MATCHING, u"EndFor", u"For", Line->LineNumber);
    return SHELL_DEVICE_ERROR;
  }
  CHAR16 *Name = WrittenVariableName(Line, Words[1]);
  if (Name == nullptr) {
    return SHELL_OUT_OF_RESOURCES;
  }
  SHELL_STATUS Status;
  if (!IsLoopVariableName(Name)) {
    CmdLibPrint(STR_GEN_PROBLEM_INDEXVAR, Name);
    Status = SHELL_INVALID_PARAMETER;
  } else if (Level1WordIs(Words[2], u"in")) {
    Status = SetUpListLoop(Script, Line, Name, Words, Count);
  } else if (Level1WordIs(Words[2], u"run")) {
    Status = SetUpRangeLoop(Script, Line, Name, Words, Count);
  } else {
    CmdLibPrint(STR_GEN_PROBLEM_VAL, Words[2], Line->LineNumber);
    Status = SHELL_INVALID_PARAMETER;
  }
  PoolFree(Name);
  return Status;
}

// The list form's next item into *Value (a new pool string); *Value stays NULL when the list
// is used up.
EFI_STATUS NextListItem(FOR_LOOP_INFO *Info, CHAR16 **Value) {
  *Value = nullptr;
  CHAR16 *Walk = Info->NextValue;
  if (*Walk == 0) {
    return EFI_SUCCESS;
  }
  if (*Walk == u' ') {
    Walk++;
  }
  if (*Walk == u'"') {
    Walk++;
  }
  // The item runs to the quote, blank, quote that separates it from the next one.
  UINTN Length = 0;
  while (Walk[Length] != 0 && !(Walk[Length] == u'"' && Walk[Length + 1] == u' ' && Walk[Length + 2] == u'"')) {
    Length++;
  }
  CHAR16 *Item = ShellCopyText(Walk, Length);
  if (Item == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  for (UINTN End = StrLen(Item); End > 0 && Item[End - 1] == u'"'; End--) {
    Item[End - 1] = 0;
  }
  Walk += Length;
  if (*Walk == u'"') {
    Walk++;
  }
  Info->NextValue = Walk;
  *Value = Item;
  return EFI_SUCCESS;
}

// Gives the variable the loop's next value. *Ended is TRUE when the values are used up.
EFI_STATUS NextLoopValue(SHELL_SCRIPT_STATE *Script, FOR_LOOP_INFO *Info, BOOLEAN FirstPass, BOOLEAN *Ended) {
  if (Info->Step != 0) {
    if (!FirstPass) {
      Info->Current += Info->Step;
    }
    CHAR16 Value[50];
    UnicodeBufferPrint(Value, sizeof(Value), u"%d", Info->Current);
    *Ended = (Info->Step > 0 && Info->Current > Info->End) || (Info->Step < 0 && Info->Current < Info->End);
    return SetLoopVariable(&Script->LoopVariables, Value, Info->VariableName);
  }
  CHAR16 *Value = nullptr;
  EFI_STATUS Status = NextListItem(Info, &Value);
  *Ended = !EFI_ERROR(Status) && Value == nullptr;
  if (Value != nullptr) {
    Status = SetLoopVariable(&Script->LoopVariables, Value, Info->VariableName);
    PoolFree(Value);
  }
  return Status;
}

SHELL_STATUS EndLoop(SHELL_SCRIPT_STATE *Script, SHELL_SCRIPT_LINE *Line, FOR_LOOP_INFO *Info) {
  Line->FlowData = nullptr;
  if (Info->RemoveVariableAtEnd) {
    RemoveLoopVariable(Info->VariableName, &Script->LoopVariables);
  }
  PoolFree(Info);
  if (!MoveScriptToMatchingTag(ScriptTagForward, u"endfor", u"for", nullptr, Script, TRUE, FALSE, FALSE)) {
    CmdLibPrint(STR_SYNTAX_NO_MATCHING, u"EndFor", u"For", Line->LineNumber);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunFor(const SHELL_COMMAND_CALL *Call) {
  CHAR16 *const *Words = Call->Words;
  UINTN Count = Call->WordCount;
  if (Level1RefusedOutsideScript(u"for")) {
    return SHELL_UNSUPPORTED;
  }
  SHELL_SCRIPT_STATE *Script = CmdLibCurrentScript();
  ASSERT_TEXT(Script != nullptr, "CurrentScriptFile != ((void *) 0)");
  if (Script == nullptr) {
    return SHELL_UNSUPPORTED;
  }
  SHELL_SCRIPT_LINE *Line = Level1CurrentLine(Script);
  // Once the loop runs its words are not read again: the expansion of the variable may have
  // changed them (an empty value leaves one word less).
  if ((Line == nullptr || Line->FlowData == nullptr) && Count < 4) {
    CmdLibPrint(STR_GEN_TOO_FEW, u"for");
    return SHELL_INVALID_PARAMETER;
  }
  if (Line == nullptr) {
    return SHELL_UNSUPPORTED;
  }
  BOOLEAN FirstPass = FALSE;
  if (Line->FlowData == nullptr) {
    SHELL_STATUS Status = SetUpLoop(Script, Line, Words, Count);
    if (Status != SHELL_SUCCESS) {
      return Status;
    }
    FirstPass = TRUE;
  }
  FOR_LOOP_INFO *Info = (FOR_LOOP_INFO *)Line->FlowData;
  if (Info->Signature != FOR_LOOP_INFO_SIGNATURE) {
    ASSERT_TEXT(FALSE, "the for line's record is a loop record");
    return SHELL_DEVICE_ERROR;
  }
  // Reached by advancing (not from its endfor): the loop starts over. A list begins again at
  // its first item; a range goes on from the number it holds.
  if (Line->FreshEntry) {
    Info->NextValue = ForLoopSet(Info);
    FirstPass = TRUE;
    Line->FreshEntry = FALSE;
  }
  BOOLEAN Ended = FALSE;
  if (EFI_ERROR(NextLoopValue(Script, Info, FirstPass, &Ended))) {
    return SHELL_OUT_OF_RESOURCES;
  }
  return Ended ? EndLoop(Script, Line, Info) : SHELL_SUCCESS;
}

SHELL_STATUS RunEndFor(const SHELL_COMMAND_CALL *Call) {
  // Outside a script endfor refuses before it counts its words.
  if (Level1RefusedOutsideScript(u"endfor")) {
    return SHELL_UNSUPPORTED;
  }
  if (Call->WordCount > 1) {
    CmdLibPrint(STR_GEN_TOO_MANY, u"endfor");
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_SCRIPT_STATE *Script = CmdLibCurrentScript();
  UINTN LineNumber = Level1LineNumber(Script);
  if (!MoveScriptToMatchingTag(ScriptTagBackward, u"for", u"endfor", nullptr, Script, FALSE, FALSE, FALSE)) {
    CmdLibPrint(STR_SYNTAX_NO_MATCHING, u"For", u"EndFor", LineNumber);
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}

}  // namespace

// The loop's words are read as given; how many it needs depends on whether the loop runs already.
constinit const SHELL_COMMAND_DESCRIPTION gShellForCommand = {
    u"for", nullptr, 0, SHELL_ANY_WORDS, SHELL_COMMAND_WORDS_AS_GIVEN, &gShellLevel1Strings, RunFor};
constinit const SHELL_COMMAND_DESCRIPTION gShellEndForCommand = {
    u"endfor", nullptr, 0, SHELL_ANY_WORDS, SHELL_COMMAND_WORDS_AS_GIVEN, &gShellLevel1Strings, RunEndFor};
