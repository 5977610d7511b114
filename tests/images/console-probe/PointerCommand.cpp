// "pointer N": the simple pointer's mode on the console-input handle, then N states as GetState
// reports them, each after waiting for the pointer.
#include "Protocol/SimplePointer.h"
#include "library/globals/UefiGlobals.h"
#include "tests/images/console-probe/ConsoleProbe.h"

// Reports what a pointing device offers and then a fixed number of its movements. The word count
// must be exactly three and N above zero before the console-in handle is asked for the protocol.
// After the mode line, each round waits on the device's event and then reads the state.
extern "C" EFI_STATUS RunPointer(const PROBE_WORDS *Words) {
  UINTN Count = 0;
  if (Words->Count != 3 || !ProbeNumber(Words, 2, 0, &Count) || Count == 0) {
    ProbeSay(u"usage: ConsoleProbe.efi pointer N");
    return EFI_INVALID_PARAMETER;
  }
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gEfiSimplePointerProtocolGuid,
                                    reinterpret_cast<VOID **>(&Pointer)))) {
    ProbeSay(u"pointer: none on the console input");
    return EFI_NOT_FOUND;
  }
  const EFI_SIMPLE_POINTER_MODE *Mode = Pointer->Mode;
  ProbeSay(u"pointer: resolution %lu %lu %lu buttons %d %d", Mode->ResolutionX, Mode->ResolutionY, Mode->ResolutionZ,
           Mode->LeftButton, Mode->RightButton);
  for (UINTN Index = 1; Index <= Count; Index++) {
    UINTN Which = 0;
    gBS->WaitForEvent(1, &Pointer->WaitForInput, &Which);
    EFI_SIMPLE_POINTER_STATE State;
    // GetState answers EFI_NOT_READY when nothing has changed since the last call, so a wake-up
    // alone is not a state to print.
    if (Pointer->GetState(Pointer, &State) != EFI_SUCCESS) {
      // Cancels the loop's increment, so N counts printed states and not wake-ups.
      Index--;
      continue;
    }
    ProbeSay(u"pointer %lu: x %d y %d z %d left %d right %d", Index, State.RelativeMovementX, State.RelativeMovementY,
             State.RelativeMovementZ, State.LeftButton, State.RightButton);
  }
  return EFI_SUCCESS;
}
