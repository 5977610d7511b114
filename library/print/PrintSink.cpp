// The sink side of the writer: handing a full buffer on, starting it again, and the end of the
// output.
#include "library/print/PrintInternal.h"

inline namespace PRINT_VARIANT {

namespace {

CHAR8 *SinkStart(const PRINT_WRITER &Writer) { return (CHAR8 *)Writer.Sink->Buffer; }

UINTN Buffered(const PRINT_WRITER &Writer) { return (UINTN)(Writer.Position - SinkStart(Writer)) / Writer.Increment; }

// Empties the buffer, with room for what the limit still allows.
VOID Restart(PRINT_WRITER &Writer) {
  UINTN Allowed = Writer.Sink->Limit - Writer.Counted;
  UINTN Room = Writer.Sink->Capacity < Allowed ? Writer.Sink->Capacity : Allowed;
  Writer.Position = SinkStart(Writer);
  Writer.End = Writer.Position + Room * Writer.Increment;
}

// Terminates what the buffer holds and gives it to the sink.
BOOLEAN HandOn(PRINT_WRITER &Writer) {
  UINTN Count = Buffered(Writer);
  Writer.Position[0] = 0;
  if (Writer.Increment == 2) {
    Writer.Position[1] = 0;
  }
  Writer.Counted += Count;
  return Writer.Sink->Flush(Writer.Sink, Count);
}

}  // namespace

PRINT_WRITER PrintSinkWriter(PRINT_SINK *Sink, UINTN Increment) {
  PRINT_WRITER Writer{PrintOutputKind(Increment), FALSE, FALSE, Increment, nullptr, nullptr, 0, Sink};
  Sink->Cut = FALSE;
  Restart(Writer);
  return Writer;
}

BOOLEAN PrintWriterMakeRoom(PRINT_WRITER &Writer) {
  if (Writer.Stopped) {
    return FALSE;
  }
  // The buffer ends at the limit: one character more is a character too many.
  if (Writer.Counted + Buffered(Writer) >= Writer.Sink->Limit) {
    Writer.Sink->Cut = TRUE;
    Writer.Stopped = TRUE;
    return FALSE;
  }
  if (!HandOn(Writer)) {
    Writer.Stopped = TRUE;
    Writer.Refused = TRUE;
    return FALSE;
  }
  Restart(Writer);
  return TRUE;
}

UINTN PrintWriterFinishSink(PRINT_WRITER &Writer) {
  if (!Writer.Refused) {
    HandOn(Writer);
  }
  return Writer.Counted;
}

}  // namespace PRINT_VARIANT
