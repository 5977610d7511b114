// BoardEarly's steps in their order: fw_cfg, CMOS, Xen, boot mode, address width, processors,
// host bridge, PEI memory, RAM, S3 areas, Xen set-up, firmware volumes and windows, the MP
// notifications, SEV, chipset, feature control.
#include "library/debug/DebugLib.h"
#include "library/fw-cfg/FwCfgLib.h"
#include "library/pei/PeiLib.h"
#include "pei/platform/Board.h"

extern "C" EFI_STATUS BoardEarlyMain(const EFI_PEI_SERVICES **PeiServices) {
  FwCfgProbe(MemEncryptSevIsEnabled(), TRUE);
  DEBUG((DEBUG_INFO, "Platform PEIM Loaded\n"));
  CmosDump();
  XenDetect();
  BootModeInitialization();
  GetFirstNonAddress();
  MaxCpuCountInitialization();
  mHostBridgeId = PciCfgRead16(PciAddress(0, 0, 0, 0x02));
  if (EFI_ERROR(PublishPeiMemory())) {
    return EFI_SUCCESS;
  }
  InitializeRamRegions();
  ReserveS3Areas();
  XenSetup();
  if (mPlatformBootMode != BOOT_ON_S3_RESUME) {
    FirmwareVolumesAndMemoryTypes();
    PlatformWindows();
  }
  InstallClearCacheCallback();
  SevInitialization();
  MiscInitialization();
  InstallFeatureControlCallback();
  return EFI_SUCCESS;
}
