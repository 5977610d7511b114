// Fuzzer: arbitrary bytes as a script file, read as ASCII or (after a byte-order mark) UTF-16,
// and every stored line prepared with arguments that include pipes, percent signs, long text
// and NULL entries. No crash, no endless loop, no pool block left over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "library/file/FileLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/script/ShellScript.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

void BindPlainFileOps() {
  ShellLibFileOps.ReadFile = [](SHELL_FILE_HANDLE F, UINTN *S, VOID *B) EFIAPI { return FileOpRead(F, S, B); };
  ShellLibFileOps.GetFilePosition = [](SHELL_FILE_HANDLE F, UINT64 *P) EFIAPI { return FileOpGetPosition(F, P); };
  ShellLibFileOps.SetFilePosition = [](SHELL_FILE_HANDLE F, UINT64 P) EFIAPI { return FileOpSetPosition(F, P); };
  ShellLibFileOps.GetFileInfo = [](SHELL_FILE_HANDLE F) EFIAPI { return FileOpGetInfo(F); };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  BindPlainFileOps();
  size_t Blocks = testsupport::LivePoolBlocks();
  UINT8 Control = Data[0];
  std::string Bytes;
  if (Control & 1) {
    Bytes = "\xFF\xFE";  // UTF-16 (the data may also start with its own mark)
  }
  Bytes.append(reinterpret_cast<const char *>(Data + 1), Size - 1);

  // The memory file's content is exactly these bytes: written over its own mark at position 0.
  SHELL_FILE_HANDLE File = CreateMemoryFile(TRUE);
  if (File == nullptr) {
    return 0;
  }
  File->SetPosition(File, 0);
  UINTN WriteSize = Bytes.size();
  File->Write(File, &WriteSize, Bytes.data());
  File->SetPosition(File, 0);

  LIST_NODE Lines;
  InitListHead(&Lines);
  if (Control & 2) {
    testsupport::FailNextAllocations(1 + (Control >> 4));
  }
  ShellScriptReadLines(File, &Lines);
  testsupport::FailNextAllocations(0);
  File->Close(File);

  std::u16string Long(1000 + 400 * (Control >> 4), u'x');
  std::u16string Name = u"FS0:\\fuzz.nsh", Pipe = u"a|b|c", Percent = u"%1%2", Quoted = u"\"q | r\"";
  std::vector<CHAR16 *> Argv = {Name.data(), Pipe.data(), Percent.data(), Long.data(), Quoted.data(), nullptr};
  SHELL_SCRIPT_STATE Script{};
  Script.Argv = Argv.data();
  Script.Argc = (Control & 4) ? Argv.size() : (Control >> 3 & 3);
  if (Script.Argc == 0) {
    Script.Argv = nullptr;
  }
  std::vector<CHAR16> Buffer(8000);
  for (SHELL_SCRIPT_LINE *Line : LIST_ITEMS(&Lines, SHELL_SCRIPT_LINE, Link)) {
    if (Line->CommandText == nullptr || Line->LineNumber == 0) {
      abort();
    }
    EFI_STATUS Status =
        ShellScriptPrepareLine(&Script, Line->CommandText, Buffer.data(), Buffer.size() * sizeof(CHAR16));
    if (Status != EFI_SUCCESS && Status != EFI_BUFFER_TOO_SMALL) {
      abort();
    }
  }
  ShellScriptFreeLines(&Lines);
  if (testsupport::LivePoolBlocks() != Blocks) {
    abort();  // a line, its text or a list node was not freed
  }
  return 0;
}
