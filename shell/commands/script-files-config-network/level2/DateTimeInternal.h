// What date, time and timezone share: the digit-string check, the field reader and the table of
// time zones that timezone lists and accepts.
#pragma once

#include "Uefi/Uefi.h"

extern "C" {

// TRUE when Text (after one '-' when AllowLeadingMinus) starts with a digit, holds only digits
// and Separator, and between MinCount and MaxCount separators.
BOOLEAN IsSeparatedDigitString(const CHAR16 *Text, CHAR16 Separator, UINTN MinCount, UINTN MaxCount,
                               BOOLEAN AllowLeadingMinus);

// Reads the decimal field at *Text up to Separator (or the end), moving *Text past it. FALSE for
// an empty field or one above Maximum, so a large number is refused, never cut to its low bits.
BOOLEAN DateTimeReadField(const CHAR16 **Text, CHAR16 Separator, UINT32 Maximum, UINT32 *Value);

}  // extern "C"

// EFI_TIME.TimeZone of local time (EFI_UNSPECIFIED_TIMEZONE).
inline constexpr INT16 kDateTimeLocalZone = 2047;

// One row of the time-zone table: the zone (local = UTC minus TimeZone minutes) and the id of its
// description.
struct TIME_ZONE_ROW {
  INT16 TimeZone;
  UINT16 StringId;
};

// The 36 rows in the order timezone -l lists them, the local zone last.
extern const TIME_ZONE_ROW gTimeZoneTable[];
extern const UINTN gTimeZoneTableCount;

// The row of Zone; NULL when the table has none.
const TIME_ZONE_ROW *TimeZoneFind(INT16 Zone);
