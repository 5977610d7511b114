// PoolAppendVPrint: a new pool string holding an existing string followed by formatted text.
//
// The text is formatted once, through a sink on the stack: a text that fits the sink's buffer
// (the usual case) costs one allocation of exactly the result's size; a longer one grows the
// result as its pieces arrive, doubling its room.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"

namespace {

#define POOL_APPEND_MAX_LENGTH ((UINTN)MAX_STRING_LENGTH)

struct POOL_APPEND_SINK {
  PRINT_SINK Sink;
  const CHAR16 *String;  // copied to the start of the result, when it is first allocated
  UINTN Length;          // characters of the result so far, the string's included
  CHAR16 *Result;
  UINTN Room;  // characters Result holds, terminator included
  BOOLEAN OutOfMemory;
  CHAR16 Buffer[PRINT_SINK_BUFFER_CHARACTERS + 1];
};

// Makes Result hold Needed characters: the first allocation is exact, later ones double.
BOOLEAN Grow(POOL_APPEND_SINK *Out, UINTN Needed) {
  if (Out->Result != nullptr && Needed <= Out->Room) {
    return TRUE;
  }
  UINTN Room = Needed;
  if (Out->Result != nullptr && 2 * Out->Room > Needed) {
    Room = 2 * Out->Room;
  }
  CHAR16 *Grown = (CHAR16 *)PoolAllocate(Room * sizeof(CHAR16));
  if (Grown == nullptr) {
    Out->OutOfMemory = TRUE;
    return FALSE;
  }
  if (Out->Result != nullptr) {
    MemCopy(Grown, Out->Result, Out->Length * sizeof(CHAR16));
    PoolFree(Out->Result);
  } else if (Out->Length > 0) {
    MemCopy(Grown, Out->String, Out->Length * sizeof(CHAR16));
  }
  Out->Result = Grown;
  Out->Room = Room;
  return TRUE;
}

BOOLEAN AppendPiece(PRINT_SINK *Sink, UINTN Count) {
  POOL_APPEND_SINK *Out = BASE_CR(Sink, POOL_APPEND_SINK, Sink);
  // A text over the limit gives no result: its end needs no room.
  if (Sink->Cut || !Grow(Out, Out->Length + Count + 1)) {
    return FALSE;
  }
  MemCopy(Out->Result + Out->Length, Out->Buffer, Count * sizeof(CHAR16));
  Out->Length += Count;
  Out->Result[Out->Length] = 0;
  return TRUE;
}

}  // namespace

extern "C" {

EFIAPI CHAR16 *PoolAppendVPrint(CHAR16 *String, const CHAR16 *FormatString, PRINT_VA_LIST Arguments) {
  ASSERT_TEXT((((UINTN)(FormatString)) & 0x01) == 0, "(((UINTN) (FormatString)) & 0x01) == 0");
  ASSERT_TEXT(FormatString != nullptr, "(FormatString != ((void *) 0))");
  if (FormatString == nullptr) {
    return nullptr;
  }
  UINTN Existing = String != nullptr ? StrLen(String) : 0;
  POOL_APPEND_SINK Out;
  Out.String = String;
  Out.Length = Existing;
  Out.Result = nullptr;
  Out.Room = 0;
  Out.OutOfMemory = FALSE;
  // The result must itself be a valid string, terminator included.
  UINTN Limit = Existing < POOL_APPEND_MAX_LENGTH ? POOL_APPEND_MAX_LENGTH - 1 - Existing : 0;
  Out.Sink = {Out.Buffer, PRINT_SINK_BUFFER_CHARACTERS, Limit, AppendPiece, nullptr, FALSE};

  UINTN Count = PrintEngineToSink(&Out.Sink, PRINT_WIDE_FORMAT | PRINT_WIDE_OUTPUT, FormatString, Arguments);
  BOOLEAN TooLong = Out.Sink.Cut || Existing + Count >= POOL_APPEND_MAX_LENGTH;
  ASSERT_TEXT(!TooLong, "(StrLen (String) + Count < (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))");
  if (TooLong || Out.OutOfMemory) {
    if (Out.Result != nullptr) {
      PoolFree(Out.Result);
    }
    return nullptr;
  }
  return Out.Result;
}

EFIAPI CHAR16 *PoolAppendPrint(CHAR16 *String, const CHAR16 *FormatString, ...) {
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, FormatString);
  CHAR16 *Result = PoolAppendVPrint(String, FormatString, Marker);
  PRINT_VA_END(Marker);
  return Result;
}

}  // extern "C"
