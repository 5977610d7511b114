// The foundation's whole path on the host: first entry, dispatch, permanent memory, the switch
// to a new stack (real stack switch), re-entry as the copy, the rest of the dispatch and the DXE
// loader, which returns to the test through longjmp.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "FoundationTestSupport.h"
#include "Ppi/DxeIpl.h"
#include "Ppi/LoadFile.h"
#include "Ppi/MemoryDiscovered.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/memory/MemoryLib.h"
#include "library/pei/PeiLib.h"
#include "library/testing/TestSupport.h"

// The test calls this for the first entry, and TestLoadFile hands out the same address as the
// entry point of the core file, so both stages of the foundation run through one function.
extern "C" VOID EFIAPI EarlyFoundationEntry(const EFI_SEC_PEI_HAND_OFF *SecCoreData,
                                            const EFI_PEI_PPI_DESCRIPTOR *PpiList);

using namespace foundationtest;

namespace {

// Filled by setjmp in the test body and used by DxeEntry. The test's frame must still be live when
// the jump happens.
std::jmp_buf gBackToTest;
// Data1 of each module's file name, in the order they ran. It lives at file scope, like the other
// results, so its value is well defined after longjmp; a local changed after setjmp might not be.
std::vector<uint32_t> gRan;
EFI_HOB_HANDOFF_INFO_TABLE *gHandedOver = nullptr;
bool gMemorySeenByLastModule = false;
// Base of the permanent memory arena. The test sets it before the first entry because ModuleEntry
// has no parameter to receive it.
uint8_t *gPermanent = nullptr;
constexpr UINT64 kPermanentSize = 0x200000;
// The bytes 0x64, 0x86 after the signature read as 0x8664, the x64 machine type that LoadPeimImage
// insists on. No code is needed here, since the entry points come from TestLoadFile.
const uint8_t kFakePe[8] = {'P', 'E', 0, 0, 0x64, 0x86, 0, 0};

// Keeps the HOB list for the checks and leaves by longjmp, which also puts the test's original
// stack back in use.
EFI_STATUS EFIAPI DxeEntry(const EFI_DXE_IPL_PPI *, EFI_PEI_SERVICES **, EFI_PEI_HOB_POINTERS HobList) {
  gHandedOver = HobList.HandoffInformationTable;
  std::longjmp(gBackToTest, 1);
}

EFI_DXE_IPL_PPI gDxeIpl = {DxeEntry};
EFI_PEI_PPI_DESCRIPTOR gDxeIplDescriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                            &gEfiDxeIplPpiGuid, &gDxeIpl};

// One function plays both modules and tells them apart by Data1 of the file name, reading the file
// handle as a pointer to the FFS header.
EFI_STATUS EFIAPI ModuleEntry(EFI_PEI_FILE_HANDLE File, const EFI_PEI_SERVICES **Services) {
  uint32_t Name = static_cast<const EFI_FFS_FILE_HEADER *>(File)->Name.Data1;
  gRan.push_back(Name);
  // Module 1 only announces the memory. The dispatcher switches stacks after this function has
  // returned, so module 2 already runs on the permanent side.
  if (Name == 1) {
    (*Services)->InstallPeiMemory(Services, (UINTN)gPermanent, kPermanentSize);
  } else if (Name == 2) {
    // Null outputs ask only whether the PPI is present, which shows that the switch was finished
    // before module 2 ran.
    gMemorySeenByLastModule =
        (*Services)->LocatePpi(Services, &gEfiPeiMemoryDiscoveredPpiGuid, 0, nullptr, nullptr) == EFI_SUCCESS;
    (*Services)->InstallPpi(Services, &gDxeIplDescriptor);
  }
  return EFI_SUCCESS;
}

// Hands out host functions; the foundation's own file enters FoundationMain of this same image.
EFI_STATUS EFIAPI TestLoadFile(const EFI_PEI_LOAD_FILE_PPI *, EFI_PEI_FILE_HANDLE File, EFI_PHYSICAL_ADDRESS *Address,
                               UINT64 *Size, EFI_PHYSICAL_ADDRESS *Entry, UINT32 *Auth) {
  // The file type decides which entry point is returned; the image bytes are the same for all
  // files.
  bool Core = static_cast<const EFI_FFS_FILE_HEADER *>(File)->Type == EFI_FV_FILETYPE_PEI_CORE;
  *Address = reinterpret_cast<UINTN>(kFakePe);
  *Size = sizeof(kFakePe);
  *Entry = Core ? reinterpret_cast<UINTN>(&EarlyFoundationEntry) : reinterpret_cast<UINTN>(&ModuleEntry);
  *Auth = 0;
  return EFI_SUCCESS;
}

EFI_PEI_LOAD_FILE_PPI gLoadFile = {TestLoadFile};
// The terminate flag on the only element ends the list, so no separate end marker follows.
EFI_PEI_PPI_DESCRIPTOR gSecPpis[1] = {
    {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &gEfiPeiLoadFilePpiGuid, &gLoadFile}};

TEST(BootFlowTest, SwitchesToPermanentMemoryAndReachesTheDxeLoader) {
  gRan.clear();
  gHandedOver = nullptr;
  gMemorySeenByLastModule = false;
  VolumeSpec Spec;
  // None of the files has a dependency section, so DepexHolds lets both modules run in the first
  // pass, in volume order.
  Spec.Files = {{{0x52C05B14, 0x0B98, 0x496C, {0xBC, 0x3B, 0x04, 0xB5, 0x02, 0x11, 0xD6, 0x80}},
                 EFI_FV_FILETYPE_PEI_CORE,
                 Section(EFI_SECTION_RAW, {0})},
                {MakeGuid(1), EFI_FV_FILETYPE_PEIM, Section(EFI_SECTION_RAW, {0})},
                {MakeGuid(2), EFI_FV_FILETYPE_PEIM, Section(EFI_SECTION_RAW, {0})}};
  Bytes VolumeBytes = BuildVolume(Spec);
  Arena Volume(VolumeBytes.size());
  std::memcpy(Volume.Data, VolumeBytes.data(), VolumeBytes.size());
  // Temporary RAM as SEC lays it out: [stack][heap], the stack filled with SEC's pattern.
  Arena Temporary(0x10000);
  // Covers only the 0x8000 bytes that the hand-off below calls the stack; the heap half starts
  // right after them.
  for (size_t Offset = 0; Offset < 0x8000; Offset += 4) {
    uint32_t Pattern = 0x5AA55AA5;
    std::memcpy(Temporary.Data + Offset, &Pattern, 4);
  }
  Arena Permanent(kPermanentSize);
  gPermanent = Permanent.Data;
  // The 8 spare bytes in front of the table leave room for the PEI services pointer, which is kept
  // directly below the IDT. A limit of 255 means a table of 256 bytes.
  uint8_t Idt[8 + 256] = {};
  IA32_DESCRIPTOR Idtr = {255, reinterpret_cast<UINTN>(Idt + 8)};
  WriteIdtr(&Idtr);

  EFI_SEC_PEI_HAND_OFF HandOff = {};
  HandOff.DataSize = sizeof(HandOff);
  HandOff.BootFirmwareVolumeBase = Volume.Data;
  HandOff.BootFirmwareVolumeSize = VolumeBytes.size();
  // Stack and heap split the region without a gap: 0x8000 + 0x8000 = 0x10000.
  HandOff.TemporaryRamBase = Temporary.Data;
  HandOff.TemporaryRamSize = 0x10000;
  HandOff.StackBase = Temporary.Data;
  HandOff.StackSize = 0x8000;
  HandOff.PeiTemporaryRamBase = Temporary.Data + 0x8000;
  HandOff.PeiTemporaryRamSize = 0x8000;

  // Drops reports left by earlier tests, so the emptiness check after the run speaks for this boot
  // alone.
  testsupport::ClearAssertReports();
  // setjmp gives 0 on the direct call and 1 when DxeEntry jumps back, which skips this block and
  // goes on to the checks.
  if (setjmp(gBackToTest) == 0) {
    EarlyFoundationEntry(&HandOff, gSecPpis);
    FAIL() << "the foundation returned";
  }
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
  // Each module ran exactly once. A dispatch that started over after the re-entry would show
  // module 1 twice.
  EXPECT_EQ(gRan, (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(gMemorySeenByLastModule);
  ASSERT_NE(gHandedOver, nullptr);
  UINT64 Base = (UINTN)Permanent.Data;
  EXPECT_GE((UINTN)gHandedOver, Base);
  EXPECT_LT((UINTN)gHandedOver, Base + kPermanentSize);
  EXPECT_EQ(gHandedOver->EfiMemoryBottom, Base);
  EXPECT_EQ(gHandedOver->EfiMemoryTop, Base + kPermanentSize);

  // The stack HOB: named, at the bottom of permanent memory, 128 KiB.
  bool StackHob = false;
  // The search starts at the HOB it is given, so each step must first move past the current one by
  // its length, or it would find the same HOB forever.
  for (auto *Hob = (EFI_HOB_MEMORY_ALLOCATION *)NextHobOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION, gHandedOver);
       Hob != nullptr; Hob = (EFI_HOB_MEMORY_ALLOCATION *)NextHobOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION,
                                                                        (UINT8 *)Hob + Hob->Header.HobLength)) {
    if (CompareGuid(&Hob->AllocDescriptor.Name, &gEfiHobMemoryAllocStackGuid)) {
      StackHob = true;
      EXPECT_EQ(Hob->AllocDescriptor.MemoryBaseAddress, Base);
      EXPECT_EQ(Hob->AllocDescriptor.MemoryLength, 0x20000u);
    }
  }
  EXPECT_TRUE(StackHob);
  // The IDT moved into permanent memory and the services pointer is below it.
  IA32_DESCRIPTOR Moved;
  ReadIdtr(&Moved);
  UINTN MovedBase = Moved.Base;
  EXPECT_GE(MovedBase, Base);
  EXPECT_LT(MovedBase, Base + kPermanentSize);
  const std::string &Log = cpuhost::DebugConsoleOutput();
  // 32768 is the 0x8000 stack from the hand-off, and 131072 is the 0x20000 checked in the stack
  // HOB.
  EXPECT_NE(Log.find("Old Stack size 32768, New stack size 131072"), std::string::npos) << Log;
  EXPECT_NE(Log.find("DXE IPL Entry"), std::string::npos);
  // The register still points into memory owned by this test's locals, so it is cleared before
  // they go out of scope.
  Idtr = {0, 0};
  WriteIdtr(&Idtr);
}

}  // namespace
