// The output side: bits gathered into bytes, bytes stored while there is room and counted always.
#include "CompressInternal.h"

namespace compress {

VOID CmpEmitByte(BitWriter &Writer, UINT8 Value) {
  if (Writer.Written < Writer.Capacity) {
    Writer.Output[Writer.Written] = Value;
  }
  Writer.Written++;
}

VOID CmpEmitBits(BitWriter &Writer, UINT32 Count, UINT32 Value) {
  for (UINT32 Index = Count; Index > 0; --Index) {
    Writer.Pending = (Writer.Pending << 1) | ((Value >> (Index - 1)) & 1);
    if (++Writer.PendingCount == 8) {
      CmpEmitByte(Writer, (UINT8)Writer.Pending);
      Writer.Pending = 0;
      Writer.PendingCount = 0;
    }
  }
}

VOID CmpEmitUint32(BitWriter &Writer, UINT32 Value) {
  for (UINT32 Shift = 0; Shift < 32; Shift += 8) {
    CmpEmitByte(Writer, (UINT8)(Value >> Shift));
  }
}

}  // namespace compress
