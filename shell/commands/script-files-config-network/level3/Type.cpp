// type [-a|-u] file [file...]: writes files to standard output as ASCII or UCS-2 text.
#include "Level3Strings.h"
#include "library/file/FileLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/script-files-config-network/level3/TouchTypeInternal.h"
#include "shell/core/files/ShellFiles.h"

namespace {

constinit const SHELL_OPTION_ITEM mTypeOptions[] = {{u"-a", OptionFlag}, {u"-u", OptionFlag}, {nullptr, OptionEnd}};

constexpr CHAR16 kType[] = u"type";

// Files are read in chunks of this many bytes; a chunk shorter than that ends the file.
constexpr UINTN kChunkSize = 4096;
// Shown text of one chunk: every byte may become a character, and every line feed a CR LF.
constexpr UINTN kShownCharacters = 2 * kChunkSize + 1;

enum TYPE_ENCODING : UINT8 {
  EncodingByMark,
  EncodingAscii,
  EncodingUcs2
};

// Turns the characters of a file into shown text: a line feed that does not follow a carriage
// return becomes CR LF (also across chunks), other control characters become '.'.
struct SHOWN_TEXT {
  CHAR16 *Text;
  UINTN Length;
  CHAR16 Previous;

  VOID Add(CHAR16 Char) {
    if (Char == u'\n' && Previous != u'\r') {
      Text[Length++] = u'\r';
      Text[Length++] = u'\n';
    } else if (Char == u'\r' || Char == u'\n' || Char >= 0x20) {
      Text[Length++] = Char;
    } else {
      Text[Length++] = u'.';
    }
    Previous = Char;
  }
};

// Writes the opened file to standard output, chunk by chunk until the file ends or Ctrl-C is
// pressed. *Written is FALSE when standard output refused a write (the status is returned: a
// redirected file on a full volume answers EFI_VOLUME_FULL); otherwise an error is a failed read
// or a lack of memory.
EFI_STATUS ShowFile(SHELL_FILE_HANDLE File, TYPE_ENCODING Requested, BOOLEAN *Written) {
  *Written = TRUE;
  UINT8 *Chunk = (UINT8 *)PoolAllocate(kChunkSize);
  CHAR16 *Text = (CHAR16 *)PoolAllocate(kShownCharacters * sizeof(CHAR16));
  EFI_STATUS Status = Chunk != nullptr && Text != nullptr ? ShellLibRewindFile(File) : EFI_OUT_OF_RESOURCES;
  SHOWN_TEXT Out = {Text, 0, 0};
  TYPE_ENCODING Encoding = Requested;
  for (BOOLEAN First = TRUE; !EFI_ERROR(Status) && !BreakIsPending(); First = FALSE) {
    MemZero(Chunk, kChunkSize);
    UINTN Size = kChunkSize;
    Status = ShellLibReadFile(File, &Size, Chunk);
    if (EFI_ERROR(Status) || Size > kChunkSize) {
      Status = EFI_ERROR(Status) ? Status : EFI_DEVICE_ERROR;
      break;
    }
    UINTN Offset = 0;
    if (First) {
      // Only the file's start can hold the byte-order mark; with neither -a nor -u it decides.
      BOOLEAN Marked = Size >= 2 && Chunk[0] == 0xFF && Chunk[1] == 0xFE;
      if (Encoding == EncodingByMark) {
        Encoding = Marked ? EncodingUcs2 : EncodingAscii;
      }
      Offset = Encoding == EncodingUcs2 && Marked ? 2 : 0;
    }
    Out.Length = 0;
    if (Encoding == EncodingUcs2) {
      for (UINTN Index = Offset; Index + 1 < Size; Index += 2) {
        Out.Add((CHAR16)(Chunk[Index] | (Chunk[Index + 1] << 8)));
      }
    } else {
      for (UINTN Index = Offset; Index < Size; Index++) {
        Out.Add(Chunk[Index] <= 0x7E ? (CHAR16)Chunk[Index] : u'.');
      }
    }
    Out.Text[Out.Length] = 0;
    // Written as it is: the file's text is no format, so a '%' in it is shown, not interpreted.
    Status = ShellLibWriteToStdOut(Out.Text);
    if (EFI_ERROR(Status)) {
      *Written = FALSE;
      break;
    }
    if (Size != kChunkSize) {
      break;
    }
  }
  if (*Written) {
    EFI_STATUS LineEnd = ShellLibWriteToStdOut(u"\r\n");
    if (EFI_ERROR(LineEnd) && !EFI_ERROR(Status)) {
      Status = LineEnd;
      *Written = FALSE;
    }
  }
  if (Chunk != nullptr) PoolFree(Chunk);
  if (Text != nullptr) PoolFree(Text);
  return Status;
}

SHELL_STATUS RunType(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  BOOLEAN Ascii = ShellLibArgFlag(Package, u"-a");
  BOOLEAN Ucs2 = ShellLibArgFlag(Package, u"-u");
  if (Ascii && Ucs2) {
    CmdLibPrint(STR_GEN_PARAM_INV, kType, u"-a & -u");
    return SHELL_INVALID_PARAMETER;
  }
  // Checked after the -a and -u conflict, so it is no word limit of the frame's.
  if (ShellLibArgPositional(Package, 1) == nullptr) {
    CmdLibPrint(STR_GEN_TOO_FEW, kType);
    return SHELL_INVALID_PARAMETER;
  }
  TYPE_ENCODING Encoding = Ascii ? EncodingAscii : Ucs2 ? EncodingUcs2 : EncodingByMark;
  SHELL_STATUS Result = SHELL_SUCCESS;
  // After a failure (a name that matches nothing included) the later arguments are not shown.
  BOOLEAN Failed = FALSE;
  const CHAR16 *Name;
  for (UINTN Position = 1; !Failed && (Name = ShellLibArgPositional(Package, Position)) != nullptr; Position++) {
    EFI_SHELL_FILE_INFO *List = OpenNamedFiles(kType, Name, EFI_FILE_MODE_READ, STR_GEN_FILE_OPEN_FAIL, &Failed);
    if (List == nullptr) {
      Result = SHELL_NOT_FOUND;
      continue;
    }
    for (EFI_SHELL_FILE_INFO *Entry : LIST_ITEMS(&List->Link, EFI_SHELL_FILE_INFO, Link)) {
      if (BreakIsPending()) {
        break;
      }
      UINT32 Message = 0;
      SHELL_STATUS EntryResult = SHELL_SUCCESS;
      if (EFI_ERROR(Entry->Status) || Entry->Handle == nullptr) {
        Message = STR_GEN_FILE_OPEN_FAIL;
        EntryResult = SHELL_NOT_FOUND;
      } else if (FileOpIsDirectory(Entry->Handle) == EFI_SUCCESS) {
        Message = STR_GEN_IS_DIR;
        EntryResult = SHELL_NOT_FOUND;
      } else {
        BOOLEAN Written = TRUE;
        EFI_STATUS Status = ShowFile(Entry->Handle, Encoding, &Written);
        if (!Written) {
          // Standard output cannot take the message either: it goes to standard error.
          CmdLibPrintToStdErr(STR_TYPE_ERROR, kType, Entry->FileName);
          Result = ShellStatusFromEfiStatus(Status);
          Failed = TRUE;
          continue;
        }
        if (EFI_ERROR(Status)) {
          Message = STR_TYPE_ERROR;
          EntryResult = SHELL_INVALID_PARAMETER;
        }
      }
      if (EntryResult != SHELL_SUCCESS) {
        CmdLibPrint(Message, kType, Entry->FileName);
        Result = EntryResult;
        Failed = TRUE;
      }
    }
    ShellLibCloseFilesByPattern(&List);
  }
  return BreakIsPending() ? SHELL_ABORTED : Result;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellTypeCommand = {
    kType, mTypeOptions, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel3Strings, RunType};
