// Fuzzes the engine's format reading with ASCII and UTF-16 formats and outputs.
//
// Input: byte 0 selects the format and output kinds, byte 1 the buffer size, the rest is the
// format. Every argument is a pointer to a buffer that is valid as an ASCII string, a UTF-16
// string, a GUID and an EFI_TIME (or NULL), so whatever conversion consumes it, the engine reads
// only valid memory. Checks: no assertion for any format, output terminated inside the buffer,
// and the written length is the count-only length cut at the buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "library/print/PrintEngineCall.h"
#include "library/print/PrintLib.h"
#include "library/testing/TestSupport.h"

namespace {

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

UINTN Run(VOID *Buffer, UINTN BufferSize, UINTN Flags, const VOID *Format) {
  const UINT64 *A = mArguments;
  return CallPrintEngine(Buffer, BufferSize, Flags, Format, A[0], A[1], A[2], A[3], A[4], A[5], A[6], A[7], A[8], A[9],
                         A[10], A[11], A[12], A[13], A[14], A[15]);
}

[[noreturn]] void Fail(const char *What) {
  fprintf(stderr, "print fuzzer: %s\n", What);
  abort();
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
  return 0;
}
