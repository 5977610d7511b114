// Where the engine's output goes: an ASCII buffer, a UTF-16 buffer, or a counter that writes
// nothing. Buffer writers never pass End (the position of the terminator), so output is cut at
// the buffer's last character; the counter adds every character, saturating instead of wrapping.
#pragma once

#include "library/print/PrintLib.h"

// The two builds of the engine keep their inner parts in differently named namespaces, so an
// image that links both libraries can never mix the objects of one with those of the other.
#if KAPU_PRINT_ASCII_ONLY
#define PRINT_WIDE_PATHS 0
#define PRINT_VARIANT PrintAsciiOnlyBuild
#else
#define PRINT_WIDE_PATHS 1
#define PRINT_VARIANT PrintFullBuild
#endif

inline namespace PRINT_VARIANT {

enum PRINT_WRITER_KIND : UINT8 {
  PrintWriterCounter,
  PrintWriterAscii,
#if PRINT_WIDE_PATHS
  PrintWriterWide,
#endif
};

struct PRINT_WRITER {
  PRINT_WRITER_KIND Kind;
  UINTN Increment;  // bytes per output character (0 for the counter)
  CHAR8 *Position;
  CHAR8 *End;
  UINTN Counted;  // the counter's total
};

inline PRINT_WRITER PrintCounterWriter() { return PRINT_WRITER{PrintWriterCounter, 0, nullptr, nullptr, 0}; }

// A writer for Size characters (terminator included, Size > 0) of Increment bytes each.
inline PRINT_WRITER PrintBufferWriter(VOID *Buffer, UINTN Size, UINTN Increment) {
  CHAR8 *Start = (CHAR8 *)Buffer;
#if PRINT_WIDE_PATHS
  PRINT_WRITER_KIND Kind = Increment == 2 ? PrintWriterWide : PrintWriterAscii;
#else
  PRINT_WRITER_KIND Kind = PrintWriterAscii;
#endif
  return PRINT_WRITER{Kind, Increment, Start, Start + (Size - 1) * Increment, 0};
}

inline BOOLEAN PrintWriterFull(const PRINT_WRITER &Writer) {
  return Writer.Kind != PrintWriterCounter && Writer.Position >= Writer.End;
}

// Count copies of Character.
inline VOID PrintWriterFill(PRINT_WRITER &Writer, UINTN Count, UINTN Character) {
  if (Writer.Kind == PrintWriterCounter) {
    UINTN Sum = Writer.Counted + Count;
    Writer.Counted = Sum < Count ? ~(UINTN)0 : Sum;
    return;
  }
  UINTN Room = (UINTN)(Writer.End - Writer.Position) / Writer.Increment;
  if (Count > Room) {
    Count = Room;
  }
  Writer.Position = PrintFillChars(Writer.Position, Writer.End, (INTN)Count, Character, Writer.Increment);
}

// One character (the hot path of ordinary format text).
inline VOID PrintWriterPut(PRINT_WRITER &Writer, UINTN Character) {
  switch (Writer.Kind) {
    case PrintWriterCounter:
      PrintWriterFill(Writer, 1, Character);
      return;
    case PrintWriterAscii:
      if (Writer.Position < Writer.End) {
        *Writer.Position++ = (CHAR8)Character;
      }
      return;
#if PRINT_WIDE_PATHS
    case PrintWriterWide:
      if (Writer.Position < Writer.End) {
        Writer.Position[0] = (CHAR8)Character;
        Writer.Position[1] = (CHAR8)(Character >> 8);
        Writer.Position += 2;
      }
      return;
#endif
  }
}

}  // namespace PRINT_VARIANT
