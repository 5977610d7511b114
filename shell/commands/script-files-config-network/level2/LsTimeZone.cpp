// ls: moving a file time from its own time zone to the clock's.
#include "library/debug/DebugLib.h"
#include "shell/commands/script-files-config-network/level2/LsListing.h"

namespace {

constexpr UINT8 kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

BOOLEAN IsLeapYear(INTN Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }

// Days of Month (1..12) in Year.
INTN DaysInMonth(INTN Month, INTN Year) { return Month == 2 && IsLeapYear(Year) ? 29 : kMonthDays[Month - 1]; }

// Value / 60 or / 24 rounded towards minus infinity (the carry into the next larger unit).
INTN FloorDivide(INTN Value, INTN Divisor) {
  INTN Quotient = Value / Divisor;
  return Value % Divisor < 0 ? Quotient - 1 : Quotient;
}

}  // namespace

extern "C" VOID ConvertFileTimeZone(EFI_TIME *Time, INT16 LocalTimeZone) {
  ASSERT(Time->TimeZone >= -1440 && Time->TimeZone <= 1440);
  ASSERT(LocalTimeZone >= -1440 && LocalTimeZone <= 1440);
  ASSERT(Time->Month >= 1 && Time->Month <= 12);
  if (Time->TimeZone == LocalTimeZone || Time->Month < 1 || Time->Month > 12) {
    return;
  }
  // A UEFI time in zone Z reads UTC - Z (minutes), so the same moment in zone L reads Z - L
  // minutes later.
  INTN Minutes = (INTN)Time->Minute + ((INTN)Time->TimeZone - (INTN)LocalTimeZone);
  INTN Carry = FloorDivide(Minutes, 60);
  Time->Minute = (UINT8)(Minutes - 60 * Carry);

  INTN Hours = (INTN)Time->Hour + Carry;
  Carry = FloorDivide(Hours, 24);
  Time->Hour = (UINT8)(Hours - 24 * Carry);

  // The offset is at most 48 hours, so the day moves by at most one month.
  INTN Year = Time->Year;
  INTN Month = Time->Month;
  INTN Day = (INTN)Time->Day + Carry;
  if (Day > DaysInMonth(Month, Year)) {
    Day -= DaysInMonth(Month, Year);
    Month++;
  } else if (Day <= 0) {
    Month--;
    if (Month < 1) {
      Month = 12;
      Year--;
    }
    Day += DaysInMonth(Month, Year);
  }
  if (Month > 12) {
    Month = 1;
    Year++;
  }
  Time->Year = (UINT16)Year;
  Time->Month = (UINT8)Month;
  Time->Day = (UINT8)Day;
}
