// Range lists of cache types: setting a span, the map the variable MTRRs give, type sets.
#include "library/debug/DebugLib.h"
#include "library/mtrr/MtrrInternal.h"

namespace {

// Works on a sorted list of typed ranges that covers the address space without gaps.
// MtrrRangeListUpdate starts it as one range of the default type and lays the variable registers
// over it in three passes, and MtrrEffectiveMap then lays the fixed byte-ranges on top, so they
// win below 1 MiB. Both do so through RangesSetType, which splits and merges entries in place.
// RangesTypeBitsAt and TypeBitsHighest answer which types a span holds by way of a bit mask.
UINT64 AddressMask(UINT8 Width) { return (1ULL << Width) - 1; }
// Keeps address bits 12 and up, so the type in the low byte of a base and the valid bit 11 of a
// mask drop out. For width 36 it is 0xFFFFFF000.
UINT64 PageMask(UINT8 Width) { return AddressMask(Width) & ~0xFFFULL; }

}  // namespace

extern "C" {

// Ordered by address without gaps, which MtrrEffectiveMap relies on: 0x250 covers 8 * 0x10000 =
// 0x80000 bytes, and 0x258 starts there.
const MTRR_FIXED_ENTRY mMtrrLibFixedMtrrTable[MTRR_NUMBER_OF_FIXED_MTRR] = {
    {0x250, 0x0, 0x10000},    {0x258, 0x80000, 0x4000}, {0x259, 0xA0000, 0x4000}, {0x268, 0xC0000, 0x1000},
    {0x269, 0xC8000, 0x1000}, {0x26A, 0xD0000, 0x1000}, {0x26B, 0xD8000, 0x1000}, {0x26C, 0xE0000, 0x1000},
    {0x26D, 0xE8000, 0x1000}, {0x26E, 0xF0000, 0x1000}, {0x26F, 0xF8000, 0x1000},
};

const CHAR8 *MtrrTypeName(UINT32 Type) {
  static const CHAR8 *const kNames[8] = {"UC", "WC", "R*", "R*", "WT", "WP", "WB", "R*"};
  return kNames[Type & 7];
}

// The list is rebuilt around the new span: the parts of the ranges before and after it keep
// their types, and equal neighbours are merged, so the list stays canonical.
RETURN_STATUS RangesSetType(MTRR_MEMORY_RANGE *Ranges, UINTN *Count, UINTN Capacity, UINT64 Base, UINT64 Length,
                            UINT32 Type) {
  const UINT64 Limit = Base + Length;
  // *Count stands for "not found" until the loop sets an index.
  UINTN StartIndex = *Count;
  UINTN EndIndex = *Count;
  for (UINTN Index = 0; Index < *Count; Index++) {
    const UINT64 First = Ranges[Index].BaseAddress;
    const UINT64 End = First + Ranges[Index].Length;
    if (StartIndex == *Count && Base >= First && Base < End) StartIndex = Index;
    // The last byte is tested, not Limit, so a span ending exactly where a range ends stays in
    // that range, also at the top of the list.
    if (EndIndex == *Count && Limit - 1 >= First && Limit - 1 < End) EndIndex = Index;
  }
  ASSERT_TEXT(StartIndex != *Count && EndIndex != *Count, "StartIndex != *Count && EndIndex != *Count");
  if (StartIndex == *Count || EndIndex == *Count) {
    return RETURN_INVALID_PARAMETER;
  }
  if (StartIndex == EndIndex && Ranges[StartIndex].Type == Type) {
    return RETURN_ALREADY_STARTED;
  }
  MTRR_MEMORY_RANGE Left = Ranges[StartIndex];
  MTRR_MEMORY_RANGE Right = Ranges[EndIndex];
  Left.Length = Base - Left.BaseAddress;
  const UINT64 RightEnd = Right.BaseAddress + Right.Length;
  Right.BaseAddress = Limit;
  Right.Length = RightEnd - Limit;
  MTRR_MEMORY_RANGE Middle = {Base, Length, Type};
  // Merge into the pieces that stay on either side when they have the same type.
  if (Left.Length != 0 && Left.Type == Type) {
    Middle.BaseAddress = Left.BaseAddress;
    Middle.Length += Left.Length;
    Left.Length = 0;
  }
  if (Right.Length != 0 && Right.Type == Type) {
    Middle.Length += Right.Length;
    Right.Length = 0;
  }
  UINTN First = StartIndex;
  UINTN Last = EndIndex;  // ranges First..Last are replaced
  // Left is also empty when it was merged above, but then the entry before it has another type in
  // a merged list, so nothing is joined twice.
  if (Left.Length == 0 && First > 0 && Ranges[First - 1].Type == Type) {
    First--;
    Middle.BaseAddress = Ranges[First].BaseAddress;
    Middle.Length += Ranges[First].Length;
  }
  if (Right.Length == 0 && Last + 1 < *Count && Ranges[Last + 1].Type == Type) {
    Last++;
    Middle.Length += Ranges[Last].Length;
  }
  MTRR_MEMORY_RANGE New[3];
  UINTN NewCount = 0;
  if (Left.Length != 0) New[NewCount++] = Left;
  New[NewCount++] = Middle;
  if (Right.Length != 0) New[NewCount++] = Right;
  const UINTN Removed = Last - First + 1;
  const UINTN Total = *Count - Removed + NewCount;
  // Checked before anything is moved, so a refusal leaves the list and *Count as they were. A span
  // inside one range of another type replaces one entry with three.
  if (Total > Capacity) {
    return RETURN_OUT_OF_RESOURCES;
  }
  if (NewCount > Removed) {
    // Growing copies from the end downwards, so no entry is overwritten before it has moved;
    // shrinking goes upwards for the same reason.
    for (UINTN Index = *Count; Index-- > Last + 1;) Ranges[Index + NewCount - Removed] = Ranges[Index];
  } else if (NewCount < Removed) {
    for (UINTN Index = Last + 1; Index < *Count; Index++) Ranges[Index - (Removed - NewCount)] = Ranges[Index];
  }
  for (UINTN Index = 0; Index < NewCount; Index++) Ranges[First + Index] = New[Index];
  *Count = Total;
  return RETURN_SUCCESS;
}

RETURN_STATUS MtrrRangeListUpdate(const MTRR_VARIABLE_SETTINGS *Variables, UINT32 VariableCount, UINT8 Width,
                                  UINT32 DefaultType, MTRR_MEMORY_RANGE *Ranges, UINTN Capacity, UINTN *Count) {
  if (Capacity == 0) return RETURN_OUT_OF_RESOURCES;
  Ranges[0] = {0, AddressMask(Width) + 1, DefaultType};
  *Count = 1;
  // Later passes overwrite earlier ones: write-back first, uncacheable last, so uncacheable wins
  // wherever registers overlap.
  for (UINTN Pass = 0; Pass < 3; Pass++) {
    for (UINT32 Index = 0; Index < VariableCount && Index < MTRR_NUMBER_OF_VARIABLE_MTRR; Index++) {
      const MTRR_VARIABLE_SETTING &Mtrr = Variables->Mtrr[Index];
      if ((Mtrr.Mask & MTRR_MASK_VALID) == 0) continue;
      const UINT32 Type = static_cast<UINT32>(Mtrr.Base & 0xFF);
      const BOOLEAN ThisPass = Pass == 0   ? Type == CacheWriteBack
                               : Pass == 1 ? Type != CacheWriteBack && Type != CacheUncacheable
                                           : Type == CacheUncacheable;
      if (!ThisPass) continue;
      const UINT64 Base = Mtrr.Base & PageMask(Width);
      // The clear mask bits give the size: with width 36, mask 0xF80000800 keeps 0xF80000000, its
      // complement is 0x7FFFFFFF, and one more makes 2 GiB. This takes the set mask bits to be
      // contiguous from the top.
      const UINT64 Length = (~(Mtrr.Mask & PageMask(Width)) & AddressMask(Width)) + 1;
      RETURN_STATUS Status = RangesSetType(Ranges, Count, Capacity, Base, Length, Type);
      if (Status != RETURN_SUCCESS && Status != RETURN_ALREADY_STARTED) return Status;
    }
  }
  return RETURN_SUCCESS;
}

UINT8 RangesTypeBitsAt(const MTRR_MEMORY_RANGE *Ranges, UINTN Count, UINT64 Base, UINT64 Length, UINT8 *TypeCount) {
  UINT8 Bits = 0;
  const UINT64 Limit = Base + Length;
  for (UINTN Index = 0; Index < Count; Index++) {
    const UINT64 First = Ranges[Index].BaseAddress;
    const UINT64 End = First + Ranges[Index].Length;
    // Both spans are half-open, so a range that merely touches Base or Limit does not count. A
    // span over UC and WB gives 0x41 and a count of 2.
    if (End > Base && First < Limit) Bits |= static_cast<UINT8>(1u << (Ranges[Index].Type & 7));
  }
  if (TypeCount != nullptr) *TypeCount = static_cast<UINT8>(__builtin_popcount(Bits));
  return Bits;
}

UINT8 TypeBitsHighest(UINT8 Bits) {
  ASSERT_TEXT(Bits != 0, "TypeBits != 0");
  // __builtin_clz is undefined for 0, hence the early return. For 0x41 the result is 31 - 25 = 6.
  if (Bits == 0) return 0;
  return static_cast<UINT8>(31 - __builtin_clz(Bits));
}

RETURN_STATUS MtrrEffectiveMap(const MTRR_SETTINGS *Settings, UINT32 VariableCount, UINT8 Width,
                               MTRR_MEMORY_RANGE *Ranges, UINTN Capacity, UINTN *Count) {
  RETURN_STATUS Status = MtrrRangeListUpdate(&Settings->Variables, VariableCount, Width,
                                             static_cast<UINT32>(Settings->MtrrDefType & 7), Ranges, Capacity, Count);
  if (Status != RETURN_SUCCESS) return Status == RETURN_OUT_OF_RESOURCES ? RETURN_BUFFER_TOO_SMALL : Status;
  if ((Settings->MtrrDefType & MTRR_DEF_TYPE_FIXED_ENABLE) == 0) return RETURN_SUCCESS;
  UINT64 Base = 0;
  for (UINTN MsrIndex = 0; MsrIndex < MTRR_NUMBER_OF_FIXED_MTRR; MsrIndex++) {
    const MTRR_FIXED_ENTRY &Entry = mMtrrLibFixedMtrrTable[MsrIndex];
    ASSERT_TEXT(Base == Entry.BaseAddress, "Base == mMtrrLibFixedMtrrTable[MsrIndex].BaseAddress");
    for (UINTN Byte = 0; Byte < 8; Byte++) {
      const UINT32 Type = static_cast<UINT32>((Settings->Fixed.Mtrr[MsrIndex] >> (8 * Byte)) & 0xFF);
      Status = RangesSetType(Ranges, Count, Capacity, Base, Entry.Length, Type);
      if (Status != RETURN_SUCCESS && Status != RETURN_ALREADY_STARTED) {
        return Status == RETURN_OUT_OF_RESOURCES ? RETURN_BUFFER_TOO_SMALL : Status;
      }
      Base += Entry.Length;
    }
  }
  ASSERT_TEXT(Base == 0x00100000, "Base == 0x00100000");
  return RETURN_SUCCESS;
}

}  // extern "C"
