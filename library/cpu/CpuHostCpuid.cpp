// CPUID of the host build: the test's table first, then the SEV answers of the simulated machine.
#include <map>
#include <utility>

#include "library/cpu/CpuHostMachine.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/cpu/CpuInternal.h"
#include "library/cpu/CpuLib.h"

namespace cpuhost {
namespace {

// Answers CPUID for host tests from a settable table. AsmCpuidEx counts the query, then looks for
// an exact (leaf, subleaf) entry, then one for the whole leaf, and last derives an answer from the
// simulated SEV state, with zeros for leaves it does not know. Answers and counts share one static
// table, so ClearCpuid drops both.
struct CpuidTable {
  std::map<std::pair<uint32_t, uint32_t>, CpuidAnswer> Exact;
  std::map<uint32_t, CpuidAnswer> AnySubLeaf;
  std::map<std::pair<uint32_t, uint32_t>, unsigned> Queries;
};

CpuidTable &TheTable() {
  static CpuidTable Table;
  return Table;
}

}  // namespace

void SetCpuid(uint32_t Leaf, uint32_t SubLeaf, CpuidAnswer Answer) { TheTable().Exact[{Leaf, SubLeaf}] = Answer; }
void SetCpuidLeaf(uint32_t Leaf, CpuidAnswer Answer) { TheTable().AnySubLeaf[Leaf] = Answer; }
void ClearCpuid() { TheTable() = CpuidTable{}; }
std::map<std::pair<uint32_t, uint32_t>, unsigned> &CpuidQueries() { return TheTable().Queries; }

}  // namespace cpuhost

extern "C" VOID AsmCpuidEx(UINT32 Leaf, UINT32 SubLeaf, UINT32 *Eax, UINT32 *Ebx, UINT32 *Ecx, UINT32 *Edx) {
  auto &Table = cpuhost::TheTable();
  // A missing entry starts at 0, so the first query makes it 1.
  Table.Queries[{Leaf, SubLeaf}]++;
  auto Exact = Table.Exact.find({Leaf, SubLeaf});
  // The exact entry wins, so a test can override one subleaf of a leaf set by SetCpuidLeaf.
  if (Exact != Table.Exact.end()) {
    CpuidStoreResult(Exact->second.Eax, Exact->second.Ebx, Exact->second.Ecx, Exact->second.Edx, Eax, Ebx, Ecx, Edx);
    return;
  }
  auto Any = Table.AnySubLeaf.find(Leaf);
  if (Any != Table.AnySubLeaf.end()) {
    CpuidStoreResult(Any->second.Eax, Any->second.Ebx, Any->second.Ecx, Any->second.Edx, Eax, Ebx, Ecx, Edx);
    return;
  }
  const cpuhost::SevMachine &Sev = cpuhost::Sev();
  UINT32 A = 0, B = 0, C = 0, D = 0;
  if (Leaf == 1) {
    // Bit 31 of ECX reports the presence of a hypervisor.
    C = Sev.Hypervisor ? 0x80000000u : 0;
  } else if (Leaf == 0x80000000) {
    A = Sev.MaxExtendedLeaf;
  } else if (Leaf == 0x8000001F) {
    // Bit 1 of EAX reports SEV support.
    A = Sev.SevSupported ? 0x2u : 0;
  }
  CpuidStoreResult(A, B, C, D, Eax, Ebx, Ecx, Edx);
}
