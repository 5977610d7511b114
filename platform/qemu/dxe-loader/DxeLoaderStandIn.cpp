// Stand-in for the DXE loader on QEMU: a PEIM that installs the DXE loader PPI. Its Entry, called
// by the PEI foundation at the end of PEI, signals the end of PEI, writes the HOB-list summary to
// the debug console and ends the run through isa-debug-exit (success only for a sound HOB list).
#include "Ppi/DxeIpl.h"
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/pei/PeiLib.h"
#include "platform/qemu/QemuLayout.h"
#include "platform/qemu/dxe-loader/HobSummary.h"
#include "platform/qemu/dxe-loader/MpReport.h"
#include "platform/qemu/dxe-loader/RingReport.h"
#include "platform/qemu/dxe-loader/SmbiosDump.h"
#include "platform/qemu/dxe-loader/StandInRequests.h"

extern const EFI_GUID gPeiModuleCallerId = {
    0x3E1C7A52, 0x9B04, 0x4D6F, {0x8A, 0x21, 0x5C, 0x73, 0xE9, 0x0B, 0x4F, 0x16}};

namespace {

EFI_STATUS EFIAPI DxeLoaderEntry(const EFI_DXE_IPL_PPI *This, EFI_PEI_SERVICES **PeiServices,
                                 EFI_PEI_HOB_POINTERS HobList);

const EFI_PEI_PPI_DESCRIPTOR mEndOfPeiDescriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                                    &gEfiEndOfPeiSignalPpiGuid, nullptr};

const EFI_DXE_IPL_PPI mDxeLoaderPpi = {DxeLoaderEntry};

const EFI_PEI_PPI_DESCRIPTOR mDxeLoaderDescriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                                     &gEfiDxeIplPpiGuid, const_cast<EFI_DXE_IPL_PPI *>(&mDxeLoaderPpi)};

[[noreturn]] VOID EndRun(UINT32 Value) {
  IoWrite32(qemu::kDebugExitPort, Value);
  DeadLoop();
}

EFI_STATUS EFIAPI DxeLoaderEntry(const EFI_DXE_IPL_PPI *, EFI_PEI_SERVICES **, EFI_PEI_HOB_POINTERS HobList) {
  DEBUG((DEBUG_INFO, "DXE loader stand-in: end of PEI\n"));
  EFI_STATUS Status = PeiServicesInstallPpi(&mEndOfPeiDescriptor);
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "DXE loader stand-in: installing the end-of-PEI PPI failed: %r\n", Status));
    EndRun(qemu::kExitFailure);
  }
  // End-of-PEI notifies may add HOBs: summarise the list as it is now.
  VOID *Current = HobListFromServices();
  UINTN Count = 0;
  Status = qemu::WriteHobSummary(Current != nullptr ? Current : HobList.Raw, 4096, &Count);
  if (EFI_ERROR(Status)) {
    EndRun(qemu::kExitFailure);
  }
  UINTN Dumped = 0;
  Status = qemu::WriteSmbiosDump(&Dumped);
  if (Status != EFI_NOT_FOUND) {
    DEBUG((DEBUG_INFO, "DXE loader stand-in: SMBIOS dump to port 0x404: %r, %lu bytes\n", Status, Dumped));
  }
  if (qemu::StandInReportRequested()) {
    EFI_STATUS Processors = qemu::WriteMpReport();
    EFI_STATUS Ring = qemu::WriteRingReport(Current != nullptr ? Current : HobList.Raw);
    if (EFI_ERROR(Processors) || EFI_ERROR(Ring)) {
      EndRun(qemu::kExitFailure);
    }
  }
  qemu::RaiseRequestedFault();
  DEBUG((DEBUG_INFO, "DXE loader stand-in: success\n"));
  EndRun(qemu::kExitSuccess);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI DxeLoaderStandInEntry(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **) {
  return PeiServicesInstallPpi(&mDxeLoaderDescriptor);
}
