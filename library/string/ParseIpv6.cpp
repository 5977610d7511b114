// IPv6 text: eight groups of up to four hex digits separated by ':', one "::" standing for
// the missing zero groups, optionally followed by "/prefix".
#include "library/string/StringInternal.h"
#include "library/string/StringLib.h"

namespace {

constexpr UINTN kAddressBytes = sizeof(EFI_IPv6_ADDRESS);
constexpr UINTN kNoCompression = kAddressBytes;
constexpr UINTN kMaxGroupDigits = 4;

// Reads one group of 1 to 4 hex digits at *Cursor; FALSE when it has more digits.
BOOLEAN ReadGroup(const CHAR16 **Cursor, UINT16 *Group) {
  UINTN Value = 0;
  UINTN Digits = 0;
  for (; IsHexDigitChar(LoadUnit(*Cursor)); (*Cursor)++) {
    if (Digits == kMaxGroupDigits) {
      return FALSE;
    }
    Value = (Value << 4) | HexCharValue(LoadUnit(*Cursor));
    Digits++;
  }
  *Group = (UINT16)Value;
  return TRUE;
}

}  // namespace

extern "C" {

EFI_STATUS ParseIpv6Str(const CHAR16 *String, EFI_IPv6_ADDRESS *Address, UINT8 *PrefixLength) {
  EFI_STATUS Status = CheckConverterArguments(String, Address, "(Address != ((void *) 0))");
  if (EFI_ERROR(Status)) {
    return Status;
  }

  UINT8 Read[kAddressBytes];
  UINTN AddressIndex = 0;
  UINTN CompressStart = kNoCompression;
  BOOLEAN ExpectPrefix = FALSE;
  UINTN Prefix = 128;
  const CHAR16 *Cursor = String;
  while (AddressIndex <= kAddressBytes) {
    // Where a group would start, a ':' opens the one "::": after a group its first ':' is
    // already behind us, at the very start both are read here.
    if (!IsHexDigitChar(LoadUnit(Cursor))) {
      if (LoadUnit(Cursor) != u':' || ExpectPrefix || CompressStart != kNoCompression ||
          AddressIndex == kAddressBytes) {
        return EFI_INVALID_PARAMETER;
      }
      CompressStart = AddressIndex;
      Cursor++;
      if (AddressIndex == 0) {
        if (LoadUnit(Cursor) != u':') {
          return EFI_INVALID_PARAMETER;
        }
        Cursor++;
      }
    }

    if (!IsHexDigitChar(LoadUnit(Cursor))) {
      // Right after "::": the end of the address, or a prefix.
      if (LoadUnit(Cursor) != u'/') {
        break;
      }
      if (CompressStart != AddressIndex) {
        return EFI_INVALID_PARAMETER;
      }
    } else if (ExpectPrefix) {
      CHAR16 *End;
      UINTN Value;
      if (EFI_ERROR(ParseDecimalStr(Cursor, &End, &Value)) || End == Cursor || Value > 128) {
        return EFI_INVALID_PARAMETER;
      }
      Prefix = Value;
      Cursor = End;
      break;
    } else {
      UINT16 Group;
      if (AddressIndex >= kAddressBytes || !ReadGroup(&Cursor, &Group)) {
        return EFI_INVALID_PARAMETER;
      }
      Read[AddressIndex] = (UINT8)(Group >> 8);
      Read[AddressIndex + 1] = (UINT8)Group;
      AddressIndex += 2;
    }

    CHAR16 Separator = LoadUnit(Cursor);
    if (Separator == u'/') {
      ExpectPrefix = TRUE;
    } else if (Separator != u':' || AddressIndex == kAddressBytes) {
      break;
    }
    Cursor++;
  }

  // A full address has no "::"; a shorter one needs it.
  if ((AddressIndex == kAddressBytes) != (CompressStart == kNoCompression) || LoadUnit(Cursor) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  UINTN Zeros = kAddressBytes - AddressIndex;
  for (UINTN Index = 0; Index < kAddressBytes; Index++) {
    if (Index < CompressStart) {
      Address->Addr[Index] = Read[Index];
    } else if (Index < CompressStart + Zeros) {
      Address->Addr[Index] = 0;
    } else {
      Address->Addr[Index] = Read[Index - Zeros];
    }
  }
  if (PrefixLength != nullptr) {
    *PrefixLength = (UINT8)Prefix;
  }
  return EFI_SUCCESS;
}

}  // extern "C"
