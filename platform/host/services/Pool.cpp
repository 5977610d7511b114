// AllocatePool/FreePool on the host heap, 16-byte aligned, with every live block tracked so a
// free of an unknown pointer is refused loudly and leaks can be counted.
//
// Pool and pages share one budget, the arena: the bytes of live blocks of each type are charged
// to pages of that type taken from the arena in chunks, which the memory map shows. The blocks
// themselves stay on the host heap, where the sanitizers watch them.
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

#include "platform/host/services/ServicesInternal.h"

namespace kapuhost {
namespace {

struct PoolBlock {
  UINTN Size;
  EFI_MEMORY_TYPE Type;
};
std::unordered_map<VOID *, PoolBlock> *mBlocks = nullptr;

// The arena pages charged for the pool blocks of one memory type.
struct PoolCharge {
  UINT64 UsedBytes = 0;
  UINT64 ChargedBytes = 0;
  std::vector<std::pair<EFI_PHYSICAL_ADDRESS, UINTN>> Chunks;  // start, pages; the newest last
};
std::map<UINT32, PoolCharge> *mCharges = nullptr;

constexpr UINTN kPoolAlignment = 16;
constexpr UINTN kPoolChunkPages = 16;   // charged at a time, so small blocks do not each change the map
constexpr UINT8 kFreshPoolByte = 0xAF;  // fresh pool is not zeroed: make reliance on it visible

UINTN RoundedSize(UINTN Size) {
  return Size == 0 ? kPoolAlignment : (Size + kPoolAlignment - 1) & ~(kPoolAlignment - 1);
}

bool Charge(EFI_MEMORY_TYPE Type, UINT64 Bytes) {
  PoolCharge &Account = (*mCharges)[Type];
  if (Account.UsedBytes + Bytes > Account.ChargedBytes) {
    const UINTN Short = EFI_SIZE_TO_PAGES(Account.UsedBytes + Bytes - Account.ChargedBytes);
    UINTN Pages = Short > kPoolChunkPages ? Short : kPoolChunkPages;
    EFI_PHYSICAL_ADDRESS Address = 0;
    if (internal::AllocatePagesInternal(AllocateAnyPages, Type, Pages, &Address) != EFI_SUCCESS) {
      Pages = Short;
      if (Pages == kPoolChunkPages ||
          internal::AllocatePagesInternal(AllocateAnyPages, Type, Pages, &Address) != EFI_SUCCESS) {
        return false;
      }
    }
    Account.Chunks.emplace_back(Address, Pages);
    Account.ChargedBytes += EFI_PAGES_TO_SIZE(Pages);
  }
  Account.UsedBytes += Bytes;
  return true;
}

// Gives the newest chunks back while they are not needed and more than a chunk's worth would be
// left unused, so a block freed and allocated again at a chunk boundary does not change the map
// each time.
void Uncharge(EFI_MEMORY_TYPE Type, UINT64 Bytes) {
  PoolCharge &Account = (*mCharges)[Type];
  Account.UsedBytes -= Bytes;
  while (!Account.Chunks.empty()) {
    const auto [Address, Pages] = Account.Chunks.back();
    if (Account.ChargedBytes - EFI_PAGES_TO_SIZE(Pages) < Account.UsedBytes ||
        Account.ChargedBytes - Account.UsedBytes <= EFI_PAGES_TO_SIZE(kPoolChunkPages)) {
      break;
    }
    internal::FreePagesInternal(Address, Pages);
    Account.ChargedBytes -= EFI_PAGES_TO_SIZE(Pages);
    Account.Chunks.pop_back();
  }
}

}  // namespace

size_t LivePoolAllocations() { return mBlocks == nullptr ? 0 : mBlocks->size(); }

namespace internal {

void PoolInit() {
  PoolShutdown();
  mBlocks = new std::unordered_map<VOID *, PoolBlock>();
  mCharges = new std::map<UINT32, PoolCharge>();
}

void PoolShutdown() {
  if (mBlocks == nullptr) {
    return;
  }
  for (auto &Entry : *mBlocks) {
    std::free(Entry.first);
  }
  delete mBlocks;
  mBlocks = nullptr;
  delete mCharges;  // the charged pages go with the arena
  mCharges = nullptr;
}

bool IsValidAllocationType(EFI_MEMORY_TYPE Type) {
  if (Type >= EfiMaxMemoryType && Type <= 0x6FFFFFFF) {
    return false;
  }
  return Type != EfiConventionalMemory && Type != EfiPersistentMemory && Type != EfiUnacceptedMemoryType;
}

static VOID *AllocateBlock(EFI_MEMORY_TYPE Type, UINTN Size) {
  if (mBlocks == nullptr || Size > (UINT64_MAX >> 1)) {
    return nullptr;
  }
  UINTN Rounded = RoundedSize(Size);
  if (!Charge(Type, Rounded)) {
    return nullptr;
  }
  VOID *Block = std::aligned_alloc(kPoolAlignment, Rounded);
  if (Block == nullptr) {
    Uncharge(Type, Rounded);
    return nullptr;
  }
  std::memset(Block, kFreshPoolByte, Rounded);
  (*mBlocks)[Block] = PoolBlock{Size, Type};
  return Block;
}

VOID *AllocatePoolInternal(UINTN Size) { return AllocateBlock(EfiBootServicesData, Size); }

EFI_STATUS EFIAPI BsAllocatePool(EFI_MEMORY_TYPE PoolType, UINTN Size, VOID **Buffer) {
  if (!ServiceEntry("AllocatePool")) {
    return EFI_UNSUPPORTED;
  }
  if (Buffer == nullptr || !IsValidAllocationType(PoolType)) {
    return EFI_INVALID_PARAMETER;
  }
  *Buffer = AllocateBlock(PoolType, Size);
  return *Buffer == nullptr ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI BsFreePool(VOID *Buffer) {
  if (!ServiceEntry("FreePool")) {
    return EFI_UNSUPPORTED;
  }
  if (mBlocks == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  auto Found = mBlocks->find(Buffer);
  if (Found == mBlocks->end()) {
    Note("FreePool of " + HexText(reinterpret_cast<uintptr_t>(Buffer)) +
         ", which is not a live pool block (double free or a foreign pointer)");
    return EFI_INVALID_PARAMETER;
  }
  const PoolBlock Block = Found->second;
  mBlocks->erase(Found);
  std::free(Buffer);
  Uncharge(Block.Type, RoundedSize(Block.Size));
  return EFI_SUCCESS;
}

}  // namespace internal
}  // namespace kapuhost
