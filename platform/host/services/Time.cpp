// GetTime/SetTime: the host's wall clock (or the virtual clock) plus an offset and a time zone
// kept in the variable store, so a time set by an image survives the run.
#include <ctime>

#include "platform/host/services/ServicesInternal.h"

namespace kapuhost::internal {
namespace {

// Derives the time from a clock plus a stored offset, without a running clock of its own.
// RtGetTime adds the two, splits the sum into days and seconds of the day, and gets the date from
// CivilFromDays. RtSetTime goes the other way through DaysFromCivil and stores the difference from
// WallClockNs. Time zone and daylight flags are stored and handed back, but neither direction
// shifts the time by them.
constexpr int64_t kNsPerSecond = 1000000000LL;
// As 2047 it lies outside the range of -1440 to 1440 minutes, so IsValidTime has to admit it
// separately.
constexpr INT16 kUnspecifiedTimeZone = 0x07FF;

int64_t WallClockNs() {
  if (ClockIsVirtual()) {
    // Virtual nanoseconds are counted from 1970-01-01, just like the real-time clock.
    return static_cast<int64_t>(NowNs());
  }
  timespec Now{};
  clock_gettime(CLOCK_REALTIME, &Now);
  return static_cast<int64_t>(Now.tv_sec) * kNsPerSecond + Now.tv_nsec;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (era arithmetic).
int64_t DaysFromCivil(int64_t Year, unsigned Month, unsigned Day) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  Year -= Month <= 2;
  // Division truncates towards zero, so negative years are shifted first to round down: -1 becomes
  // -400 / 400 = -1.
  int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
  unsigned YearOfEra = static_cast<unsigned>(Year - Era * 400);
  // Months count from March as 0, and (153 * m + 2) / 5 is the number of days before month m: 0
  // for March, 31 for April.
  unsigned DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
  unsigned DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  // For 1970-01-01 the era is 4 and DayOfEra is 135080; 4 * 146097 + 135080 - 719468 = 0.
  return Era * 146097 + static_cast<int64_t>(DayOfEra) - 719468;
}

void CivilFromDays(int64_t Days, int64_t *Year, unsigned *Month, unsigned *Day) {
  Days += 719468;
  int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  unsigned DayOfEra = static_cast<unsigned>(Days - Era * 146097);
  // Takes out the leap days so that dividing by 365 gives the year. The last term matters on an
  // era's final day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  unsigned YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  unsigned DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  unsigned MonthIndex = (5 * DayOfYear + 2) / 153;
  *Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
  *Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
  *Year = static_cast<int64_t>(YearOfEra) + Era * 400 + (*Month <= 2);
}

unsigned DaysInMonth(unsigned Year, unsigned Month) {
  static const unsigned Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  // Month must be 1 to 12; IsValidTime checks that before it calls here.
  return Month == 2 && Leap ? 29 : Days[Month - 1];
}

bool IsValidTime(const EFI_TIME &Time) {
  if (Time.Year < 1900 || Time.Year > 9999 || Time.Month < 1 || Time.Month > 12) {
    return false;
  }
  if (Time.Day < 1 || Time.Day > DaysInMonth(Time.Year, Time.Month)) {
    return false;
  }
  if (Time.Hour > 23 || Time.Minute > 59 || Time.Second > 59 || Time.Nanosecond > 999999999) {
    return false;
  }
  if (Time.TimeZone != kUnspecifiedTimeZone && (Time.TimeZone < -1440 || Time.TimeZone > 1440)) {
    return false;
  }
  return (Time.Daylight & ~0x03) == 0;  // EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT
}

}  // namespace

EFI_STATUS EFIAPI RtGetTime(EFI_TIME *Time, EFI_TIME_CAPABILITIES *Capabilities) {
  if (Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const StoreSettings &Store = Settings();
  int64_t Ns = WallClockNs() + Store.TimeOffsetNs;
  // Rounds down before 1970 as well. For Ns = -1, Seconds is -1, Days is -1 and SecondOfDay is
  // 86399, which reads as 23:59:59 on 1969-12-31.
  int64_t Seconds = Ns >= 0 ? Ns / kNsPerSecond : -((-Ns + kNsPerSecond - 1) / kNsPerSecond);
  int64_t Days = Seconds >= 0 ? Seconds / 86400 : -((-Seconds + 86399) / 86400);
  int64_t SecondOfDay = Seconds - Days * 86400;
  int64_t Year = 0;
  unsigned Month = 0, Day = 0;
  CivilFromDays(Days, &Year, &Month, &Day);
  // Tested before the year is narrowed to 16 bits and before Time is written, so a failed call
  // leaves the caller's struct as it was.
  if (Year < 1900 || Year > 9999) {
    return EFI_DEVICE_ERROR;
  }
  *Time = EFI_TIME{};
  Time->Year = static_cast<UINT16>(Year);
  Time->Month = static_cast<UINT8>(Month);
  Time->Day = static_cast<UINT8>(Day);
  Time->Hour = static_cast<UINT8>(SecondOfDay / 3600);
  Time->Minute = static_cast<UINT8>(SecondOfDay / 60 % 60);
  Time->Second = static_cast<UINT8>(SecondOfDay % 60);
  Time->Nanosecond = 0;  // a one-second clock, as the capabilities say
  Time->TimeZone = Store.TimeZone;
  Time->Daylight = Store.Daylight;
  if (Capabilities != nullptr) {
    Capabilities->Resolution = 1;
    Capabilities->Accuracy = 50000000;  // 50 ppm
    Capabilities->SetsToZero = FALSE;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RtSetTime(EFI_TIME *Time) {
  if (Time == nullptr || !IsValidTime(*Time)) {
    return EFI_INVALID_PARAMETER;
  }
  int64_t Seconds =
      DaysFromCivil(Time->Year, Time->Month, Time->Day) * 86400 + Time->Hour * 3600 + Time->Minute * 60 + Time->Second;
  StoreSettings &Store = Settings();
  // Store is a reference to the live settings, so a copy is needed to put them back if persisting
  // fails.
  StoreSettings Previous = Store;
  Store.TimeOffsetNs = Seconds * kNsPerSecond + Time->Nanosecond - WallClockNs();
  Store.TimeZone = Time->TimeZone;
  Store.Daylight = Time->Daylight;
  if (!PersistSettings()) {
    Store = Previous;
    return EFI_DEVICE_ERROR;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI RtGetWakeupTime(BOOLEAN *Enabled, BOOLEAN *Pending, EFI_TIME *Time) {
  // Null pointers are reported ahead of the unsupported answer.
  if (Enabled == nullptr || Pending == nullptr || Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI RtSetWakeupTime(BOOLEAN Enable, EFI_TIME *Time) { return EFI_UNSUPPORTED; }

}  // namespace kapuhost::internal
