// Figures for kapu-host's PCI configuration space: dword reads per second through the root
// bridge's Pci.Read, CPU I/O 2 over the ECAM window, the trapped ports 0xCF8/0xCFC (an "out" and
// an "in" from image code) and, beside them, a plain read of the mapped window.
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Protocol/CpuIo2.h"
#include "Protocol/PciRootBridgeIo.h"
#include "platform/host/pci/HostPci.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/testing/HostTesting.h"
#include "platform/host/traps/HostTraps.h"

// AddressSanitizer reads these options at startup. A port instruction in user mode arrives as
// SIGSEGV, so the sanitizer must leave that signal to the handler of the traps.
extern "C" const char *__asan_default_options() { return "handle_segv=0:allow_user_segv_handler=1"; }

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kReads = 200000;
// Storing each result in a volatile keeps the compiler from dropping the reads being timed.
volatile uint32_t mSink;

template <typename Read>
double ReadsPerSecond(Read &&One, int Count) {
  // A thousand untimed calls come first, so that first-use costs stay out of the figure. The
  // result is Count over elapsed seconds: 200000 reads in half a second give 400000.
  for (int Warm = 0; Warm < 1000; Warm++) mSink = One();
  const auto Start = Clock::now();
  for (int Index = 0; Index < Count; Index++) mSink = One();
  return Count / std::chrono::duration<double>(Clock::now() - Start).count();
}

// Returns the interface from the first handle that carries it, or nullptr when none does.
template <typename T>
T *Only(const EFI_GUID &Guid) {
  for (EFI_HANDLE Handle : kapuhost::testing::AllHandles()) {
    if (void *Interface = kapuhost::testing::InterfaceOn(Handle, Guid)) return static_cast<T *>(Interface);
  }
  return nullptr;
}

// A 256-byte endpoint at 00:0b.0.
fs::path FunctionFolder() {
  // The process ID in the name keeps simultaneous runs out of each other's folder.
  const fs::path Folder = fs::temp_directory_path() / ("kapu-pci-bench-" + std::to_string(getpid()));
  fs::create_directories(Folder);
  std::string Bytes(256, '\0');
  // Little-endian vendor 0x1234 and device 0x5678, so dword 0 reads 0x56781234, the value main
  // checks for.
  Bytes[0] = 0x34, Bytes[1] = 0x12, Bytes[2] = 0x78, Bytes[3] = 0x56;
  std::ofstream(Folder / "0000:00:0b.0", std::ios::binary) << Bytes;
  return Folder;
}

// uint32_t Read(uint32_t Address /* edi */): out 0xCF8, edi; in eax, 0xCFC; ret.
void *PortReader() {
  // The argument arrives in edi and the result leaves in eax, as the System V calling convention
  // has it; main casts the page to a matching function type.
  const uint8_t Code[] = {0x89, 0xF8, 0xBA, 0xF8, 0x0C, 0x00, 0x00, 0xEF,  // mov eax, edi; mov edx, 0xCF8; out
                          0xBA, 0xFC, 0x0C, 0x00, 0x00, 0xED, 0xC3};       // mov edx, 0xCFC; in eax, dx; ret
  void *Memory = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  std::memcpy(Memory, Code, sizeof Code);
  // The code is copied while the page is writable, then the page becomes executable and read-only.
  mprotect(Memory, 4096, PROT_READ | PROT_EXEC);
  kapuhost::RegisterImageRange(Memory, 4096, "PciBench.efi");
  return Memory;
}

}  // namespace

int main() {
  using namespace kapuhost;
  // The traps and device tables have to stand before PciInstall, which looks up handles and
  // installs protocols. Shutdown at the end runs in the opposite order.
  TrapsInstall({});
  testing::DeviceTablesInit();
  const fs::path Folder = FunctionFolder();
  PciOptions Options;
  Options.Sources = {Folder.string()};
  std::string Error;
  if (!PciInstall(Options, Error)) {
    std::printf("PCI bench: %s\n", Error.c_str());
    return 1;
  }
  auto *Bridge = Only<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL>(gEfiPciRootBridgeIoProtocolGuid);
  auto *CpuIo = Only<EFI_CPU_IO2_PROTOCOL>(gEfiCpuIo2ProtocolGuid);
  const uint64_t Register = PciEcamWindow().Base + (0x0Bull << 15);  // 00:0b.0, register 0
  // Has to come before the plain read, which dereferences Register directly; the protocols would
  // work without a mapping.
  if (!PciEcamWindow().Mapped) {
    std::printf("PCI bench: the ECAM window could not be mapped here\n");
    return 1;
  }
  const double Plain = ReadsPerSecond([&] { return *reinterpret_cast<volatile const uint32_t *>(Register); }, kReads);
  const double Root = ReadsPerSecond(
      [&] {
        uint32_t Value = 0;
        Bridge->Pci.Read(Bridge, EfiPciWidthUint32, EFI_PCI_ADDRESS(0, 0x0B, 0, 0), 1, &Value);
        return Value;
      },
      kReads);
  const double Ecam = ReadsPerSecond(
      [&] {
        uint32_t Value = 0;
        CpuIo->Mem.Read(CpuIo, EfiCpuIoWidthUint32, Register, 1, &Value);
        return Value;
      },
      kReads);
  auto *Port = reinterpret_cast<uint32_t (*)(uint32_t)>(PortReader());
  // The address is 0x80005800: enable bit plus device 0x0B shifted left by 11. One read makes two
  // trapped accesses, so a tenth of the count is enough.
  const double Ports = ReadsPerSecond([&] { return Port(0x80000000u | 0x0B << 11); }, kReads / 10);
  // Compares the port path and the direct read with the image's first dword; a mismatch marks the
  // heading and makes the exit code 1.
  const bool Agree = Port(0x80000000u | 0x0B << 11) == 0x56781234u &&
                     *reinterpret_cast<volatile const uint32_t *>(Register) == 0x56781234u;
  std::printf("PCI configuration reads of 00:0b.0 dword 0%s:\n", Agree ? "" : " (the paths disagree!)");
  std::printf("  plain read of the mapped ECAM window: %12.0f reads/s\n", Plain);
  std::printf("  root bridge Pci.Read:                 %12.0f reads/s  (%.0fx slower)\n", Root, Plain / Root);
  std::printf("  CPU I/O 2 Mem.Read over ECAM:         %12.0f reads/s  (%.0fx slower)\n", Ecam, Plain / Ecam);
  std::printf("  trapped out 0xCF8 + in 0xCFC:         %12.0f reads/s  (%.0fx slower)\n", Ports, Plain / Ports);
  PciShutdown();
  testing::DeviceTablesShutdown();
  TrapsUninstall();
  fs::remove_all(Folder);
  return Agree ? 0 : 1;
}
