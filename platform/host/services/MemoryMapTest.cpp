// The memory map beyond the arena (descriptor files, the host's firmware map, listed entries)
// and the one budget that pages and pool share.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/host/services/ServicesTestFixture.h"

namespace kapuhost::testing {
namespace {

// Checks the parser against a table of texts, the host map reader against a directory built for
// the test, and then the running boot services. ReadMap fetches their map in the usual two calls,
// first for the size and then for the data, and Listed looks for one exact descriptor in a map
// from either source. The tests on the services take the arena's bounds from the first and last
// descriptor, so they read the map before they add entries around it. The last test drains the
// shared memory and gives parts back, so the order of its steps matters.
std::vector<EFI_MEMORY_DESCRIPTOR> ReadMap(EFI_BOOT_SERVICES *Bs) {
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  EXPECT_EQ(Bs->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(DescriptorSize, 48U);
  // Four spare descriptors leave room should the map grow between the two calls. The second call
  // sets Size to the bytes really written, and the count comes from that.
  std::vector<UINT8> Buffer(Size + 4 * DescriptorSize);
  Size = Buffer.size();
  EXPECT_EQ(Bs->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Buffer.data()), &Key, &DescriptorSize,
                             &Version),
            EFI_SUCCESS);
  std::vector<EFI_MEMORY_DESCRIPTOR> Map(Size / DescriptorSize);
  for (size_t Index = 0; Index < Map.size(); ++Index) {
    // The entries stand DescriptorSize bytes apart, which is more than the size of the struct, so
    // the buffer cannot be indexed as an array of descriptors.
    std::memcpy(&Map[Index], Buffer.data() + Index * DescriptorSize, sizeof(EFI_MEMORY_DESCRIPTOR));
  }
  return Map;
}

// All three values must match exactly; a larger descriptor that merely covers the range does not
// count.
bool Listed(const std::vector<EFI_MEMORY_DESCRIPTOR> &Map, UINT32 Type, UINT64 Start, UINT64 Pages) {
  for (const EFI_MEMORY_DESCRIPTOR &Each : Map) {
    if (Each.Type == Type && Each.PhysicalStart == Start && Each.NumberOfPages == Pages) {
      return true;
    }
  }
  return false;
}

TEST(HostMemoryMapFile, ReadsDescriptorLinesAndRefusesBadOnes) {
  struct Case {
    const char *Text;
    const char *Error;  // nullptr: accepted
  };
  // The full message is compared, so the line number and the order of the parser's checks are part
  // of what these cases fix.
  const Case Cases[] = {
      {"", nullptr},
      {"# only a comment\n\n   \n", nullptr},
      {"0xB 0xFEC00000 1 0x8000000000000001\n7 0x100000000 0x40000 15 # RAM above 4 GiB\n", nullptr},
      {"0xFFFFFFFF 0 1 0\r\n", nullptr},  // any 32-bit type, a CR before the line end
      {"0x100000000 0 1 0\n", "memory map line 1: the type does not fit 32 bits"},
      {"7 0x1000 1\n", "memory map line 1: needs TYPE START PAGES ATTRIBUTES"},
      {"7 0x1000 1 0 9\n", "memory map line 1: needs TYPE START PAGES ATTRIBUTES"},
      {"7 0x1000 one 0\n", "memory map line 1: 'one' is not a number"},
      {"7 0x1g00 1 0\n", "memory map line 1: '0x1g00' is not a number"},
      {"7 99999999999999999999999 1 0\n", "memory map line 1: '99999999999999999999999' is not a number"},
      {"\n7 0x1800 1 0\n", "memory map line 2: the start is not page-aligned"},
      {"7 0x1000 0 0\n", nullptr},  // no pages: listed, covering nothing
      {"7 0x10000 16 0\n7 0x11000 0 0\n", nullptr},
      {"7 0xFFFFFFFFFFFFF000 2 0\n", "memory map line 1: the page count runs past the top of the address space"},
      {"7 0xFFFFFFFFFFFFF000 1 0\n", nullptr},  // the last page of the address space
      {"7 0x10000 16 0\n0 0x1F000 1 0\n", "memory map line 2: overlaps an earlier line"},
      {"7 0x10000 16 0\n0 0x20000 1 0\n", nullptr},
  };
  for (const Case &Each : Cases) {
    std::vector<EFI_MEMORY_DESCRIPTOR> Map;
    std::string Error;
    const bool Accepted = ParseMemoryMapText(Each.Text, Map, Error);
    EXPECT_EQ(Accepted, Each.Error == nullptr) << Each.Text << Error;
    if (Each.Error != nullptr) {
      EXPECT_EQ(Error, Each.Error) << Each.Text;
    }
  }
  // The table checks only acceptance and messages; this second parse checks that each word lands
  // in its own field.
  std::vector<EFI_MEMORY_DESCRIPTOR> Map;
  std::string Error;
  ASSERT_TRUE(ParseMemoryMapText("0xB 0xFEC00000 1 0x8000000000000001\n7 0x100000000 0x40000 15\n", Map, Error));
  ASSERT_EQ(Map.size(), 2U);
  EXPECT_EQ(Map[0].Type, 0xBU);
  EXPECT_EQ(Map[0].PhysicalStart, 0xFEC00000U);
  EXPECT_EQ(Map[0].NumberOfPages, 1U);
  EXPECT_EQ(Map[0].Attribute, 0x8000000000000001U);
  EXPECT_EQ(Map[1].NumberOfPages, 0x40000U);
}

// A directory laid out like the host's firmware map: a numbered folder per range, holding start,
// end and type. The process id in the name keeps test processes that run at the same time apart.
class HostMemmapFixture {
 public:
  HostMemmapFixture() : Root(::testing::TempDir() + "kapu-memmap-" + std::to_string(getpid())) {
    // Clears what an earlier process with the same id may have left behind, as stale folders would
    // be read as entries.
    std::filesystem::remove_all(Root);
    std::filesystem::create_directories(Root);
  }
  ~HostMemmapFixture() { std::filesystem::remove_all(Root); }
  // Each value is written with a newline after it, so the reader's trimming is tested too. A
  // repeated number overwrites the earlier entry.
  void Entry(int Number, const std::string &Start, const std::string &End, const std::string &Type) {
    const std::string Folder = Root + "/" + std::to_string(Number);
    std::filesystem::create_directories(Folder);
    std::ofstream(Folder + "/start") << Start << "\n";
    std::ofstream(Folder + "/end") << End << "\n";
    std::ofstream(Folder + "/type") << Type << "\n";
  }
  std::string Root;
};

TEST(HostMemoryMapFile, ReadsTheHostsFirmwareMapInWholePages) {
  HostMemmapFixture Sysfs;
  Sysfs.Entry(0, "0x0", "0x9fbff", "System RAM");    // ends inside a page: cut down
  Sysfs.Entry(1, "0x9fc00", "0x9ffff", "Reserved");  // less than a page: dropped
  Sysfs.Entry(2, "0xf0000", "0xfffff", "Reserved");
  Sysfs.Entry(3, "0x7ffdf000", "0x7fffffff", "ACPI Tables");
  Sysfs.Entry(10, "0x100000000", "0x17fffffff", "System RAM");  // folders sort as text, entries by address
  Sysfs.Entry(4, "0xb0000000", "0xbfffffff", "ACPI Non-volatile Storage");
  std::vector<EFI_MEMORY_DESCRIPTOR> Map;
  std::string Error;
  ASSERT_TRUE(ReadHostMemoryMap(Sysfs.Root, Map, Error)) << Error;
  // Six folders were written and the one smaller than a page is gone.
  ASSERT_EQ(Map.size(), 5U);
  EXPECT_TRUE(Listed(Map, EfiConventionalMemory, 0, 0x9F));
  EXPECT_TRUE(Listed(Map, EfiReservedMemoryType, 0xF0000, 0x10));
  // 0x7ffdf000 up to and including 0x7fffffff is 0x21000 bytes, thus 0x21 pages.
  EXPECT_TRUE(Listed(Map, EfiACPIReclaimMemory, 0x7FFDF000, 0x21));
  EXPECT_TRUE(Listed(Map, EfiACPIMemoryNVS, 0xB0000000, 0x10000));
  EXPECT_TRUE(Listed(Map, EfiConventionalMemory, 0x100000000, 0x80000));
  for (size_t Index = 1; Index < Map.size(); ++Index) {
    EXPECT_LT(Map[Index - 1].PhysicalStart, Map[Index].PhysicalStart);
  }
  // The five good ranges no longer help: one end that is not a number fails the read, and the
  // message names its folder.
  Sysfs.Entry(5, "0x1000", "zero", "System RAM");
  EXPECT_FALSE(ReadHostMemoryMap(Sysfs.Root, Map, Error));
  EXPECT_EQ(Error, "cannot read the host memory map entry " + Sysfs.Root + "/5");
  EXPECT_FALSE(ReadHostMemoryMap(Sysfs.Root + "/none", Map, Error));
}

using HostMemoryMapTest = ServicesTest;

TEST_F(HostMemoryMapTest, ListedEntriesAreClippedAndNeverHandedOut) {
  std::vector<EFI_MEMORY_DESCRIPTOR> Before = ReadMap(Bs);
  // The arena runs from the start of the first descriptor up to, but not including, ArenaEnd. This
  // holds only while no listed entry lies outside it.
  const UINT64 ArenaStart = Before.front().PhysicalStart;
  const UINT64 ArenaEnd = Before.back().PhysicalStart + Before.back().NumberOfPages * EFI_PAGE_SIZE;
  // Across the arena's start: only the part below it stays.
  EXPECT_EQ(AddListedMemory({EfiMemoryMappedIO, ArenaStart - 4 * EFI_PAGE_SIZE, 0, 8, EFI_MEMORY_UC}), 4U);
  // Over the arena's end and past it.
  EXPECT_EQ(AddListedMemory({EfiReservedMemoryType, ArenaEnd - EFI_PAGE_SIZE, 0, 3, 0}), 2U);
  // Around an earlier entry: the two sides stay.
  EXPECT_EQ(AddListedMemory({EfiACPIMemoryNVS, ArenaEnd + 0x10000, 0, 1, 0}), 1U);
  // Covers the pages at 0xF000, 0x10000 and 0x11000 past the arena. The middle one belongs to the
  // entry added just before, so two pages are kept, as two descriptors.
  EXPECT_EQ(AddListedMemory({0x80000005U, ArenaEnd + 0xF000, 0, 3, 0}), 2U);
  EXPECT_EQ(AddListedMemory({EfiConventionalMemory, ArenaStart, 0, 1, 0}), 0U);  // all inside the arena
  EXPECT_EQ(AddListedMemory({EfiConventionalMemory, 0x1800, 0, 1, 0}), 0U);      // not page-aligned
  // Two pages from the last page of the address space would run past its top, so nothing is added.
  EXPECT_EQ(AddListedMemory({EfiConventionalMemory, 0xFFFFFFFFFFFFF000, 0, 2, 0}), 0U);

  std::vector<EFI_MEMORY_DESCRIPTOR> After = ReadMap(Bs);
  EXPECT_TRUE(Listed(After, EfiMemoryMappedIO, ArenaStart - 4 * EFI_PAGE_SIZE, 4));
  EXPECT_TRUE(Listed(After, EfiReservedMemoryType, ArenaEnd, 2));
  EXPECT_TRUE(Listed(After, EfiACPIMemoryNVS, ArenaEnd + 0x10000, 1));
  EXPECT_TRUE(Listed(After, 0x80000005U, ArenaEnd + 0xF000, 1));
  EXPECT_TRUE(Listed(After, 0x80000005U, ArenaEnd + 0x11000, 1));
  // One descriptor each for the first three entries and two for the one that was split; the three
  // refused entries add none.
  EXPECT_EQ(After.size(), Before.size() + 5);
  for (size_t Index = 1; Index < After.size(); ++Index) {
    // Listed entries may leave gaps between them, so this asks only for order and no overlap, not
    // for contiguous ranges.
    EXPECT_LE(After[Index - 1].PhysicalStart + After[Index - 1].NumberOfPages * EFI_PAGE_SIZE,
              After[Index].PhysicalStart);
  }
  // The page at ArenaEnd is now in the map as reserved, yet asking for it by address must still
  // fail.
  EFI_PHYSICAL_ADDRESS There = ArenaEnd;
  EXPECT_EQ(Bs->AllocatePages(AllocateAddress, EfiLoaderData, 1, &There), EFI_NOT_FOUND);
}

TEST_F(HostMemoryMapTest, PagesAndPoolShareOneBudget) {
  // Take the arena's pages down to a few, then pool runs out too (and the reverse).
  std::vector<std::pair<EFI_PHYSICAL_ADDRESS, UINTN>> Taken;
  // Takes the largest blocks first and halves the size at each refusal. When the single pages are
  // refused too, no free page is left, and the first block taken is the largest.
  for (UINTN Pages = 1024; Pages > 0; Pages /= 2) {
    EFI_PHYSICAL_ADDRESS Address = 0;
    while (Bs->AllocatePages(AllocateAnyPages, EfiLoaderData, Pages, &Address) == EFI_SUCCESS) {
      Taken.emplace_back(Address, Pages);
    }
  }
  VOID *Block = nullptr;
  // With no page left, a pool block of two pages has nothing to draw on.
  EXPECT_EQ(Bs->AllocatePool(EfiBootServicesData, 2 * EFI_PAGE_SIZE, &Block), EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(Bs->FreePages(Taken.front().first, Taken.front().second), EFI_SUCCESS);  // 4 MiB back
  std::vector<VOID *> Blocks;
  while (Bs->AllocatePool(EfiRuntimeServicesData, 64 * 1024, &Block) == EFI_SUCCESS) {
    Blocks.push_back(Block);
    // Ends the test if the pool never runs out, rather than looping without end.
    ASSERT_LT(Blocks.size(), 1000U);
  }
  // The 4 MiB given back hold exactly 64 blocks of 64 KiB, so blocks of this size must cost no
  // extra pages.
  EXPECT_EQ(Blocks.size(), 4U * 1024 * 1024 / (64 * 1024));
  EFI_PHYSICAL_ADDRESS Address = 0;
  EXPECT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiLoaderData, 1, &Address), EFI_OUT_OF_RESOURCES);
  // The map shows the pool as pages of its type.
  UINT64 RuntimePages = 0;
  for (const EFI_MEMORY_DESCRIPTOR &Each : ReadMap(Bs)) {
    if (Each.Type == EfiRuntimeServicesData) RuntimePages += Each.NumberOfPages;
  }
  // 64 blocks of 16 pages make 1024. The services keep runtime memory of their own, so the total
  // may be higher.
  EXPECT_GE(RuntimePages, 1024U);
  for (VOID *Each : Blocks) {
    ASSERT_EQ(Bs->FreePool(Each), EFI_SUCCESS);
  }
  // Half of the returned 4 MiB in one piece, which succeeds only if freed pool becomes pages again
  // and adjoining blocks join up.
  EXPECT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiLoaderData, 512, &Address), EFI_SUCCESS);
}

}  // namespace
}  // namespace kapuhost::testing
