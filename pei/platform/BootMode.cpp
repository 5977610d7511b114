// Xen's CPUID range, SEV, and the boot mode: S3 offered by the hypervisor, S3 resume from CMOS.
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/fw-cfg/FwCfgLib.h"
#include "library/pei/PeiLib.h"
#include "pei/platform/Board.h"
#include "pei/platform/BoardPcd.h"

namespace {

// Works out what the machine runs on and how it is booting. The SEV and Xen answers are kept in
// module state, where later steps read them, while the boot mode also goes to the PEI services and
// is announced by a PPI.
const EFI_PEI_PPI_DESCRIPTOR mMasterBootModeDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiMasterBootModePpiGuid, nullptr};

enum SEV_STATE : UINT8 {
  SevUnknown,
  SevOff,
  SevOn
};
SEV_STATE mSevState = SevUnknown;

}  // namespace

extern "C" {

BOOLEAN MemEncryptSevIsEnabled() {
  if (mSevState == SevUnknown) {
    UINT32 MaxLeaf = 0;
    UINT32 Eax = 0;
    AsmCpuid(0x80000000, &MaxLeaf, nullptr, nullptr, nullptr);
    BOOLEAN On = FALSE;
    if (MaxLeaf >= 0x8000001F) {
      // CPUID must report SEV before the status MSR is read, since reading an MSR the processor
      // lacks faults; the && keeps that order.
      AsmCpuid(0x8000001F, &Eax, nullptr, nullptr, nullptr);
      On = (Eax & 0x2) != 0 && (AsmReadMsr64(MSR_SEV_STATUS) & 1) != 0;
    }
    mSevState = On ? SevOn : SevOff;
  }
  return mSevState == SevOn;
}

VOID BoardForgetSevState() { mSevState = SevUnknown; }

VOID XenDetect() {
  if (mXenCpuidBase != 0) {
    mXenPresent = TRUE;
    return;
  }
  // Tries 256 bases, 0x100 apart, because a hypervisor may place its leaves above 0x40000000. EBX,
  // ECX and EDX together hold the 12 signature bytes.
  for (UINT32 Leaf = 0x40000000; Leaf <= 0x4000FF00; Leaf += 0x100) {
    UINT32 Registers[3] = {};
    AsmCpuid(Leaf, nullptr, &Registers[0], &Registers[1], &Registers[2]);
    const CHAR8 *Signature = reinterpret_cast<const CHAR8 *>(Registers);
    const CHAR8 kXen[] = "XenVMMXenVMM";
    BOOLEAN Same = TRUE;
    for (UINTN Index = 0; Index < 12; Index++) Same = Same && Signature[Index] == kXen[Index];
    if (Same) {
      mXenCpuidBase = Leaf;
      mXenPresent = TRUE;
      return;
    }
  }
  mXenCpuidBase = 0;
}

VOID BootModeInitialization() {
  UINT16 Item = 0;
  UINTN Size = 0;
  // Any size but 6 is ignored, which keeps the read within States.
  if (!EFI_ERROR(FwCfgFindFile("etc/system-states", &Item, &Size)) && Size == 6) {
    UINT8 States[6];
    FwCfgSelect(Item);
    FwCfgReadBytes(sizeof States, States);
    if ((States[3] & 0x80) != 0) {
      DEBUG((DEBUG_INFO, "S3 support was detected on QEMU\n"));
      mS3Capable = TRUE;
      BoardPcdSetBool(KapuToken::PcdAcpiS3Enable, TRUE);
    }
  }
  // The resume decision is the CMOS shutdown status alone; it is cleared so it counts once.
  if (CmosRead8(0x0F) == 0xFE) {
    mPlatformBootMode = BOOT_ON_S3_RESUME;
  }
  CmosWrite8(0x0F, 0x00);
  const EFI_PEI_SERVICES **Services = LoadPeiServicesPointer();
  EFI_STATUS Status = (*Services)->SetBootMode(Services, mPlatformBootMode);
  ASSERT_EFI_ERROR(Status);
  // Installed after SetBootMode, so a module that waits for this PPI finds the mode already set.
  Status = PeiServicesInstallPpi(&mMasterBootModeDescriptor);
  ASSERT_EFI_ERROR(Status);
}

}  // extern "C"
