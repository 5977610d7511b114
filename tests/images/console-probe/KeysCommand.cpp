// "keys N [-plain]": N keys as the extended text input reads them (scan code, character, shift
// state), or as the plain one does; and how often the Ctrl-S notification fired.
#include "Protocol/SimpleTextIn.h"
#include "library/globals/UefiGlobals.h"
#include "library/string/StringLib.h"
#include "tests/images/console-probe/ConsoleProbe.h"

namespace {

// Reads a requested number of keystrokes and prints each, while a registered callback counts
// Ctrl-S in this variable. RunKeys checks its words, registers CountCtrlS with the extended input,
// then waits and reads until N keys have arrived; the count is printed last. Even with -plain the
// extended input must be present, since the callback is registered through it.
UINTN mCtrlSNotified = 0;

EFIAPI EFI_STATUS CountCtrlS(EFI_KEY_DATA *KeyData) {
  mCtrlSNotified++;
  return EFI_SUCCESS;
}

}  // namespace

extern "C" EFI_STATUS RunKeys(const PROBE_WORDS *Words) {
  UINTN Count = 0;
  const BOOLEAN Plain = Words->Count == 4 && StrCompare(Words->Word[3], u"-plain") == 0;
  // A missing N is refused before ProbeNumber runs, so its default is never used here; the last
  // test catches a typed 0.
  if (Words->Count < 3 || (Words->Count == 4 && !Plain) || !ProbeNumber(Words, 2, 0, &Count) || Count == 0) {
    ProbeSay(u"usage: ConsoleProbe.efi keys N [-plain]");
    return EFI_INVALID_PARAMETER;
  }
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InEx = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid,
                                    reinterpret_cast<VOID **>(&InEx)))) {
    ProbeSay(u"keys: no extended text input");
    return EFI_NOT_FOUND;
  }
  EFI_KEY_DATA CtrlS = {{SCAN_NULL, u's'}, {EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED, 0}};
  VOID *Notify = nullptr;
  InEx->RegisterKeyNotify(InEx, &CtrlS, CountCtrlS, &Notify);
  ProbeSay(u"keys: reading %lu", Count);
  for (UINTN Index = 1; Index <= Count; Index++) {
    UINTN Which = 0;
    if (Plain) {
      EFI_INPUT_KEY Key;
      gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Which);
      if (gST->ConIn->ReadKeyStroke(gST->ConIn, &Key) != EFI_SUCCESS) {
        // No key was ready, so the step is undone: Index 1 drops to 0 and the loop raises it to 1
        // again.
        Index--;
        continue;
      }
      ProbeSay(u"key %lu: scan 0x%04x char 0x%04x", Index, Key.ScanCode, Key.UnicodeChar);
    } else {
      EFI_KEY_DATA Key;
      gBS->WaitForEvent(1, &InEx->WaitForKeyEx, &Which);
      if (InEx->ReadKeyStrokeEx(InEx, &Key) != EFI_SUCCESS) {
        Index--;
        continue;
      }
      ProbeSay(u"key %lu: scan 0x%04x char 0x%04x shift 0x%08x", Index, Key.Key.ScanCode, Key.Key.UnicodeChar,
               Key.KeyState.KeyShiftState);
    }
  }
  // The callback lives in this image, so it has to be unregistered before the application returns
  // and is unloaded.
  if (Notify != nullptr) InEx->UnregisterKeyNotify(InEx, Notify);
  ProbeSay(u"keys: Ctrl-S notified %lu times", mCtrlSNotified);
  return EFI_SUCCESS;
}
