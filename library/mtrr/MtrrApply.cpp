// Setting one range to a cache type: the variable MTRRs recalculated for the part above 1 MiB,
// the fixed byte-ranges for the part below, over a copy of the settings that replaces the
// caller's only when everything worked.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/mtrr/MtrrInternal.h"

namespace {

UINT64 AddressMask(UINT8 Width) { return (1ULL << Width) - 1; }
UINT64 PageMask(UINT8 Width) { return AddressMask(Width) & ~0xFFFULL; }

BOOLEAN TypeAccepted(UINT32 Type) {
  return Type == CacheUncacheable || Type == CacheWriteCombining || Type == CacheWriteThrough || Type == CacheWriteBack;
}

RETURN_STATUS SetVariablePart(const MTRR_MACHINE *Machine, MTRR_SETTINGS *Work, UINT64 Base, UINT64 Limit, UINT32 Type,
                              UINT32 ReservedForOs, MTRR_MODIFIED *Modified) {
  const UINT8 Width = Machine->Width;
  const UINT32 Count = Machine->VariableCount;
  MTRR_MEMORY_RANGE Ranges[MTRR_MAX_WORKING_RANGES];
  UINTN RangeCount = 0;
  RETURN_STATUS Status = MtrrRangeListUpdate(&Work->Variables, Count, Width, static_cast<UINT32>(Work->MtrrDefType & 7),
                                             Ranges, MTRR_MAX_WORKING_RANGES, &RangeCount);
  ASSERT(Status == RETURN_SUCCESS);
  if (Status != RETURN_SUCCESS) return Status;
  ASSERT_TEXT(Count >= ReservedForOs,
              "OriginalVariableMtrrCount >= _gPcd_FixedAtBuild_PcdCpuNumberOfReservedVariableMtrrs");
  const UINT32 FirmwareCount = Count >= ReservedForOs ? Count - ReservedForOs : 0;
  ASSERT_TEXT(RangeCount <= 2 * FirmwareCount + 1, "WorkingRangeCount <= 2 * FirmwareVariableMtrrCount + 1");
  Status = RangesSetType(Ranges, &RangeCount, MTRR_MAX_WORKING_RANGES, 0, MTRR_FIXED_END, CacheUncacheable);
  if (Status != RETURN_SUCCESS && Status != RETURN_ALREADY_STARTED) return Status;
  const UINT64 VariableBase = Base > MTRR_FIXED_END ? Base : MTRR_FIXED_END;
  Status = RangesSetType(Ranges, &RangeCount, MTRR_MAX_WORKING_RANGES, VariableBase, Limit - VariableBase, Type);
  if (Status == RETURN_ALREADY_STARTED) return RETURN_SUCCESS;
  if (Status != RETURN_SUCCESS) return Status;

  MTRR_VARIABLE Calculated[MTRR_NUMBER_OF_VARIABLE_MTRR + 1];
  UINTN CalculatedCount = 0;
  Status = MtrrCalculateVariables(static_cast<UINT32>(Work->MtrrDefType & 7), 1ULL << (Width - 1), Ranges, RangeCount,
                                  Calculated, FirmwareCount + 1, &CalculatedCount);
  if (Status != RETURN_SUCCESS) return Status;
  // [0, 1 MiB) belongs to the fixed MTRRs.
  for (UINTN Index = 0; Index < CalculatedCount; Index++) {
    if (Calculated[Index].BaseAddress == 0 && Calculated[Index].Length == MTRR_FIXED_END) {
      ASSERT_TEXT(Calculated[Index].Type == CacheUncacheable, "WorkingVariableMtrr[Index].Type == CacheUncacheable");
      for (UINTN Next = Index + 1; Next < CalculatedCount; Next++) Calculated[Next - 1] = Calculated[Next];
      CalculatedCount--;
      break;
    }
  }
  if (CalculatedCount > FirmwareCount) return RETURN_OUT_OF_RESOURCES;

  BOOLEAN Placed[MTRR_NUMBER_OF_VARIABLE_MTRR + 1] = {};
  for (UINT32 Slot = 0; Slot < Count; Slot++) {
    MTRR_VARIABLE_SETTING &Mtrr = Work->Variables.Mtrr[Slot];
    if ((Mtrr.Mask & MTRR_MASK_VALID) == 0) continue;
    const UINT64 SlotBase = Mtrr.Base & PageMask(Width);
    const UINT64 SlotLength = (~(Mtrr.Mask & PageMask(Width)) & AddressMask(Width)) + 1;
    const UINT32 SlotType = static_cast<UINT32>(Mtrr.Base & 0xFF);
    BOOLEAN Kept = FALSE;
    for (UINTN Index = 0; Index < CalculatedCount && !Kept; Index++) {
      if (!Placed[Index] && Calculated[Index].BaseAddress == SlotBase && Calculated[Index].Length == SlotLength &&
          Calculated[Index].Type == SlotType) {
        Placed[Index] = TRUE;
        Kept = TRUE;
      }
    }
    if (!Kept) {
      Mtrr = {0, 0};
      Modified->Variable[Slot] = TRUE;
    }
  }
  UINT32 Slot = 0;
  for (UINTN Index = 0; Index < CalculatedCount; Index++) {
    if (Placed[Index]) continue;
    while (Slot < Count && (Work->Variables.Mtrr[Slot].Mask & MTRR_MASK_VALID) != 0) Slot++;
    ASSERT_TEXT(Slot < Count, "DstIndex < DstMtrrCount");
    if (Slot >= Count) return RETURN_OUT_OF_RESOURCES;
    const MTRR_VARIABLE &Mtrr = Calculated[Index];
    Work->Variables.Mtrr[Slot].Base = (Mtrr.BaseAddress & PageMask(Width)) | Mtrr.Type;
    Work->Variables.Mtrr[Slot].Mask = ((~(Mtrr.Length - 1)) & PageMask(Width)) | MTRR_MASK_VALID;
    Modified->Variable[Slot] = TRUE;
  }
  return RETURN_SUCCESS;
}

RETURN_STATUS SetFixedPart(MTRR_SETTINGS *Work, UINT64 Base, UINT64 Length, UINT32 Type, MTRR_MODIFIED *Modified) {
  UINT64 OrMasks[MTRR_NUMBER_OF_FIXED_MTRR] = {};
  UINT64 ClearMasks[MTRR_NUMBER_OF_FIXED_MTRR] = {};
  BOOLEAN Touched[MTRR_NUMBER_OF_FIXED_MTRR] = {};
  while (Length > 0) {
    UINTN MsrIndex = 0;
    while (MsrIndex < MTRR_NUMBER_OF_FIXED_MTRR &&
           !(Base >= mMtrrLibFixedMtrrTable[MsrIndex].BaseAddress &&
             Base < mMtrrLibFixedMtrrTable[MsrIndex].BaseAddress + 8ULL * mMtrrLibFixedMtrrTable[MsrIndex].Length)) {
      MsrIndex++;
    }
    ASSERT(MsrIndex != MTRR_NUMBER_OF_FIXED_MTRR);
    if (MsrIndex == MTRR_NUMBER_OF_FIXED_MTRR) return RETURN_UNSUPPORTED;
    const MTRR_FIXED_ENTRY &Entry = mMtrrLibFixedMtrrTable[MsrIndex];
    const UINT64 Offset = Base - Entry.BaseAddress;
    if (Offset % Entry.Length != 0) return RETURN_UNSUPPORTED;
    const UINT32 LeftByteShift = static_cast<UINT32>(Offset / Entry.Length);
    ASSERT_TEXT(LeftByteShift < 8, "LeftByteShift < 8");
    const UINT64 SubLength = static_cast<UINT64>(Entry.Length) * (8 - LeftByteShift);
    UINT32 RightByteShift = 0;
    if (Length >= SubLength) {
      Length -= SubLength;
      Base += SubLength;
    } else {
      if (Length % Entry.Length != 0) return RETURN_UNSUPPORTED;
      RightByteShift = 8 - LeftByteShift - static_cast<UINT32>(Length / Entry.Length);
      Length = 0;
    }
    for (UINT32 Byte = LeftByteShift; Byte < 8 - RightByteShift; Byte++) {
      ClearMasks[MsrIndex] |= 0xFFULL << (8 * Byte);
      OrMasks[MsrIndex] |= static_cast<UINT64>(Type) << (8 * Byte);
    }
    Touched[MsrIndex] = TRUE;
  }
  for (UINTN Index = 0; Index < MTRR_NUMBER_OF_FIXED_MTRR; Index++) {
    if (!Touched[Index]) continue;
    Work->Fixed.Mtrr[Index] = (Work->Fixed.Mtrr[Index] & ~ClearMasks[Index]) | OrMasks[Index];
    Modified->Fixed[Index] = TRUE;
  }
  return RETURN_SUCCESS;
}

}  // namespace

extern "C" RETURN_STATUS MtrrCalculateAttributes(const MTRR_MACHINE *Machine, MTRR_SETTINGS *Settings,
                                                 UINT64 BaseAddress, UINT64 Length, UINT32 Type, UINT32 ReservedForOs,
                                                 MTRR_MODIFIED *Modified) {
  MemZero(Modified, sizeof *Modified);
  if (Machine->VariableCount == 0 || Machine->VariableCount > MTRR_NUMBER_OF_VARIABLE_MTRR) {
    return RETURN_UNSUPPORTED;
  }
  if (Length == 0) return RETURN_INVALID_PARAMETER;
  const UINT8 Width = Machine->Width;
  const UINT64 Limit = BaseAddress + Length;
  if ((BaseAddress & ~PageMask(Width)) != 0 || Limit < BaseAddress ||
      ((Limit & ~PageMask(Width)) != 0 && Limit != AddressMask(Width) + 1)) {
    return RETURN_UNSUPPORTED;
  }
  if (!TypeAccepted(Type)) return RETURN_INVALID_PARAMETER;

  MTRR_SETTINGS Work = *Settings;
  MTRR_MODIFIED Changes = {};
  if (Limit > MTRR_FIXED_END) {
    RETURN_STATUS Status = SetVariablePart(Machine, &Work, BaseAddress, Limit, Type, ReservedForOs, &Changes);
    if (Status != RETURN_SUCCESS) return Status;
  }
  if (BaseAddress < MTRR_FIXED_END) {
    const UINT64 FixedLimit = Limit < MTRR_FIXED_END ? Limit : MTRR_FIXED_END;
    RETURN_STATUS Status = SetFixedPart(&Work, BaseAddress, FixedLimit - BaseAddress, Type, &Changes);
    if (Status != RETURN_SUCCESS) return Status;
  }
  BOOLEAN Any = FALSE;
  for (BOOLEAN Each : Changes.Fixed) Any = Any || Each;
  for (BOOLEAN Each : Changes.Variable) Any = Any || Each;
  if (Any) Work.MtrrDefType |= MTRR_DEF_TYPE_FIXED_ENABLE | MTRR_DEF_TYPE_ENABLE;
  *Settings = Work;
  *Modified = Changes;
  return RETURN_SUCCESS;
}
