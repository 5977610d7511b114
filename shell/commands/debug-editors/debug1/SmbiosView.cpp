// smbiosview [-t SmbiosType]|[-h SmbiosHandle]|[-s]|[-a]: shows the SMBIOS tables the platform
// publishes (the 2.x table, then the 3.0 one), each with its entry point, as a hex dump and the
// decoded fields of each structure, or as a table of every structure's place.
#include "shell/commands/debug-editors/debug1/SmbiosView.h"

#include "Debug1Strings.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Finds the firmware's SMBIOS entry points in the system's configuration tables and turns each one
// into a part: a structure table plus the number of structures to walk at most. RunSmbiosView
// checks the options and builds the parts, and ShowPart collects the places of the structures
// before it picks the statistics or the structure view. Both walks go by handle, each lookup also
// giving the next handle, until 0xFFFF, a failed lookup or the bound. A 3.0 part must pass
// ScanSmbios3Table first, because its size and bound come from there. The show level is shared
// state that outlives one run.
constexpr CHAR16 kSmbiosView[] = u"smbiosview";
constinit const SHELL_OPTION_ITEM mSmbiosViewOptions[] = {
    {u"-t", OptionValue}, {u"-h", OptionValue}, {u"-s", OptionFlag}, {u"-a", OptionFlag}, {nullptr, OptionEnd}};

// Stands for "no type filter" in QueryType, so "-t 254" shows the same as giving no type.
constexpr UINT8 kEveryType = 0xFE;
constexpr UINT8 kEndOfTable = 127;

// The level of the views; "-a" raises it for the rest of the shell's life.
UINT8 mShowLevel = SHOW_DETAIL;

// One structure's place in its table. Offsets and lengths are 32-bit: a 3.0 table may pass 64 KiB.
struct SMBIOS_STRUCTURE_STATS {
  // Counts from 1, so a printed 0 marks a record the walk did not reach.
  UINT16 Index;
  UINT8 Type;
  UINT16 Handle;
  // Bytes from the table's start, summed from the sizes of the structures walked before this one.
  UINT32 Offset;
  // Whole size with string set and closing zero, not the formatted length that the structure
  // itself stores.
  UINT32 Length;
};

// What one run of the command found and asked for.
struct SMBIOS_VIEW_RUN {
  UINT8 QueryType;
  // TRUE walks the table from its first structure; FALSE shows only the one that QueryHandle
  // names.
  BOOLEAN RandomView;
  UINT16 QueryHandle;
  // Text given to "-h", or null without it; null is what keeps RandomView TRUE.
  const CHAR16 *HandleText;
  BOOLEAN Statistics;
};

const CHAR16 *SmbiosShowTypeName(UINT8 Level) {
  switch (Level) {
    case SHOW_NONE:
      return u"SHOW_NONE";
    case SHOW_OUTLINE:
      return u"SHOW_OUTLINE";
    case SHOW_NORMAL:
      return u"SHOW_NORMAL";
    case SHOW_DETAIL:
      return u"SHOW_DETAIL";
    case SHOW_ALL:
      return u"SHOW_ALL";
    default:
      return u"Undefined type";
  }
}

VOID PrintLine(UINTN Width) {
  for (UINTN Index = 0; Index < Width; Index++) {
    ShellLibPrintAt(-1, -1, u"=");
  }
}

// Count bytes of an anchor as text.
VOID CopyAnchorString(CHAR8 *Destination, const UINT8 *Source, UINTN Count) {
  MemCopy(Destination, Source, Count);
  Destination[Count] = 0;
}

// The first entry with the GUID wins. On a miss *Table is left untouched, so a caller that ignores
// the status must set it to null beforehand.
EFI_STATUS LookupConfigurationTable(const EFI_GUID *Guid, VOID **Table) {
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid(&gST->ConfigurationTable[Index].VendorGuid, Guid)) {
      *Table = gST->ConfigurationTable[Index].VendorTable;
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

// The levels add up: SHOW_NONE prints nothing, SHOW_OUTLINE only the line break, SHOW_NORMAL the
// main fields, and SHOW_DETAIL and above also the intermediate anchor's part.
VOID PrintSmbiosEntryPoint(const SMBIOS_TABLE_ENTRY_POINT *EntryPoint, UINT8 Level) {
  if (EntryPoint == nullptr) {
    CmdLibPrint(STR_SMBIOS_7F);
    return;
  }
  if (Level == SHOW_NONE) {
    return;
  }
  if (Level >= SHOW_NORMAL) {
    CHAR8 Anchor[6];
    CopyAnchorString(Anchor, EntryPoint->AnchorString, 4);
    CmdLibPrint(STR_SMBIOS_80);
    CmdLibPrint(STR_SMBIOS_89, Anchor);
    CmdLibPrint(STR_SMBIOS_8A, EntryPoint->EntryPointStructureChecksum);
    CmdLibPrint(STR_SMBIOS_8B, EntryPoint->EntryPointLength);
    CmdLibPrint(STR_SMBIOS_8C, EntryPoint->MajorVersion, EntryPoint->MinorVersion);
    CmdLibPrint(STR_SMBIOS_84, EntryPoint->NumberOfSmbiosStructures);
    CmdLibPrint(STR_SMBIOS_85, EntryPoint->MaxStructureSize);
    // The address is stored as an integer; going through UINTN gives it pointer width before it
    // becomes a pointer.
    CmdLibPrint(STR_SMBIOS_86, (VOID *)(UINTN)EntryPoint->TableAddress);
    CmdLibPrint(STR_SMBIOS_87, EntryPoint->TableLength);
  }
  if (Level >= SHOW_DETAIL) {
    CHAR8 Anchor[6];
    CopyAnchorString(Anchor, EntryPoint->IntermediateAnchorString, 5);
    CmdLibPrint(STR_SMBIOS_8D, EntryPoint->EntryPointRevision);
    CmdLibPrint(STR_SMBIOS_82, EntryPoint->SmbiosBcdRevision);
    CmdLibPrint(STR_SMBIOS_8F, Anchor);
    CmdLibPrint(STR_SMBIOS_90, EntryPoint->IntermediateChecksum);
    CmdLibPrint(STR_SMBIOS_8E);
    PrintHexDump(2, 0, 5, EntryPoint->FormattedArea);
  }
  ShellLibPrintAt(-1, -1, u"\r\n");
}

// Follows the same levels as the 2.x printer, but shows a maximum table size in place of a
// structure count and an exact length.
VOID PrintSmbios3EntryPoint(const SMBIOS_TABLE_3_0_ENTRY_POINT *EntryPoint, UINT8 Level) {
  if (EntryPoint == nullptr) {
    CmdLibPrint(STR_SMBIOS_7F);
    return;
  }
  if (Level == SHOW_NONE) {
    return;
  }
  if (Level >= SHOW_NORMAL) {
    CHAR8 Anchor[6];
    CopyAnchorString(Anchor, EntryPoint->AnchorString, 5);
    CmdLibPrint(STR_SMBIOS_81);
    CmdLibPrint(STR_SMBIOS_89, Anchor);
    CmdLibPrint(STR_SMBIOS_8A, EntryPoint->EntryPointStructureChecksum);
    CmdLibPrint(STR_SMBIOS_8B, EntryPoint->EntryPointLength);
    CmdLibPrint(STR_SMBIOS_8C, EntryPoint->MajorVersion, EntryPoint->MinorVersion);
    CmdLibPrint(STR_SMBIOS_83, EntryPoint->DocRev);
    CmdLibPrint(STR_SMBIOS_88, EntryPoint->TableMaximumSize);
    CmdLibPrint(STR_SMBIOS_86, (VOID *)(UINTN)EntryPoint->TableAddress);
  }
  if (Level >= SHOW_DETAIL) {
    CmdLibPrint(STR_SMBIOS_8D, EntryPoint->EntryPointRevision);
  }
  ShellLibPrintAt(-1, -1, u"\r\n");
}

// One table of the view: its entry point printer, structure table and bound.
struct SMBIOS_VIEW_PART {
  // One of the two entry points is set and the other null; PrintPartEntryPoint tests EntryPoint3
  // to choose the printer.
  const SMBIOS_TABLE_ENTRY_POINT *EntryPoint2;
  const SMBIOS_TABLE_3_0_ENTRY_POINT *EntryPoint3;
  SMBIOS_VIEW_TABLE Table;
  UINT32 Bound;  // structures walked at most
};

VOID PrintPartEntryPoint(const SMBIOS_VIEW_PART *Part, UINT8 Level) {
  if (Part->EntryPoint3 != nullptr) {
    PrintSmbios3EntryPoint(Part->EntryPoint3, Level);
  } else {
    PrintSmbiosEntryPoint(Part->EntryPoint2, Level);
  }
}

// The places of the first Bound structures, walked by handle; records the walk does not reach
// stay zero. NULL when the pool has no room.
SMBIOS_STRUCTURE_STATS *CollectStatistics(const SMBIOS_VIEW_PART *Part) {
  // A bound of 0 still asks for one record, so that null can only mean a failed allocation and not
  // an empty table.
  auto *Stats = (SMBIOS_STRUCTURE_STATS *)PoolAllocateZeroed((Part->Bound != 0 ? Part->Bound : 1) *
                                                             sizeof(SMBIOS_STRUCTURE_STATS));
  if (Stats == nullptr) {
    return nullptr;
  }
  UINT16 Handle = SmbiosFirstHandle(&Part->Table);
  UINT32 Offset = 0;
  // The bound keeps writes inside Stats and also ends the walk when repeated handles lead it back
  // to an earlier structure.
  for (UINT32 Index = 1; Index <= Part->Bound && Handle != SMBIOS_HANDLE_RESERVED; Index++) {
    SMBIOS_VIEW_STRUCTURE Structure;
    // The lookup below moves Handle on to the next structure, so this one's handle has to be saved
    // first.
    const UINT16 Found = Handle;
    if (SmbiosFindStructure(&Part->Table, &Handle, &Structure) != 0) {
      break;
    }
    // For structures of 26 and 40 bytes the records get offsets 0 and 26, and Offset then stands
    // at 66.
    Stats[Index - 1] = {(UINT16)Index, Structure.Data[0], Found, Offset, Structure.Size};
    Offset += Structure.Size;
  }
  return Stats;
}

// Prints the entry point at SHOW_DETAIL whatever the current level is. One row is printed for each
// of Bound records, so those past an early end of the walk appear as zeros.
SHELL_STATUS ShowStatistics(const SMBIOS_VIEW_PART *Part, const SMBIOS_STRUCTURE_STATS *Stats) {
  ShellLibPrintAt(-1, -1, u"\r\n");
  PrintLine(60);
  ShellLibPrintAt(-1, -1, u"\r\n");
  PrintPartEntryPoint(Part, SHOW_DETAIL);
  if (Stats == nullptr) {
    CmdLibPrint(STR_SMBIOS_20A);
    return SHELL_NOT_FOUND;
  }
  PrintLine(60);
  ShellLibPrintAt(-1, -1, u"\r\n");
  for (UINT32 Index = 0; Index < Part->Bound; Index++) {
    CmdLibPrint(STR_SMBIOS_201, Stats[Index].Index);
    CmdLibPrint(STR_SMBIOS_202, Stats[Index].Type);
    CmdLibPrint(STR_SMBIOS_203, Stats[Index].Handle);
    CmdLibPrint(STR_SMBIOS_204, Stats[Index].Offset);
    CmdLibPrint(STR_SMBIOS_205, Stats[Index].Length);
    ShellLibPrintAt(-1, -1, u"\r\n");
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS ShowStructures(const SMBIOS_VIEW_PART *Part, const SMBIOS_VIEW_RUN *Run) {
  PrintPartEntryPoint(Part, mShowLevel);
  PrintLine(57);
  ShellLibPrintAt(-1, -1, u"\r\n");
  CmdLibPrint(STR_SMBIOS_1F5);
  if (Run->QueryType == kEveryType) {
    CmdLibPrint(STR_SMBIOS_1F6);
  } else {
    CmdLibPrint(STR_SMBIOS_1F7, Run->QueryType);
  }
  // A handle from "-h" goes straight into the lookup. If no structure has it, the loop ends at
  // once and the result is still SHELL_SUCCESS.
  UINT16 Handle = Run->RandomView ? SmbiosFirstHandle(&Part->Table) : Run->QueryHandle;
  if (Run->RandomView) {
    CmdLibPrint(STR_SMBIOS_1F8);
  } else {
    CmdLibPrint(STR_SMBIOS_1F9, Handle);
  }
  CmdLibPrint(STR_SMBIOS_1FA);
  ShellLibPrintAt(-1, -1, SmbiosShowTypeName(mShowLevel));
  ShellLibPrintAt(-1, -1, u"\r\n\r\n");
  // Index also counts structures the type filter skips, so the number printed is the position in
  // the walk. It starts at 0, while the statistics start at 1.
  for (UINT32 Index = 0; Index < Part->Bound && Handle != SMBIOS_HANDLE_RESERVED; Index++) {
    SMBIOS_VIEW_STRUCTURE Structure;
    if (SmbiosFindStructure(&Part->Table, &Handle, &Structure) != 0) {
      break;
    }
    if (Run->QueryType != kEveryType && Run->QueryType != Structure.Data[0]) {
      continue;
    }
    ShellLibPrintAt(-1, -1, u"\r\n");
    PrintLine(57);
    ShellLibPrintAt(-1, -1, u"\r\n");
    // The handle is little-endian at bytes 2 and 3: 0x34 and 0x12 give 0x1234.
    CmdLibPrint(STR_SMBIOS_1FB, Structure.Data[0], (UINT16)(Structure.Data[2] | Structure.Data[3] << 8));
    CmdLibPrint(STR_SMBIOS_1FC, Index, Structure.Size);
    CmdLibPrint(STR_SMBIOS_1FD, Structure.Data);
    PrintHexDump(0, 0, Structure.Size, Structure.Data);
    if (mShowLevel != SHOW_NONE) {
      PrintSmbiosStructure(&Structure, mShowLevel);
      ShellLibPrintAt(-1, -1, u"\r\n");
    }
    // Handle already names the next structure here, so without this exit a "-h" query would go on
    // through the rest of the table.
    if (!Run->RandomView) {
      break;
    }
    // SHELL_ABORTED also makes RunSmbiosView return before it reaches the 3.0 table.
    if (ShellLibBreakRequested()) {
      return SHELL_ABORTED;
    }
  }
  ShellLibPrintAt(-1, -1, u"\r\n");
  PrintLine(57);
  ShellLibPrintAt(-1, -1, u"\r\n");
  return SHELL_SUCCESS;
}

// Owns the records: they are collected for both views, so a failed allocation stops either one,
// and freed once the chosen view returns.
SHELL_STATUS ShowPart(const SMBIOS_VIEW_PART *Part, const SMBIOS_VIEW_RUN *Run) {
  SMBIOS_STRUCTURE_STATS *Stats = CollectStatistics(Part);
  if (Stats == nullptr) {
    CmdLibPrint(STR_SMBIOS_209);
    return SHELL_NOT_FOUND;
  }
  const SHELL_STATUS Result = Run->Statistics ? ShowStatistics(Part, Stats) : ShowStructures(Part, Run);
  PoolFree(Stats);
  return Result;
}

// The 3.0 table's size and structure count: whole structures up to and with the end-of-table
// one, all inside the entry point's maximum size. FALSE for a table that has no end there.
BOOLEAN ScanSmbios3Table(const SMBIOS_TABLE_3_0_ENTRY_POINT *EntryPoint, SMBIOS_VIEW_PART *Part) {
  Part->Table.Size = EntryPoint->TableMaximumSize;
  UINT32 Offset = 0;
  UINT32 Count = 0;
  SMBIOS_VIEW_STRUCTURE Structure;
  while (SmbiosStructureAt(&Part->Table, Offset, &Structure)) {
    Offset += Structure.Size;
    Count++;
    if (Structure.Data[0] == kEndOfTable) {
      Part->Table.Size = Offset;
      Part->Bound = Count;
      return TRUE;
    }
  }
  return FALSE;
}

SHELL_STATUS RunSmbiosView(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  if (ShellLibArgFlag(Package, u"-t") && ShellLibArgValue(Package, u"-t") == nullptr) {
    CmdLibPrint(STR_GEN_NO_VALUE, kSmbiosView, u"-t");
    return SHELL_INVALID_PARAMETER;
  }
  if (ShellLibArgFlag(Package, u"-h") && ShellLibArgValue(Package, u"-h") == nullptr) {
    CmdLibPrint(STR_GEN_NO_VALUE, kSmbiosView, u"-h");
    return SHELL_INVALID_PARAMETER;
  }
  // The four options exclude each other, so a type filter never meets a handle query, and "-s"
  // never meets "-a".
  const UINTN Given = (ShellLibArgFlag(Package, u"-t") ? 1 : 0) + (ShellLibArgFlag(Package, u"-h") ? 1 : 0) +
                      (ShellLibArgFlag(Package, u"-s") ? 1 : 0) + (ShellLibArgFlag(Package, u"-a") ? 1 : 0);
  if (Given > 1) {
    CmdLibPrint(STR_GEN_TOO_MANY, kSmbiosView);
    return SHELL_INVALID_PARAMETER;
  }

  // Null must be set here: the lookups' status is ignored, and a table counts as present only if
  // its pointer has changed.
  VOID *Found2 = nullptr;
  VOID *Found3 = nullptr;
  LookupConfigurationTable(&gEfiSmbiosTableGuid, &Found2);
  LookupConfigurationTable(&gEfiSmbios3TableGuid, &Found3);
  if (Found2 == nullptr && Found3 == nullptr) {
    CmdLibPrint(STR_SMBIOS_7A);
    return SHELL_NOT_FOUND;
  }

  SMBIOS_VIEW_RUN Run = {kEveryType, TRUE, 0, ShellLibArgValue(Package, u"-h"), ShellLibArgFlag(Package, u"-s")};
  if (const CHAR16 *TypeText = ShellLibArgValue(Package, u"-t")) {
    Run.QueryType = (UINT8)ShellLibStrToUintn(TypeText);
  }
  if (Run.HandleText != nullptr) {
    Run.RandomView = FALSE;
    Run.QueryHandle = (UINT16)ShellLibStrToUintn(Run.HandleText);
  }
  if (ShellLibArgFlag(Package, u"-a")) {
    mShowLevel = SHOW_ALL;
  }

  if (Found2 != nullptr) {
    const auto *EntryPoint = (const SMBIOS_TABLE_ENTRY_POINT *)Found2;
    // Compares exactly 4 bytes, as the anchor has no closing zero. A mismatch ends the command,
    // even if a 3.0 table was found.
    if (MemCompare(EntryPoint->AnchorString, "_SM_", 4) != 0) {
      CmdLibPrint(STR_SMBIOS_208);
      return SHELL_NOT_FOUND;
    }
    // The 2.x entry point states both the table's length and its structure count, so this part
    // needs no scan.
    SMBIOS_VIEW_PART Part = {EntryPoint,
                             nullptr,
                             {(const UINT8 *)(UINTN)EntryPoint->TableAddress, EntryPoint->TableLength,
                              EntryPoint->MajorVersion, EntryPoint->MinorVersion},
                             EntryPoint->NumberOfSmbiosStructures};
    const SHELL_STATUS Result = ShowPart(&Part, &Run);
    // Any failure in the 2.x part is the command's result, and the 3.0 part is then not shown.
    if (Result != SHELL_SUCCESS) {
      return Result;
    }
  }
  if (Found3 != nullptr) {
    const auto *EntryPoint = (const SMBIOS_TABLE_3_0_ENTRY_POINT *)Found3;
    if (MemCompare(EntryPoint->AnchorString, "_SM3_", 5) != 0) {
      CmdLibPrint(STR_SMBIOS_208);
      return SHELL_NOT_FOUND;
    }
    // Size and Bound are 0 only until ScanSmbios3Table fills them in, so the scan has to come
    // before ShowPart.
    SMBIOS_VIEW_PART Part = {
        nullptr,
        EntryPoint,
        {(const UINT8 *)(UINTN)EntryPoint->TableAddress, 0, EntryPoint->MajorVersion, EntryPoint->MinorVersion},
        0};
    if (!ScanSmbios3Table(EntryPoint, &Part)) {
      return SHELL_NOT_FOUND;
    }
    return ShowPart(&Part, &Run);
  }
  return SHELL_SUCCESS;
}

}  // namespace

// Stands outside the unnamed namespace; the rest of the code here is reached through its
// RunSmbiosView pointer.
constinit const SHELL_COMMAND_DESCRIPTION gShellSmbiosViewCommand = {
    kSmbiosView, mSmbiosViewOptions, 0, 0, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDebug1Strings, RunSmbiosView};
