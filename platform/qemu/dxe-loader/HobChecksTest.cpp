// The stand-in's HOB checks: a sound list passes and gives the RAM line; each broken rule is
// named and fails the check.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "Pi/PiHob.h"
#include "library/cpu/CpuHostPorts.h"
#include "platform/qemu/dxe-loader/HobChecks.h"

namespace {

// Builds HOB lists byte by byte and runs the HOB check on them, once as a sound list and then with
// one bad HOB added at a time. ListBuilder appends HOBs, SoundList fills it with a layout that
// keeps each rule under test, and a Damage callback adds its HOB before the end marker. The
// verdict is read in two ways, from the returned status and from the debug console's text through
// Log. That console is shared state, so it is cleared before each failing list.
constexpr EFI_GUID kStack = {0x4ED4BF27, 0x4092, 0x42E9, {0x80, 0x7D, 0x52, 0x7B, 0x1D, 0x00, 0xC9, 0xBD}};

class ListBuilder {
 public:
  template <typename T>
  T &Add(UINT16 Type) {
    // The returned reference points into mBytes, so the next Add may move the storage and leave it
    // dangling: fill one HOB before adding another.
    const size_t Offset = mBytes.size();
    mBytes.resize(Offset + sizeof(T), 0);
    auto *Header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(&mBytes[Offset]);
    Header->HobType = Type;
    Header->HobLength = sizeof(T);
    return *reinterpret_cast<T *>(&mBytes[Offset]);
  }
  void Resource(UINT32 Type, UINT64 Base, UINT64 Length) {
    auto &Hob = Add<EFI_HOB_RESOURCE_DESCRIPTOR>(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR);
    Hob.ResourceType = Type;
    Hob.PhysicalStart = Base;
    Hob.ResourceLength = Length;
  }
  void Allocation(UINT64 Base, UINT64 Length, const EFI_GUID &Name = {}) {
    auto &Hob = Add<EFI_HOB_MEMORY_ALLOCATION>(EFI_HOB_TYPE_MEMORY_ALLOCATION);
    Hob.AllocDescriptor.Name = Name;
    Hob.AllocDescriptor.MemoryBaseAddress = Base;
    Hob.AllocDescriptor.MemoryLength = Length;
  }
  void Volume(UINT64 Base, UINT64 Length) {
    auto &Hob = Add<EFI_HOB_FIRMWARE_VOLUME>(EFI_HOB_TYPE_FV);
    Hob.BaseAddress = Base;
    Hob.Length = Length;
  }
  // The list is copied into UINT64 storage, rounded up to whole words, so that its HOBs lie on
  // 8-byte boundaries. The pointer is good only while this builder lives and until End is called
  // again.
  const VOID *End() {
    Add<EFI_HOB_GENERIC_HEADER>(EFI_HOB_TYPE_END_OF_HOB_LIST);
    mAligned.assign((mBytes.size() + 7) / 8, 0);
    std::memcpy(mAligned.data(), mBytes.data(), mBytes.size());
    return mAligned.data();
  }
  size_t Size() const { return mBytes.size(); }

 private:
  std::vector<UINT8> mBytes;
  std::vector<UINT64> mAligned;
};

// The list of a q35 512 MiB boot, with one change made by Damage.
const VOID *SoundList(ListBuilder &List, const std::function<void(ListBuilder &)> &Damage = nullptr) {
  // PEI memory ends at 0x1FF78000, where the first allocation starts; that one runs 0x88000 bytes
  // to the end of RAM at 0x20000000. The stack, 0x1FF00000 to 0x1FF20000, lies inside PEI memory.
  auto &HandOff = List.Add<EFI_HOB_HANDOFF_INFO_TABLE>(EFI_HOB_TYPE_HANDOFF);
  HandOff.EfiMemoryBottom = 0x1BF36000;
  HandOff.EfiMemoryTop = 0x1FF78000;
  List.Resource(EFI_RESOURCE_SYSTEM_MEMORY, 0, 0xA0000);
  List.Resource(EFI_RESOURCE_SYSTEM_MEMORY, 0x100000, 0x1FF00000);
  List.Resource(EFI_RESOURCE_MEMORY_MAPPED_IO, 0x90000000, 0x6C000000);
  List.Resource(EFI_RESOURCE_MEMORY_RESERVED, 0x80000000, 0x10000000);
  List.Resource(EFI_RESOURCE_IO, 0x6000, 0xA000);  // ports, not memory: no overlap with RAM
  List.Allocation(0x1FF78000, 0x88000);
  List.Allocation(0x80000000, 0x10000000);
  List.Allocation(0x1FF00000, 0x20000, kStack);
  List.Volume(0x900000, 0xB00000);
  if (Damage) Damage(List);
  return List.End();
}

std::string Log() {
  std::string Text = cpuhost::DebugConsoleOutput();
  std::erase(Text, '\r');
  return Text;
}

TEST(HobChecksTest, ASoundListPassesWithItsRam) {
  ListBuilder List;
  // The extra 3 GiB at 4 GiB gives the "above" figure. Below it, 0xA0000 + 0x1FF00000 =
  // 0x1FFA0000.
  const VOID *Hobs =
      SoundList(List, [](ListBuilder &L) { L.Resource(EFI_RESOURCE_SYSTEM_MEMORY, 0x100000000ULL, 0xC0000000); });
  EXPECT_EQ(qemu::CheckHobList(Hobs, 100), EFI_SUCCESS) << Log();
  EXPECT_NE(Log().find("RAM: 0x1FFA0000 bytes below 4 GiB, 0xC0000000 above\n"), std::string::npos) << Log();
  // Size already counts the end HOB, so the length must include it too.
  EXPECT_EQ(qemu::HobListLength(Hobs, 100), List.Size());
}

// Each added range breaks its rule narrowly. The MMIO range starts one page below the end of RAM,
// the ports 0xF000 to 0x11000 run into 0x6000 to 0x10000, and the allocation at 0x9F000 ends at
// 0xA1000, past low RAM's 0xA0000. The second stack is in RAM but below EfiMemoryBottom.
TEST(HobChecksTest, EachBrokenRuleIsNamed) {
  struct Case {
    const char *Rule;
    std::function<void(ListBuilder &)> Damage;
  } Cases[] = {
      {"resource descriptors overlap",
       [](ListBuilder &L) { L.Resource(EFI_RESOURCE_MEMORY_MAPPED_IO, 0x1FFFF000, 0x2000); }},
      {"resource descriptors overlap", [](ListBuilder &L) { L.Resource(EFI_RESOURCE_IO, 0xF000, 0x2000); }},
      {"a memory allocation lies outside described memory", [](ListBuilder &L) { L.Allocation(0x20000000, 0x1000); }},
      {"a memory allocation lies outside described memory", [](ListBuilder &L) { L.Allocation(0x9F000, 0x2000); }},
      {"the stack lies outside the PEI memory", [](ListBuilder &L) { L.Allocation(0x1000000, 0x20000, kStack); }},
  };
  for (const Case &Each : Cases) {
    // Without this, a message left by an earlier case could satisfy the search.
    cpuhost::DebugConsoleOutput().clear();
    ListBuilder List;
    EXPECT_EQ(qemu::CheckHobList(SoundList(List, Each.Damage), 100), EFI_VOLUME_CORRUPTED) << Each.Rule;
    EXPECT_NE(Log().find(std::string("HOB check: ") + Each.Rule), std::string::npos) << Log();
  }
  // No FV HOB, no stack HOB, no end.
  ListBuilder Bare;
  auto &HandOff = Bare.Add<EFI_HOB_HANDOFF_INFO_TABLE>(EFI_HOB_TYPE_HANDOFF);
  HandOff.EfiMemoryTop = 0x1000;
  cpuhost::DebugConsoleOutput().clear();
  // One call has to log both messages, so the check must go on after the first broken rule.
  EXPECT_EQ(qemu::CheckHobList(Bare.End(), 100), EFI_VOLUME_CORRUPTED);
  EXPECT_NE(Log().find("HOB check: no stack HOB"), std::string::npos);
  EXPECT_NE(Log().find("HOB check: no FV HOB for the DXE volume"), std::string::npos);
  ListBuilder Long;
  const VOID *Hobs = SoundList(Long);
  // The list has 11 HOBs, so a limit of 3 stops before the end HOB; the length is then 0.
  EXPECT_EQ(qemu::CheckHobList(Hobs, 3), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(qemu::HobListLength(Hobs, 3), 0u);
}

}  // namespace
