// The simulated multiprocessor machine of MultiProcEarly's host tests.
#include "MultiProcTestMachine.h"

#include <cstring>

#include "library/cpu/CpuLib.h"
#include "library/pei/PeiLib.h"
#include "library/testing/TestSupport.h"

namespace mptest {
namespace {

constexpr EFI_GUID kPcdPpiGuid = {0x06E81C58, 0x4AD7, 0x44BC, {0x83, 0x90, 0xF1, 0x02, 0x65, 0xF7, 0x24, 0x80}};

// The part of the configuration-token PPI the module reads: Get32 of tokens 15 and 16.
struct PCD_GET32_ONLY {
  VOID *Slots[3];
  UINT32(EFIAPI *Get32)(UINTN Token);
};
UINT32 gTokens[32];
UINT32 EFIAPI FakeGet32(UINTN Token) { return Token < 32 ? gTokens[Token] : 0; }
PCD_GET32_ONLY gPcd = {{nullptr, nullptr, nullptr}, FakeGet32};
EFI_PEI_PPI_DESCRIPTOR gPcdDescriptor = {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                                         &kPcdPpiGuid, &gPcd};

MpMachine *gMachine;

UINT32 StartWordOf(CPU_MP_DATA *Data, UINT32 ApicId) {
  auto *Info = reinterpret_cast<CPU_INFO_IN_HOB *>(Data->CpuInfoInHob);
  for (UINTN Index = 0; Index < Data->CpuCount; Index++) {
    if (Info[Index].InitialApicId == ApicId) {
      return *Data->CpuData[Index].StartupApSignal;
    }
  }
  return 0;
}

}  // namespace

MpMachine::MpMachine(std::vector<UINT32> ApApicIds, UINT32 Limit, UINT32 FirstCountTimeout)
    : mLimit(Limit), mTimeout(FirstCountTimeout) {
  testsupport::ResetAll();
  cpuhost::ResetProcessor();
  peicpuhost::Reset();
  gMachine = this;
  for (UINT32 Id : ApApicIds) {
    Aps.push_back({Id});
  }
  cpuhost::SetCpuidLeaf(0, {0x0B, 0x756E6547, 0x6C65746E, 0x49656E69});
  BecomeProcessor(0, 0xFEE00900);
  // In x2APIC mode an IPI is a write of MSR 0x830: the destination is its high half.
  cpuhost::SetMsrWriteFilter([this](uint32_t Index, uint64_t, uint64_t New) {
    if (Index == 0x830) {
      X2ApicIpis++;
      IcrWritten(static_cast<UINT32>(New), static_cast<UINT32>(New >> 32));
    }
    return New;
  });
  ApicRegisters[0x0F0] = 0x1FF;
  cpuhost::Msrs()[0x80F] = 0x1FF;  // the same register in x2APIC mode
  peicpuhost::SetMmioDevice(
      0xFEE00000, 0x1000, [this](UINTN Offset) { return Offset == 0x20 ? CurrentApicId << 24 : ApicRegisters[Offset]; },
      [this](UINTN Offset, UINT32 Value) {
        ApicRegisters[Offset] = Value;
        if (Offset == 0x300) {
          IcrWritten(Value, ApicRegisters[0x310] >> 24);
        }
      });
  // The PM timer at 0x608 advances 2000 ticks a read; q35's chipset answers the constructor.
  cpuhost::SetPortHandler(
      0x608,
      [this](uint16_t, unsigned) {
        mTimer = (mTimer + 2000) & 0xFFFFFF;
        return mTimer;
      },
      nullptr);
  Pci = std::make_unique<cpuhost::PciConfigSpace>();
  Pci->Write16(0, 0, 0, 0x02, 0x29C0);
  Pci->Write32(0, 0x1F, 0, 0x40, 0x601);
  Pci->Write8(0, 0x1F, 0, 0x44, 0x80);
  LowMemory = std::make_unique<cpuhost::PhysicalWindow>(0x80000, 0x20000);
  if (!Bed.Started) {
    return;
  }
  auto *Low = static_cast<EFI_HOB_RESOURCE_DESCRIPTOR *>(
      CreateHobChecked(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, sizeof(EFI_HOB_RESOURCE_DESCRIPTOR)));
  Low->Owner = {};
  Low->ResourceType = EFI_RESOURCE_SYSTEM_MEMORY;
  Low->ResourceAttribute = 7;
  Low->PhysicalStart = 0;
  Low->ResourceLength = 0xA0000;
  std::memset(gTokens, 0, sizeof gTokens);
  gTokens[15] = mLimit;
  gTokens[16] = mTimeout;
  PeiServicesInstallPpi(&gPcdDescriptor);
}

MpMachine::~MpMachine() {
  peicpuhost::Reset();
  cpuhost::ClearPortHandler(0x608);
  gMachine = nullptr;
}

EFI_STATUS MpMachine::Start() {
  if (!AcpiTimerLibConstructor()) {
    return EFI_DEVICE_ERROR;
  }
  return MpInitOnMemoryDiscovered(nullptr, nullptr, nullptr);
}

CPU_MP_DATA *MpMachine::MpData() {
  VOID *Hob = Bed.FindGuidHob(&gCpuMpDataHobGuid);
  CPU_MP_DATA *Data = nullptr;
  if (Hob != nullptr) {
    std::memcpy(&Data, static_cast<UINT8 *>(Hob) + sizeof(EFI_HOB_GUID_TYPE), sizeof Data);
  }
  return Data;
}

EFI_PEI_MP_SERVICES_PPI *MpMachine::Ppi() {
  VOID *Ppi = nullptr;
  PeiServicesLocatePpi(&gEfiPeiMpServicesPpiGuid, 0, nullptr, &Ppi);
  return static_cast<EFI_PEI_MP_SERVICES_PPI *>(Ppi);
}

SimulatedAp &MpMachine::Ap(UINT32 ApicId) {
  for (SimulatedAp &Ap : Aps) {
    if (Ap.ApicId == ApicId) {
      return Ap;
    }
  }
  return Aps.front();
}

// The identity of the processor that runs next: its APIC IDs (CPUID leaves 1 and 0x0B, the xAPIC
// register, the x2APIC ID MSR) and its APIC base MSR.
void MpMachine::BecomeProcessor(UINT32 ApicId, UINT64 ApicBase) {
  CurrentApicId = ApicId;
  cpuhost::SetCpuidLeaf(1, {0x663, (ApicId & 0xFF) << 24, 0, 1u << 28});
  cpuhost::SetCpuid(0x0B, 0, {0, 1, 0x100, ApicId});
  cpuhost::Msrs()[0x802] = ApicId;
  cpuhost::Msrs()[0x1B] = ApicBase;
}

void MpMachine::IcrWritten(UINT32 Low, UINT32 Destination) {
  UINT32 Mode = (Low >> 8) & 7;
  BOOLEAN AllButSelf = ((Low >> 18) & 3) == 3;
  for (SimulatedAp &Ap : Aps) {
    if (!AllButSelf && Ap.ApicId != Destination) {
      continue;
    }
    if (Mode == 5) {
      Inits++;
      Ap.WaitingForSipi = true;
    } else if (Mode == 6 && Ap.WaitingForSipi) {
      Sipis++;
      Ap.WaitingForSipi = false;
      RunAp(Ap, (Low & 0xFF) << 12);
    }
  }
}

void MpMachine::RunAp(SimulatedAp &Ap, UINTN Buffer) {
  // The BSP's state, put back once the AP is done.
  IA32_DESCRIPTOR BspIdtr;
  ReadIdtr(&BspIdtr);
  peicpuhost::Registers BspRegisters = peicpuhost::Cpu();
  UINT32 BspId = CurrentApicId;
  UINT64 BspBase = cpuhost::Msrs()[0x1B];
  BecomeProcessor(Ap.ApicId, Ap.ApicBase);
  Ap.Runs++;

  MP_STARTUP_CODE_MAP Map;
  GetStartupCodeMap(&Map);
  auto *Exchange = reinterpret_cast<AP_START_EXCHANGE *>(static_cast<UINT8 *>(PhysicalPointer(Buffer)) + Map.Size);
  auto *Data = reinterpret_cast<CPU_MP_DATA *>(Exchange->CpuMpData);
  if (Exchange->InitFlag == ApInitConfig) {
    // The start-up code's numbering; it gives the AP its slot's stack with the BIST on top.
    AtomicIncrement32(reinterpret_cast<volatile UINT32 *>(&Exchange->RunningCount));
    UINTN Index = ++Exchange->NumberingCounter;
    if (Index < Data->MaxProcessors) {
      UINT64 Top = Exchange->StackStart + Exchange->StackSize * (Index + 1);
      *reinterpret_cast<UINT32 *>(Top - 8) = 0;
    }
    ApRunOnce(Exchange, Index);
  } else if ((Ap.SignalAtStart = StartWordOf(Data, Ap.ApicId)), Ap.SlowWakes > 0) {
    // It takes its start signal and is still busy when the BSP looks again.
    Ap.SlowWakes--;
    auto *Info = reinterpret_cast<CPU_INFO_IN_HOB *>(Data->CpuInfoInHob);
    for (UINTN Index = 0; Index < Data->CpuCount; Index++) {
      if (Info[Index].InitialApicId == Ap.ApicId) {
        *Data->CpuData[Index].StartupApSignal = 0;
        Data->CpuData[Index].State = CpuStateBusy;
      }
    }
  } else {
    ApRunOnce(Exchange, 0);
  }

  Ap.ApicBase = cpuhost::Msrs()[0x1B];
  BecomeProcessor(BspId, BspBase);
  peicpuhost::Cpu() = BspRegisters;
  WriteIdtr(&BspIdtr);
}

}  // namespace mptest
