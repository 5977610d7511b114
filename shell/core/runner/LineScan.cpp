// The line-scanning helpers shared by the shell core: blanks, double quotes and the caret escape.
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/runner/CommandRunner.h"

namespace {

// Scans command lines without allocating: results are pointers into the caller's string or text
// copied into a buffer the caller supplies. Outside FindUnescaped, which only looks back one
// character, the walks step over an escape and the character after it as a pair. FindUnquoted
// jumps over whole quoted parts through ClosingQuote, and HasPipe builds on it. NextArgument
// toggles a flag instead, since a quoted part can sit inside a longer argument, and the caller's
// Walker is its only state between calls.
constexpr CHAR16 Caret = u'^';
constexpr CHAR16 Quote = u'"';

BOOLEAN IsBlank(CHAR16 Char) { return Char == u' ' || Char == u'\t'; }

// Position of the unescaped quote that closes the one at Open, or NULL when it has no partner.
const CHAR16 *ClosingQuote(const CHAR16 *Open) {
  for (const CHAR16 *Walk = Open + 1; *Walk != 0; Walk++) {
    if (*Walk == Caret) {
      // Stepping over a final caret would put Walk on the terminator, and the loop's increment
      // would then carry it past the end.
      if (Walk[1] == 0) return nullptr;
      Walk++;
    } else if (*Walk == Quote) {
      return Walk;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" {

VOID TrimBlanks(CHAR16 *String) {
  if (String == nullptr) return;
  UINTN Start = 0;
  while (IsBlank(String[Start])) Start++;
  UINTN Length = StrLen(String + Start);
  // The two ranges can overlap, so this needs a MemCopy that handles overlap; the + 1 brings the
  // terminator along.
  if (Start != 0) MemCopy(String, String + Start, (Length + 1) * sizeof(CHAR16));
  while (Length > 0 && IsBlank(String[Length - 1])) String[--Length] = 0;
}

CHAR16 *FindUnescaped(const CHAR16 *String, const CHAR16 *Search) {
  if (String == nullptr || Search == nullptr || *Search == 0) return nullptr;
  for (const CHAR16 *Found = StrStr(String, Search); Found != nullptr; Found = StrStr(Found + 1, Search)) {
    if (Found == String || Found[-1] != Caret) return const_cast<CHAR16 *>(Found);
  }
  return nullptr;
}

// With no match the result is the terminator, not NULL, so callers test the character it points
// to; NULL comes back only for a NULL String.
CHAR16 *FindFirstOfUnescaped(const CHAR16 *String, const CHAR16 *CharSet, CHAR16 EscapeChar) {
  if (String == nullptr) return nullptr;
  const CHAR16 *Walk = String;
  for (; *Walk != 0; Walk++) {
    if (*Walk == EscapeChar) {
      // Leaves Walk on the trailing escape; the loop after the search moves it to the terminator,
      // so "abc^" yields index 4.
      if (Walk[1] == 0) break;
      Walk++;
      continue;
    }
    for (const CHAR16 *Set = CharSet; Set != nullptr && *Set != 0; Set++) {
      if (*Walk == *Set) return const_cast<CHAR16 *>(Walk);
    }
  }
  while (*Walk != 0) Walk++;
  return const_cast<CHAR16 *>(Walk);
}

const CHAR16 *FindUnquoted(const CHAR16 *Line, const CHAR16 *CharSet) {
  if (Line == nullptr || CharSet == nullptr) return nullptr;
  for (const CHAR16 *Walk = Line; *Walk != 0; Walk++) {
    if (*Walk == Caret) {
      if (Walk[1] == 0) break;
      Walk++;
    } else if (*Walk == Quote) {
      // Walk lands on the closing quote and the loop's increment leaves the quoted part. Without a
      // partner, the rest of the line counts as quoted.
      Walk = ClosingQuote(Walk);
      if (Walk == nullptr) return nullptr;
    } else {
      for (const CHAR16 *Wanted = CharSet; *Wanted != 0; Wanted++) {
        if (*Walk == *Wanted) return Walk;
      }
    }
  }
  return nullptr;
}

BOOLEAN HasPipe(const CHAR16 *Line) { return FindUnquoted(Line, u"|") != nullptr; }

// On success Walker stops right behind the argument, on a blank or the terminator. Failures past
// the NULL checks set it to NULL, which ends a caller's loop; a line with nothing left reports
// EFI_INVALID_PARAMETER.
EFI_STATUS NextArgument(BOOLEAN StripQuotes, UINTN BufferSize, CHAR16 *Buffer, const CHAR16 **Walker) {
  if (Walker == nullptr) return EFI_INVALID_PARAMETER;
  if (*Walker == nullptr) return EFI_INVALID_PARAMETER;
  const CHAR16 *Start = *Walker;
  while (IsBlank(*Start)) Start++;
  if (*Start == 0) {
    *Walker = nullptr;
    return EFI_INVALID_PARAMETER;
  }
  // Find the end: the first unescaped blank outside double quotes.
  const CHAR16 *End = Start;
  BOOLEAN InQuotes = FALSE;
  while (*End != 0) {
    if (*End == Caret) {
      // Skipping the pair keeps an escaped quote from toggling InQuotes and an escaped blank from
      // ending the argument.
      End += (End[1] != 0) ? 2 : 1;
      continue;
    }
    if (*End == Quote) {
      InQuotes = !InQuotes;
    } else if (!InQuotes && IsBlank(*End)) {
      break;
    }
    End++;
  }
  if (InQuotes) {
    *Walker = nullptr;
    return EFI_NOT_FOUND;
  }
  UINTN Capacity = BufferSize / sizeof(CHAR16);
  if (Buffer == nullptr || Capacity == 0) {
    *Walker = nullptr;
    return EFI_BUFFER_TOO_SMALL;
  }
  UINTN Length = 0;
  for (const CHAR16 *Walk = Start; Walk < End; Walk++) {
    CHAR16 Char = *Walk;
    if (Char == Caret) {
      if (Walk + 1 >= End) break;  // a caret at the very end escapes nothing
      // The escaped character bypasses the quote test, so ^" yields a literal quote even when
      // quotes are stripped.
      Char = *++Walk;
    } else if (Char == Quote && StripQuotes) {
      continue;
    }
    // One slot stays reserved for the terminator: a capacity of 4 takes "abc", while "abcd" fails
    // at its fourth character.
    if (Length + 1 >= Capacity) {
      Buffer[Length] = 0;
      *Walker = nullptr;
      return EFI_BUFFER_TOO_SMALL;
    }
    Buffer[Length++] = Char;
  }
  Buffer[Length] = 0;
  *Walker = End;
  return EFI_SUCCESS;
}

BOOLEAN IsWordNoCase(const CHAR16 *A, const CHAR16 *B) {
  if (A == nullptr || B == nullptr) return FALSE;
  return CmdLibCompareNames(A, B) == 0;
}

// Adding a word here also changes RunInternalCommand: a result other than SHELL_SUCCESS from it
// then becomes EFI_ABORTED, unless an exit was requested.
BOOLEAN IsScriptOnlyCommand(const CHAR16 *Word) {
  static constexpr const CHAR16 *ScriptOnly[] = {u"for", u"endfor", u"if", u"else", u"endif", u"goto"};
  for (const CHAR16 *Name : ScriptOnly) {
    if (IsWordNoCase(Word, Name)) return TRUE;
  }
  return FALSE;
}

}  // extern "C"
