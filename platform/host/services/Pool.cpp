// AllocatePool/FreePool on the host heap, 16-byte aligned, with every live block tracked so a
// free of an unknown pointer is refused loudly and leaks can be counted.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/host/services/ServicesInternal.h"

namespace kapuhost {
namespace {

struct PoolBlock {
  UINTN Size;
  EFI_MEMORY_TYPE Type;
};
std::unordered_map<VOID *, PoolBlock> *mBlocks = nullptr;

constexpr UINTN kPoolAlignment = 16;
constexpr UINT8 kFreshPoolByte = 0xAF;  // fresh pool is not zeroed: make reliance on it visible

}  // namespace

size_t LivePoolAllocations() { return mBlocks == nullptr ? 0 : mBlocks->size(); }

namespace internal {

void PoolInit() {
  PoolShutdown();
  mBlocks = new std::unordered_map<VOID *, PoolBlock>();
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
  UINTN Rounded = Size == 0 ? kPoolAlignment : (Size + kPoolAlignment - 1) & ~(kPoolAlignment - 1);
  VOID *Block = std::aligned_alloc(kPoolAlignment, Rounded);
  if (Block == nullptr) {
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
  mBlocks->erase(Found);
  std::free(Buffer);
  return EFI_SUCCESS;
}

}  // namespace internal
}  // namespace kapuhost
