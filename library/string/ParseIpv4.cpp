// Dotted-decimal IPv4 text "a.b.c.d", optionally followed by "/prefix".
#include "library/string/StringInternal.h"
#include "library/string/StringLib.h"

namespace {

BOOLEAN StartsWithDigit(const CHAR16 *Text) {
  CHAR16 Char = LoadUnit(Text);
  return Char >= u'0' && Char <= u'9';
}

// Reads a decimal number that starts with a digit and is at most Limit; moves *Cursor past it.
BOOLEAN ReadBoundedDecimal(const CHAR16 **Cursor, UINTN Limit, UINTN *Value) {
  // ParseDecimalStr skips blanks and leading zeros and reports success with 0 when no digit
  // follows. Without this test "1. 2.3.4" would pass, and "1..2.3" would read its empty second
  // octet as 0.
  if (!StartsWithDigit(*Cursor)) {
    return FALSE;
  }
  CHAR16 *End;
  // Leading zeros do not count against Limit, so "010" gives 10. A number too large for UINTN
  // comes back as an error.
  if (EFI_ERROR(ParseDecimalStr(*Cursor, &End, Value)) || *Value > Limit) {
    return FALSE;
  }
  *Cursor = End;
  return TRUE;
}

}  // namespace

extern "C" {

EFI_STATUS ParseIpv4Str(const CHAR16 *String, EFI_IPv4_ADDRESS *Address, UINT8 *PrefixLength) {
  EFI_STATUS Status = CheckConverterArguments(String, Address, "(Address != ((void *) 0))");
  if (EFI_ERROR(Status)) {
    return Status;
  }

  EFI_IPv4_ADDRESS Local;
  const CHAR16 *Cursor = String;
  for (UINTN Index = 0; Index < ARRAY_SIZE(Local.Addr); Index++) {
    if (Index > 0) {
      if (LoadUnit(Cursor) != u'.') {
        return EFI_INVALID_PARAMETER;
      }
      Cursor++;
    }
    UINTN Octet;
    if (!ReadBoundedDecimal(&Cursor, 255, &Octet)) {
      return EFI_INVALID_PARAMETER;
    }
    Local.Addr[Index] = (UINT8)Octet;
  }
  UINTN Prefix = 32;
  if (LoadUnit(Cursor) == u'/') {
    Cursor++;
    if (!ReadBoundedDecimal(&Cursor, 32, &Prefix)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  // Refuses leftovers such as the ".5" in "1.2.3.4.5".
  if (LoadUnit(Cursor) != 0) {
    return EFI_INVALID_PARAMETER;
  }
  *Address = Local;
  if (PrefixLength != nullptr) {
    *PrefixLength = (UINT8)Prefix;
  }
  return EFI_SUCCESS;
}

}  // extern "C"
