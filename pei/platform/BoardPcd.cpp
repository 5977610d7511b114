// Configuration tokens through PCD_PPI.
#include "pei/platform/BoardPcd.h"

#include "library/debug/DebugLib.h"
#include "library/pei/PeiLib.h"

namespace {

// Reads and sets tokens through PCD_PPI. When the PPI cannot be located, a getter returns 0, which
// its caller cannot tell from a token that holds 0, and a setter does nothing.
const PCD_PPI *Pcd() {
  VOID *Ppi = nullptr;
  EFI_STATUS Status = PeiServicesLocatePpi(&gPcdPpiGuid, 0, nullptr, &Ppi);
  ASSERT_EFI_ERROR(Status);
  return EFI_ERROR(Status) ? nullptr : static_cast<const PCD_PPI *>(Ppi);
}

// The status goes no further than this assert: the setters return nothing, so their callers do not
// learn of a refused set.
VOID CheckSet(EFI_STATUS PcdStatus) { ASSERT_TEXT(!EFI_ERROR(PcdStatus), "!RETURN_ERROR (PcdStatus)"); }

}  // namespace

extern "C" {

UINT32 BoardPcdGet32(UINTN Token) {
  const PCD_PPI *Ppi = Pcd();
  return Ppi == nullptr ? 0 : Ppi->Get32(Token);
}

UINT64 BoardPcdGet64(UINTN Token) {
  const PCD_PPI *Ppi = Pcd();
  return Ppi == nullptr ? 0 : Ppi->Get64(Token);
}

VOID BoardPcdSet16(UINTN Token, UINT16 Value) {
  if (const PCD_PPI *Ppi = Pcd()) CheckSet(Ppi->Set16(Token, Value));
}

VOID BoardPcdSet32(UINTN Token, UINT32 Value) {
  if (const PCD_PPI *Ppi = Pcd()) CheckSet(Ppi->Set32(Token, Value));
}

VOID BoardPcdSet64(UINTN Token, UINT64 Value) {
  if (const PCD_PPI *Ppi = Pcd()) CheckSet(Ppi->Set64(Token, Value));
}

VOID BoardPcdSetBool(UINTN Token, BOOLEAN Value) {
  if (const PCD_PPI *Ppi = Pcd()) CheckSet(Ppi->SetBool(Token, Value));
}

}  // extern "C"
