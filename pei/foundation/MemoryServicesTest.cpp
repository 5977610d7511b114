/*
 * Checks HOB creation, pool and page allocation, freeing and memory installation, along with stack
 * sizing and the services table. Each fixture test gets a fresh foundation, calls the services on
 * it and reads the results back from the hand-off HOB, whose end-of-list and free-range fields the
 * services share. Expected addresses depend on the order of calls within a test, since pages are
 * taken downward and freed blocks stay in the HOB list. Expected assertion failures are counted
 * through the test support and cleared around the calls that cause them.
 */
#include <gtest/gtest.h>

#include "FoundationTestSupport.h"
#include "library/pei/PeiLib.h"
#include "library/testing/TestSupport.h"

using namespace foundationtest;

namespace {

class MemoryServicesTest : public ::testing::Test {
 protected:
  // The last argument is the size of the temporary RAM. 0x20000 bytes leave room for a HOB of the
  // maximum length, which two of the tests create.
  Foundation Boot{BuildVolume({}), nullptr, 0x20000};
  EFI_HOB_HANDOFF_INFO_TABLE *Handoff() { return Boot.Record.HobList; }
};

TEST_F(MemoryServicesTest, HandOffHobDescribesTheHeap) {
  auto *Hob = Handoff();
  UINT64 Base = (UINTN)Boot.HandOff.PeiTemporaryRamBase;
  EXPECT_EQ(Hob->Header.HobType, EFI_HOB_TYPE_HANDOFF);
  // 8 bytes of generic header, 4 each for version and boot mode, and five 8-byte addresses make
  // 56.
  EXPECT_EQ(Hob->Header.HobLength, 0x38);
  EXPECT_EQ(Hob->Version, 9u);
  EXPECT_EQ(Hob->EfiMemoryBottom, Base);
  EXPECT_EQ(Hob->EfiMemoryTop, Base + 0x20000);
  // No pages have been taken yet, so the free top still equals the top of memory.
  EXPECT_EQ(Hob->EfiFreeMemoryTop, Base + 0x20000);
}

TEST_F(MemoryServicesTest, CreateHobRoundsAndPoolHasItsLimit) {
  VOID *Hob = nullptr;
  // 13 rounds up to 16, so the end marker lands at Hob + 16 and free memory starts 8 bytes later,
  // at Hob + 24.
  ASSERT_EQ(PeiCreateHob(Boot.Services(), EFI_HOB_TYPE_GUID_EXTENSION, 13, &Hob), EFI_SUCCESS);
  EXPECT_EQ(static_cast<EFI_HOB_GENERIC_HEADER *>(Hob)->HobLength, 16);
  EXPECT_EQ(Handoff()->EfiEndOfHobList, (UINTN)Hob + 16);
  EXPECT_EQ(Handoff()->EfiFreeMemoryBottom, (UINTN)Hob + 24);

  VOID *Buffer = nullptr;
  // The largest pool request: 65520 plus the 8-byte header is 65528, the greatest HOB length. One
  // byte more is refused before a HOB is created.
  ASSERT_EQ(PeiAllocatePool(Boot.Services(), 65520, &Buffer), EFI_SUCCESS);
  EXPECT_EQ((static_cast<EFI_HOB_GENERIC_HEADER *>(Buffer) - 1)->HobLength, 65528);
  EXPECT_EQ(PeiAllocatePool(Boot.Services(), 65521, &Buffer), EFI_OUT_OF_RESOURCES);
}

TEST_F(MemoryServicesTest, GuidHobLimitAndAllocationHobReuse) {
  EFI_GUID Name = MakeGuid(7);
  // A GUID HOB has 24 bytes in front of its data, so 0xFFE0 reaches the limit of 0xFFF8 exactly,
  // and 0xFFE1 returns null with one assertion.
  EXPECT_NE(AddGuidHob(&Name, 0xFFE0), nullptr);
  testsupport::ClearAssertReports();
  EXPECT_EQ(AddGuidHob(&Name, 0xFFE1), nullptr);
  EXPECT_EQ(testsupport::AssertReports().size(), 1u);
  testsupport::ClearAssertReports();

  AddMemoryAllocationHob(EfiBootServicesData, 0x100000, 0x1000);
  auto *Allocation = (EFI_HOB_MEMORY_ALLOCATION *)FirstHobOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION);
  ASSERT_NE(Allocation, nullptr);
  // Retires the HOB by hand, as merging and freeing do. The next allocation HOB must take over
  // this slot, which shows in the unmoved end of the list.
  Allocation->Header.HobType = EFI_HOB_TYPE_UNUSED;
  UINT64 End = Handoff()->EfiEndOfHobList;
  AddMemoryAllocationHob(EfiBootServicesCode, 0x200000, 0x2000);
  EXPECT_EQ(Handoff()->EfiEndOfHobList, End);
  EXPECT_EQ(Allocation->Header.HobType, EFI_HOB_TYPE_MEMORY_ALLOCATION);
  EXPECT_EQ(Allocation->AllocDescriptor.MemoryBaseAddress, 0x200000u);

  auto *EndHob = (const VOID *)(UINTN)Handoff()->EfiEndOfHobList;
  EXPECT_EQ(NextHobOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION, EndHob), nullptr);
  // The search includes the HOB it starts from, so a walk has to step past the current HOB itself,
  // as ForEachAllocationHob does.
  EXPECT_EQ(NextHobOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION, Allocation), Allocation);
}

TEST_F(MemoryServicesTest, PagesComeFromTheTopAndFreedPagesReturnOrAreReused) {
  UINT64 Top = Handoff()->EfiFreeMemoryTop;
  EFI_PHYSICAL_ADDRESS A = 0, B = 0, C = 0;
  ASSERT_EQ(PeiAllocatePages(Boot.Services(), EfiBootServicesData, 2, &A), EFI_SUCCESS);
  ASSERT_EQ(PeiAllocatePages(Boot.Services(), EfiBootServicesData, 1, &B), EFI_SUCCESS);
  EXPECT_EQ(A, (Top & ~0xFFFULL) - 0x2000);
  EXPECT_EQ(B, A - 0x1000);
  // The conventional type is reserved for freed blocks and cannot be requested.
  EXPECT_EQ(PeiAllocatePages(Boot.Services(), EfiConventionalMemory, 1, &C), EFI_INVALID_PARAMETER);

  // Freed below other pages: kept as a freed block and reused by a smaller request.
  ASSERT_EQ(PeiFreePages(Boot.Services(), A, 2), EFI_SUCCESS);
  // B still lies between the free top and the freed pages, so the top cannot move up yet.
  EXPECT_EQ(Handoff()->EfiFreeMemoryTop, B);
  // Fill the rest of the heap so that the next request must reuse.
  UINT64 Remaining = (Handoff()->EfiFreeMemoryTop - Handoff()->EfiFreeMemoryBottom) >> 12;
  EFI_PHYSICAL_ADDRESS Filler = 0;
  ASSERT_EQ(PeiAllocatePages(Boot.Services(), EfiBootServicesData, Remaining, &Filler), EFI_SUCCESS);
  ASSERT_EQ(PeiAllocatePages(Boot.Services(), EfiBootServicesData, 1, &C), EFI_SUCCESS);
  EXPECT_EQ(C, A + 0x1000);  // the top page of the freed block

  // Freeing at the free top gives the space back and chains through freed neighbours.
  UINT64 TopBefore = Handoff()->EfiFreeMemoryTop;
  // Filler sits right at the free top, so its pages go straight back and the top returns to B.
  ASSERT_EQ(PeiFreePages(Boot.Services(), Filler, Remaining), EFI_SUCCESS);
  EXPECT_EQ(Handoff()->EfiFreeMemoryTop, TopBefore + (Remaining << 12));
  // The top moves from B to A, then over the one page left of A to A + 0x1000, which is C.
  ASSERT_EQ(PeiFreePages(Boot.Services(), B, 1), EFI_SUCCESS);
  // B returns, then the freed rest of A right above it; C stops the chain.
  EXPECT_EQ(Handoff()->EfiFreeMemoryTop, C);

  // A misaligned address and a zero page count are both refused before any HOB is looked at.
  EXPECT_EQ(PeiFreePages(Boot.Services(), 0x1001, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(PeiFreePages(Boot.Services(), 0x1000, 0), EFI_INVALID_PARAMETER);
}

TEST_F(MemoryServicesTest, FreePagesRefusesMemoryThePageAllocatorDidNotHandOut) {
  // A HOB another module built for a reserved range, outside the page arena.
  AddMemoryAllocationHob(EfiReservedMemoryType, 0x800000, 0x6000);
  // The HOB does cover this address; the arena check refuses it before an owner is searched.
  EXPECT_EQ(PeiFreePages(Boot.Services(), 0x800000, 1), EFI_NOT_FOUND);
  // Nothing has been allocated, so the arena is empty and even the page at the free top is
  // refused.
  EXPECT_EQ(PeiFreePages(Boot.Services(), Handoff()->EfiFreeMemoryTop & ~0xFFFULL, 1), EFI_NOT_FOUND);
}

TEST_F(MemoryServicesTest, InstallPeiMemoryOnceAndPagesFromPermanentMemoryBeforeTheSwitch) {
  Arena Permanent(0x100000);
  UINT64 Base = (UINTN)Permanent.Data;
  ASSERT_EQ(PeiInstallPeiMemory(Boot.Services(), Base, 0x100000), EFI_SUCCESS);
  EXPECT_TRUE(Boot.Record.MemoryPending);
  testsupport::ClearAssertReports();
  // The second call asserts once and must leave the first size in place.
  EXPECT_EQ(PeiInstallPeiMemory(Boot.Services(), Base, 0x80000), EFI_ALREADY_STARTED);
  EXPECT_EQ(testsupport::AssertReports().size(), 1u);
  testsupport::ClearAssertReports();
  EXPECT_EQ(Boot.Record.PhysicalMemorySize, 0x100000u);
  EFI_PHYSICAL_ADDRESS Page = 0;
  ASSERT_EQ(PeiAllocatePages(Boot.Services(), EfiBootServicesData, 1, &Page), EFI_SUCCESS);
  // The page comes from the top of the new range although PeiMemoryInstalled is not set yet. The
  // exact address relies on Base being page-aligned.
  EXPECT_EQ(Page, Base + 0x100000 - 0x1000);
}

// 64 MiB hits the 0x20000 cap, and 128 KiB gives half, 0x10000. Half of 0x3001 is 0x1800, which
// rounds up to a full page at 0x2000.
TEST(NewStackSize, HalfOfMemoryUpTo128KiB) {
  EXPECT_EQ(NewStackSizeFor(64ULL << 20), 0x20000u);
  EXPECT_EQ(NewStackSizeFor(128ULL << 10), 0x10000u);
  EXPECT_EQ(NewStackSizeFor(0x3001), 0x2000u);
}

TEST(ServicesTable, LayoutAndBootMode) {
  Foundation Boot{BuildVolume({})};
  const EFI_PEI_SERVICES *Table = *Boot.Services();
  EXPECT_EQ(Table->Hdr.Signature, PEI_SERVICES_SIGNATURE);
  EXPECT_EQ(Table->Hdr.Revision, 0x0001003Cu);
  // A 24-byte table header followed by 28 pointers of 8 bytes each.
  EXPECT_EQ(Table->Hdr.HeaderSize, 248u);
  EXPECT_EQ(LoadPeiServicesPointer(), Boot.Services());
  EXPECT_EQ(Table->GetBootMode(Boot.Services(), nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Table->SetBootMode(Boot.Services(), BOOT_ON_S3_RESUME), EFI_SUCCESS);
  EFI_BOOT_MODE Mode = 0;
  ASSERT_EQ(Table->GetBootMode(Boot.Services(), &Mode), EFI_SUCCESS);
  EXPECT_EQ(Mode, (EFI_BOOT_MODE)BOOT_ON_S3_RESUME);
  EXPECT_EQ(SendStatusCode(EFI_PROGRESS_CODE, 1, nullptr, nullptr), EFI_SUCCESS);  // no router yet
  EXPECT_EQ(Table->ResetSystem(Boot.Services()), EFI_NOT_AVAILABLE_YET);
}

}  // namespace
