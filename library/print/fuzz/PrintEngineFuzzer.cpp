// Fuzzes the engine's format reading with ASCII and UTF-16 formats and outputs.
//
// Input: byte 0 selects the format and output kinds (bits 0-1) and a sink's capacity (the rest),
// byte 1 the buffer size, the rest is the format. Every argument is a pointer to a buffer that is
// valid as an ASCII string, a UTF-16 string, a GUID and an EFI_TIME (or NULL), so whatever
// conversion consumes it, the engine reads only valid memory. Checks: no assertion for any
// format, output terminated inside the buffer, the written length is the count-only length cut
// at the buffer, a sink limited to the buffer's characters receives the same text in full
// pieces, and a sink that keeps the colour-code letters receives what the buffer receives for
// the format with those codes' percent signs doubled.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/print/PrintEngineCall.h"
#include "library/print/PrintLib.h"
#include "library/testing/TestSupport.h"

namespace {

[[noreturn]] void Fail(const char *What) {
  fprintf(stderr, "print fuzzer: %s\n", What);
  abort();
}

constexpr size_t kArguments = 16;
constexpr size_t kMaxFormatCharacters = 4096;

// 24 non-zero bytes, then enough zero bytes to end every kind of text and fill a GUID or time.
struct alignas(8) ArgumentBuffer {
  UINT8 Bytes[48];
};
ArgumentBuffer mBuffers[kArguments];
UINT64 mArguments[kArguments];

void PrepareArguments() {
  for (size_t Index = 0; Index < kArguments; Index++) {
    for (size_t Byte = 0; Byte < 24; Byte++) {
      mBuffers[Index].Bytes[Byte] = (UINT8)(0x21 + (Index * 7 + Byte * 13) % 0xDE);
    }
    // Some arguments are NULL, some sit at odd addresses.
    UINT8 *Pointer = mBuffers[Index].Bytes + (Index % 3 == 1 ? 1 : 0);
    mArguments[Index] = Index % 5 == 4 ? 0 : (UINT64)(uintptr_t)Pointer;
  }
}

constexpr CHAR8 kKeptCodes[] = "NEHBV";

// A sink over a buffer of exactly Capacity + 1 characters that collects the bytes of its pieces.
struct CollectingSink {
  PRINT_SINK Sink;
  size_t OutputSize;
  std::vector<UINT8> Bytes;
  std::vector<UINT8> Collected;
  bool ShortPiece = false;  // a piece before the last was not full

  static BOOLEAN Collect(PRINT_SINK *Sink, UINTN Count) {
    CollectingSink *Self = (CollectingSink *)Sink;
    if (Count > Sink->Capacity) {
      Fail("piece beyond the capacity");
    }
    for (size_t Byte = 0; Byte < Self->OutputSize; Byte++) {
      if (Self->Bytes[Count * Self->OutputSize + Byte] != 0) {
        Fail("piece not terminated");
      }
    }
    if (Self->Pieces > 0 && Self->LastCount != Sink->Capacity) {
      Self->ShortPiece = true;
    }
    Self->Collected.insert(Self->Collected.end(), Self->Bytes.begin(), Self->Bytes.begin() + Count * Self->OutputSize);
    Self->Pieces++;
    Self->LastCount = Count;
    return TRUE;
  }
  size_t Pieces = 0;
  UINTN LastCount = 0;
};

UINTN RunSink(CollectingSink &Out, UINTN Capacity, UINTN Limit, UINTN Flags, const VOID *Format, const CHAR8 *Kept) {
  Out.OutputSize = (Flags & PRINT_WIDE_OUTPUT) != 0 ? 2 : 1;
  Out.Bytes.assign((Capacity + 1) * Out.OutputSize, 0x5A);
  Out.Sink = {Out.Bytes.data(), Capacity, Limit, CollectingSink::Collect, Kept, FALSE};
  const UINT64 *A = mArguments;
  return CallPrintEngineToSink(&Out.Sink, Flags, Format, A[0], A[1], A[2], A[3], A[4], A[5], A[6], A[7], A[8], A[9],
                               A[10], A[11], A[12], A[13], A[14], A[15]);
}

// The collected bytes are the first Characters characters of Text.
bool Same(const std::vector<UINT8> &Collected, const UINT8 *Text, size_t Characters, size_t OutputSize) {
  return Collected.size() == Characters * OutputSize &&
         (Collected.empty() || memcmp(Collected.data(), Text, Collected.size()) == 0);
}

UINTN Run(VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *Format) {
  const UINT64 *A = mArguments;
  return CallPrintEngine(Buffer, BufferSize, Flags, Format, A[0], A[1], A[2], A[3], A[4], A[5], A[6], A[7], A[8], A[9],
                         A[10], A[11], A[12], A[13], A[14], A[15]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2) {
    return 0;
  }
  static bool Prepared = false;
  if (!Prepared) {
    PrepareArguments();
    Prepared = true;
  }
  UINTN Flags = ((Data[0] & 1) != 0 ? PRINT_WIDE_FORMAT : 0) | ((Data[0] & 2) != 0 ? PRINT_WIDE_OUTPUT : 0);
  UINTN BufferSize = Data[1];
  UINTN Capacity = 1 + (Data[0] >> 2) % 16;
  Data += 2;
  Size -= 2;

  // The format, terminated; at most one argument per '%' and per '*' keeps it within the list.
  size_t CharacterSize = (Flags & PRINT_WIDE_FORMAT) != 0 ? 2 : 1;
  size_t Characters = Size / CharacterSize;
  if (Characters > kMaxFormatCharacters) {
    Characters = kMaxFormatCharacters;
  }
  std::vector<UINT8> Format((Characters + 1) * CharacterSize, 0);
  memcpy(Format.data(), Data, Characters * CharacterSize);
  size_t Consumers = 0;
  for (size_t Index = 0; Index < Characters; Index++) {
    UINT16 Character = CharacterSize == 1 ? Format[Index] : (UINT16)(Format[2 * Index] | (Format[2 * Index + 1] << 8));
    if (Character == 0) {
      break;
    }
    if (Character == '%' || Character == '*') {
      Consumers++;
    }
  }
  if (Consumers > kArguments) {
    return 0;
  }

  testsupport::ClearAssertReports();
  size_t OutputSize = (Flags & PRINT_WIDE_OUTPUT) != 0 ? 2 : 1;
  // Exactly the buffer's bytes, so any write beyond it is a sanitizer report.
  std::vector<UINT8> Output(BufferSize * OutputSize);
  VOID *Buffer = BufferSize > 0 ? Output.data() : nullptr;
  UINTN Written = Run(Buffer, BufferSize, Flags, Format.data());
  UINTN Count = Run(nullptr, 0, Flags | PRINT_COUNT_ONLY, Format.data());
  if (!testsupport::AssertReports().empty()) {
    Fail("assertion for a valid format");
  }
  if (BufferSize == 0) {
    if (Written != 0) {
      Fail("output without a buffer");
    }
    return 0;
  }
  if (Written >= BufferSize) {
    Fail("written beyond the last character");
  }
  for (size_t Byte = 0; Byte < OutputSize; Byte++) {
    if (Output[Written * OutputSize + Byte] != 0) {
      Fail("output not terminated");
    }
  }
  if (Written != (Count < BufferSize - 1 ? Count : BufferSize - 1)) {
    Fail("written length differs from the counted length");
  }

  CollectingSink Pieces;
  UINTN Handed = RunSink(Pieces, Capacity, BufferSize - 1, Flags, Format.data(), nullptr);
  if (Handed != Written || !Same(Pieces.Collected, Output.data(), Written, OutputSize)) {
    Fail("a sink's pieces differ from the buffer's text");
  }
  if (Pieces.ShortPiece || (Pieces.Sink.Cut != 0) != (Count > BufferSize - 1)) {
    Fail("a sink's pieces are not full, or the cut is not reported");
  }

  // Doubling the percent sign of each kept code gives the text the sink receives for the original.
  std::vector<UINT8> Doubled;
  for (size_t Index = 0; Index < Characters; Index++) {
    const UINT8 *Character = &Format[Index * CharacterSize];
    UINT16 This = CharacterSize == 1 ? Character[0] : (UINT16)(Character[0] | (Character[1] << 8));
    if (This == 0) {
      break;
    }
    Doubled.insert(Doubled.end(), Character, Character + CharacterSize);
    UINT16 Next = 0;
    if (Index + 1 < Characters) {
      Next = CharacterSize == 1 ? Character[1] : (UINT16)(Character[2] | (Character[3] << 8));
    }
    if (This == '%' && Next != 0 && Next < 0x80 && strchr(kKeptCodes, (int)Next) != nullptr) {
      Doubled.insert(Doubled.end(), Character, Character + CharacterSize);
    }
  }
  Doubled.insert(Doubled.end(), CharacterSize, 0);
  std::vector<UINT8> DoubledOutput(BufferSize * OutputSize);
  UINTN DoubledWritten = Run(DoubledOutput.data(), BufferSize, Flags, Doubled.data());
  CollectingSink Kept;
  RunSink(Kept, Capacity, BufferSize - 1, Flags, Format.data(), kKeptCodes);
  if (!Same(Kept.Collected, DoubledOutput.data(), DoubledWritten, OutputSize)) {
    Fail("kept codes differ from the doubled format");
  }
  if (!testsupport::AssertReports().empty()) {
    Fail("assertion for a valid format");
  }
  return 0;
}
