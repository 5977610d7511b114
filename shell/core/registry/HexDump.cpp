// Hex dump: 16 bytes a line, an offset, the bytes in hexadecimal and their printable characters.
#include "shell/core/registry/RegistryInternal.h"
#include "shell/core/shelllib/ShellLib.h"

extern "C" {

VOID PrintHexDump(UINTN Indent, UINTN Offset, UINTN DataSize, const VOID *Data) {
  static constexpr CHAR8 Digits[] = "0123456789ABCDEF";
  const UINT8 *Bytes = (const UINT8 *)Data;
  while (Bytes != nullptr && DataSize > 0) {
    UINTN Run = DataSize < 16 ? DataSize : 16;
    CHAR8 Hex[16 * 3 + 1];
    CHAR8 Text[16 + 1];
    for (UINTN Index = 0; Index < Run; Index++) {
      Hex[Index * 3] = Digits[Bytes[Index] >> 4];
      Hex[Index * 3 + 1] = Digits[Bytes[Index] & 0xF];
      // The dash splits a full line after its eighth byte. At three characters a byte, 16 bytes
      // fill the 48 columns of the format below.
      Hex[Index * 3 + 2] = Index == 7 ? '-' : ' ';
      Text[Index] = Bytes[Index] >= 0x20 && Bytes[Index] <= 0x7E ? (CHAR8)Bytes[Index] : '.';
    }
    Hex[Run * 3] = 0;
    Text[Run] = 0;
    ShellLibPrintAt(-1, -1, u"%*a%08X: %-48a *%a*\r\n", Indent, "", (UINT32)Offset, Hex, Text);
    Bytes += Run;
    Offset += Run;
    DataSize -= Run;
  }
}

}  // extern "C"
