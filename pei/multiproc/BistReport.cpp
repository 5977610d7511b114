// The processors' built-in self-test results: taken from the SEC platform-information PPI (version
// 2, else version 1 for the BSP alone), reported per processor, kept in a GUID HOB, and served to
// later callers through this module's own version-2 PPI.
#include "MpInternal.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"

namespace {

// Each query goes through this call twice: with a null Record to learn the size, then with a
// buffer of that size to fill.
typedef EFI_STATUS(EFIAPI *PLATFORM_INFORMATION)(const EFI_PEI_SERVICES **PeiServices, UINT64 *StructureSize,
                                                 VOID *Record);
struct SEC_PLATFORM_INFORMATION_PPI {
  PLATFORM_INFORMATION PlatformInformation;
};

const SEC_PLATFORM_INFORMATION_PPI mPlatformInformation2Ppi = {PlatformInformation2};
EFI_PEI_PPI_DESCRIPTOR mPlatformInformation2Descriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiSecPlatformInformation2PpiGuid,
    const_cast<SEC_PLATFORM_INFORMATION_PPI *>(&mPlatformInformation2Ppi)};

// A pool copy of what the PPI named Guid answers, or nullptr.
UINT8 *ReadSecPlatformInfo(const EFI_GUID *Guid, EFI_PEI_PPI_DESCRIPTOR **Descriptor, UINT64 *Size) {
  SEC_PLATFORM_INFORMATION_PPI *Ppi = nullptr;
  // A null Descriptor slot is not needed by callers that only read; CollectBistData keeps the
  // descriptor because reinstalling the PPI takes the old one.
  if (EFI_ERROR(PeiServicesLocatePpi(Guid, 0, Descriptor, reinterpret_cast<VOID **>(&Ppi))) || Ppi == nullptr) {
    return nullptr;
  }
  *Size = 0;
  const EFI_PEI_SERVICES **Services = LoadPeiServicesPointer();
  // Only EFI_BUFFER_TOO_SMALL with a nonzero size means there is a record. Success at this point
  // means no data, which is how PlatformInformation2 answers when its HOB is absent.
  if (Ppi->PlatformInformation(Services, Size, nullptr) != EFI_BUFFER_TOO_SMALL || *Size == 0) {
    return nullptr;
  }
  auto *Record = static_cast<UINT8 *>(AllocateZeroedPool(static_cast<UINTN>(*Size)));
  // The allocation is tested first, so the filling call is not made with a null Record, which
  // would be another size query.
  if (Record == nullptr || EFI_ERROR(Ppi->PlatformInformation(Services, Size, Record))) {
    return nullptr;
  }
  return Record;
}

}  // namespace

extern "C" {

// Needs the final CpuCount and the per-processor records in their final order, because instance N
// of the new record describes processor N.
VOID CollectBistData(CPU_MP_DATA *MpData) {
  UINTN Count = MpData->CpuCount;
  // With 4 processors this is 72 + 256 = 328 bytes. The last instance ends at 8 + 256 = 264, and
  // the remaining 64 bytes stay zero.
  UINTN RecordSize = 72 + kSecCpuInstanceSize * Count;
  auto *Record = static_cast<UINT8 *>(AllocateZeroedPool(RecordSize));
  ASSERT(Record != nullptr);
  if (Record == nullptr) {
    return;
  }
  UINT32 Number = static_cast<UINT32>(Count);
  MemCopy(Record, &Number, sizeof Number);

  // The source's CPU instances: {location, BIST} pairs.
  EFI_PEI_PPI_DESCRIPTOR *Found2 = nullptr;
  UINT64 Size = 0;
  UINT8 *Source = ReadSecPlatformInfo(&gEfiSecPlatformInformation2PpiGuid, &Found2, &Size);
  UINTN SourceCount = 0;
  UINT32 BspLocation = InitialApicId();
  UINT32 BspBist = 0;
  BOOLEAN Version1 = FALSE;
  if (Source != nullptr && Size >= 4) {
    UINT32 Cpus;
    MemCopy(&Cpus, Source, sizeof Cpus);
    // The count in the record is capped by what its size can hold: 136 bytes give (136 - 8) / 64 =
    // 2 instances, even if the record claims 4.
    UINT64 Fit = Size > kSecCpuInstancesOffset ? (Size - kSecCpuInstancesOffset) / kSecCpuInstanceSize : 0;
    SourceCount = Cpus < Fit ? Cpus : static_cast<UINTN>(Fit);
  } else {
    // A version-2 PPI may have been located without giving a usable record. Clearing the
    // descriptor selects the plain install at the end.
    Found2 = nullptr;
    EFI_PEI_PPI_DESCRIPTOR *Found1 = nullptr;
    UINT8 *Old = ReadSecPlatformInfo(&gEfiSecPlatformInformationPpiGuid, &Found1, &Size);
    if (Old != nullptr && Size >= 4) {
      MemCopy(&BspBist, Old, sizeof BspBist);
      Version1 = TRUE;
    } else {
      DEBUG((DEBUG_INFO, "Does not find any stored CPU BIST information from PPI!\n"));
    }
  }

  auto *Info = reinterpret_cast<CPU_INFO_IN_HOB *>(MpData->CpuInfoInHob);
  for (UINTN Index = 0; Index < Count; Index++) {
    UINT32 ApicId = Info[Index].ApicId;
    // The value the processor recorded at start-up is the default; a matching source entry
    // overrides it.
    UINT32 Bist = Info[Index].Health;
    for (UINTN S = 0; S < SourceCount; S++) {
      UINT8 *Instance = Source + kSecCpuInstancesOffset + S * kSecCpuInstanceSize;
      UINT32 Location;
      MemCopy(&Location, Instance, sizeof Location);
      // The search does not stop at a match, so with duplicate locations the last instance wins.
      if (Location == ApicId) {
        MemCopy(&Bist, Instance + 8, sizeof Bist);
      }
    }
    if (Version1 && ApicId == BspLocation) {
      Bist = BspBist;
    }
    if (Bist != 0) {
      (*LoadPeiServicesPointer())
          ->ReportStatusCode(LoadPeiServicesPointer(), 0x80000002, 0x00011004, 0, &gMpBistCallerIdGuid, nullptr);
    }
    DEBUG((DEBUG_INFO, "  APICID - 0x%08x, BIST - 0x%08x\n", ApicId, Bist));
    // Only bytes 0-3 and 8-11 of each 64-byte instance are written; the others keep the zeros of
    // the pool allocation.
    UINT8 *Instance = Record + kSecCpuInstancesOffset + Index * kSecCpuInstanceSize;
    MemCopy(Instance, &ApicId, sizeof ApicId);
    MemCopy(Instance + 8, &Bist, sizeof Bist);
  }
  // The HOB has to exist before the PPI is installed, since PlatformInformation2 answers from it.
  BuildGuidHobWithData(&gEfiSecPlatformInformation2PpiGuid, Record, RecordSize);
  EFI_STATUS Status;
  // No version-2 source: install ours. A source covering fewer processors than were found, say 1
  // of 4, is replaced by ours. A source covering all of them stays installed.
  if (Found2 == nullptr) {
    Status = PeiServicesInstallPpi(&mPlatformInformation2Descriptor);
  } else if (SourceCount < Count) {
    Status = PeiServicesReInstallPpi(Found2, &mPlatformInformation2Descriptor);
  } else {
    Status = EFI_SUCCESS;
  }
  ASSERT_EFI_ERROR(Status);
}

EFI_STATUS EFIAPI PlatformInformation2(const EFI_PEI_SERVICES **, UINT64 *StructureSize, VOID *Record) {
  VOID *Hob = NextGuidHobOf(&gEfiSecPlatformInformation2PpiGuid, HobListFromServices());
  if (Hob == nullptr) {
    *StructureSize = 0;
    return EFI_SUCCESS;
  }
  auto *Guid = static_cast<EFI_HOB_GUID_TYPE *>(Hob);
  // HobLength includes the 24-byte GUID HOB header: 352 - 24 = 328 for 4 processors. The record
  // size is a multiple of 8, so HOB alignment adds nothing to it.
  UINT64 DataSize = Guid->Header.HobLength - sizeof(EFI_HOB_GUID_TYPE);
  UINT64 Given = *StructureSize;
  *StructureSize = DataSize;
  // The caller's size is compared before anything is copied.
  if (Given < DataSize || Record == nullptr) {
    return EFI_BUFFER_TOO_SMALL;
  }
  MemCopy(Record, Guid + 1, static_cast<UINTN>(DataSize));
  return EFI_SUCCESS;
}

}  // extern "C"
