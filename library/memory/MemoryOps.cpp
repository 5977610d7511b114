// Checking wrappers for copy, fill, compare and zero. A failed precondition is reported; a NULL
// buffer or a range that wraps past the end of the address space is then left untouched.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryInner.h"
#include "library/memory/MemoryLib.h"

namespace {
// TRUE when Length bytes from Buffer end at or before the top of the address space.
BOOLEAN RangeFits(const VOID *Buffer, UINTN Length) { return (Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)Buffer); }
}  // namespace

extern "C" {

VOID *MemCopy(VOID *DestinationBuffer, const VOID *SourceBuffer, UINTN Length) {
  if (Length == 0) {
    return DestinationBuffer;
  }
  BOOLEAN DestinationFits = RangeFits(DestinationBuffer, Length);
  BOOLEAN SourceFits = RangeFits(SourceBuffer, Length);
  ASSERT_TEXT(DestinationFits, "(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)DestinationBuffer)");
  ASSERT_TEXT(SourceFits, "(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)SourceBuffer)");
  if (DestinationBuffer == SourceBuffer || !DestinationFits || !SourceFits) {
    return DestinationBuffer;
  }
  UINT8 *Destination = (UINT8 *)DestinationBuffer;
  const UINT8 *Source = (const UINT8 *)SourceBuffer;
  // A destination that starts inside the source range is copied from the end.
  if (Source < Destination && Destination <= Source + Length - 1) {
    InternalCopyBackward(Destination, Source, Length);
  } else {
    InternalCopyForward(Destination, Source, Length);
  }
  return DestinationBuffer;
}

VOID *MemFill(VOID *Buffer, UINTN Length, UINT8 Value) {
  if (Length == 0) {
    return Buffer;
  }
  BOOLEAN Fits = RangeFits(Buffer, Length);
  ASSERT_TEXT(Fits, "(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)Buffer)");
  if (Fits) {
    InternalFill8((UINT8 *)Buffer, Length, Value);
  }
  return Buffer;
}

VOID *MemFill16(VOID *Buffer, UINTN Length, UINT16 Value) {
  if (Length == 0) {
    return Buffer;
  }
  BOOLEAN Fits = RangeFits(Buffer, Length);
  ASSERT_NOT_NULL(Buffer);
  ASSERT_TEXT(Fits, "(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)Buffer)");
  ASSERT_TEXT((((UINTN)Buffer) & (sizeof(Value) - 1)) == 0, "(((UINTN)Buffer) & (sizeof (Value) - 1)) == 0");
  ASSERT_TEXT((Length & (sizeof(Value) - 1)) == 0, "(Length & (sizeof (Value) - 1)) == 0");
  if (Buffer != nullptr && Fits) {
    // An odd length leaves its last byte alone; an odd address is merely slower on x86.
    InternalFill16((UINT16 *)Buffer, Length / sizeof(Value), Value);
  }
  return Buffer;
}

INTN MemCompare(const VOID *DestinationBuffer, const VOID *SourceBuffer, UINTN Length) {
  if (Length == 0 || DestinationBuffer == SourceBuffer) {
    return 0;
  }
  ASSERT_NOT_NULL(DestinationBuffer);
  ASSERT_NOT_NULL(SourceBuffer);
  BOOLEAN DestinationFits = RangeFits(DestinationBuffer, Length);
  BOOLEAN SourceFits = RangeFits(SourceBuffer, Length);
  ASSERT_TEXT(DestinationFits, "(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)DestinationBuffer)");
  ASSERT_TEXT(SourceFits, "(Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)SourceBuffer)");
  // Buffers that cannot be read are never reported equal.
  if (DestinationBuffer == nullptr || !DestinationFits) {
    return -1;
  }
  if (SourceBuffer == nullptr || !SourceFits) {
    return 1;
  }
  return InternalCompare((const UINT8 *)DestinationBuffer, (const UINT8 *)SourceBuffer, Length);
}

VOID *MemZero(VOID *Buffer, UINTN Length) {
  if (Length == 0) {
    return Buffer;
  }
  // (The bound itself wraps to 0 for address 0, where every length fits.)
  BOOLEAN Fits = Buffer == nullptr || Length <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)Buffer + 1);
  ASSERT_NOT_NULL(Buffer);
  ASSERT_TEXT(Fits, "Length <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)Buffer + 1)");
  if (Buffer != nullptr && Fits) {
    InternalZero((UINT8 *)Buffer, Length);
  }
  return Buffer;
}

}  // extern "C"
