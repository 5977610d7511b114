// RAM in resource HOBs, the MTRRs over it, the S3 reservations with the lock-box store, and the
// firmware volumes and memory types handed to DXE.
#include "Guid/MemoryTypeInformation.h"
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/mtrr/MtrrLib.h"
#include "library/pei/PeiLib.h"
#include "pei/platform/Board.h"
#include "pei/platform/BoardPcd.h"

namespace {

// Describes RAM in HOBs and sets its caching, from CMOS and e820 under QEMU or from Xen's own
// table. ReserveS3Areas then marks the memory a later resume depends on; it reads the area
// PublishPeiMemory computed, so it must come after it. The last method finds room for the variable
// store and hands the DXE volume and the memory type counts on.
constexpr EFI_RESOURCE_ATTRIBUTE_TYPE kRamAttributes = 0x3C07;
constexpr EFI_RESOURCE_ATTRIBUTE_TYPE kMmioAttributes = 0x407;

struct MEMORY_TYPE_ENTRY {
  UINT32 Type;
  UINT32 NumberOfPages;
};
// Counts are in 4 KiB pages: {4, 0xF00} is 15 MiB of boot services data. The entry with type 15
// ends the list.
constexpr MEMORY_TYPE_ENTRY kMemoryTypeInformation[] = {
    {10, 0x4}, {9, 0x8}, {0, 0x4}, {6, 0x24}, {5, 0x30}, {3, 0x180}, {4, 0xF00}, {15, 0},
};
static_assert(sizeof(kMemoryTypeInformation) == 64, "memory type information HOB");

VOID QemuInitializeRam() {
  DEBUG((DEBUG_INFO, "%a called\n", "QemuInitializeRam"));
  const UINT64 LowerMemorySize = CmosLowMemorySize();
  const UINT64 UpperMemorySize = CmosHighMemorySize();
  // Conventional memory up to 640 KiB. A resume reports no more than this, because the rest
  // belongs to the sleeping system.
  AddRamResourceHob(0, 0xA0000);
  if (mPlatformBootMode != BOOT_ON_S3_RESUME) {
    AddRamResourceHob(0x100000, LowerMemorySize - 0x100000);
    // The CMOS size stands in for RAM above 4 GiB when the e820 file cannot be used.
    if (EFI_ERROR(ScanOrAdd64BitE820Ram(nullptr)) && UpperMemorySize != 0) {
      AddRamResourceHob(kBase4GiB, UpperMemorySize);
    }
  }
  // QEMU starts every boot, a resume too, with the MTRRs off.
  if (!MtrrFeatureAvailable()) return;
  MTRR_SETTINGS Settings;
  MtrrReadAll(&Settings);
  // Checks that the enable bits and the default type are still clear, so the full rewrite below
  // discards no earlier setup.
  ASSERT_TEXT((Settings.MtrrDefType & 0xCFF) == 0, "(MtrrSettings.MtrrDefType & 0xCFF) == 0");
  // Eight ranges per register, one byte each; type 6 is write-back.
  for (UINT64 &Fixed : Settings.Fixed.Mtrr) Fixed = 0x0606060606060606ULL;
  MemZero(&Settings.Variables, sizeof Settings.Variables);
  // Bits 11 and 10 turn on the variable and the fixed MTRRs, and 6 makes write-back the default.
  // Whatever is not RAM must therefore be uncached explicitly, as the next two steps do.
  Settings.MtrrDefType = 0xC06;
  MtrrWriteAll(&Settings);
  RETURN_STATUS Status = MtrrApplyMemoryAttributes(nullptr, 0xA0000, 0x60000, CacheUncacheable);
  ASSERT_RETURN_ERROR(Status);
  MTRR_HOLE Hole;
  Status = MtrrUncacheLowHole(LowerMemorySize, &Hole);
  // A start below the end of RAM means that some RAM lost its caching so that the hole could be
  // described: slower, but still usable.
  if (Status == RETURN_SUCCESS && Hole.From != LowerMemorySize) {
    DEBUG((DEBUG_WARN, "%a: RAM [0x%Lx, 0x%Lx) is uncached: the MTRRs cannot describe a hole at 0x%Lx exactly\n",
           "QemuInitializeRam", Hole.From, LowerMemorySize, LowerMemorySize));
  } else if (Status == RETURN_SUCCESS && Hole.ReservedUsed) {
    DEBUG((DEBUG_WARN, "%a: the uncached hole at 0x%Lx takes the MTRRs kept for the operating system\n",
           "QemuInitializeRam", LowerMemorySize));
  }
  ASSERT_RETURN_ERROR(Status);
}

VOID XenMemoryMap() {
  DEBUG((DEBUG_INFO, "Using memory map provided by Xen\n"));
  const UINT8 *Info = static_cast<const UINT8 *>(PhysicalPointer(0x1000));
  const CHAR8 kSignature[] = "XenHVMKAPU";
  // sizeof counts the closing zero, so eleven bytes are compared.
  if (MemCompare(Info, kSignature, sizeof kSignature) != 0) {
    DEBUG((DEBUG_ERROR, "\nASSERT_EFI_ERROR (Status = %r)\n", EFI_NOT_FOUND));
    ASSERT_TEXT(FALSE, "!EFI_ERROR (Status)");
    return;
  }
  // The 8-byte field at 0x1C is not on an 8-byte boundary, hence the unaligned reads.
  const UINT64 E820 = UnalignedRead64(Info + 0x1C);
  const UINT32 Count = UnalignedRead32(Info + 0x24);
  ASSERT_TEXT(E820 < 0xFFFFFFFFFFFFFFFFULL, "Info->E820 < 0xFFFFFFFFFFFFFFFFULL");
  for (UINT32 Index = 0; Index < Count; Index++) {
    const UINT8 *Entry = static_cast<const UINT8 *>(PhysicalPointer(E820 + 20ULL * Index));
    if (UnalignedRead32(Entry + 16) != 1) continue;
    const UINT64 Base = UnalignedRead64(Entry);
    const UINT64 Length = UnalignedRead64(Entry + 8);
    AddRamResourceHob(Base, Length);
    MtrrApplyMemoryAttributes(nullptr, Base, Length, CacheWriteBack);
  }
}

}  // namespace

extern "C" {

VOID BuildResourceHob(EFI_RESOURCE_TYPE Type, EFI_RESOURCE_ATTRIBUTE_TYPE Attributes, UINT64 Start, UINT64 Length) {
  auto *Hob = static_cast<EFI_HOB_RESOURCE_DESCRIPTOR *>(
      CreateHobChecked(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, sizeof(EFI_HOB_RESOURCE_DESCRIPTOR)));
  if (Hob == nullptr) return;
  // A zero owner GUID names no owner; the field must be written, as it travels with the HOB.
  MemZero(&Hob->Owner, sizeof Hob->Owner);
  Hob->ResourceType = Type;
  Hob->ResourceAttribute = Attributes;
  Hob->PhysicalStart = Start;
  Hob->ResourceLength = Length;
}

VOID AddRamResourceHob(UINT64 Base, UINT64 Size) {
  BuildResourceHob(EFI_RESOURCE_SYSTEM_MEMORY, kRamAttributes, Base, Size);
}

VOID AddMmioResourceHob(UINT64 Base, UINT64 Size) {
  BuildResourceHob(EFI_RESOURCE_MEMORY_MAPPED_IO, kMmioAttributes, Base, Size);
}

VOID InitializeRamRegions() {
  if (mXenPresent) {
    XenMemoryMap();
  } else {
    QemuInitializeRam();
  }
}

VOID ReserveS3Areas() {
  // On a resume these areas hold the data saved before sleep, so the store must not be cleared.
  if (mPlatformBootMode == BOOT_ON_S3_RESUME) return;
  if (mS3Capable) {
    // ACPI NVS memory is left alone by the operating system, which keeps these areas intact across
    // S3.
    AddMemoryAllocationHob(EfiACPIMemoryNVS, mS3ReservedBase, mS3ReservedSize);
    AddMemoryAllocationHob(EfiACPIMemoryNVS, kS3AcpiArea2, 0x10000);
    AddMemoryAllocationHob(EfiACPIMemoryNVS, kS3AcpiArea1, 0x1000);
    AddMemoryAllocationHob(EfiACPIMemoryNVS, kS3AcpiArea0, 0x6000);
  }
  // The lock-box store starts empty on every boot but a resume.
  MemZero(PhysicalPointer(kLockBoxStore), 0x1000);
  // Without S3 nothing needs the store after boot, so its page can be given back.
  AddMemoryAllocationHob(mS3Capable ? EfiACPIMemoryNVS : EfiBootServicesData, kLockBoxStore, 0x1000);
}

// Step 12's first half: the variable store, the volumes and the memory types.
VOID FirmwareVolumesAndMemoryTypes() {
  EFI_PHYSICAL_ADDRESS VariableStore = 0;
  // 32 pages are the 128 KiB of the message below. A failed allocation puts 0 into the token.
  if (EFI_ERROR(PeiServicesAllocatePages(EfiRuntimeServicesData, 32, &VariableStore))) VariableStore = 0;
  DEBUG((DEBUG_INFO, "Reserved variable store memory: 0x%lX; size: %dkb\n", VariableStore, 128));
  BoardPcdSet64(KapuToken::PcdVariableStoreBase, VariableStore);

  DEBUG((DEBUG_INFO, "Platform PEI Firmware Volume Initialization\n"));
  AddMemoryAllocationHob(mS3Capable ? EfiACPIMemoryNVS : EfiBootServicesData, kPeiVolumeBase, kPeiVolumeSize);

  const UINT8 *Volume = static_cast<const UINT8 *>(PhysicalPointer(kDxeVolumeBase));
  const UINT32 Attributes = UnalignedRead32(Volume + 0x2C);
  UINT64 Alignment = 1;
  // Bit 31 marks a volume that may lie anywhere. Otherwise bits 16 to 20 hold the exponent:
  // 0x0004FEFF gives 1 << 4 = 16.
  if ((Attributes & 0x80000000u) == 0) Alignment = 1ULL << ((Attributes >> 16) & 0x1F);
  if (Alignment >= 8 && (kDxeVolumeBase & (Alignment - 1)) != 0) {
    DEBUG((DEBUG_ERROR, "Unaligned FvImage found at 0x%lx:0x%lx, the required alignment is 0x%x\n", kDxeVolumeBase,
           kDxeVolumeSize, static_cast<UINT32>(Alignment)));
    ASSERT(FALSE);
  } else {
    auto *Fv =
        static_cast<EFI_HOB_FIRMWARE_VOLUME *>(CreateHobChecked(EFI_HOB_TYPE_FV, sizeof(EFI_HOB_FIRMWARE_VOLUME)));
    if (Fv != nullptr) {
      Fv->BaseAddress = kDxeVolumeBase;
      Fv->Length = kDxeVolumeSize;
    }
  }
  // The HOB above announces the volume; this one keeps its memory from being handed out while DXE
  // is read from it.
  AddMemoryAllocationHob(EfiBootServicesData, kDxeVolumeBase, kDxeVolumeSize);
  // The foundation's notification on the PPI takes the volume into its list.
  PublishFvInfoPpi(FALSE, nullptr, PhysicalPointer(kDxeVolumeBase), kDxeVolumeSize, nullptr, nullptr, 0);

  VOID *Types = AddGuidHob(&gEfiMemoryTypeInformationGuid, sizeof kMemoryTypeInformation);
  if (Types != nullptr) MemCopy(Types, kMemoryTypeInformation, sizeof kMemoryTypeInformation);
}

}  // extern "C"
