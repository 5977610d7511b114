// Private to the redirection library: the operator table, the parsed form of a line's
// redirections and the helpers the source files share.
#pragma once

#include "library/memory/MemoryLib.h"
#include "shell/core/redirect/ShellRedirect.h"

enum REDIRECT_STREAM : UINT8 {
  RedirectStdIn = 0,
  RedirectStdOut = 1,
  RedirectStdErr = 2,
  RedirectStreamCount = 3,
};

enum REDIRECT_KIND : UINT8 {
  RedirectToFile = 0,
  RedirectToVariable = 1,
};

// One operator as it is searched: its text with the blank before and after it.
struct REDIRECT_OPERATOR {
  const CHAR16 *Text;
  REDIRECT_STREAM Stream;
  REDIRECT_KIND Kind;
  BOOLEAN Append;
  BOOLEAN Ascii;  // the target is read or written one byte per character
};

// The target of one stream, as the line names it.
struct REDIRECT_TARGET {
  const REDIRECT_OPERATOR *Operator;  // NULL: the stream is not redirected
  CHAR16 *Name;                       // pool: file path or variable name
  BOOLEAN IsNul;                      // a file target that names the null file
};

struct REDIRECT_PLAN {
  REDIRECT_TARGET Targets[RedirectStreamCount];
  UINTN CutIndex;  // index of the earliest operator in the line; the line's length when none
};

extern "C" {

// The operators in the order they are searched.
extern const REDIRECT_OPERATOR gRedirectOperators[];
extern const UINTN gRedirectOperatorCount;

// Finds the operators of Line and their targets, with the checks that need nothing but the line:
// an operator given twice (EFI_NOT_FOUND), two targets for one stream, an empty target, one file
// or variable named for two streams, output redirected on a "connect -r" line
// (EFI_INVALID_PARAMETER). Plan is filled on success and emptied on failure; names are freed
// with FreeRedirectPlan.
EFI_STATUS ParseRedirections(const CHAR16 *Line, REDIRECT_PLAN *Plan);
VOID FreeRedirectPlan(REDIRECT_PLAN *Plan);

// TRUE when Name names the null file ("NUL", any case; no wildcards).
BOOLEAN IsNulTarget(const CHAR16 *Name);

}  // extern "C"
