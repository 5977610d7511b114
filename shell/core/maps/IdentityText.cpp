// The identity text of a consistent name: node values written alternately with letters and with
// digits, so that neighbouring values stay apart without separators.
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "shell/core/maps/ConsistentInternal.h"

namespace {

BOOLEAN IsHexLetter(CHAR16 Char, CHAR16 *Offset) {
  if (Char >= u'a' && Char <= u'f') {
    *Offset = (CHAR16)(Char - u'a');
    return TRUE;
  }
  if (Char >= u'A' && Char <= u'F') {
    *Offset = (CHAR16)(Char - u'A');
    return TRUE;
  }
  return FALSE;
}

}  // namespace

extern "C" {

EFIAPI EFI_STATUS PoolTextAppend(POOL_TEXT *Text, const CHAR16 *Format, ...) {
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  // The whole formatted text is kept: a cut would let two long identities share one name.
  CHAR16 *Grown = PoolAppendVPrint(Text->Text, Format, Marker);
  PRINT_VA_END(Marker);
  if (Grown == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (Text->Text != nullptr) {
    PoolFree(Text->Text);
  }
  Text->Text = Grown;
  Text->Size = StrSize(Grown);
  return EFI_SUCCESS;
}

EFI_STATUS AppendIdentityText(MAPPING_ITEM *MappingItem, const CHAR16 *Str) {
  ASSERT_TEXT(Str != nullptr && MappingItem != nullptr, "Str != ((void *) 0) && MappingItem != ((void *) 0)");
  if (Str == nullptr || MappingItem == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Each character becomes at most two; everything but hexadecimal digits is dropped.
  CHAR16 *Converted = (CHAR16 *)PoolAllocateZeroed((2 * StrLen(Str) + 1) * sizeof(CHAR16));
  if (Converted == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Length = 0;
  for (const CHAR16 *Char = Str; *Char != 0; Char++) {
    CHAR16 Offset = 0;
    BOOLEAN Letter = IsHexLetter(*Char, &Offset);
    BOOLEAN Digit = *Char >= u'0' && *Char <= u'9';
    if (MappingItem->NextIsNumber) {
      if (*Char == u'1') {
        Converted[Length++] = u'1';
        Converted[Length++] = u'6';
      } else if (Digit) {
        Converted[Length++] = *Char;
      } else if (Letter) {
        Converted[Length++] = u'1';
        Converted[Length++] = (CHAR16)(u'0' + Offset);
      }
    } else if (Digit) {
      Converted[Length++] = (CHAR16)(u'a' + (*Char - u'0'));
    } else if (Letter) {
      Converted[Length++] = (CHAR16)(u'k' + Offset);
    }
  }
  EFI_STATUS Status = Length == 0 ? EFI_SUCCESS : PoolTextAppend(&MappingItem->IdentityText, u"%s", Converted);
  PoolFree(Converted);
  if (!EFI_ERROR(Status)) {
    MappingItem->NextIsNumber = !MappingItem->NextIsNumber;
  }
  return Status;
}

EFI_STATUS AppendIdentityLetters(POOL_TEXT *Text, UINT64 Value) {
  if (Value >= 25) {
    EFI_STATUS Status = AppendIdentityLetters(Text, Value / 25);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return PoolTextAppend(Text, u"%c", (UINTN)(u'a' + Value % 25));
}

EFI_STATUS AppendIdentityNumber(MAPPING_ITEM *MappingItem, UINT64 Value) {
  ASSERT_TEXT(MappingItem != nullptr, "MappingItem != ((void *) 0)");
  if (MappingItem == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Digits are written as a signed 64-bit number, so a value with its top bit set shows a '-'.
  EFI_STATUS Status = MappingItem->NextIsNumber ? PoolTextAppend(&MappingItem->IdentityText, u"%ld", (INT64)Value)
                                                : AppendIdentityLetters(&MappingItem->IdentityText, Value);
  if (!EFI_ERROR(Status)) {
    MappingItem->NextIsNumber = !MappingItem->NextIsNumber;
  }
  return Status;
}

}  // extern "C"
