// The input bar: a question on the bottom row and the typed answer, and the key reading both
// editors use.
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/debug-editors/editors/bars/EditorBarsInternal.h"
#include "shell/core/startup/ShellInfo.h"

extern "C" {
// Holds the typed answer after EditorInputBarPrompt. It belongs to the input bar: the next
// EditorInputBarSetSize or the cleanup frees it, so a caller that needs it longer must copy it.
CHAR16 *gEditorInputAnswer;
}

namespace {
CHAR16 *mInputPrompt;
UINTN mInputMaxLength;
EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *mInputKeys;

// Every shift state bit except the one that marks the state as valid.
constexpr UINT32 kModifierBits = ~(UINT32)EFI_SHIFT_STATE_VALID;

// The typed answer, after the prompt, clipped so that it and the blank after it stay off the
// bottom row's last cell; a long answer shows its last characters.
VOID EchoAnswer(UINTN LastColumn, UINTN LastRow) {
  const UINTN Usable = EditorRowWidth(LastRow, LastColumn, LastRow);
  UINTN PromptLength = StrLen(mInputPrompt);
  if (PromptLength > Usable) {
    PromptLength = Usable;
  }
  // One cell is kept free for the cursor. At 80 columns, 79 are usable, so a 13-character prompt
  // leaves room for 65.
  const UINTN Room = Usable > PromptLength + 1 ? Usable - PromptLength - 1 : 0;
  const UINTN Length = StrLen(gEditorInputAnswer);
  // With room for 65, an answer of 70 characters is shown from its sixth on, so the end being
  // typed stays visible.
  const CHAR16 *Shown = Length > Room ? gEditorInputAnswer + (Length - Room) : gEditorInputAnswer;
  EditorRowBuffer Bar(LastRow, LastColumn, LastRow);
  CHAR16 Prompt[kEditorMaxRow + 1];
  UINTN Index = 0;
  for (; Index < PromptLength && Index < kEditorMaxRow; Index++) {
    Prompt[Index] = mInputPrompt[Index];
  }
  Prompt[Index] = 0;
  Bar.Put(0, Prompt);
  Bar.Put(PromptLength, Shown);
  gST->ConOut->EnableCursor(gST->ConOut, FALSE);
  EditorPrintRow(LastRow, Bar.Cells, Bar.Width);
  // The cursor goes just after the last character shown; console rows count from 0, hence LastRow
  // - 1.
  gST->ConOut->SetCursorPosition(gST->ConOut, PromptLength + StrLen(Shown), LastRow - 1);
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);
}
}  // namespace

// The shell's start-up registers Ctrl-S (entries 4-7 of its break keys) to halt output; this is
// how the editors take the key back for as long as they run.
extern "C" EFI_STATUS ShellRegisterBreakKeys(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx, UINTN FirstKey);

namespace {
constexpr UINTN kFirstCtrlSKey = 4;
BOOLEAN mCtrlSTaken;
}  // namespace

VOID EditorReleaseOutput() { ShellInfoSetOutputHalted(FALSE); }

VOID EditorTakeCtrlS(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Keys) {
  mCtrlSTaken = FALSE;
  for (UINTN Index = kFirstCtrlSKey; Index < SHELL_BREAK_KEY_NOTIFY_COUNT; Index++) {
    // A reference to the slot itself, so that clearing it below is seen by the rest of the shell.
    // A handle that could not be unregistered stays in place.
    VOID *&Handle = ShellInfoObject.BreakKeyNotifyHandles[Index];
    if (Handle != nullptr && !EFI_ERROR(Keys->UnregisterKeyNotify(Keys, Handle))) {
      Handle = nullptr;
      mCtrlSTaken = TRUE;
    }
  }
  EditorReleaseOutput();
}

VOID EditorReturnCtrlS(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Keys) {
  // Registers again only if EditorTakeCtrlS removed something, so the notifications are not added
  // a second time.
  if (mCtrlSTaken) {
    ShellRegisterBreakKeys(Keys, kFirstCtrlSKey);
    mCtrlSTaken = FALSE;
  }
  EditorReleaseOutput();
}

EFI_STATUS EditorReadKey(EFI_KEY_DATA *KeyData) {
  for (;;) {
    UINTN Index = 0;
    if (EFI_ERROR(gBS->WaitForEvent(1, &mInputKeys->WaitForKeyEx, &Index)) || Index != 0) {
      continue;
    }
    EFI_STATUS Status = mInputKeys->ReadKeyStrokeEx(mInputKeys, KeyData);
    // Done after each read, because the key just taken may have been the one that halts output.
    EditorReleaseOutput();
    // EFI_NOT_READY means the event fired without a keystroke to read, so the wait starts over;
    // other errors go to the caller.
    if (Status != EFI_NOT_READY) {
      return Status;
    }
  }
}

BOOLEAN EditorPollKey(EFI_KEY_DATA *KeyData) {
  // CheckEvent returns at once, which lets the caller do other work between keys.
  if (gBS->CheckEvent(mInputKeys->WaitForKeyEx) != EFI_SUCCESS) {
    return FALSE;
  }
  EFI_STATUS Status = mInputKeys->ReadKeyStrokeEx(mInputKeys, KeyData);
  EditorReleaseOutput();
  return !EFI_ERROR(Status);
}

EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *EditorInputKeys() { return mInputKeys; }

// Sets the pointers to null without freeing them, so a previous run must have gone through
// EditorInputBarCleanup.
VOID EditorInputBarInit(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *Keys) {
  mInputPrompt = nullptr;
  gEditorInputAnswer = nullptr;
  mInputMaxLength = 0;
  mInputKeys = Keys;
}

VOID EditorInputBarCleanup() {
  FreeIfSet(mInputPrompt);
  mInputPrompt = nullptr;
  FreeIfSet(gEditorInputAnswer);
  gEditorInputAnswer = nullptr;
}

EFI_STATUS EditorInputBarSetPrompt(const CHAR16 *Text) {
  FreeIfSet(mInputPrompt);
  mInputPrompt = PoolAppendPrint(nullptr, u"%s ", Text);
  return mInputPrompt == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Discards the previous answer and starts an empty one; the extra cell holds the terminator.
EFI_STATUS EditorInputBarSetSize(UINTN Size) {
  FreeIfSet(gEditorInputAnswer);
  mInputMaxLength = Size;
  gEditorInputAnswer = (CHAR16 *)PoolAllocateZeroed((Size + 1) * sizeof(CHAR16));
  return gEditorInputAnswer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// The prompt and the size must both be set first; without them the result is EFI_NOT_READY, the
// same as for Escape. Cursor position and colours are put back before returning.
EFI_STATUS EditorInputBarPrompt(UINTN LastRow, UINTN LastColumn) {
  if (mInputPrompt == nullptr || gEditorInputAnswer == nullptr) {
    return EFI_NOT_READY;
  }
  EFI_SIMPLE_TEXT_OUTPUT_MODE *Mode = gST->ConOut->Mode;
  const INT32 SavedColumn = Mode->CursorColumn;
  const INT32 SavedRow = Mode->CursorRow;
  const UINTN SavedAttribute = (UINTN)Mode->Attribute;
  gST->ConOut->SetAttribute(gST->ConOut, EditorBarAttribute(SavedAttribute));
  // The words "Yes/No" in the prompt select one-key mode: the first printable character ends the
  // question without Enter and is not echoed.
  const BOOLEAN OneKey = StrStr(mInputPrompt, u"Yes/No") != nullptr;
  UINTN Length = 0;
  gEditorInputAnswer[0] = 0;
  EchoAnswer(LastColumn, LastRow);
  if (OneKey) {
    // Nothing more is drawn in one-key mode, so the cursor and colours go back before the wait.
    gST->ConOut->SetCursorPosition(gST->ConOut, (UINTN)SavedColumn, (UINTN)SavedRow);
    gST->ConOut->SetAttribute(gST->ConOut, SavedAttribute);
  }
  EFI_STATUS Status = EFI_SUCCESS;
  for (;;) {
    EFI_KEY_DATA Key = {};
    if (EFI_ERROR(EditorReadKey(&Key))) {
      continue;
    }
    // Skips a key reported with any modifier, Shift included; a capital is taken when it arrives
    // without modifier bits.
    if ((Key.KeyState.KeyShiftState & EFI_SHIFT_STATE_VALID) != 0 &&
        (Key.KeyState.KeyShiftState & kModifierBits) != 0) {
      continue;
    }
    const CHAR16 Char = Key.Key.UnicodeChar;
    if (Key.Key.ScanCode == SCAN_ESC) {
      Status = EFI_NOT_READY;
      break;
    }
    if (Key.Key.ScanCode != 0) {
      continue;
    }
    // Enter also accepts an empty answer, so callers have to handle an empty string with
    // EFI_SUCCESS.
    if (Char == CHAR_CARRIAGE_RETURN || Char == CHAR_LINEFEED) {
      break;
    }
    if (Char == CHAR_BACKSPACE) {
      if (Length > 0) {
        gEditorInputAnswer[--Length] = 0;
        if (!OneKey) {
          EchoAnswer(LastColumn, LastRow);
        }
      }
      continue;
    }
    // Only characters 0x20 to 0x7F are stored, and once the answer is full further ones are
    // ignored.
    if (Char >= 0x20 && Char <= 0x7F && Length < mInputMaxLength) {
      gEditorInputAnswer[Length++] = Char;
      gEditorInputAnswer[Length] = 0;
      if (OneKey) {
        break;
      }
      EchoAnswer(LastColumn, LastRow);
    }
  }
  gEditorInputAnswer[Length] = 0;
  gST->ConOut->SetCursorPosition(gST->ConOut, (UINTN)SavedColumn, (UINTN)SavedRow);
  gST->ConOut->SetAttribute(gST->ConOut, SavedAttribute);
  return Status;
}

// Repeats the question until the one-character answer matches. Matching is by exact case, so
// Accepted must list both cases to take both; 'y' is then returned as 'Y'.
CHAR16 EditorAskOneOf(const CHAR16 *Question, const CHAR16 *Accepted, UINTN LastRow, UINTN LastColumn) {
  if (EFI_ERROR(EditorInputBarSetPrompt(Question)) || EFI_ERROR(EditorInputBarSetSize(1))) {
    return 0;
  }
  for (;;) {
    EFI_STATUS Status = EditorInputBarPrompt(LastRow, LastColumn);
    // The question was drawn over the status bar, which has to be repainted whatever the answer.
    gEditorStatusBarNeedRefresh = TRUE;
    if (Status == EFI_NOT_READY) {
      return 0;
    }
    const CHAR16 Answer = gEditorInputAnswer[0];
    // An empty answer matches nothing and leads to the question being asked again.
    for (const CHAR16 *Walk = Accepted; Answer != 0 && *Walk != 0; Walk++) {
      if (*Walk == Answer) {
        return Answer >= u'a' && Answer <= u'z' ? (CHAR16)(Answer - 0x20) : Answer;
      }
    }
  }
}
