// Ctrl-C and Ctrl-S: eight key notifications on the console input.
#include "library/globals/UefiGlobals.h"
#include "shell/core/startup/StartupInternal.h"

namespace {

// Turns Ctrl-C into a break signal and Ctrl-S into halted output. ShellRegisterBreakKeys registers
// up to four table entries per call and stores each handle in ShellInfoObject under the entry's
// index, where ShellUnregisterBreakKeys later finds it. Every entry shares the callback
// BreakKeyNotify, which works out from the key data which of the two was pressed.
constexpr UINT32 kLeftControl = 0x80000008;   // shift state valid + left Control
constexpr UINT32 kRightControl = 0x80000004;  // shift state valid + right Control
// A control character is the letter's place in the alphabet, C being 3 and S 19. The table lists
// both this form and the plain letter with a Control state.
constexpr CHAR16 kControlC = 3;
constexpr CHAR16 kControlS = 19;

constexpr EFI_KEY_DATA Key(CHAR16 Char, UINT32 ShiftState) { return {{0, Char}, {ShiftState, 0}}; }

// The match is exact, so a state that also carries Shift or Alt does not count.
BOOLEAN EitherControl(UINT32 ShiftState) { return ShiftState == kLeftControl || ShiftState == kRightControl; }

}  // namespace

extern "C" {

// The order matters: entries 0 to 3 are the C keys and 4 to 7 the S keys, so a FirstKey of 0 or 4
// registers one whole group.
constinit const EFI_KEY_DATA gShellBreakKeys[SHELL_BREAK_KEY_NOTIFY_COUNT] = {
    Key(u'c', kLeftControl), Key(u'c', kRightControl), Key(kControlC, kLeftControl), Key(kControlC, kRightControl),
    Key(u's', kLeftControl), Key(u's', kRightControl), Key(kControlS, kLeftControl), Key(kControlS, kRightControl),
};

EFIAPI EFI_STATUS BreakKeyNotify(EFI_KEY_DATA *KeyData) {
  if (KeyData == nullptr) {
    return EFI_SUCCESS;
  }
  CHAR16 Char = KeyData->Key.UnicodeChar;
  UINT32 Shift = KeyData->KeyState.KeyShiftState;
  // Code 3 is a break whatever the shift state, while code 19 below also needs a Control state.
  if ((Char == u'c' && EitherControl(Shift)) || Char == kControlC) {
    EFI_SHELL_PROTOCOL *Shell = ShellInfoObject.NewEfiShellProtocol;
    if (Shell == nullptr || Shell->ExecutionBreak == nullptr) {
      return EFI_UNSUPPORTED;
    }
    gBS->SignalEvent(Shell->ExecutionBreak);
  } else if ((Char == u's' || Char == kControlS) && EitherControl(Shift)) {
    ShellInfoSetOutputHalted(TRUE);
  }
  return EFI_SUCCESS;
}

EFI_STATUS ShellRegisterBreakKeys(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx, UINTN FirstKey) {
  for (UINTN Index = FirstKey; Index < FirstKey + 4 && Index < SHELL_BREAK_KEY_NOTIFY_COUNT; ++Index) {
    EFI_KEY_DATA KeyData = gShellBreakKeys[Index];
    EFI_STATUS Status =
        TextInEx->RegisterKeyNotify(TextInEx, &KeyData, BreakKeyNotify, &ShellInfoObject.BreakKeyNotifyHandles[Index]);
    // Handles stored before the failure stay in ShellInfoObject, so ShellUnregisterBreakKeys can
    // still remove them.
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

VOID ShellUnregisterBreakKeys(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx) {
  for (VOID *&Handle : ShellInfoObject.BreakKeyNotifyHandles) {
    if (Handle != nullptr && TextInEx != nullptr) {
      TextInEx->UnregisterKeyNotify(TextInEx, Handle);
    }
    // Cleared even when TextInEx is null, so a repeated call finds nothing to unregister.
    Handle = nullptr;
  }
}

}  // extern "C"
