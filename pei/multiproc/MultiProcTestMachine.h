// Host tests of MultiProcEarly: a machine of one BSP and simulated APs behind a local APIC page.
// An INIT leaves an AP waiting for a SIPI; the SIPI runs it at once, on the BSP's thread, as the
// start-up code would (numbering itself during the first count, else finding its entry), with
// its own APIC ID, CPUID answers and BSP flag, and the BSP's state put back afterwards.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "MpInternal.h"
#include "library/cpu/CpuHostDevices.h"
#include "library/cpu/CpuHostMachine.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/pei-cpu/PeiCpuHost.h"
#include "pei/testing/PeiTestBed.h"

namespace mptest {

struct SimulatedAp {
  UINT32 ApicId;
  bool WaitingForSipi = false;
  unsigned SlowWakes = 0;  // wake-ups at which it takes its start signal but never gets further
  unsigned Runs = 0;
  UINT64 ApicBase = 0xFEE00800;  // its own APIC base MSR: enabled, not the BSP
  UINT32 SignalAtStart = 0;      // its start word when it last started
};

class MpMachine {
 public:
  // Processors: the BSP (APIC ID 0) and one AP per further ID; Limit is token 15.
  MpMachine(std::vector<UINT32> ApApicIds, UINT32 Limit, UINT32 FirstCountTimeout = 0xFFFFFFFF);
  ~MpMachine();

  EFI_STATUS Start();  // the permanent-memory notification
  CPU_MP_DATA *MpData();
  EFI_PEI_MP_SERVICES_PPI *Ppi();
  const EFI_PEI_SERVICES **Services() { return Bed.Services(); }
  // The AP simulated for an APIC ID.
  SimulatedAp &Ap(UINT32 ApicId);

  peitest::PeiTestBed Bed{0x400000};
  std::vector<SimulatedAp> Aps;
  std::map<UINTN, UINT32> ApicRegisters;
  unsigned Inits = 0, Sipis = 0, X2ApicIpis = 0;
  UINT32 CurrentApicId = 0;  // the processor running now
  std::unique_ptr<cpuhost::PhysicalWindow> LowMemory;
  std::unique_ptr<cpuhost::PciConfigSpace> Pci;

 private:
  void IcrWritten(UINT32 Low, UINT32 Destination);
  void BecomeProcessor(UINT32 ApicId, UINT64 ApicBase);
  void RunAp(SimulatedAp &Ap, UINTN Buffer);
  UINT32 mLimit, mTimeout;
  UINT32 mTimer = 0;
};

}  // namespace mptest
