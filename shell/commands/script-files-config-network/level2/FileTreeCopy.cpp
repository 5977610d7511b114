// The copy of file lists, files and directory trees that cp does and mv does across volumes.
#include "Level2Strings.h"
#include "library/file/FileLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/FileTree.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"
#include "shell/core/files/ShellFiles.h"

namespace {

constexpr UINTN kCopyBufferSize = 4096;
constexpr CHAR16 kCp[] = u"cp";

BOOLEAN IsDotName(const CHAR16 *Name) {
  return Name != nullptr && (StrCompare(Name, u".") == 0 || StrCompare(Name, u"..") == 0);
}

BOOLEAN IsDirectoryEntry(const EFI_SHELL_FILE_INFO *Entry) {
  return Entry->Info != nullptr && (Entry->Info->Attribute & EFI_FILE_DIRECTORY) != 0;
}

BOOLEAN IsDirectoryPath(const CHAR16 *Path) { return ShellLibIsDirectory(Path) == EFI_SUCCESS; }

// Whether a file or directory of exactly that name exists (no pattern).
BOOLEAN NameExists(const CHAR16 *Path) {
  SHELL_FILE_HANDLE Probe = nullptr;
  if (EFI_ERROR(ShellLibOpenFileByName(Path, &Probe, EFI_FILE_MODE_READ, 0))) return FALSE;
  ShellLibCloseFile(&Probe);
  return TRUE;
}

// Asks whether an existing destination may go, unless a lasting answer stands in *Response.
// SHELL_SUCCESS with *Skip for "No"; SHELL_ABORTED for Cancel or a failed prompt.
SHELL_STATUS AskOverwrite(SHELL_PROMPT_ANSWER *Response, BOOLEAN *Skip) {
  *Skip = FALSE;
  if (*Response == AnswerAll) return SHELL_SUCCESS;
  if (*Response == AnswerCancel) return SHELL_ABORTED;
  SHELL_PROMPT_ANSWER *Answer = nullptr;
  EFI_STATUS Status =
      ShellLibPromptHii(PromptYesNoAllCancel, STR_GEN_DEST_EXIST_OVR, CmdLibGroupHiiHandle(), (VOID **)&Answer);
  SHELL_PROMPT_ANSWER Given = !EFI_ERROR(Status) && Answer != nullptr ? *Answer : AnswerNotYet;
  if (Answer != nullptr) PoolFree(Answer);
  switch (Given) {
    case AnswerYes:
      return SHELL_SUCCESS;
    case AnswerNo:
      *Skip = TRUE;
      return SHELL_SUCCESS;
    case AnswerAll:
      *Response = AnswerAll;
      return SHELL_SUCCESS;
    case AnswerCancel:
      *Response = AnswerCancel;
      return SHELL_ABORTED;
    default:
      return SHELL_ABORTED;
  }
}

// The directory (or path) a destination names: as typed when it holds a map name, from the root
// of the current directory's map when it starts with '\', else below the current directory.
// NULL with *Result set when there is no current directory or memory runs out.
CHAR16 *DestinationBase(const CHAR16 *Clean, const CHAR16 *Cwd, SHELL_STATUS *Result) {
  CHAR16 *Base = nullptr;
  if (StrStr(Clean, u":") != nullptr) {
    Base = ShellCopyText(Clean, StrLen(Clean));
  } else if (Cwd == nullptr) {
    CmdLibPrint(STR_GEN_DIR_NF, kCp, Clean);
    *Result = SHELL_INVALID_PARAMETER;
    return nullptr;
  } else if (Clean[0] == u'\\') {
    const CHAR16 *Colon = StrStr(Cwd, u":");
    CHAR16 *Root = ShellCopyText(Cwd, Colon != nullptr ? (UINTN)(Colon - Cwd) + 1 : StrLen(Cwd));
    Base = Root != nullptr ? FileTreeJoin(Root, Clean) : nullptr;
    if (Root != nullptr) PoolFree(Root);
  } else {
    Base = FileTreeJoin(Cwd, Clean);
  }
  if (Base == nullptr) *Result = SHELL_OUT_OF_RESOURCES;
  return Base;
}

// Copies the directory tree Source to Dest: Dest made, then Source's entries copied into it.
SHELL_STATUS CopyDirectory(const CHAR16 *Source, const CHAR16 *Dest, SHELL_PROMPT_ANSWER *Response, BOOLEAN Silent,
                           const CHAR16 *CommandName) {
  SHELL_FILE_HANDLE Made = nullptr;
  if (EFI_ERROR(ShellLibCreateDirectory(Dest, &Made))) {
    CmdLibPrint(STR_CP_MKDIR_FAIL, CommandName, Dest);
    return SHELL_ACCESS_DENIED;
  }
  ShellLibCloseFile(&Made);
  // The source's entries come from its open directory, not from a pattern: its name may hold
  // '[' or '*'.
  SHELL_FILE_HANDLE Directory = nullptr;
  if (EFI_ERROR(ShellLibOpenFileByName(Source, &Directory, EFI_FILE_MODE_READ, 0))) {
    CmdLibPrint(STR_CP_OPEN_SRC_FAIL, CommandName, Source);
    return SHELL_ACCESS_DENIED;
  }
  EFI_SHELL_FILE_INFO *List = nullptr;
  EFI_STATUS Listed = BoundShellProtocol->FindFilesInDir(Directory, &List);
  ShellLibCloseFile(&Directory);
  if (EFI_ERROR(Listed)) {
    CmdLibPrint(STR_GEN_ERR_FILE, CommandName, Source, Listed);
    return SHELL_DEVICE_ERROR;
  }
  if (List == nullptr) return SHELL_SUCCESS;  // an empty directory
  CHAR16 *Inside = ShellJoinText(Dest, u"\\", nullptr);
  SHELL_STATUS Result = SHELL_OUT_OF_RESOURCES;
  if (Inside != nullptr) {
    Result = CopyFileList(List, Inside, Silent, TRUE, Response);
    PoolFree(Inside);
  } else {
    CmdLibPrint(STR_GEN_OUT_MEM, CommandName);
  }
  ShellLibCloseFilesByPattern(&List);
  return Result;
}

// The size of the file Path names, with the free space of its volume, or of the volume of the
// directory that would hold it. FALSE when neither can be opened.
BOOLEAN DestinationRoom(const CHAR16 *Dest, BOOLEAN Exists, UINT64 *Size, EFI_FILE_SYSTEM_INFO **Volume) {
  *Size = 0;
  *Volume = nullptr;
  SHELL_FILE_HANDLE Probe = nullptr;
  if (Exists && !EFI_ERROR(ShellLibOpenFileByName(Dest, &Probe, EFI_FILE_MODE_READ, 0))) {
    ShellLibGetFileSize(Probe, Size);
  } else {
    CHAR16 *Parent = ShellCopyText(Dest, StrLen(Dest));
    if (Parent == nullptr) return FALSE;
    PathDropLastItem(Parent);
    EFI_STATUS Status = ShellLibOpenFileByName(Parent, &Probe, EFI_FILE_MODE_READ, 0);
    PoolFree(Parent);
    if (EFI_ERROR(Status)) return FALSE;
  }
  *Volume = Level2ReadVolumeInfo(Probe, nullptr);
  ShellLibCloseFile(&Probe);
  return TRUE;
}

// Reads Source into the new Dest chunk by chunk. A failure removes Dest, so no short file passes
// for a copy.
SHELL_STATUS CopyContents(SHELL_FILE_HANDLE SourceFile, const CHAR16 *Source, SHELL_FILE_HANDLE DestFile,
                          const CHAR16 *Dest, VOID *Buffer, const CHAR16 *CommandName) {
  for (;;) {
    UINTN Size = kCopyBufferSize;
    EFI_STATUS Status = ShellLibReadFile(SourceFile, &Size, Buffer);
    if (EFI_ERROR(Status)) {
      CmdLibPrint(STR_CP_READ_FAIL, CommandName, Source);
      ShellLibDeleteFile(&DestFile);
      return ShellStatusFromEfiStatus(Status);
    }
    UINTN Written = Size;
    Status = Size != 0 ? ShellLibWriteFile(DestFile, &Written, Buffer) : EFI_SUCCESS;
    if (!EFI_ERROR(Status) && Written != Size) Status = EFI_VOLUME_FULL;
    if (EFI_ERROR(Status)) {
      CmdLibPrint(STR_CP_WRITE_FAIL, CommandName, Dest);
      ShellLibDeleteFile(&DestFile);
      return ShellStatusFromEfiStatus(Status);
    }
    if (Size < kCopyBufferSize) break;
  }
  EFI_STATUS Closed = ShellLibCloseFile(&DestFile);
  if (EFI_ERROR(Closed)) {
    // The last writes may not have reached the volume.
    CmdLibPrint(STR_CP_WRITE_FAIL, CommandName, Dest);
    ShellLibDeleteFileByName(Dest);
    return ShellStatusFromEfiStatus(Closed);
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS CopyFile(const CHAR16 *Source, const CHAR16 *Dest, BOOLEAN Exists, const CHAR16 *CommandName) {
  SHELL_FILE_HANDLE SourceFile = nullptr;
  if (EFI_ERROR(ShellLibOpenFileByName(Source, &SourceFile, EFI_FILE_MODE_READ, 0))) {
    CmdLibPrint(STR_CP_OPEN_SRC_FAIL, CommandName, Source);
    return SHELL_ACCESS_DENIED;
  }
  // Whether it fits is known before an existing destination goes.
  UINT64 SourceSize = 0;
  UINT64 DestSize = 0;
  EFI_FILE_SYSTEM_INFO *Volume = nullptr;
  ShellLibGetFileSize(SourceFile, &SourceSize);
  DestinationRoom(Dest, Exists, &DestSize, &Volume);
  UINT64 Needed = SourceSize > DestSize ? SourceSize - DestSize : 0;
  BOOLEAN Fits = Volume == nullptr || Volume->FreeSpace >= Needed;
  if (Volume != nullptr) PoolFree(Volume);
  if (!Fits) {
    ShellLibCloseFile(&SourceFile);
    CmdLibPrint(STR_CP_DEST_NO_SPACE, CommandName);
    return SHELL_VOLUME_FULL;
  }
  VOID *Buffer = PoolAllocate(kCopyBufferSize);
  if (Buffer == nullptr) {
    ShellLibCloseFile(&SourceFile);
    CmdLibPrint(STR_GEN_OUT_MEM, CommandName);
    return SHELL_OUT_OF_RESOURCES;
  }
  SHELL_FILE_HANDLE DestFile = nullptr;
  EFI_STATUS Status = Exists ? ShellLibDeleteFileByName(Dest) : EFI_SUCCESS;
  if (!EFI_ERROR(Status)) {
    Status =
        ShellLibOpenFileByName(Dest, &DestFile, EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  }
  SHELL_STATUS Result;
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_CP_CREATE_FAIL, CommandName, Dest);
    Result = SHELL_ACCESS_DENIED;
  } else {
    Result = CopyContents(SourceFile, Source, DestFile, Dest, Buffer, CommandName);
  }
  PoolFree(Buffer);
  ShellLibCloseFile(&SourceFile);
  return Result;
}

}  // namespace

extern "C" {

SHELL_STATUS CopyOneEntry(const CHAR16 *Source, const CHAR16 *Dest, SHELL_PROMPT_ANSWER *Response, BOOLEAN Silent,
                          const CHAR16 *CommandName) {
  if (FileTreeSamePlace(Source, Dest)) return SHELL_SUCCESS;
  BOOLEAN Exists = NameExists(Dest);
  if (Exists && !Silent) {
    BOOLEAN Skip = FALSE;
    SHELL_STATUS Asked = AskOverwrite(Response, &Skip);
    if (Asked != SHELL_SUCCESS || Skip) return Asked;
  }
  if (IsDirectoryPath(Source)) return CopyDirectory(Source, Dest, Response, Silent, CommandName);
  return CopyFile(Source, Dest, Exists, CommandName);
}

SHELL_STATUS CopyFileList(EFI_SHELL_FILE_INFO *FileList, const CHAR16 *DestDir, BOOLEAN Silent, BOOLEAN Recursive,
                          SHELL_PROMPT_ANSWER *Response) {
  CHAR16 *Clean = nullptr;
  EFI_STATUS Stripped = ShellLibStripQuotes(&Clean, DestDir);
  if (EFI_ERROR(Stripped)) return Stripped == EFI_OUT_OF_RESOURCES ? SHELL_OUT_OF_RESOURCES : SHELL_INVALID_PARAMETER;
  const CHAR16 *Cwd = ShellLibGetCurDir(nullptr);
  BOOLEAN CleanIsDirectory = IsDirectoryPath(Clean);

  UINTN Entries = 0;
  for (EFI_SHELL_FILE_INFO *Entry : FILE_LIST_ENTRIES(FileList)) {
    if (!IsDotName(Entry->FileName)) Entries++;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (Entries > 1 && !CleanIsDirectory) {
    CmdLibPrint(STR_GEN_NOT_DIR, kCp, Clean);
    Result = SHELL_INVALID_PARAMETER;
  }
  for (EFI_SHELL_FILE_INFO *Entry : FILE_LIST_ENTRIES(FileList)) {
    if (Result != SHELL_SUCCESS) break;
    if (IsDotName(Entry->FileName) || !IsDirectoryEntry(Entry)) continue;
    if (!Recursive) {
      CmdLibPrint(STR_CP_DIR_NEEDS_R, kCp);
      Result = SHELL_INVALID_PARAMETER;
    } else if (!CleanIsDirectory) {
      CmdLibPrint(STR_GEN_NOT_DIR, kCp, Clean);
      Result = SHELL_INVALID_PARAMETER;
    }
  }

  // This level's own answer, started from its caller's.
  SHELL_PROMPT_ANSWER Own = Response != nullptr ? *Response : AnswerNotYet;
  BOOLEAN IntoDirectory = Entries > 1 || CleanIsDirectory;
  CHAR16 *Base = Result == SHELL_SUCCESS ? DestinationBase(Clean, Cwd, &Result) : nullptr;
  for (EFI_SHELL_FILE_INFO *Entry : FILE_LIST_ENTRIES(FileList)) {
    if (Base == nullptr || Result != SHELL_SUCCESS || FileTreeBreakRequested()) break;
    if (IsDotName(Entry->FileName)) continue;
    CHAR16 *DestPath = IntoDirectory ? FileTreeJoin(Base, Entry->FileName) : ShellCopyText(Base, StrLen(Base));
    if (DestPath == nullptr) {
      CmdLibPrint(STR_GEN_OUT_MEM, kCp);
      Result = SHELL_OUT_OF_RESOURCES;
      break;
    }
    PathCollapseDots(DestPath);
    if (EFI_ERROR(CheckParentDirectories(DestPath))) {
      CmdLibPrint(STR_CP_NO_PARENT, kCp, DestPath);
      Result = SHELL_DEVICE_ERROR;
    } else if (IsDirectoryEntry(Entry) && IsDirectoryPath(DestPath) && !FileTreeSamePlace(Entry->FullName, DestPath) &&
               FileTreeWithin(Entry->FullName, DestPath)) {
      CmdLibPrint(STR_CP_DEST_PARENT, kCp);
      Result = SHELL_INVALID_PARAMETER;
    } else if (FileTreeWithin(DestPath, Entry->FullName)) {
      // The same entry under another name, or a place inside the source.
      CmdLibPrint(STR_CP_SAME, kCp);
      Result = SHELL_INVALID_PARAMETER;
    } else {
      if (!Silent) CmdLibPrint(STR_CP_COPYING, Entry->FullName, DestPath);
      Result = CopyOneEntry(Entry->FullName, DestPath, &Own, Silent, kCp);
    }
    PoolFree(DestPath);
  }
  if (Base != nullptr) PoolFree(Base);
  if (Response == nullptr && Result == SHELL_SUCCESS) CmdLibPrint(STR_GEN_DONE_OK);
  PoolFree(Clean);
  return Result;
}

}  // extern "C"
