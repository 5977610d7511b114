// Waking application processors: the wake-up buffer below 1 MiB with the start-up code and its
// exchange record, INIT-SIPI-SIPI to one AP or to all but the BSP, and the waits that follow.
#include "MpInternal.h"
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"

namespace {

// Starts application processors and hands them work. WakeApsAndWait drives it: it stores the
// procedure and start signal, borrows low memory for the start-up code where a SIPI is needed,
// sends the IPIs through SendStartup, waits, and puts the memory back. CPU_MP_DATA is the shared
// state; InitFlag and WakeUpByInitSipiSipi decide between a full restart and a start signal alone.
constexpr UINTN kOneMiB = 0x100000;
constexpr UINT32 kProtectedAttributes = 0x380;  // read-, write- and execute-protected
// The ICR commands combine assert level (0x4000) with INIT (0x500) or start-up (0x600); 0xC0000 is
// the all-but-self shorthand, so those sends need no APIC ID. The low byte stays clear for the
// SIPI page number that SendStartup ORs in.
constexpr UINT32 kIcrInitAllButSelf = 0x000C4500;
constexpr UINT32 kIcrSipiAllButSelf = 0x000C4600;
constexpr UINT32 kIcrInit = 0x00004500;
constexpr UINT32 kIcrSipi = 0x00004600;

BOOLEAN OverlapsAllocation(UINTN Start, UINTN End) {
  for (auto *Raw = static_cast<UINT8 *>(FirstHobOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION)); Raw != nullptr;
       Raw = static_cast<UINT8 *>(NextHobOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION,
                                                Raw + reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Raw)->HobLength))) {
    const auto &Descriptor = reinterpret_cast<EFI_HOB_MEMORY_ALLOCATION *>(Raw)->AllocDescriptor;
    UINT64 Base = Descriptor.MemoryBaseAddress;
    UINT64 Limit = Base + Descriptor.MemoryLength;
    if (Base < End && Start < Limit) {
      return TRUE;
    }
  }
  return FALSE;
}

// The 32-bit code selector: the first code descriptor of the BSP's GDT without the 64-bit flag.
UINT16 Code32Selector(const IA32_DESCRIPTOR &Gdtr) {
  UINTN Count = (static_cast<UINTN>(Gdtr.Limit) + 1) / 8;
  for (UINTN Index = 1; Index < Count; Index++) {
    UINT64 Descriptor;
    MemCopy(&Descriptor, reinterpret_cast<const VOID *>(Gdtr.Base + Index * 8), sizeof Descriptor);
    BOOLEAN Code = ((Descriptor >> 43) & 1) != 0 && ((Descriptor >> 44) & 1) != 0;
    BOOLEAN Long = ((Descriptor >> 53) & 1) != 0;
    if (Code && !Long) {
      return static_cast<UINT16>(Index * 8);
    }
  }
  return 0;
}

// The APs load the BSP's page tables, so their NX enable has to match: with it off, a page entry
// that has the no-execute bit set faults as a reserved-bit error.
BOOLEAN BspWantsNx() {
  if ((ReadCr0() & 0x80000000u) == 0) {
    return FALSE;
  }
  UINT32 MaxExtended = 0, Edx = 0;
  CpuidRead(0x80000000, &MaxExtended, nullptr, nullptr, nullptr);
  if (MaxExtended < 0x80000001) {
    return FALSE;
  }
  CpuidRead(0x80000001, nullptr, nullptr, nullptr, &Edx);
  return (Edx & (1u << 20)) != 0 && (AsmReadMsr64(0xC0000080) & (1u << 11)) != 0;
}

// Takes its values from the BSP's live registers, so it runs at each placement. WakeupBuffer,
// ExchangeInfo and InitFlag must be set beforehand. The zeroing also resets the lock, counter and
// running count that the start-up code changes.
VOID FillExchangeInfo(CPU_MP_DATA *MpData) {
  AP_START_EXCHANGE *Exchange = MpData->ExchangeInfo;
  MemZero(Exchange, sizeof(*Exchange));
  Exchange->StackStart = MpData->Buffer;
  Exchange->StackSize = MpData->ApStackSize;
  Exchange->ApWakeupMain = reinterpret_cast<UINTN>(&ApWakeupMain);
  ReadGdtr(&Exchange->Gdtr);
  ReadIdtr(&Exchange->Idtr);
  Exchange->BufferStart = MpData->WakeupBuffer;
  Exchange->Entry64Offset = MpData->CodeMap.Entry64Offset;
  Exchange->CodeSelector = ReadCs();
  Exchange->DataSelector = ReadDs();
  Exchange->EnableNx = BspWantsNx() ? 1 : 0;
  Exchange->Cr3 = ReadCr3();
  Exchange->InitFlag = MpData->InitFlag;
  Exchange->CpuInfo = MpData->CpuInfoInHob;
  Exchange->CpuMpData = reinterpret_cast<UINTN>(MpData);
  Exchange->InitFloatingPoint = reinterpret_cast<UINTN>(&InitializeFloatingPointUnits);
  Exchange->Far32Offset = static_cast<UINT32>(MpData->WakeupBuffer + MpData->CodeMap.Entry32Offset);
  Exchange->Far32Selector = Code32Selector(Exchange->Gdtr);
  Exchange->Far64Offset = static_cast<UINT32>(MpData->WakeupBuffer + MpData->CodeMap.Entry64Offset);
  Exchange->Far64Selector = ReadCs();
}

VOID SaveBspTimer(CPU_MP_DATA *MpData) {
  ASSERT_TEXT((ReadLocalApicReg(kApicSvrRegister) & 0x100) != 0, "(ReadLocalApicReg(0x0f0) & 0x00000100) != 0");
  UINT32 Divide = ReadLocalApicReg(kApicTimerDivideRegister);
  // Bits 0, 1 and 3 form the divide code, and code plus one, modulo 8, is the power of two: 0x0
  // gives 2, 0xA gives code 6 and 128, 0xB gives code 7 and 1.
  UINT32 Code = (Divide & 3) | ((Divide >> 1) & 4);
  MpData->DivideValue = UINTN{1} << ((Code + 1) & 7);
  UINT32 Lvt = ReadLocalApicReg(kApicLvtTimerRegister);
  MpData->Vector = static_cast<UINT8>(Lvt & 0xFF);
  MpData->PeriodicMode = (Lvt & (1u << 17)) != 0;
  MpData->CurrentTimerCount = ReadLocalApicReg(kApicTimerCurrentCountRegister);
  MpData->TimerInterruptState = (Lvt & (1u << 16)) == 0;
}

// A SIPI carries its start address as a page number in the low byte: 0x9F000 becomes 0x9F, and
// command 0x4600 becomes 0x469F. An address past 1 MiB or off a page boundary would spill into
// other bits or lose its low ones, hence the asserts.
VOID SendStartup(UINT32 InitCommand, UINT32 SipiCommand, UINT32 ApicId, CPU_MP_DATA *MpData) {
  UINTN Routine = MpData->WakeupBuffer;
  ASSERT_TEXT(Routine < 0x100000, "StartupRoutine < 0x100000");
  ASSERT_TEXT((Routine & 0xFFF) == 0, "(StartupRoutine & 0xfff) == 0");
  LocalApicSendIpi(InitCommand, ApicId);
  PmTimerDelay(10000);
  UINT32 Sipi = SipiCommand | static_cast<UINT32>(Routine >> 12);
  LocalApicSendIpi(Sipi, ApicId);
  if (!MpData->AmdCpu) {
    PmTimerDelay(200);
    LocalApicSendIpi(Sipi, ApicId);
  }
}

// A limit of 0 skips the wait. A timeout returns without telling the caller, which goes on to wait
// for the running count to drop.
VOID TimedWaitForApFinish(CPU_MP_DATA *MpData, UINT32 FinishedApLimit, UINT32 TimeLimit) {
  if (TimeLimit == 0) {
    return;
  }
  UINT64 Current = 0, Total = 0;
  UINT64 Limit = StartTimeout(TimeLimit, &Current);
  while (MpData->FinishedCount < FinishedApLimit) {
    if (TimeoutElapsed(&Current, &Total, Limit)) {
      return;
    }
    CpuPause();
  }
  DEBUG((DEBUG_VERBOSE, "%a: reached FinishedApLimit=%u in %Lu microseconds\n", "TimedWaitForApFinish", FinishedApLimit,
         Total * 1000000 / kPmTimerFrequency));
}

}  // namespace

extern "C" {

// Searches each usable range from its top down and takes the first free page-aligned place; 0
// means none was found. With End at 0xA0000 and Size 0x1000 the first candidate is 0x9F000; if
// that is allocated, End drops to 0x9F000 and 0x9E000 is tried.
UINTN ChooseWakeupBuffer(UINTN Size) {
  for (auto *Raw = static_cast<UINT8 *>(FirstHobOfType(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR)); Raw != nullptr;
       Raw = static_cast<UINT8 *>(NextHobOfType(EFI_HOB_TYPE_RESOURCE_DESCRIPTOR,
                                                Raw + reinterpret_cast<EFI_HOB_GENERIC_HEADER *>(Raw)->HobLength))) {
    auto *Resource = reinterpret_cast<EFI_HOB_RESOURCE_DESCRIPTOR *>(Raw);
    if (Resource->ResourceType != EFI_RESOURCE_SYSTEM_MEMORY || Resource->PhysicalStart >= kOneMiB ||
        (Resource->ResourceAttribute & kProtectedAttributes) != 0) {
      continue;
    }
    UINT64 End = Resource->PhysicalStart + Resource->ResourceLength;
    End = End < kOneMiB ? End : kOneMiB;
    while (Size < End) {
      UINT64 Candidate = (End - Size) & ~UINT64{0xFFF};
      if (Candidate < Resource->PhysicalStart) {
        break;
      }
      if (OverlapsAllocation(static_cast<UINTN>(Candidate), static_cast<UINTN>(End))) {
        End -= Size;
        continue;
      }
      return static_cast<UINTN>(Candidate);
    }
  }
  return 0;
}

// Outside the first count this returns once the start signals are cleared, not when Procedure is
// done; a caller that needs the end watches FinishedCount, as ResetApToIdle does. ProcessorNumber
// is ignored for a broadcast.
VOID WakeApsAndWait(CPU_MP_DATA *MpData, BOOLEAN Broadcast, UINTN ProcessorNumber, EFI_AP_PROCEDURE Procedure,
                    VOID *Argument, BOOLEAN WakeDisabledAps) {
  MpData->FinishedCount = 0;
  // The APs take the BSP's MTRRs as they are now.
  if (MpData->MtrrsSaved) {
    MtrrReadAll(&MpData->Mtrrs);
  }
  BOOLEAN Place = MpData->WakeUpByInitSipiSipi || MpData->InitFlag != ApInitDone;
  if (Place) {
    // All ones means no buffer has been chosen yet; the choice is kept for later wake-ups.
    if (MpData->WakeupBuffer == ~UINTN{0}) {
      UINTN Size = (MpData->CodeMap.Size + sizeof(AP_START_EXCHANGE) + 0xFFF) & ~UINTN{0xFFF};
      UINTN Buffer = ChooseWakeupBuffer(Size);
      ASSERT_TEXT(Buffer != 0, "WakeupBuffer != 0");
      if (Buffer == 0) {
        DEBUG((DEBUG_ERROR, "No memory below 1 MiB for the processors' start-up code\n"));
        DeadLoop();
      }
      MpData->WakeupBuffer = Buffer;
      DEBUG((DEBUG_INFO, "WakeupBufferStart = %x, WakeupBufferSize = %x\n", Buffer, Size));
    }
    UINT8 *Area = static_cast<UINT8 *>(PhysicalPointer(MpData->WakeupBuffer));
    MpData->ExchangeInfo = reinterpret_cast<AP_START_EXCHANGE *>(Area + MpData->CodeMap.Size);
    // The old contents must be saved before the code overwrites them.
    MemCopy(reinterpret_cast<VOID *>(MpData->BackupBuffer), Area, MpData->BackupBufferSize);
    MemCopy(Area, reinterpret_cast<const VOID *>(MpData->CodeMap.Start), MpData->CodeMap.Size);
    FillExchangeInfo(MpData);
  }
  SaveBspTimer(MpData);

  if (Broadcast) {
    for (UINTN Index = 0; Index < MpData->CpuCount; Index++) {
      CPU_AP_DATA &Ap = MpData->CpuData[Index];
      if (Index == MpData->BspNumber) {
        continue;
      }
      BOOLEAN Skipped = !WakeDisabledAps && Ap.State == CpuStateDisabled;
      if (!Skipped) {
        // Stored before the start signal, so an AP that sees the signal finds its work complete.
        Ap.ApFunction = reinterpret_cast<UINTN>(Procedure);
        Ap.ApFunctionArgument = reinterpret_cast<UINTN>(Argument);
        SetApStateLocked(&Ap, CpuStateReady);
      }
      // A broadcast INIT-SIPI starts a disabled AP too: it also takes a start signal, so the
      // wake-up area is put back only once every AP has left it.
      if (MpData->InitFlag != ApInitConfig && (!Skipped || Place)) {
        *Ap.StartupApSignal = kStartSignal;
      }
    }
    if (Place) {
      SendStartup(kIcrInitAllButSelf, kIcrSipiAllButSelf, 0, MpData);
    }
    if (MpData->InitFlag == ApInitConfig) {
      // The count leaves out the BSP: a maximum of 4 waits for 3 APs.
      TimedWaitForApFinish(MpData, MpData->MaxProcessors - 1, MpData->ApInitTimeout);
      // The running count lies in the buffer itself, and an AP still in the start-up code after a
      // timeout must leave it before the memory is put back.
      while (*reinterpret_cast<volatile UINT32 *>(&MpData->ExchangeInfo->RunningCount) != 0) {
        CpuPause();
      }
    } else {
      for (UINTN Index = 0; Index < MpData->CpuCount; Index++) {
        if (Index == MpData->BspNumber) {
          continue;
        }
        while (*MpData->CpuData[Index].StartupApSignal != 0) {
          CpuPause();
        }
      }
    }
  } else {
    CPU_AP_DATA &Ap = MpData->CpuData[ProcessorNumber];
    Ap.ApFunction = reinterpret_cast<UINTN>(Procedure);
    Ap.ApFunctionArgument = reinterpret_cast<UINTN>(Argument);
    SetApStateLocked(&Ap, CpuStateReady);
    ASSERT_TEXT(MpData->InitFlag != ApInitConfig, "CpuMpData->InitFlag != ApInitConfig");
    *Ap.StartupApSignal = kStartSignal;
    if (Place) {
      UINT32 ApicId = reinterpret_cast<CPU_INFO_IN_HOB *>(MpData->CpuInfoInHob)[ProcessorNumber].ApicId;
      SendStartup(kIcrInit, kIcrSipi, ApicId, MpData);
    }
    while (*Ap.StartupApSignal != 0) {
      CpuPause();
    }
  }

  if (Place) {
    MemCopy(PhysicalPointer(MpData->WakeupBuffer), reinterpret_cast<const VOID *>(MpData->BackupBuffer),
            MpData->BackupBufferSize);
  }
  // In loop mode 1 the next wake-up takes the INIT-SIPI path again; otherwise the start signal is
  // enough once InitFlag is ApInitDone.
  MpData->WakeUpByInitSipiSipi = MpData->ApLoopMode == 1;
}

// ApInitReconfig forces the INIT-SIPI path, so the AP is restarted rather than just signalled.
// WakeApsAndWait has cleared FinishedCount, so a single report ends the wait, and the AP is then
// marked idle.
VOID ResetApToIdle(UINTN ProcessorNumber) {
  CPU_MP_DATA *MpData = CurrentCpuMpData();
  MpData->InitFlag = ApInitReconfig;
  WakeApsAndWait(MpData, FALSE, ProcessorNumber, nullptr, nullptr, TRUE);
  while (MpData->FinishedCount == 0) {
    CpuPause();
  }
  MpData->InitFlag = ApInitDone;
  SetApStateLocked(&MpData->CpuData[ProcessorNumber], CpuStateIdle);
}

}  // extern "C"
