// The PEI exception report: the vector's name, the error code, every register and the image the
// faulting address lies in, written to COM1; then the processor stops (or, for a vector handed
// over with a hook, the earlier handler runs next).
#include "library/cpu/CpuLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei-cpu/PeiCpuInternal.h"
#include "library/print/PrintLib.h"

namespace {

// Turns a processor exception into text on a polled serial port. The common stub entry calls
// ExceptionCommonDispatch, which finds the shared handler data through the IDT, takes its output
// lock, sets up the port and runs ExceptionDumpHandler; that prints the registers and ends with
// DumpImageAtIp. Their text goes out through ExceptionPrintMessage, which does not set up the port
// itself. The dispatcher's result steers the stub: 0 resumes the interrupted code, another value
// is the address of the handler to continue in.
constexpr UINT16 kComBase = 0x3F8;
constexpr UINTN kImageSearchLimit = 16 * 1024 * 1024;

const CHAR8 *const kExceptionNames[] = {
    "#DE - Divide Error",
    "#DB - Debug",
    "NMI Interrupt",
    "#BP - Breakpoint",
    "#OF - Overflow",
    "#BR - BOUND Range Exceeded",
    "#UD - Invalid Opcode",
    "#NM - Device Not Available",
    "#DF - Double Fault",
    "Coprocessor Segment Overrun",
    "#TS - Invalid TSS",
    "#NP - Segment Not Present",
    "#SS - Stack Fault Fault",
    "#GP - General Protection",
    "#PF - Page-Fault",
    "Reserved",
    "#MF - x87 FPU Floating-Point Error",
    "#AC - Alignment Check",
    "#MC - Machine-Check",
    "#XM - SIMD floating-point",
    "#VE - Virtualization",
};

// The IDT is the link to the data: gate 0 gives the address of vector 0's stub copy, and the
// pointer sits 16 bytes into it, where SetupExceptionVectors stored it. The result is meaningful
// only while gate 0 points at such a copy.
EXCEPTION_HANDLER_DATA *HandlerData() {
  IA32_DESCRIPTOR Idtr;
  ReadIdtr(&Idtr);
  auto *Gate = reinterpret_cast<const IA32_IDT_GATE *>(Idtr.Base);
  UINTN Stub0 = static_cast<UINTN>(Gate->OffsetLow) | (static_cast<UINTN>(Gate->OffsetHigh) << 16) |
                (static_cast<UINTN>(Gate->OffsetUpper) << 32);
  EXCEPTION_HANDLER_DATA *Data;
  MemCopy(&Data, reinterpret_cast<const VOID *>(Stub0 + 16), sizeof Data);
  return Data;
}

VOID SerialInitialize() {
  // The order matters: 0x87 opens the divisor latch, so the next two writes set the divisor to 1
  // (115200 baud) instead of reaching the interrupt and data registers. 0x07 closes it again,
  // leaving 8 data bits and 2 stop bits.
  IoWrite8(kComBase + 3, 0x87);
  IoWrite8(kComBase + 1, 0);
  IoWrite8(kComBase + 0, 1);
  IoWrite8(kComBase + 3, 0x07);
}

// The name of the image's CodeView record, or nullptr.
const CHAR8 *PdbName(UINTN ImageBase, UINTN PeHeader) {
  UINT16 Magic = UnalignedRead16(reinterpret_cast<const VOID *>(PeHeader + 24));
  UINTN Optional = PeHeader + 24;
  // PE32+ (magic 0x20B) has wider fields in its optional header, which puts the directory count
  // and the directories 16 bytes further on than in PE32. The debug directory is entry 6, so the
  // count must be at least 7.
  UINTN Count = UnalignedRead32(reinterpret_cast<const VOID *>(Optional + (Magic == 0x20B ? 108 : 92)));
  if (Count <= 6) {
    return nullptr;
  }
  UINTN Directory = Optional + (Magic == 0x20B ? 112 : 96) + 6 * 8;
  UINT32 Rva = UnalignedRead32(reinterpret_cast<const VOID *>(Directory));
  UINT32 Size = UnalignedRead32(reinterpret_cast<const VOID *>(Directory + 4));
  // A debug entry takes 28 bytes: a Size of 60 yields the entries at 0 and 28, and the 4 bytes
  // left over are ignored.
  for (UINT32 Offset = 0; Rva != 0 && Offset + 28 <= Size; Offset += 28) {
    UINTN Entry = ImageBase + Rva + Offset;
    if (UnalignedRead32(reinterpret_cast<const VOID *>(Entry + 12)) != 2) {
      continue;
    }
    // Offset 20 holds the RVA of the record, not its file offset, so the image is read as it is
    // laid out in memory.
    UINTN CodeView = ImageBase + UnalignedRead32(reinterpret_cast<const VOID *>(Entry + 20));
    UINT32 Signature = UnalignedRead32(reinterpret_cast<const VOID *>(CodeView));
    if (Signature == 0x3031424E) {  // "NB10"
      return reinterpret_cast<const CHAR8 *>(CodeView + 16);
    }
    if (Signature == 0x53445352) {  // "RSDS"
      return reinterpret_cast<const CHAR8 *>(CodeView + 24);
    }
    if (Signature == 0x434F544D) {  // "MTOC"
      return reinterpret_cast<const CHAR8 *>(CodeView + 20);
    }
    return nullptr;
  }
  return nullptr;
}

BOOLEAN TeMachine(UINT16 Machine) {
  return Machine == 0x014C || Machine == 0x0200 || Machine == 0x0EBC || Machine == 0x8664 || Machine == 0xAA64 ||
         Machine == 0x01C2;
}

}  // namespace

extern "C" {

const CHAR8 *ExceptionName(UINTN ExceptionType) {
  return ExceptionType < sizeof kExceptionNames / sizeof kExceptionNames[0] ? kExceptionNames[ExceptionType]
                                                                            : "Reserved";
}

EFIAPI VOID ExceptionPrintMessage(const CHAR8 *Format, ...) {
  CHAR8 Buffer[256];
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  UINTN Length = PrintEngine(Buffer, sizeof Buffer, 0, Format, Marker);
  PRINT_VA_END(Marker);
  for (UINTN Index = 0; Index < Length; Index++) {
    // Bit 5 of the line status says that the transmit register is empty; writing earlier could
    // overwrite a character still waiting.
    while ((IoRead8(kComBase + 5) & 0x20) == 0) {
      CpuPause();
    }
    IoWrite8(kComBase, static_cast<UINT8>(Buffer[Index]));
  }
}

VOID DumpImageAtIp(UINTN Rip) {
  // The walk back stops after 16 MiB: no PEI image is larger, and memory further down may not
  // be readable.
  UINTN Lowest = Rip > kImageSearchLimit ? Rip - kImageSearchLimit : 0;
  // Headers are looked for at multiples of 4. The test against 0 matters when Lowest is 0: without
  // it the unsigned Candidate would wrap round to the top of the address space.
  for (UINTN Candidate = Rip & ~UINTN{3}; Candidate >= Lowest && Candidate != 0; Candidate -= 4) {
    UINT16 Signature = UnalignedRead16(reinterpret_cast<const VOID *>(Candidate));
    UINTN Entry = 0;
    const CHAR8 *Pdb = nullptr;
    if (Signature == 0x5A4D) {  // "MZ"
      UINTN PeHeader = Candidate + UnalignedRead32(reinterpret_cast<const VOID *>(Candidate + 0x3C));
      // A header offset of 0, or a header at or beyond Rip, rules the candidate out. Testing this
      // first keeps a stray large offset from being followed to read the signature.
      if (PeHeader <= Candidate || PeHeader >= Rip ||
          UnalignedRead32(reinterpret_cast<const VOID *>(PeHeader)) != 0x00004550) {
        continue;
      }
      Entry = Candidate + UnalignedRead32(reinterpret_cast<const VOID *>(PeHeader + 24 + 16));
      Pdb = PdbName(Candidate, PeHeader);
    } else if (Signature == 0x5A56) {  // "VZ"
      if (!TeMachine(UnalignedRead16(reinterpret_cast<const VOID *>(Candidate + 2)))) {
        continue;
      }
      UINT16 Stripped = UnalignedRead16(reinterpret_cast<const VOID *>(Candidate + 6));
      // The entry point still counts from the start of the unstripped image, whose first Stripped
      // bytes gave way to a 40-byte TE header: 0x400 + 40 - 0x1F8 puts it 0x230 behind Candidate.
      Entry = Candidate + UnalignedRead32(reinterpret_cast<const VOID *>(Candidate + 8)) + 40 - Stripped;
    } else {
      continue;
    }
    ExceptionPrintMessage("!!!! Find image based on IP(0x%x) ", Rip);
    if (Pdb != nullptr) {
      ExceptionPrintMessage("%a", Pdb);
    } else {
      ExceptionPrintMessage("(No PDB) ");
    }
    ExceptionPrintMessage(" (ImageBase=%016lp, EntryPoint=%016p) !!!!\n", Candidate, Entry);
    return;
  }
  ExceptionPrintMessage("!!!! Can't find image information. !!!!\n");
}

VOID EFIAPI ExceptionDumpHandler(UINTN ExceptionType, EXCEPTION_CONTEXT_X64 *Context) {
  ExceptionPrintMessage("!!!! X64 Exception Type - %02x(%a)  CPU Apic ID - %08x !!!!\n", ExceptionType,
                        ExceptionName(ExceptionType), CurrentApicId());
  // The mask has one bit per vector. For the vectors left out, the field holds just the 0 that the
  // stub put in place of an error code.
  if (ExceptionType < 32 && ((kErrorCodeVectors >> ExceptionType) & 1) != 0) {
    ExceptionPrintMessage("ExceptionData - %016lx", Context->ExceptionData);
    if (ExceptionType == 14) {
      // An error code of 0x11 prints I:1 and P:1, an instruction fetch refused on a present page.
      UINT64 E = Context->ExceptionData;
      ExceptionPrintMessage("  I:%x R:%x U:%x W:%x P:%x PK:%x S:%x", (E >> 4) & 1, (E >> 3) & 1, (E >> 2) & 1,
                            (E >> 1) & 1, E & 1, (E >> 5) & 1, (E >> 15) & 1);
    }
    ExceptionPrintMessage("\n");
  }
  const EXCEPTION_CONTEXT_X64 &C = *Context;
  ExceptionPrintMessage("RIP  - %016lx, CS  - %016lx, RFLAGS - %016lx\n", C.Rip, C.Cs, C.Rflags);
  ExceptionPrintMessage("RAX  - %016lx, RCX - %016lx, RDX - %016lx\n", C.Rax, C.Rcx, C.Rdx);
  ExceptionPrintMessage("RBX  - %016lx, RSP - %016lx, RBP - %016lx\n", C.Rbx, C.Rsp, C.Rbp);
  ExceptionPrintMessage("RSI  - %016lx, RDI - %016lx\n", C.Rsi, C.Rdi);
  ExceptionPrintMessage("R8   - %016lx, R9  - %016lx, R10 - %016lx\n", C.R8, C.R9, C.R10);
  ExceptionPrintMessage("R11  - %016lx, R12 - %016lx, R13 - %016lx\n", C.R11, C.R12, C.R13);
  ExceptionPrintMessage("R14  - %016lx, R15 - %016lx\n", C.R14, C.R15);
  ExceptionPrintMessage("DS   - %016lx, ES  - %016lx, FS  - %016lx\n", C.Ds, C.Es, C.Fs);
  ExceptionPrintMessage("GS   - %016lx, SS  - %016lx\n", C.Gs, C.Ss);
  ExceptionPrintMessage("CR0  - %016lx, CR2 - %016lx, CR3 - %016lx\n", C.Cr0, C.Cr2, C.Cr3);
  ExceptionPrintMessage("CR4  - %016lx, CR8 - %016lx\n", C.Cr4, C.Cr8);
  ExceptionPrintMessage("DR0  - %016lx, DR1 - %016lx, DR2 - %016lx\n", C.Dr0, C.Dr1, C.Dr2);
  ExceptionPrintMessage("DR3  - %016lx, DR6 - %016lx, DR7 - %016lx\n", C.Dr3, C.Dr6, C.Dr7);
  ExceptionPrintMessage("GDTR - %016lx %016lx, LDTR - %016lx\n", C.Gdtr[0], C.Gdtr[1], C.Ldtr);
  ExceptionPrintMessage("IDTR - %016lx %016lx,   TR - %016lx\n", C.Idtr[0], C.Idtr[1], C.Tr);
  ExceptionPrintMessage("FXSAVE_STATE - %016lx\n", reinterpret_cast<UINTN>(&Context->FxSaveState));
  // The lookup reads memory it knows nothing about; coming last, it leaves the registers already
  // printed should one of those reads fault.
  DumpImageAtIp(static_cast<UINTN>(C.Rip));
}

UINTN EFIAPI ExceptionCommonDispatch(UINTN ExceptionType, EXCEPTION_CONTEXT_X64 *Context) {
  EXCEPTION_HANDLER_DATA *Data = HandlerData();
  UINT32 Attribute = kVectorNotReserved;
  UINTN Previous = 0;
  if (ExceptionType < 32 && Data != nullptr) {
    Attribute = Data->ReservedVectors[ExceptionType].Attribute;
    Previous = Data->ReservedVectors[ExceptionType].PreviousHandler;
  }
  if (Attribute != kVectorNotReserved && Attribute != EFI_VECTOR_HANDOFF_HOOK_BEFORE &&
      Attribute != EFI_VECTOR_HANDOFF_HOOK_AFTER) {
    DeadLoop();
  }
  if (ExceptionType > 31) {
    return 0;
  }
  // The lock covers the port set-up as well as the text, since resetting the divisor in the middle
  // of another processor's report would garble it.
  if (Data != nullptr) {
    SpinLockAcquireTimed(&Data->OutputLock);
  }
  SerialInitialize();
  ExceptionDumpHandler(ExceptionType, Context);
  if (Data != nullptr) {
    SpinLockRelease(&Data->OutputLock);
  }
  if (Attribute == EFI_VECTOR_HANDOFF_HOOK_BEFORE || Attribute == EFI_VECTOR_HANDOFF_HOOK_AFTER) {
    // Both hook kinds report first. The common entry stores this address over the vector (vector
    // 14, say) or over the dummy error code (vector 3) and reaches it with RET, so the earlier
    // handler finds the stack as the processor left it.
    return Previous;
  }
  DeadLoop();
}

}  // extern "C"
