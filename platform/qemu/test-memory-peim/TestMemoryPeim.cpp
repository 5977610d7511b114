// Test PEIM of the QEMU platform: describes RAM from the CMOS memory sizes in resource HOBs and
// installs permanent memory, so that the PEI foundation switches to it. Depends on nothing.
#include "Pi/PiHob.h"
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/pei/PeiLib.h"
#include "platform/qemu/test-memory-peim/CmosMemory.h"

extern const EFI_GUID gPeiModuleCallerId = {
    0x7A4D2E61, 0x3C85, 0x4B19, {0x9E, 0x02, 0x6F, 0xD1, 0x48, 0xA3, 0x5B, 0x7C}};

namespace {

constexpr UINT32 kTestedRam = 0x7;  // present, initialized, tested

UINT8 ReadCmos(UINT8 Register) {
  IoWrite8(0x70, Register);
  return IoRead8(0x71);
}

VOID AddSystemMemory(EFI_PHYSICAL_ADDRESS Start, UINT64 Length) {
  auto *Hob = static_cast<EFI_HOB_RESOURCE_DESCRIPTOR *>(
      CreateHobChecked(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, sizeof(EFI_HOB_RESOURCE_DESCRIPTOR)));
  if (Hob == nullptr) {
    return;
  }
  Hob->Owner = {};
  Hob->ResourceType = EFI_RESOURCE_SYSTEM_MEMORY;
  Hob->ResourceAttribute = kTestedRam;
  Hob->PhysicalStart = Start;
  Hob->ResourceLength = Length;
}

}  // namespace

extern "C" EFI_STATUS EFIAPI TestMemoryPeimEntry(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES **PeiServices) {
  UINT32 Low = qemu::CmosLowMemorySize(ReadCmos);
  UINT64 High = qemu::CmosHighMemorySize(ReadCmos);
  DEBUG((DEBUG_INFO, "Test memory PEIM: 0x%x bytes below 4 GiB, 0x%lx above\n", Low, High));
  EFI_PHYSICAL_ADDRESS Base = 0;
  UINT64 Length = 0;
  if (!qemu::ChoosePermanentMemory(Low, &Base, &Length)) {
    DEBUG((DEBUG_ERROR, "Test memory PEIM: too little RAM (0x%x bytes)\n", Low));
    return EFI_OUT_OF_RESOURCES;
  }
  AddSystemMemory(0, 0xA0000);
  AddSystemMemory(0x100000, Low - 0x100000);
  if (High != 0) {
    AddSystemMemory(0x100000000ULL, High);
  }
  EFI_STATUS Status = (*PeiServices)->InstallPeiMemory(PeiServices, Base, Length);
  ASSERT_EFI_ERROR(Status);
  return Status;
}
