// What kapu-host's own SMBIOS table says about the host: the processor from CPUID and
// /proc/cpuinfo, the memory from the memory map, the firmware revision from the system table.
#include <cpuid.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/host/services/DeviceSupport.h"
#include "platform/host/tables/TablesInternal.h"

namespace kapuhost::tables {
namespace {

// Gathers the processor, memory and firmware facts into one HostFacts. ReadHostFacts asks CPUID
// first, then parses the text of /proc/cpuinfo, then adds up the memory map, which needs the boot
// services running. A source that gives nothing leaves its fields at their initial values, except
// that cores and threads end up at least 1.
constexpr size_t kMaxCpuInfoBytes = 4u << 20;

// The result is a view into the caller's text and must not outlive it.
std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && (Text.front() == ' ' || Text.front() == '\t')) Text.remove_prefix(1);
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t' || Text.back() == '\r')) Text.remove_suffix(1);
  return Text;
}

unsigned WholeNumber(std::string_view Text) {
  // strtod needs a terminating zero, which a view into the middle of a line lacks.
  const std::string Copy(Text);
  const double Value = std::strtod(Copy.c_str(), nullptr);
  // Rounds to the nearest whole number, so 2399.6 gives 2400. Text without a number, negative
  // values and values from a million up give 0, which the callers treat as unknown.
  return Value > 0 && Value < 1e6 ? static_cast<unsigned>(Value + 0.5) : 0;
}

std::string CpuidText(const unsigned *Registers, size_t Count) {
  std::string Text(reinterpret_cast<const char *>(Registers), Count * sizeof(unsigned));
  // Cuts at the first zero byte, so the padding of a short brand text does not become part of the
  // string.
  Text.resize(strnlen(Text.c_str(), Text.size()));
  return std::string(Trim(Text));
}

void ReadCpuid(HostFacts &Facts) {
  unsigned A = 0, B = 0, C = 0, D = 0;
  if (__get_cpuid(0, &A, &B, &C, &D)) {
    // CPUID leaf 0 spreads the vendor text over EBX, EDX and ECX, in that order.
    const unsigned Vendor[3] = {B, D, C};
    Facts.CpuVendor = CpuidText(Vendor, 3);
  }
  if (__get_cpuid(1, &A, &B, &C, &D)) {
    Facts.CpuSignature = A;
    Facts.CpuFeatures = D;
  }
  // The brand text takes three leaves of 16 bytes, up to 0x80000004, so the highest extended leaf
  // is checked first.
  if (__get_cpuid(0x80000000, &A, &B, &C, &D) && A >= 0x80000004) {
    unsigned Brand[12];
    for (unsigned Leaf = 0; Leaf < 3; Leaf++) {
      __get_cpuid(0x80000002 + Leaf, &Brand[Leaf * 4], &Brand[Leaf * 4 + 1], &Brand[Leaf * 4 + 2],
                  &Brand[Leaf * 4 + 3]);
    }
    Facts.CpuBrand = CpuidText(Brand, 12);
  }
}

std::string ReadCpuInfoText() {
  std::ifstream File("/proc/cpuinfo");
  std::string Text;
  std::string Line;
  // The limit is tested before a line is read, so the text can pass it by that one line.
  while (Text.size() < kMaxCpuInfoBytes && std::getline(File, Line)) {
    Text += Line;
    Text += '\n';
  }
  return Text;
}

void ReadMemory(HostFacts &Facts) {
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  // Called with no buffer to learn the sizes. A descriptor size below the structure's would let
  // the copy in the loop read past the map.
  if (devices::Boot()->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version) != EFI_BUFFER_TOO_SMALL ||
      DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR)) {
    return;
  }
  // Room for four more descriptors, as the map may grow between the two calls.
  std::vector<uint8_t> Map(Size + 4 * DescriptorSize);
  Size = Map.size();
  if (EFI_ERROR(devices::Boot()->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data()), &Key,
                                              &DescriptorSize, &Version))) {
    return;
  }
  uint64_t Low = UINT64_MAX;
  // Steps by the reported DescriptorSize, which may be larger than the structure. Size now holds
  // what the second call returned.
  for (size_t Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
    EFI_MEMORY_DESCRIPTOR Descriptor;
    std::memcpy(&Descriptor, Map.data() + Offset, sizeof Descriptor);
    // Descriptors of every type count, and gaps between them do not.
    Facts.MemoryBytes += EFI_PAGES_TO_SIZE(Descriptor.NumberOfPages);
    Low = Descriptor.PhysicalStart < Low ? Descriptor.PhysicalStart : Low;
  }
  Facts.MemoryBase = Facts.MemoryBytes == 0 ? 0 : Low;
}

}  // namespace

CpuInfoFacts ParseCpuInfo(std::string_view Text) {
  CpuInfoFacts Facts;
  unsigned Processors = 0;
  while (!Text.empty()) {
    const size_t End = Text.find('\n');
    std::string_view Line = Text.substr(0, End);
    // A last line without a newline leaves Text empty, which ends the loop after that line.
    Text = End == std::string_view::npos ? std::string_view() : Text.substr(End + 1);
    const size_t Colon = Line.find(':');
    if (Colon == std::string_view::npos) {
      continue;
    }
    const std::string_view Name = Trim(Line.substr(0, Colon));
    const std::string_view Value = Trim(Line.substr(Colon + 1));
    // Counts the processors; the figures below are taken while the count is at most 1. With 2399.6
    // MHz for the first and 800.0 for the second, the result stays 2400.
    if (Name == "processor") {
      Processors++;
    } else if (Processors <= 1 && Name == "cpu MHz") {
      Facts.SpeedMhz = WholeNumber(Value);
    } else if (Processors <= 1 && Name == "cpu cores") {
      Facts.Cores = WholeNumber(Value);
    } else if (Processors <= 1 && Name == "siblings") {
      Facts.Threads = WholeNumber(Value);
    }
  }
  // Threads must be settled before cores, which fall back on them: three processor lines without
  // counts give 3 threads and 3 cores.
  if (Facts.Threads == 0) Facts.Threads = Processors;
  if (Facts.Cores == 0) Facts.Cores = Facts.Threads;
  return Facts;
}

HostFacts ReadHostFacts() {
  HostFacts Facts;
  ReadCpuid(Facts);
  const CpuInfoFacts CpuInfo = ParseCpuInfo(ReadCpuInfoText());
  Facts.SpeedMhz = CpuInfo.SpeedMhz;
  Facts.Cores = CpuInfo.Cores == 0 ? 1 : CpuInfo.Cores;
  Facts.Threads = CpuInfo.Threads == 0 ? Facts.Cores : CpuInfo.Threads;
  ReadMemory(Facts);
  Facts.FirmwareRevision = devices::Tables()->FirmwareRevision;
  return Facts;
}

}  // namespace kapuhost::tables
