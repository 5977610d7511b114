// if [/i] [/s] condition then / else / endif: the conditional blocks of scripts.
//
// An if line evaluates its statements from left to right, joined by "and" and "or" without
// precedence; once the value can no longer change ("or" after TRUE, "and" after FALSE) the rest
// is not evaluated. A FALSE condition moves the script past the matching else or endif; a TRUE
// one lets the then-block run, whose else line then skips to the matching endif.
#include "Level1Strings.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"

namespace {

BOOLEAN IsConnectingWord(const CHAR16 *Word) {
  return Level1WordIs(Word, u"and") || Level1WordIs(Word, u"or") || Level1WordIs(Word, u"then");
}

// Applies the outcome; a script without the block end reports "Syntax after 'Word'".
SHELL_STATUS ApplyOutcome(BOOLEAN Value, const CHAR16 *Word) {
  if (EFI_ERROR(IfApplyResult(Value))) {
    CmdLibPrint(STR_SYNTAX_INCORRECT, u"if", Word);
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

// The words of the condition, from First on, up to and including "then".
SHELL_STATUS EvaluateCondition(CHAR16 *const *Words, UINTN Count, UINTN First, BOOLEAN CaseInsensitive,
                               BOOLEAN ForceStrings, UINTN LineNumber) {
  BOOLEAN Value = FALSE;
  const CHAR16 *Connector = nullptr;  // the word that ended the previous statement
  UINTN Index = First;
  while (Index < Count) {
    if (Level1WordIs(Words[Index], u"then")) {
      if (Index + 1 != Count) {
        CmdLibPrint(STR_SYNTAX_THEN_LAST, u"if");
        return SHELL_INVALID_PARAMETER;
      }
      return ApplyOutcome(Value, Words[Index]);
    }
    UINTN End = Index;
    while (End < Count && !IsConnectingWord(Words[End])) {
      End++;
    }
    if (End == Count) {
      break;  // no "then"
    }
    if (End == Index) {
      CmdLibPrint(STR_SYNTAX_IN, Words[End]);  // a connecting word without a statement before it
      return SHELL_INVALID_PARAMETER;
    }
    BOOLEAN Result = FALSE;
    if (EFI_ERROR(EvaluateIfStatement(Words, Index, End, CaseInsensitive, ForceStrings, &Result))) {
      return SHELL_INVALID_PARAMETER;
    }
    if (Connector == nullptr) {
      Value = Result;
    } else if (Level1WordIs(Connector, u"and")) {
      Value = Value && Result;
    } else {
      Value = Value || Result;
    }
    Connector = Words[End];
    if ((Level1WordIs(Connector, u"or") && Value) || (Level1WordIs(Connector, u"and") && !Value)) {
      return ApplyOutcome(Value, Words[Index]);
    }
    Index = Level1WordIs(Connector, u"then") ? End : End + 1;
  }
  // The words ran out before "then" (also after a trailing "and" or "or").
  CmdLibPrint(STR_SYNTAX_NO_MATCHING, u"Then", u"If", LineNumber);
  return SHELL_INVALID_PARAMETER;
}

}  // namespace

extern "C" {

EFI_STATUS IfApplyResult(BOOLEAN Result) {
  if (Result) {
    return EFI_SUCCESS;
  }
  SHELL_SCRIPT_STATE *Script = CmdLibCurrentScript();
  SHELL_SCRIPT_LINE *Current = Level1CurrentLine(Script);
  if (Current == nullptr || !InternalBaseLibIsListValid(&Script->Lines)) {
    return EFI_NOT_FOUND;
  }
  UINTN Count = 1;
  for (LIST_NODE *Node = Current->Link.ForwardLink; Node != &Script->Lines; Node = Node->ForwardLink) {
    const SHELL_SCRIPT_LINE *Line = (const SHELL_SCRIPT_LINE *)Node;
    if (Level1FirstWordIs(Line, u"if")) {
      Count++;
    } else if (Level1FirstWordIs(Line, u"else")) {
      if (Count == 1) {
        Count = 0;
      }
    } else if (Level1FirstWordIs(Line, u"endif")) {
      Count--;
    }
    if (Count == 0) {
      Script->CurrentLine = Node->ForwardLink;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

}  // extern "C"

namespace {

SHELL_STATUS RunIf(const SHELL_COMMAND_CALL *Call) {
  CHAR16 *const *Words = Call->Words;
  UINTN Count = Call->WordCount;
  // Outside a script if refuses before it counts its words.
  if (Level1RefusedOutsideScript(u"if")) {
    return SHELL_UNSUPPORTED;
  }
  if (Count < 3) {
    CmdLibPrint(STR_GEN_TOO_FEW, u"if");
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_SCRIPT_STATE *Script = CmdLibCurrentScript();
  UINTN LineNumber = Level1LineNumber(Script);
  if (!MoveScriptToMatchingTag(ScriptTagForward, u"endif", u"if", nullptr, Script, TRUE, TRUE, FALSE)) {
    CmdLibPrint(STR_SYNTAX_NO_MATCHING, u"EndIf", u"If", LineNumber);
    return SHELL_DEVICE_ERROR;
  }
  // The options lead the condition, in either order.
  BOOLEAN CaseInsensitive = FALSE;
  BOOLEAN ForceStrings = FALSE;
  UINTN First = 1;
  for (; First < Count; First++) {
    if (!CaseInsensitive && Level1WordIs(Words[First], u"/i")) {
      CaseInsensitive = TRUE;
    } else if (!ForceStrings && Level1WordIs(Words[First], u"/s")) {
      ForceStrings = TRUE;
    } else {
      break;
    }
  }
  return EvaluateCondition(Words, Count, First, CaseInsensitive, ForceStrings, LineNumber);
}

SHELL_STATUS RunElse(const SHELL_COMMAND_CALL *Call) {
  if (Level1RefusedOutsideScript(u"Else")) {
    return SHELL_UNSUPPORTED;
  }
  SHELL_SCRIPT_STATE *Script = CmdLibCurrentScript();
  UINTN LineNumber = Level1LineNumber(Script);
  // An if must open this block, and no other else may stand between it and this one.
  if (!MoveScriptToMatchingTag(ScriptTagBackward, u"if", u"endif", nullptr, Script, FALSE, TRUE, FALSE) ||
      !MoveScriptToMatchingTag(ScriptTagBackward, u"if", u"else", nullptr, Script, FALSE, TRUE, FALSE)) {
    CmdLibPrint(STR_SYNTAX_NO_MATCHING, u"If", u"Else", LineNumber);
    return SHELL_DEVICE_ERROR;
  }
  // The then-block is over: on to the endif, which runs next.
  if (!MoveScriptToMatchingTag(ScriptTagForward, u"endif", u"if", nullptr, Script, FALSE, FALSE, FALSE)) {
    CmdLibPrint(STR_SYNTAX_NO_MATCHING, u"EndIf", u"Else", LineNumber);
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunEndIf(const SHELL_COMMAND_CALL *Call) {
  if (Level1RefusedOutsideScript(u"EndIf")) {
    return SHELL_UNSUPPORTED;
  }
  SHELL_SCRIPT_STATE *Script = CmdLibCurrentScript();
  if (!MoveScriptToMatchingTag(ScriptTagBackward, u"if", u"endif", nullptr, Script, FALSE, TRUE, FALSE)) {
    CmdLibPrint(STR_SYNTAX_NO_MATCHING, u"If", u"EndIf", Level1LineNumber(Script));
    return SHELL_DEVICE_ERROR;
  }
  return SHELL_SUCCESS;
}

}  // namespace

// The condition's words (such as "-x" or "/i") are no options: if reads its line as given.
constinit const SHELL_COMMAND_DESCRIPTION gShellIfCommand = {
    u"if", nullptr, 0, SHELL_ANY_WORDS, SHELL_COMMAND_WORDS_AS_GIVEN, &gShellLevel1Strings, RunIf};
// else and endif stand alone; the word count is checked before the script is.
constinit const SHELL_COMMAND_DESCRIPTION gShellElseCommand = {
    u"else", nullptr, 0, 0, SHELL_COMMAND_WORDS_AS_GIVEN, &gShellLevel1Strings, RunElse};
constinit const SHELL_COMMAND_DESCRIPTION gShellEndIfCommand = {
    u"endif", nullptr, 0, 0, SHELL_COMMAND_WORDS_AS_GIVEN, &gShellLevel1Strings, RunEndIf};
