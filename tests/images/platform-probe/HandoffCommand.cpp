// handoff [svam|early]: what an OS loader does before it takes the machine over. Reads CR0, CR3, CR4,
// EFER and the APIC base, checks that CR3's table maps its own stack to itself, runs cli, sti and
// hlt, writes CR0 and EFER back, then fetches the memory map and calls ExitBootServices. After it,
// lgdt (or SetVirtualAddressMap with "svam") is where kapu-host stops following; "early" runs
// the lgdt before ExitBootServices, where it is a fault.
#include "library/globals/UefiGlobals.h"
#include "library/string/StringLib.h"
#include "tests/images/platform-probe/PlatformProbe.h"

namespace {

constexpr UINT32 kEferMsr = 0xC0000080;
constexpr UINT32 kApicBaseMsr = 0x1B;
constexpr UINT64 kPresent = 1, kLargePage = 1u << 7;
constexpr UINT64 kAddressBits = 0x000FFFFFFFFFF000ull;

UINT64 ReadCr0() {
  UINT64 Value;
  __asm__ volatile("mov %%cr0, %0" : "=r"(Value));
  return Value;
}
UINT64 ReadCr3() {
  UINT64 Value;
  __asm__ volatile("mov %%cr3, %0" : "=r"(Value));
  return Value;
}
UINT64 ReadCr4() {
  UINT64 Value;
  __asm__ volatile("mov %%cr4, %0" : "=r"(Value));
  return Value;
}
void WriteCr0(UINT64 Value) { __asm__ volatile("mov %0, %%cr0" : : "r"(Value)); }
void WriteCr3(UINT64 Value) { __asm__ volatile("mov %0, %%cr3" : : "r"(Value) : "memory"); }

UINT64 ReadMsr(UINT32 Msr) {
  UINT32 Low, High;
  __asm__ volatile("rdmsr" : "=a"(Low), "=d"(High) : "c"(Msr));
  return (static_cast<UINT64>(High) << 32) | Low;
}
void WriteMsr(UINT32 Msr, UINT64 Value) {
  __asm__ volatile("wrmsr" : : "c"(Msr), "a"(static_cast<UINT32>(Value)), "d"(static_cast<UINT32>(Value >> 32)));
}

// The physical address the 4-level table at Root gives Address (1 GiB, 2 MiB or 4 KiB pages);
// ~0 when it is not mapped.
UINT64 Translate(UINT64 Root, UINT64 Address) {
  UINT64 Table = Root & kAddressBits;
  for (int Level = 3; Level >= 0; Level--) {
    const UINT64 Shift = 12 + 9 * static_cast<UINT64>(Level);
    const UINT64 Entry = reinterpret_cast<const UINT64 *>(Table)[(Address >> Shift) & 511];
    if ((Entry & kPresent) == 0) {
      return ~0ull;
    }
    if (Level == 0 || (Level <= 2 && (Entry & kLargePage) != 0)) {
      const UINT64 PageMask = (1ull << Shift) - 1;
      return (Entry & kAddressBits & ~PageMask) | (Address & PageMask);
    }
    Table = Entry & kAddressBits;
  }
  return ~0ull;
}

struct PROBE_GDT_POINTER {
  UINT16 Limit;
  UINT64 Base;
} __attribute__((packed));

constinit UINT64 mGdt[3] = {0, 0x00AF9A000000FFFFull, 0x00CF92000000FFFFull};

void LoadGdt() {
  const PROBE_GDT_POINTER Pointer = {sizeof mGdt - 1, reinterpret_cast<UINT64>(mGdt)};
  __asm__ volatile("lgdt %0" : : "m"(Pointer));
}

}  // namespace

extern "C" EFI_STATUS ProbeHandoff(const PROBE_ARGUMENTS *Arguments) {
  const bool VirtualMap = Arguments->Count > 0 && StrCompare(Arguments->Word[0], u"svam") == 0;
  const bool Early = Arguments->Count > 0 && StrCompare(Arguments->Word[0], u"early") == 0;
  const UINT64 Cr0 = ReadCr0(), Cr3 = ReadCr3(), Cr4 = ReadCr4();
  const UINT64 Efer = ReadMsr(kEferMsr), ApicBase = ReadMsr(kApicBaseMsr);
  ProbeSay(u"handoff: cr0 %lx cr4 %lx efer %lx apic base %lx\n", Cr0, Cr4, Efer, ApicBase);
  UINT64 Local = 0;
  const UINT64 Address = reinterpret_cast<UINT64>(&Local);
  ProbeSay(u"handoff: cr3 maps the stack to %a\n", Translate(Cr3, Address) == Address ? "itself" : "elsewhere");
  __asm__ volatile("cli");
  __asm__ volatile("sti; hlt");
  WriteCr0(Cr0 | (1u << 3));  // TS set and cleared again
  WriteCr0(Cr0);
  WriteCr3(Cr3);
  WriteMsr(kEferMsr, Efer);
  __asm__ volatile("wbinvd; invlpg (%0)" : : "r"(&Local) : "memory");
  ProbeSay(u"handoff: cli, sti, hlt, CR0/CR3/EFER written back\n");
  if (Early) {
    LoadGdt();
  }

  // Nothing between GetMemoryMap and ExitBootServices may allocate: no output in the loop.
  ProbeSay(u"handoff: calling ExitBootServices\n");
  UINTN Capacity = 0, MapSize = 0, MapKey = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  EFI_MEMORY_DESCRIPTOR *Map = nullptr;
  EFI_STATUS Status = EFI_BUFFER_TOO_SMALL;
  for (int Attempt = 0; Attempt < 4 && Status != EFI_SUCCESS; Attempt++) {
    MapSize = Capacity;
    Status = gBS->GetMemoryMap(&MapSize, Map, &MapKey, &DescriptorSize, &Version);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      if (Map != nullptr) {
        gBS->FreePool(Map);
      }
      Capacity = MapSize + 4 * DescriptorSize;
      if (EFI_ERROR(gBS->AllocatePool(EfiLoaderData, Capacity, reinterpret_cast<VOID **>(&Map)))) {
        return EFI_OUT_OF_RESOURCES;
      }
      continue;
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
    Status = gBS->ExitBootServices(gImageHandle, MapKey);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Boot services are gone: no more output, only what an operating system does next.
  if (VirtualMap) {
    for (UINTN Offset = 0; Offset < MapSize; Offset += DescriptorSize) {
      auto *Descriptor = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(reinterpret_cast<UINT8 *>(Map) + Offset);
      Descriptor->VirtualStart = Descriptor->PhysicalStart;
    }
    gRT->SetVirtualAddressMap(MapSize, DescriptorSize, Version, Map);
  } else {
    LoadGdt();
  }
  return EFI_ABORTED;  // kapu-host ends the run before either returns
}
