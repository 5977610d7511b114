// Pool allocation over the host's tracking allocator, and the value helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/cpu/CpuHostPorts.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"

namespace {

using testsupport::AssertDescriptions;
using testsupport::LivePoolBlocks;
using Texts = std::vector<std::string>;

std::vector<UINT8> BytesOf(const VOID *Buffer, size_t Size) {
  return std::vector<UINT8>((const UINT8 *)Buffer, (const UINT8 *)Buffer + Size);
}

TEST(PoolTest, AllocationsAreTrackedAndZeroedOnRequest) {
  UINT8 *Block = (UINT8 *)PoolAllocate(24);
  ASSERT_NE(Block, nullptr);
  MemFill(Block, 24, 0xCC);
  PoolFree(Block);

  UINT8 *Zeroed = (UINT8 *)PoolAllocateZeroed(24);
  ASSERT_NE(Zeroed, nullptr);
  EXPECT_EQ(BytesOf(Zeroed, 24), std::vector<UINT8>(24, 0));
  const UINT8 Source[5] = {1, 2, 3, 4, 5};
  UINT8 *Copy = (UINT8 *)PoolAllocateCopy(sizeof Source, Source);
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(BytesOf(Copy, 5), BytesOf(Source, 5));
  EXPECT_EQ(LivePoolBlocks(), 2u);
  PoolFree(Zeroed);
  PoolFree(Copy);
  EXPECT_EQ(LivePoolBlocks(), 0u);
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST(PoolTest, FailedAllocationsGiveNull) {
  const UINT8 Source[4] = {};
  testsupport::FailNextAllocations(4);
  EXPECT_EQ(PoolAllocate(8), nullptr);
  EXPECT_EQ(PoolAllocateZeroed(8), nullptr);
  EXPECT_EQ(PoolAllocateCopy(4, Source), nullptr);
  EXPECT_EQ(PoolAllocateOfType(8), nullptr);
  EXPECT_EQ(LivePoolBlocks(), 0u);
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST(PoolTest, CopyOfNothingIsReported) {
  EXPECT_EQ(PoolAllocateCopy(4, nullptr), nullptr);
  EXPECT_EQ(AssertDescriptions(), Texts{"Buffer != ((void *) 0)"});
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

TEST(PoolTest, StringCopiesEndWithTheirTerminator) {
  CHAR16 *Copy = PoolCopyString(u"abc");
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(std::u16string(Copy), u"abc");
  PoolFree(Copy);
  Copy = PoolCopyString(u"");
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(Copy[0], 0);
  PoolFree(Copy);
  EXPECT_EQ(PoolCopyString(nullptr), nullptr);
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(PoolCopyString(u"x"), nullptr);
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

TEST(PoolTest, ReallocateKeepsTheHeadAndZeroesTheTail) {
  struct Case {
    UINTN OldSize, NewSize;
    std::vector<UINT8> Expected;
  };
  const Case Cases[] = {
      {4, 2, {1, 2}},
      {4, 6, {1, 2, 3, 4, 0, 0}},
      {2, 4, {1, 2, 0, 0}},  // only what the caller says is kept
      {4, 4, {1, 2, 3, 4}},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(std::to_string(C.OldSize) + " to " + std::to_string(C.NewSize));
    const UINT8 Start[4] = {1, 2, 3, 4};
    VOID *Old = PoolAllocateCopy(4, Start);
    VOID *New = PoolReallocate(C.OldSize, C.NewSize, Old);
    ASSERT_NE(New, nullptr);
    EXPECT_EQ(BytesOf(New, C.NewSize), C.Expected);
    EXPECT_EQ(LivePoolBlocks(), 1u);  // the old block was freed
    PoolFree(New);
  }

  VOID *Fresh = PoolReallocate(0, 3, nullptr);
  ASSERT_NE(Fresh, nullptr);
  EXPECT_EQ(BytesOf(Fresh, 3), std::vector<UINT8>(3, 0));
  PoolFree(Fresh);
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST(PoolTest, FailedReallocateLeavesTheOldBlock) {
  const UINT8 Start[3] = {7, 8, 9};
  VOID *Old = PoolAllocateCopy(3, Start);
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(PoolReallocate(3, 30, Old), nullptr);
  EXPECT_EQ(BytesOf(Old, 3), BytesOf(Start, 3));
  EXPECT_EQ(LivePoolBlocks(), 1u);
  PoolFree(Old);
}

TEST(PoolTest, FailingFreeIsAStatusAssertion) {
  UINT8 NotFromThePool[8];
  PoolFree(NotFromThePool);
  EXPECT_EQ(AssertDescriptions(), Texts{"!EFI_ERROR (Status)"});
  EXPECT_NE(cpuhost::DebugConsoleOutput().find("ASSERT_EFI_ERROR (Status = "), std::string::npos);
}

TEST(PoolTest, FreeIfSetAndTheOwnerFreeOnlyWhatIsThere) {
  FreeIfSet(nullptr);
  EXPECT_TRUE(AssertDescriptions().empty());  // NULL is no fault here, unlike PoolFree
  FreeIfSet(PoolAllocate(4));
  EXPECT_EQ(LivePoolBlocks(), 0u);

  VOID *Kept = nullptr;
  {
    PoolOwner<VOID> Freed(PoolAllocate(8));
    PoolOwner<VOID> HandedOn(PoolAllocate(8));
    PoolOwner<VOID> Empty;
    EXPECT_EQ(LivePoolBlocks(), 2u);
    Freed.Reset(PoolAllocate(16));  // the first block goes at once
    EXPECT_EQ(LivePoolBlocks(), 2u);
    Kept = HandedOn.Release();
    EXPECT_EQ(HandedOn.Get(), nullptr);
  }
  EXPECT_EQ(LivePoolBlocks(), 1u);  // only the released block is left
  PoolFree(Kept);
  EXPECT_EQ(LivePoolBlocks(), 0u);
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST(ValuesTest, ByteSwapAndUnalignedAccess) {
  EXPECT_EQ(ByteSwap32(0x11223344u), 0x44332211u);
  EXPECT_EQ(ByteSwap32(ByteSwap32(0xA1B2C3D4u)), 0xA1B2C3D4u);

  UINT8 Bytes[12] = {0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0, 0, 0};
  EXPECT_EQ(UnalignedRead16(Bytes + 1), 0x0201);
  EXPECT_EQ(UnalignedRead32(Bytes + 1), 0x04030201u);
  EXPECT_EQ(UnalignedRead64(Bytes + 1), 0x0807060504030201ULL);

  UINT8 Out[12] = {};
  EXPECT_EQ(UnalignedWrite16(Out + 3, 0xBEEF), 0xBEEF);
  EXPECT_EQ(UnalignedWrite64(Out + 1, 0x1122334455667788ULL), 0x1122334455667788ULL);
  EXPECT_EQ(BytesOf(Out, 12), (std::vector<UINT8>{0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0}));
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST(ValuesTest, NullAddressesAreReportedAndNotFollowed) {
  EXPECT_EQ(UnalignedRead16(nullptr), 0);
  EXPECT_EQ(UnalignedRead32(nullptr), 0u);
  EXPECT_EQ(UnalignedRead64(nullptr), 0u);
  EXPECT_EQ(UnalignedWrite16(nullptr, 5), 5);
  EXPECT_EQ(UnalignedWrite64(nullptr, 6), 6u);
  EXPECT_EQ(AssertDescriptions(), Texts(5, "Buffer != ((void *) 0)"));
}

TEST(ValuesTest, GuidCompareAndCopyUseAll16Bytes) {
  const EFI_GUID Base = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  UINT8 Storage[17] = {};
  EFI_GUID *Unaligned = (EFI_GUID *)(Storage + 1);
  EXPECT_EQ(GuidCopy(Unaligned, &Base), Unaligned);
  EXPECT_TRUE(CompareGuid(Unaligned, &Base));
  for (size_t Index = 0; Index < sizeof(EFI_GUID); Index++) {
    SCOPED_TRACE(Index);
    EFI_GUID Other = Base;
    ((UINT8 *)&Other)[Index] ^= 0x80;
    EXPECT_FALSE(CompareGuid(&Other, &Base));
  }
  EXPECT_TRUE(AssertDescriptions().empty());
}

}  // namespace
