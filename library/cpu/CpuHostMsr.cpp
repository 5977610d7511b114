// MSRs of the host build: a file of values with an optional write filter; the SEV status MSR
// answers from the simulated machine unless the test stored a value of its own.
#include <map>

#include "library/cpu/CpuHostMachine.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/cpu/CpuLib.h"

namespace cpuhost {
namespace {

struct MsrFile {
  std::map<uint32_t, uint64_t> Values;
  MsrWriteFilter Filter;
};

MsrFile &TheFile() {
  static MsrFile File;
  return File;
}

}  // namespace

std::map<uint32_t, uint64_t> &Msrs() { return TheFile().Values; }
void SetMsrWriteFilter(MsrWriteFilter Filter) { TheFile().Filter = std::move(Filter); }
void ResetProcessor() {
  TheFile() = MsrFile{};
  ClearCpuid();
}

}  // namespace cpuhost

extern "C" {

UINT64 AsmReadMsr64(UINT32 Index) {
  auto &File = cpuhost::TheFile();
  auto It = File.Values.find(Index);
  if (It != File.Values.end()) {
    return It->second;
  }
  if (Index == MSR_SEV_STATUS) {
    cpuhost::SevStatusReads()++;
    return cpuhost::Sev().SevStatusMsr;
  }
  return 0;
}

VOID AsmWriteMsr64(UINT32 Index, UINT64 Value) {
  auto &File = cpuhost::TheFile();
  UINT64 Old = 0;
  auto It = File.Values.find(Index);
  if (It != File.Values.end()) {
    Old = It->second;
  }
  File.Values[Index] = File.Filter ? File.Filter(Index, Old, Value) : Value;
}

}  // extern "C"
