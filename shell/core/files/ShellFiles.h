// Shell files and the shell library's file functions.
//
// The kinds of shell file: every one is an EFI_FILE_PROTOCOL (first revision) that commands read
// and write like a real file.
//
// - StdInFile, StdOutFile, StdErrFile, NulFile: static, never freed. StdInFile reads a line
//   through the reader the shell binds (ShellFilesBindStdInReader); StdOutFile and StdErrFile
//   print to the system table's consoles; NulFile discards writes and reads as empty.
// - Memory files (pipes, help text): CreateMemoryFile (TRUE) holds UTF-16 text that starts with
//   the byte-order mark; CreateMemoryFile (FALSE) stores what is written as ASCII.
// - Wrapped files: CreateRealFileWrapper shows an opened ASCII file as UTF-16 text (a read at
//   position 0 starts with the byte-order mark).
// - Console stand-ins: CreateTextOutOnFile / CreateTextInOnFile install a simple text output or
//   input protocol on a new handle that writes to or reads from a shell file.
// - Variable files (">v" redirection): CreateVariableFile reads a shell variable's value (with
//   a leading byte-order mark) and appends what is written to it.
// Memory, variable and wrapped files are freed by their own Close (or Delete). Their interface
// records are whole EFI_FILE_PROTOCOLs of the first revision (later members NULL), except the
// variable file, which carries its name right after the first-revision members.
//
//   EFI_FILE_PROTOCOL *Pipe = CreateMemoryFile (TRUE);
//   UINTN Size = sizeof (u"hello") - 2;
//   Pipe->Write (Pipe, &Size, (VOID *)u"hello");
//   Pipe->SetPosition (Pipe, 0);      // reads return 0xFEFF, then "hello"
//   Pipe->Close (Pipe);
//
// The shell library's file functions (below the file kinds) work on shell file handles through
// the bound shell protocol (BoundShellProtocol, ShellLibFileOps of the shell library):
//
//   SHELL_FILE_HANDLE File;
//   if (!EFI_ERROR (ShellLibOpenFileByName (u"fs0:\\logs\\a.txt", &File, EFI_FILE_MODE_READ, 0))) {
//     BOOLEAN Ascii = FALSE;
//     for (CHAR16 *Line; (Line = ShellLibReadLineAlloc (File, &Ascii)) != NULL; PoolFree (Line)) { ... }
//     ShellLibCloseFile (&File);
//   }
#pragma once

#include "Protocol/Shell.h"
#include "Protocol/ShellParameters.h"
#include "Protocol/SimpleFileSystem.h"
#include "Protocol/SimpleTextIn.h"
#include "Protocol/SimpleTextOut.h"
#include "Uefi/Uefi.h"

#define SHELL_UNICODE_BOM 0xFEFF

// A memory file. FileSize counts the bytes of content; a fresh Unicode file holds the
// byte-order mark in Buffer with Position 2 and FileSize 0 until the first write.
struct SHELL_MEMORY_FILE {
  EFI_FILE_PROTOCOL Interface;
  VOID *Buffer;
  UINT64 Position;
  UINT64 BufferSize;
  BOOLEAN Unicode;
  UINT64 FileSize;
};
static_assert(offsetof(SHELL_MEMORY_FILE, Buffer) == sizeof(EFI_FILE_PROTOCOL), "memory file layout");

// A real file shown as UTF-16 text. Unicode is FALSE as created: the shell wraps ASCII files only.
// MarkGiven: the byte-order mark of the text at position 0 was read already (a two-byte read at
// position 0 takes only the mark and leaves the inner file where it is); going back to position 0
// clears it.
struct SHELL_WRAPPED_FILE {
  EFI_FILE_PROTOCOL Interface;
  BOOLEAN Unicode;
  EFI_FILE_PROTOCOL *InnerFile;
  BOOLEAN MarkGiven;
};

struct SHELL_TEXT_OUT_ON_FILE {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol;
  EFI_FILE_PROTOCOL *TargetFile;
  EFI_HANDLE InstallHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConsoleOut;
};
static_assert(offsetof(SHELL_TEXT_OUT_ON_FILE, Protocol) == 0, "text out on file layout");

struct SHELL_TEXT_IN_ON_FILE {
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL Protocol;
  EFI_FILE_PROTOCOL *SourceFile;
  EFI_HANDLE InstallHandle;
  UINT64 BytesLeft;
};
static_assert(offsetof(SHELL_TEXT_IN_ON_FILE, Protocol) == 0, "text in on file layout");

extern "C" {

extern EFI_FILE_PROTOCOL StdInFile;
extern EFI_FILE_PROTOCOL StdOutFile;
extern EFI_FILE_PROTOCOL StdErrFile;
extern EFI_FILE_PROTOCOL NulFile;

// Seams the shell core binds at start-up.
// Reads one typed line into Buffer (BufferSize in/out, bytes): the interactive line editor.
typedef EFI_STATUS(EFIAPI *SHELL_STDIN_LINE_READER)(UINTN *BufferSize, VOID *Buffer);
// StdInFile Read answers EFI_UNSUPPORTED until a reader is bound (NULL unbinds).
VOID ShellFilesBindStdInReader(SHELL_STDIN_LINE_READER Reader);
// TRUE when the shell was started with "-noconsoleout": StdOutFile Write answers EFI_UNSUPPORTED.
VOID ShellFilesSetNoConsoleOut(BOOLEAN NoConsoleOut);
// TRUE while input is redirected with "<a": the text-input stand-in takes one byte per key.
VOID ShellFilesSetStdInAscii(BOOLEAN Ascii);

// NULL when memory runs out.
SHELL_FILE_HANDLE CreateMemoryFile(BOOLEAN Unicode);
// NULL for a NULL file or when memory runs out.
SHELL_FILE_HANDLE CreateRealFileWrapper(EFI_FILE_PROTOCOL *OpenedFile);

// A file over the shell variable Name; NULL for a NULL name, when the variable's volatility
// cannot be read, or when memory runs out. Writes keep the volatility the variable had here.
SHELL_FILE_HANDLE CreateVariableFile(const CHAR16 *Name);

// Installs a simple text output protocol writing to ShellFile on a new handle (*HandleOut);
// its mode record is a copy of ConsoleOut's. NULL on any failure.
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *CreateTextOutOnFile(EFI_FILE_PROTOCOL *ShellFile, EFI_HANDLE *HandleOut,
                                                     EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConsoleOut);
EFI_STATUS CloseTextOutOnFile(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *TextOut);
// Installs a simple text input protocol reading ShellFile on a new handle (*HandleOut). Its
// WaitForKey is always signalled; ReadKeyStroke hands out the bytes present at creation and then
// answers EFI_DEVICE_ERROR (no key will ever come), as it does for a read that fails or comes up
// short. Key loops wait again only on EFI_NOT_READY, so they end at the end of the file. NULL on
// any failure.
EFI_SIMPLE_TEXT_INPUT_PROTOCOL *CreateTextInOnFile(EFI_FILE_PROTOCOL *ShellFile, EFI_HANDLE *HandleOut);
EFI_STATUS CloseTextInOnFile(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *TextIn);

// Path text helpers. A new pool string of the three texts one after another (NULL ones are
// skipped); NULL when memory runs out.
CHAR16 *ShellJoinText(const CHAR16 *First, const CHAR16 *Second, const CHAR16 *Third);
// A new pool copy of at most MaxCharacters characters of Text; NULL for NULL or out of memory.
CHAR16 *ShellCopyText(const CHAR16 *Text, UINTN MaxCharacters);

// The shell library's file and path functions.
// The table operations: forwarded to ShellLibFileOps (EFI_NOT_READY before it is bound).
EFI_FILE_INFO *ShellLibGetFileInfo(SHELL_FILE_HANDLE File);  // new pool record or NULL
EFI_STATUS ShellLibReadFile(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer);
EFI_STATUS ShellLibWriteFile(SHELL_FILE_HANDLE File, UINTN *Size, VOID *Buffer);
EFI_STATUS ShellLibCloseFile(SHELL_FILE_HANDLE *File);
EFI_STATUS ShellLibDeleteFile(SHELL_FILE_HANDLE *File);
EFI_STATUS ShellLibGetFileSize(SHELL_FILE_HANDLE File, UINT64 *Size);
EFI_STATUS ShellLibRewindFile(SHELL_FILE_HANDLE File);

// Opens a shell path (">i", ">o", ">e", "NUL" and ">v..." included). With the create bit a
// missing parent directory (one level) is created first, and a file created by this call gets
// Attributes (an existing one keeps its own); the directory attribute creates a directory.
// EFI_UNSUPPORTED without a bound shell.
EFI_STATUS ShellLibOpenFileByName(const CHAR16 *FileName, SHELL_FILE_HANDLE *FileHandle, UINT64 OpenMode,
                                  UINT64 Attributes);
EFI_STATUS ShellLibCreateDirectory(const CHAR16 *DirectoryName, SHELL_FILE_HANDLE *FileHandle);
// Deletes the file of exactly that name (no wildcards, nothing is created).
EFI_STATUS ShellLibDeleteFileByName(const CHAR16 *FileName);
// Opens every file matching the pattern (quotes removed, duplicates dropped) into *FileList
// (allocated when NULL). EFI_NOT_FOUND, with *FileList freed and NULL, when nothing matched.
EFI_STATUS ShellLibOpenFilesByPattern(const CHAR16 *FilePattern, UINT64 OpenMode, EFI_SHELL_FILE_INFO **FileList);
EFI_STATUS ShellLibCloseFilesByPattern(EFI_SHELL_FILE_INFO **FileList);
// EFI_SUCCESS when the pattern matches something.
EFI_STATUS ShellLibFileExists(const CHAR16 *Name);
// EFI_SUCCESS for a file, EFI_NOT_FOUND for a directory, else the open's failure.
EFI_STATUS ShellLibIsFile(const CHAR16 *Name);
// EFI_SUCCESS for a directory or a mapped volume root (fs0:, fs0:\), EFI_NOT_FOUND for a file.
EFI_STATUS ShellLibIsDirectory(const CHAR16 *Name);
// The file as named, else under "cwd", else under each "path" entry in order: a new pool string
// naming it, or NULL.
CHAR16 *ShellLibFindFileInPath(const CHAR16 *FileName);
// ShellLibFindFileInPath of the name, then of the name with ".NSH", then with ".EFI".
CHAR16 *ShellLibFindFileWithExtensions(const CHAR16 *FileName);
// Path made absolute against the current directory (of its map, or "cwd"), normalised; pool.
CHAR16 *ShellLibFullPath(const CHAR16 *Path);
// *Copy: a pool copy of Text without its double quotes (of two adjacent quotes one remains).
EFI_STATUS ShellLibStripQuotes(CHAR16 **Copy, const CHAR16 *Text);
// Reads one line (without its line feed and trailing carriage returns) into Buffer (*Size
// bytes). At position 0 the byte-order mark decides *Ascii. A line that does not fit answers
// EFI_BUFFER_TOO_SMALL with the size needed in *Size: the position returns to the line's start,
// or with Truncate the line's first characters are kept and the rest dropped. EFI_END_OF_FILE
// for a last line without a line feed (which still holds its characters) and at the end.
EFI_STATUS ShellFileHandleReadLine(SHELL_FILE_HANDLE File, CHAR16 *Buffer, UINTN *Size, BOOLEAN Truncate,
                                   BOOLEAN *Ascii);
// The next line as a new pool string; NULL at the end of the file or on failure.
CHAR16 *ShellLibReadLineAlloc(SHELL_FILE_HANDLE File, BOOLEAN *Ascii);

}  // extern "C"

// The entries of a file list in order, for range-based for, with the list checked once when the
// walk starts rather than at every step (LIST_ITEMS checks the whole list at each step, which
// makes a walk over a directory of thousands of files quadratic). Each next entry is read before
// the body runs, so the body may unlink and free the current entry, but no other.
//
//   for (EFI_SHELL_FILE_INFO *Entry : FILE_LIST_ENTRIES (List)) { ... }   // List may be NULL
class ShellFileListEntries {
 public:
  class Iterator {
   public:
    Iterator(const LIST_NODE *Head, LIST_NODE *Node) : mHead(Head), mNode(Node) { ReadNext(); }
    EFI_SHELL_FILE_INFO *operator*() const { return BASE_CR(mNode, EFI_SHELL_FILE_INFO, Link); }
    Iterator &operator++() {
      mNode = mNext;
      ReadNext();
      return *this;
    }
    bool operator!=(const Iterator &) const { return mNode != nullptr && mNode != mHead; }

   private:
    void ReadNext() { mNext = mNode != nullptr && mNode != mHead ? mNode->ForwardLink : nullptr; }
    const LIST_NODE *mHead;
    LIST_NODE *mNode;
    LIST_NODE *mNext = nullptr;
  };

  explicit ShellFileListEntries(EFI_SHELL_FILE_INFO *List);
  Iterator begin() const { return Iterator(mHead, mFirst); }
  Iterator end() const { return Iterator(mHead, nullptr); }

 private:
  const LIST_NODE *mHead = nullptr;
  LIST_NODE *mFirst = nullptr;
};

#define FILE_LIST_ENTRIES(List) (ShellFileListEntries(List))

extern "C" {
// Appends Node to the end of List's chain (no check of the whole list: the file lists' builders
// append thousands of entries). FALSE (Node not appended) when the list's end is broken.
BOOLEAN AppendFileListEntry(EFI_SHELL_FILE_INFO *List, EFI_SHELL_FILE_INFO *Node);
}  // extern "C"
