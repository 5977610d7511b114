// SignalHubEarly's entry: the first handler-table packet, the handler PPI, and the progress-code
// PPI the foundation's ReportStatusCode calls (replacing one installed before this module).
#include "StatusCode.h"
#include "library/debug/DebugLib.h"
#include "library/pei/PeiLib.h"

namespace {

// Publishes the router in three steps: a handler-table packet, the PPI through which handlers
// register, and then the PPI that sends codes to the dispatcher. The PPI tables and descriptors
// are constants at namespace scope because the PPI database keeps pointers to them after the entry
// returns. Without a packet the entry stops before installing anything.
const EFI_PEI_RSC_HANDLER_PPI mRscHandlerPpi = {RscHandlerRegister, RscHandlerUnregister};
const EFI_PEI_PROGRESS_CODE_PPI mProgressCodePpi = {RouterDispatchStatusCode};

// The terminate flag makes this descriptor a complete list of one PPI.
const EFI_PEI_PPI_DESCRIPTOR mRscHandlerDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiRscHandlerPpiGuid,
    const_cast<EFI_PEI_RSC_HANDLER_PPI *>(&mRscHandlerPpi)};
const EFI_PEI_PPI_DESCRIPTOR mProgressCodeDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiStatusCodePpiGuid,
    const_cast<EFI_PEI_PROGRESS_CODE_PPI *>(&mProgressCodePpi)};

}  // namespace

extern "C" EFI_STATUS EFIAPI StatusCodeRouterEntry(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **) {
  UINTN *Count = HandlerTablePacketCreate();
  if (Count == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = PeiServicesInstallPpi(&mRscHandlerDescriptor);
  ASSERT_EFI_ERROR(Status);
  EFI_PEI_PPI_DESCRIPTOR *Old = nullptr;
  VOID *OldPpi = nullptr;
  // Reinstalling needs the descriptor being replaced, which the lookup returns in Old; when no
  // such PPI exists, a plain install is enough.
  if (!EFI_ERROR(PeiServicesLocatePpi(&gEfiPeiStatusCodePpiGuid, 0, &Old, &OldPpi))) {
    Status = PeiServicesReInstallPpi(Old, &mProgressCodeDescriptor);
  } else {
    Status = PeiServicesInstallPpi(&mProgressCodeDescriptor);
  }
  ASSERT_EFI_ERROR(Status);
  return EFI_SUCCESS;
}
