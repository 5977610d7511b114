// The HOB list of the configuration table: kapu-host's own (the hand-off HOB with the boot mode,
// the arena as system memory, a CPU HOB, the memory type information, the end HOB), or the bytes
// of a checked --hob-list file, copied as they are into pages of their own.
#include <cstring>

#include "Pi/PiHob.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

// Produces the HOB list in freshly allocated pages and returns its address, or 0 on failure.
// BuildHobList takes one of two paths: with no list in the options, BuildOwnList lays out five
// HOBs back to back; otherwise the given bytes are checked and copied. Either path also yields the
// memory type information, which has to be accepted by MemoryUsageInit before the address is
// returned.
bool Allocate(size_t Bytes, EFI_PHYSICAL_ADDRESS *Address) {
  return AllocatePagesInternal(AllocateAnyPages, EfiBootServicesData, EFI_SIZE_TO_PAGES(Bytes), Address) == EFI_SUCCESS;
}

EFI_PHYSICAL_ADDRESS BuildOwnList(UINT32 BootMode, const std::vector<EFI_MEMORY_TYPE_INFORMATION> &Types) {
  const size_t TypesBytes = Types.size() * sizeof(EFI_MEMORY_TYPE_INFORMATION);
  // The GUID HOB is a 24-byte header followed by 8 bytes per entry, so three entries make 48
  // bytes.
  const size_t GuidHobBytes = sizeof(EFI_HOB_GUID_TYPE) + TypesBytes;
  static_assert(sizeof(EFI_MEMORY_TYPE_INFORMATION) % 8 == 0, "the GUID HOB stays a multiple of 8 bytes");
  const size_t Bytes = sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + sizeof(EFI_HOB_RESOURCE_DESCRIPTOR) + sizeof(EFI_HOB_CPU) +
                       GuidHobBytes + sizeof(EFI_HOB_GENERIC_HEADER);
  EFI_PHYSICAL_ADDRESS Address = 0;
  if (!Allocate(Bytes, &Address)) {
    return 0;
  }
  auto *Cursor = reinterpret_cast<UINT8 *>(Address);
  // Fields that are not set below, such as the reserved ones and the resource owner, rely on this
  // zero fill.
  std::memset(Cursor, 0, Bytes);
  uint64_t ArenaBase = 0;
  uint64_t ArenaBytes = 0;
  ArenaRange(&ArenaBase, &ArenaBytes);

  auto *Handoff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Cursor);
  Handoff->Header = {EFI_HOB_TYPE_HANDOFF, sizeof(*Handoff), 0};
  Handoff->Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  Handoff->BootMode = BootMode;
  Handoff->EfiMemoryTop = ArenaBase + ArenaBytes;
  Handoff->EfiMemoryBottom = ArenaBase;
  Handoff->EfiFreeMemoryTop = Address;
  Handoff->EfiFreeMemoryBottom = ArenaBase;
  Cursor += sizeof(*Handoff);

  auto *Memory = reinterpret_cast<EFI_HOB_RESOURCE_DESCRIPTOR *>(Cursor);
  Memory->Header = {EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, sizeof(*Memory), 0};
  Memory->ResourceType = EFI_RESOURCE_SYSTEM_MEMORY;
  Memory->ResourceAttribute = 0x07;  // present, initialized, tested
  Memory->PhysicalStart = ArenaBase;
  Memory->ResourceLength = ArenaBytes;
  Cursor += sizeof(*Memory);

  auto *Cpu = reinterpret_cast<EFI_HOB_CPU *>(Cursor);
  Cpu->Header = {EFI_HOB_TYPE_CPU, sizeof(*Cpu), 0};
  // Address widths in bits: 48 for memory and 16 for I/O.
  Cpu->SizeOfMemorySpace = 48;
  Cpu->SizeOfIoSpace = 16;
  Cursor += sizeof(*Cpu);

  auto *Guid = reinterpret_cast<EFI_HOB_GUID_TYPE *>(Cursor);
  // The length covers the entries as well as the header, so a reader that steps by HobLength lands
  // on the end HOB.
  Guid->Header = {EFI_HOB_TYPE_GUID_EXTENSION, static_cast<UINT16>(GuidHobBytes), 0};
  Guid->Name = gEfiMemoryTypeInformationGuid;
  std::memcpy(Cursor + sizeof(*Guid), Types.data(), TypesBytes);
  Cursor += GuidHobBytes;

  auto *End = reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Cursor);
  *End = {EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(*End), 0};
  // Filled in last, because the position of the end HOB depends on how many memory type entries
  // came before it.
  Handoff->EfiEndOfHobList = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(End);
  return Address;
}

// The memory type information of a checked list's GUID HOB, when it has a well-formed one.
bool MemoryTypesInList(const std::vector<uint8_t> &List, std::vector<EFI_MEMORY_TYPE_INFORMATION> &Types) {
  for (size_t Offset = 0; Offset + sizeof(EFI_HOB_GENERIC_HEADER) <= List.size();) {
    EFI_HOB_GENERIC_HEADER Header;
    // Copied out instead of read in place, since the byte vector promises no alignment for the HOB
    // structures.
    std::memcpy(&Header, List.data() + Offset, sizeof(Header));
    // A zero length would leave Offset where it is and the loop would never finish.
    if (Header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Header.HobLength == 0) {
      break;
    }
    if (Header.HobType == EFI_HOB_TYPE_GUID_EXTENSION && Header.HobLength >= sizeof(EFI_HOB_GUID_TYPE)) {
      EFI_HOB_GUID_TYPE Guid;
      std::memcpy(&Guid, List.data() + Offset, sizeof(Guid));
      if (GuidEqual(Guid.Name, gEfiMemoryTypeInformationGuid)) {
        // The first matching HOB decides. If its data is rejected the result is false, and later
        // HOBs are not tried.
        return ReadMemoryTypeInformation(List.data() + Offset + sizeof(Guid), Header.HobLength - sizeof(Guid), Types);
      }
    }
    Offset += Header.HobLength;
  }
  return false;
}

}  // namespace

EFI_PHYSICAL_ADDRESS BuildHobList(const ServicesOptions &Options) {
  if (Options.HobList.empty()) {
    std::vector<EFI_MEMORY_TYPE_INFORMATION> Types = LastRunMemoryTypes();
    EFI_PHYSICAL_ADDRESS List = BuildOwnList(Options.BootMode, Types);
    // MemoryUsageInit gets the same entries that were written into the list, so both agree. It is
    // not called when the list could not be built.
    return List != 0 && MemoryUsageInit(Types) ? List : 0;
  }
  std::string Error;
  // Comes before the copy and before MemoryTypesInList, which trusts the HOB lengths it finds.
  if (!CheckHobList(Options.HobList.data(), Options.HobList.size(), Error)) {
    Note(Error);
    return 0;
  }
  EFI_PHYSICAL_ADDRESS List = 0;
  if (!Allocate(Options.HobList.size(), &List)) {
    return 0;
  }
  std::memcpy(reinterpret_cast<VOID *>(List), Options.HobList.data(), Options.HobList.size());
  std::vector<EFI_MEMORY_TYPE_INFORMATION> Types;
  if (!MemoryTypesInList(Options.HobList, Types)) {
    // A list without usable memory type information is still published unchanged; just the usage
    // tracking falls back to the defaults.
    Types = DefaultMemoryTypes();
  }
  return MemoryUsageInit(Types) ? List : 0;
}

}  // namespace kapuhost::internal
