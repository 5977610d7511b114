// mode [col row]: lists the console's text modes, or selects the one of that size.
#include "Debug1Strings.h"
#include "Protocol/SimpleTextOut.h"
#include "library/globals/UefiGlobals.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"

namespace {

// Both paths walk the mode numbers of gST->ConOut from 0 up to MaxMode and ask the console for
// each size. Without arguments RunMode lists them; with two it checks both numbers and lets
// SetModeOfSize choose.
constexpr CHAR16 kMode[] = u"mode";

SHELL_STATUS ListModes() {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  CmdLibPrint(STR_MODE_LIST_HEAD);
  for (INT32 Mode = 0; Mode < Out->Mode->MaxMode; Mode++) {
    UINTN Columns = 0, Rows = 0;
    if (EFI_ERROR(Out->QueryMode(Out, (UINTN)Mode, &Columns, &Rows))) {
      // A mode number below MaxMode may be unsupported, so a failed query skips it and goes on.
      continue;
    }
    // The asterisk marks the mode now in use.
    CmdLibPrint(STR_MODE_LIST_ITEM, Columns, Rows, Mode == Out->Mode->Mode ? u'*' : u' ');
  }
  return SHELL_SUCCESS;
}

// The first mode of exactly that size; TRUE once it is set.
BOOLEAN SetModeOfSize(UINTN Columns, UINTN Rows) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  for (INT32 Mode = 0; Mode < Out->Mode->MaxMode; Mode++) {
    UINTN ModeColumns = 0, ModeRows = 0;
    if (EFI_ERROR(Out->QueryMode(Out, (UINTN)Mode, &ModeColumns, &ModeRows)) || ModeColumns != Columns ||
        ModeRows != Rows) {
      continue;
    }
    if (EFI_ERROR(Out->SetMode(Out, (UINTN)Mode))) {
      CmdLibPrint(STR_MODE_SET_FAIL, kMode);
      // A matching mode that cannot be set ends the search; RunMode then prints its no-match
      // message as well.
      return FALSE;
    }
    return TRUE;
  }
  return FALSE;
}

SHELL_STATUS RunMode(const SHELL_COMMAND_CALL *Call) {
  const CHAR16 *ColumnText = ShellLibArgPositional(Call->Package, 1);
  const CHAR16 *RowText = ShellLibArgPositional(Call->Package, 2);
  if (ColumnText == nullptr) {
    return ListModes();
  }
  // The descriptor allows zero to two words, so a lone column has to be caught here.
  if (RowText == nullptr) {
    CmdLibPrint(STR_GEN_TOO_FEW, kMode);
    return SHELL_INVALID_PARAMETER;
  }
  BOOLEAN Valid = TRUE;
  const CHAR16 *const Numbers[] = {ColumnText, RowText};
  // Both texts are checked before giving up, so two bad numbers give two messages.
  for (const CHAR16 *Text : Numbers) {
    if (!ShellLibIsNumber(Text, FALSE)) {
      CmdLibPrint(STR_GEN_PARAM_INV, kMode, Text);
      Valid = FALSE;
    }
  }
  // Invalid numbers are not converted; they fall through to the no-match message.
  if (Valid && SetModeOfSize(ShellLibStrToUintn(ColumnText), ShellLibStrToUintn(RowText))) {
    return SHELL_SUCCESS;
  }
  CmdLibPrint(STR_MODE_NO_MATCH, kMode);
  return SHELL_INVALID_PARAMETER;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellModeCommand = {
    kMode, nullptr, 0, 2, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDebug1Strings, RunMode};
