// The Level1 group's strings, its number readers and the script helpers of the flow commands.
#include "Level1Strings.h"
#include "Protocol/Shell.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {

constinit EFI_HII_HANDLE gShellLevel1HiiHandle = nullptr;

const CHAR16 *EFIAPI GetLevel1ManFileName() { return u"ShellCommands"; }

BOOLEAN Level1ReadNumber(const CHAR16 *Text, UINT64 *Value) {
  // The number reader would take bare hexadecimal digits ("abc" as 0xABC); a time or an exit code
  // typed that way is a mistake, so only decimal and "0x" forms pass.
  return ShellLibIsHexOrDecimal(Text, FALSE, FALSE, FALSE) &&
         !EFI_ERROR(ShellLibStrToUint64(Text, Value, FALSE, FALSE));
}

BOOLEAN Level1ReadSignedNumber(const CHAR16 *Text, INT64 *Value) {
  if (Text == nullptr) {
    return FALSE;
  }
  BOOLEAN Negative = Text[0] == u'-';
  UINT64 Magnitude = 0;
  if (!Level1ReadNumber(Negative ? Text + 1 : Text, &Magnitude)) {
    return FALSE;
  }
  constexpr UINT64 Limit = (UINT64)1 << 63;
  if (Magnitude > (Negative ? Limit : Limit - 1)) {
    return FALSE;
  }
  *Value = Negative ? (INT64)(0 - Magnitude) : (INT64)Magnitude;
  return TRUE;
}

BOOLEAN Level1ScriptIsRunning() {
  return BoundShellProtocol != nullptr && BoundShellProtocol->BatchIsActive != nullptr &&
         BoundShellProtocol->BatchIsActive();
}

BOOLEAN Level1RefusedOutsideScript(const CHAR16 *CommandName) {
  if (Level1ScriptIsRunning()) {
    return FALSE;
  }
  CmdLibPrint(STR_GEN_NO_SCRIPT, CommandName);
  return TRUE;
}

SHELL_SCRIPT_LINE *Level1CurrentLine(const SHELL_SCRIPT_STATE *Script) {
  if (Script == nullptr || Script->CurrentLine == nullptr || Script->CurrentLine == &Script->Lines) {
    return nullptr;
  }
  return (SHELL_SCRIPT_LINE *)Script->CurrentLine;
}

UINTN Level1LineNumber(const SHELL_SCRIPT_STATE *Script) {
  const SHELL_SCRIPT_LINE *Line = Level1CurrentLine(Script);
  return Line != nullptr ? Line->LineNumber : 0;
}

EFI_STATUS Level1TextEqualsNoCase(const CHAR16 *Text, UINTN Length, const CHAR16 *Word, BOOLEAN *Equal) {
  *Equal = FALSE;
  // Tags and most labels fit the local buffer, so the tag search does not depend on pool.
  CHAR16 Local[64];
  CHAR16 *Copy = Local;
  if (Length < ARRAY_SIZE(Local)) {
    MemCopy(Local, Text, Length * sizeof(CHAR16));
    Local[Length] = 0;
  } else if ((Copy = ShellCopyText(Text, Length)) == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Equal = CmdLibCompareNames(Copy, Word) == 0;
  if (Copy != Local) {
    PoolFree(Copy);
  }
  return EFI_SUCCESS;
}

BOOLEAN Level1WordIs(const CHAR16 *Word, const CHAR16 *Expected) {
  return Word != nullptr && Expected != nullptr && CmdLibCompareNames(Word, Expected) == 0;
}

BOOLEAN Level1FirstWordIs(const SHELL_SCRIPT_LINE *Line, const CHAR16 *Word) {
  if (Line == nullptr || Line->CommandText == nullptr || Word == nullptr) {
    return FALSE;
  }
  const CHAR16 *Start = Line->CommandText;
  while (*Start == u' ' || *Start == u'\t') {
    Start++;
  }
  UINTN Length = 0;
  while (Start[Length] != 0 && Start[Length] != u' ' && Start[Length] != u'\t') {
    Length++;
  }
  // Only a word of the same length can be equal; most lines are told apart without a copy.
  if (Length != StrLen(Word)) {
    return FALSE;
  }
  BOOLEAN Equal = FALSE;
  return !EFI_ERROR(Level1TextEqualsNoCase(Start, Length, Word, &Equal)) && Equal;
}

}  // extern "C"

constinit const SHELL_COMMAND_STRINGS gShellLevel1Strings = {Level1Strings, &gShellLevel1HiiHandle, STR_GEN_PROBLEM,
                                                             STR_GEN_TOO_MANY, STR_GEN_TOO_FEW};
