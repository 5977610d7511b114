/*
 * Prints the first kReportedTokens tokens of the PEI configuration database to the debug console.
 * One PPI gives the type, size and name of a token and the other its value, so both must be
 * located before the loop starts.
 */
#include "platform/qemu/dxe-loader/TokenReport.h"

#include "Ppi/Pcd.h"
#include "config-store/token-text/TokenText.h"
#include "library/debug/DebugLib.h"
#include "library/pei/PeiLib.h"
#include "library/print/PrintLib.h"

namespace qemu {

EFI_STATUS WriteTokenReport() {
  PCD_PPI *Pcd = nullptr;
  GET_PCD_INFO_PPI *Names = nullptr;
  EFI_STATUS Status = PeiServicesLocatePpi(&gPcdPpiGuid, 0, nullptr, reinterpret_cast<VOID **>(&Pcd));
  if (!EFI_ERROR(Status)) {
    // Skipped after a first failure, so Status still holds the error that the message prints.
    Status = PeiServicesLocatePpi(&gGetPcdInfoPpiGuid, 0, nullptr, reinterpret_cast<VOID **>(&Names));
  }
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_INFO, "tokens: no configuration service (%r)\n", Status));
    return EFI_NOT_FOUND;
  }
  for (UINTN Token = 1; Token <= kReportedTokens; Token++) {
    EFI_PCD_INFO Info = {};
    if (EFI_ERROR(Names->GetInfo(Token, &Info))) {
      DEBUG((DEBUG_INFO, "token %lu: no such token\n", UINT64(Token)));
      // A gap in the numbering costs one line and does not end the report or change its result.
      continue;
    }
    CHAR8 Label[24], Line[160];
    AsciiBufferPrint(Label, sizeof(Label), "token %lu", UINT64(Token));
    // The type from GetInfo decides how the value is read, so GetInfo has to come first.
    FormatTokenLine(Line, sizeof(Line), Label, Info.PcdType, Info.PcdSize,
                    ReadTokenValue(Pcd, nullptr, Token, Info.PcdType), Info.PcdName);
    DEBUG((DEBUG_INFO, "%a\n", Line));
  }
  return EFI_SUCCESS;
}

}  // namespace qemu
