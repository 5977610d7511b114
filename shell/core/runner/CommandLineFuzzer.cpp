// Random command lines through the runner's scanning, expansion and splitting (no shell bound,
// so nothing is dispatched): no crash, no hang, no read past a buffer, no leak.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/runner/CommandRunner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::vector<CHAR16> Line(Size / 2 + 1, 0);
  for (size_t Index = 0; Index + 1 < Size; Index += 2) {
    CHAR16 Char = (CHAR16)(Data[Index] | (Data[Index + 1] << 8));
    Line[Index / 2] = Char == 0 ? u' ' : Char;
  }
  (void)HasPipe(Line.data());
  (void)FindFirstOfUnescaped(Line.data(), u"<>|#", u'^');
  (void)FindUnescaped(Line.data(), u"%");

  CHAR16 **Argv = nullptr;
  UINTN Argc = 0;
  for (BOOLEAN Strip : {TRUE, FALSE}) {
    SplitCommandLineToArgv(Line.data(), Strip, &Argv, &Argc);
    FreeArgv(Argv, Argc);
  }

  CHAR16 Small[8];
  for (const CHAR16 *Walker = Line.data(); Walker != nullptr && *Walker != 0;) {
    if (EFI_ERROR(NextArgument(TRUE, sizeof(Small), Small, &Walker))) break;
  }

  CHAR16 *Copy = (CHAR16 *)PoolAllocateCopy(Line.size() * sizeof(CHAR16), Line.data());
  if (Copy != nullptr) {
    PreprocessCommandLine(&Copy);
    PoolFree(Copy);
  }
  return 0;
}
