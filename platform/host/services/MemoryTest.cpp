// Pool and pages, and the memory map that describes them.
#include <cstring>

#include "platform/host/services/ServicesTestFixture.h"

namespace kapuhost::testing {
namespace {

using HostMemoryTest = ServicesTest;

// Drives the pool and page services through the boot services table and compares their effects
// with the memory map they report. ReadMap takes a snapshot of the descriptors together with the
// map's key, and Covering finds the descriptor that holds an address in such a snapshot. A
// snapshot does not follow later calls, so the tests take a new one after each change they want to
// see. They also free what they allocate where a later step depends on the memory being free
// again.
struct MapView {
  std::vector<EFI_MEMORY_DESCRIPTOR> Descriptors;
  UINTN Key = 0;
};

// Makes three calls: one without a buffer to learn the size, one with a size a byte too small, and
// one that fits exactly.
MapView ReadMap(EFI_BOOT_SERVICES *Bs) {
  MapView View;
  UINTN Size = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  EXPECT_EQ(Bs->GetMemoryMap(&Size, nullptr, &View.Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Version, 1U);
  EXPECT_GE(DescriptorSize, sizeof(EFI_MEMORY_DESCRIPTOR));
  std::vector<UINT8> Buffer(Size);
  // A size one byte short must be refused as well, and the call must write the needed size back
  // into Short.
  UINTN Short = Size - 1;
  EXPECT_EQ(Bs->GetMemoryMap(&Short, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Buffer.data()), &View.Key,
                             &DescriptorSize, &Version),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Short, Size);
  EXPECT_EQ(Bs->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Buffer.data()), &View.Key,
                             &DescriptorSize, &Version),
            EFI_SUCCESS);
  // Steps by the reported DescriptorSize, which may be larger than the struct; stepping by sizeof
  // could land inside a descriptor.
  for (UINTN Offset = 0; Offset < Size; Offset += DescriptorSize) {
    EFI_MEMORY_DESCRIPTOR Descriptor;
    std::memcpy(&Descriptor, Buffer.data() + Offset, sizeof(Descriptor));
    View.Descriptors.push_back(Descriptor);
  }
  return View;
}

// Gives a pointer into View, valid only as long as that snapshot lives, or nullptr when no
// descriptor holds the address. The end of a range is exclusive, so an address on a boundary
// belongs to the range above it.
const EFI_MEMORY_DESCRIPTOR *Covering(const MapView &View, EFI_PHYSICAL_ADDRESS Address) {
  for (const EFI_MEMORY_DESCRIPTOR &Descriptor : View.Descriptors) {
    if (Address >= Descriptor.PhysicalStart &&
        Address < Descriptor.PhysicalStart + Descriptor.NumberOfPages * EFI_PAGE_SIZE) {
      return &Descriptor;
    }
  }
  return nullptr;
}

TEST_F(HostMemoryTest, PoolIsAlignedTrackedAndRefusesUnknownFrees) {
  // The services may hold pool blocks of their own, so the counts below are compared with this
  // starting value.
  size_t Live = LivePoolAllocations();
  std::vector<VOID *> Blocks;
  // A request for 0 bytes must still give a block that is counted and can be freed; 4097 is one
  // byte more than a page.
  for (UINTN Size : {0, 1, 7, 24, 4097}) {
    VOID *Block = nullptr;
    ASSERT_EQ(Bs->AllocatePool(EfiBootServicesData, Size, &Block), EFI_SUCCESS);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Block) % 16, 0U);
    // Writes every requested byte, so a block that is too small or overlaps the pool's own records
    // can show up in the frees below.
    std::memset(Block, 0x5A, Size);
    Blocks.push_back(Block);
  }
  EXPECT_EQ(LivePoolAllocations(), Live + 5);
  for (VOID *Block : Blocks) {
    EXPECT_EQ(Bs->FreePool(Block), EFI_SUCCESS);
  }
  EXPECT_EQ(LivePoolAllocations(), Live);
  EXPECT_EQ(Bs->FreePool(Blocks[0]), EFI_INVALID_PARAMETER);  // double free
  EXPECT_NE(DebugLogText().find("not a live pool block"), std::string::npos);
  // An address that never came from the pool must be refused, not followed.
  int OnStack = 0;
  EXPECT_EQ(Bs->FreePool(&OnStack), EFI_INVALID_PARAMETER);

  VOID *Block = nullptr;
  // None of these types may be allocated: the first is the end marker of the standard types,
  // 0x6FFFFFFF lies just below the range UEFI sets aside for OEM types, and the last two are
  // standard types that callers may not ask for.
  for (UINT32 Type : {static_cast<UINT32>(EfiMaxMemoryType), 0x6FFFFFFFU, static_cast<UINT32>(EfiPersistentMemory),
                      static_cast<UINT32>(EfiConventionalMemory)}) {
    EXPECT_EQ(Bs->AllocatePool(static_cast<EFI_MEMORY_TYPE>(Type), 8, &Block), EFI_INVALID_PARAMETER);
  }
  EXPECT_EQ(Bs->AllocatePool(EfiLoaderData, 8, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(Bs->AllocatePool(static_cast<EFI_MEMORY_TYPE>(0x80000001U), 8, &Block), EFI_SUCCESS);  // OS vendor
  Bs->FreePool(Block);
}

TEST_F(HostMemoryTest, MemoryMapIsOrderedContiguousAndFollowsAllocations) {
  MapView Before = ReadMap(Bs);
  ASSERT_FALSE(Before.Descriptors.empty());
  UINT64 TotalPages = 0;
  for (size_t Index = 0; Index < Before.Descriptors.size(); ++Index) {
    const EFI_MEMORY_DESCRIPTOR &Descriptor = Before.Descriptors[Index];
    EXPECT_EQ(Descriptor.PhysicalStart % EFI_PAGE_SIZE, 0U);
    EXPECT_GT(Descriptor.NumberOfPages, 0U);
    TotalPages += Descriptor.NumberOfPages;
    if (Index > 0) {
      const EFI_MEMORY_DESCRIPTOR &Previous = Before.Descriptors[Index - 1];
      // Each range must start where the one before it ends, so the arena is described without gaps
      // or overlaps.
      EXPECT_EQ(Previous.PhysicalStart + Previous.NumberOfPages * EFI_PAGE_SIZE, Descriptor.PhysicalStart);
      EXPECT_FALSE(Previous.Type == Descriptor.Type);  // neighbours of one type are merged
    }
  }
  // 16 MiB in pages of 4 KiB is 4096 pages, and free and used ranges together must add up to it.
  EXPECT_EQ(TotalPages, (16ULL << 20) / EFI_PAGE_SIZE);
  // The system table lives in runtime memory.
  const EFI_MEMORY_DESCRIPTOR *Table = Covering(Before, reinterpret_cast<EFI_PHYSICAL_ADDRESS>(St));
  ASSERT_NE(Table, nullptr);
  EXPECT_EQ(Table->Type, static_cast<UINT32>(EfiRuntimeServicesData));
  EXPECT_NE(Table->Attribute & EFI_MEMORY_RUNTIME, 0U);

  EFI_PHYSICAL_ADDRESS Pages = 0;
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiLoaderCode, 3, &Pages), EFI_SUCCESS);
  EXPECT_EQ(Pages % EFI_PAGE_SIZE, 0U);
  std::memset(reinterpret_cast<VOID *>(Pages), 0xCC, 3 * EFI_PAGE_SIZE);
  MapView After = ReadMap(Bs);
  // The key stands for one state of the map, so an allocation must change it; a caller could not
  // otherwise tell that its copy is stale.
  EXPECT_NE(After.Key, Before.Key);
  const EFI_MEMORY_DESCRIPTOR *Code = Covering(After, Pages);
  ASSERT_NE(Code, nullptr);
  EXPECT_EQ(Code->Type, static_cast<UINT32>(EfiLoaderCode));
  // Exactly 3 holds only if no neighbour has the same type, because such ranges would be merged
  // into one.
  EXPECT_EQ(Code->NumberOfPages, 3U);

  // Freeing the middle page splits the range.
  ASSERT_EQ(Bs->FreePages(Pages + EFI_PAGE_SIZE, 1), EFI_SUCCESS);
  MapView Split = ReadMap(Bs);
  EXPECT_EQ(Covering(Split, Pages)->Type, static_cast<UINT32>(EfiLoaderCode));
  EXPECT_EQ(Covering(Split, Pages + EFI_PAGE_SIZE)->Type, static_cast<UINT32>(EfiConventionalMemory));
  EXPECT_EQ(Bs->FreePages(Pages + EFI_PAGE_SIZE, 1), EFI_NOT_FOUND);  // already free
  EXPECT_EQ(Bs->FreePages(Pages, 3), EFI_NOT_FOUND);                  // spans a free page
  EXPECT_EQ(Bs->FreePages(Pages + 1, 1), EFI_INVALID_PARAMETER);
  // The middle page is already free, so the two outer ones have to be freed one at a time.
  ASSERT_EQ(Bs->FreePages(Pages, 1), EFI_SUCCESS);
  ASSERT_EQ(Bs->FreePages(Pages + 2 * EFI_PAGE_SIZE, 1), EFI_SUCCESS);
  // The same number of descriptors as at the start shows that the freed pages merged back into the
  // free range around them.
  EXPECT_EQ(ReadMap(Bs).Descriptors.size(), Before.Descriptors.size());
}

TEST_F(HostMemoryTest, AllocatePagesAtAnAddressOrBelowALimit) {
  EFI_PHYSICAL_ADDRESS Any = 0;
  // Finds an address that is surely free by allocating a page and giving it back, so that the next
  // call can ask for it by address.
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Any), EFI_SUCCESS);
  ASSERT_EQ(Bs->FreePages(Any, 1), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS Exact = Any;
  ASSERT_EQ(Bs->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &Exact), EFI_SUCCESS);
  EXPECT_EQ(Exact, Any);
  EFI_PHYSICAL_ADDRESS Taken = Any;
  EXPECT_EQ(Bs->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &Taken), EFI_NOT_FOUND);
  EFI_PHYSICAL_ADDRESS Unaligned = Any + 8;
  // An unaligned address is reported as not found here, whereas FreePages calls it an invalid
  // parameter.
  EXPECT_EQ(Bs->AllocatePages(AllocateAddress, EfiBootServicesData, 1, &Unaligned), EFI_NOT_FOUND);

  MapView View = ReadMap(Bs);
  EFI_PHYSICAL_ADDRESS Bottom = View.Descriptors.front().PhysicalStart;
  // The limit is the last byte a block may use, here the end of the arena's 64th page. Low carries
  // it in and brings the chosen address out, so the limit is kept separately for the comparison.
  EFI_PHYSICAL_ADDRESS Limit = Bottom + 64 * EFI_PAGE_SIZE - 1;
  EFI_PHYSICAL_ADDRESS Low = Limit;
  ASSERT_EQ(Bs->AllocatePages(AllocateMaxAddress, EfiBootServicesData, 2, &Low), EFI_SUCCESS);
  EXPECT_LE(Low + 2 * EFI_PAGE_SIZE - 1, Limit);
  EXPECT_GE(Low, Bottom);
  // One byte below the arena leaves no page that could satisfy the limit.
  EFI_PHYSICAL_ADDRESS BelowArena = Bottom - 1;
  EXPECT_EQ(Bs->AllocatePages(AllocateMaxAddress, EfiBootServicesData, 1, &BelowArena), EFI_NOT_FOUND);
  EFI_PHYSICAL_ADDRESS Huge = 0;
  // 2^40 pages are 2^52 bytes, far more than the arena holds; the request must fail cleanly for
  // lack of memory.
  EXPECT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1ULL << 40, &Huge), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiConventionalMemory, 1, &Huge), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->AllocatePages(MaxAllocateType, EfiBootServicesData, 1, &Huge), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace kapuhost::testing
