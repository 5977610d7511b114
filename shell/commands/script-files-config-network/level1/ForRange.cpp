// The range of "for %a run (start end [step])".
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/core/files/ShellFiles.h"

namespace {

constexpr UINT64 NotANumber = ~(UINT64)0;

// Reads one bound at *Text and moves *Text to the blank (or end) after it.
BOOLEAN ReadBound(const CHAR16 **Text, INTN *Value) {
  const CHAR16 *Walk = *Text;
  if (!IsValidForNumber(Walk)) {
    return FALSE;
  }
  BOOLEAN Negative = *Walk == u'-';
  UINT64 Magnitude = ForNumberValue(Negative ? Walk + 1 : Walk);
  if (Magnitude == NotANumber) {
    return FALSE;  // "1x" passes the first-digit test but is no number
  }
  *Value = Negative ? -(INTN)Magnitude : (INTN)Magnitude;
  while (*Walk != 0 && *Walk != u' ') {
    Walk++;
  }
  *Text = Walk;
  return TRUE;
}

BOOLEAN ParseInside(const CHAR16 *Inside, INTN *Start, INTN *End, INTN *Step) {
  const CHAR16 *Walk = Inside;
  if (!ReadBound(&Walk, Start) || *Walk != u' ') {
    return FALSE;
  }
  Walk++;
  if (!ReadBound(&Walk, End)) {
    return FALSE;
  }
  if (*Walk == 0) {
    *Step = *Start < *End ? 1 : -1;
    return TRUE;
  }
  Walk++;  // the blank before the step
  // A step of 0 would never reach the end.
  return ReadBound(&Walk, Step) && *Walk == 0 && *Step != 0;
}

}  // namespace

extern "C" {

BOOLEAN IsValidForNumber(const CHAR16 *Text) {
  if (Text == nullptr || *Text == 0) {
    return FALSE;
  }
  if (*Text == u'-') {
    Text++;
    if (*Text == 0) {
      return FALSE;
    }
  }
  if (StrLen(Text) >= 7) {
    BOOLEAN BlankSeen = FALSE;
    for (UINTN Index = 0; Index < 7; Index++) {
      BlankSeen = BlankSeen || Text[Index] == u' ';
    }
    if (!BlankSeen) {
      return FALSE;
    }
  }
  return *Text >= u'0' && *Text <= u'9';
}

UINT64 ForNumberValue(const CHAR16 *Text) {
  UINT64 Value = 0;
  if (Text == nullptr || *Text == u'-' || !ShellLibIsHexOrDecimal(Text, FALSE, TRUE, FALSE) ||
      EFI_ERROR(ShellLibStrToUint64(Text, &Value, FALSE, TRUE))) {
    return NotANumber;
  }
  return Value;
}

BOOLEAN ParseForRange(const CHAR16 *Text, INTN *Start, INTN *End, INTN *Step) {
  if (Text == nullptr || Text[0] != u'(') {
    return FALSE;
  }
  const CHAR16 *Close = Text + 1;
  while (*Close != 0 && *Close != u')') {
    Close++;
  }
  if (*Close != u')') {
    return FALSE;
  }
  for (const CHAR16 *After = Close + 1; *After != 0; After++) {
    if (*After != u' ') {
      return FALSE;
    }
  }
  CHAR16 *Inside = ShellCopyText(Text + 1, (UINTN)(Close - Text) - 1);
  if (Inside == nullptr) {
    return FALSE;
  }
  BOOLEAN Parsed = ParseInside(Inside, Start, End, Step);
  PoolFree(Inside);
  return Parsed;
}

}  // extern "C"
