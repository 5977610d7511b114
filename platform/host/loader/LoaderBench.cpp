// Figures for kapu-host images: load + start + exit of a 1 MiB image with 8192 base relocations,
// protocol lookups per second (LocateProtocol and HandleProtocol over 1,000 handles with 10
// protocols each), and the cost of one trapped port instruction ("out dx, al", and "rep outsb"
// per call and per byte).
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "library/cpu/CpuHostPorts.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/loader/HostLoader.h"
#include "platform/host/loader/TestImageBuilder.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/traps/HostTraps.h"

// Measures three separate costs and prints them: running an image from load to end, looking up
// protocols, and trapping port instructions. Each measurement brings up the services or traps it
// needs and takes them down again, so they run one after another with no shared state. Test data
// is prepared before the clock starts, so that only the measured calls count. Address sanitizer is
// told to leave SIGSEGV alone, because a port instruction in user mode arrives as that signal.
extern "C" const char *__asan_default_options() { return "handle_segv=0:allow_user_segv_handler=1"; }

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration Elapsed) { return std::chrono::duration<double, std::micro>(Elapsed).count(); }

std::vector<uint8_t> MegabyteImage() {
  using namespace kapuhost::testimage;
  Recipe Image;
  // Only the first three bytes are meant to run; the rest is there to give the loader a full 1 MiB
  // to map.
  std::vector<uint8_t> Code(1024 * 1024, 0x90);
  const uint8_t ReturnZero[] = {0x31, 0xC0, 0xC3};  // xor eax, eax; ret
  std::memcpy(Code.data(), ReturnZero, sizeof ReturnZero);
  Image.Sections.push_back({".text", Code, kText});
  // 8192 pointers of 8 bytes fill 64 KiB, which is 16 pages with 512 pointers each.
  constexpr unsigned kPointers = 8192;
  std::vector<uint8_t> Data(kPointers * 8);
  for (unsigned Index = 0; Index < kPointers; Index++) {
    // Each pointer holds the address of the start of .text as it would be at the preferred base,
    // so that relocating it has a meaningful result.
    Put64(Data, Index * 8, Image.PreferredBase + 0x1000);
  }
  // Gives 0x101000, right behind the code. The relocation blocks below name this RVA, so it must
  // agree with where Build puts the section.
  const uint32_t DataRva = 0x1000 + 1024 * 1024;
  Image.Sections.push_back({".data", Data, kData});
  std::vector<uint8_t> Relocations;
  for (unsigned Page = 0; Page < kPointers * 8 / 4096; Page++) {
    std::vector<uint16_t> Entries;
    for (unsigned Slot = 0; Slot < 512; Slot++) {
      // The top four bits hold the relocation type, 10 for a 64-bit address, and the low twelve
      // the offset in the page. The last slot gives 511 * 8 = 0xFF8, so the entry is 0xAFF8.
      Entries.push_back(static_cast<uint16_t>((10 << 12) | (Slot * 8)));
    }
    // A twelve-bit offset reaches only one page, so every page needs a block of its own.
    std::vector<uint8_t> Block = RelocationBlock(DataRva + Page * 4096, Entries);
    Relocations.insert(Relocations.end(), Block.begin(), Block.end());
  }
  const uint32_t RelocationRva = DataRva + kPointers * 8;
  Image.Sections.push_back({".reloc", Relocations, kReadOnly});
  // Data directory 5 is the base relocation table in the PE format.
  Image.Directories.push_back({5, RelocationRva, static_cast<uint32_t>(Relocations.size())});
  return Build(Image);
}

void ImageFigures() {
  EFI_SYSTEM_TABLE *St = kapuhost::ServicesInit({});
  kapuhost::ImageServicesInstall(St);
  const std::vector<uint8_t> File = MegabyteImage();
  constexpr int kRuns = 200;
  Clock::duration Total{};
  for (int Run = 0; Run < kRuns; Run++) {
    const Clock::time_point Start = Clock::now();
    EFI_HANDLE Image = nullptr;
    // StartImage is called only if the load worked. The image is an application, so its return
    // also unloads it and each run starts with the same free memory.
    if (St->BootServices->LoadImage(FALSE, kapuhost::PlatformImageHandle(), nullptr, const_cast<uint8_t *>(File.data()),
                                    File.size(), &Image) != EFI_SUCCESS ||
        St->BootServices->StartImage(Image, nullptr, nullptr) != EFI_SUCCESS) {
      std::printf("image run failed\n");
      return;
    }
    Total += Clock::now() - Start;
  }
  std::printf("image load+start+exit (1 MiB, 8192 relocations): %.1f us\n", Microseconds(Total) / kRuns);
  kapuhost::ImageServicesShutdown();
  kapuhost::ServicesShutdown();
}

// 1,000 handles with 10 protocols each, every protocol its own GUID: LocateProtocol has to find
// one GUID among 10,000, HandleProtocol one interface on one handle. Lookups follow a fixed
// pseudo-random order, and each result is checked against the interface that was installed.
bool ProtocolFigures() {
  EFI_SYSTEM_TABLE *St = kapuhost::ServicesInit({});
  EFI_BOOT_SERVICES *Bs = St->BootServices;
  constexpr unsigned kHandles = 1000, kPerHandle = 10, kProtocols = kHandles * kPerHandle;
  // Sized once and never grown, because addresses of the elements are handed to the services and
  // compared later. The bytes in Interfaces are never read; they only supply distinct pointers.
  std::vector<EFI_GUID> Guids(kProtocols);
  std::vector<uint8_t> Interfaces(kProtocols);
  std::vector<EFI_HANDLE> Handles(kHandles, nullptr);
  for (unsigned Index = 0; Index < kProtocols; Index++) {
    // The index goes into both the first field and the last two bytes, which makes every GUID
    // unique. Index 9999 is 0x270F, so its GUID starts with 0x5A0C270F and ends in 0x27, 0x0F.
    Guids[Index] = {
        0x5A0C0000u + Index,
        0x3B71,
        0x4E2D,
        {0x9F, 0x44, 0x1C, 0x6B, 0xA8, 0x02, static_cast<uint8_t>(Index >> 8), static_cast<uint8_t>(Index)}};
  }
  for (unsigned Handle = 0; Handle < kHandles; Handle++) {
    for (unsigned Slot = 0; Slot < kPerHandle; Slot++) {
      const unsigned Index = Handle * kPerHandle + Slot;
      // The handle is null for its first slot, which creates it; the other nine protocols are
      // added to that same handle.
      if (Bs->InstallProtocolInterface(&Handles[Handle], &Guids[Index], EFI_NATIVE_INTERFACE, &Interfaces[Index]) !=
          EFI_SUCCESS) {
        std::printf("protocol install failed\n");
        kapuhost::ServicesShutdown();
        return false;
      }
    }
  }
  constexpr unsigned kLookups = 1000000;
  std::vector<unsigned> Order(kLookups);
  uint32_t Seed = 12345;
  for (unsigned &Each : Order) {
    // The unsigned multiplication wraps at 32 bits on purpose. The low bits of such a generator
    // repeat quickly, so the next line drops eight: the first seed becomes 87628868, and 342300 %
    // 10000 gives index 2300.
    Seed = Seed * 1664525u + 1013904223u;
    Each = (Seed >> 8) % kProtocols;
  }
  unsigned Wrong = 0;
  Clock::time_point Start = Clock::now();
  for (unsigned Index : Order) {
    VOID *Interface = nullptr;
    // Adds one for a failed call or a wrong pointer. The check is part of the timed loop, so its
    // small cost is included in the figure.
    Wrong += Bs->LocateProtocol(&Guids[Index], nullptr, &Interface) != EFI_SUCCESS || Interface != &Interfaces[Index];
  }
  const double LocateSeconds = Microseconds(Clock::now() - Start) / 1e6;
  Start = Clock::now();
  for (unsigned Index : Order) {
    VOID *Interface = nullptr;
    // Dividing by the protocols per handle recovers the owner: index 2300 belongs to handle 230.
    Wrong += Bs->HandleProtocol(Handles[Index / kPerHandle], &Guids[Index], &Interface) != EFI_SUCCESS ||
             Interface != &Interfaces[Index];
  }
  const double HandleSeconds = Microseconds(Clock::now() - Start) / 1e6;
  kapuhost::ServicesShutdown();
  // Speeds are printed only if all two million lookups were right.
  if (Wrong != 0) {
    std::printf("protocol lookups: %u of %u gave the wrong interface\n", Wrong, 2 * kLookups);
    return false;
  }
  std::printf(
      "protocol lookups (%u handles x %u protocols): LocateProtocol %.0f per second, HandleProtocol %.0f per second\n",
      kHandles, kPerHandle, kLookups / LocateSeconds, kLookups / HandleSeconds);
  return true;
}

void TrapFigures() {
  kapuhost::TrapsInstall({});
  // Both callbacks do next to nothing, so the figures show the cost of the trap and not of a
  // device.
  cpuhost::SetPortHandler(
      0x80, [](uint16_t, unsigned) { return 0u; }, [](uint16_t, unsigned, uint32_t) {});
  // void OutLoop(unsigned Count): mov edx, 0x80; mov ecx, edi; 1: out dx, al; dec ecx; jnz 1b; ret
  // void RepOuts(void *Buffer, uint64_t Count): mov rcx, rsi; mov rsi, rdi; mov edx, 0x80; rep outsb; ret
  const uint8_t Code[] = {0xBA, 0x80, 0x00, 0x00, 0x00, 0x89, 0xF9, 0xEE, 0xFF, 0xC9, 0x75, 0xFB, 0xC3, 0x90,
                          0x48, 0x89, 0xF1, 0x48, 0x89, 0xFE, 0xBA, 0x80, 0x00, 0x00, 0x00, 0xF3, 0x6E, 0xC3};
  // The page is writable while the code is copied in and executable only after that, never both at
  // once.
  void *Memory = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  std::memcpy(Memory, Code, sizeof Code);
  mprotect(Memory, 4096, PROT_READ | PROT_EXEC);
  kapuhost::RegisterImageRange(Memory, 4096, "Bench.efi");
  // Count must not be zero: the loop decrements after the first output, so zero would wrap and run
  // 2^32 times.
  auto OutLoop = reinterpret_cast<void (*)(unsigned)>(Memory);
  // The first routine is 13 bytes long and one byte of padding follows, so the second starts at
  // offset 14.
  auto RepOuts = reinterpret_cast<void (*)(const void *, uint64_t)>(static_cast<uint8_t *>(Memory) + 14);

  constexpr unsigned kOuts = 100000;
  Clock::time_point Start = Clock::now();
  OutLoop(kOuts);
  std::printf("trapped out dx, al: %.2f us per instruction\n", Microseconds(Clock::now() - Start) / kOuts);

  constexpr unsigned kCalls = 10000, kBytes = 4096;
  std::vector<uint8_t> Buffer(kBytes, 'x');
  Start = Clock::now();
  for (unsigned Call = 0; Call < kCalls; Call++) {
    // Each call executes a single rep outsb, so the time per call is also the time per
    // instruction.
    RepOuts(Buffer.data(), kBytes);
  }
  const double PerCall = Microseconds(Clock::now() - Start) / kCalls;
  // Converts microseconds per call to nanoseconds per byte; 8.192 us for 4096 bytes would be 2.0
  // ns.
  std::printf("trapped rep outsb of %u bytes: %.2f us per instruction, %.1f ns per byte\n", kBytes, PerCall,
              PerCall * 1000 / kBytes);
  // Removed before the page is unmapped, so the registered range never names memory that is gone.
  kapuhost::UnregisterImageRange(Memory);
  munmap(Memory, 4096);
  kapuhost::TrapsUninstall();
}

}  // namespace

int main() {
  kapuhost::DebugLogOpen("");
  ImageFigures();
  // The result is kept until the end, so that the trap figures are still printed when a lookup was
  // wrong and the exit status reports it afterwards.
  const bool LookupsRight = ProtocolFigures();
  TrapFigures();
  return LookupsRight ? 0 : 1;
}
