// Files on the first simple file system: the first run writes \HostPlatformCheck\note.txt and
// reads it back, and creates and deletes a scratch file; the second run finds the note as the first
// run left it and appends to it. Both list the folder.
#include "library/file/FileLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "tests/images/HostPlatformCheck/CheckRun.h"

namespace {

// Bounds one note line including its line feed and terminating zero; buffers that hold both lines
// are twice this size. With the token limited to 40 characters by ParseArguments, the longest
// lines are 51 and 52 bytes, 103 together.
constexpr UINTN kLineSize = 128;
constexpr UINT64 kReadWrite = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
// UEFI accepts the create bit only together with read and write. It opens an existing file as it
// is, without truncating it, which is why WriteNote has to empty the note itself.
constexpr UINT64 kCreate = kReadWrite | EFI_FILE_MODE_CREATE;

// The protocol's Open takes a non-const name, hence the casts in these three helpers; the literals
// themselves must not be written to.
CHAR16 *FolderName() { return const_cast<CHAR16 *>(u"HostPlatformCheck"); }
CHAR16 *NoteName() { return const_cast<CHAR16 *>(u"note.txt"); }
CHAR16 *ScratchName() { return const_cast<CHAR16 *>(u"scratch.tmp"); }

// "<Label> run <token>" and a line feed, in ASCII; its length in *Length.
VOID NoteLine(CHAR8 *Line, const CHAR8 *Label, const CHAR16 *Token, UINTN *Length) {
  *Length = AsciiBufferPrint(Line, kLineSize - 1, "%a run %s", Label, Token);
  // The line feed replaces the terminator the print left, and the next line sets a new one; the
  // size passed above is one less than kLineSize to leave room for this. For token "abc", "first
  // run abc" has 13 characters and *Length ends at 14: the line feed counts, the zero does not.
  Line[(*Length)++] = '\n';
  Line[*Length] = 0;
}

// The root of the first volume that carries a simple file system.
EFI_STATUS OpenFirstVolume(CHECK_RUN *Run, EFI_FILE_HANDLE *Root) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  // On success the list holds at least one handle, so Handles[0] below needs no check of Count.
  // The buffer is pool memory that the caller must free.
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return CheckFail(Run, Status, u"no file system: %r", Status);
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume = nullptr;
  Status = gBS->HandleProtocol(Handles[0], &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&Volume));
  // Freed before Status is examined, so that success and failure both release the list. Volume
  // points to the interface, not into this buffer.
  gBS->FreePool(Handles);
  if (!EFI_ERROR(Status)) {
    Status = Volume->OpenVolume(Volume, Root);
  }
  return EFI_ERROR(Status) ? CheckFail(Run, Status, u"cannot open the file system: %r", Status) : EFI_SUCCESS;
}

// Leaves File open on success and on failure: closing it is up to the caller. A failure is already
// recorded in Run, so callers just pass the status on.
EFI_STATUS WriteAll(CHECK_RUN *Run, EFI_FILE_HANDLE File, const CHAR16 *Name, const CHAR8 *Bytes, UINTN Length) {
  UINTN Written = Length;
  EFI_STATUS Status = FileOpWrite(File, &Written, const_cast<CHAR8 *>(Bytes));
  // Written goes in as the requested count and comes back as the actual one. A short write without
  // an error status would otherwise pass as success, so it is turned into EFI_VOLUME_FULL.
  if (!EFI_ERROR(Status) && Written != Length) {
    Status = EFI_VOLUME_FULL;
  }
  if (!EFI_ERROR(Status)) {
    // Pushes the data to the device now, so that an error in doing so is reported against this
    // write.
    Status = FileOpFlush(File);
  }
  return EFI_ERROR(Status) ? CheckFail(Run, Status, u"writing %s: %r", Name, Status) : EFI_SUCCESS;
}

// Opens Name read-only and compares its whole contents with Expected.
EFI_STATUS ExpectContents(CHECK_RUN *Run, EFI_FILE_HANDLE Dir, CHAR16 *Name, const CHAR8 *Expected, UINTN Length) {
  EFI_FILE_HANDLE File = nullptr;
  EFI_STATUS Status = Dir->Open(Dir, &File, Name, EFI_FILE_MODE_READ, 0);
  if (EFI_ERROR(Status)) {
    return CheckFail(Run, Status, u"cannot open %s: %r", Name, Status);
  }
  UINT64 Size = 0;
  // Larger than the 103 bytes two longest lines can take, so the expected text fits in a single
  // read.
  CHAR8 Read[2 * kLineSize];
  UINTN ReadSize = sizeof Read;
  Status = FileOpGetSize(File, &Size);
  if (!EFI_ERROR(Status)) {
    Status = FileOpRead(File, &ReadSize, Read);
  }
  // Closed before the status is looked at, so no path below has to do it.
  FileOpClose(File);
  if (EFI_ERROR(Status)) {
    return CheckFail(Run, Status, u"reading %s: %r", Name, Status);
  }
  // Both lengths are compared first, so MemCompare runs only over bytes that were really read.
  // Size catches what the buffer cannot show: a 300-byte file would fill the 256 bytes of Read,
  // but its size still gives it away.
  if (Size != Length || ReadSize != Length || MemCompare(Read, Expected, Length) != 0) {
    return CheckFail(Run, EFI_COMPROMISED_DATA, u"%s holds %lu bytes (size %lu), not the %lu written", Name, ReadSize,
                     Size, Length);
  }
  return EFI_SUCCESS;
}

// Creates the note (emptied if it was there), writes the first line and reads it back.
EFI_STATUS WriteNote(CHECK_RUN *Run, EFI_FILE_HANDLE Dir, CHAR8 *Note, UINTN *Length) {
  EFI_FILE_HANDLE File = nullptr;
  EFI_STATUS Status = Dir->Open(Dir, &File, NoteName(), kCreate, 0);
  if (EFI_ERROR(Status)) {
    return CheckFail(Run, Status, u"cannot create %s: %r", NoteName(), Status);
  }
  EFI_FILE_INFO *Info = FileOpGetInfo(File);
  Status = Info == nullptr ? EFI_DEVICE_ERROR : EFI_SUCCESS;
  if (Info != nullptr) {
    // Setting the file size to zero through the file information truncates the note, so a longer
    // text from an earlier run cannot leave a tail behind the new line.
    Info->FileSize = 0;
    Status = FileOpSetInfo(File, Info);
    PoolFree(Info);
  }
  if (EFI_ERROR(Status)) {
    FileOpClose(File);
    return CheckFail(Run, Status, u"cannot empty %s: %r", NoteName(), Status);
  }
  NoteLine(Note, "first", Run->Token, Length);
  Status = WriteAll(Run, File, NoteName(), Note, *Length);
  // The write handle is closed before ExpectContents opens the note again by name, so the
  // comparison goes through a fresh handle.
  FileOpClose(File);
  return EFI_ERROR(Status) ? Status : ExpectContents(Run, Dir, NoteName(), Note, *Length);
}

// Finds the note as the first run wrote it and appends the second line at its end.
EFI_STATUS AppendToNote(CHECK_RUN *Run, EFI_FILE_HANDLE Dir, CHAR8 *Note, UINTN *Length) {
  // The expected line is rebuilt from this run's own token, so the second run passes only with the
  // token the first run was given.
  NoteLine(Note, "first", Run->Token, Length);
  if (EFI_ERROR(ExpectContents(Run, Dir, NoteName(), Note, *Length))) {
    return Run->Status;
  }
  EFI_FILE_HANDLE File = nullptr;
  EFI_STATUS Status = Dir->Open(Dir, &File, NoteName(), kReadWrite, 0);
  if (EFI_ERROR(Status)) {
    return CheckFail(Run, Status, u"cannot open %s for writing: %r", NoteName(), Status);
  }
  UINTN Added = 0;
  // Placed directly behind the first line, over its terminating zero, so that Note holds the whole
  // expected file for the final comparison. Added counts only the second line.
  NoteLine(Note + *Length, "second", Run->Token, &Added);
  UINT64 Position = 0;
  // In UEFI, a position of all ones means the end of the file.
  Status = FileOpSetPosition(File, 0xFFFFFFFFFFFFFFFFULL);
  if (!EFI_ERROR(Status)) {
    Status = FileOpGetPosition(File, &Position);
  }
  // The end must lie exactly behind the first line, since the write starts there. With token "abc"
  // that is 14; the second line adds 15, and the final comparison expects 29 bytes.
  if (!EFI_ERROR(Status) && Position != *Length) {
    Status = EFI_DEVICE_ERROR;
  }
  if (EFI_ERROR(Status)) {
    FileOpClose(File);
    return CheckFail(Run, Status, u"the end of %s is not at %lu: %r", NoteName(), *Length, Status);
  }
  Status = WriteAll(Run, File, NoteName(), Note + *Length, Added);
  FileOpClose(File);
  *Length += Added;
  return EFI_ERROR(Status) ? Status : ExpectContents(Run, Dir, NoteName(), Note, *Length);
}

// A file that is created, written and deleted cannot be opened afterwards.
EFI_STATUS CreateAndDelete(CHECK_RUN *Run, EFI_FILE_HANDLE Dir) {
  EFI_FILE_HANDLE File = nullptr;
  EFI_STATUS Status = Dir->Open(Dir, &File, ScratchName(), kCreate, 0);
  if (EFI_ERROR(Status)) {
    return CheckFail(Run, Status, u"cannot create %s: %r", ScratchName(), Status);
  }
  // The 8 counts the seven letters and the line feed, without the literal's terminating zero.
  if (EFI_ERROR(WriteAll(Run, File, ScratchName(), "scratch\n", 8))) {
    FileOpClose(File);
    return Run->Status;
  }
  Status = FileOpDelete(File);
  // UEFI's Delete closes the handle even when it fails, so there is no close here. A failed
  // deletion is reported as a warning, which EFI_ERROR does not catch; hence the comparison with
  // EFI_SUCCESS and the substitute error code.
  if (Status != EFI_SUCCESS) {
    return CheckFail(Run, EFI_ERROR(Status) ? Status : EFI_ACCESS_DENIED, u"deleting %s: %r", ScratchName(), Status);
  }
  Status = Dir->Open(Dir, &File, ScratchName(), EFI_FILE_MODE_READ, 0);
  // Only EFI_NOT_FOUND proves the deletion. Any other error also fails the check, and a file that
  // does open has to be closed first.
  if (Status != EFI_NOT_FOUND) {
    if (!EFI_ERROR(Status)) {
      FileOpClose(File);
    }
    return CheckFail(Run, EFI_ABORTED, u"%s opens after its deletion: %r", ScratchName(), Status);
  }
  return EFI_SUCCESS;
}

// Lists the folder (without "." and ".."); the note must be there with NoteLength bytes, the
// scratch file must not.
EFI_STATUS ListFolder(CHECK_RUN *Run, EFI_FILE_HANDLE Dir, UINTN NoteLength) {
  EFI_FILE_INFO *Entry = nullptr;
  BOOLEAN NoFile = FALSE;
  BOOLEAN NoteSeen = FALSE, ScratchSeen = FALSE;
  UINTN Count = 0;
  EFI_STATUS Status;
  // NoFile is tested before the body, so Entry is not examined once the end is reported. The
  // continue below still advances to the next entry.
  for (Status = FileOpFirstEntry(Dir, &Entry); !EFI_ERROR(Status) && !NoFile;
       Status = FileOpNextEntry(Dir, Entry, &NoFile)) {
    if (StrCompare(Entry->FileName, u".") == 0 || StrCompare(Entry->FileName, u"..") == 0) {
      continue;
    }
    Count++;
    const BOOLEAN IsDirectory = (Entry->Attribute & EFI_FILE_DIRECTORY) != 0;
    CheckSay(u"  %s%s %lu bytes\n", Entry->FileName, IsDirectory ? u"\\" : u"", Entry->FileSize);
    if (StrCompare(Entry->FileName, NoteName()) == 0) {
      // A folder of that name or a wrong size counts as not seen, so the "lacks the note" text
      // below covers those cases too.
      NoteSeen = !IsDirectory && Entry->FileSize == NoteLength;
    }
    ScratchSeen = ScratchSeen || StrCompare(Entry->FileName, ScratchName()) == 0;
  }
  if (EFI_ERROR(Status)) {
    return CheckFail(Run, Status, u"listing \\%s: %r", FolderName(), Status);
  }
  if (!NoteSeen || ScratchSeen) {
    return CheckFail(Run, EFI_COMPROMISED_DATA, u"the listing of \\%s %s", FolderName(),
                     NoteSeen ? u"shows the deleted scratch file" : u"lacks the note");
  }
  CheckSay(u"files: %lu in \\%s\n", Count, FolderName());
  return EFI_SUCCESS;
}

}  // namespace

extern "C" EFI_STATUS CheckFiles(CHECK_RUN *Run) {
  EFI_FILE_HANDLE Root = nullptr;
  if (EFI_ERROR(OpenFirstVolume(Run, &Root))) {
    return Run->Status;
  }
  EFI_FILE_HANDLE Dir = nullptr;
  EFI_STATUS Status = Root->Open(Root, &Dir, FolderName(), kCreate, EFI_FILE_DIRECTORY);
  // The root is needed only to reach the folder, so it is closed whether or not that worked.
  FileOpClose(Root);
  if (EFI_ERROR(Status)) {
    return CheckFail(Run, Status, u"cannot open the folder \\%s: %r", FolderName(), Status);
  }
  // The directory attribute matters only when Open creates something. An existing plain file of
  // this name would open without an error, so the type is checked separately.
  if (FileOpIsDirectory(Dir) != EFI_SUCCESS) {
    FileOpClose(Dir);
    return CheckFail(Run, EFI_VOLUME_CORRUPTED, u"\\%s is not a folder", FolderName());
  }
  // Filled by WriteNote or AppendToNote with the text the file should now hold; Length becomes the
  // size ListFolder expects for it.
  CHAR8 Note[2 * kLineSize];
  UINTN Length = 0;
  if (Run->Mode == CheckModeFirst) {
    Status = WriteNote(Run, Dir, Note, &Length);
    if (!EFI_ERROR(Status)) {
      Status = CreateAndDelete(Run, Dir);
    }
  } else {
    Status = AppendToNote(Run, Dir, Note, &Length);
  }
  if (!EFI_ERROR(Status)) {
    CheckSay(u"files: %s holds %lu bytes\n", NoteName(), Length);
    // Runs last, so that the listing reflects the finished note and, in the first run, the
    // deletion of the scratch file.
    Status = ListFolder(Run, Dir, Length);
  }
  FileOpClose(Dir);
  return Status;
}
