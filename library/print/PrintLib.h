// The print engine: one formatter for ASCII and UTF-16 formats and outputs.
//
// Directives: flags '-', '+', ' ', ',', '0', 'L'/'l', width, '.' precision, '*'; conversions
// d u x X p c a s S g (GUID) t (EFI_TIME) r (status text). Hexadecimal digits are upper case.
// "\n" is written as "\r\n". Arguments are read as 64-bit slots from a variable-argument list
// in the UEFI calling convention (PRINT_VA_LIST), the same on the firmware and the host.
// Output never passes BufferSize - 1 characters and is always terminated; PRINT_COUNT_ONLY
// gives the length the whole text would have.
//
// PrintEngineToSink writes to a sink instead: a small buffer of the caller's (on its stack, say)
// that the engine hands to the sink's Flush whenever it is full and once at the end, so text of
// any length goes out without a buffer of its size and without a pool allocation.
//
// Two builds of the same sources: KapuPrint (everything below) and KapuPrintAscii (ASCII formats
// and outputs only; UnicodeBuffer*Print, ConsolePrint and PoolAppend*Print are absent and the
// engine refuses PRINT_WIDE_FORMAT and PRINT_WIDE_OUTPUT). An image links one of them.
//
//   CHAR8 Line[64];
//   AsciiBufferPrint (Line, sizeof Line, "%a: %r\n", Name, Status);
//   CHAR16 *Text = PoolAppendPrint (NULL, u"%s %d", Label, Count);   // caller frees
//
//   struct PORT_SINK { PRINT_SINK Sink; CHAR8 Buffer[64 + 1]; };
//   BOOLEAN WritePiece (PRINT_SINK *Sink, UINTN Count) {   // Buffer: Count characters and a 0
//     PortWriteFifo8 (Port, Count, ((PORT_SINK *)Sink)->Buffer);
//     return TRUE;                                           // FALSE drops the rest
//   }
//   PORT_SINK Out;
//   Out.Sink = {Out.Buffer, 64, 4096, WritePiece, NULL, FALSE};
//   PrintEngineToSink (&Out.Sink, 0, Format, Marker);
#pragma once

#include "Uefi/UefiBaseType.h"

// Variadic functions of this library use the UEFI (Microsoft x64) convention on both builds.
typedef __builtin_ms_va_list PRINT_VA_LIST;
#define PRINT_VA_START(Marker, Parameter) __builtin_ms_va_start(Marker, Parameter)
#define PRINT_VA_ARG(Marker, TYPE) __builtin_va_arg(Marker, TYPE)
#define PRINT_VA_END(Marker) __builtin_ms_va_end(Marker)
#define PRINT_VA_COPY(Dest, Start) __builtin_ms_va_copy(Dest, Start)

#define PRINT_LEFT_ALIGN 0x0001
#define PRINT_PLUS_SIGN 0x0002
#define PRINT_SPACE_SIGN 0x0004
#define PRINT_THOUSANDS 0x0008
#define PRINT_LONG_ARG 0x0010
#define PRINT_ZERO_PAD 0x0020
#define PRINT_WIDE_OUTPUT 0x0040
#define PRINT_HEX 0x0080
#define PRINT_WIDE_FORMAT 0x0100
#define PRINT_WIDTH 0x0200
#define PRINT_WIDE_ARG 0x0400
#define PRINT_PRECISION 0x0800
#define PRINT_REVERSED_ARG 0x1000
#define PRINT_COUNT_ONLY 0x2000
#define PRINT_UNSIGNED 0x4000

#define PRINT_NESTED_BUFFER_SIZE 38
#define CONSOLE_PRINT_MAX_CHARACTERS 8000
// A sink's stack buffer in characters, as ConsolePrint and PoolAppendPrint use it.
#define PRINT_SINK_BUFFER_CHARACTERS 256

// A sink. Buffer holds Capacity characters (> 0) of the output's kind and one more for the
// terminator. Flush receives the sink with Count characters in Buffer, terminated, whenever the
// buffer is full and once at the end (then Count may be 0; a refused format is an empty text);
// it returns FALSE to drop the rest of the text. At most Limit characters are handed on, which also bounds the engine's
// work; the engine sets Cut when the text was longer. KeptCodes, when not NULL, lists letters whose bare
// "%<letter>" (nothing between the two) the engine writes as it stands, for a sink that acts on
// such codes in the text it receives.
struct PRINT_SINK;
typedef BOOLEAN (*PRINT_SINK_FLUSH)(PRINT_SINK *Sink, UINTN Count);
struct PRINT_SINK {
  VOID *Buffer;
  UINTN Capacity;
  UINTN Limit;
  PRINT_SINK_FLUSH Flush;
  const CHAR8 *KeptCodes;
  BOOLEAN Cut;
};

extern "C" {
EFIAPI UINTN PrintEngine(VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *Format, PRINT_VA_LIST Arguments);
// Flags: PRINT_WIDE_FORMAT and PRINT_WIDE_OUTPUT. Returns the characters handed to Flush.
EFIAPI UINTN PrintEngineToSink(PRINT_SINK *Sink, UINTN Flags, const VOID *Format, PRINT_VA_LIST Arguments);
EFIAPI UINTN PrintEngineNested(CHAR8 *Buffer, const CHAR8 *Format, ...);
EFIAPI UINTN AsciiBufferPrint(CHAR8 *Buffer, UINTN BufferSize, const CHAR8 *Format, ...);
EFIAPI UINTN UnicodeBufferVPrint(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR16 *FormatString,
                                 PRINT_VA_LIST Arguments);
EFIAPI UINTN UnicodeBufferPrint(CHAR16 *StartOfBuffer, UINTN BufferSize, const CHAR16 *FormatString, ...);
EFIAPI UINTN ConsolePrint(const CHAR16 *Format, ...);
EFIAPI CHAR16 *PoolAppendVPrint(CHAR16 *String, const CHAR16 *FormatString, PRINT_VA_LIST Arguments);
EFIAPI CHAR16 *PoolAppendPrint(CHAR16 *String, const CHAR16 *FormatString, ...);
EFI_STATUS DecimalValueToBuffer(CHAR16 *Buffer, INT64 Value);
CHAR8 *ValueToDigits(CHAR8 *Scratch, INT64 Value, UINTN Radix);
CHAR8 *PrintFillChars(CHAR8 *Buffer, CHAR8 *EndBuffer, INTN Count, UINTN Character, UINTN Increment);
}
