// The machine's devices: processor count, PCI windows, Xen, SEV, chipset registers, and the two
// notifications that run code on every processor once MP services exist.
#include "Ppi/MpServices.h"
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/fw-cfg/FwCfgLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"
#include "pei/platform/Board.h"
#include "pei/platform/BoardPcd.h"

namespace {

// Publishes the machine's address windows and programs its chipset, choosing one of two CHIPSET
// rows by mHostBridgeId, which must therefore be read from PCI before PlatformWindows and
// MiscInitialization run. XenDetect must likewise have run before PlatformWindows and XenSetup.
// Work meant for every processor cannot run yet, so it is registered as callbacks on the MP
// services PPI; both go through RunEverywhere when that PPI appears.
struct CHIPSET {
  UINT32 PmBaseRegister;
  UINT32 PmBaseKeep;
  UINT32 PmBase;
  UINT32 Command;
  UINT32 AcpiEnableRegister;
  UINT8 AcpiEnableBit;
  UINT64 IoBase;
  UINT64 IoSize;
};
constexpr CHIPSET kI440fx = {PciAddress(0, 1, 3, 0x40), 0xFFFF003F, 0xB000, PciAddress(0, 1, 3, 0x04),
                             PciAddress(0, 1, 3, 0x80), 0x01,       0xC000, 0x4000};
constexpr CHIPSET kQ35 = {PciAddress(0, 0x1F, 0, 0x40), 0xFFFF007F, 0x600,  PciAddress(0, 0x1F, 0, 0x04),
                          PciAddress(0, 0x1F, 0, 0x44), 0x80,       0x6000, 0xA000};

EFI_STATUS EFIAPI ClearCacheOnMpServicesAvailable(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *,
                                                  VOID *Ppi);
EFI_STATUS EFIAPI OnMpServicesAvailable(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *Ppi);

const EFI_PEI_NOTIFY_DESCRIPTOR mClearCacheNotify = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiMpServicesPpiGuid,
    ClearCacheOnMpServicesAvailable};
const EFI_PEI_NOTIFY_DESCRIPTOR mFeatureControlNotify = {
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiMpServicesPpiGuid,
    OnMpServicesAvailable};

#if KAPU_HOST_BUILD
// WBINVD is a privileged instruction and would fault in a host test process, so the host build
// does nothing here.
VOID WriteBackInvalidateCaches() {}
#else
VOID WriteBackInvalidateCaches() { __asm__ __volatile__("wbinvd" : : : "memory"); }
#endif

VOID EFIAPI WbinvdProcedure(VOID *) { WriteBackInvalidateCaches(); }
// The MSR value comes from module state, not from the argument, so mFeatureControlSetting must be
// filled before the callback can run.
VOID EFIAPI WriteFeatureControlMsr(VOID *) { AsmWriteMsr64(0x3A, mFeatureControlSetting); }

// Runs Procedure on every AP, then on the boot processor (also when there is no AP).
EFI_STATUS RunEverywhere(EFI_PEI_SERVICES **PeiServices, VOID *Ppi, EFI_AP_PROCEDURE Procedure, const CHAR8 *Name) {
  auto *Mp = static_cast<EFI_PEI_MP_SERVICES_PPI *>(Ppi);
  // FALSE lets the APs run at the same time, and a timeout of 0 waits without limit until they
  // have finished.
  EFI_STATUS Status =
      Mp->StartupAllAPs(const_cast<const EFI_PEI_SERVICES **>(PeiServices), Mp, Procedure, FALSE, 0, nullptr);
  // EFI_NOT_STARTED means there was no AP to start, which is normal on a single-processor machine.
  // After any other error the boot processor does not run Procedure either.
  if (EFI_ERROR(Status) && Status != EFI_NOT_STARTED) {
    DEBUG((DEBUG_ERROR, "%a: StartupAllAps(): %r\n", Name, Status));
    return Status;
  }
  Procedure(nullptr);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI ClearCacheOnMpServicesAvailable(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *,
                                                  VOID *Ppi) {
  DEBUG((DEBUG_INFO, "%a: %a\n", "BoardEarly", "ClearCacheOnMpServicesAvailable"));
  return RunEverywhere(PeiServices, Ppi, WbinvdProcedure, "ClearCacheOnMpServicesAvailable");
}

EFI_STATUS EFIAPI OnMpServicesAvailable(EFI_PEI_SERVICES **PeiServices, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *Ppi) {
  DEBUG((DEBUG_VERBOSE, "%a: %a\n", "BoardEarly", "OnMpServicesAvailable"));
  return RunEverywhere(PeiServices, Ppi, WriteFeatureControlMsr, "OnMpServicesAvailable");
}

}  // namespace

extern "C" {

VOID MaxCpuCountInitialization() {
  FwCfgSelect(FW_CFG_ITEM_PROCESSOR_COUNT);
  const UINT16 Count = FwCfgRead16();
  if (Count != 0) {
    mProcessorLimit = Count;
    BoardPcdSet32(KapuToken::PcdCpuMaxProcessorCount, Count);
    // With the exact count known, the first AP wait should end by count and not by time;
    // 0xFFFFFFFF microseconds is about 71 minutes.
    BoardPcdSet32(KapuToken::PcdCpuApInitTimeoutUs, 0xFFFFFFFF);
    DEBUG((DEBUG_INFO, "%a: QEMU reports %d processor(s)\n", "MaxCpuCountInitialization", Count));
  } else {
    // A count of 0 means QEMU gave no number, so the token's existing value becomes the limit and
    // the timeout token is left alone.
    mProcessorLimit = BoardPcdGet32(KapuToken::PcdCpuMaxProcessorCount);
  }
}

VOID PlatformWindows() {
  // 0xA0000 plus 0x60000 ends at 1 MiB: the legacy video and ROM range.
  AddMmioResourceHob(0xA0000, 0x60000);
  UINT64 IoBase = 0xC000;
  UINT64 IoSize = 0x4000;
  // Under Xen the 32-bit PCI window and the chipset ranges are not published, and the I/O window
  // keeps the defaults above.
  if (!mXenPresent) {
    const UINT64 TopOfLowRam = CmosLowMemorySize();
    const BOOLEAN Q35 = mHostBridgeId == kHostBridgeQ35;
    UINT64 PciBase;
    if (Q35) {
      // The PCI Express configuration window sits at 2 GiB: low RAM must end below it or, with
      // QEMU's own split, at 2 GiB from 2816 MiB of RAM on.
      if (TopOfLowRam > kPciExBarBase) {
        DEBUG((DEBUG_ERROR,
               "%a: 0x%Lx bytes of RAM below 4 GiB overlap the PCI Express window at 0x%Lx: give a q35 "
               "machine at most 2048 MiB or at least 2816 MiB\n",
               "PlatformWindows", TopOfLowRam, kPciExBarBase));
      }
      ASSERT_TEXT(TopOfLowRam <= kPciExBarBase, "TopOfLowRam <= PciExBarBase");
      // 256 MiB above kPciExBarBase, just past the configuration window.
      PciBase = 0x90000000;
    } else {
      // The window starts at the top of low RAM but never below 2 GiB: 3 GiB of RAM gives base
      // 0xC0000000 and size 0x3C000000, 1 GiB gives base 0x80000000 and size 0x7C000000.
      PciBase = TopOfLowRam >= 0x80000000 ? TopOfLowRam : 0x80000000;
    }
    const UINT64 PciSize = 0xFC000000 - PciBase;
    AddMmioResourceHob(PciBase, PciSize);
    BoardPcdSet64(KapuToken::PcdPciMmio32Base, PciBase);
    BoardPcdSet64(KapuToken::PcdPciMmio32Size, PciSize);
    AddMmioResourceHob(0xFEC00000, 0x1000);
    AddMmioResourceHob(0xFED00000, 0x400);
    if (Q35) {
      AddMmioResourceHob(0xFED1C000, 0x4000);
      // The configuration window is described as reserved memory and also allocated, so that later
      // allocations stay out of it.
      BuildResourceHob(EFI_RESOURCE_MEMORY_RESERVED, 0x407, kPciExBarBase, 0x10000000);
      AddMemoryAllocationHob(EfiReservedMemoryType, kPciExBarBase, 0x10000000);
    }
    AddMmioResourceHob(0xFEE00000, 0x100000);
    const CHIPSET &Chipset = Q35 ? kQ35 : kI440fx;
    IoBase = Chipset.IoBase;
    IoSize = Chipset.IoSize;
  }
  BuildResourceHob(EFI_RESOURCE_IO, 0x3, IoBase, IoSize);
  BoardPcdSet64(KapuToken::PcdPciIoBase, IoBase);
  BoardPcdSet64(KapuToken::PcdPciIoSize, IoSize);

  BOOLEAN Value = FALSE;
  // These files are optional overrides; without a readable one the token keeps its value.
  if (!EFI_ERROR(FwCfgReadBoolFile("opt/kapu/PcdPropertiesTableEnable", &Value))) {
    BoardPcdSetBool(KapuToken::PcdPropertiesTableEnable, Value);
  }
  if (!EFI_ERROR(FwCfgReadBoolFile("opt/kapu/PcdSetNxForStack", &Value))) {
    BoardPcdSetBool(KapuToken::PcdSetNxForStack, Value);
  }
}

VOID XenSetup() {
  if (!mXenPresent) return;
  DEBUG((DEBUG_INFO, "Xen was detected\n"));
  if (mXenCpuidBase == 0) return;
  UINT32 Pages = 0, Msr = 0;
  // The second Xen leaf gives the number of hypercall pages in EAX and, in EBX, the MSR that
  // places them.
  AsmCpuid(mXenCpuidBase + 2, &Pages, &Msr, nullptr, nullptr);
  EFI_PHYSICAL_ADDRESS Address = 0;
  // A failed allocation skips the hypercall pages and the information HOB, but the reserved range
  // and PcdXenDetected below are still set.
  if (Pages != 0 && EFI_ERROR(PeiServicesAllocatePages(EfiBootServicesData, Pages, &Address))) Address = 0;
  if (Pages != 0 && Address != 0) {
    // The address is page-aligned, so its low bits can carry the page index: with pages at
    // 0x7F0000, page 1 is written as 0x7F1001.
    for (UINT32 Page = 0; Page < Pages; Page++) AsmWriteMsr64(Msr, Address + Page * 4096ULL + Page);
    UINT32 Version = 0;
    AsmCpuid(mXenCpuidBase + 1, &Version, nullptr, nullptr, nullptr);
    mXenInfo.HyperPages = Address;
    mXenInfo.Reserved = 0;
    // The high half is the major version and the low half the minor: 0x0004000D reads as 4.13.
    mXenInfo.VersionMajor = static_cast<UINT16>(Version >> 16);
    mXenInfo.VersionMinor = static_cast<UINT16>(Version);
    DEBUG((DEBUG_ERROR, "Detected Xen version %d.%d\n", mXenInfo.VersionMajor, mXenInfo.VersionMinor));
    VOID *Hob = AddGuidHob(&gXenInfoHobGuid, sizeof mXenInfo);
    if (Hob != nullptr) MemCopy(Hob, &mXenInfo, sizeof mXenInfo);
  }
  BuildResourceHob(EFI_RESOURCE_MEMORY_RESERVED, 0x407, 0xFC000000, 0x1000000);
  BoardPcdSetBool(KapuToken::PcdXenDetected, TRUE);
}

VOID InstallClearCacheCallback() {
  EFI_STATUS Status = PeiServicesNotifyPpi(&mClearCacheNotify);
  // A failure is only logged, and the boot goes on without the cache flush.
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "%a: failed to set up MP Services callback: %r\n", "InstallClearCacheCallback", Status));
  }
}

VOID SevInitialization() {
  if (!MemEncryptSevIsEnabled()) return;
  UINT32 Ebx = 0;
  AsmCpuid(0x8000001F, nullptr, &Ebx, nullptr, nullptr);
  // The low six bits of EBX give the position of the encryption bit in a page entry: 47 yields the
  // mask 0x800000000000.
  const UINT64 Mask = 1ULL << (Ebx & 0x3F);
  BoardPcdSet64(KapuToken::PcdMemoryEncryptionMask, Mask);
  DEBUG((DEBUG_INFO, "SEV is enabled (mask 0x%lx)\n", Mask));
  BoardPcdSet32(KapuToken::PcdConfidentialGuestType, 4);
}

VOID MiscInitialization() {
  // Bit 1 of port 0x92 opens the A20 gate; the OR keeps the port's other bits.
  IoWrite8(0x92, static_cast<UINT8>(IoRead8(0x92) | 0x02));
  auto *Cpu = static_cast<EFI_HOB_CPU *>(CreateHobChecked(EFI_HOB_TYPE_CPU, sizeof(EFI_HOB_CPU)));
  if (Cpu != nullptr) {
    Cpu->SizeOfMemorySpace = mPhysMemAddressWidth;
    Cpu->SizeOfIoSpace = 16;
    for (UINT8 &Byte : Cpu->Reserved) Byte = 0;
  }
  if (mHostBridgeId != kHostBridgeI440fx && mHostBridgeId != kHostBridgeQ35) {
    DEBUG((DEBUG_ERROR, "%a: Unknown Host Bridge Device ID: 0x%04x\n", "MiscInitialization", mHostBridgeId));
    ASSERT(FALSE);
    // An unknown bridge ends the step before any chipset register is touched, because neither
    // CHIPSET row would fit it.
    return;
  }
  BoardPcdSet16(KapuToken::PcdPciHostBridgeId, mHostBridgeId);
  const CHIPSET &Chipset = mHostBridgeId == kHostBridgeQ35 ? kQ35 : kI440fx;
  // An enable bit that is already set means the ACPI I/O block was set up earlier, and its base is
  // then left as it is.
  if ((PciCfgRead8(Chipset.AcpiEnableRegister) & Chipset.AcpiEnableBit) == 0) {
    // The keep mask clears the old base before the new one is ORed in: 0xFFFF003F drops bits 6 to
    // 15, where 0xB000 goes. The base is written before decoding is enabled, so the block does not
    // appear at a stale address.
    PciCfgAndThenOr32(Chipset.PmBaseRegister, Chipset.PmBaseKeep, Chipset.PmBase);
    PciCfgOr8(Chipset.Command, 0x01);
    PciCfgOr8(Chipset.AcpiEnableRegister, Chipset.AcpiEnableBit);
  }
  if (mHostBridgeId == kHostBridgeQ35) {
    // Base 0xFED1C000 with the enable bit, matching the range PlatformWindows publishes on Q35.
    PciCfgWrite32(PciAddress(0, 0x1F, 0, 0xF0), 0xFED1C001);
    // The window is disabled before its high half is changed, and enabled last together with its
    // base, kPciExBarBase plus bit 0, so it never decodes at a half-written address.
    PciCfgWrite32(PciAddress(0, 0, 0, 0x60), 0);
    PciCfgWrite32(PciAddress(0, 0, 0, 0x64), 0);
    PciCfgWrite32(PciAddress(0, 0, 0, 0x60), 0x80000001);
  }
}

VOID InstallFeatureControlCallback() {
  UINT16 Item = 0;
  UINTN Size = 0;
  // Without this file, or with a size other than the 8 bytes read below, no callback is registered
  // and this module leaves the MSR alone.
  if (EFI_ERROR(FwCfgFindFile("etc/msr_feature_control", &Item, &Size)) || Size != 8) return;
  FwCfgSelect(Item);
  // Stored before the notification is registered, because the callback reads it on every
  // processor.
  mFeatureControlSetting = FwCfgRead64();
  EFI_STATUS Status = PeiServicesNotifyPpi(&mFeatureControlNotify);
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "%a: failed to set up MP Services callback: %r\n", "InstallFeatureControlCallback", Status));
  }
}

}  // extern "C"
