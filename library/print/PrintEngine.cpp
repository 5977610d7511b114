// The engine: checks its arguments, walks the format, hands each directive to its converter,
// then terminates the output in a buffer or gives a sink the last of it.
#include "library/debug/DebugLib.h"
#include "library/print/PrintInternal.h"

namespace {

#define PRINT_MAX_LENGTH ((UINTN)MAX_STRING_LENGTH)

// Characters of the format up to its terminator, at most Limit.
UINTN FormatLength(PRINT_FORMAT Format, UINTN Limit) {
  UINTN Length = 0;
  while (Length < Limit && Format.Peek() != 0) {
    Length++;
    Format.Advance();
  }
  return Length;
}

#if !PRINT_WIDE_PATHS
// The ASCII-only build takes neither UTF-16 formats nor UTF-16 output.
BOOLEAN KindsAvailable(UINTN Flags) {
  if ((Flags & (PRINT_WIDE_OUTPUT | PRINT_WIDE_FORMAT)) != 0) {
    ASSERT_TEXT(FALSE, "UTF-16 format or output in the ASCII-only print engine");
    return FALSE;
  }
  return TRUE;
}
#else
BOOLEAN KindsAvailable(UINTN) { return TRUE; }
#endif

BOOLEAN FormatPresent(const VOID *Format) {
  ASSERT_TEXT(Format != nullptr, "(Format != ((void *) 0))");
  return Format != nullptr;
}

// A format within the length limit (a NULL format passes; it is checked where it matters).
BOOLEAN FormatLengthValid(UINTN Flags, const VOID *Format) {
  if (Format == nullptr) {
    return TRUE;
  }
  UINTN CharacterSize = (Flags & PRINT_WIDE_FORMAT) != 0 ? 2 : 1;
  if (FormatLength(PRINT_FORMAT{(const UINT8 *)Format, CharacterSize}, PRINT_MAX_LENGTH + 1) > PRINT_MAX_LENGTH) {
    ASSERT_TEXT(FALSE, CharacterSize == 2
                           ? "(StrnLenS (Format, (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength) + 1) <= "
                             "(_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))"
                           : "(AsciiStrnLenS (Format, (_gPcd_FixedAtBuild_PcdMaximumAsciiStringLength) + 1) <= "
                             "(_gPcd_FixedAtBuild_PcdMaximumAsciiStringLength))");
    return FALSE;
  }
  return TRUE;
}

// The checks before anything is written to a buffer; FALSE makes the engine return 0.
BOOLEAN ArgumentsValid(const VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *Format) {
  BOOLEAN Counting = (Flags & PRINT_COUNT_ONLY) != 0;
  BOOLEAN WideOutput = (Flags & PRINT_WIDE_OUTPUT) != 0;
  if (!KindsAvailable(Flags)) {
    return FALSE;
  }
  if (BufferSize > 0 && !Counting) {
    ASSERT_TEXT(Buffer != nullptr, "(Buffer != ((void *) 0))");
    if (Buffer == nullptr) {
      return FALSE;
    }
  }
  if ((BufferSize > 0 || Counting) && !FormatPresent(Format)) {
    return FALSE;
  }
  if (BufferSize > PRINT_MAX_LENGTH) {
    ASSERT_TEXT(FALSE, WideOutput ? "(BufferSize <= (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))"
                                  : "(BufferSize <= (_gPcd_FixedAtBuild_PcdMaximumAsciiStringLength))");
    return FALSE;
  }
  return FormatLengthValid(Flags, Format);
}

BOOLEAN SinkValid(const PRINT_SINK *Sink) {
  BOOLEAN Valid = Sink != nullptr && Sink->Buffer != nullptr && Sink->Capacity > 0 && Sink->Flush != nullptr;
  ASSERT_TEXT(Valid, "a sink with a buffer, a capacity and a flush");
  return Valid;
}

// TRUE when Character is one of the letters whose bare code is kept.
BOOLEAN IsKeptCode(const CHAR8 *KeptCodes, CHAR16 Character) {
  for (const CHAR8 *Code = KeptCodes; *Code != 0; Code++) {
    if ((CHAR16)(UINT8)*Code == Character) {
      return TRUE;
    }
  }
  return FALSE;
}

// Sets the conversion's own flags and runs its converter. The format is on the conversion.
VOID Convert(PRINT_FORMAT &Format, PRINT_WRITER &Writer, PRINT_DIRECTIVE &Directive, PRINT_ARGUMENTS &Arguments) {
  UINTN &Flags = Directive.Flags;
  switch (Directive.Conversion) {
    case '\n':
    case '\r':
      PrintLineEnd(Format, Writer);
      return;
    case 'd':
      PrintConvertNumber(Writer, Directive, Arguments);
      break;
    case 'u':
      Flags = (Flags & ~(UINTN)PRINT_PLUS_SIGN) | PRINT_UNSIGNED;
      PrintConvertNumber(Writer, Directive, Arguments);
      break;
    case 'p':
      Flags = (Flags & ~(UINTN)(PRINT_SPACE_SIGN | PRINT_PLUS_SIGN | PRINT_ZERO_PAD | PRINT_LONG_ARG)) | PRINT_LONG_ARG;
      [[fallthrough]];
    case 'X':
      Flags |= PRINT_ZERO_PAD;
      [[fallthrough]];
    case 'x':
      Flags |= PRINT_HEX | PRINT_UNSIGNED;
      PrintConvertNumber(Writer, Directive, Arguments);
      break;
    case 'a':
    case 's':
    case 'S':
      PrintConvertString(Writer, Directive, Arguments);
      break;
    case 'c':
      PrintConvertCharacter(Writer, Directive, (CHAR16)PrintNextArgument(Arguments));
      break;
    case 'g':
      PrintConvertGuid(Writer, Directive, Arguments);
      break;
    case 't':
      PrintConvertTime(Writer, Directive, Arguments);
      break;
    case 'r':
      PrintConvertStatus(Writer, Directive, Arguments);
      break;
    default:
      PrintConvertCharacter(Writer, Directive, Directive.Conversion);
      break;
  }
  Format.Advance();
}

// Walks the format and writes the text; stops early once the writer is full. Inlined into both
// entries, so the buffer writer's loop keeps the speed it had as the engine's only loop.
__attribute__((always_inline)) inline VOID FormatInto(PRINT_WRITER &Writer, UINTN Flags, const VOID *Format,
                                                      PRINT_VA_LIST Arguments, const CHAR8 *KeptCodes) {
  PRINT_FORMAT Reader{(const UINT8 *)Format, (Flags & PRINT_WIDE_FORMAT) != 0 ? (UINTN)2 : (UINTN)1};
  PRINT_ARGUMENTS List;
  PRINT_VA_COPY(List.List, Arguments);

  for (CHAR16 Character = Reader.Peek(); Character != 0 && !PrintWriterFull(Writer); Character = Reader.Peek()) {
    if (Character == '%') {
      Reader.Advance();
      if (KeptCodes != nullptr && IsKeptCode(KeptCodes, Reader.Peek())) {
        PrintWriterPut(Writer, '%');
        PrintWriterPut(Writer, Reader.Peek());
        Reader.Advance();
        continue;
      }
      PRINT_DIRECTIVE Directive;
      if (!PrintParseDirective(Reader, List, Flags, Directive)) {
        break;
      }
      Convert(Reader, Writer, Directive, List);
    } else if (Character == '\n' || Character == '\r') {
      PrintLineEnd(Reader, Writer);
    } else {
      PrintWriterPut(Writer, Character);
      Reader.Advance();
    }
  }
  PRINT_VA_END(List.List);
}

}  // namespace

extern "C" {

EFIAPI UINTN PrintEngine(VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *Format, PRINT_VA_LIST Arguments) {
  Flags &= PRINT_CALLER_FLAGS;
  if (!ArgumentsValid(Buffer, BufferSize, Flags, Format)) {
    return 0;
  }
  BOOLEAN Counting = (Flags & PRINT_COUNT_ONLY) != 0;
  if (!Counting && BufferSize == 0) {
    return 0;
  }
  UINTN Increment = (Flags & PRINT_WIDE_OUTPUT) != 0 ? 2 : 1;
  PRINT_WRITER Writer = Counting ? PrintCounterWriter() : PrintBufferWriter(Buffer, BufferSize, Increment);
  FormatInto(Writer, Flags, Format, Arguments, nullptr);

  if (Counting) {
    return Writer.Counted;
  }
  Writer.Position[0] = 0;
  if (Increment == 2) {
    Writer.Position[1] = 0;
  }
  return (UINTN)(Writer.Position - (CHAR8 *)Buffer) / Increment;
}

EFIAPI UINTN PrintEngineToSink(PRINT_SINK *Sink, UINTN Flags, const VOID *Format, PRINT_VA_LIST Arguments) {
  Flags &= PRINT_WIDE_OUTPUT | PRINT_WIDE_FORMAT;
  if (!SinkValid(Sink)) {
    return 0;
  }
  PRINT_WRITER Writer = PrintSinkWriter(Sink, (Flags & PRINT_WIDE_OUTPUT) != 0 ? 2 : 1);
  // A refused format is an empty text: the sink still sees its end.
  if (KindsAvailable(Flags) && FormatPresent(Format) && FormatLengthValid(Flags, Format)) {
    FormatInto(Writer, Flags, Format, Arguments, Sink->KeptCodes);
  }
  return PrintWriterFinishSink(Writer);
}

}  // extern "C"
