// date, time and timezone through the runner over kapu-host's runtime clock (virtual: it starts at
// 01/01/1970 00:00:00 in local time and moves only when something waits), checking what they print,
// "lasterror" and what the clock holds afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/globals/UefiGlobals.h"
#include "shell/core/redirect/RedirectTestSupport.h"

namespace {

using redirecttest::LineCase;

// What the clock holds.
struct ClockState {
  // The cases fill this structure by position, so the order of the fields must not change: {2024,
  // 3, 9, 17, 4, 5, -60, 1} is 9 March 2024, 17:04:05, one hour east of UTC, with daylight value
  // 1.
  UINT16 Year;
  UINT8 Month, Day, Hour, Minute, Second;
  // Minutes with the UEFI sign, local = UTC - TimeZone, so zones east of UTC are negative: -60 is
  // shown as UTC+01:00 and 480 as UTC-08:00.
  INT16 TimeZone;
  // The UEFI daylight bits: 1 means the zone is affected by daylight saving, 2 that the time has
  // been adjusted for it, so 3 is both.
  UINT8 Daylight;
};

// A command line, what it prints and leaves in "lasterror", and the clock afterwards.
struct ClockCase {
  std::u16string Line;
  // Compared with the whole output, line ends included; an empty string means the command must
  // print nothing.
  std::string Output;
  std::u16string LastError;
  // Checked after commands that only show something and after refused ones too, which proves that
  // they left the clock alone.
  ClockState After;
};

// Set and Now go straight to the runtime services instead of through the commands, so a command's
// own parsing or formatting cannot hide a wrong value in the clock.
class DateTimeCommandsTest : public redirecttest::RedirectTest {
 protected:
  ClockState Now() {
    EFI_TIME Time{};
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(gRT->GetTime(&Time, nullptr), EFI_SUCCESS);
    return {Time.Year, Time.Month, Time.Day, Time.Hour, Time.Minute, Time.Second, Time.TimeZone, Time.Daylight};
  }
  void Set(const ClockState &State) {
    // Zeroed first, so the fields that ClockState does not carry, such as the nanoseconds, are set
    // to 0.
    EFI_TIME Time{};
    Time.Year = State.Year;
    Time.Month = State.Month;
    Time.Day = State.Day;
    Time.Hour = State.Hour;
    Time.Minute = State.Minute;
    Time.Second = State.Second;
    Time.TimeZone = State.TimeZone;
    Time.Daylight = State.Daylight;
    // A failure here leaves Set but not the calling test, which would go on with the clock it had
    // before.
    ASSERT_EQ(gRT->SetTime(&Time), EFI_SUCCESS);
  }
  // Runs the cases in order (each one starts from the clock the last left).
  void Check(const std::vector<ClockCase> &Cases) {
    for (const ClockCase &Case : Cases) {
      // Names the command line in a failure message, since the cases share the same comparisons.
      SCOPED_TRACE(testsupport::Narrow(Case.Line));
      RunWithoutLeak(Case.Line);
      EXPECT_EQ(Bed.Output(), Case.Output);
      EXPECT_EQ(Bed.Variable(u"lasterror"), Case.LastError);
      // One reading serves all the comparisons below, and comparing field by field shows which one
      // went wrong.
      ClockState After = Now();
      EXPECT_EQ(After.Year, Case.After.Year);
      EXPECT_EQ(After.Month, Case.After.Month);
      EXPECT_EQ(After.Day, Case.After.Day);
      EXPECT_EQ(After.Hour, Case.After.Hour);
      EXPECT_EQ(After.Minute, Case.After.Minute);
      EXPECT_EQ(After.Second, Case.After.Second);
      EXPECT_EQ(After.TimeZone, Case.After.TimeZone);
      EXPECT_EQ(After.Daylight, Case.After.Daylight);
    }
  }
};

// The UEFI value for an unspecified time zone, which these commands show as LOCAL.
constexpr INT16 kLocal = 2047;

TEST_F(DateTimeCommandsTest, DateShowsAndSetsTheDateKeepingTheTimeOfDay) {
  // The time, zone and daylight value are all nonzero, so a date command that cleared one of them
  // would be noticed.
  Set({2024, 3, 9, 17, 4, 5, -60, 1});
  // Years 98, 97 and 0 become 1998, 2097 and 2000. 2/30/2024 fits the field limits in SetDate, so
  // it is the clock's SetTime that refuses it. 65572 is 65536 + 36: cut to 16 bits it would pass
  // as the year 36, and so as 2036.
  Check({
      {u"date", "03/09/2024\r\n", u"0x0", {2024, 3, 9, 17, 4, 5, -60, 1}},
      {u"date -sfo",
       "ShellCommand,\"date\"\r\nDate,\"09\",\"03\",\"2024\"\r\n",
       u"0x0",
       {2024, 3, 9, 17, 4, 5, -60, 1}},
      {u"date 8/4/98", "", u"0x0", {1998, 8, 4, 17, 4, 5, -60, 1}},
      {u"date 8/4/97", "", u"0x0", {2097, 8, 4, 17, 4, 5, -60, 1}},
      {u"date 12/31/0", "", u"0x0", {2000, 12, 31, 17, 4, 5, -60, 1}},
      {u"date 02/29/2024", "", u"0x0", {2024, 2, 29, 17, 4, 5, -60, 1}},
      // Refused, the date as it was: no such day, too few separators, another separator, an
      // empty field, a month whose low bits would make a valid one (264 = 256 + 8), two dates.
      {u"date 2/30/2024", "date: Invalid argument - '2/30/2024'\r\n", u"0x2", {2024, 2, 29, 17, 4, 5, -60, 1}},
      {u"date 8/4", "date: Invalid argument - '8/4'\r\n", u"0x2", {2024, 2, 29, 17, 4, 5, -60, 1}},
      {u"date 8-4-2024", "date: Invalid argument - '8-4-2024'\r\n", u"0x2", {2024, 2, 29, 17, 4, 5, -60, 1}},
      {u"date 8//2024", "date: Invalid argument - '8//2024'\r\n", u"0x2", {2024, 2, 29, 17, 4, 5, -60, 1}},
      {u"date 264/4/2024", "date: Invalid argument - '264/4/2024'\r\n", u"0x2", {2024, 2, 29, 17, 4, 5, -60, 1}},
      {u"date 1/1/65572", "date: Invalid argument - '1/1/65572'\r\n", u"0x2", {2024, 2, 29, 17, 4, 5, -60, 1}},
      {u"date 1/1/2024 2/2/2024", "date: Too many arguments.\r\n", u"0x2", {2024, 2, 29, 17, 4, 5, -60, 1}},
      {u"date -x", "date: Unknown flag - '-x'\r\n", u"0x2", {2024, 2, 29, 17, 4, 5, -60, 1}},
  });
}

TEST_F(DateTimeCommandsTest, TimeShowsTheZoneAndDaylightAndSetsWhatIsGiven) {
  // No Set comes first, so this depends on the clock's starting state. Changing the zone relabels
  // the time without shifting it: 07:04:05 stays while -tz 60 stores -60, -480 stores 480 and +330
  // stores -330, shown as +05:30 because 330 = 5 * 60 + 30. Without a value, -d adds the daylight
  // text to what is shown.
  Check({
      {u"time", "00:00:00 (LOCAL)\r\n", u"0x0", {1970, 1, 1, 0, 0, 0, kLocal, 0}},
      {u"time 17:04", "", u"0x0", {1970, 1, 1, 17, 4, 0, kLocal, 0}},
      {u"time 7:4:5", "", u"0x0", {1970, 1, 1, 7, 4, 5, kLocal, 0}},
      // -tz is minutes east of UTC; the clock keeps the UEFI sign (local = UTC - TimeZone).
      {u"time -tz 60 -d 1", "", u"0x0", {1970, 1, 1, 7, 4, 5, -60, 1}},
      {u"time", "07:04:05 (UTC+01:00)\r\n", u"0x0", {1970, 1, 1, 7, 4, 5, -60, 1}},
      {u"time -d", "07:04:05 (UTC+01:00) DST: Affected\r\n", u"0x0", {1970, 1, 1, 7, 4, 5, -60, 1}},
      {u"time -tz -480 -d 3", "", u"0x0", {1970, 1, 1, 7, 4, 5, 480, 3}},
      {u"time -d", "07:04:05 (UTC-08:00) DST: Affected and Adjusted\r\n", u"0x0", {1970, 1, 1, 7, 4, 5, 480, 3}},
      {u"time -tz +330 -d 0", "", u"0x0", {1970, 1, 1, 7, 4, 5, -330, 0}},
      {u"time -d", "07:04:05 (UTC+05:30) DST: Not Affected\r\n", u"0x0", {1970, 1, 1, 7, 4, 5, -330, 0}},
      {u"time -tz 0", "", u"0x0", {1970, 1, 1, 7, 4, 5, 0, 0}},
      {u"time", "07:04:05 (UTC+00:00)\r\n", u"0x0", {1970, 1, 1, 7, 4, 5, 0, 0}},
      {u"time -tz _LOCAL", "", u"0x0", {1970, 1, 1, 7, 4, 5, kLocal, 0}},
      // 2047 is local time too, not an offset to negate and refuse.
      {u"time -tz 60", "", u"0x0", {1970, 1, 1, 7, 4, 5, -60, 0}},
      {u"time -tz 2047", "", u"0x0", {1970, 1, 1, 7, 4, 5, kLocal, 0}},
  });
}

TEST_F(DateTimeCommandsTest, TimeRefusesBadValuesAndLeavesTheClock) {
  Set({2024, 5, 6, 10, 20, 30, -60, 1});
  // Every case below is refused, so they all expect this same state; a partial change by one would
  // also show up in those after it.
  const ClockState Kept = {2024, 5, 6, 10, 20, 30, -60, 1};
  // The offsets 1500 and -1441 lie outside the UEFI range of -1440 to 1440 minutes, the second by
  // just one. 24:00 and 12:60 are likewise one past the last valid hour and minute. 256:00 would
  // turn into midnight if the hour were cut to 8 bits.
  Check({
      {u"time -tz 1500", "time: Bad value - '1500' for flag - '-tz'\r\n", u"0x2", Kept},
      {u"time -tz -1441", "time: Bad value - '-1441' for flag - '-tz'\r\n", u"0x2", Kept},
      {u"time -tz abc", "time: Bad value - 'abc' for flag - '-tz'\r\n", u"0x2", Kept},
      {u"time -tz --5", "time: Bad value - '--5' for flag - '-tz'\r\n", u"0x2", Kept},
      {u"time -d 2", "time: Bad value - '2' for flag - '-d'\r\n", u"0x2", Kept},
      {u"time -d 4", "time: Bad value - '4' for flag - '-d'\r\n", u"0x2", Kept},
      // 256 is no 0: the whole number counts, not its low bits.
      {u"time -d 256", "time: Bad value - '256' for flag - '-d'\r\n", u"0x2", Kept},
      {u"time -d -1", "time: Bad value - '-1' for flag - '-d'\r\n", u"0x2", Kept},
      // Both values are checked before anything is set.
      {u"time 11:00 -tz 1500 -d 2",
       "time: Bad value - '1500' for flag - '-tz'\r\ntime: Bad value - '2' for flag - '-d'\r\n", u"0x2", Kept},
      {u"time 7:4:5:6", "time: Invalid argument - '7:4:5:6'\r\n", u"0x2", Kept},
      {u"time 17", "time: Invalid argument - '17'\r\n", u"0x2", Kept},
      {u"time 24:00", "time: Invalid argument - '24:00'\r\n", u"0x2", Kept},
      {u"time 256:00", "time: Invalid argument - '256:00'\r\n", u"0x2", Kept},
      {u"time 12:60", "time: Invalid argument - '12:60'\r\n", u"0x2", Kept},
      {u"time 1:2 3:4", "time: Too many arguments.\r\n", u"0x2", Kept},
  });
}

TEST_F(DateTimeCommandsTest, TimeZoneShowsListsAndSetsZonesOfItsTable) {
  // The sign covers the minutes as well as the hours: -03:30 stores 3 * 60 + 30 = 210, and 14:00
  // stores -840. That last zone is what the refused cases must leave in place. 15:00 is 900
  // minutes, within the UEFI range but not in the table, and 05:256 cut to 8 bits would become
  // 05:00.
  Check({
      {u"timezone", "LOCAL\r\n", u"0x0", {1970, 1, 1, 0, 0, 0, kLocal, 0}},
      {u"timezone -f", "LOCAL    , Local Time\r\n", u"0x0", {1970, 1, 1, 0, 0, 0, kLocal, 0}},
      {u"timezone -s -05:00", "", u"0x0", {1970, 1, 1, 0, 0, 0, 300, 0}},
      {u"timezone", "UTC-05:00\r\n", u"0x0", {1970, 1, 1, 0, 0, 0, 300, 0}},
      {u"timezone -f",
       "UTC-05:00, Bogota, Lima, Quito, Eastern Time(US & Canada)\r\n",
       u"0x0",
       {1970, 1, 1, 0, 0, 0, 300, 0}},
      {u"timezone -s 05:30", "", u"0x0", {1970, 1, 1, 0, 0, 0, -330, 0}},
      {u"timezone", "UTC+05:30\r\n", u"0x0", {1970, 1, 1, 0, 0, 0, -330, 0}},
      {u"timezone -s -03:30", "", u"0x0", {1970, 1, 1, 0, 0, 0, 210, 0}},
      {u"timezone -s 00:00", "", u"0x0", {1970, 1, 1, 0, 0, 0, 0, 0}},
      {u"timezone", "UTC+00:00\r\n", u"0x0", {1970, 1, 1, 0, 0, 0, 0, 0}},
      {u"timezone -s _local", "", u"0x0", {1970, 1, 1, 0, 0, 0, kLocal, 0}},
      {u"timezone -s 14:00", "", u"0x0", {1970, 1, 1, 0, 0, 0, -840, 0}},
      // Refused, the zone as it was: not in the table, no ':', minutes whose low bits are 0
      // (256), too many separators, a positional word, -s with -l or -f, -s alone.
      {u"timezone -s 05:15", "timezone: Invalid argument - '05:15'\r\n", u"0x2", {1970, 1, 1, 0, 0, 0, -840, 0}},
      {u"timezone -s 5", "timezone: Invalid argument - '5'\r\n", u"0x2", {1970, 1, 1, 0, 0, 0, -840, 0}},
      {u"timezone -s 05:256", "timezone: Invalid argument - '05:256'\r\n", u"0x2", {1970, 1, 1, 0, 0, 0, -840, 0}},
      {u"timezone -s 1:00:00", "timezone: Invalid argument - '1:00:00'\r\n", u"0x2", {1970, 1, 1, 0, 0, 0, -840, 0}},
      {u"timezone -s 15:00", "timezone: Invalid argument - '15:00'\r\n", u"0x2", {1970, 1, 1, 0, 0, 0, -840, 0}},
      {u"timezone x", "timezone: Too many arguments.\r\n", u"0x2", {1970, 1, 1, 0, 0, 0, -840, 0}},
      {u"timezone -s 01:00 -l", "timezone: Invalid argument - '-l or -f'\r\n", u"0x2", {1970, 1, 1, 0, 0, 0, -840, 0}},
      {u"timezone -f -s 01:00", "timezone: Invalid argument - '-l or -f'\r\n", u"0x2", {1970, 1, 1, 0, 0, 0, -840, 0}},
      {u"timezone -s", "timezone: Missing argument for flag - '-s'\r\n", u"0x2", {1970, 1, 1, 0, 0, 0, -840, 0}},
  });
}

TEST_F(DateTimeCommandsTest, TimeZoneOutsideTheTableIsShownWithoutDescription) {
  // Set directly, because "timezone -s" accepts only zones of its table and would refuse 01:15.
  // The stored -75 is 75 minutes east of UTC.
  Set({2024, 1, 2, 3, 4, 5, -75, 0});
  // The offset is worked out from the clock's value even when the table has no entry for it. The
  // text about missing information ends without a line end, unlike a table description.
  Check({
      {u"timezone", "UTC+01:15\r\n", u"0x0", {2024, 1, 2, 3, 4, 5, -75, 0}},
      {u"timezone -f", "UTC+01:15\r\nNo additional information known.", u"0x0", {2024, 1, 2, 3, 4, 5, -75, 0}},
      {u"time", "03:04:05 (UTC+01:15)\r\n", u"0x0", {2024, 1, 2, 3, 4, 5, -75, 0}},
  });
}

TEST_F(DateTimeCommandsTest, TimeZoneListHoldsTheWholeTableInOrder) {
  RunWithoutLeak(u"timezone -l");
  std::string Listing = Bed.Output();
  std::vector<std::string> Lines;
  // Every description ends with its line end.
  ASSERT_EQ(Listing.substr(Listing.size() - 2), "\r\n");
  // Relies on the assertion above: with a line end at the very end, find succeeds for each Start.
  // Otherwise End could be npos, End + 2 would wrap round to 1 and the loop would never finish.
  for (size_t Start = 0; Start < Listing.size();) {
    size_t End = Listing.find("\r\n", Start);
    Lines.push_back(Listing.substr(Start, End - Start));
    Start = End + 2;
  }
  // Fatal, because the fixed indexes 14 and 26 below would read past the end of a shorter list.
  ASSERT_EQ(Lines.size(), 36u);
  EXPECT_EQ(Lines.front(), "UTC-12:00, International Date Line West");
  // The zone at offset 0 is listed without digits, padded to the nine characters of an entry such
  // as UTC-12:00 so that the commas line up.
  EXPECT_EQ(Lines[14], "UTC      , Greenwich Mean Time, Casablanca, Monrovia, Dublin, London");
  EXPECT_EQ(Lines[26], "UTC+07:00, Bangkok, Hanio, Jakarta, Krasnoyarsk");
  EXPECT_EQ(Lines.back(), "LOCAL    , Local Time");
  EXPECT_EQ(Bed.Variable(u"lasterror"), u"0x0");
}

// A clock that cannot be read: showing fails with a device error, setting counts as a bad argument.
TEST_F(DateTimeCommandsTest, AClockThatCannotBeReadIsReported) {
  // Kept so that the real function can be put back; gRT is shared by everything in the process.
  auto Real = gRT->GetTime;
  // The lambda captures nothing, which is what lets it convert to the plain function pointer of
  // the table.
  gRT->GetTime = [](EFI_TIME *, EFI_TIME_CAPABILITIES *) EFIAPI -> EFI_STATUS { return EFI_DEVICE_ERROR; };
  // LineCase has no clock state to compare: Check would call Now, which reads the clock through
  // the very function replaced here. The set commands print two lines, first the failed read and
  // then the refused argument, and end with 0x2; the ones that show something end with the device
  // error 0x7.
  const std::vector<LineCase> Cases = {
      {u"date", "date: UEFI function 'gRT->GetTime' returned: Device Error\r\n", u"0x7"},
      {u"date 1/2/2024",
       "date: UEFI function 'gRT->GetTime' returned: Device Error\r\ndate: Invalid argument - '1/2/2024'\r\n", u"0x2"},
      {u"time", "time: UEFI function 'gRT->GetTime' returned: Device Error\r\n", u"0x7"},
      {u"timezone", "timezone: UEFI function 'gRT->GetTime' returned: Device Error\r\n", u"0x7"},
      {u"timezone -s -05:00",
       "timezone: UEFI function 'gRT->GetTime' returned: Device Error\r\ntimezone: Invalid argument - '-05:00'\r\n",
       u"0x2"},
  };
  CheckLines(Cases);
  // Without this, later tests in the same process would find a clock that cannot be read.
  gRT->GetTime = Real;
}

}  // namespace
