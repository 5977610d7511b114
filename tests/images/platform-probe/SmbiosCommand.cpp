// smbios FILE: the published SMBIOS table in the layout of `dmidecode --dump-bin`: the entry
// point at 0 (the 3.0 one when published, else the 2.x one), checksums redone for the table at
// 0x20, and after the table each memory-mapped type-15 log that lies in runtime-data memory, its
// structure's address changed to the log's offset in the file.
#include "Protocol/Smbios.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/tables/TablesLib.h"
#include "library/uefi/UefiLib.h"
#include "tests/images/platform-probe/PlatformProbe.h"

namespace {

// Leaves room for either entry point: the 2.x one takes 31 bytes and the 3.0 one 24, both below
// 32.
constexpr UINTN kTableOffset = 0x20;
// Once this many logs are found the walk stops; any later ones stay out of the file and their
// structures keep the memory address.
constexpr UINTN kMaxLogs = 16;

// What both kinds of entry point have in common. Table points at the published table itself, which
// is only read; From3 decides which kind is written to the file.
struct SMBIOS_VIEW {
  const UINT8 *Table;
  UINTN Length;
  UINT8 Major;
  UINT8 Minor;
  UINT8 DocRev;
  BOOLEAN From3;
};

struct LOG_PLACE {
  UINTN StructureOffset;  // in the table
  UINT64 Address;
  UINT16 Length;
};

// The 3.0 table comes first when both are published. Its length is a maximum, so the structures
// may end earlier. The 2.x entry point is given DocRev 0.
EFI_STATUS FindTable(SMBIOS_VIEW *View) {
  VOID *Entry = nullptr;
  if (!EFI_ERROR(FindConfigurationTable(&gEfiSmbios3TableGuid, &Entry))) {
    const auto *Ep = static_cast<const SMBIOS_TABLE_3_0_ENTRY_POINT *>(Entry);
    *View = {reinterpret_cast<const UINT8 *>(Ep->TableAddress),
             Ep->TableMaximumSize,
             Ep->MajorVersion,
             Ep->MinorVersion,
             Ep->DocRev,
             TRUE};
    return EFI_SUCCESS;
  }
  if (!EFI_ERROR(FindConfigurationTable(&gEfiSmbiosTableGuid, &Entry))) {
    const auto *Ep = static_cast<const SMBIOS_TABLE_ENTRY_POINT *>(Entry);
    *View = {reinterpret_cast<const UINT8 *>(static_cast<UINTN>(Ep->TableAddress)),
             Ep->TableLength,
             Ep->MajorVersion,
             Ep->MinorVersion,
             0,
             FALSE};
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// TRUE when Start..Start+Length lies in one runtime-data range of the memory map, where the
// platform keeps what belongs to the SMBIOS table: only such a log is read.
BOOLEAN InRuntimeData(UINT64 Start, UINT64 Length) {
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  // A call with no buffer is expected to fail with EFI_BUFFER_TOO_SMALL and so tell the size
  // needed. Four descriptors are added because the allocation that follows can itself split
  // ranges.
  if (gBS->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version) != EFI_BUFFER_TOO_SMALL) {
    return FALSE;
  }
  Size += 4 * DescriptorSize;
  UINT8 *Map = static_cast<UINT8 *>(PoolAllocate(Size));
  if (Map == nullptr) {
    return FALSE;
  }
  BOOLEAN Inside = FALSE;
  if (!EFI_ERROR(
          gBS->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map), &Key, &DescriptorSize, &Version))) {
    // Steps by the DescriptorSize the firmware reports, which may be larger than the structure
    // declared in the headers.
    for (UINTN Offset = 0; Offset + DescriptorSize <= Size && !Inside; Offset += DescriptorSize) {
      const auto *Descriptor = reinterpret_cast<const EFI_MEMORY_DESCRIPTOR *>(Map + Offset);
      const UINT64 End = Descriptor->PhysicalStart + EFI_PAGES_TO_SIZE(Descriptor->NumberOfPages);
      // Start < End is tested before End - Start is computed, so the difference cannot wrap, and
      // no sum of Start and Length can overflow. In a range 0x1000 to 0x3000, a log at 0x2F00
      // passes with length 0x100 but not with 0x101.
      Inside = Descriptor->Type == EfiRuntimeServicesData && Start >= Descriptor->PhysicalStart && Start < End &&
               Length <= End - Start;
    }
  }
  PoolFree(Map);
  return Inside;
}

// Walks the structures from the start of the table and records each usable log in table order.
// Logs must have room for kMaxLogs entries.
UINTN FindLogs(const SMBIOS_VIEW *View, LOG_PLACE *Logs) {
  UINTN Count = 0;
  for (UINTN Offset = 0; Offset < View->Length && Count < kMaxLogs;) {
    const UINTN Size = SmbiosStructureSize(View->Table + Offset, View->Length - Offset);
    // A structure without a size cannot be stepped over; going on would repeat the same offset for
    // ever.
    if (Size == 0) {
      break;
    }
    UINT32 Address = 0;
    UINT16 Length = 0;
    // The memory map is fetched anew for each candidate, so that check comes last, after the cheap
    // ones.
    if (SmbiosMemoryMappedLog(View->Table + Offset, Size, &Address, &Length) && Length != 0 &&
        InRuntimeData(Address, Length)) {
      Logs[Count++] = {Offset, Address, Length};
    }
    // Needed for a 3.0 table, where bytes after the end structure can still lie within the maximum
    // length.
    if (View->Table[Offset] == SMBIOS_TYPE_END_OF_TABLE) {
      break;
    }
    Offset += Size;
  }
  return Count;
}

}  // namespace

extern "C" EFI_STATUS ProbeSmbios(const PROBE_ARGUMENTS *Arguments) {
  if (Arguments->Count != 1) {
    ProbeSay(u"usage: PlatformProbe.efi smbios FILE\n");
    return EFI_INVALID_PARAMETER;
  }
  SMBIOS_VIEW View;
  if (EFI_ERROR(FindTable(&View))) {
    ProbeSay(u"smbios: no SMBIOS entry point\n");
    return EFI_NOT_FOUND;
  }
  LOG_PLACE Logs[kMaxLogs];
  const UINTN LogCount = FindLogs(&View, Logs);
  // Entry point area, table, then the logs: a 0x500-byte table with one 0x100-byte log makes 0x620
  // bytes.
  UINTN Size = kTableOffset + View.Length;
  for (UINTN Index = 0; Index < LogCount; Index++) {
    Size += Logs[Index].Length;
  }
  // Zeroed, so the bytes between the entry point and the table are defined in the file.
  UINT8 *Dump = static_cast<UINT8 *>(PoolAllocateZeroed(Size));
  if (Dump == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINT8 *Table = Dump + kTableOffset;
  MemCopy(Table, View.Table, View.Length);
  // File offset of the next log; with a table of 0x500 bytes the first lands at 0x520. The logs
  // follow in the order FindLogs gave, the same order in which Size was summed.
  UINTN Tail = kTableOffset + View.Length;
  for (UINTN Index = 0; Index < LogCount; Index++) {
    MemCopy(Dump + Tail, reinterpret_cast<const VOID *>(Logs[Index].Address), Logs[Index].Length);
    const UINT32 FileOffset = static_cast<UINT32>(Tail);
    // Patches the copy in Dump, not the published table. The address field is 32 bits wide, and
    // MemCopy makes no demand on its alignment.
    MemCopy(Table + Logs[Index].StructureOffset + SMBIOS_LOG_ADDRESS_OFFSET, &FileOffset, sizeof FileOffset);
    Tail += Logs[Index].Length;
  }
  SMBIOS_TABLE_MEASURE Measure;
  // Measured for a 3.0 table too, since the closing message prints the number of structures.
  SmbiosMeasureTable(Table, View.Length, &Measure);
  // The entry point gives the table's address as its offset in the file, 0x20, not as a memory
  // address. The 16-bit cast in the 2.x branch loses nothing, because that length came from the
  // 2.x entry point's own 16-bit field.
  if (View.From3) {
    SmbiosFillEntryPoint3(reinterpret_cast<SMBIOS_TABLE_3_0_ENTRY_POINT *>(Dump), View.Major, View.Minor, View.DocRev,
                          kTableOffset, static_cast<UINT32>(View.Length));
  } else {
    SmbiosFillEntryPoint(reinterpret_cast<SMBIOS_TABLE_ENTRY_POINT *>(Dump), View.Major, View.Minor, kTableOffset,
                         static_cast<UINT16>(View.Length), Measure.Structures, Measure.MaxStructureSize);
  }
  EFI_STATUS Status = ProbeWriteFile(Arguments->Word[0], Dump, Size);
  // Freed before the status is examined, so the failure path releases it as well.
  PoolFree(Dump);
  if (EFI_ERROR(Status)) {
    ProbeSay(u"smbios: cannot write %s: %r\n", Arguments->Word[0], Status);
    return Status;
  }
  ProbeSay(u"smbios: SMBIOS %lu.%lu, %s entry point, %lu bytes in %lu structures, %lu logs, written to %s\n",
           static_cast<UINTN>(View.Major), static_cast<UINTN>(View.Minor), View.From3 ? u"3.0" : u"2.x", View.Length,
           static_cast<UINTN>(Measure.Structures), LogCount, Arguments->Word[0]);
  return EFI_SUCCESS;
}
