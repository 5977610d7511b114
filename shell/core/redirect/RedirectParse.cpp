// Finding the redirection operators of a command line and the targets they name.
#include "Protocol/UnicodeCollation.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/redirect/RedirectInternal.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/runner/CommandRunner.h"

extern "C" {

// Longer forms come before the shorter ones they contain, so " 1>> " is never taken for " > ".
constinit const REDIRECT_OPERATOR gRedirectOperators[] = {
    {u" 2>>v ", RedirectStdErr, RedirectToVariable, TRUE, FALSE},
    {u" 1>>v ", RedirectStdOut, RedirectToVariable, TRUE, FALSE},
    {u" >>v ", RedirectStdOut, RedirectToVariable, TRUE, FALSE},
    {u" >v ", RedirectStdOut, RedirectToVariable, FALSE, FALSE},
    {u" 1>>a ", RedirectStdOut, RedirectToFile, TRUE, TRUE},
    {u" 1>> ", RedirectStdOut, RedirectToFile, TRUE, FALSE},
    {u" >> ", RedirectStdOut, RedirectToFile, TRUE, FALSE},
    {u" >>a ", RedirectStdOut, RedirectToFile, TRUE, TRUE},
    {u" 1>a ", RedirectStdOut, RedirectToFile, FALSE, TRUE},
    {u" >a ", RedirectStdOut, RedirectToFile, FALSE, TRUE},
    {u" 2>> ", RedirectStdErr, RedirectToFile, TRUE, FALSE},
    {u" 2>v ", RedirectStdErr, RedirectToVariable, FALSE, FALSE},
    {u" 1>v ", RedirectStdOut, RedirectToVariable, FALSE, FALSE},
    {u" 2>a ", RedirectStdErr, RedirectToFile, FALSE, TRUE},
    {u" 2> ", RedirectStdErr, RedirectToFile, FALSE, FALSE},
    {u" 1> ", RedirectStdOut, RedirectToFile, FALSE, FALSE},
    {u" > ", RedirectStdOut, RedirectToFile, FALSE, FALSE},
    {u" < ", RedirectStdIn, RedirectToFile, FALSE, FALSE},
    {u" <a ", RedirectStdIn, RedirectToFile, FALSE, TRUE},
    {u" <v ", RedirectStdIn, RedirectToVariable, FALSE, FALSE},
};
constinit const UINTN gRedirectOperatorCount = sizeof(gRedirectOperators) / sizeof(gRedirectOperators[0]);

}  // extern "C"

namespace {

// A copy of Line in which everything between a pair of double quotes is blanked (quotes not
// escaped by '^' pair up from the left; the quotes themselves stay), so operators inside quotes
// are not seen. An unpaired quote protects nothing.
CHAR16 *BlankQuotedText(const CHAR16 *Line) {
  UINTN Length = StrLen(Line);
  CHAR16 *Copy = (CHAR16 *)PoolAllocateCopy((Length + 1) * sizeof(CHAR16), Line);
  if (Copy == nullptr) return nullptr;
  UINTN Open = Length;  // index of the pending opening quote; Length: none
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Line[Index] != u'"' || (Index > 0 && Line[Index - 1] == u'^')) continue;
    if (Open == Length) {
      Open = Index;
    } else {
      for (UINTN Inside = Open + 1; Inside < Index; Inside++) Copy[Inside] = u' ';
      Open = Length;
    }
  }
  return Copy;
}

// Lower-cased ASCII letter (other characters unchanged).
CHAR16 AsciiLower(CHAR16 C) { return (C >= u'A' && C <= u'Z') ? (CHAR16)(C - u'A' + u'a') : C; }

// TRUE when Line contains Word ignoring the case of ASCII letters.
BOOLEAN ContainsNoCase(const CHAR16 *Line, const CHAR16 *Word) {
  UINTN WordLength = StrLen(Word);
  for (const CHAR16 *Start = Line; *Start != 0; Start++) {
    UINTN Index = 0;
    while (Index < WordLength && Start[Index] != 0 && AsciiLower(Start[Index]) == AsciiLower(Word[Index])) Index++;
    if (Index == WordLength) return TRUE;
  }
  return FALSE;
}

// Names compared ignoring case: through the shell's collation when one is selected, else over
// the basic Latin letters.
BOOLEAN SameNameNoCase(const CHAR16 *A, const CHAR16 *B) {
  EFI_UNICODE_COLLATION_PROTOCOL *Collation = CmdLibCollation();
  if (Collation != nullptr) return Collation->StriColl(Collation, (CHAR16 *)A, (CHAR16 *)B) == 0;
  while (*A != 0 && AsciiLower(*A) == AsciiLower(*B)) {
    A++;
    B++;
  }
  return AsciiLower(*A) == AsciiLower(*B);
}

// Two streams that name the same file or the same variable (the null file may serve several).
BOOLEAN TargetsCollide(const REDIRECT_TARGET &A, const REDIRECT_TARGET &B) {
  if (A.Operator == nullptr || B.Operator == nullptr || A.Operator->Kind != B.Operator->Kind) return FALSE;
  if (A.IsNul || B.IsNul) return FALSE;
  return SameNameNoCase(A.Name, B.Name);
}

EFI_STATUS FindOperators(const CHAR16 *Line, CHAR16 *Blanked, REDIRECT_PLAN *Plan) {
  for (UINTN Index = 0; Index < gRedirectOperatorCount; Index++) {
    const REDIRECT_OPERATOR *Operator = &gRedirectOperators[Index];
    CHAR16 *Found = StrStr(Blanked, Operator->Text);
    if (Found == nullptr) continue;
    UINTN Length = StrLen(Operator->Text);
    UINTN Position = (UINTN)(Found - Blanked);
    // Its characters go, so a shorter operator searched later does not see it again.
    for (UINTN Inside = 1; Inside + 1 < Length; Inside++) Found[Inside] = u' ';
    if (Position < Plan->CutIndex) Plan->CutIndex = Position;

    REDIRECT_TARGET &Target = Plan->Targets[Operator->Stream];
    if (Target.Operator != nullptr) return EFI_INVALID_PARAMETER;  // two targets for one stream
    Target.Operator = Operator;
    if (StrStr(Blanked, Operator->Text) != nullptr) return EFI_NOT_FOUND;  // the same operator again

    const CHAR16 *Text = Line + Position + Length;
    Target.Name =
        Operator->Kind == RedirectToVariable ? RedirectTargetVariableName(Text) : RedirectTargetFileName(Text);
    if (Target.Name == nullptr) return EFI_INVALID_PARAMETER;
    Target.IsNul = Operator->Kind == RedirectToFile && IsNulTarget(Target.Name);
  }
  return EFI_SUCCESS;
}

}  // namespace

extern "C" {

BOOLEAN IsNulTarget(const CHAR16 *Name) { return Name != nullptr && CmdLibMatchName(Name, u"NUL"); }

EFI_STATUS ParseRedirections(const CHAR16 *Line, REDIRECT_PLAN *Plan) {
  MemZero(Plan, sizeof(*Plan));
  if (Line == nullptr) return EFI_INVALID_PARAMETER;
  Plan->CutIndex = StrLen(Line);
  CHAR16 *Blanked = BlankQuotedText(Line);
  if (Blanked == nullptr) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS Status = FindOperators(Line, Blanked, Plan);
  PoolFree(Blanked);

  if (!EFI_ERROR(Status)) {
    const REDIRECT_TARGET *Targets = Plan->Targets;
    if (TargetsCollide(Targets[RedirectStdIn], Targets[RedirectStdOut]) ||
        TargetsCollide(Targets[RedirectStdIn], Targets[RedirectStdErr]) ||
        TargetsCollide(Targets[RedirectStdOut], Targets[RedirectStdErr])) {
      Status = EFI_INVALID_PARAMETER;
    }
    // Reconnecting the consoles would pull the stand-ins away under the command.
    BOOLEAN OutputRedirected =
        Targets[RedirectStdOut].Operator != nullptr || Targets[RedirectStdErr].Operator != nullptr;
    if (OutputRedirected && ContainsNoCase(Line, u"connect -r")) Status = EFI_INVALID_PARAMETER;
  }
  if (EFI_ERROR(Status)) {
    FreeRedirectPlan(Plan);
    Plan->CutIndex = StrLen(Line);
  }
  return Status;
}

VOID FreeRedirectPlan(REDIRECT_PLAN *Plan) {
  if (Plan == nullptr) return;
  for (REDIRECT_TARGET &Target : Plan->Targets) {
    FreeIfSet(Target.Name);
    Target = REDIRECT_TARGET{};
  }
}

CHAR16 *RedirectTargetFileName(const CHAR16 *Text) {
  if (Text == nullptr) return nullptr;
  while (*Text == u' ' || *Text == u'\t') Text++;
  const CHAR16 *Start = Text;
  const CHAR16 *End = nullptr;
  if (*Text == u'"') {
    Start = Text + 1;
    End = Start;
    while (*End != 0 && *End != u'"') End++;
    if (*End == 0) return nullptr;  // no closing quote
  } else {
    End = Start;
    while (*End != 0 && *End != u' ' && *End != u'\t') End++;
  }
  UINTN Length = (UINTN)(End - Start);
  if (Length == 0) return nullptr;
  CHAR16 *Name = (CHAR16 *)PoolAllocateZeroed((Length + 1) * sizeof(CHAR16));
  if (Name != nullptr) MemCopy(Name, Start, Length * sizeof(CHAR16));
  return Name;
}

CHAR16 *RedirectTargetVariableName(const CHAR16 *Text) {
  CHAR16 *Name = RedirectTargetFileName(Text);
  if (Name == nullptr) return nullptr;
  UINTN Length = StrLen(Name);
  if (Length >= 2 && Name[0] == u'%' && Name[Length - 1] == u'%') {
    if (Length == 2) {
      PoolFree(Name);
      return nullptr;
    }
    MemCopy(Name, Name + 1, (Length - 2) * sizeof(CHAR16));
    Name[Length - 2] = 0;
  }
  return Name;
}

}  // extern "C"
