// Date: bits 15-9 years since 1980, 8-5 month, 4-0 day. Time: 15-11 hour, 10-5 minute,
// 4-0 seconds / 2.
#include "platform/host/storage/fat/FatTime.h"

namespace kapuhost::fat {

namespace {

// Converts between packed FAT date and time words and EFI_TIME. Reading unpacks the bit fields and
// leaves the zone unspecified. Writing first rejects impossible dates with the help of the
// leap-year functions, then clamps the year and packs. IsZeroTime stands apart: it recognises the
// all-zero time, which the packing function refuses because month 0 fails its check.
bool LeapYear(unsigned Year) { return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0; }
unsigned DaysIn(unsigned Year, unsigned Month) {
  static constexpr uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return Month == 2 && LeapYear(Year) ? 29 : kDays[Month - 1];
}

}  // namespace

EFI_TIME FatToEfiTime(uint16_t Date, uint16_t Time, uint8_t Tenths) {
  EFI_TIME When{};
  When.TimeZone = kUnspecifiedTimeZone;
  if (Date == 0) return When;
  When.Year = uint16_t(1980 + (Date >> 9));
  When.Month = uint8_t((Date >> 5) & 0x0F);
  When.Day = uint8_t(Date & 0x1F);
  When.Hour = uint8_t(Time >> 11);
  When.Minute = uint8_t((Time >> 5) & 0x3F);
  When.Second = uint8_t((Time & 0x1F) * 2);
  // The odd second lives only in this field: 125 adds 1 second and 250000000 ns. Values of 200 and
  // more are ignored.
  if (Tenths < 200) {
    When.Second = uint8_t(When.Second + Tenths / 100);
    When.Nanosecond = uint32_t(Tenths % 100) * 10000000u;
  }
  return When;
}

bool EfiToFatTime(const EFI_TIME &When, uint16_t &Date, uint16_t &Time, uint8_t *Tenths) {
  // The month is checked first because DaysIn indexes its table with Month - 1.
  if (When.Month < 1 || When.Month > 12 || When.Day < 1 || When.Day > DaysIn(When.Year, When.Month) || When.Hour > 23 ||
      When.Minute > 59 || When.Second > 59 || When.Nanosecond > 999999999) {
    return false;
  }
  if (When.Year < 1980) {
    Date = (1 << 5) | 1;
    Time = 0;
    if (Tenths) *Tenths = 0;
    return true;
  }
  if (When.Year > 2107) {
    Date = uint16_t((127 << 9) | (12 << 5) | 31);
    Time = uint16_t((23 << 11) | (59 << 5) | 29);
    if (Tenths) *Tenths = 100;
    return true;
  }
  Date = uint16_t(((When.Year - 1980) << 9) | (When.Month << 5) | When.Day);
  Time = uint16_t((When.Hour << 11) | (When.Minute << 5) | (When.Second / 2));
  // A time of 31.25 s gives 15 in the Time word and 125 here.
  if (Tenths) *Tenths = uint8_t((When.Second % 2) * 100 + When.Nanosecond / 10000000u);
  return true;
}

bool IsZeroTime(const EFI_TIME &When) {
  return When.Year == 0 && When.Month == 0 && When.Day == 0 && When.Hour == 0 && When.Minute == 0 && When.Second == 0 &&
         When.Nanosecond == 0;
}

}  // namespace kapuhost::fat
