// Preprocessing of a command line before it is classified: the first word's alias, the
// %variable% references and the "-?" help request.
#include "Protocol/Shell.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/runner/RunnerInternal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

constexpr CHAR16 Caret = u'^';
constexpr CHAR16 Percent = u'%';
constexpr CHAR16 Quote = u'"';

BOOLEAN IsNameStart(CHAR16 C) { return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || C == u'_'; }
BOOLEAN IsNameChar(CHAR16 C) { return IsNameStart(C) || (C >= u'0' && C <= u'9'); }

// A new pool string: Head (HeadLength characters), then Tail.
CHAR16 *JoinText(const CHAR16 *Head, UINTN HeadLength, const CHAR16 *Tail) {
  UINTN TailLength = StrLen(Tail);
  CHAR16 *Result = (CHAR16 *)PoolAllocate((HeadLength + TailLength + 1) * sizeof(CHAR16));
  if (Result == nullptr) return nullptr;
  MemCopy(Result, Head, HeadLength * sizeof(CHAR16));
  MemCopy(Result + HeadLength, Tail, (TailLength + 1) * sizeof(CHAR16));
  return Result;
}

// Replaces *Line by a copy in which every Find not preceded by a caret is Replace. The inserted
// text is not searched again by this call.
EFI_STATUS ReplaceUnescaped(CHAR16 **Line, const CHAR16 *Find, const CHAR16 *Replace) {
  UINTN FindLength = StrLen(Find);
  UINTN ReplaceLength = StrLen(Replace);
  if (FindLength == 0) return EFI_SUCCESS;
  UINTN Count = 0;
  for (CHAR16 *Hit = FindUnescaped(*Line, Find); Hit != nullptr; Hit = FindUnescaped(Hit + FindLength, Find)) {
    // FindUnescaped counts a match at the start of its argument; re-check against the line.
    if (Hit != *Line && Hit[-1] == Caret) continue;
    Count++;
  }
  if (Count == 0) return EFI_SUCCESS;
  UINTN Size = (StrLen(*Line) + 1 + Count * ReplaceLength) * sizeof(CHAR16);
  CHAR16 *Result = (CHAR16 *)PoolAllocate(Size);
  if (Result == nullptr) return EFI_OUT_OF_RESOURCES;
  UINTN Out = 0;
  const CHAR16 *Walk = *Line;
  while (*Walk != 0) {
    if (StrnCompare(Walk, Find, FindLength) == 0 && (Walk == *Line || Walk[-1] != Caret)) {
      MemCopy(Result + Out, Replace, ReplaceLength * sizeof(CHAR16));
      Out += ReplaceLength;
      Walk += FindLength;
    } else {
      Result[Out++] = *Walk++;
    }
  }
  Result[Out] = 0;
  PoolFree(*Line);
  *Line = Result;
  return EFI_SUCCESS;
}

// Every shell variable's %name% becomes its value.
EFI_STATUS ExpandShellVariables(CHAR16 **Line) {
  EFI_SHELL_PROTOCOL *Shell = BoundShellProtocol;
  if (Shell == nullptr || Shell->GetEnv == nullptr) return EFI_SUCCESS;
  const CHAR16 *Names = Shell->GetEnv(nullptr);  // name\0name\0...\0\0
  if (Names == nullptr) return EFI_SUCCESS;
  for (const CHAR16 *Name = Names; *Name != 0; Name += StrLen(Name) + 1) {
    const CHAR16 *Value = Shell->GetEnv(Name);
    if (Value == nullptr) continue;
    UINTN NameLength = StrLen(Name);
    CHAR16 *Pattern = (CHAR16 *)PoolAllocate((NameLength + 3) * sizeof(CHAR16));
    if (Pattern == nullptr) return EFI_OUT_OF_RESOURCES;
    Pattern[0] = Percent;
    MemCopy(Pattern + 1, Name, NameLength * sizeof(CHAR16));
    Pattern[NameLength + 1] = Percent;
    Pattern[NameLength + 2] = 0;
    EFI_STATUS Status = ReplaceUnescaped(Line, Pattern, Value);
    PoolFree(Pattern);
    if (EFI_ERROR(Status)) return Status;
  }
  return EFI_SUCCESS;
}

// The loop variables of the running script become their values.
EFI_STATUS ExpandLoopVariables(CHAR16 **Line) {
  if (!RunnerScriptIsRunning() || mRunnerHooks.ScriptLoopVariables == nullptr) return EFI_SUCCESS;
  const LIST_NODE *List = mRunnerHooks.ScriptLoopVariables();
  if (List == nullptr) return EFI_SUCCESS;
  for (const LIST_NODE *Node = List->ForwardLink; Node != List; Node = Node->ForwardLink) {
    const SHELL_ALIAS_ENTRY *Entry = (const SHELL_ALIAS_ENTRY *)Node;
    if (Entry->Alias == nullptr || Entry->CommandString == nullptr) continue;
    EFI_STATUS Status = ReplaceUnescaped(Line, Entry->Alias, Entry->CommandString);
    if (EFI_ERROR(Status)) return Status;
  }
  return EFI_SUCCESS;
}

// The next unescaped Char in [Walk, End), or NULL.
const CHAR16 *NextUnescaped(const CHAR16 *Walk, const CHAR16 *End, CHAR16 Char) {
  for (; Walk < End; Walk++) {
    if (*Walk == Caret) {
      Walk++;
    } else if (*Walk == Char) {
      return Walk;
    }
  }
  return nullptr;
}

BOOLEAN IsNameText(const CHAR16 *Start, const CHAR16 *End) {
  if (Start >= End || !IsNameStart(*Start)) return FALSE;
  for (const CHAR16 *Walk = Start + 1; Walk < End; Walk++) {
    if (!IsNameChar(*Walk)) return FALSE;
  }
  return TRUE;
}

// Copies [Start, End) to Out, dropping every %name% pair of unescaped percent signs.
UINTN RemoveReferencesInStretch(const CHAR16 *Start, const CHAR16 *End, CHAR16 *Out) {
  UINTN Length = 0;
  const CHAR16 *Walk = Start;
  while (Walk < End) {
    if (*Walk == Caret) {
      Out[Length++] = *Walk++;
      if (Walk < End) Out[Length++] = *Walk++;
      continue;
    }
    if (*Walk != Percent) {
      Out[Length++] = *Walk++;
      continue;
    }
    const CHAR16 *Partner = NextUnescaped(Walk + 1, End, Percent);
    if (Partner == nullptr) {
      while (Walk < End) Out[Length++] = *Walk++;
      break;
    }
    if (!IsNameText(Walk + 1, Partner)) {
      while (Walk <= Partner) Out[Length++] = *Walk++;
    } else {
      Walk = Partner + 1;
    }
  }
  return Length;
}

// Removes the references left unresolved, stretch by stretch (outside quotes, each quoted part).
VOID RemoveUnresolvedReferences(CHAR16 *Line) {
  const CHAR16 *Walk = Line;
  const CHAR16 *End = Line + StrLen(Line);
  CHAR16 *Out = Line;  // the result is never longer, so it is written in place behind the walk
  UINTN Length = 0;
  while (Walk < End) {
    if (*Walk == Quote) {
      const CHAR16 *Close = NextUnescaped(Walk + 1, End, Quote);
      if (Close == nullptr) {
        while (Walk < End) Out[Length++] = *Walk++;
        break;
      }
      Out[Length++] = *Walk++;
      Length += RemoveReferencesInStretch(Walk, Close, Out + Length);
      Walk = Close;
      Out[Length++] = *Walk++;
      continue;
    }
    const CHAR16 *Next = NextUnescaped(Walk, End, Quote);
    const CHAR16 *StretchEnd = Next == nullptr ? End : Next;
    Length += RemoveReferencesInStretch(Walk, StretchEnd, Out + Length);
    Walk = StretchEnd;
  }
  Out[Length] = 0;
}

// Every caret right before a percent sign is dropped.
VOID UnescapePercents(CHAR16 *Line) {
  UINTN Out = 0;
  for (UINTN In = 0; Line[In] != 0; In++) {
    if (Line[In] == Caret && Line[In + 1] == Percent) continue;
    Line[Out++] = Line[In];
  }
  Line[Out] = 0;
}

// The first word's alias, expanded once.
EFI_STATUS ExpandAlias(CHAR16 **Line) {
  EFI_SHELL_PROTOCOL *Shell = BoundShellProtocol;
  if (Shell == nullptr || Shell->GetAlias == nullptr) return EFI_SUCCESS;
  const CHAR16 *Blank = *Line;
  while (*Blank != 0 && *Blank != u' ') Blank++;
  UINTN WordLength = (UINTN)(Blank - *Line);
  if (WordLength == 0) return EFI_SUCCESS;
  CHAR16 *Word = JoinText(*Line, WordLength, u"");
  if (Word == nullptr) return EFI_OUT_OF_RESOURCES;
  const CHAR16 *AliasText = nullptr;
  if (!CmdLibIsCommandRegistered(Word)) {
    BOOLEAN Volatile = FALSE;
    AliasText = Shell->GetAlias(Word, &Volatile);
  }
  PoolFree(Word);
  if (AliasText == nullptr) return EFI_SUCCESS;
  CHAR16 *Result = JoinText(AliasText, StrLen(AliasText), Blank);
  if (Result == nullptr) return EFI_OUT_OF_RESOURCES;
  PoolFree(*Line);
  *Line = Result;
  return EFI_SUCCESS;
}

// "x -?" becomes "help x -?".
EFI_STATUS TurnIntoHelpRequest(CHAR16 **Line) {
  if (StrStr(*Line, u"?") == nullptr) return EFI_SUCCESS;
  UINTN Size = StrSize(*Line);
  CHAR16 *Argument = (CHAR16 *)PoolAllocate(Size);
  if (Argument == nullptr) return EFI_OUT_OF_RESOURCES;
  BOOLEAN Help = FALSE;
  for (const CHAR16 *Walker = *Line; Walker != nullptr && *Walker != 0 && !Help;) {
    if (EFI_ERROR(NextArgument(TRUE, Size, Argument, &Walker))) break;
    Help = StrnCompare(Argument, u"-?", 2) == 0;
  }
  PoolFree(Argument);
  if (!Help) return EFI_SUCCESS;
  CHAR16 *Result = JoinText(u"help ", 5, *Line);
  if (Result == nullptr) return EFI_OUT_OF_RESOURCES;
  PoolFree(*Line);
  *Line = Result;
  return EFI_SUCCESS;
}

}  // namespace

extern "C" {

EFI_STATUS PreprocessCommandLine(CHAR16 **CommandLine) {
  if (CommandLine == nullptr || *CommandLine == nullptr) return EFI_INVALID_PARAMETER;
  TrimBlanks(*CommandLine);
  EFI_STATUS Status = ExpandAlias(CommandLine);
  if (EFI_ERROR(Status)) return Status;
  TrimBlanks(*CommandLine);
  Status = ExpandShellVariables(CommandLine);
  if (!EFI_ERROR(Status)) Status = ExpandLoopVariables(CommandLine);
  if (EFI_ERROR(Status)) return Status;
  RemoveUnresolvedReferences(*CommandLine);
  UnescapePercents(*CommandLine);
  TrimBlanks(*CommandLine);
  Status = TurnIntoHelpRequest(CommandLine);
  TrimBlanks(*CommandLine);
  return Status;
}

}  // extern "C"
