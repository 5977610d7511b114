// The services-table pointer lives in the eight bytes just below the IDT base.
#include "library/debug/DebugLib.h"
#include "library/pei/PeiLib.h"

extern "C" {

VOID StorePeiServicesPointer(const EFI_PEI_SERVICES **PeiServicesPointer) {
  IA32_DESCRIPTOR Idtr;
  ReadIdtr(&Idtr);
  ASSERT(Idtr.Base >= sizeof(UINTN));
  *(const EFI_PEI_SERVICES ***)(Idtr.Base - sizeof(UINTN)) = PeiServicesPointer;
}

const EFI_PEI_SERVICES **LoadPeiServicesPointer() {
  IA32_DESCRIPTOR Idtr;
  ReadIdtr(&Idtr);
  const EFI_PEI_SERVICES **PeiServices = *(const EFI_PEI_SERVICES ***)(Idtr.Base - sizeof(UINTN));
  ASSERT_TEXT(PeiServices != nullptr, "PeiServices != ((void *) 0)");
  return PeiServices;
}

}  // extern "C"
