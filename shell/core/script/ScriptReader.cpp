// Reading a script file into its list of lines.
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/script/ShellScript.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Lines that are never run: empty ones and comments.
BOOLEAN IsStoredLine(const CHAR16 *Text) { return Text[0] != 0 && Text[0] != u'#'; }

// TRUE when nothing can be read at Position (the position is kept).
BOOLEAN AtEndOfData(SHELL_FILE_HANDLE File, UINT64 Position) {
  UINT8 Byte = 0;
  UINTN Size = sizeof(Byte);
  EFI_STATUS Status = ShellLibFileOps.ReadFile(File, &Size, &Byte);
  ShellLibFileOps.SetFilePosition(File, Position);
  return !EFI_ERROR(Status) && Size == 0;
}

}  // namespace

extern "C" EFI_STATUS ShellScriptReadLines(SHELL_FILE_HANDLE File, LIST_NODE *Lines) {
  if (File == nullptr || Lines == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  BOOLEAN Ascii = FALSE;
  UINTN LineNumber = 0;
  while (!CmdLibIsFileAtEnd(File)) {
    UINT64 Before = 0;
    UINT64 After = 0;
    if (EFI_ERROR(ShellLibFileOps.GetFilePosition(File, &Before))) {
      return EFI_DEVICE_ERROR;
    }
    CHAR16 *Text = ShellLibReadLineAlloc(File, &Ascii);
    if (Text == nullptr) {
      // No line although the end was not reported: a last line with nothing in it but carriage
      // returns (the reader moved on), the real end of a file whose size cannot be read, or no
      // memory for the line (the reader stayed where it was and more bytes follow).
      if (EFI_ERROR(ShellLibFileOps.GetFilePosition(File, &After))) {
        return EFI_DEVICE_ERROR;
      }
      return After == Before && !AtEndOfData(File, Before) ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
    }
    ++LineNumber;
    if (!IsStoredLine(Text)) {
      PoolFree(Text);
      continue;
    }
    auto *Line = static_cast<SHELL_SCRIPT_LINE *>(PoolAllocateZeroed(sizeof(SHELL_SCRIPT_LINE)));
    if (Line == nullptr) {
      PoolFree(Text);
      return EFI_OUT_OF_RESOURCES;
    }
    Line->LineNumber = LineNumber;
    Line->CommandText = Text;
    AppendListEntry(Lines, &Line->Link);
  }
  return EFI_SUCCESS;
}
