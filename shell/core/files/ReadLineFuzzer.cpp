// Fuzzer: arbitrary file content read line by line (both encodings, truncating or not, small and
// large buffers), and the same bytes written through memory and wrapped files.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "library/file/FileLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

void BindPlainFileOps() {
  ShellLibFileOps.ReadFile = [](SHELL_FILE_HANDLE F, UINTN *S, VOID *B) EFIAPI { return FileOpRead(F, S, B); };
  ShellLibFileOps.GetFilePosition = [](SHELL_FILE_HANDLE F, UINT64 *P) EFIAPI { return FileOpGetPosition(F, P); };
  ShellLibFileOps.SetFilePosition = [](SHELL_FILE_HANDLE F, UINT64 P) EFIAPI { return FileOpSetPosition(F, P); };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  BindPlainFileOps();
  UINT8 Control = Data[0];
  Data++;
  Size--;

  // Raw bytes in a memory file, read as lines.
  SHELL_FILE_HANDLE File = CreateMemoryFile(TRUE);
  if (File == nullptr) {
    return 0;
  }
  UINTN WriteSize = Size;
  File->Write(File, &WriteSize, (VOID *)Data);
  File->SetPosition(File, 2 + (Control & 1));
  if (Control & 2) {
    File->SetPosition(File, 0);
  }
  BOOLEAN Ascii = (Control & 4) != 0;
  CHAR16 Small[3];
  for (int Line = 0; Line < 64; Line++) {
    if (Control & 8) {
      UINTN BufferSize = sizeof(Small);
      EFI_STATUS Status = ShellFileHandleReadLine(File, Small, &BufferSize, (Control & 16) != 0, &Ascii);
      if (Status == EFI_END_OF_FILE || (Status == EFI_BUFFER_TOO_SMALL && !(Control & 16))) {
        break;
      }
    } else {
      CHAR16 *Text = ShellLibReadLineAlloc(File, &Ascii);
      if (Text == nullptr) {
        break;
      }
      PoolFree(Text);
    }
  }
  File->Close(File);

  // The same bytes as UTF-16 text into an ASCII memory file, then read back through a wrapper.
  SHELL_FILE_HANDLE Ascii8 = CreateMemoryFile(FALSE);
  if (Ascii8 == nullptr) {
    return 0;
  }
  WriteSize = Size;
  Ascii8->Write(Ascii8, &WriteSize, (VOID *)Data);
  Ascii8->SetPosition(Ascii8, 0);
  SHELL_FILE_HANDLE Wrapper = CreateRealFileWrapper(Ascii8);
  if (Wrapper == nullptr) {
    Ascii8->Close(Ascii8);
    return 0;
  }
  CHAR16 Wide[17];
  for (int Read = 0; Read < 64; Read++) {
    UINTN ReadSize = (Control >> 5) + 1 + Read % 7;
    if (ReadSize > sizeof(Wide)) {
      ReadSize = sizeof(Wide);
    }
    if (EFI_ERROR(Wrapper->Read(Wrapper, &ReadSize, Wide)) || ReadSize == 0) {
      break;
    }
  }
  Wrapper->Close(Wrapper);  // closes the memory file too
  return 0;
}
