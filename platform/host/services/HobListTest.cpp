// HOB lists: kapu-host's own (boot mode, memory type information) and lists from files, good
// ones published byte for byte and damaged ones refused at the offset of the fault.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Guid/MemoryTypeInformation.h"
#include "Pi/PiHob.h"
#include "platform/host/services/ServicesTestFixture.h"

namespace kapuhost::testing {
namespace {

// Builds a HOB list record by record, as a PEI foundation lays one out.
class HobWriter {
 public:
  // EndOfList is stored as an address and CheckHobList does not look at it, so the small lists
  // below simply pass the offset of their end HOB.
  HobWriter &Handoff(UINT32 BootMode, EFI_PHYSICAL_ADDRESS EndOfList) {
    EFI_HOB_HANDOFF_INFO_TABLE Hob{};
    Hob.Header = {EFI_HOB_TYPE_HANDOFF, sizeof(Hob), 0};
    Hob.Version = EFI_HOB_HANDOFF_TABLE_VERSION;
    Hob.BootMode = BootMode;
    Hob.EfiMemoryTop = 0x80000000;
    Hob.EfiMemoryBottom = 0x7F000000;
    Hob.EfiFreeMemoryTop = 0x7FF9C000;
    // Free memory starts right behind the 8-byte end HOB.
    Hob.EfiFreeMemoryBottom = EndOfList + 8;
    Hob.EfiEndOfHobList = EndOfList;
    return Add(&Hob, sizeof(Hob));
  }
  HobWriter &Resource(UINT32 Type, UINT64 Start, UINT64 Length) {
    EFI_HOB_RESOURCE_DESCRIPTOR Hob{};
    Hob.Header = {EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, sizeof(Hob), 0};
    Hob.ResourceType = Type;
    Hob.ResourceAttribute = 0x3C07;
    Hob.PhysicalStart = Start;
    Hob.ResourceLength = Length;
    return Add(&Hob, sizeof(Hob));
  }
  HobWriter &Allocation(EFI_MEMORY_TYPE Type, UINT64 Start, UINT64 Length) {
    EFI_HOB_MEMORY_ALLOCATION Hob{};
    Hob.Header = {EFI_HOB_TYPE_MEMORY_ALLOCATION, sizeof(Hob), 0};
    Hob.AllocDescriptor.MemoryBaseAddress = Start;
    Hob.AllocDescriptor.MemoryLength = Length;
    Hob.AllocDescriptor.MemoryType = Type;
    return Add(&Hob, sizeof(Hob));
  }
  HobWriter &Fv(UINT64 Start, UINT64 Length) {
    EFI_HOB_FIRMWARE_VOLUME Hob{};
    Hob.Header = {EFI_HOB_TYPE_FV, sizeof(Hob), 0};
    Hob.BaseAddress = Start;
    Hob.Length = Length;
    return Add(&Hob, sizeof(Hob));
  }
  HobWriter &Cpu() {
    EFI_HOB_CPU Hob{};
    Hob.Header = {EFI_HOB_TYPE_CPU, sizeof(Hob), 0};
    Hob.SizeOfMemorySpace = 39;
    Hob.SizeOfIoSpace = 16;
    return Add(&Hob, sizeof(Hob));
  }
  // The records follow the GUID HOB directly and count towards its length: 24 bytes of HOB and
  // four records of 8 give a HobLength of 56.
  HobWriter &MemoryTypes(const std::vector<EFI_MEMORY_TYPE_INFORMATION> &Types) {
    EFI_HOB_GUID_TYPE Hob{};
    Hob.Header = {EFI_HOB_TYPE_GUID_EXTENSION, static_cast<UINT16>(sizeof(Hob) + Types.size() * 8), 0};
    Hob.Name = gEfiMemoryTypeInformationGuid;
    Add(&Hob, sizeof(Hob));
    return Add(Types.data(), Types.size() * 8);
  }
  // Length is what the header claims and Bytes is what is really appended, header included and the
  // rest zero. Bytes must be at least 8, or the resize below would wrap.
  HobWriter &Raw(UINT16 Type, UINT16 Length, size_t Bytes) {
    EFI_HOB_GENERIC_HEADER Hob{Type, Length, 0};
    Add(&Hob, sizeof(Hob));
    Bytes_.resize(Bytes_.size() + Bytes - sizeof(Hob));
    return *this;
  }
  HobWriter &End() { return Raw(EFI_HOB_TYPE_END_OF_HOB_LIST, 8, 8); }
  std::vector<uint8_t> Bytes() const { return Bytes_; }

 private:
  // Appends the record's bytes as they lie in memory, so the order of the calls is the order of
  // the HOBs. Returning the writer lets the calls be chained.
  HobWriter &Add(const void *Record, size_t Size) {
    const auto *From = static_cast<const uint8_t *>(Record);
    Bytes_.insert(Bytes_.end(), From, From + Size);
    return *this;
  }
  std::vector<uint8_t> Bytes_;
};

// The EfiMaxMemoryType record ends the list; readers such as UsageOf stop there, so it has to stay
// last.
const std::vector<EFI_MEMORY_TYPE_INFORMATION> kQemuTypes = {
    {EfiACPIMemoryNVS, 0x100}, {EfiRuntimeServicesData, 0x180}, {EfiBootServicesData, 0x3000}, {EfiMaxMemoryType, 0}};

// Like the list a QEMU boot of the PEI phase hands to DXE: memory below 2 GiB, the stack and
// the DXE core in allocation HOBs, the flash volume, the CPU, memory type information.
std::vector<uint8_t> QemuLikeList() {
  // The end HOB's offset is the sum of the records before it: 56 for the hand-off, 3 * 48 for
  // resources, 2 * 48 for allocations, 24 for the volume, 16 for the CPU and 56 for the memory
  // types make 392, or 0x188. Adding or removing a record changes this number here and in the
  // tests that expect it.
  return HobWriter()
      .Handoff(BOOT_WITH_FULL_CONFIGURATION, 0x7F000000 + 0x188)
      .Resource(EFI_RESOURCE_SYSTEM_MEMORY, 0, 0xA0000)
      .Resource(EFI_RESOURCE_SYSTEM_MEMORY, 0x100000, 0x7FF00000)
      .Resource(EFI_RESOURCE_SYSTEM_MEMORY, 0x100000000, 0x40000000)
      .Allocation(EfiBootServicesData, 0x7FF9C000, 0x20000)
      .Allocation(EfiBootServicesCode, 0x7FE00000, 0x80000)
      .Fv(0xFFC84000, 0x37C000)
      .Cpu()
      .MemoryTypes(kQemuTypes)
      .End()
      .Bytes();
}

// The hand-off HOB takes 56 bytes, so the end HOB lies at 0x38 and the whole list is 0x40 bytes
// long. The damaged lists below rely on these offsets.
std::vector<uint8_t> Minimal() { return HobWriter().Handoff(0, 0x38).End().Bytes(); }

// Overwrites sizeof(T) bytes in place. Callers name T because a plain literal such as 12 would be
// an int and would also overwrite the two bytes after a 16-bit field. Offset + sizeof(T) must lie
// inside Bytes.
template <typename T>
void Put(std::vector<uint8_t> &Bytes, size_t Offset, T Value) {
  std::memcpy(Bytes.data() + Offset, &Value, sizeof(Value));
}

TEST(HostHobListFile, GoodListsPassAndDamagedOnesAreRefusedAtTheFault) {
  struct Case {
    const char *Name;
    std::vector<uint8_t> List;
    const char *Error;  // nullptr: accepted
  };
  std::vector<uint8_t> OddLength = Minimal();
  // HobLength sits 2 bytes into a HOB header. 12 is above the minimum of 8 but not a multiple of
  // 8.
  Put<UINT16>(OddLength, 0x38 + 2, 12);
  std::vector<uint8_t> ZeroLength = Minimal();
  // A length of 0 would keep the walk on the same HOB, so it must be refused by the length rule.
  Put<UINT16>(ZeroLength, 0x38 + 2, 0);
  std::vector<uint8_t> PastEnd = Minimal();
  // 16 is a well-formed length, but only 8 bytes are left at 0x38.
  Put<UINT16>(PastEnd, 0x38 + 2, 16);
  std::vector<uint8_t> ShortHandoff = Minimal();
  // 8 passes the general length rule and fails only because a hand-off HOB needs 56 bytes.
  Put<UINT16>(ShortHandoff, 2, 8);
  std::vector<uint8_t> Trailing = Minimal();
  // The added zero bytes begin at 0x40, directly behind the end HOB.
  Trailing.resize(Trailing.size() + 8);
  std::vector<uint8_t> CutHeader = Minimal();
  // Leaves 4 bytes at 0x38, fewer than the 8 a header needs.
  CutHeader.resize(CutHeader.size() - 4);
  std::vector<uint8_t> CutQemu = QemuLikeList();
  // Removes exactly the end HOB, so the walk arrives at the end of the data at 0x188 without
  // having met one.
  CutQemu.resize(CutQemu.size() - 8);
  const std::vector<Case> Cases = {
      {"minimal", Minimal(), nullptr},
      {"QEMU-like", QemuLikeList(), nullptr},
      {"an unknown HOB type kept", HobWriter().Handoff(0, 0x48).Raw(0x1234, 16, 16).End().Bytes(), nullptr},
      {"empty", {}, "no end HOB at offset 0x0"},
      {"starts with a CPU HOB", HobWriter().Cpu().End().Bytes(), "no hand-off HOB at offset 0x0"},
      {"hand-off HOB too short", ShortHandoff, "no hand-off HOB at offset 0x0"},
      {"length not a multiple of 8", OddLength, "a HOB length of 12 (not a multiple of 8 from 8) at offset 0x38"},
      {"length 0", ZeroLength, "a HOB length of 0 (not a multiple of 8 from 8) at offset 0x38"},
      {"HOB past the end of the file", PastEnd, "a HOB running past the end of the file at offset 0x38"},
      {"no end HOB", HobWriter().Handoff(0, 0x38).Bytes(), "no end HOB at offset 0x38"},
      {"a header cut off", CutHeader, "a HOB header cut off at offset 0x38"},
      {"a QEMU list cut short", CutQemu, "no end HOB at offset 0x188"},
      {"bytes after the end HOB", Trailing, "bytes after the end HOB at offset 0x40"},
      {"a second hand-off HOB", HobWriter().Handoff(0, 0x70).Handoff(0, 0x70).End().Bytes(),
       "a second hand-off HOB at offset 0x38"},
  };
  for (const Case &Each : Cases) {
    std::string Error;
    // The empty case may pass a null pointer; with a size of 0 the check returns before it reads
    // any data.
    const bool Accepted = CheckHobList(Each.List.data(), Each.List.size(), Error);
    EXPECT_EQ(Accepted, Each.Error == nullptr) << Each.Name << ": " << Error;
    if (Each.Error != nullptr) {
      // The whole text is compared, so both the wording and the offset of each refusal are fixed
      // by this table.
      EXPECT_EQ(Error, std::string("HOB list: ") + Each.Error) << Each.Name;
    }
  }
}

// The process id keeps test processes that run at the same time from sharing a file. Within one
// process, the same name gives the same path.
std::string TempPath(const std::string &Name) {
  return ::testing::TempDir() + "kapu-" + Name + "-" + std::to_string(getpid());
}

TEST(HostHobListFile, ReadsBoundedAndNamesTheFile) {
  const std::string Path = TempPath("hob-list");
  std::vector<uint8_t> Contents;
  std::string Error;
  EXPECT_FALSE(ReadHobListFile(Path, Contents, Error));  // not there
  EXPECT_EQ(Error, "cannot read the HOB list " + Path);
  std::vector<uint8_t> Damaged = Minimal();
  // The same damage as in the table above; here the point is that the path is put in front of the
  // message.
  Put<UINT16>(Damaged, 0x38 + 2, 12);
  std::FILE *File = std::fopen(Path.c_str(), "wb");
  ASSERT_NE(File, nullptr);
  std::fwrite(Damaged.data(), 1, Damaged.size(), File);
  std::fclose(File);
  EXPECT_FALSE(ReadHobListFile(Path, Contents, Error));
  EXPECT_EQ(Error, Path + ": HOB list: a HOB length of 12 (not a multiple of 8 from 8) at offset 0x38");
  const std::vector<uint8_t> Good = QemuLikeList();
  File = std::fopen(Path.c_str(), "wb");
  std::fwrite(Good.data(), 1, Good.size(), File);
  std::fclose(File);
  ASSERT_TRUE(ReadHobListFile(Path, Contents, Error)) << Error;
  // Equality includes the size, so the buffer must have been cut down from the read limit to the
  // bytes actually read.
  EXPECT_EQ(Contents, Good);
  // Past the limit: refused without being taken in whole.
  ASSERT_EQ(truncate(Path.c_str(), static_cast<off_t>(kMaxHobListFileBytes + 8)), 0);
  // truncate has grown the file with zeros. The size test comes before the walk, so the refusal
  // names the limit and not a fault inside the list.
  EXPECT_FALSE(ReadHobListFile(Path, Contents, Error));
  EXPECT_NE(Error.find("larger than"), std::string::npos) << Error;
  std::remove(Path.c_str());
}

// Returns the table of the first entry with this GUID, or nullptr when there is none. UsageOf
// copes with the nullptr; MemoryTypesOf needs a real list.
const VOID *ConfigurationTable(EFI_SYSTEM_TABLE *St, const EFI_GUID &Guid) {
  for (UINTN Index = 0; Index < St->NumberOfTableEntries; ++Index) {
    if (std::memcmp(&St->ConfigurationTable[Index].VendorGuid, &Guid, sizeof(Guid)) == 0) {
      return St->ConfigurationTable[Index].VendorTable;
    }
  }
  return nullptr;
}

// The records of the memory type information GUID HOB of a list.
std::vector<EFI_MEMORY_TYPE_INFORMATION> MemoryTypesOf(const UINT8 *List) {
  // No size is passed in, so the walk depends on the list having an end HOB and lengths that are
  // not 0.
  for (;;) {
    EFI_HOB_GUID_TYPE Hob;
    std::memcpy(&Hob, List, sizeof(Hob));
    if (Hob.Header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      // An empty result means that the list has no such HOB.
      return {};
    }
    if (Hob.Header.HobType == EFI_HOB_TYPE_GUID_EXTENSION &&
        std::memcmp(&Hob.Name, &gEfiMemoryTypeInformationGuid, sizeof(EFI_GUID)) == 0) {
      // What follows the 24-byte GUID HOB is records of 8 bytes: a HobLength of 56 gives (56 - 24)
      // / 8 = 4, the end record included.
      std::vector<EFI_MEMORY_TYPE_INFORMATION> Types((Hob.Header.HobLength - sizeof(Hob)) / 8);
      std::memcpy(Types.data(), List + sizeof(Hob), Types.size() * 8);
      return Types;
    }
    List += Hob.Header.HobLength;
  }
}

// The pages the usage table gives for Type (UINT32_MAX when the type is not listed).
UINT32 UsageOf(EFI_SYSTEM_TABLE *St, UINT32 Type) {
  // Looks the table up on each call, so a test sees the counts as they stand at that moment.
  const auto *Usage =
      static_cast<const EFI_MEMORY_TYPE_INFORMATION *>(ConfigurationTable(St, gEfiMemoryTypeInformationGuid));
  for (; Usage != nullptr && Usage->Type != EfiMaxMemoryType; ++Usage) {
    if (Usage->Type == Type) {
      return Usage->NumberOfPages;
    }
  }
  return UINT32_MAX;
}

// The sizes are compared first so that memcmp stays inside both vectors. Order and end record
// count too.
bool SameTypes(const std::vector<EFI_MEMORY_TYPE_INFORMATION> &A, const std::vector<EFI_MEMORY_TYPE_INFORMATION> &B) {
  return A.size() == B.size() && std::memcmp(A.data(), B.data(), A.size() * 8) == 0;
}

using HostHobListTest = ServicesTest;

TEST_F(HostHobListTest, OwnListHasTheBootModeAndDefaultMemoryTypes) {
  ServicesOptions With = Options();
  With.BootMode = BOOT_ON_S3_RESUME;
  Start(With);
  const auto *List = static_cast<const UINT8 *>(ConfigurationTable(St, gEfiHobListGuid));
  ASSERT_NE(List, nullptr);
  EFI_HOB_HANDOFF_INFO_TABLE Handoff;
  std::memcpy(&Handoff, List, sizeof(Handoff));
  EXPECT_EQ(Handoff.Header.HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(Handoff.BootMode, static_cast<UINT32>(BOOT_ON_S3_RESUME));
  std::string Error;
  // In kapu-host's own list EfiEndOfHobList is an address in this process, so subtracting the
  // start gives the end HOB's offset, and 8 more covers that HOB. This would not work for a list
  // from a file, whose addresses belong to another machine.
  const size_t Length = Handoff.EfiEndOfHobList + 8 - reinterpret_cast<uintptr_t>(List);
  EXPECT_TRUE(CheckHobList(List, Length, Error)) << Error;
  const std::vector<EFI_MEMORY_TYPE_INFORMATION> Types = MemoryTypesOf(List);
  ASSERT_FALSE(Types.empty());
  EXPECT_EQ(Types.back().Type, static_cast<UINT32>(EfiMaxMemoryType));
  EXPECT_NE(UsageOf(St, EfiBootServicesData), UINT32_MAX);
}

TEST_F(HostHobListTest, UsageTableCountsThePagesHandedOutPerType) {
  const UINT32 Before = UsageOf(St, EfiLoaderData);
  ASSERT_NE(Before, UINT32_MAX);
  EFI_PHYSICAL_ADDRESS Pages = 0;
  ASSERT_EQ(Bs->AllocatePages(AllocateAnyPages, EfiLoaderData, 7, &Pages), EFI_SUCCESS);
  EXPECT_EQ(UsageOf(St, EfiLoaderData), Before + 7);
  // Frees the second and third of the seven pages, which shows that freeing part of a range lowers
  // the count by just that part: 7 - 2 = 5.
  ASSERT_EQ(Bs->FreePages(Pages + EFI_PAGE_SIZE, 2), EFI_SUCCESS);
  EXPECT_EQ(UsageOf(St, EfiLoaderData), Before + 5);
  // Pool is charged to pages of its type.
  const UINT32 RuntimeBefore = UsageOf(St, EfiRuntimeServicesData);
  VOID *Block = nullptr;
  ASSERT_EQ(Bs->AllocatePool(EfiRuntimeServicesData, 40 * EFI_PAGE_SIZE, &Block), EFI_SUCCESS);
  // At least 40 pages, because the charge may be larger than the block itself; after FreePool it
  // must be back at exactly the old value.
  EXPECT_GE(UsageOf(St, EfiRuntimeServicesData), RuntimeBefore + 40);
  ASSERT_EQ(Bs->FreePool(Block), EFI_SUCCESS);
  EXPECT_EQ(UsageOf(St, EfiRuntimeServicesData), RuntimeBefore);
}

TEST_F(HostHobListTest, LastRunsVariableFeedsTheGuidHob) {
  const std::string Store = TempPath("hob-vars");
  // A store left behind by an earlier run could hold the variable, and then the first start would
  // not show the defaults.
  std::remove(Store.c_str());
  ServicesOptions With = Options();
  With.VariableStorePath = Store;
  Start(With);
  const std::vector<EFI_MEMORY_TYPE_INFORMATION> Defaults =
      MemoryTypesOf(static_cast<const UINT8 *>(ConfigurationTable(St, gEfiHobListGuid)));
  CHAR16 Name[] = EFI_MEMORY_TYPE_INFORMATION_VARIABLE_NAME;
  // Without the non-volatile attribute the variable would not reach the store and the next start
  // could not read it.
  const UINT32 Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  std::vector<EFI_MEMORY_TYPE_INFORMATION> Saved = {{EfiLoaderData, 0x1234}, {EfiMaxMemoryType, 0}};
  ASSERT_EQ(Rt->SetVariable(Name, &gEfiMemoryTypeInformationGuid, Attributes, Saved.size() * 8, Saved.data()),
            EFI_SUCCESS);
  Start(With);  // the next run
  EXPECT_TRUE(SameTypes(MemoryTypesOf(static_cast<const UINT8 *>(ConfigurationTable(St, gEfiHobListGuid))), Saved));
  EXPECT_NE(UsageOf(St, EfiLoaderData), UINT32_MAX);
  EXPECT_EQ(UsageOf(St, EfiBootServicesData), UINT32_MAX);  // only the listed types

  // A damaged variable (no end record): the defaults, with a note.
  std::vector<EFI_MEMORY_TYPE_INFORMATION> Damaged = {{EfiLoaderData, 1}, {EfiLoaderCode, 2}};
  ASSERT_EQ(Rt->SetVariable(Name, &gEfiMemoryTypeInformationGuid, Attributes, Damaged.size() * 8, Damaged.data()),
            EFI_SUCCESS);
  Start(With);
  // Compared with the list of the first start, taken before the variable existed.
  EXPECT_TRUE(SameTypes(MemoryTypesOf(static_cast<const UINT8 *>(ConfigurationTable(St, gEfiHobListGuid))), Defaults));
  EXPECT_NE(DebugLogText().find("MemoryTypeInformation is not a list of memory types"), std::string::npos);
  // The services are stopped before their store is removed.
  ServicesShutdown();
  std::remove(Store.c_str());
  std::remove((Store + ".corrupt").c_str());
}

TEST_F(HostHobListTest, AFileListIsPublishedByteForByteWithItsAddresses) {
  ServicesOptions With = Options();
  With.HobList = QemuLikeList();
  Start(With);
  const auto *List = static_cast<const UINT8 *>(ConfigurationTable(St, gEfiHobListGuid));
  ASSERT_NE(List, nullptr);
  // HOB lengths are multiples of 8, so a start aligned to 8 keeps every HOB in the list aligned
  // for its 64-bit fields.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(List) % 8, 0U);
  ASSERT_EQ(std::memcmp(List, With.HobList.data(), With.HobList.size()), 0);
  EFI_HOB_HANDOFF_INFO_TABLE Handoff;
  std::memcpy(&Handoff, List, sizeof(Handoff));
  EXPECT_EQ(Handoff.EfiEndOfHobList, 0x7F000188U);  // as the PEI phase wrote it
  // The usage table lists the file's memory types.
  EXPECT_NE(UsageOf(St, EfiACPIMemoryNVS), UINT32_MAX);
  // kQemuTypes has no EfiLoaderCode, so the default types must not have been mixed in.
  EXPECT_EQ(UsageOf(St, EfiLoaderCode), UINT32_MAX);

  // A damaged list never becomes the table.
  With.HobList.resize(With.HobList.size() - 8);
  // Cutting 8 bytes off removes the end HOB. The services must refuse to start instead of falling
  // back to their own list.
  EXPECT_EQ(ServicesInit(With), nullptr);
  EXPECT_NE(DebugLogText().find("no end HOB at offset 0x188"), std::string::npos);
  // Leaves the fixture with running services again after the refused start.
  Start(Options());
}

}  // namespace
}  // namespace kapuhost::testing
