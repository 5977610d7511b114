// The ECAM window as memory an image can dereference: 256 MiB below 4 GiB, reserved where the
// host leaves it free. Once the space is built every bus is a private copy of one 1 MiB run of
// 0xFF (so absent functions cost nothing), and each function of the window's segment keeps its
// bytes in its own page of it: a direct read or write, the root bridge, CPU I/O 2 and the ports
// all reach the same copy.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/host/pci/PciInternal.h"
#include "platform/host/services/HostServices.h"

namespace kapuhost::pci {
namespace {

// Tried in order; the last two sit below AddressSanitizer's shadow, beside the page arena's places.
constexpr uint64_t kEcamPlaces[] = {kEcamDefaultBase, 0xE0000000ull, 0x60000000ull, 0x50000000ull};
constexpr uint64_t kBusBytes = 1ull << 20;

struct EcamPlace {
  bool Decided = false;
  bool Reserved = false;
  bool Filled = false;
  uint64_t Base = kEcamDefaultBase;
};
EcamPlace mPlace;

void Decide() {
  mPlace = EcamPlace{};
  mPlace.Decided = true;
  for (uint64_t Candidate : kEcamPlaces) {
    void *Got = mmap(reinterpret_cast<void *>(Candidate), kEcamBytes, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (Got == MAP_FAILED) continue;
    if (reinterpret_cast<uint64_t>(Got) != Candidate) {  // a kernel that took it as a hint
      munmap(Got, kEcamBytes);
      continue;
    }
    mPlace.Base = Candidate;
    mPlace.Reserved = true;
    return;
  }
}

}  // namespace

uint64_t EcamBase() {
  if (!mPlace.Decided) Decide();
  return mPlace.Base;
}

bool EcamMapped() { return mPlace.Filled; }

bool EcamFill(uint16_t Segment) {
  EcamBase();
  if (!mPlace.Reserved || mPlace.Filled) return mPlace.Filled;
  const int Bus = memfd_create("kapu-ecam-bus", MFD_CLOEXEC);
  if (Bus < 0) return false;
  std::vector<uint8_t> AllOnes(kBusBytes, 0xFF);
  bool Done = ftruncate(Bus, off_t(kBusBytes)) == 0 && pwrite(Bus, AllOnes.data(), kBusBytes, 0) == ssize_t(kBusBytes);
  for (uint64_t Offset = 0; Done && Offset < kEcamBytes; Offset += kBusBytes) {
    void *At = reinterpret_cast<void *>(mPlace.Base + Offset);
    Done = mmap(At, kBusBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, Bus, 0) == At;
  }
  close(Bus);
  if (!Done) {
    // Back to the bare reservation: nothing of the window is reachable directly.
    mmap(reinterpret_cast<void *>(mPlace.Base), kEcamBytes, PROT_NONE,
         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    return false;
  }
  for (auto &[Key, Function] : Functions()) {
    if (Function->Address.Segment != Segment) continue;
    auto *Page = reinterpret_cast<uint8_t *>(mPlace.Base + Function->Address.EcamOffset());
    std::memcpy(Page, Function->Bytes, kConfigBytes);
    Function->Bytes = Page;
  }
  mPlace.Filled = true;
  return true;
}

void EcamRelease() {
  if (mPlace.Reserved) munmap(reinterpret_cast<void *>(mPlace.Base), kEcamBytes);
  mPlace = EcamPlace{};
}

}  // namespace kapuhost::pci
