// The string and password entry box, and the password exchange with the browser's check.
#include "FormPainterInternal.h"
#include "PainterStrings.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"

namespace {

// A password handed to the browser as a string of the form's package: overwritten with blanks in
// every language at the next ShowForm, once the browser has passed it on to the owner.
struct PENDING_SECRET {
  EFI_HII_HANDLE Handle = nullptr;
  EFI_STRING_ID Id = 0;
  // In characters without the terminator; it decides how many blanks replace the password.
  UINTN Length = 0;
};
PENDING_SECRET mPendingSecret;

// Password opcodes store their limits as 16-bit fields, other opcodes as single bytes, so a plain
// string can ask for at most 255 characters.
VOID SizesOf(const EFI_IFR_OP_HEADER *OpCode, UINTN *MinSize, UINTN *MaxSize) {
  if (OpCode->OpCode == kOpPassword) {
    *MinSize = OpCodeField16(OpCode, 13);
    *MaxSize = OpCodeField16(OpCode, 15);
  } else {
    *MinSize = OpCodeField8(OpCode, 13);
    *MaxSize = OpCodeField8(OpCode, 14);
  }
}

// Characters must be the allocated count, terminator included, so that the password is wiped from
// the whole buffer before the pool gets it back.
VOID ZeroAndFree(CHAR16 *Buffer, UINTN Characters) {
  if (Buffer != nullptr) {
    MemZero(Buffer, Characters * sizeof(CHAR16));
    PoolFree(Buffer);
  }
}

EFI_STATUS Check(PAINTER_ROW *Row, CHAR16 *Password) {
  FORM_DISPLAY_STATEMENT *Statement = Row->Statement;
  if (Statement->CheckPassword == nullptr) {
    // PasswordProcess relies on this status to tell a statement without a password check from one
    // that rejects the password.
    return EFI_UNSUPPORTED;
  }
  return Statement->CheckPassword(gFormData, Statement, Password);
}

VOID DrawInput(UINTN Column, UINTN Row, UINTN Width, const CHAR16 *Text, UINTN Cursor, BOOLEAN Secret) {
  UINTN Length = StrLen(Text);
  // One column is reserved for the cursor behind the text. With 10 characters in a field of 8,
  // First is 3: characters 3 to 9 fill 7 columns and the cursor takes the eighth.
  UINTN First = Length >= Width ? Length - Width + 1 : 0;  // the tail when longer than the field
  if (Cursor < First) {
    // Moving the cursor left of the visible tail scrolls the view so that it sits in the first
    // column.
    First = Cursor;
  }
  ConsoleSetAttribute(kAttrNormal);
  ConsoleSetCursor(Column, Row);
  CHAR16 Shown[2] = {0, 0};
  UINTN Printed = 0;
  for (UINTN Index = First; Index < Length && Printed + 1 < Width; Index++, Printed++) {
    Shown[0] = Secret ? u'*' : Text[Index];
    PrintStringAt(0, (UINTN)-1, (UINTN)-1, Shown);
  }
  // Padding to the full width erases characters left over from a longer text, for instance after a
  // deletion.
  PrintStringAt(Width - Printed, (UINTN)-1, (UINTN)-1, u"");
  ConsoleSetCursor(Column + (Cursor - First), Row);
}

}  // namespace

VOID ClearPendingSecret() {
  if (mPendingSecret.Id == 0 || mPendingSecret.Handle == nullptr) {
    mPendingSecret = {};
    return;
  }
  CHAR16 *Blanks = (CHAR16 *)PoolAllocateZeroed((mPendingSecret.Length + 1) * sizeof(CHAR16));
  if (Blanks != nullptr) {
    // The fill length is in bytes and stops short of the last element, which stays zero as the
    // terminator.
    MemFill16(Blanks, mPendingSecret.Length * sizeof(CHAR16), u' ');
    HiiStringSetAllLanguages(mPendingSecret.Handle, mPendingSecret.Id, Blanks);
    PoolFree(Blanks);
  }
  mPendingSecret = {};
}

// Edits StringPtr in place, starting from the text already in it, so callers wanting an empty
// field must clear it first. BufferCharacters includes the terminator and must be at least 1.
// Success means the length lies between the statement's minimum and the clamped maximum; after an
// error the buffer still holds what was typed.
EFI_STATUS ReadStringInput(PAINTER_ROW *MenuOption, const CHAR16 *Prompt, CHAR16 *StringPtr, UINTN BufferCharacters) {
  UINTN MinSize = 0, MaxSize = 0;
  SizesOf(MenuOption->Statement->OpCode, &MinSize, &MaxSize);
  if (MaxSize + 1 > BufferCharacters) {
    // Keeps the last element for the terminator: a buffer of 21 characters limits the text to 20
    // whatever the statement allows.
    MaxSize = BufferCharacters - 1;
  }
  BOOLEAN Secret = MenuOption->Statement->OpCode->OpCode == kOpPassword;
  const EFI_SCREEN_DESCRIPTOR &Area = gLayout.Statements;
  UINTN AreaWidth = Area.RightColumn - Area.LeftColumn;
  UINTN Width = DisplayColumns(Prompt);
  if (MaxSize + 1 > Width) {
    // The extra column lets the cursor stand behind a text of full length.
    Width = MaxSize + 1;
  }
  if (Width + 2 > AreaWidth) {
    Width = AreaWidth > 4 ? AreaWidth - 4 : 1;
  }
  UINTN Left = Area.LeftColumn + (AreaWidth - Width - 4) / 2;
  // Centres the six-row box in the statement area, then lifts it by one row. Rows 3 to 23 give 7 +
  // 3 = 10, so the box starts at row 9.
  UINTN Top = (Area.BottomRow > Area.TopRow + 6 ? (Area.BottomRow - 6 - Area.TopRow) / 2 : 0) + Area.TopRow;
  Top = Top > 0 ? Top - 1 : 0;
  // Box: border, empty line, prompt, input line, empty line, border.
  ConsoleSetAttribute(kAttrPopup);
  for (UINTN Row = Top; Row <= Top + 5; Row++) {
    BOOLEAN Edge = Row == Top || Row == Top + 5;
    PrintCharAt(Left, Row, Edge ? (Row == Top ? kBoxDownRight : kBoxUpRight) : kBoxVertical);
    for (UINTN Column = 0; Column < Width + 2; Column++) {
      PrintCharAt((UINTN)-1, (UINTN)-1, Edge ? kBoxHorizontal : u' ');
    }
    PrintCharAt((UINTN)-1, (UINTN)-1, Edge ? (Row == Top ? kBoxDownLeft : kBoxUpLeft) : kBoxVertical);
  }
  UINTN PromptWidth = DisplayColumns(Prompt);
  // The prompt's width is capped at the inner width so the unsigned subtraction cannot wrap. A
  // 10-column prompt in a width of 20 starts 6 columns inside the border.
  PrintStringAt(0, Left + 1 + (Width + 2 - (PromptWidth < Width + 2 ? PromptWidth : Width + 2)) / 2, Top + 2, Prompt);
  UINTN InputColumn = Left + 2;
  UINTN InputRow = Top + 3;
  BOOLEAN SavedCursor = gST->ConOut->Mode->CursorVisible;
  ConsoleShowCursor(TRUE);
  UINTN Cursor = StrLen(StringPtr);
  if (Cursor > MaxSize) {
    Cursor = MaxSize;
    StringPtr[MaxSize] = 0;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  for (;;) {
    DrawInput(InputColumn, InputRow, Width, StringPtr, Cursor, Secret);
    EFI_INPUT_KEY Key = {};
    EFI_STATUS Status = WaitForKeyStroke(&Key);
    if (EFI_ERROR(Status)) {
      Result = Status;
      break;
    }
    UINTN Length = StrLen(StringPtr);
    if (Key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      if (Length >= MinSize) {
        break;
      }
      // Too short a text ends the entry with an error after the dialog; the user is not returned
      // to the field.
      ShowDialogUntilEnter(PainterString(STR_TOO_FEW_CHARACTERS));
      Result = EFI_DEVICE_ERROR;
      break;
    }
    if (Key.ScanCode == SCAN_ESC) {
      Result = EFI_DEVICE_ERROR;
      break;
    }
    if (Key.UnicodeChar == CHAR_BACKSPACE) {
      if (Cursor > 0) {
        // The tail moves down with its terminator, which is the + 1. In "abcd" with the cursor at
        // 2, "cd" lands on index 1, giving "acd" and cursor 1. The ranges overlap here and in the
        // two moves below, so MemCopy has to cope with that.
        MemCopy(&StringPtr[Cursor - 1], &StringPtr[Cursor], (Length - Cursor + 1) * sizeof(CHAR16));
        Cursor--;
      }
    } else if (Key.ScanCode == SCAN_DELETE) {
      if (Cursor < Length) {
        MemCopy(&StringPtr[Cursor], &StringPtr[Cursor + 1], (Length - Cursor) * sizeof(CHAR16));
      }
    } else if (Key.ScanCode == SCAN_LEFT) {
      Cursor = Cursor > 0 ? Cursor - 1 : 0;
    } else if (Key.ScanCode == SCAN_RIGHT) {
      Cursor = Cursor < Length ? Cursor + 1 : Length;
    } else if (Key.UnicodeChar >= 0x20 && Length < MaxSize) {
      // Length below MaxSize guarantees a free element for the shifted terminator, and control
      // characters under 0x20 never get here.
      MemCopy(&StringPtr[Cursor + 1], &StringPtr[Cursor], (Length - Cursor + 1) * sizeof(CHAR16));
      StringPtr[Cursor++] = Key.UnicodeChar;
    }
  }
  ConsoleSetAttribute(kAttrNormal);
  ConsoleShowCursor(SavedCursor);
  return Result;
}

// Runs the exchange in stages: probe with an empty password, ask for the old one if the probe is
// refused, then read the new one twice and hand it over in gUserInput. Where the check ends the
// exchange without a new password, the result can still be success, with the action set to none.
EFI_STATUS PasswordProcess(PAINTER_ROW *MenuOption) {
  FORM_DISPLAY_STATEMENT *Statement = MenuOption->Statement;
  UINTN MinSize = 0, MaxSize = 0;
  SizesOf(Statement->OpCode, &MinSize, &MaxSize);
  UINTN Characters = MaxSize + 1;
  CHAR16 *Typed = (CHAR16 *)PoolAllocateZeroed(Characters * sizeof(CHAR16));
  CHAR16 *Confirmed = (CHAR16 *)PoolAllocateZeroed(Characters * sizeof(CHAR16));
  if (Typed == nullptr || Confirmed == nullptr) {
    // Either buffer may be the one that failed; the null one is skipped.
    ZeroAndFree(Typed, Characters);
    ZeroAndFree(Confirmed, Characters);
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Result = EFI_SUCCESS;
  // Typed is still empty, so this call only asks about the state. Success leads straight to the
  // new password, and the errors not singled out below mean the old one must be entered.
  EFI_STATUS Status = Check(MenuOption, Typed);
  BOOLEAN Proceed = FALSE;
  if (Status == EFI_NOT_AVAILABLE_YET) {
    gUserInput->Action = FORM_ACTION_NONE;  // nothing to store
  } else if (Status == EFI_UNSUPPORTED) {
    ShowDialogUntilEnter(PainterString(STR_PASSWORD_UNSUPPORTED));
    Result = EFI_DEVICE_ERROR;
  } else if (EFI_ERROR(Status)) {
    // A password is set: the old one first.
    Result = ReadStringInput(MenuOption, PainterString(STR_ENTER_PASSWORD), Typed, Characters);
    if (!EFI_ERROR(Result)) {
      Status = Check(MenuOption, Typed);
      if (Status == EFI_NOT_READY) {
        ShowDialogUntilEnter(PainterString(STR_INCORRECT_PASSWORD));
        Result = EFI_NOT_READY;
      } else if (EFI_ERROR(Status)) {
        gUserInput->Action = FORM_ACTION_NONE;
      } else {
        Proceed = TRUE;
      }
    }
  } else {
    Proceed = TRUE;
  }
  if (Proceed) {
    // Entry starts from the buffer's contents, so without this the old password would appear
    // prefilled in the new field.
    MemZero(Typed, Characters * sizeof(CHAR16));
    Result = ReadStringInput(MenuOption, PainterString(STR_ENTER_NEW_PASSWORD), Typed, Characters);
    if (!EFI_ERROR(Result)) {
      Result = ReadStringInput(MenuOption, PainterString(STR_CONFIRM_NEW_PASSWORD), Confirmed, Characters);
    }
    if (EFI_ERROR(Result)) {
      // A null password reports to the check that the new entry was given up; a mismatch is
      // reported the same way.
      Check(MenuOption, nullptr);
    } else if (StrCompare(Typed, Confirmed) != 0) {
      Check(MenuOption, nullptr);
      ShowDialogUntilEnter(PainterString(STR_PASSWORDS_DIFFER));
      Result = EFI_INVALID_PARAMETER;
    } else {
      const QUESTION_VALUE &Value = Statement->CurrentValue;
      // If the question has no buffer length, the size comes from the maximum: 20 characters give
      // 21 * 2 = 42 bytes.
      UINTN Bytes = Value.BufferLen != 0 ? Value.BufferLen : Characters * sizeof(CHAR16);
      UINT8 *Stored = (UINT8 *)PoolAllocateZeroed(Bytes);
      if (Stored == nullptr) {
        Result = EFI_OUT_OF_RESOURCES;
      } else {
        UINTN Keep = StrLen(Typed) * sizeof(CHAR16);
        if (Bytes >= 2 && Keep > Bytes - 2) {
          // Leaves two zero bytes as terminator. A 16-byte value with 10 typed characters keeps 14
          // bytes, that is 7 characters.
          Keep = Bytes - 2;
        }
        MemCopy(Stored, Typed, Keep);
        gUserInput->InputValue.Type = Value.Type;
        // Stored now belongs to gUserInput and is not freed here.
        gUserInput->InputValue.Buffer = Stored;
        gUserInput->InputValue.BufferLen = (UINT16)Bytes;
        gUserInput->InputValue.Value = Value.Value;
        // There is one pending record, so the previous password must be blanked before the record
        // is overwritten below.
        ClearPendingSecret();
        EFI_STRING_ID Id = HiiStringSetAllLanguages(MenuOption->Handle, Value.Value.string, Typed);
        // Replaces the id copied with Value two lines up, so the browser reads the string just
        // set.
        gUserInput->InputValue.Value.string = Id;
        mPendingSecret = {MenuOption->Handle, Id, StrLen(Typed)};
      }
    }
  }
  // Reached after success and failure alike, so neither typed copy stays in the pool.
  ZeroAndFree(Typed, Characters);
  ZeroAndFree(Confirmed, Characters);
  return Result;
}
