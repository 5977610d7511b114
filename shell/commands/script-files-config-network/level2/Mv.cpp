// mv src [src...] [dst]: renames within a volume, copies and then deletes across volumes. An
// existing target the user agrees to replace is renamed aside first and deleted only once the
// move has succeeded; a failed move puts it back.
#include "Level2Strings.h"
#include "library/file/FileLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/FileTree.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"
#include "shell/core/files/ShellFiles.h"

namespace {

constexpr CHAR16 kMv[] = u"mv";

// These names stand for a directory itself and its parent, so MoveFileList neither counts nor
// moves them.
BOOLEAN IsDotName(const CHAR16 *Name) {
  return Name != nullptr && (StrCompare(Name, u".") == 0 || StrCompare(Name, u"..") == 0);
}

BOOLEAN IsReadOnly(UINT64 Attribute) { return (Attribute & EFI_FILE_READ_ONLY) != 0; }

// The attributes of the file or directory of exactly that name; 0 when it cannot be read.
UINT64 AttributesOf(const CHAR16 *Path) {
  // A result of 0 can also mean an entry with no attribute bits set; callers cannot tell the two
  // apart.
  SHELL_FILE_HANDLE File = nullptr;
  if (EFI_ERROR(ShellLibOpenFileByName(Path, &File, EFI_FILE_MODE_READ, 0))) return 0;
  EFI_FILE_INFO *Info = ShellLibGetFileInfo(File);
  ShellLibCloseFile(&File);
  UINT64 Attribute = Info != nullptr ? Info->Attribute : 0;
  if (Info != nullptr) PoolFree(Info);
  return Attribute;
}

// Existence is judged by opening the name for reading, so any failure to open it counts as absent.
BOOLEAN NameExists(const CHAR16 *Path) {
  SHELL_FILE_HANDLE Probe = nullptr;
  if (EFI_ERROR(ShellLibOpenFileByName(Path, &Probe, EFI_FILE_MODE_READ, 0))) return FALSE;
  ShellLibCloseFile(&Probe);
  return TRUE;
}

// The result a failed rename gives.
SHELL_STATUS RenameResult(EFI_STATUS Status) {
  // Expects a failure status. Every status not listed, even a success, ends up as
  // SHELL_INVALID_PARAMETER.
  switch (Status) {
    case EFI_SECURITY_VIOLATION:
      return SHELL_SECURITY_VIOLATION;
    case EFI_WRITE_PROTECTED:
      return SHELL_WRITE_PROTECTED;
    case EFI_OUT_OF_RESOURCES:
      return SHELL_OUT_OF_RESOURCES;
    case EFI_DEVICE_ERROR:
      return SHELL_DEVICE_ERROR;
    case EFI_ACCESS_DENIED:
      return SHELL_ACCESS_DENIED;
    default:
      return SHELL_INVALID_PARAMETER;
  }
}

// Renames the file open as File to the path NewName (on its own volume) through SetInfo: its
// information with the new name, the whole path on the volume.
EFI_STATUS RenameOpenFile(SHELL_FILE_HANDLE File, const CHAR16 *NewName) {
  // Once FileTreeFindPlace has succeeded, Place has to be released, so all later outcomes run
  // through the single exit at the bottom.
  FILE_TREE_PLACE Place;
  if (!FileTreeFindPlace(NewName, &Place)) return EFI_INVALID_PARAMETER;
  EFI_STATUS Status = EFI_ACCESS_DENIED;  // nothing can take the root's name
  EFI_FILE_INFO *Old = ShellLibGetFileInfo(File);
  if (Old == nullptr) {
    Status = EFI_DEVICE_ERROR;
  } else if (Place.VolumePath[0] != 0) {
    // StrSize counts bytes including the terminator: "\b.txt" has 6 characters and needs 14 bytes.
    // SIZE_OF_EFI_FILE_INFO covers the fixed fields in front of the name.
    UINTN NameSize = StrSize(Place.VolumePath);
    auto *Info = (EFI_FILE_INFO *)PoolAllocateZeroed(SIZE_OF_EFI_FILE_INFO + NameSize);
    if (Info == nullptr) {
      CmdLibPrint(STR_GEN_NO_MEM, kMv);
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      // SetInfo applies the whole record and not just the name, so the old file size, times and
      // attributes are carried over unchanged.
      MemCopy(Info, Old, SIZE_OF_EFI_FILE_INFO);
      MemCopy(Info->FileName, Place.VolumePath, NameSize);
      // The copied Size was right for the old name and has to be set again for the new one.
      Info->Size = SIZE_OF_EFI_FILE_INFO + NameSize;
      Status = ShellLibFileOps.SetFileInfo(File, Info);
      PoolFree(Info);
    }
  }
  if (Old != nullptr) PoolFree(Old);
  FileTreeFreePlace(&Place);
  return Status;
}

// A rename changes the file's information, so the file is opened for writing as well as reading.
EFI_STATUS RenameByName(const CHAR16 *OldName, const CHAR16 *NewName) {
  SHELL_FILE_HANDLE File = nullptr;
  EFI_STATUS Status = ShellLibOpenFileByName(OldName, &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  if (EFI_ERROR(Status)) return Status;
  Status = RenameOpenFile(File, NewName);
  ShellLibCloseFile(&File);
  return Status;
}

// Renames the existing Target to a free name beside it; *Aside receives that name.
EFI_STATUS PutAside(const CHAR16 *Target, CHAR16 **Aside) {
  *Aside = nullptr;
  // Tries 100 names: "a.txt" becomes "a.txt.~mv", then "a.txt.~mv01" up to "a.txt.~mv99". For
  // Number 7 the digits are 0 and 7. When all are taken the result is EFI_ACCESS_DENIED. *Aside
  // stays null on every failure; on success the caller owns the name.
  for (UINTN Number = 0; Number < 100; Number++) {
    CHAR16 Suffix[8] = {u'.', u'~', u'm', u'v', 0, 0, 0, 0};
    if (Number != 0) {
      Suffix[4] = (CHAR16)(u'0' + Number / 10);
      Suffix[5] = (CHAR16)(u'0' + Number % 10);
    }
    CHAR16 *Name = ShellJoinText(Target, Suffix, nullptr);
    if (Name == nullptr) return EFI_OUT_OF_RESOURCES;
    if (!NameExists(Name)) {
      EFI_STATUS Status = RenameByName(Target, Name);
      if (EFI_ERROR(Status)) {
        PoolFree(Name);
        return Status;
      }
      *Aside = Name;
      return EFI_SUCCESS;
    }
    PoolFree(Name);
  }
  return EFI_ACCESS_DENIED;
}

// Where the list goes: DestPath (pool) and whether it is a directory the entries go into.
struct MOVE_DESTINATION {
  CHAR16 *Path = nullptr;
  BOOLEAN IsDirectory = FALSE;
  // Attributes of a destination that already exists, otherwise 0. A read-only bit here makes
  // MoveFileList refuse the entries.
  UINT64 Attributes = 0;
};

// Handles three forms: a path from the root of the current volume, a name or pattern that matches
// something existing, and a new name. On success Dest->Path is a pool string the caller frees.
SHELL_STATUS ResolveDestination(const CHAR16 *Clean, const CHAR16 *Cwd, BOOLEAN SeveralSources,
                                MOVE_DESTINATION *Dest) {
  if (Clean[0] == u'\\') {
    if (Cwd == nullptr) {
      CmdLibPrint(STR_GEN_NO_CWD, kMv);
      return SHELL_INVALID_PARAMETER;
    }
    // Takes the volume from the current directory: with "FS0:\docs" the colon is at index 3, so
    // the 4 characters "FS0:" are joined with Clean.
    const CHAR16 *Colon = StrStr(Cwd, u":");
    CHAR16 *Root = ShellCopyText(Cwd, Colon != nullptr ? (UINTN)(Colon - Cwd) + 1 : StrLen(Cwd));
    Dest->Path = Root != nullptr ? FileTreeJoin(Root, Clean) : nullptr;
    if (Root != nullptr) PoolFree(Root);
  } else {
    EFI_SHELL_FILE_INFO *List = nullptr;
    UINTN Count = 0;
    EFI_SHELL_FILE_INFO *Only = nullptr;
    // Clean may be a pattern, so the matches are counted: one gives the destination, several are
    // ambiguous, and none means a name yet to be created.
    if (!EFI_ERROR(ShellLibOpenFilesByPattern(Clean, EFI_FILE_MODE_READ, &List)) && List != nullptr) {
      for (EFI_SHELL_FILE_INFO *Entry : FILE_LIST_ENTRIES(List)) {
        Count++;
        Only = Entry;
      }
    }
    // Failures below are recorded rather than returned at once, so the open list is closed in one
    // place.
    SHELL_STATUS Result = SHELL_SUCCESS;
    if (Count > 1) {
      CmdLibPrint(STR_GEN_AMBIGUOUS_DEST, kMv, Clean);
      Result = SHELL_INVALID_PARAMETER;
    } else if (Count == 1) {
      Dest->Attributes = Only->Info != nullptr ? Only->Info->Attribute : 0;
      Dest->IsDirectory = (Dest->Attributes & EFI_FILE_DIRECTORY) != 0;
      // Several sources cannot all take the name of one existing file.
      if (!Dest->IsDirectory && SeveralSources) {
        CmdLibPrint(STR_GEN_DEST_EXISTING_FILE, kMv, Clean);
        Result = SHELL_INVALID_PARAMETER;
      } else {
        // FullName belongs to the list, which is closed below, so the path needs its own copy.
        Dest->Path = ShellCopyText(Only->FullName, StrLen(Only->FullName));
        if (Dest->Path == nullptr) Result = SHELL_OUT_OF_RESOURCES;
      }
    } else if (StrStr(Clean, u":") != nullptr) {
      // A name with a volume is already complete; one without is placed under the current
      // directory.
      Dest->Path = ShellCopyText(Clean, StrLen(Clean));
    } else if (Cwd == nullptr) {
      CmdLibPrint(STR_GEN_NO_CWD, kMv);
      Result = SHELL_INVALID_PARAMETER;
    } else {
      Dest->Path = FileTreeJoin(Cwd, Clean);
    }
    if (List != nullptr) ShellLibCloseFilesByPattern(&List);
    if (Result != SHELL_SUCCESS) return Result;
  }
  if (Dest->Path == nullptr) return SHELL_OUT_OF_RESOURCES;
  PathCollapseDots(Dest->Path);
  // A rooted path or an unmatched name has not been looked up as a directory so far. If it turns
  // out to be one, the entries go into it instead of taking its name.
  if (!Dest->IsDirectory && ShellLibIsDirectory(Dest->Path) == EFI_SUCCESS) {
    Dest->IsDirectory = TRUE;
    Dest->Attributes = AttributesOf(Dest->Path);
  }
  return SHELL_SUCCESS;
}

// Moves Entry to Target, across volumes by a copy and the deletion of the source.
SHELL_STATUS MoveEntry(EFI_SHELL_FILE_INFO *Entry, const CHAR16 *Target, SHELL_PROMPT_ANSWER *Response,
                       BOOLEAN *Moved) {
  *Moved = FALSE;
  if (!FileTreeSameVolume(Entry->FullName, Target)) {
    SHELL_STATUS Copied = CopyOneEntry(Entry->FullName, Target, Response, TRUE, kMv);
    if (Copied != SHELL_SUCCESS) {
      // Nothing of a copy that failed part way stays behind (a file removes itself).
      DeleteTreeByName(Target, TRUE);
      // Of the copy's failures only access denied is kept apart; the others become
      // SHELL_INVALID_PARAMETER.
      return Copied == SHELL_ACCESS_DENIED ? SHELL_ACCESS_DENIED : SHELL_INVALID_PARAMETER;
    }
    *Moved = TRUE;
    // Moved is set before the source is deleted because the copy is already complete. If the
    // deletion fails, the caller must not put the old target back over the new copy.
    SHELL_STATUS Deleted = DeleteTree(Entry, TRUE);
    if (Deleted != SHELL_SUCCESS) {
      // DeleteTree reports its own deletion errors; an entry below that could not be opened it
      // hands on as a status only.
      if (Deleted != SHELL_ACCESS_DENIED) CmdLibPrint(STR_RM_DELETE_ERR, ENCODE_ERROR(Deleted));
      return SHELL_ACCESS_DENIED;
    }
    return SHELL_SUCCESS;
  }
  // The sources were opened for reading, but the rename goes through this handle and needs write
  // access.
  EFI_STATUS Status = FileTreeReopen(Entry, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
  if (Status == EFI_WRITE_PROTECTED) {
    CmdLibPrint(STR_MV_READ_ONLY, Entry->FullName);
    return SHELL_INVALID_PARAMETER;
  }
  if (!EFI_ERROR(Status)) Status = RenameOpenFile(Entry->Handle, Target);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_GEN_ERR_UK, kMv, Status);
    return RenameResult(Status);
  }
  *Moved = TRUE;
  return SHELL_SUCCESS;
}

// A failed entry does not stop the ones after it. Result holds the last failure, which a later
// success does not clear. An abort or a lack of memory for the target name ends the loop.
SHELL_STATUS MoveFileList(EFI_SHELL_FILE_INFO *FileList, const CHAR16 *DestArgument, SHELL_PROMPT_ANSWER *Response,
                          BOOLEAN SeveralSources) {
  const CHAR16 *Cwd = ShellLibGetCurDir(nullptr);
  CHAR16 *Clean = nullptr;
  EFI_STATUS Stripped = ShellLibStripQuotes(&Clean, DestArgument);
  if (EFI_ERROR(Stripped)) return Stripped == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_INVALID_PARAMETER;
  // One source pattern can match several entries: "*.txt" with two matches counts 2, and the
  // destination is then held to the rules for several sources.
  UINTN Entries = 0;
  for (EFI_SHELL_FILE_INFO *Entry : FILE_LIST_ENTRIES(FileList)) {
    if (!IsDotName(Entry->FileName)) Entries++;
  }
  MOVE_DESTINATION Dest;
  SHELL_STATUS Result = ResolveDestination(Clean, Cwd, SeveralSources || Entries > 1, &Dest);
  PoolFree(Clean);
  if (Result != SHELL_SUCCESS) {
    if (Dest.Path != nullptr) PoolFree(Dest.Path);
    return Result;
  }
  for (EFI_SHELL_FILE_INFO *Entry : FILE_LIST_ENTRIES(FileList)) {
    // Leaves Result as it is; RunMv asks about the break again and turns it into SHELL_ABORTED.
    if (FileTreeBreakRequested()) break;
    if (IsDotName(Entry->FileName)) continue;
    // A target of its own for each entry: the destination stays as resolved.
    CHAR16 *Target =
        Dest.IsDirectory ? FileTreeJoin(Dest.Path, Entry->FileName) : ShellCopyText(Dest.Path, StrLen(Dest.Path));
    if (Target == nullptr) {
      CmdLibPrint(STR_GEN_OUT_MEM, kMv);
      Result = SHELL_OUT_OF_RESOURCES;
      break;
    }
    BOOLEAN IsDirectory = Entry->Info != nullptr && (Entry->Info->Attribute & EFI_FILE_DIRECTORY) != 0;
    UINT64 EntryAttributes = Entry->Info != nullptr ? Entry->Info->Attribute : 0;
    CHAR16 *Aside = nullptr;
    SHELL_STATUS Step = SHELL_SUCCESS;
    // A directory that contains the current directory is refused, since the shell's current path
    // would no longer exist after the move.
    if (IsDirectory && Cwd != nullptr && FileTreeWithin(Cwd, Entry->FullName)) {
      CmdLibPrint(STR_MV_CWD);
      Step = SHELL_INVALID_PARAMETER;
    } else if (Entry->Status == EFI_WRITE_PROTECTED || IsReadOnly(EntryAttributes) || IsReadOnly(Dest.Attributes)) {
      CmdLibPrint(STR_MV_READ_ONLY, Entry->FullName);
      Step = SHELL_INVALID_PARAMETER;
    } else if (FileTreeWithin(Target, Entry->FullName)) {
      // The test uses the full target: moving a into its own subdirectory a\b gives the target
      // a\b\a, which lies below a.
      CmdLibPrint(STR_MV_INTO_ITSELF);
      Step = SHELL_INVALID_PARAMETER;
    } else {
      CmdLibPrint(STR_MV_MOVING, Entry->FullName, Target);
      BOOLEAN Skip = FALSE;
      if (NameExists(Target)) {
        // Response outlives this call, so an All or Cancel given for one entry also governs later
        // entries and sources without another prompt.
        if (*Response == AnswerCancel) {
          Step = SHELL_ABORTED;
        } else if (*Response != AnswerAll) {
          SHELL_PROMPT_ANSWER *Answer = nullptr;
          EFI_STATUS Asked =
              ShellLibPromptHii(PromptYesNoAllCancel, STR_GEN_DEST_EXIST_OVR, CmdLibGroupHiiHandle(), (VOID **)&Answer);
          // A prompt that fails or returns no answer counts as AnswerNotYet, which the test below
          // treats like a cancel.
          SHELL_PROMPT_ANSWER Given = !EFI_ERROR(Asked) && Answer != nullptr ? *Answer : AnswerNotYet;
          if (Answer != nullptr) PoolFree(Answer);
          if (Given == AnswerNo) {
            Skip = TRUE;
          } else if (Given == AnswerAll || Given == AnswerCancel) {
            *Response = Given;
          }
          // Yes and No hold for this entry alone and are not stored. No leaves Step at
          // SHELL_SUCCESS, so declining is not reported as a failure.
          if (Given != AnswerYes && Given != AnswerNo && Given != AnswerAll) Step = SHELL_ABORTED;
        }
        // Nothing has been put aside at this point, so Target is all there is to release.
        if (Step == SHELL_ABORTED) {
          PoolFree(Target);
          Result = SHELL_ABORTED;
          break;
        }
        if (!Skip) {
          // This value is what gets reported for a directory that still holds files, because
          // PutAside is then not called and does not overwrite it.
          EFI_STATUS Status = EFI_ACCESS_DENIED;
          if (IsReadOnly(AttributesOf(Target))) {
            CmdLibPrint(STR_MV_READ_ONLY, Target);
            Step = SHELL_INVALID_PARAMETER;
          } else if (FileTreeIsFullDirectory(Target) || EFI_ERROR(Status = PutAside(Target, &Aside))) {
            // A directory that holds files is never replaced as a whole.
            CmdLibPrint(STR_GEN_ERR_UK, kMv, Status);
            Step = RenameResult(Status);
          }
        }
      }
      if (!Skip && Step == SHELL_SUCCESS) {
        BOOLEAN Moved = FALSE;
        Step = MoveEntry(Entry, Target, Response, &Moved);
        // Moved decides here and not Step, because a move across volumes can fail in deleting the
        // source when the new target is already complete.
        if (Aside != nullptr) {
          if (Moved) {
            DeleteTreeByName(Aside, TRUE);
          } else {
            // MoveEntry has removed what a failed copy left behind, so the old target can take its
            // name back.
            RenameByName(Aside, Target);
          }
        }
        if (Step == SHELL_SUCCESS) CmdLibPrint(STR_GEN_DONE_OK);
      }
    }
    if (Step != SHELL_SUCCESS) Result = Step;
    // Releases the name string; the file set aside was dealt with above.
    if (Aside != nullptr) PoolFree(Aside);
    PoolFree(Target);
  }
  PoolFree(Dest.Path);
  return Result;
}

// Opens Pattern's files for reading (renaming and deleting open them again for writing).
BOOLEAN OpenSources(const CHAR16 *Pattern, EFI_SHELL_FILE_INFO **List) {
  *List = nullptr;
  EFI_STATUS Status = ShellLibOpenFilesByPattern(Pattern, EFI_FILE_MODE_READ, List);
  // An empty list counts as not found. On failure the list is closed here, so the caller closes it
  // after success alone.
  if (EFI_ERROR(Status) || *List == nullptr || IsListEmpty(&(*List)->Link)) {
    if (*List != nullptr) ShellLibCloseFilesByPattern(List);
    CmdLibPrint(STR_GEN_FILE_NF, kMv, Pattern);
    return FALSE;
  }
  return TRUE;
}

// With one argument the current directory is the destination; otherwise the last word is, and the
// words before it are moved in turn.
SHELL_STATUS RunMv(const SHELL_COMMAND_CALL *Call) {
  // Clears a break left from an earlier command, which would otherwise end this one before its
  // first file.
  FileTreeForgetBreak();
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  // The count includes the command word at position 0, so "mv a b" has 3 words and fewer than 2
  // means no source.
  UINTN Words = ShellLibArgCount(Package);
  if (Words < 2) {
    CmdLibPrint(STR_GEN_TOO_FEW, kMv);
    return SHELL_INVALID_PARAMETER;
  }
  SHELL_PROMPT_ANSWER Answer = AnswerNotYet;  // shared by every source
  SHELL_STATUS Result = SHELL_SUCCESS;
  EFI_SHELL_FILE_INFO *List = nullptr;
  if (Words == 2) {
    const CHAR16 *Cwd = ShellLibGetCurDir(nullptr);
    if (Cwd == nullptr) {
      CmdLibPrint(STR_GEN_NO_CWD, kMv);
      return SHELL_INVALID_PARAMETER;
    }
    // The trailing backslash marks the destination as a directory path.
    CHAR16 *Dest = ShellJoinText(Cwd, u"\\", nullptr);
    if (Dest == nullptr) {
      CmdLibPrint(STR_GEN_OUT_MEM, kMv);
      return SHELL_OUT_OF_RESOURCES;
    }
    if (OpenSources(ShellLibArgPositional(Package, 1), &List)) {
      Result = MoveFileList(List, Dest, &Answer, FALSE);
      ShellLibCloseFilesByPattern(&List);
    } else {
      Result = SHELL_NOT_FOUND;
    }
    PoolFree(Dest);
  } else {
    const CHAR16 *Dest = ShellLibArgPositional(Package, Words - 1);
    // With 4 words the sources are at positions 1 and 2 and the destination at 3. Words > 3 then
    // tells MoveFileList that there are several sources, even if each matches one file.
    for (UINTN Position = 1; Position + 1 < Words; Position++) {
      if (FileTreeBreakRequested()) break;
      const CHAR16 *Source = ShellLibArgPositional(Package, Position);
      SHELL_STATUS Step = SHELL_NOT_FOUND;
      if (OpenSources(Source, &List)) {
        Step = MoveFileList(List, Dest, &Answer, Words > 3);
        // A failure to close the list is reported only when nothing has gone wrong before, so it
        // does not hide an earlier error.
        if (EFI_ERROR(ShellLibCloseFilesByPattern(&List)) && Result == SHELL_SUCCESS && Step == SHELL_SUCCESS) {
          CmdLibPrint(STR_GEN_ERR_FILE, kMv, ShellLibArgPositional(Package, 1), EFI_ACCESS_DENIED);
          Step = SHELL_ACCESS_DENIED;
        }
      }
      // Across sources the first failure is kept, and later sources are still tried unless the
      // user aborted.
      if (Result == SHELL_SUCCESS) Result = Step;
      if (Step == SHELL_ABORTED) break;
    }
  }
  // A break takes precedence over any result gathered so far.
  if (FileTreeBreakRequested()) Result = SHELL_ABORTED;
  return Result;
}

}  // namespace

// mv has no options of its own: every other option-shaped word is an unknown flag.
constinit const SHELL_COMMAND_DESCRIPTION gShellMvCommand = {
    kMv, nullptr, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel2Strings, RunMv};
