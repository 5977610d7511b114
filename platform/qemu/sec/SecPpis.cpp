// SEC's PPI list: temporary RAM done (nothing to tear down on QEMU: temporary RAM is ordinary
// RAM) and SEC platform information (the self-test result saved at reset).
#include "platform/qemu/sec/SecPpis.h"

#include "platform/qemu/QemuLayout.h"

namespace qemu {
namespace {

constexpr EFI_GUID kTemporaryRamDonePpiGuid = {
    0xCEAB683C, 0xEC56, 0x4A2D, {0xA9, 0x06, 0x40, 0x53, 0xFA, 0x4E, 0x9C, 0x16}};
constexpr EFI_GUID kSecPlatformInformationPpiGuid = {
    0x6F8C2B35, 0xFEF4, 0x448D, {0x82, 0x56, 0xE1, 0x1B, 0x19, 0xD6, 0x10, 0x77}};

struct TEMPORARY_RAM_DONE_PPI {
  EFI_STATUS(EFIAPI *TemporaryRamDone)();
};

EFI_STATUS EFIAPI TemporaryRamDone() { return EFI_SUCCESS; }

// The size is looked at before Record, so a caller can ask for the needed size first: with
// *StructureSize 0 it gets 4 back and EFI_BUFFER_TOO_SMALL, and Record may be null in that call.
EFI_STATUS EFIAPI PlatformInformation(const EFI_PEI_SERVICES **, UINT64 *StructureSize,
                                      SEC_PLATFORM_INFORMATION_RECORD *Record) {
  if (StructureSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (*StructureSize < sizeof(SEC_PLATFORM_INFORMATION_RECORD)) {
    *StructureSize = sizeof(SEC_PLATFORM_INFORMATION_RECORD);
    return EFI_BUFFER_TOO_SMALL;
  }
  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Read at the time of the call, so SEC must have stored the result before it enters the
  // foundation.
  Record->Bist = *SecBistRecord();
  *StructureSize = sizeof(SEC_PLATFORM_INFORMATION_RECORD);
  return EFI_SUCCESS;
}

constexpr TEMPORARY_RAM_DONE_PPI kTemporaryRamDonePpi = {TemporaryRamDone};
constexpr SEC_PLATFORM_INFORMATION_PPI kSecPlatformInformationPpi = {PlatformInformation};

}  // namespace

UINT32 *SecBistRecord() {
#ifdef KAPU_HOST_BUILD
  // A host process cannot use the fixed physical page, so a static variable takes its place.
  static UINT32 Bist;
  return &Bist;
#else
  // With a fixed address, SecStartup and the later PPI call reach the same word without a writable
  // variable in the SEC block.
  return reinterpret_cast<UINT32 *>(UINTN(kSecScratchPage));
#endif
}

// The terminate flag is on the last entry alone; a PPI added behind it would not be seen. The
// casts only satisfy the descriptor's pointer type, and nothing may write through them.
constexpr EFI_PEI_PPI_DESCRIPTOR gSecPpiList[2] = {
    {EFI_PEI_PPI_DESCRIPTOR_PPI, &kTemporaryRamDonePpiGuid,
     const_cast<TEMPORARY_RAM_DONE_PPI *>(&kTemporaryRamDonePpi)},
    {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &kSecPlatformInformationPpiGuid,
     const_cast<SEC_PLATFORM_INFORMATION_PPI *>(&kSecPlatformInformationPpi)},
};

}  // namespace qemu
