// Memory type information: the pages per type a boot is expected to use, from the variable the
// last run left (else defaults), and the configuration table that tells how many pages of each of
// those types are handed out now (kept current at every change of the memory map).
#include <cstring>

#include "Pi/PiHob.h"
#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

constexpr EFI_MEMORY_TYPE_INFORMATION kDefaultMemoryTypes[] = {
    {EfiACPIReclaimMemory, 0x40},    {EfiACPIMemoryNVS, 0x80},
    {EfiReservedMemoryType, 0x100},  {EfiRuntimeServicesData, 0x100},
    {EfiRuntimeServicesCode, 0x100}, {EfiBootServicesCode, 0x800},
    {EfiBootServicesData, 0x2000},   {EfiLoaderCode, 0x100},
    {EfiLoaderData, 0x100},          {EfiMaxMemoryType, 0}};
constexpr size_t kMaxMemoryTypeRecords = 64;

EFI_MEMORY_TYPE_INFORMATION *mUsage = nullptr;  // in boot-services pages, ended by EfiMaxMemoryType
size_t mUsageRecords = 0;

}  // namespace

bool ReadMemoryTypeInformation(const UINT8 *Data, size_t Size, std::vector<EFI_MEMORY_TYPE_INFORMATION> &Types) {
  if (Size < sizeof(EFI_MEMORY_TYPE_INFORMATION) || Size % sizeof(EFI_MEMORY_TYPE_INFORMATION) != 0 ||
      Size / sizeof(EFI_MEMORY_TYPE_INFORMATION) > kMaxMemoryTypeRecords) {
    return false;
  }
  std::vector<EFI_MEMORY_TYPE_INFORMATION> Read(Size / sizeof(EFI_MEMORY_TYPE_INFORMATION));
  std::memcpy(Read.data(), Data, Size);
  for (size_t Index = 0; Index < Read.size(); ++Index) {
    const bool Last = Index + 1 == Read.size();
    if ((Read[Index].Type == EfiMaxMemoryType) != Last || Read[Index].Type > EfiMaxMemoryType) {
      return false;
    }
  }
  Types = Read;
  return true;
}

std::vector<EFI_MEMORY_TYPE_INFORMATION> DefaultMemoryTypes() {
  return {std::begin(kDefaultMemoryTypes), std::end(kDefaultMemoryTypes)};
}

std::vector<EFI_MEMORY_TYPE_INFORMATION> LastRunMemoryTypes() {
  UINT8 Data[kMaxMemoryTypeRecords * sizeof(EFI_MEMORY_TYPE_INFORMATION)];
  UINTN Size = sizeof(Data);
  UINT32 Attributes = 0;
  CHAR16 Name[] = EFI_MEMORY_TYPE_INFORMATION_VARIABLE_NAME;
  std::vector<EFI_MEMORY_TYPE_INFORMATION> Types;
  EFI_STATUS Status = RtGetVariable(Name, &gEfiMemoryTypeInformationGuid, &Attributes, &Size, Data);
  if (Status == EFI_SUCCESS && ReadMemoryTypeInformation(Data, Size, Types)) {
    return Types;
  }
  if (Status != EFI_NOT_FOUND) {
    Note("the variable MemoryTypeInformation is not a list of memory types; the defaults are used");
  }
  return DefaultMemoryTypes();
}

bool MemoryUsageInit(const std::vector<EFI_MEMORY_TYPE_INFORMATION> &Types) {
  mUsage = nullptr;
  mUsageRecords = 0;
  EFI_PHYSICAL_ADDRESS Address = 0;
  const size_t Bytes = Types.size() * sizeof(EFI_MEMORY_TYPE_INFORMATION);
  if (AllocatePagesInternal(AllocateAnyPages, EfiBootServicesData, EFI_SIZE_TO_PAGES(Bytes), &Address) != EFI_SUCCESS) {
    return false;
  }
  mUsage = reinterpret_cast<EFI_MEMORY_TYPE_INFORMATION *>(Address);
  std::memcpy(mUsage, Types.data(), Bytes);
  mUsageRecords = Types.size();
  MemoryUsageChanged();
  return true;
}

VOID *MemoryUsageTable() { return mUsage; }

void MemoryUsageChanged() {
  for (size_t Index = 0; Index + 1 < mUsageRecords; ++Index) {
    const UINT64 Pages = PagesHandedOut(mUsage[Index].Type);
    mUsage[Index].NumberOfPages = Pages > UINT32_MAX ? UINT32_MAX : static_cast<UINT32>(Pages);
  }
}

// The pages go with the arena.
void MemoryUsageShutdown() {
  mUsage = nullptr;
  mUsageRecords = 0;
}

}  // namespace kapuhost::internal
