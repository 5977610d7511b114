// The four static shell files: standard input, output and error, and the null file.
#include "library/globals/UefiGlobals.h"
#include "shell/core/files/FileMembers.h"
#include "shell/core/files/ShellFiles.h"

using namespace shellfiles;

namespace {

// Null until ShellFilesBindStdInReader is called; until then reads of standard input return
// EFI_UNSUPPORTED.
constinit SHELL_STDIN_LINE_READER mStdInReader = nullptr;
// Affects standard output only; StdErrWrite does not look at it.
constinit BOOLEAN mNoConsoleOut = FALSE;

EFI_STATUS EFIAPI StdInRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (mStdInReader == nullptr) {
    return EFI_UNSUPPORTED;
  }
  return mStdInReader(BufferSize, Buffer);
}

// Prints the UTF-16 text of Buffer, at most BufferSize bytes and up to its first 0 unit, in
// terminated pieces, so a caller's buffer without a terminator is never read past its size.
EFI_STATUS PrintBounded(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console, const VOID *Buffer, UINTN BufferSize) {
  if (Console == nullptr) {
    return EFI_UNSUPPORTED;
  }
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Bytes = (const UINT8 *)Buffer;
  // Rounds down, so an odd last byte is ignored.
  UINTN Units = BufferSize / sizeof(CHAR16);
  CHAR16 Piece[128];
  UINTN Used = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Units; Index++) {
    // Built from two bytes, low byte first, so Buffer may start at an odd address.
    CHAR16 Unit = (CHAR16)(Bytes[2 * Index] | (Bytes[2 * Index + 1] << 8));
    if (Unit == 0) {
      break;
    }
    Piece[Used++] = Unit;
    // One place is kept for the terminator, so a piece holds at most 127 units: 300 units go out
    // as 127, 127 and 46.
    if (Used == ARRAY_SIZE(Piece) - 1) {
      Piece[Used] = 0;
      Status = Console->OutputString(Console, Piece);
      Used = 0;
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
  }
  // Prints the remainder; it is skipped when the text is empty or ended exactly on a full piece.
  if (Used > 0) {
    Piece[Used] = 0;
    Status = Console->OutputString(Console, Piece);
  }
  return Status;
}

// Writes UTF-16 text to the console. *BufferSize is left as it was, so it does not show that text
// after a 0 unit was dropped.
EFI_STATUS EFIAPI StdOutWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (mNoConsoleOut) {
    return EFI_UNSUPPORTED;
  }
  if (BufferSize == nullptr || Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINT8 *Bytes = (const UINT8 *)Buffer;
  UINTN Size = *BufferSize;
  // A leading byte-order mark marks the encoding and is not text, so it is skipped. The size test
  // comes first to keep the two byte reads inside the buffer.
  if (Size >= 2 && (Bytes[0] | (Bytes[1] << 8)) == SHELL_UNICODE_BOM) {
    Bytes += 2;
    Size -= 2;
  }
  return PrintBounded(gST->ConOut, Bytes, Size);
}

EFI_STATUS EFIAPI StdErrWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (BufferSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A null Buffer is left for PrintBounded to reject.
  return PrintBounded(gST->StdErr, Buffer, *BufferSize);
}

// Success with zero bytes is how a file protocol reports its end, so readers of the null file stop
// at once.
EFI_STATUS EFIAPI NulRead(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) {
  if (BufferSize != nullptr) {
    *BufferSize = 0;
  }
  return EFI_SUCCESS;
}

// Leaving *BufferSize untouched tells the caller that everything was written.
EFI_STATUS EFIAPI NulWrite(EFI_FILE_PROTOCOL *This, UINTN *BufferSize, VOID *Buffer) { return EFI_SUCCESS; }

// Builds a file table in which only Read and Write differ. The values are positional and must
// follow the member order of EFI_FILE_PROTOCOL. The last four, the asynchronous Ex calls, are null
// and must not be called. Being constexpr, it lets the constinit files below exist before any code
// runs.
constexpr EFI_FILE_PROTOCOL StaticFile(decltype(EFI_FILE_PROTOCOL::Read) Read,
                                       decltype(EFI_FILE_PROTOCOL::Write) Write) {
  return EFI_FILE_PROTOCOL{kShellFileRevision,
                           OpenNotFound,
                           NoActionSuccess,
                           NoActionSuccess,
                           Read,
                           Write,
                           GetPositionUnsupported,
                           SetPositionUnsupported,
                           GetInfoUnsupported,
                           SetInfoUnsupported,
                           NoActionSuccess,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr};
}

}  // namespace

extern "C" {

// These four are shared objects, not allocated per open, so nobody may free them.
constinit EFI_FILE_PROTOCOL StdInFile = StaticFile(StdInRead, WriteUnsupported);
constinit EFI_FILE_PROTOCOL StdOutFile = StaticFile(ReadUnsupported, StdOutWrite);
constinit EFI_FILE_PROTOCOL StdErrFile = StaticFile(ReadUnsupported, StdErrWrite);
constinit EFI_FILE_PROTOCOL NulFile = StaticFile(NulRead, NulWrite);

// Passing null unbinds the reader, and StdInRead returns EFI_UNSUPPORTED again.
VOID ShellFilesBindStdInReader(SHELL_STDIN_LINE_READER Reader) { mStdInReader = Reader; }

// Takes effect from the next write, as StdOutWrite checks the flag on each call.
VOID ShellFilesSetNoConsoleOut(BOOLEAN NoConsoleOut) { mNoConsoleOut = NoConsoleOut; }

}  // extern "C"
