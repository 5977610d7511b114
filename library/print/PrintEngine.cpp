// Interim formatter (ASCII format and output; %a %s %d %u %x %X %r and widths) so the
// libraries link while the full engine is written.
#include "library/print/PrintLib.h"

namespace {
struct Out {
  CHAR8 *Buffer;
  UINTN Size;
  UINTN Count;
  void Put(CHAR8 C) {
    if (Count + 1 < Size) {
      Buffer[Count] = C;
    }
    Count++;
  }
};
void PutNumber(Out &O, UINT64 Value, unsigned Radix, bool Negative, unsigned Width, bool Zero) {
  CHAR8 Digits[24];
  unsigned N = 0;
  do {
    Digits[N++] = "0123456789ABCDEF"[Value % Radix];
    Value /= Radix;
  } while (Value != 0);
  unsigned Total = N + (Negative ? 1 : 0);
  if (!Zero) {
    for (; Total < Width; Total++) O.Put(' ');
  }
  if (Negative) O.Put('-');
  if (Zero) {
    for (; Total < Width; Total++) O.Put('0');
  }
  while (N > 0) O.Put(Digits[--N]);
}
}  // namespace

extern "C" {

EFIAPI UINTN PrintEngine(VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *FormatBuffer,
                         PRINT_VA_LIST Arguments) {
  if (BufferSize == 0 || Buffer == nullptr || FormatBuffer == nullptr) {
    return 0;
  }
  const CHAR8 *Format = (const CHAR8 *)FormatBuffer;
  Out O{(CHAR8 *)Buffer, BufferSize, 0};
  for (; *Format != 0; Format++) {
    if (*Format == '\n') {
      O.Put('\r');
      O.Put('\n');
      continue;
    }
    if (*Format != '%') {
      O.Put(*Format);
      continue;
    }
    Format++;
    bool Zero = false, Long = false;
    unsigned Width = 0;
    for (;; Format++) {
      if (*Format == '0' && Width == 0) Zero = true;
      else if (*Format >= '0' && *Format <= '9') Width = Width * 10 + (*Format - '0');
      else if (*Format == 'l' || *Format == 'L') Long = true;
      else break;
    }
    if (*Format == 0) break;
    UINT64 Value;
    switch (*Format) {
      case 'a': {
        const CHAR8 *Text = PRINT_VA_ARG(Arguments, const CHAR8 *);
        for (Text = Text ? Text : "<null string>"; *Text; Text++) O.Put(*Text);
        break;
      }
      case 's':
      case 'S': {
        const CHAR16 *Text = PRINT_VA_ARG(Arguments, const CHAR16 *);
        for (; Text && *Text; Text++) O.Put((CHAR8)*Text);
        break;
      }
      case 'd':
        Value = PRINT_VA_ARG(Arguments, UINT64);
        if (!Long) Value = (UINT64)(INT64)(INT32)Value;
        PutNumber(O, (INT64)Value < 0 ? 0 - Value : Value, 10, (INT64)Value < 0, Width, Zero);
        break;
      case 'u':
      case 'x':
      case 'X':
      case 'r':
        Value = PRINT_VA_ARG(Arguments, UINT64);
        if (!Long && *Format != 'r') Value = (UINT32)Value;
        PutNumber(O, Value, *Format == 'u' ? 10 : 16, false, Width, Zero || *Format == 'X');
        break;
      default:
        O.Put(*Format);
    }
  }
  UINTN Written = O.Count < BufferSize ? O.Count : BufferSize - 1;
  O.Buffer[Written] = 0;
  return Written;
}

EFIAPI UINTN AsciiBufferPrint(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...) {
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  UINTN Count = PrintEngine(Buffer, BufferSize, 0, Format, Marker);
  PRINT_VA_END(Marker);
  return Count;
}

}  // extern "C"
