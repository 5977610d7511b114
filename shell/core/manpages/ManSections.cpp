// Walking a man page: the title line of a command's page and the bodies of selected sections.
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/manpages/ManPages.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

BOOLEAN IsBlank(CHAR16 Char) { return Char == u' ' || Char == u'\t'; }
CHAR16 Upper(CHAR16 Char) { return Char >= u'a' && Char <= u'z' ? (CHAR16)(Char - u'a' + u'A') : Char; }

// The text after ".XX" and a blank or tab when Line (after blanks) starts with that marker.
const CHAR16 *AfterMarker(const CHAR16 *Line, const CHAR16 *Marker) {
  while (IsBlank(*Line)) Line++;
  if (StrnCompare(Line, Marker, 3) != 0) return nullptr;
  return Line + 3;
}

// Reads the next line; FALSE at the end of the file or on a read failure (*Status tells which).
BOOLEAN NextLine(SHELL_FILE_HANDLE File, CHAR16 *Line, BOOLEAN *Ascii, EFI_STATUS *Status) {
  UINTN Size = MAN_LINE_BUFFER_SIZE;
  *Status = ShellFileHandleReadLine(File, Line, &Size, TRUE, Ascii);
  if (*Status == EFI_BUFFER_TOO_SMALL) {
    *Status = EFI_SUCCESS;  // the line was cut; its first part is used
    return TRUE;
  }
  if (*Status == EFI_END_OF_FILE) {
    // A last line without a line feed still holds its text.
    *Status = EFI_SUCCESS;
    if (Line[0] == 0) return FALSE;
    return TRUE;
  }
  return !EFI_ERROR(*Status);
}

// TRUE when Name is one of the comma-separated Sections (case-sensitive, whole entries).
BOOLEAN SectionSelected(const CHAR16 *Sections, const CHAR16 *Name) {
  UINTN NameLength = StrLen(Name);
  while (NameLength > 0 && IsBlank(Name[NameLength - 1])) NameLength--;
  if (NameLength == 0) return FALSE;
  for (const CHAR16 *Entry = Sections; *Entry != 0;) {
    while (IsBlank(*Entry)) Entry++;
    const CHAR16 *End = Entry;
    while (*End != 0 && *End != u',') End++;
    const CHAR16 *Last = End;
    while (Last > Entry && IsBlank(Last[-1])) Last--;
    if ((UINTN)(Last - Entry) == NameLength && StrnCompare(Entry, Name, NameLength) == 0) return TRUE;
    Entry = *End == u',' ? End + 1 : End;
  }
  return FALSE;
}

enum TITLE_MATCH {
  TitleNone,
  TitleStart,
  TitleWhole
};

// How the title word of Line (when it is a title line) matches Name: the letters 'a'-'z' compare
// ignoring case, the word ends at a blank or tab, and a title line that ends right after the word
// does not count.
TITLE_MATCH MatchTitleLine(const CHAR16 *Line, const CHAR16 *Name) {
  const CHAR16 *Title = AfterMarker(Line, u".TH");
  if (Title == nullptr || !IsBlank(*Title)) return TitleNone;
  while (IsBlank(*Title)) Title++;
  for (UINTN Index = 0;; Index++) {
    if (IsBlank(Title[Index])) {
      if (Index == 0) return TitleNone;
      return Name[Index] == 0 ? TitleWhole : TitleStart;
    }
    if (Title[Index] == 0 || Upper(Title[Index]) != Upper(Name[Index])) return TitleNone;
  }
}

}  // namespace

extern "C" {

EFI_STATUS ManFindTitle(SHELL_FILE_HANDLE File, const CHAR16 *Command, BOOLEAN *Ascii) {
  if (File == nullptr || Command == nullptr || Ascii == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const CHAR16 *Name = Command;
  for (const CHAR16 *Walk = Command; *Walk != 0; Walk++) {
    if (*Walk == u'\\' || *Walk == u'/' || *Walk == u':') Name = Walk + 1;
  }
  CHAR16 *Line = (CHAR16 *)PoolAllocateZeroed(MAN_LINE_BUFFER_SIZE);
  if (Line == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Pages follow one another: the page titled with the whole name wins; without one, the first
  // page whose title is the start of the name is used.
  EFI_STATUS Status = EFI_SUCCESS;
  TITLE_MATCH Match = TitleNone;
  BOOLEAN HavePartial = FALSE;
  UINT64 AfterPartial = 0;
  while (Match != TitleWhole && NextLine(File, Line, Ascii, &Status)) {
    Match = MatchTitleLine(Line, Name);
    if (Match == TitleStart && !HavePartial) {
      HavePartial = !EFI_ERROR(ShellLibFileOps.GetFilePosition(File, &AfterPartial));
    }
  }
  PoolFree(Line);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Match == TitleWhole) {
    return EFI_SUCCESS;
  }
  if (HavePartial) {
    return ShellLibFileOps.SetFilePosition(File, AfterPartial);
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS ManCollectSections(SHELL_FILE_HANDLE File, const CHAR16 *Sections, CHAR16 **HelpText, UINTN *HelpSize,
                              BOOLEAN Ascii) {
  if (File == nullptr || HelpText == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 *Line = (CHAR16 *)PoolAllocateZeroed(MAN_LINE_BUFFER_SIZE);
  if (Line == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  BOOLEAN Collecting = FALSE;
  BOOLEAN Found = FALSE;
  EFI_STATUS Status = EFI_SUCCESS;
  while (NextLine(File, Line, &Ascii, &Status)) {
    if (Line[0] == u'#') continue;
    if (AfterMarker(Line, u".TH") != nullptr) break;  // the next page starts
    const CHAR16 *Section = AfterMarker(Line, u".SH");
    if (Section != nullptr) {
      while (IsBlank(*Section)) Section++;
      Collecting = Sections == nullptr || SectionSelected(Sections, Section);
      continue;
    }
    if (!Collecting) continue;
    if (AppendStringGrow(HelpText, HelpSize, Line, 0) == nullptr ||
        AppendStringGrow(HelpText, HelpSize, u"\r\n", 0) == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    Found = TRUE;
  }
  PoolFree(Line);
  if (EFI_ERROR(Status)) return Status;
  return Found ? EFI_SUCCESS : EFI_NOT_FOUND;
}

}  // extern "C"
