// Where a path lies: the file-system handle of its volume and its collapsed path there, and the
// comparisons cp, mv and rm make with them; the path joins, the reopening of list entries and
// the break seen during a command.
#include "library/file/FileLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/FileTree.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/registry/CommandRegistry.h"

namespace {

// Compares the first Count characters of both texts ignoring case (the command library's
// collation), with copies so that the rest of either text plays no part.
BOOLEAN SameLeadingText(const CHAR16 *First, const CHAR16 *Second, UINTN Count) {
  CHAR16 *Left = ShellCopyText(First, Count);
  CHAR16 *Right = ShellCopyText(Second, Count);
  BOOLEAN Same = Left != nullptr && Right != nullptr && CmdLibCompareNames(Left, Right) == 0;
  if (Left != nullptr) PoolFree(Left);
  if (Right != nullptr) PoolFree(Right);
  return Same;
}

// Inner equals Outer or begins with Outer followed by '\' (Outer "" is the root: all of it).
BOOLEAN PathWithin(const CHAR16 *Inner, const CHAR16 *Outer) {
  UINTN Length = StrLen(Outer);
  if (StrLen(Inner) < Length) return FALSE;
  if (Length != 0 && !SameLeadingText(Inner, Outer, Length)) return FALSE;
  return Inner[Length] == 0 || Inner[Length] == u'\\' || Length == 0;
}

// Both places found, on one volume.
struct PLACE_PAIR {
  FILE_TREE_PLACE First{};
  FILE_TREE_PLACE Second{};
  BOOLEAN Found = FALSE;
  PLACE_PAIR(const CHAR16 *A, const CHAR16 *B) {
    BOOLEAN HaveFirst = FileTreeFindPlace(A, &First);
    BOOLEAN HaveSecond = FileTreeFindPlace(B, &Second);
    Found = HaveFirst && HaveSecond && First.Volume == Second.Volume;
  }
  ~PLACE_PAIR() {
    FileTreeFreePlace(&First);
    FileTreeFreePlace(&Second);
  }
  PLACE_PAIR(const PLACE_PAIR &) = delete;
  PLACE_PAIR &operator=(const PLACE_PAIR &) = delete;
};

constinit BOOLEAN mBreakSeen = FALSE;

}  // namespace

extern "C" {

VOID FileTreeForgetBreak() { mBreakSeen = FALSE; }

BOOLEAN FileTreeBreakRequested() {
  if (!mBreakSeen && ShellLibBreakRequested()) mBreakSeen = TRUE;
  return mBreakSeen;
}

BOOLEAN FileTreeFindPlace(const CHAR16 *Path, FILE_TREE_PLACE *Place) {
  Place->Volume = nullptr;
  Place->VolumePath = nullptr;
  if (Path == nullptr || BoundShellProtocol == nullptr) return FALSE;
  CHAR16 *Full = ShellLibFullPath(Path);
  if (Full == nullptr) return FALSE;
  const CHAR16 *Colon = StrStr(Full, u":");
  BOOLEAN Found = FALSE;
  if (Colon != nullptr) {
    CHAR16 *MapName = ShellCopyText(Full, (UINTN)(Colon - Full) + 1);
    const EFI_DEVICE_PATH_PROTOCOL *MapPath =
        MapName != nullptr ? BoundShellProtocol->GetDevicePathFromMap(MapName) : nullptr;
    if (MapName != nullptr) PoolFree(MapName);
    EFI_DEVICE_PATH_PROTOCOL *Remaining = (EFI_DEVICE_PATH_PROTOCOL *)MapPath;
    EFI_HANDLE Volume = nullptr;
    if (Remaining != nullptr &&
        !EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Volume))) {
      // The rest after the map name, with '\' in front, without one at the end: "" is the root.
      const CHAR16 *Rest = Colon + 1;
      while (*Rest == u'\\') Rest++;
      CHAR16 *VolumePath = ShellJoinText(*Rest != 0 ? u"\\" : u"", Rest, nullptr);
      if (VolumePath != nullptr) {
        PathCollapseDots(VolumePath);
        UINTN Length = StrLen(VolumePath);
        while (Length > 0 && VolumePath[Length - 1] == u'\\') VolumePath[--Length] = 0;
        Place->Volume = Volume;
        Place->VolumePath = VolumePath;
        Found = TRUE;
      }
    }
  }
  PoolFree(Full);
  return Found;
}

VOID FileTreeFreePlace(FILE_TREE_PLACE *Place) {
  if (Place->VolumePath != nullptr) PoolFree(Place->VolumePath);
  Place->VolumePath = nullptr;
  Place->Volume = nullptr;
}

BOOLEAN FileTreeSamePlace(const CHAR16 *First, const CHAR16 *Second) {
  PLACE_PAIR Pair(First, Second);
  return Pair.Found && StrLen(Pair.First.VolumePath) == StrLen(Pair.Second.VolumePath) &&
         PathWithin(Pair.First.VolumePath, Pair.Second.VolumePath);
}

BOOLEAN FileTreeWithin(const CHAR16 *Inner, const CHAR16 *Outer) {
  PLACE_PAIR Pair(Inner, Outer);
  return Pair.Found && PathWithin(Pair.First.VolumePath, Pair.Second.VolumePath);
}

BOOLEAN FileTreeSameVolume(const CHAR16 *First, const CHAR16 *Second) { return PLACE_PAIR(First, Second).Found; }

CHAR16 *FileTreeJoin(const CHAR16 *Directory, const CHAR16 *Name) {
  while (*Name == u'\\') Name++;
  UINTN Length = StrLen(Directory);
  BOOLEAN HasSeparator = Length > 0 && Directory[Length - 1] == u'\\';
  return ShellJoinText(Directory, HasSeparator ? u"" : u"\\", Name);
}

EFI_STATUS FileTreeReopen(EFI_SHELL_FILE_INFO *Entry, UINT64 Mode) {
  if (Entry->Handle != nullptr) ShellLibCloseFile(&Entry->Handle);
  Entry->Handle = nullptr;
  EFI_STATUS Status = ShellLibOpenFileByName(Entry->FullName, &Entry->Handle, Mode, 0);
  if (EFI_ERROR(Status)) Entry->Handle = nullptr;
  return Status;
}

EFI_STATUS CheckParentDirectories(const CHAR16 *Path) {
  CHAR16 *Parent = ShellCopyText(Path, StrLen(Path));
  if (Parent == nullptr) return EFI_OUT_OF_RESOURCES;
  CHAR16 *Last = nullptr;
  for (CHAR16 *Char = Parent; *Char != 0; Char++) {
    if (*Char == u'\\') Last = Char;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  if (Last != nullptr) {
    *Last = 0;
    Status = CheckParentDirectories(Parent);
    UINTN Length = StrLen(Parent);
    if (!EFI_ERROR(Status) && Length != 0 && Parent[Length - 1] != u':') {
      SHELL_FILE_HANDLE Handle = nullptr;
      Status = ShellLibOpenFileByName(Parent, &Handle, EFI_FILE_MODE_READ, 0);
      if (!EFI_ERROR(Status)) ShellLibCloseFile(&Handle);
    }
  }
  PoolFree(Parent);
  return Status;
}

}  // extern "C"
