// The stand-in's MP report: each PPI member called as DXE code would, with its answer written out,
// and the APs' MTRRs compared with the BSP's.
#include "platform/qemu/dxe-loader/MpReport.h"

#include "Ppi/MpServices.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/mtrr/MtrrLib.h"
#include "library/pei/PeiLib.h"
#include "library/print/PrintLib.h"

namespace qemu {
namespace {

// Calls the MP services PPI from the BSP, lets the APs run small procedures and judges the
// answers. WriteMpReport owns the sequence: it clears the results with Forget, starts a procedure,
// then reads what the APs left in one shared REPORT_CONTEXT. Sound gathers the PPI verdicts and
// Match the MTRR comparison, and both must hold for success. A wrong answer is recorded and the
// report goes on, but a missing PPI, a failed allocation or a failed first count ends it. The
// per-processor arrays have this many entries, so higher processor numbers are not recorded.
constexpr UINTN kMaxReported = 64;

// Shared by the BSP and the APs. Ran and Mtrrs are indexed by processor number, so APs running
// together write different entries and need no lock; Order is filled through the atomic
// OrderCount. The result fields are volatile because another processor changes them.
struct REPORT_CONTEXT {
  EFI_PEI_MP_SERVICES_PPI *Mp;
  const EFI_PEI_SERVICES **Services;
  volatile UINT8 Ran[kMaxReported];
  volatile UINT32 Order[kMaxReported];
  volatile UINT32 OrderCount;
  volatile EFI_STATUS ApStatus;
  volatile UINT8 Release;
  MTRR_SETTINGS Mtrrs[kMaxReported];
};

// If WhoAmI fails or the number is out of range nothing is recorded, and the caller sees a
// processor that did not run.
VOID EFIAPI RecordWhoAmI(VOID *Argument) {
  auto *Context = static_cast<REPORT_CONTEXT *>(Argument);
  UINTN Number = 0;
  if (!EFI_ERROR(Context->Mp->WhoAmI(Context->Services, Context->Mp, &Number)) && Number < kMaxReported) {
    Context->Ran[Number] = 1;
    // The atomic add gives each AP its own slot even when several arrive at once. OrderCount can
    // pass the array's size, so readers must bound the slot too.
    UINT32 Slot = __atomic_fetch_add(&Context->OrderCount, 1, __ATOMIC_SEQ_CST);
    if (Slot < kMaxReported) {
      Context->Order[Slot] = static_cast<UINT32>(Number);
    }
  }
}

// A procedure has no return value, so the status travels back through the context. The two counts
// are dropped.
VOID EFIAPI CountFromAnAp(VOID *Argument) {
  auto *Context = static_cast<REPORT_CONTEXT *>(Argument);
  UINTN Count, Enabled;
  Context->ApStatus = Context->Mp->GetNumberOfProcessors(Context->Services, Context->Mp, &Count, &Enabled);
}

// WriteMpReport leaves Release at 0, so the procedure does not return by itself and the PPI's time
// limit has to end it.
VOID EFIAPI SpinUntilReleased(VOID *Argument) {
  auto *Context = static_cast<REPORT_CONTEXT *>(Argument);
  while (Context->Release == 0) {
    __asm__ __volatile__("pause");
  }
}

VOID EFIAPI ReadApMtrrs(VOID *Argument) {
  auto *Context = static_cast<REPORT_CONTEXT *>(Argument);
  UINTN Number = 0;
  if (!EFI_ERROR(Context->Mp->WhoAmI(Context->Services, Context->Mp, &Number)) && Number < kMaxReported) {
    MtrrReadAll(&Context->Mtrrs[Number]);
    // Set after the registers are stored, so a 1 means that this processor's Mtrrs entry is
    // filled.
    Context->Ran[Number] = 1;
  }
}

// Call before each start whose results are checked, or marks from the last run would count again.
// Order and Mtrrs may keep old values, because they are read only under OrderCount and Ran.
VOID Forget(REPORT_CONTEXT *Context) {
  for (UINTN Index = 0; Index < kMaxReported; Index++) {
    Context->Ran[Index] = 0;
  }
  Context->OrderCount = 0;
}

// " 1 2 3": the processors that ran, in number order.
VOID WriteRan(const CHAR8 *Prefix, EFI_STATUS Status, REPORT_CONTEXT *Context, UINTN Count) {
  CHAR8 Line[200];
  UINTN Used = AsciiBufferPrint(Line, sizeof Line, "MP: %a: %r, ran on", Prefix, Status);
  for (UINTN Index = 0; Index < Count && Index < kMaxReported; Index++) {
    // Eight spare bytes are more than a space, two digits and the terminator need; numbers that no
    // longer fit are left out of the line.
    if (Context->Ran[Index] != 0 && Used + 8 < sizeof Line) {
      Used += AsciiBufferPrint(Line + Used, sizeof Line - Used, " %u", (UINT32)Index);
    }
  }
  DEBUG((DEBUG_INFO, "%a\n", Line));
}

UINTN RanCount(REPORT_CONTEXT *Context, UINTN Count) {
  UINTN Ran = 0;
  for (UINTN Index = 0; Index < Count && Index < kMaxReported; Index++) {
    Ran += Context->Ran[Index];
  }
  return Ran;
}

// Only the first VariableCount base and mask pairs are compared, so entries beyond the processor's
// registers cannot cause a mismatch.
BOOLEAN SameMtrrs(const MTRR_SETTINGS &A, const MTRR_SETTINGS &B, UINT32 VariableCount) {
  if (A.MtrrDefType != B.MtrrDefType || MemCompare(&A.Fixed, &B.Fixed, sizeof A.Fixed) != 0) {
    return FALSE;
  }
  return MemCompare(&A.Variables, &B.Variables, VariableCount * sizeof(MTRR_VARIABLE_SETTING)) == 0;
}

}  // namespace

EFI_STATUS WriteMpReport() {
  const EFI_PEI_SERVICES **Services = LoadPeiServicesPointer();
  EFI_PEI_MP_SERVICES_PPI *Mp = nullptr;
  if (EFI_ERROR(PeiServicesLocatePpi(&gEfiPeiMpServicesPpiGuid, 0, nullptr, reinterpret_cast<VOID **>(&Mp)))) {
    DEBUG((DEBUG_ERROR, "MP: no MP services PPI\n"));
    return EFI_NOT_FOUND;
  }
  auto *Context = static_cast<REPORT_CONTEXT *>(AllocateZeroedPool(sizeof(REPORT_CONTEXT)));
  if (Context == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Context->Mp = Mp;
  Context->Services = Services;
  BOOLEAN Sound = TRUE;

  UINTN Count = 0, Enabled = 0;
  EFI_STATUS Status = Mp->GetNumberOfProcessors(Services, Mp, &Count, &Enabled);
  if (EFI_ERROR(Status)) {
    DEBUG((DEBUG_ERROR, "MP: GetNumberOfProcessors: %r\n", Status));
    return EFI_DEVICE_ERROR;
  }
  DEBUG((DEBUG_INFO, "MP: %u processors, %u enabled\n", (UINT32)Count, (UINT32)Enabled));
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_PROCESSOR_INFORMATION Info;
    Status = Mp->GetProcessorInfo(Services, Mp, Index, &Info);
    if (EFI_ERROR(Status)) {
      DEBUG((DEBUG_ERROR, "MP: GetProcessorInfo(%u): %r\n", (UINT32)Index, Status));
      Sound = FALSE;
      continue;
    }
    DEBUG((DEBUG_INFO, "MP: CPU %u APIC ID 0x%lx status 0x%x package %u core %u thread %u\n", (UINT32)Index,
           Info.ProcessorId, Info.StatusFlag, Info.Location.Package, Info.Location.Core, Info.Location.Thread));
  }

  Forget(Context);
  Status = Mp->StartupAllAPs(Services, Mp, RecordWhoAmI, FALSE, 0, Context);
  // With no AP to start, EFI_NOT_STARTED is the right answer and the AP tests below are skipped.
  if (Count == 1) {
    DEBUG((DEBUG_INFO, "MP: StartupAllAPs: %r\n", Status));
    Sound = Sound && Status == EFI_NOT_STARTED;
  } else {
    WriteRan("StartupAllAPs", Status, Context, Count);
    // The BSP does not run the procedure, so 4 processors must leave 3 marks.
    Sound = Sound && Status == EFI_SUCCESS && RanCount(Context, Count) == Count - 1;

    Forget(Context);
    Status = Mp->StartupAllAPs(Services, Mp, RecordWhoAmI, TRUE, 0, Context);
    CHAR8 Line[200];
    UINTN Used = AsciiBufferPrint(Line, sizeof Line, "MP: StartupAllAPs one at a time: %r, order", Status);
    for (UINT32 Slot = 0; Slot < Context->OrderCount && Slot < kMaxReported && Used + 8 < sizeof Line; Slot++) {
      Used += AsciiBufferPrint(Line + Used, sizeof Line - Used, " %u", Context->Order[Slot]);
    }
    DEBUG((DEBUG_INFO, "%a\n", Line));
    // The order is printed for the reader; only the number of runs is judged.
    Sound = Sound && Status == EFI_SUCCESS && Context->OrderCount == Count - 1;

    // Processor 2 when there is one, so that the PPI must pick the AP asked for and not just the
    // first.
    UINTN Target = Count > 2 ? 2 : 1;
    Forget(Context);
    Status = Mp->StartupThisAP(Services, Mp, RecordWhoAmI, Target, 0, Context);
    CHAR8 Prefix[40];
    AsciiBufferPrint(Prefix, sizeof Prefix, "StartupThisAP(%u)", (UINT32)Target);
    WriteRan(Prefix, Status, Context, Count);
    Sound = Sound && Status == EFI_SUCCESS && Context->Ran[Target] == 1 && RanCount(Context, Count) == 1;

    // Preset to success, so a procedure that never ran cannot pass for the expected
    // EFI_DEVICE_ERROR.
    Context->ApStatus = EFI_SUCCESS;
    Status = Mp->StartupThisAP(Services, Mp, CountFromAnAp, 1, 0, Context);
    DEBUG((DEBUG_INFO, "MP: GetNumberOfProcessors on an AP: %r\n", Context->ApStatus));
    Sound = Sound && Status == EFI_SUCCESS && Context->ApStatus == EFI_DEVICE_ERROR;

    Context->Release = 0;
    // The limit is in microseconds: 20000 is 20 ms. The next start on the same AP shows that it is
    // usable again after the time-out.
    Status = Mp->StartupThisAP(Services, Mp, SpinUntilReleased, 1, 20000, Context);
    DEBUG((DEBUG_INFO, "MP: StartupThisAP(1) with a 20 ms limit: %r\n", Status));
    Sound = Sound && Status == EFI_TIMEOUT;
    Forget(Context);
    Status = Mp->StartupThisAP(Services, Mp, RecordWhoAmI, 1, 0, Context);
    WriteRan("StartupThisAP(1) after the time-out", Status, Context, Count);
    Sound = Sound && Status == EFI_SUCCESS && Context->Ran[1] == 1;

    UINTN Last = Count - 1;
    Status = Mp->EnableDisableAP(Services, Mp, Last, FALSE, nullptr);
    Mp->GetNumberOfProcessors(Services, Mp, &Count, &Enabled);
    DEBUG((DEBUG_INFO, "MP: EnableDisableAP(%u, FALSE): %u processors, %u enabled\n", (UINT32)Last, (UINT32)Count,
           (UINT32)Enabled));
    Sound = Sound && Status == EFI_SUCCESS && Enabled == Count - 1;
    Forget(Context);
    Status = Mp->StartupAllAPs(Services, Mp, RecordWhoAmI, FALSE, 0, Context);
    AsciiBufferPrint(Prefix, sizeof Prefix, "StartupAllAPs with CPU %u disabled", (UINT32)Last);
    WriteRan(Prefix, Status, Context, Count);
    // With 4 processors and CPU 3 disabled, only 1 and 2 run, which is Count - 2.
    Sound = Sound && Status == EFI_SUCCESS && Context->Ran[Last] == 0 && RanCount(Context, Count) == Count - 2;
    // The MTRR comparison below needs this AP back, since one that does not run counts as a
    // mismatch.
    Status = Mp->EnableDisableAP(Services, Mp, Last, TRUE, nullptr);
    Mp->GetNumberOfProcessors(Services, Mp, &Count, &Enabled);
    DEBUG((DEBUG_INFO, "MP: EnableDisableAP(%u, TRUE): %u processors, %u enabled\n", (UINT32)Last, (UINT32)Count,
           (UINT32)Enabled));
    Sound = Sound && Status == EFI_SUCCESS && Enabled == Count;
    // The BSP must not be disabled, so here the error is the passing answer.
    Status = Mp->EnableDisableAP(Services, Mp, 0, FALSE, nullptr);
    DEBUG((DEBUG_INFO, "MP: EnableDisableAP(0, FALSE): %r\n", Status));
    Sound = Sound && Status == EFI_INVALID_PARAMETER;

    Status = Mp->SwitchBSP(Services, Mp, 1, TRUE);
    // Printed only; the switch has no say in the result.
    DEBUG((DEBUG_INFO, "MP: SwitchBSP(1): %r\n", Status));
  }

  // Every AP's MTRRs against the BSP's.
  Forget(Context);
  MTRR_SETTINGS Bsp;
  MtrrReadAll(&Bsp);
  UINT32 VariableCount = MtrrFeatureAvailable() ? ReadVariableMtrrCount() : 0;
  Status = Mp->StartupAllAPs(Services, Mp, ReadApMtrrs, FALSE, 0, Context);
  // EFI_NOT_STARTED is accepted for a machine with one processor, where there is nothing to
  // compare.
  BOOLEAN Match = Status == EFI_SUCCESS || Status == EFI_NOT_STARTED;
  for (UINTN Index = 0; Index < Count && Index < kMaxReported; Index++) {
    UINTN Number = 0;
    // The comma expression asks for the caller's number and then compares it, so the BSP is
    // skipped even if it is not processor 0.
    if (Index == (Mp->WhoAmI(Services, Mp, &Number), Number)) {
      continue;
    }
    if (Context->Ran[Index] == 0 || !SameMtrrs(Context->Mtrrs[Index], Bsp, VariableCount)) {
      DEBUG((DEBUG_ERROR, "MTRR: CPU %u does not match the BSP\n", (UINT32)Index));
      Match = FALSE;
    }
  }
  if (Match) {
    DEBUG((DEBUG_INFO, "MTRR: every AP matches the BSP\n"));
  }
  return Sound && Match ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

}  // namespace qemu
