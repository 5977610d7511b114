// Host build only: the processor a host test sets up behind CPUID and the MSRs.
//
// CPUID answers come from a table of (leaf, subleaf) entries; a leaf without an entry falls back
// to the SEV answers of CpuHostPorts.h. MSRs are a file of values: writes store, reads return what
// was stored (0 when nothing was), and a write filter can keep read-only bits as the hardware does.
//
//   cpuhost::SetCpuid (0x0B, 0, {1, 2, 0x100, 7});   // leaf 0x0B subleaf 0: x2APIC ID 7
//   cpuhost::Msrs ()[0x1B] = 0xFEE00900;            // APIC base, BSP flag set
//   cpuhost::SetMsrWriteFilter ([] (uint32_t Index, uint64_t Old, uint64_t New) {
//     return Index == 0x1B ? (New & ~0x100ull) | (Old & 0x100) : New; });
#pragma once

#include <cstdint>
#include <functional>
#include <map>

namespace cpuhost {

struct CpuidAnswer {
  uint32_t Eax = 0, Ebx = 0, Ecx = 0, Edx = 0;
};

// An entry answers exactly its (leaf, subleaf); SetCpuidLeaf answers every subleaf of a leaf.
void SetCpuid(uint32_t Leaf, uint32_t SubLeaf, CpuidAnswer Answer);
void SetCpuidLeaf(uint32_t Leaf, CpuidAnswer Answer);
void ClearCpuid();
// How often CPUID ran with each (leaf, subleaf), for tests of what a caller asks.
std::map<std::pair<uint32_t, uint32_t>, unsigned> &CpuidQueries();

std::map<uint32_t, uint64_t> &Msrs();
using MsrWriteFilter = std::function<uint64_t(uint32_t Index, uint64_t Old, uint64_t New)>;
void SetMsrWriteFilter(MsrWriteFilter Filter);
// Empties the MSR file and drops the filter and the CPUID table.
void ResetProcessor();

}  // namespace cpuhost
