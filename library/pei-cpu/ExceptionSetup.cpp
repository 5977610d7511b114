// The PEI exception handlers: stubs for vectors 0-31 in the current IDT, vector hand-over
// attributes, and the handler data found through IDT entry 0's handler (a copy of vector 0's stub
// with the data's address in its last 8 bytes).
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/pei-cpu/PeiCpuInternal.h"

namespace {

// Points the first IDT gates at the exception stubs and builds the data that
// ExceptionCommonDispatch later looks up. The tables are allocated and the hand-over list is
// checked before the first gate changes, so a bad attribute leaves the IDT as it was. Then the old
// handlers of hooked vectors are saved, the gates are replaced, and gate 0 is redirected last to
// the stub copy that carries the data's address. These pool blocks must live as long as the gates
// do.
constexpr UINTN kHandledVectors = 32;
constexpr UINT8 kInterruptGate64 = 0x8E;

// The address is split over three fields: 0x1234 low and 0x5678 high with an upper half of 0 give
// 0x56781234.
UINTN GateHandler(const IA32_IDT_GATE &Gate) {
  return static_cast<UINTN>(Gate.OffsetLow) | (static_cast<UINTN>(Gate.OffsetHigh) << 16) |
         (static_cast<UINTN>(Gate.OffsetUpper) << 32);
}

VOID SetGate(IA32_IDT_GATE &Gate, UINTN Handler, UINT16 Selector) {
  Gate.OffsetLow = static_cast<UINT16>(Handler);
  Gate.OffsetHigh = static_cast<UINT16>(Handler >> 16);
  Gate.OffsetUpper = static_cast<UINT32>(Handler >> 32);
  Gate.Selector = Selector;
  Gate.Ist = 0;
  Gate.Type = kInterruptGate64;
  Gate.Reserved = 0;
}

}  // namespace

extern "C" EFI_STATUS SetupExceptionVectors(const EFI_VECTOR_HANDOFF_INFO *VectorInfo) {
  auto *Reserved = static_cast<RESERVED_VECTOR *>(AllocateZeroedPool(sizeof(RESERVED_VECTOR) * kHandledVectors));
  ASSERT_TEXT(Reserved != nullptr, "ReservedVectors != ((void *) 0)");
  auto *Data = static_cast<EXCEPTION_HANDLER_DATA *>(AllocateZeroedPool(sizeof(EXCEPTION_HANDLER_DATA)));
  ASSERT_TEXT(Data != nullptr, "ExceptionHandlerData != ((void *) 0)");
  if (Reserved == nullptr || Data == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // All ones make each Attribute kVectorNotReserved. The zeroes from the allocation would read as
  // EFI_VECTOR_HANDOFF_DO_NOT_HOOK, and the gate loop below would then skip those vectors.
  MemFill(Reserved, sizeof(RESERVED_VECTOR) * kHandledVectors, 0xFF);
  Data->ReservedVectors = Reserved;
  Data->ExternalHandlers = nullptr;
  SpinLockInit(&Data->OutputLock);

  if (VectorInfo != nullptr) {
    for (const EFI_VECTOR_HANDOFF_INFO *Entry = VectorInfo; Entry->Attribute != EFI_VECTOR_HANDOFF_LAST_ENTRY;
         Entry++) {
      if (Entry->Attribute >= 3) {
        return EFI_INVALID_PARAMETER;
      }
      if (Entry->VectorNumber < kHandledVectors) {
        Reserved[Entry->VectorNumber].Attribute = Entry->Attribute;
      }
    }
  }

  IA32_DESCRIPTOR Idtr;
  ReadIdtr(&Idtr);
  // Limit is the offset of the last byte, so 319 means 320 / 16 = 20 gates; vectors past the end
  // of the IDT get no stub.
  UINTN Entries = (static_cast<UINTN>(Idtr.Limit) + 1) / sizeof(IA32_IDT_GATE);
  Data->IdtEntryCount = Entries < kHandledVectors ? Entries : kHandledVectors;

  EXCEPTION_STUB_TEMPLATE Template;
  GetExceptionStubTemplate(&Template);
  ASSERT_TEXT(Template.HookAfterSize <= 16, "TemplateMap.ExceptionStubHeaderSize <= 16");

  auto *Gates = reinterpret_cast<IA32_IDT_GATE *>(Idtr.Base);
  UINT16 Selector = ReadCs();
  for (UINTN Vector = 0; Vector < Data->IdtEntryCount; Vector++) {
    RESERVED_VECTOR &Entry = Reserved[Vector];
    switch (Entry.Attribute) {
      case EFI_VECTOR_HANDOFF_DO_NOT_HOOK:
        continue;
      case EFI_VECTOR_HANDOFF_HOOK_AFTER:
        MemCopy(Entry.HookAfterStub, reinterpret_cast<const VOID *>(Template.HookAfterStart), Template.HookAfterSize);
        Entry.HookAfterStub[1] = static_cast<UINT8>(Vector);
        // The old handler has to be read before SetGate below overwrites the gate.
        Entry.PreviousHandler = GateHandler(Gates[Vector]);
        break;
      case EFI_VECTOR_HANDOFF_HOOK_BEFORE:
        Entry.PreviousHandler = GateHandler(Gates[Vector]);
        break;
      default:
        break;
    }
    SetGate(Gates[Vector], Template.StubStart + Vector * Template.StubSize, Selector);
  }

  // Vector 0 goes through a copy of its stub that carries the handler data's address.
  if (Data->IdtEntryCount > 0 && Reserved[0].Attribute != EFI_VECTOR_HANDOFF_DO_NOT_HOOK) {
    auto *Stub0 = static_cast<UINT8 *>(AllocateZeroedPool(24));
    ASSERT_TEXT(Stub0 != nullptr, "Exception0StubHeader != ((void *) 0)");
    if (Stub0 == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    // The stub jumps through an absolute address in RAX, so it also runs from this copy. Its 15
    // bytes leave byte 15 zero, and the data's address starts at 16, where HandlerData reads it.
    MemCopy(Stub0, reinterpret_cast<const VOID *>(Template.StubStart), 16 < Template.StubSize ? 16 : Template.StubSize);
    UINTN DataAddress = reinterpret_cast<UINTN>(Data);
    MemCopy(Stub0 + 16, &DataAddress, sizeof DataAddress);
    SetGate(Gates[0], reinterpret_cast<UINTN>(Stub0), Selector);
  }
  return EFI_SUCCESS;
}
