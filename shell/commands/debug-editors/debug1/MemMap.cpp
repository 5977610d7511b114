// memmap [-b] [-sfo]: the UEFI memory map, a line per descriptor, then the pages of each type and
// the total of the memory in use or usable.
#include "Debug1Strings.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"

namespace {

// Takes one snapshot of the map, then prints and counts it in a single pass. ReadMemoryMap fetches
// the descriptors, ListDescriptor prints each and adds its pages to MEMMAP_TOTALS, and
// PrintSummary turns those page counts into bytes. Types listed in mTypes are counted in an array,
// higher ones on a sorted list whose nodes RunMemMap frees at the end.
constexpr CHAR16 kMemMap[] = u"memmap";
constinit const SHELL_OPTION_ITEM mMemMapOptions[] = {{u"-sfo", OptionFlag}, {nullptr, OptionEnd}};

// One row per UEFI memory type. The name depends on the output form, and CountsInTotal keeps
// reserved, unusable and memory-mapped I/O ranges out of the total.
struct MEMORY_TYPE_ROW {
  const CHAR16 *LineName;
  const CHAR16 *SfoName;
  BOOLEAN CountsInTotal;
};

constexpr UINT32 kKnownTypes = 15;
// Indexed by the descriptor's type number, so the rows must stay in the order of the UEFI
// enumeration.
constinit const MEMORY_TYPE_ROW mTypes[kKnownTypes] = {
    {u"Reserved", u"Reserved", FALSE},
    {u"LoaderCode", u"LoaderCode", TRUE},
    {u"LoaderData", u"LoaderData", TRUE},
    {u"BS_Code", u"BootServiceCode", TRUE},
    {u"BS_Data", u"BootServiceData", TRUE},
    {u"RT_Code", u"RuntimeCode", TRUE},
    {u"RT_Data", u"RuntimeData", TRUE},
    {u"Available", u"Available", TRUE},
    {u"Unusable", u"UnusableMemory", FALSE},
    {u"ACPI_Recl", u"ACPIReclaimMemory", TRUE},
    {u"ACPI_NVS", u"ACPIMemoryNVS", TRUE},
    {u"MMIO", u"MemoryMappedIO", FALSE},
    {u"MMIO_Port", u"MemoryMappedIOPortSpace", FALSE},
    {u"PalCode", u"PalCode", TRUE},
    {u"Persistent", u"Persistent", TRUE},
};

// Pages of one type above the UEFI ones, on a list in ascending order of type.
struct MEMMAP_OTHER_TYPE {
  UINT32 Type;
  UINT64 Pages;
  LIST_NODE Link;
};

// Counts are in pages, not bytes. Others must be initialised as a list head before the first
// descriptor is added.
struct MEMMAP_TOTALS {
  UINT64 Pages[kKnownTypes];
  UINT64 Total;
  LIST_NODE Others;
};

// The map in a pool buffer; the status of the last GetMemoryMap call.
EFI_STATUS ReadMemoryMap(EFI_MEMORY_DESCRIPTOR **Map, UINTN *Size, UINTN *DescriptorSize) {
  UINTN Key = 0;
  UINT32 Version = 0;
  *Size = 0;
  *Map = nullptr;
  // A zero size makes the firmware refuse and report the size needed, so EFI_BUFFER_TOO_SMALL is
  // the one good answer; a success here is turned into an error.
  EFI_STATUS Status = gBS->GetMemoryMap(Size, nullptr, &Key, DescriptorSize, &Version);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
  }
  *Size += 1024;
  *Map = (EFI_MEMORY_DESCRIPTOR *)PoolAllocateZeroed(*Size);
  // The 1024 spare bytes leave room for descriptors that the allocation itself may add: 21 more at
  // 48 bytes each. The call replaces *Size with the bytes really filled. On failure *Map may still
  // hold the buffer, which the caller frees.
  Status = gBS->GetMemoryMap(Size, *Map, &Key, DescriptorSize, &Version);
  if (*Map == nullptr) {
    Status = EFI_OUT_OF_RESOURCES;
  }
  ASSERT(EFI_ERROR(Status) || Version == 1);
  return Status;
}

// A descriptor of a type above the UEFI ones: its pages go to its type's node. A node that
// cannot be allocated leaves the pages in the total only.
VOID AddOtherPages(MEMMAP_TOTALS &Totals, UINT32 Type, UINT64 Pages) {
  // The new node goes in front of Before. With types 0x70000001 and 0x80000000 listed, 0x70000005
  // stops at the second and lands between them; a type higher than all leaves Before at the head,
  // which means the end of the list.
  LIST_NODE *Before = &Totals.Others;
  for (MEMMAP_OTHER_TYPE *Node : LIST_ITEMS(&Totals.Others, MEMMAP_OTHER_TYPE, Link)) {
    if (Node->Type == Type) {
      Node->Pages += Pages;
      return;
    }
    if (Node->Type > Type) {
      Before = &Node->Link;
      break;
    }
  }
  auto *Node = (MEMMAP_OTHER_TYPE *)PoolAllocateZeroed(sizeof(MEMMAP_OTHER_TYPE));
  if (Node != nullptr) {
    Node->Type = Type;
    Node->Pages = Pages;
    AppendListEntry(Before, &Node->Link);
  }
}

VOID ListDescriptor(MEMMAP_TOTALS &Totals, const EFI_MEMORY_DESCRIPTOR *Descriptor, BOOLEAN Sfo) {
  const UINT64 Start = Descriptor->PhysicalStart;
  const UINT64 Pages = Descriptor->NumberOfPages;
  // End is the last byte of the range, not the one after it: 16 pages from 0x100000 end at
  // 0x10FFFF.
  const UINT64 End = Start + Pages * EFI_PAGE_SIZE - 1;
  const UINT32 Type = Descriptor->Type;
  if (Type < kKnownTypes) {
    if (Sfo) {
      CmdLibPrint(STR_MEMMAP_LIST_ITEM_SFO, mTypes[Type].SfoName, Start, End, Pages, Descriptor->Attribute);
    } else {
      CmdLibPrint(STR_MEMMAP_LIST_ITEM, mTypes[Type].LineName, Start, End, Pages, Descriptor->Attribute);
    }
    Totals.Pages[Type] += Pages;
    if (mTypes[Type].CountsInTotal) {
      Totals.Total += Pages;
    }
    return;
  }
  // The -sfo form prints no line for these types, yet their pages still enter its total.
  if (!Sfo) {
    CmdLibPrint(STR_MEMMAP_LIST_ITEM_OTHER, Type, Start, End, Pages, Descriptor->Attribute);
  }
  Totals.Total += Pages;
  AddOtherPages(Totals, Type, Pages);
}

UINT64 Bytes(UINT64 Pages) { return Pages * EFI_PAGE_SIZE; }

VOID PrintSummary(const MEMMAP_TOTALS &Totals, BOOLEAN Sfo) {
  // Indexed by the UEFI type names. The argument order below has to follow the format strings,
  // which differ from the order of mTypes.
  const UINT64 *P = Totals.Pages;
  if (Sfo) {
    CmdLibPrint(STR_MEMMAP_LIST_SUMM_SFO, Bytes(Totals.Total), Bytes(P[EfiReservedMemoryType]),
                Bytes(P[EfiBootServicesCode]), Bytes(P[EfiBootServicesData]), Bytes(P[EfiRuntimeServicesCode]),
                Bytes(P[EfiRuntimeServicesData]), Bytes(P[EfiLoaderCode]), Bytes(P[EfiLoaderData]),
                Bytes(P[EfiConventionalMemory]), Bytes(P[EfiMemoryMappedIO]), Bytes(P[EfiMemoryMappedIOPortSpace]),
                Bytes(P[EfiUnusableMemory]), Bytes(P[EfiACPIReclaimMemory]), Bytes(P[EfiACPIMemoryNVS]),
                Bytes(P[EfiPalCode]), Bytes(P[EfiPersistentMemory]));
    return;
  }
  CmdLibPrint(STR_MEMMAP_LIST_SUMM, P[EfiReservedMemoryType], Bytes(P[EfiReservedMemoryType]), P[EfiLoaderCode],
              Bytes(P[EfiLoaderCode]), P[EfiLoaderData], Bytes(P[EfiLoaderData]), P[EfiBootServicesCode],
              Bytes(P[EfiBootServicesCode]), P[EfiBootServicesData], Bytes(P[EfiBootServicesData]),
              P[EfiRuntimeServicesCode], Bytes(P[EfiRuntimeServicesCode]), P[EfiRuntimeServicesData],
              Bytes(P[EfiRuntimeServicesData]), P[EfiACPIReclaimMemory], Bytes(P[EfiACPIReclaimMemory]),
              P[EfiACPIMemoryNVS], Bytes(P[EfiACPIMemoryNVS]), P[EfiMemoryMappedIO], Bytes(P[EfiMemoryMappedIO]),
              P[EfiMemoryMappedIOPortSpace], Bytes(P[EfiMemoryMappedIOPortSpace]), P[EfiPalCode], Bytes(P[EfiPalCode]),
              P[EfiConventionalMemory], Bytes(P[EfiConventionalMemory]), P[EfiPersistentMemory],
              Bytes(P[EfiPersistentMemory]));
  for (MEMMAP_OTHER_TYPE *Node : LIST_ITEMS(&Totals.Others, MEMMAP_OTHER_TYPE, Link)) {
    CmdLibPrint(STR_MEMMAP_LIST_SUMM_OTHER, Node->Type, Node->Pages, Bytes(Node->Pages));
  }
  // The shift gives whole MiB, rounded down: 1000 pages are 4096000 bytes and print as 3.
  CmdLibPrint(STR_MEMMAP_LIST_SUMM2, Bytes(Totals.Total) >> 20, Bytes(Totals.Total));
}

SHELL_STATUS RunMemMap(const SHELL_COMMAND_CALL *Call) {
  const BOOLEAN Sfo = ShellLibArgFlag(Call->Package, u"-sfo");
  EFI_MEMORY_DESCRIPTOR *Map = nullptr;
  UINTN Size = 0, DescriptorSize = 0;
  // The loop below steps by DescriptorSize, so a zero would not advance and a smaller one would
  // read past the entry.
  if (EFI_ERROR(ReadMemoryMap(&Map, &Size, &DescriptorSize)) || DescriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR)) {
    FreeIfSet(Map);
    CmdLibPrint(STR_MEMMAP_GET_FAILED, kMemMap);
    return SHELL_ACCESS_DENIED;
  }
  if (Sfo) {
    CmdLibPrint(STR_GEN_SFO_HEADER, kMemMap);
  } else {
    CmdLibPrint(STR_MEMMAP_LIST_HEAD);
  }
  MEMMAP_TOTALS Totals = {};
  // An empty list head is not all zeros, so clearing Totals is not enough.
  InitListHead(&Totals.Others);
  // The step is the firmware's size, which may exceed the structure: with 48-byte entries, sizeof
  // would land inside the first one. The condition drops an incomplete entry at the end.
  for (UINTN Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
    ListDescriptor(Totals, (const EFI_MEMORY_DESCRIPTOR *)((const UINT8 *)Map + Offset), Sfo);
  }
  PrintSummary(Totals, Sfo);
  // The safe form of the walk is needed because the body frees the current node.
  for (MEMMAP_OTHER_TYPE *Node : LIST_ITEMS_SAFE(&Totals.Others, MEMMAP_OTHER_TYPE, Link)) {
    UnlinkListEntry(&Node->Link);
    PoolFree(Node);
  }
  PoolFree(Map);
  return SHELL_SUCCESS;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellMemMapCommand = {
    kMemMap, mMemMapOptions, 0, 0, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDebug1Strings, RunMemMap};
