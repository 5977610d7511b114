// "keys N [-plain]": N keys as the extended text input reads them (scan code, character, shift
// state), or as the plain one does; and how often the Ctrl-S notification fired.
#include "Protocol/SimpleTextIn.h"
#include "library/globals/UefiGlobals.h"
#include "library/string/StringLib.h"
#include "tests/images/platform-probe/PlatformProbe.h"

namespace {

// Prints N keystrokes from the console and then this counter, which a key notification raises on
// Ctrl-S. ProbeKeys validates its arguments, registers CountCtrlS on the extended input, and loops
// over waiting and reading on the input chosen by -plain. The notification is set up before the
// first wait, so a Ctrl-S typed during the loop can be counted.
UINTN mCtrlSNotified = 0;

EFIAPI EFI_STATUS CountCtrlS(EFI_KEY_DATA *KeyData) {
  mCtrlSNotified++;
  return EFI_SUCCESS;
}

}  // namespace

extern "C" EFI_STATUS ProbeKeys(const PROBE_ARGUMENTS *Arguments) {
  UINTN Count = 0;
  // Arguments start after the command name here: word 0 is N and word 1 the option.
  const BOOLEAN Plain = Arguments->Count == 2 && StrCompare(Arguments->Word[1], u"-plain") == 0;
  if (Arguments->Count < 1 || Arguments->Count > 2 || (Arguments->Count == 2 && !Plain) ||
      !ProbeNumber(Arguments, 0, 0, &Count) || Count == 0) {
    ProbeSay(u"usage: PlatformProbe.efi keys N [-plain]\n");
    return EFI_INVALID_PARAMETER;
  }
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InEx = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid,
                                    reinterpret_cast<VOID **>(&InEx)))) {
    ProbeSay(u"keys: no extended text input\n");
    return EFI_NOT_FOUND;
  }
  // Asks for the left Ctrl key with a lower-case s; the valid bit marks the shift state as
  // meaningful.
  EFI_KEY_DATA CtrlS = {{SCAN_NULL, u's'}, {EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED, 0}};
  // Stays null unless registration hands back a handle, which the unregister step at the end
  // tests.
  VOID *Notify = nullptr;
  InEx->RegisterKeyNotify(InEx, &CtrlS, CountCtrlS, &Notify);
  ProbeSay(u"keys: reading %lu\n", Count);
  for (UINTN Index = 1; Index <= Count; Index++) {
    UINTN Which = 0;
    if (Plain) {
      EFI_INPUT_KEY Key;
      gBS->WaitForEvent(1, &gST->ConIn->WaitForKey, &Which);
      if (gST->ConIn->ReadKeyStroke(gST->ConIn, &Key) != EFI_SUCCESS) {
        // A wake-up without a complete key must not use up one of the N, so the loop's increment
        // is cancelled; Index is at least 1, so it cannot wrap.
        Index--;
        continue;
      }
      ProbeSay(u"key %lu: scan 0x%04x char 0x%04x\n", Index, Key.ScanCode, Key.UnicodeChar);
    } else {
      EFI_KEY_DATA Key;
      gBS->WaitForEvent(1, &InEx->WaitForKeyEx, &Which);
      if (InEx->ReadKeyStrokeEx(InEx, &Key) != EFI_SUCCESS) {
        Index--;
        continue;
      }
      ProbeSay(u"key %lu: scan 0x%04x char 0x%04x shift 0x%08x\n", Index, Key.Key.ScanCode, Key.Key.UnicodeChar,
               Key.KeyState.KeyShiftState);
    }
  }
  // Once the application has returned, its code may be unloaded, so the firmware must no longer
  // hold CountCtrlS.
  if (Notify != nullptr) InEx->UnregisterKeyNotify(InEx, Notify);
  ProbeSay(u"keys: Ctrl-S notified %lu times\n", mCtrlSNotified);
  return EFI_SUCCESS;
}
