// Any setvar data item is sized, then decoded into exactly that many bytes, never past them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "shell/commands/debug-editors/debug1/FuzzConsole.h"
#include "shell/commands/debug-editors/debug1/VariableCommands.h"

// Reads the input bytes as little-endian UTF-16 text and sends it through ParseVariableData: one
// call without a buffer for the size, one with exactly that size, and one a byte short, which must
// be refused and report the full size again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  debug1fuzz::Firmware();
  std::vector<CHAR16> Text(Size / 2 + 1, 0);
  for (size_t Index = 0; Index + 1 < Size; Index += 2) {
    Text[Index / 2] = (CHAR16)(Data[Index] | Data[Index + 1] << 8);
    if (Text[Index / 2] == 0) break;
  }
  UINTN Needed = 0;
  if (ParseVariableData(Text.data(), nullptr, &Needed) != EFI_BUFFER_TOO_SMALL) {
    return 0;
  }
  // The extra byte is a guard that the decode must leave at 0xEE.
  std::vector<UINT8> Buffer(Needed + 1, 0xEE);
  UINTN Given = Needed;
  if (ParseVariableData(Text.data(), Buffer.data(), &Given) != EFI_SUCCESS || Given != Needed ||
      Buffer[Needed] != 0xEE) {
    std::abort();
  }
  if (Needed > 0) {
    UINTN Short = Needed - 1;
    if (ParseVariableData(Text.data(), Buffer.data(), &Short) != EFI_BUFFER_TOO_SMALL || Short != Needed) {
      std::abort();
    }
  }
  return 0;
}
