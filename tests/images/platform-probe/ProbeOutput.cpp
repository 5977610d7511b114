// PlatformProbe's input and output: each line on the console and the debug log, files on FS0.
#include "library/debug/DebugLib.h"
#include "library/file/FileLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "tests/images/platform-probe/PlatformProbe.h"

namespace {

// In characters, terminator included; ProbeSay passes the size in bytes, 320.
constexpr UINTN kLineSize = 160;

// The root of the first volume that carries a simple file system.
EFI_STATUS OpenFirstVolume(EFI_FILE_HANDLE *Root) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiSimpleFileSystemProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume = nullptr;
  // Handles[0] exists: LocateHandleBuffer returns EFI_NOT_FOUND rather than success with an empty
  // list.
  Status = gBS->HandleProtocol(Handles[0], &gEfiSimpleFileSystemProtocolGuid, reinterpret_cast<VOID **>(&Volume));
  gBS->FreePool(Handles);
  return EFI_ERROR(Status) ? Status : Volume->OpenVolume(Volume, Root);
}

}  // namespace

extern "C" {

// Formats once into Line and sends that same text to both outputs. No newline is added, so callers
// end their format with one.
EFIAPI VOID ProbeSay(const CHAR16 *Format, ...) {
  CHAR16 Line[kLineSize];
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  UnicodeBufferVPrint(Line, sizeof Line, Format, Marker);
  PRINT_VA_END(Marker);
  // Line goes through "%s" because it may itself contain percent signs, for instance from a file
  // name, which must not be taken as format codes again.
  ConsolePrint(u"%s", Line);
  DEBUG((DEBUG_INFO, "PlatformProbe: %s", Line));
}

EFI_STATUS ProbeWriteFile(const CHAR16 *Name, const VOID *Data, UINTN Size) {
  EFI_FILE_HANDLE Root = nullptr;
  EFI_STATUS Status = OpenFirstVolume(&Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR16 *FileName = const_cast<CHAR16 *>(Name);
  EFI_FILE_HANDLE File = nullptr;
  // A file that is there already is deleted first, so nothing of it stays behind the new bytes.
  if (!EFI_ERROR(Root->Open(Root, &File, FileName, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, 0))) {
    // Deleting a file in UEFI also closes its handle, so no close follows, and the next Open
    // starts with a new one.
    FileOpDelete(File);
  }
  Status = Root->Open(Root, &File, FileName, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0);
  if (!EFI_ERROR(Status)) {
    // Goes in as the wanted size and comes back as the size written; a short write without an
    // error is turned into EFI_VOLUME_FULL below.
    UINTN Written = Size;
    Status = FileOpWrite(File, &Written, const_cast<VOID *>(Data));
    if (!EFI_ERROR(Status) && Written != Size) {
      Status = EFI_VOLUME_FULL;
    }
    // The file is closed even after a failed write. The write's error takes precedence, and a
    // failure that shows only on closing is still returned.
    EFI_STATUS Closed = FileOpClose(File);
    Status = EFI_ERROR(Status) ? Status : Closed;
  }
  FileOpClose(Root);
  return Status;
}

// The caller owns Data only on success. If the file opened but sizing, allocation or reading
// failed, Data is null; if the volume or the file could not be opened, Data and Size are
// untouched.
EFI_STATUS ProbeReadFile(const CHAR16 *Name, VOID **Data, UINTN *Size) {
  EFI_FILE_HANDLE Root = nullptr;
  EFI_STATUS Status = OpenFirstVolume(&Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_HANDLE File = nullptr;
  Status = Root->Open(Root, &File, const_cast<CHAR16 *>(Name), EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR(Status)) {
    UINT64 Length = 0;
    Status = FileOpGetSize(File, &Length);
    *Data = EFI_ERROR(Status) ? nullptr : PoolAllocate(Length == 0 ? 1 : static_cast<UINTN>(Length));
    // An empty file gets a 1-byte buffer, so null here can only mean that the pool is exhausted.
    if (!EFI_ERROR(Status) && *Data == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    }
    if (!EFI_ERROR(Status)) {
      *Size = static_cast<UINTN>(Length);
      // Size passes in the file's length and comes back as the number of bytes read.
      Status = FileOpRead(File, Size, *Data);
      if (EFI_ERROR(Status)) {
        PoolFree(*Data);
        *Data = nullptr;
      }
    }
    FileOpClose(File);
  }
  FileOpClose(Root);
  return Status;
}

// A missing word is not an error: TRUE comes back with Default, so callers that require the word
// check Count themselves.
BOOLEAN ProbeNumber(const PROBE_ARGUMENTS *Arguments, UINTN Index, UINTN Default, UINTN *Value) {
  if (Index >= Arguments->Count) {
    *Value = Default;
    return TRUE;
  }
  CHAR16 *End = nullptr;
  // The whole word must be the number: "5" is accepted, "5x" stops at the x and gives FALSE.
  return !EFI_ERROR(ParseDecimalStr(Arguments->Word[Index], &End, Value)) && End != nullptr && *End == 0;
}

}  // extern "C"
