// The DXE-loader stand-in's HOB summary: what it prints for each HOB kind, and that damaged lists
// end the walk with a status.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Pi/PiHob.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/testing/TestSupport.h"
#include "platform/qemu/dxe-loader/HobSummary.h"

namespace {

// Feeds hand-built HOB lists to WriteHobSummary and checks its status, its count and the text it
// leaves on the debug console. HobListBuilder appends zero-filled HOBs, End closes the list and
// Data hands out an aligned copy to walk. The fixture resets the host state and the console before
// each test. One test covers the printed details, the other the ways in which a walk ends early.
class HobListBuilder {
 public:
  // Length may exceed sizeof(T) to leave room for data after the structure; a smaller one would
  // let the returned reference reach past the HOB's bytes. That reference holds only until the
  // next Add, which can move the vector.
  template <typename T>
  T &Add(UINT16 Type, UINT16 Length = sizeof(T)) {
    size_t Offset = mBytes.size();
    mBytes.resize(Offset + Length, 0);
    auto *Header = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(&mBytes[Offset]);
    Header->HobType = Type;
    Header->HobLength = Length;
    return *reinterpret_cast<T *>(&mBytes[Offset]);
  }
  void End() { Add<EFI_HOB_GENERIC_HEADER>(EFI_HOB_TYPE_END_OF_HOB_LIST); }
  // Copied into 8-byte-aligned storage before use.
  const VOID *Data() {
    // Each call refills the same storage, so an earlier pointer must not be used after another
    // Data call.
    mAligned.assign((mBytes.size() + 7) / 8, 0);
    std::memcpy(mAligned.data(), mBytes.data(), mBytes.size());
    return mAligned.data();
  }

 private:
  std::vector<UINT8> mBytes;
  std::vector<UINT64> mAligned;
};

class HobSummaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetAll();
    cpuhost::Reset();
    cpuhost::DebugConsoleOutput().clear();
  }
  // The console's text with the print engine's carriage returns dropped.
  std::string Log() {
    std::string Text = cpuhost::DebugConsoleOutput();
    std::erase(Text, '\r');
    return Text;
  }
};

TEST_F(HobSummaryTest, PrintsEveryHobAndTheDetailsOfEachKind) {
  HobListBuilder List;
  auto &HandOff = List.Add<EFI_HOB_HANDOFF_INFO_TABLE>(EFI_HOB_TYPE_HANDOFF);
  HandOff.Version = 9;
  HandOff.EfiMemoryBottom = 0x1C000000;
  HandOff.EfiMemoryTop = 0x20000000;
  auto &Stack = List.Add<EFI_HOB_MEMORY_ALLOCATION>(EFI_HOB_TYPE_MEMORY_ALLOCATION);
  Stack.AllocDescriptor.Name = {0x4ED4BF27, 0x4092, 0x42E9, {0x80, 0x7D, 0x52, 0x7B, 0x1D, 0x00, 0xC9, 0xBD}};
  Stack.AllocDescriptor.MemoryBaseAddress = 0x1C000000;
  Stack.AllocDescriptor.MemoryLength = 0x20000;
  Stack.AllocDescriptor.MemoryType = EfiBootServicesData;
  auto &Ram = List.Add<EFI_HOB_RESOURCE_DESCRIPTOR>(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR);
  Ram.ResourceAttribute = 7;
  Ram.PhysicalStart = 0x100000;
  Ram.ResourceLength = 0x1FF00000;
  auto &Volume = List.Add<EFI_HOB_FIRMWARE_VOLUME>(EFI_HOB_TYPE_FV);
  Volume.BaseAddress = 0x900000;
  Volume.Length = 0xB00000;
  // The 64 extra bytes stay zero; only their number shows up in the output.
  auto &Named = List.Add<EFI_HOB_GUID_TYPE>(EFI_HOB_TYPE_GUID_EXTENSION, sizeof(EFI_HOB_GUID_TYPE) + 64);
  Named.Name = {0x4C19049F, 0x4137, 0x4DD3, {0x9C, 0x10, 0x8B, 0x97, 0xA8, 0x3F, 0xFD, 0xFA}};
  auto &Other = List.Add<EFI_HOB_GUID_TYPE>(EFI_HOB_TYPE_GUID_EXTENSION);
  Other.Name = {0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
  List.End();

  UINTN Count = 0;
  EXPECT_EQ(qemu::WriteHobSummary(List.Data(), 100, &Count), EFI_SUCCESS);
  // Six HOBs with details or a GUID, plus the end HOB.
  EXPECT_EQ(Count, 7u);
  // Each text is searched for on its own, so the order of the entries is not checked. Only the
  // last one, which spans two lines, ties the end HOB to the closing message. Fields not set above
  // print as zero, such as the boot mode.
  for (const char *Line : {
           "HOB 0x0001 length 0x0038\n",
           "  hand-off: version 0x9 boot mode 0x0 memory 0x1C000000-0x20000000",
           "HOB 0x0002 length 0x0030\n",
           "  memory allocation: type 4 base 0x1C000000 length 0x20000 name 4ED4BF27-4092-42E9-807D-527B1D00C9BD "
           "(stack)\n",
           "  resource: type 0 attributes 0x7 base 0x100000 length 0x1FF00000\n",
           "  firmware volume: base 0x900000 length 0xB00000\n",
           "  GUID 4C19049F-4137-4DD3-9C10-8B97A83FFDFA (memory type information), 64 data bytes\n",
           "  GUID 11111111-2222-3333-4444-555555555555 (unknown), 0 data bytes\n",
           "HOB 0xFFFF length 0x0008\nHOB list end: 7 HOBs\n",
       }) {
    EXPECT_NE(Log().find(Line), std::string::npos) << Line << "\nin:\n" << Log();
  }
}

// The count is 2 in each case because the damaged second HOB is counted before its length is
// judged. In the last case 0x18 is the HOB's true length, so the limit of 2 is what stops the
// walk.
TEST_F(HobSummaryTest, DamagedListsStopTheWalk) {
  struct Case {
    const char *Name;
    UINT16 BadLength;
    UINTN MaxHobs;
    UINTN ExpectedCount;
  } Cases[] = {
      {"zero length would loop forever", 0, 100, 2},
      {"length shorter than a header", 4, 100, 2},
      {"length not a multiple of 8", 0x1C, 100, 2},
      {"no end within the limit", 0x18, 2, 2},
  };
  for (const Case &Each : Cases) {
    cpuhost::DebugConsoleOutput().clear();
    HobListBuilder List;
    List.Add<EFI_HOB_HANDOFF_INFO_TABLE>(EFI_HOB_TYPE_HANDOFF);
    // Add has already reserved the full structure, so only the stored length is wrong and the
    // bytes that follow stay in place.
    List.Add<EFI_HOB_FIRMWARE_VOLUME>(EFI_HOB_TYPE_FV).Header.HobLength = Each.BadLength;
    // These HOBs make the list sound after the damage, so a walk that got past the second HOB
    // would give a higher count.
    List.Add<EFI_HOB_FIRMWARE_VOLUME>(EFI_HOB_TYPE_FV, 0x20);
    List.End();
    UINTN Count = 0;
    EXPECT_EQ(qemu::WriteHobSummary(List.Data(), Each.MaxHobs, &Count), EFI_VOLUME_CORRUPTED) << Each.Name;
    EXPECT_EQ(Count, Each.ExpectedCount) << Each.Name;
    EXPECT_NE(Log().find("HOB list damaged after"), std::string::npos) << Each.Name;
  }
}

}  // namespace
