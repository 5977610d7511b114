// cls: clears the screen, optionally with new colours, or reports the console attribute.
#include "Level3Strings.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level3/Level3Internal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

constinit const SHELL_OPTION_ITEM mClsOptions[] = {{u"-sfo", OptionFlag}, {nullptr, OptionEnd}};

// A colour word: 1 to MaxDigits decimal digits with a value of at most Max.
BOOLEAN ReadColour(const CHAR16 *Word, UINTN MaxDigits, UINTN Max, UINTN *Value) {
  UINTN Length = StrLen(Word);
  // The digit limit also keeps Number from overflowing: the callers allow one or two digits, so it
  // never exceeds 99.
  if (Length == 0 || Length > MaxDigits) {
    return FALSE;
  }
  UINTN Number = 0;
  for (UINTN Index = 0; Index < Length; Index++) {
    if (Word[Index] < u'0' || Word[Index] > u'9') {
      return FALSE;
    }
    Number = Number * 10 + (Word[Index] - u'0');
  }
  *Value = Number;
  // Value has been written even when this is FALSE: "16" with Max 15 stores 16 and is refused.
  // Callers must go by the result.
  return Number <= Max;
}

SHELL_STATUS ClearWithColours(const SHELL_ARG_PACKAGE *Package, UINTN Arguments) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = gST->ConOut;
  if (Arguments == 0) {
    ConOut->ClearScreen(ConOut);
    return SHELL_SUCCESS;
  }
  const CHAR16 *BackgroundWord = ShellLibArgPositional(Package, 1);
  UINTN Background;
  if (!ReadColour(BackgroundWord, 1, 7, &Background)) {
    CmdLibPrint(STR_GEN_PARAM_INV, u"cls", BackgroundWord);
    return SHELL_INVALID_PARAMETER;
  }
  // The low four bits hold the current foreground, which is kept when no second word is given.
  UINTN Foreground = (UINTN)ConOut->Mode->Attribute & 0x0F;
  const CHAR16 *ForegroundWord = ShellLibArgPositional(Package, 2);
  // Both words are checked before the console is touched, so a bad foreground leaves screen and
  // colours as they were.
  if (ForegroundWord != nullptr && !ReadColour(ForegroundWord, 2, 15, &Foreground)) {
    CmdLibPrint(STR_GEN_PARAM_INV, u"cls", ForegroundWord);
    return SHELL_INVALID_PARAMETER;
  }
  // Background 1 and foreground 14 give 14 | 0x10 = 0x1E. The attribute is set before clearing
  // because ClearScreen fills the screen with the current background.
  EFI_STATUS Status = ConOut->SetAttribute(ConOut, Foreground | (Background << 4));
  ASSERT_EFI_ERROR(Status);
  Status = ConOut->ClearScreen(ConOut);
  ASSERT_EFI_ERROR(Status);
  return SHELL_SUCCESS;
}

SHELL_STATUS RunCls(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  // The count includes the command name; the test for zero keeps the unsigned subtraction from
  // wrapping.
  UINTN Arguments = ShellLibArgCount(Package) > 0 ? ShellLibArgCount(Package) - 1 : 0;
  if (!ShellLibArgFlag(Package, u"-sfo")) {
    return ClearWithColours(Package, Arguments);
  }
  if (Arguments > 0) {
    CmdLibPrint(STR_GEN_TOO_MANY, u"cls");
    return SHELL_INVALID_PARAMETER;
  }
  INT32 Attribute = gST->ConOut->Mode->Attribute;
  CmdLibPrint(STR_GEN_SFO_HEADER, u"cls");
  // Takes the attribute apart again: 0x1E yields foreground 14 and background 1.
  CmdLibPrint(STR_CLS_SFO, Attribute, Attribute & 0x0F, (Attribute >> 4) & 0x07);
  return SHELL_SUCCESS;
}

}  // namespace

// Up to a background and a foreground colour.
constinit const SHELL_COMMAND_DESCRIPTION gShellClsCommand = {
    u"cls", mClsOptions, 0, 2, SHELL_COMMAND_NO_COLLATION, &gShellLevel3Strings, RunCls};
