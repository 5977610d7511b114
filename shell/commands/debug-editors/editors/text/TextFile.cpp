// Loading a file into the document and storing the document back.
#include "Protocol/SimpleFileSystem.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/debug-editors/editors/text/TextBuffer.h"
#include "shell/core/files/ShellFiles.h"

namespace {

// Moves text between files and the document. A load reads and decodes the whole file first, then
// replaces the lines, and FinishLoad resets cursor, window and flags; a name that is not found
// starts an empty document instead. A store hands WriteDocument to EditorReplaceFile, which calls
// it with an open file, and TextSerialize feeds the bytes to WriteBytes. Name, Modified and
// ReadOnly change only after the store has succeeded. Most failures are reported through the
// status bar as well as the returned status.
constexpr UINTN kStoreCacheSize = 0x200000;
// When the 2 MiB cache cannot be had, the store writes in smaller pieces rather than fail.
constexpr UINTN kStoreCacheFallbacks[] = {kStoreCacheSize, 0x10000, 0x1000};

EFI_STATUS SetStatus(const CHAR16 *Text, EFI_STATUS Status) {
  EditorStatusBarSetText(Text);
  return Status;
}

VOID FinishLoad(BOOLEAN Recover) {
  // These values fit together as FileBufferGoTo expects: window row = 1 + 2 - 2 = 1 and window
  // column = 1 + 1 - 1 = 1.
  FileBuffer.DisplayPosition = {2, 1};
  FileBuffer.LowVisibleRange = {1, 1};
  FileBuffer.FilePosition = {1, 1};
  FileBuffer.MousePosition = {2, 1};
  // Recover suppresses only the line count message; the document is reset either way.
  if (!Recover) {
    CHAR16 Text[64];
    UnicodeBufferPrint(Text, sizeof(Text), u"%d Lines Read", FileBuffer.LineCount);
    EditorStatusBarSetText(Text);
  }
  FileBuffer.CurrentLine = FileBuffer.FirstLine;
  // The edits use CurrentLine without a null check, so a document without lines gets an empty one.
  // This comes after the message, which thus reports the lines actually read.
  if (FileBuffer.CurrentLine == nullptr) {
    FileBuffer.CurrentLine = FileBufferAppendLine();
  }
  FileBuffer.Modified = FALSE;
  FileBufferNeedRefresh = TRUE;
  FileBufferOnlyLineNeedRefresh = FALSE;
  MouseNeedRefresh = TRUE;
}

VOID TakeName(const CHAR16 *Name) {
  if (FileBuffer.FileName == nullptr || StrCompare(Name, FileBuffer.FileName) != 0) {
    FileBufferSetName(Name);
  }
}

// A new file: it must be possible to create it, but it exists only once it is stored.
EFI_STATUS LoadNewFile(const CHAR16 *Name, BOOLEAN Recover) {
  // Creating the file and deleting it at once tests the name, the medium and the access rights;
  // the present document is untouched until both have worked.
  SHELL_FILE_HANDLE File = nullptr;
  EFI_STATUS Status =
      ShellLibOpenFileByName(Name, &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
  if (EFI_ERROR(Status)) {
    switch (Status) {
      case EFI_WRITE_PROTECTED:
      case EFI_ACCESS_DENIED:
      case EFI_NO_MEDIA:
      case EFI_MEDIA_CHANGED:
        return SetStatus(u"Access Denied", Status);
      case EFI_DEVICE_ERROR:
      case EFI_VOLUME_CORRUPTED:
      case EFI_VOLUME_FULL:
        return SetStatus(u"Disk Error", Status);
      default:
        return SetStatus(u"Invalid File Name or Current-working-directory", Status);
    }
  }
  Status = ShellLibDeleteFile(&File);
  // Compared with EFI_SUCCESS because a failed delete can come back as a warning, which EFI_ERROR
  // does not catch; the warning is turned into EFI_ACCESS_DENIED so that the caller sees a
  // failure.
  if (Status != EFI_SUCCESS) {
    return SetStatus(u"Access Denied", EFI_ERROR(Status) ? Status : EFI_ACCESS_DENIED);
  }
  FileBuffer.ReadOnly = FALSE;
  TakeName(Name);
  FileBufferDropLines();
  FileBuffer.Modified = FALSE;
  FinishLoad(Recover);
  return EFI_SUCCESS;
}

// Carried through EditorReplaceFile to WriteDocument. Opened lets FileBufferStore tell a file that
// could not be created from one that could not be written.
struct STORE_CONTEXT {
  BOOLEAN Opened;  // the temporary file was created
  UINTN Lines;
};

// Context is the open file handle here, not the STORE_CONTEXT that WriteDocument receives.
EFI_STATUS WriteBytes(const UINT8 *Bytes, UINTN Size, VOID *Context) {
  UINTN Written = Size;
  EFI_STATUS Status = ShellLibWriteFile((SHELL_FILE_HANDLE)Context, &Written, (VOID *)Bytes);
  // A write may succeed yet take fewer bytes than asked; counted as a full volume, it cannot pass
  // for a complete store.
  if (!EFI_ERROR(Status) && Written != Size) {
    Status = EFI_VOLUME_FULL;
  }
  return Status;
}

EFI_STATUS WriteDocument(SHELL_FILE_HANDLE File, VOID *Context) {
  STORE_CONTEXT *Store = (STORE_CONTEXT *)Context;
  Store->Opened = TRUE;
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  for (UINTN CacheSize : kStoreCacheFallbacks) {
    Status = TextSerialize(CacheSize, WriteBytes, File, &Store->Lines);
    // Only a lack of memory leads to the next smaller cache, 2 MiB, then 64 KiB, then 4 KiB;
    // success or another error ends the loop.
    if (Status != EFI_OUT_OF_RESOURCES) {
      break;
    }
  }
  return Status;
}

}  // namespace

EFI_STATUS FileBufferLoad(const CHAR16 *Name, BOOLEAN Recover) {
  SHELL_FILE_HANDLE File = nullptr;
  EFI_STATUS Status = ShellLibOpenFileByName(Name, &File, EFI_FILE_MODE_READ, 0);
  if (Status == EFI_NOT_FOUND) {
    return LoadNewFile(Name, Recover);
  }
  if (EFI_ERROR(Status)) {
    return SetStatus(u"Read File Failed", EFI_LOAD_ERROR);
  }
  if (File == nullptr) {
    return SetStatus(u"Disk Error", EFI_LOAD_ERROR);
  }
  EFI_FILE_INFO *Info = ShellLibGetFileInfo(File);
  if (Info == nullptr) {
    ShellLibCloseFile(&File);
    return SetStatus(u"Read File Failed", EFI_LOAD_ERROR);
  }
  if ((Info->Attribute & EFI_FILE_DIRECTORY) != 0) {
    PoolFree(Info);
    ShellLibCloseFile(&File);
    return SetStatus(u"Directory Can Not Be Edited", EFI_INVALID_PARAMETER);
  }
  const BOOLEAN ReadOnly = (Info->Attribute & EFI_FILE_READ_ONLY) != 0;
  const UINT64 FileSize = Info->FileSize;
  PoolFree(Info);
  // The extra byte gives an empty file a real buffer, so null means failure and not emptiness. The
  // test before it excludes the one size whose + 1 would wrap to 0.
  UINT8 *Bytes = FileSize < ~(UINT64)0 ? (UINT8 *)PoolAllocate((UINTN)FileSize + 1) : nullptr;
  if (Bytes == nullptr) {
    ShellLibCloseFile(&File);
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Size = (UINTN)FileSize;
  Status = Size > 0 ? ShellLibReadFile(File, &Size, Bytes) : EFI_SUCCESS;
  ShellLibCloseFile(&File);
  // A short read counts as a failure too, so that a truncated text cannot replace the document.
  if (EFI_ERROR(Status) || Size != FileSize) {
    PoolFree(Bytes);
    return SetStatus(u"Read File Failed", EFI_LOAD_ERROR);
  }
  TEXT_FILE_KIND Kind = TextFileAscii;
  CHAR16 *Characters = nullptr;
  UINTN Count = 0;
  Status = TextDecodeFile(Bytes, Size, &Kind, &Characters, &Count);
  PoolFree(Bytes);
  if (Status == EFI_LOAD_ERROR) {
    return SetStatus(u"File Format Wrong", EFI_LOAD_ERROR);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // The text is read and checked: only now does it replace the document.
  FileBuffer.ReadOnly = ReadOnly;
  FileBuffer.FileKind = Kind;
  TakeName(Name);
  FileBufferDropLines();
  FileBuffer.Modified = FALSE;
  Status = FileBufferSplitLines(Characters, Count);
  PoolFree(Characters);
  if (EFI_ERROR(Status)) {
    // The old lines are already gone, so the partly built ones are dropped as well and FinishLoad
    // sets up an empty document; TRUE keeps it from reporting lines read.
    FileBufferDropLines();
    FinishLoad(TRUE);
    return Status;
  }
  FinishLoad(Recover);
  return EFI_SUCCESS;
}

EFI_STATUS FileBufferStore(const CHAR16 *Name) {
  // These two checks hold only for the document's own name. Under another name an unmodified or
  // read-only document is still written, as a copy.
  if (FileBuffer.FileName != nullptr && StrCompare(Name, FileBuffer.FileName) == 0) {
    if (!FileBuffer.Modified) {
      return EFI_SUCCESS;
    }
    if (FileBuffer.ReadOnly) {
      return SetStatus(u"Read Only File Can Not Be Saved", EFI_SUCCESS);
    }
  }
  UINT64 Attributes = 0;
  SHELL_FILE_HANDLE Existing = nullptr;
  if (!EFI_ERROR(ShellLibOpenFileByName(Name, &Existing, EFI_FILE_MODE_READ, 0))) {
    EFI_FILE_INFO *Info = ShellLibGetFileInfo(Existing);
    ShellLibCloseFile(&Existing);
    if (Info != nullptr) {
      const UINT64 Found = Info->Attribute;
      PoolFree(Info);
      if ((Found & EFI_FILE_DIRECTORY) != 0) {
        return SetStatus(u"Directory Can Not Be Saved", EFI_LOAD_ERROR);
      }
      // The replaced file's other attributes are passed on: an archive file marked read-only,
      // 0x21, gives 0x20. When there is no file to inspect, Attributes stays 0.
      Attributes = Found & ~(UINT64)(EFI_FILE_READ_ONLY | EFI_FILE_DIRECTORY);
    }
  }
  STORE_CONTEXT Store = {FALSE, 0};
  EFI_STATUS Status = EditorReplaceFile(Name, Attributes, WriteDocument, &Store);
  if (EFI_ERROR(Status)) {
    if (!Store.Opened) {
      return SetStatus(u"Create File Failed", EFI_LOAD_ERROR);
    }
    if (Status == EFI_ACCESS_DENIED) {
      return SetStatus(u"Write File Failed", EFI_LOAD_ERROR);
    }
    return Status == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES : EFI_LOAD_ERROR;
  }
  // Reached only after a complete store; on failure the document stays marked as modified and can
  // be stored again.
  FileBuffer.Modified = FALSE;
  CHAR16 Text[64];
  UnicodeBufferPrint(Text, sizeof(Text), u"%d Lines Wrote", Store.Lines);
  EditorStatusBarSetText(Text);
  TakeName(Name);
  // The document now stands for the file just written, whose attributes were passed without the
  // read-only bit.
  FileBuffer.ReadOnly = FALSE;
  return EFI_SUCCESS;
}
