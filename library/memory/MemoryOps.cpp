// Checking wrappers for copy, fill, compare and zero.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryInner.h"
#include "library/memory/MemoryLib.h"

extern "C" {

VOID *MemCopy(VOID *DestinationBuffer, const VOID *SourceBuffer, UINTN Length) {
  if (Length == 0) {
    return DestinationBuffer;
  }
  ASSERT((Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)DestinationBuffer));
  ASSERT((Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)SourceBuffer));
  if (DestinationBuffer == SourceBuffer) {
    return DestinationBuffer;
  }
  UINT8 *Destination = (UINT8 *)DestinationBuffer;
  const UINT8 *Source = (const UINT8 *)SourceBuffer;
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
  ASSERT((Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)Buffer));
  InternalFill8((UINT8 *)Buffer, Length, Value);
  return Buffer;
}

VOID *MemFill16(VOID *Buffer, UINTN Length, UINT16 Value) {
  if (Length == 0) {
    return Buffer;
  }
  ASSERT(Buffer != ((void *)0));
  ASSERT((Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)Buffer));
  ASSERT((((UINTN)Buffer) & (sizeof(Value) - 1)) == 0);
  ASSERT((Length & (sizeof(Value) - 1)) == 0);
  InternalFill16((UINT16 *)Buffer, Length / sizeof(Value), Value);
  return Buffer;
}

INTN MemCompare(const VOID *DestinationBuffer, const VOID *SourceBuffer, UINTN Length) {
  if (Length == 0 || DestinationBuffer == SourceBuffer) {
    return 0;
  }
  ASSERT(DestinationBuffer != ((void *)0));
  ASSERT(SourceBuffer != ((void *)0));
  ASSERT((Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)DestinationBuffer));
  ASSERT((Length - 1) <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)SourceBuffer));
  return InternalCompare((const UINT8 *)DestinationBuffer, (const UINT8 *)SourceBuffer, Length);
}

VOID *MemZero(VOID *Buffer, UINTN Length) {
  if (Length == 0) {
    return Buffer;
  }
  ASSERT(Buffer != ((void *)0));
  ASSERT(Length <= (0xFFFFFFFFFFFFFFFFULL - (UINTN)Buffer + 1));
  InternalZero((UINT8 *)Buffer, Length);
  return Buffer;
}

}  // extern "C"
