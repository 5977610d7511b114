// Menu dispatch (function keys by row position, Ctrl-letters through the editor's table) and
// the help screen.
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/debug-editors/editors/bars/EditorBarsInternal.h"
#include "shell/core/registry/CommandRegistry.h"

namespace {
EDITOR_MENU_ITEM *mMenuItems;
UINTN mMenuItemCount;
// Kept as a pointer, unlike the menu, which is copied: the caller's table must outlive the
// editor's run.
const EDITOR_CTRL_KEY_TABLE *mCtrlKeys;

constexpr UINT32 kCtrlBits = EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED;

// The table index (1-26) of a Ctrl-letter key, or 0.
UINTN CtrlIndex(const EFI_KEY_DATA &KeyData) {
  const UINT32 Shift = KeyData.KeyState.KeyShiftState;
  const CHAR16 Char = KeyData.Key.UnicodeChar;
  if (KeyData.Key.ScanCode != 0) {
    return 0;
  }
  if (Shift <= EFI_SHIFT_STATE_VALID) {
    return Char <= 26 ? Char : 0;
  }
  // At least one Ctrl bit is needed and no other modifier is allowed, so Ctrl-Shift-S and
  // Ctrl-Alt-S give 0.
  if ((Shift & kCtrlBits) == 0 || (Shift & ~(kCtrlBits | EFI_SHIFT_STATE_VALID)) != 0) {
    return 0;
  }
  if (Char >= u'a' && Char <= u'z') {
    return Char - u'a' + 1;
  }
  if (Char >= u'A' && Char <= u'Z') {
    return Char - u'A' + 1;
  }
  return 0;
}
}  // namespace

EFI_STATUS EditorMenuInit(const EDITOR_MENU_ITEM *Menu, const EDITOR_CTRL_KEY_TABLE *CtrlKeys) {
  mCtrlKeys = CtrlKeys;
  UINTN Count = 0;
  // The menu ends at the first entry whose Function is null; that entry is copied too but not
  // counted.
  while (Menu[Count].Function != nullptr) {
    Count++;
  }
  mMenuItems = (EDITOR_MENU_ITEM *)PoolAllocateZeroed((Count + 1) * sizeof(EDITOR_MENU_ITEM));
  if (mMenuItems == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  MemCopy(mMenuItems, Menu, (Count + 1) * sizeof(EDITOR_MENU_ITEM));
  mMenuItemCount = Count;
  return EFI_SUCCESS;
}

VOID EditorMenuCleanup() {
  FreeIfSet(mMenuItems);
  mMenuItems = nullptr;
  mMenuItemCount = 0;
}

// The function key scan codes follow one another from F1, so the key's distance from F1 is the
// menu position: F3 runs the third entry and its status is returned. A key past the menu only sets
// a status message.
EFI_STATUS EditorMenuFunctionKeyDispatch(const EFI_INPUT_KEY &Key) {
  const INTN Index = (INTN)Key.ScanCode - SCAN_F1;
  if (mMenuItems != nullptr && Index >= 0 && (UINTN)Index < mMenuItemCount) {
    return mMenuItems[Index].Function();
  }
  EditorStatusBarSetText(u"Unknown Command");
  return EFI_SUCCESS;
}

// The command's own status is dropped; EFI_SUCCESS says only that one was run.
EFI_STATUS EditorMenuCtrlKeyDispatch(const EFI_KEY_DATA &KeyData) {
  const UINTN Index = CtrlIndex(KeyData);
  if (Index == 0 || mCtrlKeys == nullptr || mCtrlKeys->Command[Index] == nullptr) {
    return EFI_NOT_FOUND;
  }
  mCtrlKeys->Command[Index]();
  return EFI_SUCCESS;
}

BOOLEAN EditorIsCtrlLetter(const EFI_KEY_DATA &KeyData, CHAR16 Letter) {
  // Letter must be a capital: 'S' gives 19, the index CtrlIndex returns for either form of the
  // key.
  return CtrlIndex(KeyData) == (UINTN)(Letter - u'A' + 1);
}

EFI_STATUS EditorShowHelp(const UINT16 *Lines, UINTN Count, UINTN LastColumn, UINTN LastRow) {
  // Each line highlighted (yellow on the current background), clipped to its row; rows that the
  // screen does not have are left out, so the help never scrolls it.
  const UINTN Saved = (UINTN)gST->ConOut->Mode->Attribute;
  gST->ConOut->SetAttribute(gST->ConOut, (Saved & 0xF0) | EFI_YELLOW);
  // Help starts on row 2 and leaves the bottom row alone: 25 rows show at most 23 lines.
  for (UINTN Index = 0; Index < Count && Index + 2 < LastRow; Index++) {
    CHAR16 *Text = CmdLibGroupString(Lines[Index]);
    EditorRowBuffer Row(Index + 2, LastColumn, LastRow);
    if (Text != nullptr) {
      // Cut at the first line break, which would otherwise move the cursor off the row when
      // printed.
      for (CHAR16 *Walk = Text; *Walk != 0; Walk++) {
        if (*Walk == u'\r' || *Walk == u'\n') {
          *Walk = 0;
          break;
        }
      }
      Row.Put(0, Text);
      PoolFree(Text);
    }
    EditorPrintRow(Index + 2, Row.Cells, Row.Width);
  }
  gST->ConOut->SetAttribute(gST->ConOut, Saved);
  // Other keys and read errors are ignored, so only Ctrl-W ends the help.
  for (;;) {
    EFI_KEY_DATA Key = {};
    if (!EFI_ERROR(EditorReadKey(&Key)) && EditorIsCtrlLetter(Key, u'W')) {
      return EFI_SUCCESS;
    }
  }
}

INT64 EditorPointerCells(INT64 *Accumulator, INT32 Movement, UINTN Cells, UINT64 Resolution) {
  if (Cells == 0) {
    return 0;
  }
  // Resolutions beyond any real device are capped so that the scale stays far from overflow.
  const UINT64 Capped = Resolution == 0 ? 1 : (Resolution > 0xFFFFFFFF ? 0xFFFFFFFF : Resolution);
  const INT64 Scale = (INT64)Capped * 50;
  *Accumulator += Movement;
  // Bounding the accumulator to 31 bits keeps the product with Cells below within 64 bits for any
  // real screen width.
  if (*Accumulator > 0x7FFFFFFF || *Accumulator < -0x7FFFFFFF) {
    *Accumulator = *Accumulator > 0 ? 0x7FFFFFFF : -0x7FFFFFFF;
  }
  const INT64 Scaled = *Accumulator * (INT64)Cells;
  *Accumulator = (Scaled % Scale) / (INT64)Cells;
  // Division truncates toward zero, so both directions behave alike: with 80 cells and a
  // resolution of 248, a movement of -310 gives -24800 / 12400 = -2.
  return Scaled / Scale;
}
