// The PEI test bed: an empty volume from the volume packer, temporary RAM, and the foundation's
// own first entry over them.
#include "pei/testing/PeiTestBed.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"
#include "tools/fv/FvBuilder.h"

namespace peitest {
namespace {

// Builds a small firmware volume in memory, allocates heap and stack, and hands them to the
// foundation's first entry as the SEC phase would. The constructor reports success only through
// Started, and the destructor releases the memory, so a bed must outlive every use of its services
// and HOBs.
constexpr size_t kStackSize = 0x4000;

uint8_t *PageAligned(size_t Size) {
  // aligned_alloc wants a size that is a multiple of the alignment, so 5000 bytes become 8192
  // while 8192 stays.
  void *Memory = std::aligned_alloc(4096, (Size + 4095) & ~size_t{4095});
  std::memset(Memory, 0, Size);
  return static_cast<uint8_t *>(Memory);
}

}  // namespace

PeiTestBed::PeiTestBed(size_t HeapSize) : mHeapSize(HeapSize) {
  kapu::tools::FvDescription Description;
  std::string Error;
  kapu::tools::FvBuildResult Built;
  const std::string Text = "volume BED\n  fv-name 5E0C7A41-2B3D-4F68-9A1E-7C4D2B9F0E13\n  size 0x2000\n";
  if (!kapu::tools::ParseFvDescription(Text, "bed.fvd", ".", {}, Description, Error) ||
      !kapu::tools::BuildFvOutput(Description, "", Built, Error)) {
    // Started stays false and the buffers stay null, which the destructor's free calls accept.
    return;
  }
  // The built image is a local of this constructor, so the foundation gets a copy that lives as
  // long as the bed.
  mVolume = PageAligned(Built.Image.size());
  std::memcpy(mVolume, Built.Image.data(), Built.Image.size());
  mHeap = PageAligned(HeapSize);
  mStack = PageAligned(kStackSize);
  // The limit 255 covers the 256 bytes from mIdt + 8 on. The 8 bytes before that base are where PI
  // keeps the PEI services pointer on x64.
  IA32_DESCRIPTOR Idtr = {255, reinterpret_cast<UINTN>(mIdt + 8)};
  WriteIdtr(&Idtr);
  EFI_SEC_PEI_HAND_OFF HandOff{};
  HandOff.DataSize = sizeof(HandOff);
  HandOff.BootFirmwareVolumeBase = mVolume;
  HandOff.BootFirmwareVolumeSize = Built.Image.size();
  HandOff.TemporaryRamBase = mStack;
  HandOff.TemporaryRamSize = HeapSize + kStackSize;
  HandOff.PeiTemporaryRamBase = mHeap;
  HandOff.PeiTemporaryRamSize = HeapSize;
  HandOff.StackBase = mStack;
  HandOff.StackSize = kStackSize;
  Started = FoundationFirstEntry(&Record, &HandOff, nullptr);
}

PeiTestBed::~PeiTestBed() {
  // Drops the IDT address before the bed goes, as it points into this object.
  IA32_DESCRIPTOR Idtr = {0, 0};
  WriteIdtr(&Idtr);
  std::free(mVolume);
  std::free(mHeap);
  std::free(mStack);
}

VOID *PeiTestBed::FindGuidHob(const EFI_GUID *Guid) {
  for (auto *Raw = static_cast<uint8_t *>(NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, HobListFromServices()));
       Raw != nullptr;) {
    auto *Hob = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Raw);
    if (CompareGuid(&Hob->Name, Guid)) {
      return Hob;
    }
    Raw = static_cast<uint8_t *>(NextHobOfType(EFI_HOB_TYPE_GUID_EXTENSION, Raw + Hob->Header.HobLength));
  }
  return nullptr;
}

EFI_STATUS PeiTestBed::Install(const EFI_PEI_PPI_DESCRIPTOR *Descriptor) { return PeiServicesInstallPpi(Descriptor); }

}  // namespace peitest
