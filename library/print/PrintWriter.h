// Where the engine's output goes: an ASCII buffer, a UTF-16 buffer, a counter that writes
// nothing, or a sink (a small buffer of the caller's, handed on whenever it fills). Buffer
// writers never pass End (the position of the terminator), so output is cut at the buffer's last
// character; the counter adds every character, saturating instead of wrapping. A sink's writer
// has End at the end of its buffer or at its limit, whichever comes first; reaching End hands
// the buffer on and starts it again, until the limit is passed or the sink refuses a piece.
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
  BOOLEAN Stopped;  // no room beyond End: always for a plain buffer, for a sink once it was cut
                    // or refused a piece, never for the counter
  BOOLEAN Refused;  // a sink refused a piece, so nothing more goes to it
  UINTN Increment;  // bytes per output character (0 for the counter)
  CHAR8 *Position;
  CHAR8 *End;
  UINTN Counted;     // the counter's total; for a sink, the characters handed on
  PRINT_SINK *Sink;  // NULL but for a sink's writer
};

inline PRINT_WRITER PrintCounterWriter() {
  return PRINT_WRITER{PrintWriterCounter, FALSE, FALSE, 0, nullptr, nullptr, 0, nullptr};
}

inline PRINT_WRITER_KIND PrintOutputKind(UINTN Increment) {
#if PRINT_WIDE_PATHS
  return Increment == 2 ? PrintWriterWide : PrintWriterAscii;
#else
  return PrintWriterAscii;
#endif
}

// A writer for Size characters (terminator included, Size > 0) of Increment bytes each.
inline PRINT_WRITER PrintBufferWriter(VOID *Buffer, UINTN Size, UINTN Increment) {
  CHAR8 *Start = (CHAR8 *)Buffer;
  return PRINT_WRITER{PrintOutputKind(Increment),     TRUE, FALSE,  Increment, Start,
                      Start + (Size - 1) * Increment, 0,    nullptr};
}

// A writer into Sink's buffer (Sink->Capacity > 0), with Sink->Cut cleared.
PRINT_WRITER PrintSinkWriter(PRINT_SINK *Sink, UINTN Increment);

// Called when Position has reached End: hands a sink's full buffer on and starts it again.
// FALSE when no more characters can be taken (a plain buffer is full, or the sink's writer has
// stopped; passing the limit sets Sink->Cut). Marked cold, and the test before it likely, so the
// one-character path stays as small as a plain buffer's in every loop that emits.
__attribute__((cold)) BOOLEAN PrintWriterMakeRoom(PRINT_WRITER &Writer);

// The end of a sink's output: what the buffer holds goes to the sink (unless a piece was refused).
// Returns the characters handed on in all.
UINTN PrintWriterFinishSink(PRINT_WRITER &Writer);

// TRUE when nothing more can be written: the engine stops there.
inline BOOLEAN PrintWriterFull(const PRINT_WRITER &Writer) { return Writer.Stopped && Writer.Position >= Writer.End; }

// Count copies of Character.
inline VOID PrintWriterFill(PRINT_WRITER &Writer, UINTN Count, UINTN Character) {
  if (Writer.Kind == PrintWriterCounter) {
    UINTN Sum = Writer.Counted + Count;
    Writer.Counted = Sum < Count ? ~(UINTN)0 : Sum;
    return;
  }
  while (Count > 0) {
    UINTN Room = (UINTN)(Writer.End - Writer.Position) / Writer.Increment;
    UINTN Now = Count < Room ? Count : Room;
    Writer.Position = PrintFillChars(Writer.Position, Writer.End, (INTN)Now, Character, Writer.Increment);
    Count -= Now;
    if (Count > 0 && !PrintWriterMakeRoom(Writer)) {
      return;
    }
  }
}

// One character (the hot path of ordinary format text).
inline VOID PrintWriterPut(PRINT_WRITER &Writer, UINTN Character) {
  switch (Writer.Kind) {
    case PrintWriterCounter:
      PrintWriterFill(Writer, 1, Character);
      return;
    case PrintWriterAscii:
      if (__builtin_expect(Writer.Position < Writer.End, 1) || PrintWriterMakeRoom(Writer)) {
        *Writer.Position++ = (CHAR8)Character;
      }
      return;
#if PRINT_WIDE_PATHS
    case PrintWriterWide:
      if (__builtin_expect(Writer.Position < Writer.End, 1) || PrintWriterMakeRoom(Writer)) {
        Writer.Position[0] = (CHAR8)Character;
        Writer.Position[1] = (CHAR8)(Character >> 8);
        Writer.Position += 2;
      }
      return;
#endif
  }
}

}  // namespace PRINT_VARIANT
