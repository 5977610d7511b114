// Stand-in for the DXE loader on QEMU: a PEIM that installs the DXE loader PPI. Its Entry, called
// by the PEI foundation at the end of PEI, signals the end of PEI and ends the run through
// isa-debug-exit. With the fw_cfg file opt/kapu/stand-in/report it first reports what DXE would
// see (the HOB summary and checks, tokens, MTRRs; success only for a sound HOB list); with
// opt/kapu/stand-in/hob-list it writes the HOB list's bytes to the debug console at port 0x403.
#include "Ppi/DxeIpl.h"
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/fw-cfg/FwCfgLib.h"
#include "library/mtrr/MtrrLib.h"
#include "library/pei/PeiLib.h"
#include "platform/qemu/QemuLayout.h"
#include "platform/qemu/dxe-loader/HobChecks.h"
#include "platform/qemu/dxe-loader/HobSummary.h"
#include "platform/qemu/dxe-loader/MpReport.h"
#include "platform/qemu/dxe-loader/MtrrReport.h"
#include "platform/qemu/dxe-loader/RingReport.h"
#include "platform/qemu/dxe-loader/SmbiosDump.h"
#include "platform/qemu/dxe-loader/StandInRequests.h"
#include "platform/qemu/dxe-loader/TokenReport.h"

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

constexpr UINT16 kHobListPort = 0x403;

BOOLEAN Asked(const CHAR8 *File) {
  UINT16 Item = 0;
  UINTN Size = 0;
  return !EFI_ERROR(FwCfgFindFile(File, &Item, &Size));
}

// The HOB list's bytes, hand-off HOB to end HOB, to the second debug console.
VOID WriteHobList(const VOID *HobList) {
  const UINTN Length = qemu::HobListLength(HobList, 4096);
  IoStringWrite8(kHobListPort, Length, HobList);
  DEBUG((DEBUG_INFO, "DXE loader stand-in: HOB list to port 0x403, 0x%lx bytes\n", static_cast<UINT64>(Length)));
}

VOID WriteMtrrs() {
  if (!MtrrFeatureAvailable()) {
    DEBUG((DEBUG_INFO, "MTRR: none\n"));
    return;
  }
  MTRR_SETTINGS Settings;
  MtrrReadAll(&Settings);
  qemu::WriteMtrrReport(&Settings, ReadVariableMtrrCount(), MtrrPhysicalAddressWidth());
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
  const VOID *List = Current != nullptr ? Current : HobList.Raw;
  // The test machines have no SEV, so fw_cfg's DMA is free to use.
  FwCfgProbe(FALSE, FALSE);
  if (Asked("opt/kapu/stand-in/hob-list")) {
    WriteHobList(List);
  }
  qemu::RaiseRequestedFault();
  if (!Asked("opt/kapu/stand-in/report")) {
    EndRun(qemu::kExitSuccess);
  }
  UINTN Count = 0;
  Status = qemu::WriteHobSummary(List, 4096, &Count);
  if (EFI_ERROR(Status) || EFI_ERROR(qemu::CheckHobList(List, 4096))) {
    EndRun(qemu::kExitFailure);
  }
  qemu::WriteTokenReport();
  WriteMtrrs();
  if (EFI_ERROR(qemu::WriteMpReport()) || EFI_ERROR(qemu::WriteRingReport(List))) {
    EndRun(qemu::kExitFailure);
  }
  UINTN Dumped = 0;
  Status = qemu::WriteSmbiosDump(&Dumped);
  if (Status != EFI_NOT_FOUND) {
    DEBUG((DEBUG_INFO, "DXE loader stand-in: SMBIOS dump to port 0x404: %r, %lu bytes\n", Status, Dumped));
  }
  DEBUG((DEBUG_INFO, "DXE loader stand-in: success\n"));
  EndRun(qemu::kExitSuccess);
}

}  // namespace

extern "C" EFI_STATUS EFIAPI DxeLoaderStandInEntry(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **) {
  return PeiServicesInstallPpi(&mDxeLoaderDescriptor);
}
