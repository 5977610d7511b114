// Figures for kapu-host images: load + start + exit of a 1 MiB image with 8192 base relocations,
// and the cost of one trapped port instruction ("out dx, al", and "rep outsb" per call and per byte).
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

extern "C" const char *__asan_default_options() { return "handle_segv=0:allow_user_segv_handler=1"; }

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration Elapsed) { return std::chrono::duration<double, std::micro>(Elapsed).count(); }

std::vector<uint8_t> MegabyteImage() {
  using namespace kapuhost::testimage;
  Recipe Image;
  std::vector<uint8_t> Code(1024 * 1024, 0x90);
  const uint8_t ReturnZero[] = {0x31, 0xC0, 0xC3};  // xor eax, eax; ret
  std::memcpy(Code.data(), ReturnZero, sizeof ReturnZero);
  Image.Sections.push_back({".text", Code, kText});
  constexpr unsigned kPointers = 8192;
  std::vector<uint8_t> Data(kPointers * 8);
  for (unsigned Index = 0; Index < kPointers; Index++) {
    Put64(Data, Index * 8, Image.PreferredBase + 0x1000);
  }
  const uint32_t DataRva = 0x1000 + 1024 * 1024;
  Image.Sections.push_back({".data", Data, kData});
  std::vector<uint8_t> Relocations;
  for (unsigned Page = 0; Page < kPointers * 8 / 4096; Page++) {
    std::vector<uint16_t> Entries;
    for (unsigned Slot = 0; Slot < 512; Slot++) {
      Entries.push_back(static_cast<uint16_t>((10 << 12) | (Slot * 8)));
    }
    std::vector<uint8_t> Block = RelocationBlock(DataRva + Page * 4096, Entries);
    Relocations.insert(Relocations.end(), Block.begin(), Block.end());
  }
  const uint32_t RelocationRva = DataRva + kPointers * 8;
  Image.Sections.push_back({".reloc", Relocations, kReadOnly});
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

void TrapFigures() {
  kapuhost::TrapsInstall({});
  cpuhost::SetPortHandler(0x80, [](uint16_t, unsigned) { return 0u; }, [](uint16_t, unsigned, uint32_t) {});
  // void OutLoop(unsigned Count): mov edx, 0x80; mov ecx, edi; 1: out dx, al; dec ecx; jnz 1b; ret
  // void RepOuts(void *Buffer, uint64_t Count): mov rcx, rsi; mov rsi, rdi; mov edx, 0x80; rep outsb; ret
  const uint8_t Code[] = {0xBA, 0x80, 0x00, 0x00, 0x00, 0x89, 0xF9, 0xEE, 0xFF, 0xC9, 0x75, 0xFB, 0xC3, 0x90,
                          0x48, 0x89, 0xF1, 0x48, 0x89, 0xFE, 0xBA, 0x80, 0x00, 0x00, 0x00, 0xF3, 0x6E, 0xC3};
  void *Memory = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  std::memcpy(Memory, Code, sizeof Code);
  mprotect(Memory, 4096, PROT_READ | PROT_EXEC);
  kapuhost::RegisterImageRange(Memory, 4096, "Bench.efi");
  auto OutLoop = reinterpret_cast<void (*)(unsigned)>(Memory);
  auto RepOuts = reinterpret_cast<void (*)(const void *, uint64_t)>(static_cast<uint8_t *>(Memory) + 14);

  constexpr unsigned kOuts = 100000;
  Clock::time_point Start = Clock::now();
  OutLoop(kOuts);
  std::printf("trapped out dx, al: %.2f us per instruction\n", Microseconds(Clock::now() - Start) / kOuts);

  constexpr unsigned kCalls = 10000, kBytes = 4096;
  std::vector<uint8_t> Buffer(kBytes, 'x');
  Start = Clock::now();
  for (unsigned Call = 0; Call < kCalls; Call++) {
    RepOuts(Buffer.data(), kBytes);
  }
  const double PerCall = Microseconds(Clock::now() - Start) / kCalls;
  std::printf("trapped rep outsb of %u bytes: %.2f us per instruction, %.1f ns per byte\n", kBytes, PerCall,
              PerCall * 1000 / kBytes);
  kapuhost::UnregisterImageRange(Memory);
  munmap(Memory, 4096);
  kapuhost::TrapsUninstall();
}

}  // namespace

int main() {
  kapuhost::DebugLogOpen("");
  ImageFigures();
  TrapFigures();
  return 0;
}
