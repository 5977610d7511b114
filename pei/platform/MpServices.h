// The PI MP services PPI, as far as BoardEarly calls it: StartupAllAPs, in its PI slot.
#pragma once

#include "Pi/PiPeiCis.h"

// Declares the table of function pointers through which BoardEarly starts the other processors.
typedef VOID(EFIAPI *EFI_AP_PROCEDURE)(VOID *ProcedureArgument);

struct EFI_PEI_MP_SERVICES_PPI;
struct EFI_PEI_MP_SERVICES_PPI {
  EFI_STATUS(EFIAPI *GetNumberOfProcessors)
  (const EFI_PEI_SERVICES **PeiServices, EFI_PEI_MP_SERVICES_PPI *This, UINTN *NumberOfProcessors,
   UINTN *NumberOfEnabledProcessors);
  EFI_STATUS(EFIAPI *GetProcessorInfo)
  (const EFI_PEI_SERVICES **PeiServices, EFI_PEI_MP_SERVICES_PPI *This, UINTN ProcessorNumber, VOID *Buffer);
  EFI_STATUS(EFIAPI *StartupAllAPs)
  (const EFI_PEI_SERVICES **PeiServices, EFI_PEI_MP_SERVICES_PPI *This, EFI_AP_PROCEDURE Procedure,
   BOOLEAN SingleThread, UINTN TimeoutInMicroSeconds, VOID *ProcedureArgument);
  // Untyped pointers that keep their slots' places; calling one needs its real signature first.
  VOID *StartupThisAP;
  VOID *SwitchBSP;
  VOID *EnableDisableAP;
  VOID *WhoAmI;
};
// Seven pointers of eight bytes: adding or dropping a slot stops the build.
static_assert(sizeof(EFI_PEI_MP_SERVICES_PPI) == 7 * 8, "MP services PPI");
