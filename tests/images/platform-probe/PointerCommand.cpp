// "pointer N": the simple pointer's mode on the console-input handle, then N states as GetState
// reports them, each after waiting for the pointer.
#include "Protocol/SimplePointer.h"
#include "library/globals/UefiGlobals.h"
#include "tests/images/platform-probe/PlatformProbe.h"

extern "C" EFI_STATUS ProbePointer(const PROBE_ARGUMENTS *Arguments) {
  UINTN Count = 0;
  // With Count checked to be 1, the default of 0 passed to ProbeNumber is not used; a typed 0 is
  // refused by the last test.
  if (Arguments->Count != 1 || !ProbeNumber(Arguments, 0, 0, &Count) || Count == 0) {
    ProbeSay(u"usage: PlatformProbe.efi pointer N\n");
    return EFI_INVALID_PARAMETER;
  }
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(gST->ConsoleInHandle, &gEfiSimplePointerProtocolGuid,
                                    reinterpret_cast<VOID **>(&Pointer)))) {
    ProbeSay(u"pointer: none on the console input\n");
    return EFI_NOT_FOUND;
  }
  const EFI_SIMPLE_POINTER_MODE *Mode = Pointer->Mode;
  ProbeSay(u"pointer: resolution %lu %lu %lu buttons %d %d\n", Mode->ResolutionX, Mode->ResolutionY, Mode->ResolutionZ,
           Mode->LeftButton, Mode->RightButton);
  for (UINTN Index = 1; Index <= Count; Index++) {
    UINTN Which = 0;
    // Waits without a time limit, so the command ends only after N states have been read.
    gBS->WaitForEvent(1, &Pointer->WaitForInput, &Which);
    EFI_SIMPLE_POINTER_STATE State;
    // GetState reports EFI_NOT_READY when nothing changed since the last call. Such a wake-up, or
    // an error, does not count towards N: Index steps back and the loop's increment restores it,
    // so number 1 goes to 0 and back to 1.
    if (Pointer->GetState(Pointer, &State) != EFI_SUCCESS) {
      Index--;
      continue;
    }
    ProbeSay(u"pointer %lu: x %d y %d z %d left %d right %d\n", Index, State.RelativeMovementX, State.RelativeMovementY,
             State.RelativeMovementZ, State.LeftButton, State.RightButton);
  }
  return EFI_SUCCESS;
}
