// Tab completion: the word before the cursor becomes a search pattern; each Tab puts the next
// matching file name in its place.
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/lineeditor/LineEditorInternal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Turns the last word of the line into a wildcard pattern, has the shell protocol find the
// matching files and steps through them in a ring. The first Tab builds the list and fixes the
// index where names are inserted; later Tabs reuse both, so each match replaces the one before it.
// The list stays in the LINE_EDIT between keys and must be released through LineEditEndCompletion,
// which the read loop calls on any editing key other than Tab and when the read ends.
CHAR16 Upper(CHAR16 Char) { return Char >= u'a' && Char <= u'z' ? (CHAR16)(Char - u'a' + u'A') : Char; }

// A "cd" line completes directories only.
BOOLEAN WantsDirectories(const LINE_EDIT *Edit) {
  UINTN Index = 0;
  while (Index < Edit->StringLen && Edit->Line[Index] == u' ') Index++;
  // Requiring Index + 1 below StringLen keeps both letters inside the line, also for an empty or
  // all-blank one.
  return Index + 1 < Edit->StringLen && Upper(Edit->Line[Index]) == u'C' && Upper(Edit->Line[Index + 1]) == u'D';
}

BOOLEAN Acceptable(const EFI_SHELL_FILE_INFO *Entry, BOOLEAN DirectoriesOnly) {
  if (Entry->FileName == nullptr || StrCompare(Entry->FileName, u".") == 0 || StrCompare(Entry->FileName, u"..") == 0) {
    return FALSE;
  }
  return !DirectoriesOnly || (Entry->Info != nullptr && (Entry->Info->Attribute & EFI_FILE_DIRECTORY) != 0);
}

// The next acceptable entry after Current (the first one when Current is NULL), wrapping; NULL
// when there is none.
EFI_SHELL_FILE_INFO *NextMatch(EFI_SHELL_FILE_INFO *List, EFI_SHELL_FILE_INFO *Current, BOOLEAN DirectoriesOnly) {
  // The list pointer itself serves as the head of the ring, so its own FileName is never looked
  // at.
  LIST_NODE *Head = &List->Link;
  UINTN Count = 0;
  for (LIST_NODE *Node = GetFirstNode(Head); !IsListEnd(Head, Node); Node = GetNodeAfter(Head, Node)) Count++;
  LIST_NODE *Node = Current != nullptr ? &Current->Link : Head;
  // Count entries plus the head make Count + 1 positions, enough to come back to Current. A sole
  // acceptable entry is thus found again, and a list without one still ends the loop.
  for (UINTN Step = 0; Step <= Count + 1; Step++) {
    Node = GetNodeAfter(Head, Node);
    if (Node == Head) continue;  // past the last entry: the first again
    EFI_SHELL_FILE_INFO *Entry = BASE_CR(Node, EFI_SHELL_FILE_INFO, Link);
    if (Acceptable(Entry, DirectoriesOnly)) return Entry;
  }
  return nullptr;
}

// Appends Count characters of Text to Pattern (Capacity characters with the terminator),
// leaving out double quotes; FALSE when it does not fit.
BOOLEAN AppendPattern(CHAR16 *Pattern, UINTN Capacity, const CHAR16 *Text, UINTN Count) {
  UINTN Length = StrLen(Pattern);
  for (UINTN Index = 0; Index < Count && Text[Index] != 0; Index++) {
    if (Text[Index] == u'"') continue;
    // One place stays reserved for the terminator: a Capacity of 5 takes 4 characters.
    if (Length + 1 >= Capacity) return FALSE;
    Pattern[Length++] = Text[Index];
  }
  Pattern[Length] = 0;
  return TRUE;
}

// Builds the list for the first Tab of a cycle; FALSE when there is nothing to offer.
BOOLEAN StartCompletion(LINE_EDIT *Edit) {
  if (BoundShellProtocol == nullptr || BoundShellProtocol->FindFiles == nullptr) {
    return FALSE;
  }
  BOOLEAN InQuotes = FALSE;
  UINTN WordStart = 0;
  Edit->TabPos = 0;
  // WordStart marks what is searched, TabPos what is replaced. For "cd fs0:\e" the word starts at
  // 3, while TabPos is 8, behind the backslash, so the path typed before the name stays.
  for (UINTN Index = 0; Index < Edit->StringLen; Index++) {
    CHAR16 Char = Edit->Line[Index];
    if (Char == u'"') {
      InQuotes = !InQuotes;
    } else if (!InQuotes && Char == u' ') {
      WordStart = Index + 1;
      Edit->TabPos = Index + 1;
    } else if (!InQuotes && (Char == u':' || Char == u'\\')) {
      Edit->TabPos = Index + 1;
    }
  }
  const CHAR16 *Word = Edit->Line + WordStart;
  UINTN WordLength = Edit->StringLen - WordStart;
  UINTN Capacity = Edit->BufferSize / sizeof(CHAR16);
  CHAR16 *Pattern = (CHAR16 *)PoolAllocateZeroed(Capacity * sizeof(CHAR16));
  if (Pattern == nullptr) {
    return FALSE;
  }
  BOOLEAN HasMap = FALSE;
  for (UINTN Index = 0; Index < WordLength; Index++) HasMap |= Word[Index] == u':';
  BOOLEAN Fits = TRUE;
  // A word with a map name is already complete; any other needs the current directory in front.
  const CHAR16 *CurDir = HasMap ? nullptr : ShellLibGetCurDir(nullptr);
  if (CurDir != nullptr) {
    if (WordLength > 0 && Word[0] == u'\\') {
      // A word from the root takes only the map name: in FS1:\tools, "\x" gives the pattern
      // "FS1:\x*".
      UINTN MapLength = 0;
      while (CurDir[MapLength] != 0 && CurDir[MapLength] != u':') MapLength++;
      Fits = AppendPattern(Pattern, Capacity, CurDir, CurDir[MapLength] == u':' ? MapLength + 1 : MapLength);
    } else {
      UINTN DirLength = StrLen(CurDir);
      Fits = AppendPattern(Pattern, Capacity, CurDir, DirLength);
      if (Fits && (DirLength == 0 || CurDir[DirLength - 1] != u'\\')) Fits = AppendPattern(Pattern, Capacity, u"\\", 1);
    }
  }
  Fits = Fits && AppendPattern(Pattern, Capacity, Word, WordLength) && AppendPattern(Pattern, Capacity, u"*", 1);
  EFI_SHELL_FILE_INFO *List = nullptr;
  // A pattern that was cut would find the wrong files, so one that does not fit is not searched at
  // all.
  EFI_STATUS Status = Fits ? BoundShellProtocol->FindFiles(Pattern, &List) : EFI_BUFFER_TOO_SMALL;
  PoolFree(Pattern);
  if (EFI_ERROR(Status) || List == nullptr) {
    return FALSE;
  }
  Edit->TabList = List;
  Edit->TabCurrent = nullptr;
  Edit->TabDirectoriesOnly = WantsDirectories(Edit);
  // Checked before the cycle starts, so that a list with nothing acceptable is freed at once and
  // the line stays untouched.
  if (NextMatch(List, nullptr, Edit->TabDirectoriesOnly) == nullptr) {
    LineEditEndCompletion(Edit);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

VOID LineEditEndCompletion(LINE_EDIT *Edit) {
  if (Edit->TabList != nullptr && BoundShellProtocol != nullptr && BoundShellProtocol->FreeFileList != nullptr) {
    BoundShellProtocol->FreeFileList(&Edit->TabList);
  }
  // Cleared even when nothing could be freed; a NULL TabList is what makes the next Tab start a
  // new search.
  Edit->TabList = nullptr;
  Edit->TabCurrent = nullptr;
}

VOID LineEditTab(LINE_EDIT *Edit) {
  if (Edit->TabList == nullptr && !StartCompletion(Edit)) {
    return;
  }
  EFI_SHELL_FILE_INFO *Match = NextMatch(Edit->TabList, Edit->TabCurrent, Edit->TabDirectoriesOnly);
  if (Match == nullptr) {
    return;
  }
  Edit->TabCurrent = Match;
  UINTN NameLength = StrLen(Match->FileName);
  BOOLEAN Quote = FALSE;
  // A name with a blank is put in quotes, or the shell would take it as two words.
  for (UINTN Index = 0; Index < NameLength; Index++) Quote |= Match->FileName[Index] == u' ';
  CHAR16 *Text = (CHAR16 *)PoolAllocate((NameLength + 3) * sizeof(CHAR16));
  if (Text == nullptr) {
    return;
  }
  UINTN Length = 0;
  if (Quote) Text[Length++] = u'"';
  MemCopy(Text + Length, Match->FileName, NameLength * sizeof(CHAR16));
  Length += NameLength;
  if (Quote) Text[Length++] = u'"';
  // TabPos stays fixed for the whole cycle, and everything from there to the end of the line is
  // replaced.
  LineEditReplaceFrom(Edit, Edit->TabPos, Text, Length);
  PoolFree(Text);
}
