// BoardEarly, the platform module of the QEMU machine: its state and its steps, in the order of
// BoardEarlyMain. Private to pei/platform.
#pragma once

#include "Pi/PiPeiCis.h"
#include "library/pei-cpu/PeiCpuLib.h"

// Payload of the Xen information HOB.
struct XEN_INFO_RECORD {
  UINT64 HyperPages;
  UINT64 Reserved;
  UINT16 VersionMajor;
  UINT16 VersionMinor;
  UINT8 Padding[4];
};
static_assert(sizeof(XEN_INFO_RECORD) == 24, "Xen information HOB payload");

inline constexpr EFI_GUID gXenInfoHobGuid = {
    0xD3B46F3B, 0xD441, 0x1244, {0x9A, 0x12, 0x00, 0x12, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID gEfiPeiMasterBootModePpiGuid = {
    0x7408D748, 0xFC8C, 0x4EE6, {0x92, 0x88, 0xC4, 0xBE, 0xC0, 0x92, 0xA4, 0x10}};

inline constexpr UINT16 kHostBridgeI440fx = 0x1237;
inline constexpr UINT16 kHostBridgeQ35 = 0x29C0;
inline constexpr UINT64 kPciExBarBase = 0x80000000;
inline constexpr UINT64 kBase4GiB = 0x100000000ULL;

// Fixed low-memory layout of the firmware.
inline constexpr UINT64 kS3AcpiArea0 = 0x800000;   // 0x6000
inline constexpr UINT64 kLockBoxStore = 0x806000;  // 0x1000
inline constexpr UINT64 kS3AcpiArea1 = 0x807000;   // 0x1000
inline constexpr UINT64 kS3AcpiArea2 = 0x810000;   // 0x10000
inline constexpr UINT64 kPeiVolumeBase = 0x820000;
inline constexpr UINT64 kPeiVolumeSize = 0xE0000;
inline constexpr UINT64 kDxeVolumeBase = 0x900000;
inline constexpr UINT64 kDxeVolumeSize = 0xB00000;
inline constexpr UINT64 kPeiMemoryFloor = 0x1400000;
// The least PEI memory a boot gets: below it the machine is refused with a message.
inline constexpr UINT64 kLeastPeiMemory = 0x800000;

// Module state (zero at load).
extern BOOLEAN mS3Capable;
extern UINT32 mPlatformBootMode;
extern UINT32 mXenCpuidBase;
extern BOOLEAN mXenPresent;
extern UINT8 mPhysMemAddressWidth;
extern UINT16 mHostBridgeId;
extern UINT32 mProcessorLimit;
extern UINT32 mS3ReservedBase;
extern UINT32 mS3ReservedSize;
extern XEN_INFO_RECORD mXenInfo;
extern UINT64 mFeatureControlSetting;

extern "C" {
// Host tests: the state as loaded, and the SEV answer forgotten.
VOID BoardResetState();
VOID BoardForgetSevState();

// The steps, in order (BoardEarlyMain).
EFI_STATUS BoardEarlyMain(const EFI_PEI_SERVICES **PeiServices);
VOID CmosDump();
VOID XenDetect();
VOID BootModeInitialization();
VOID GetFirstNonAddress();
VOID MaxCpuCountInitialization();
EFI_STATUS PublishPeiMemory();
VOID InitializeRamRegions();
VOID ReserveS3Areas();
VOID XenSetup();
VOID FirmwareVolumesAndMemoryTypes();
VOID PlatformWindows();
VOID InstallClearCacheCallback();
VOID SevInitialization();
VOID MiscInitialization();
VOID InstallFeatureControlCallback();

// CMOS.
UINT8 CmosRead8(UINT8 Index);
VOID CmosWrite8(UINT8 Index, UINT8 Value);
UINT64 CmosLowMemorySize();
UINT64 CmosHighMemorySize();

// SEV, worked out once.
BOOLEAN MemEncryptSevIsEnabled();

// HOBs.
VOID BuildResourceHob(EFI_RESOURCE_TYPE Type, EFI_RESOURCE_ATTRIBUTE_TYPE Attributes, UINT64 Start, UINT64 Length);
VOID AddRamResourceHob(UINT64 Base, UINT64 Size);
VOID AddMmioResourceHob(UINT64 Base, UINT64 Size);

// The 64-bit RAM of "etc/e820": the highest end in scan mode (MaxAddress), RAM HOBs in add mode.
EFI_STATUS ScanOrAdd64BitE820Ram(UINT64 *MaxAddress);
}

// PCI configuration space goes through the processor library's 0xCF8/0xCFC access (PciCfgRead8
// and the others of library/pei-cpu), addressed as bus << 20 | device << 15 | function << 12 |
// register.
constexpr UINT32 PciAddress(UINT32 Bus, UINT32 Device, UINT32 Function, UINT32 Register) {
  return Bus << 20 | Device << 15 | Function << 12 | Register;
}
