// The page table CR3 names: kapu-host runs images with virtual and physical addresses equal, so
// what an OS loader reads through CR3 maps the lower half of the address space to itself.
#include <sys/mman.h>

#include "platform/host/traps/TrapDecode.h"

namespace kapuhost::traps {
namespace {

constexpr uint64_t kPresent = 1u << 0, kWritable = 1u << 1, kLargePage = 1u << 7;
constexpr unsigned kEntries = 512;
constexpr unsigned kLowerHalfEntries = 256;  // each top-level entry covers 512 GiB
constexpr uint64_t kPageSize = 4096;

uint64_t BuildTable() {
  const size_t Size = (1 + kLowerHalfEntries) * kPageSize;
  void *Memory = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Memory == MAP_FAILED) {
    return 0;
  }
  auto *Root = static_cast<uint64_t *>(Memory);
  for (uint64_t Top = 0; Top < kLowerHalfEntries; Top++) {
    uint64_t *Directory = Root + (1 + Top) * kEntries;
    for (uint64_t Entry = 0; Entry < kEntries; Entry++) {
      Directory[Entry] = (Top << 39 | Entry << 30) | kPresent | kWritable | kLargePage;
    }
    Root[Top] = reinterpret_cast<uint64_t>(Directory) | kPresent | kWritable;
  }
  // Read-only from here on: what an image writes into it would change nothing.
  mprotect(Memory, Size, PROT_READ);
  return reinterpret_cast<uint64_t>(Root);
}

}  // namespace

uint64_t IdentityPageTableRoot() {
  static const uint64_t Root = BuildTable();
  return Root;
}

}  // namespace kapuhost::traps
