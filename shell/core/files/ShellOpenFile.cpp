// Opening files by shell path and by pattern, creating directories, and the file/directory tests.
#include "Protocol/Shell.h"
#include "Protocol/UnicodeCollation.h"
#include "library/debug/DebugLib.h"
#include "library/file/FileLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Found by the first open that needs it and kept for later calls. A failed lookup sets it back to
// null, so the next open tries again.
constinit EFI_UNICODE_COLLATION_PROTOCOL *mCollation2 = nullptr;

// Needs mCollation2 to be set, so callers must locate the protocol first. StriColl ignores case
// and compares the whole string: "nul" matches, while a path that merely ends in NUL does not.
BOOLEAN IsNullFileName(const CHAR16 *Name) {
  return mCollation2->StriColl(mCollation2, (CHAR16 *)Name, (CHAR16 *)u"NUL") == 0 ||
         mCollation2->StriColl(mCollation2, (CHAR16 *)Name, (CHAR16 *)u"NULL") == 0;
}

// Creates the parent directory of Name (one level) when it is missing.
VOID CreateParentDirectory(const CHAR16 *Name) {
  // PathDropLastItem shortens the text it is given, so the work is done on a copy and the caller's
  // name stays intact.
  CHAR16 *Parent = PathCollapseDots(ShellCopyText(Name, StrLen(Name)));
  if (Parent == nullptr) {
    return;
  }
  if (PathDropLastItem(Parent)) {
    SHELL_FILE_HANDLE Directory = nullptr;
    // A failure is ignored on purpose: the parent may exist already, and if it is really unusable
    // the open that follows reports the error.
    if (!EFI_ERROR(ShellLibCreateDirectory(Parent, &Directory))) {
      ShellLibCloseFile(&Directory);
    }
  }
  PoolFree(Parent);
}

// Tells whether Name can be opened for reading; any open error counts as absent. It calls the
// protocol directly, so no creation or attribute handling from ShellLibOpenFileByName comes into
// play.
BOOLEAN FileExistsLiterally(const CHAR16 *Name) {
  SHELL_FILE_HANDLE Probe = nullptr;
  if (EFI_ERROR(BoundShellProtocol->OpenFileByName(Name, &Probe, EFI_FILE_MODE_READ))) {
    return FALSE;
  }
  BoundShellProtocol->CloseFile(Probe);
  return TRUE;
}

}  // namespace

extern "C" {

// Opens one file by its literal name; on success the caller owns *FileHandle and must close it.
// With the create bit set, the parent directory is made first and Attributes are applied
// afterwards, but only to a file that was not there before. Without that bit Attributes are
// ignored.
EFI_STATUS ShellLibOpenFileByName(const CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle, UINT64 OpenMode,
                                  UINT64 Attributes) {
  if (FileName == nullptr || FileHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (BoundShellProtocol == nullptr) {
    return EFI_UNSUPPORTED;  // the older shell environment is not supported
  }
  BOOLEAN Create = (OpenMode & EFI_FILE_MODE_CREATE) != 0;
  BOOLEAN Existed = FALSE;
  if (Create) {
    // Directories take their own path through CreateFile, so OpenMode plays no further part for
    // them.
    if ((Attributes & EFI_FILE_DIRECTORY) != 0) {
      return ShellLibCreateDirectory(FileName, FileHandle);
    }
    CreateParentDirectory(FileName);
    // This must be asked before the open below: once that has created the file, a new file and an
    // old one look the same.
    Existed = FileExistsLiterally(FileName);
  }
  EFI_STATUS Status = BoundShellProtocol->OpenFileByName(FileName, FileHandle, OpenMode);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (mCollation2 == nullptr) {
    Status = gBS->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, nullptr, (VOID **)&mCollation2);
    if (EFI_ERROR(Status)) {
      mCollation2 = nullptr;
      // The file is already open here, so it is closed and the handle cleared; otherwise the
      // caller would get an error together with a live handle.
      ShellLibCloseFile(FileHandle);
      *FileHandle = nullptr;
      return Status;
    }
  }
  // The null file has no file information to change, so it must leave before the attribute step,
  // which would turn a good open into an error.
  if (IsNullFileName(FileName)) {
    return EFI_SUCCESS;
  }
  // Attributes apply to a file this call created; an existing file keeps its own.
  if (Create && !Existed) {
    EFI_FILE_INFO *Info = ShellLibGetFileInfo(*FileHandle);
    ASSERT_TEXT(Info != nullptr, "FileInfo != ((void *) 0)");
    if (Info != nullptr) {
      Info->Attribute = Attributes;
      Status = ShellLibFileOps.SetFileInfo(*FileHandle, Info);
      PoolFree(Info);
      if (EFI_ERROR(Status)) {
        // Only the handle is given up; the newly created file stays on the volume.
        ShellLibCloseFile(FileHandle);
        *FileHandle = nullptr;
        return Status;
      }
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS ShellLibCreateDirectory(const CHAR16 *DirectoryName, SHELL_FILE_HANDLE *FileHandle) {
  if (DirectoryName == nullptr || FileHandle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (BoundShellProtocol == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return BoundShellProtocol->CreateFile(DirectoryName, EFI_FILE_DIRECTORY, FileHandle);
}

EFI_STATUS ShellLibDeleteFileByName(const CHAR16 *FileName) {
  // Opened by its literal name (no pattern match, nothing created), then deleted.
  SHELL_FILE_HANDLE File = nullptr;
  EFI_STATUS Status = ShellLibOpenFileByName(FileName, &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The handle is handed over to ShellLibDeleteFile, and no close follows here.
  return ShellLibDeleteFile(&File);
}

// Adds the files matching a pattern to *FileList, which must be null or a valid list on entry; a
// null one gets a fresh head. The caller releases the result with ShellLibCloseFilesByPattern.
EFI_STATUS ShellLibOpenFilesByPattern(const CHAR16 *FilePattern, UINT64 OpenMode, EFI_SHELL_FILE_INFO **FileList) {
  ASSERT_TEXT(FilePattern != nullptr, "FilePattern != ((void *) 0)");
  if (FilePattern == nullptr || FileList == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (BoundShellProtocol == nullptr) {
    return EFI_UNSUPPORTED;
  }
  CHAR16 *Pattern = nullptr;
  // Pattern is an allocated copy without quotes, so every exit below has to free it.
  EFI_STATUS Status = ShellLibStripQuotes(&Pattern, FilePattern);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (*FileList == nullptr) {
    *FileList = (EFI_SHELL_FILE_INFO *)PoolAllocateZeroed(sizeof(EFI_SHELL_FILE_INFO));
    if (*FileList == nullptr) {
      PoolFree(Pattern);
      return EFI_OUT_OF_RESOURCES;
    }
    // The head must link to itself, or the IsListEmpty test below would follow null links.
    InitListHead(&(*FileList)->Link);
  }
  Status = BoundShellProtocol->OpenFileList(Pattern, OpenMode, FileList);
  EFI_STATUS DuplicateStatus = BoundShellProtocol->RemoveDupInFileList(FileList);
  // Duplicates are removed even after a failed open, but the open's own error takes precedence
  // over the result of that step.
  if (!EFI_ERROR(Status)) {
    Status = DuplicateStatus;
  }
  // A head without entries is freed and becomes EFI_NOT_FOUND, replacing any earlier status, so
  // callers need not check for an empty list themselves.
  if (*FileList != nullptr && IsListEmpty(&(*FileList)->Link)) {
    BoundShellProtocol->FreeFileList(FileList);
    *FileList = nullptr;
    Status = EFI_NOT_FOUND;
  }
  PoolFree(Pattern);
  return Status;
}

EFI_STATUS ShellLibCloseFilesByPattern(EFI_SHELL_FILE_INFO **FileList) {
  if (BoundShellProtocol == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return BoundShellProtocol->FreeFileList(FileList);
}

// Accepts a pattern too: one match is enough for EFI_SUCCESS. The matches are really opened, so
// the list is closed again before returning.
EFI_STATUS ShellLibFileExists(const CHAR16 *Name) {
  ASSERT_TEXT(Name != nullptr, "Name != ((void *) 0)");
  if (Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_SHELL_FILE_INFO *List = nullptr;
  EFI_STATUS Status = ShellLibOpenFilesByPattern(Name, EFI_FILE_MODE_READ, &List);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ShellLibCloseFilesByPattern(&List);
  return EFI_SUCCESS;
}

EFI_STATUS ShellLibIsFile(const CHAR16 *Name) {
  SHELL_FILE_HANDLE File = nullptr;
  EFI_STATUS Status = ShellLibOpenFileByName(Name, &File, EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Any answer other than EFI_SUCCESS from FileOpIsDirectory counts as a file. A directory gives
  // EFI_NOT_FOUND, and a name that cannot be opened keeps its open error.
  Status = FileOpIsDirectory(File) == EFI_SUCCESS ? EFI_NOT_FOUND : EFI_SUCCESS;
  ShellLibCloseFile(&File);
  return Status;
}

// Opens the name and asks the handle first; only when the open fails is the name itself examined
// as a possible volume root.
EFI_STATUS ShellLibIsDirectory(const CHAR16 *Name) {
  ASSERT_TEXT(Name != nullptr, "DirName != ((void *) 0)");
  if (Name == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SHELL_FILE_HANDLE File = nullptr;
  EFI_STATUS OpenStatus = ShellLibOpenFileByName(Name, &File, EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR(OpenStatus)) {
    EFI_STATUS Status = FileOpIsDirectory(File) == EFI_SUCCESS ? EFI_SUCCESS : EFI_NOT_FOUND;
    ShellLibCloseFile(&File);
    return Status;
  }
  if (BoundShellProtocol == nullptr) {
    const CHAR16 *Backslash = StrStr(Name, u"\\");
    // Only a name whose first backslash is its last character passes: "fs0:\" does, while
    // "fs0:\a\" gets the open error back.
    return Backslash != nullptr && Backslash[1] == 0 ? EFI_SUCCESS : OpenStatus;
  }
  // A volume root (fs0: or fs0:\) is a directory when the map exists.
  CHAR16 *MapName = ShellCopyText(Name, StrLen(Name));
  if (MapName == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  CHAR16 *Colon = (CHAR16 *)StrStr(MapName, u":");
  if (Colon != nullptr && Colon[1] == u'\\' && Colon[2] == 0) {
    // Cuts "fs0:\" down to "fs0:", the form with the colon that the map lookup below is given.
    Colon[1] = 0;
  }
  EFI_STATUS Status = OpenStatus;
  // Requires the colon to end the name, so "fs0:x" keeps its open error even when the map fs0:
  // exists.
  if (Colon != nullptr && Colon[1] == 0 && BoundShellProtocol->GetDevicePathFromMap(MapName) != nullptr) {
    Status = EFI_SUCCESS;
  }
  PoolFree(MapName);
  return Status;
}

}  // extern "C"
