// ls: listing one directory level (and, recursively, the levels below it) as text lines with
// totals or as standard-format records.
#include "shell/commands/script-files-config-network/level2/LsListing.h"

#include "Level2Strings.h"
#include "Protocol/Shell.h"
#include "library/file/FileLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/registry/CommandRegistry.h"

namespace {

constexpr CHAR16 kLs[] = u"ls";

// Per-level counters of the text listing.
struct LS_TOTALS {
  UINT64 Files;
  UINT64 Directories;
  UINT64 Bytes;
  BOOLEAN HeaderShown;
};

BOOLEAN EndsWithSeparator(const CHAR16 *Path) {
  UINTN Length = StrLen(Path);
  return Length > 0 && (Path[Length - 1] == u'\\' || Path[Length - 1] == u'/');
}

// A new pool string Directory + '\' (unless Directory already ends with a separator) + Item,
// dots collapsed; NULL when memory runs out.
CHAR16 *JoinPath(const CHAR16 *Directory, const CHAR16 *Item) {
  return PathCollapseDots(ShellJoinText(Directory, EndsWithSeparator(Directory) ? nullptr : u"\\", Item));
}

BOOLEAN IsUsableTimeZone(INT16 Zone) { return Zone >= -1440 && Zone <= 1440; }

// Shows Time in the clock's zone: only a time whose zone is known (and whose month is a month)
// can be moved, and only to a zone that is known.
VOID MoveToZone(EFI_TIME *Time, INT16 ClockZone) {
  if (IsUsableTimeZone(ClockZone) && IsUsableTimeZone(Time->TimeZone) && Time->Month >= 1 && Time->Month <= 12) {
    ConvertFileTimeZone(Time, ClockZone);
  }
}

BOOLEAN IsShown(const LS_LISTING *Listing, UINT64 Attributes) {
  if (Listing->RequiredAttributes == 0) {
    return (Attributes & (EFI_FILE_HIDDEN | EFI_FILE_SYSTEM)) == 0;
  }
  // A bare -a (or any spelling of all five bits that is not exactly the five letters) shows all.
  if (Listing->RequiredAttributes == kLsAttributeBits && Listing->LetterCount != 5) {
    return TRUE;
  }
  return (Attributes & Listing->RequiredAttributes) == Listing->RequiredAttributes;
}

// ".efi" and ".nsh" files are shown in their own colour.
BOOLEAN IsRunnableName(const CHAR16 *Name) {
  UINTN Length = StrLen(Name);
  if (Length < 4) {
    return FALSE;
  }
  const CHAR16 *Extension = Name + Length - 4;
  return CmdLibCompareNames(Extension, u".nsh") == 0 || CmdLibCompareNames(Extension, u".efi") == 0;
}

// The ShellCommand record and the volume's VolumeInfo record, read through the first entry that
// is open, else through a file opened by the first entry's name.
VOID PrintSfoHeader(EFI_SHELL_FILE_INFO *List) {
  CmdLibPrint(STR_GEN_SFO_HEADER, kLs);
  EFI_SHELL_FILE_INFO *First = nullptr;
  EFI_SHELL_FILE_INFO *Open = nullptr;
  for (EFI_SHELL_FILE_INFO *Entry : FILE_LIST_ENTRIES(List)) {
    if (First == nullptr) First = Entry;
    if (Entry->Handle != nullptr) {
      Open = Entry;
      break;
    }
  }
  EFI_FILE_SYSTEM_INFO *Info = nullptr;
  if (Open != nullptr) {
    Info = Level2ReadVolumeInfo(Open->Handle, nullptr);
  } else if (First != nullptr && First->FullName != nullptr) {
    CHAR16 *Name = LsFullPath(First->FullName);
    SHELL_FILE_HANDLE File = nullptr;
    if (Name != nullptr && !EFI_ERROR(ShellLibOpenFileByName(Name, &File, EFI_FILE_MODE_READ, 0))) {
      Info = Level2ReadVolumeInfo(File, nullptr);
      ShellLibCloseFile(&File);
    }
    if (Name != nullptr) PoolFree(Name);
  }
  if (Info == nullptr) {
    return;  // a volume that cannot describe itself gets no VolumeInfo record
  }
  CmdLibPrintAt(0, (INTN)gST->ConOut->Mode->CursorRow, STR_LS_SFO_VOLINFO, Info->VolumeLabel, Info->VolumeSize,
                Info->ReadOnly ? u"TRUE" : u"FALSE", Info->FreeSpace, (UINT64)Info->BlockSize);
  PoolFree(Info);
}

VOID PrintSfoEntry(const EFI_SHELL_FILE_INFO *Entry) {
  const EFI_FILE_INFO *Info = Entry->Info;
  UINT64 Attributes = Info->Attribute;
  const EFI_TIME &Create = Info->CreateTime;
  const EFI_TIME &Access = Info->LastAccessTime;
  const EFI_TIME &Modify = Info->ModificationTime;
  CmdLibPrintAt(0, (INTN)gST->ConOut->Mode->CursorRow, STR_LS_SFO_FILEINFO,
                Entry->FullName != nullptr ? Entry->FullName : Entry->FileName, Info->FileSize, Info->PhysicalSize,
                (Attributes & EFI_FILE_ARCHIVE) != 0 ? u"a" : u"", (Attributes & EFI_FILE_DIRECTORY) != 0 ? u"d" : u"",
                (Attributes & EFI_FILE_HIDDEN) != 0 ? u"h" : u"", (Attributes & EFI_FILE_READ_ONLY) != 0 ? u"r" : u"",
                (Attributes & EFI_FILE_SYSTEM) != 0 ? u"s" : u"",
                // create, last access and modification: time, then date
                (UINTN)Create.Hour, (UINTN)Create.Minute, (UINTN)Create.Second, (UINTN)Create.Day, (UINTN)Create.Month,
                (UINTN)Create.Year, (UINTN)Access.Hour, (UINTN)Access.Minute, (UINTN)Access.Second, (UINTN)Access.Day,
                (UINTN)Access.Month, (UINTN)Access.Year, (UINTN)Modify.Hour, (UINTN)Modify.Minute, (UINTN)Modify.Second,
                (UINTN)Modify.Day, (UINTN)Modify.Month, (UINTN)Modify.Year);
}

// The "Directory of:" line, naming the folder of CurPath.
SHELL_STATUS PrintHeader(const CHAR16 *CurPath) {
  CHAR16 *Folder = ShellCopyText(CurPath, StrLen(CurPath));
  if (Folder == nullptr) {
    return SHELL_OUT_OF_RESOURCES;
  }
  PathDropLastItem(Folder);
  CHAR16 *Shown = LsFullPath(Folder);
  PoolFree(Folder);
  if (Shown == nullptr) {
    return SHELL_OUT_OF_RESOURCES;
  }
  CmdLibPrintAt(0, (INTN)gST->ConOut->Mode->CursorRow, STR_LS_HEADER_LINE1, Shown);
  PoolFree(Shown);
  return SHELL_SUCCESS;
}

SHELL_STATUS PrintTextEntry(const EFI_SHELL_FILE_INFO *Entry, const CHAR16 *CurPath, LS_TOTALS *Totals) {
  if (!Totals->HeaderShown) {
    SHELL_STATUS Status = PrintHeader(CurPath);
    if (Status != SHELL_SUCCESS) {
      return Status;
    }
    Totals->HeaderShown = TRUE;
  }
  const EFI_FILE_INFO *Info = Entry->Info;
  BOOLEAN Directory = (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
  CmdLibPrint(STR_LS_LINE_START_ALL, &Info->ModificationTime, Directory ? u"<DIR>" : u"",
              (UINTN)((Info->Attribute & EFI_FILE_READ_ONLY) != 0 ? u'r' : u' '), Info->FileSize);
  const CHAR16 *Name = Entry->FileName != nullptr ? Entry->FileName : Info->FileName;
  if (Directory) {
    CmdLibPrint(STR_LS_LINE_END_DIR, Name);
    Totals->Directories++;
    return SHELL_SUCCESS;
  }
  CmdLibPrint(IsRunnableName(Name) ? STR_LS_LINE_END_EXE : STR_LS_LINE_END_FILE, Name);
  Totals->Files++;
  Totals->Bytes += Info->FileSize;
  return SHELL_SUCCESS;
}

// Shows the entries of List that pass the filter; *Found is set by every shown entry.
SHELL_STATUS ShowEntries(LS_LISTING *Listing, EFI_SHELL_FILE_INFO *List, const CHAR16 *CurPath, BOOLEAN *Found) {
  if (Listing->Sfo && !Listing->SfoHeaderShown) {
    PrintSfoHeader(List);
    Listing->SfoHeaderShown = TRUE;
  }
  // One clock read for the level: the times are shown in the zone the clock has now.
  EFI_TIME Now;
  BOOLEAN HaveClock = !EFI_ERROR(gRT->GetTime(&Now, nullptr));
  LS_TOTALS Totals = {};
  SHELL_STATUS Status = SHELL_SUCCESS;
  for (EFI_SHELL_FILE_INFO *Entry : FILE_LIST_ENTRIES(List)) {
    if (ShellLibBreakRequested()) {
      return SHELL_ABORTED;  // no totals after a break
    }
    EFI_FILE_INFO *Info = Entry->Info;
    if (Info == nullptr || !IsShown(Listing, Info->Attribute)) {
      continue;
    }
    if (HaveClock) {
      MoveToZone(&Info->CreateTime, Now.TimeZone);
      MoveToZone(&Info->LastAccessTime, Now.TimeZone);
      MoveToZone(&Info->ModificationTime, Now.TimeZone);
    }
    if (Listing->Sfo) {
      PrintSfoEntry(Entry);
    } else {
      Status = PrintTextEntry(Entry, CurPath, &Totals);
      if (Status != SHELL_SUCCESS) {
        return Status;
      }
    }
    *Found = TRUE;
  }
  if (!Listing->Sfo) {
    CmdLibPrint(STR_LS_FOOTER_LINE, Totals.Files, Totals.Bytes, Totals.Directories);
  }
  return SHELL_SUCCESS;
}

// Lists every subdirectory of RootPath (but "." and "..") with the same pattern.
SHELL_STATUS ListSubdirectories(LS_LISTING *Listing, const CHAR16 *RootPath, const CHAR16 *SearchPattern,
                                BOOLEAN *Found) {
  CHAR16 *AllPath = JoinPath(RootPath, u"*");
  if (AllPath == nullptr) {
    return SHELL_OUT_OF_RESOURCES;
  }
  EFI_SHELL_FILE_INFO *List = nullptr;
  SHELL_STATUS Status = SHELL_SUCCESS;
  if (!EFI_ERROR(ShellLibOpenFilesByPattern(AllPath, EFI_FILE_MODE_READ, &List)) && List != nullptr) {
    for (EFI_SHELL_FILE_INFO *Entry : FILE_LIST_ENTRIES(List)) {
      if (Status != SHELL_SUCCESS) {
        break;
      }
      if (ShellLibBreakRequested()) {
        Status = SHELL_ABORTED;
        break;
      }
      if (Entry->Info == nullptr || (Entry->Info->Attribute & EFI_FILE_DIRECTORY) == 0 || Entry->FullName == nullptr ||
          Entry->FileName == nullptr || StrCompare(Entry->FileName, u".") == 0 ||
          StrCompare(Entry->FileName, u"..") == 0) {
        continue;
      }
      Status = ListDirectory(Listing, Entry->FullName, SearchPattern, Found);
    }
    ShellLibCloseFilesByPattern(&List);
  }
  PoolFree(AllPath);
  return Status;
}

}  // namespace

extern "C" {

CHAR16 *LsFullPath(const CHAR16 *Path) {
  CHAR16 *Full = nullptr;
  if (StrStr(Path, u":") == nullptr) {
    const CHAR16 *Current = ShellLibGetCurDir(nullptr);
    if (Current == nullptr) {
      return nullptr;
    }
    Full = ShellJoinText(Current, u"\\", Path[0] == u'\\' ? Path + 1 : Path);
  } else {
    Full = ShellCopyText(Path, StrLen(Path));
  }
  if (PathCollapseDots(Full) == nullptr) {
    return nullptr;
  }
  for (UINTN Length = StrLen(Full); Length > 0 && Full[Length - 1] == u'*'; Length--) {
    Full[Length - 1] = 0;
  }
  return Full;
}

SHELL_STATUS ListDirectory(LS_LISTING *Listing, const CHAR16 *RootPath, const CHAR16 *SearchPattern,
                           BOOLEAN *FoundOne) {
  BOOLEAN Found = FoundOne != nullptr ? *FoundOne : FALSE;
  CHAR16 *CurPath = JoinPath(RootPath, SearchPattern);
  if (CurPath == nullptr) {
    return SHELL_OUT_OF_RESOURCES;
  }
  SHELL_STATUS Status = SHELL_SUCCESS;
  EFI_SHELL_FILE_INFO *List = nullptr;
  // A pattern that matches nothing here is no failure: the levels below may still match.
  if (!EFI_ERROR(ShellLibOpenFilesByPattern(CurPath, EFI_FILE_MODE_READ, &List)) && List != nullptr) {
    if (!IsListEmpty(&List->Link)) {
      Status = ShowEntries(Listing, List, CurPath, &Found);
    }
    ShellLibCloseFilesByPattern(&List);
  }
  if (Status == SHELL_SUCCESS && Listing->Recursive) {
    Status = ListSubdirectories(Listing, RootPath, SearchPattern, &Found);
  }
  PoolFree(CurPath);
  if (FoundOne != nullptr) {
    *FoundOne = Found;
    return Status;
  }
  return Status == SHELL_SUCCESS && !Found ? SHELL_NOT_FOUND : Status;
}

}  // extern "C"
