// time [hh:mm[:ss]] [-tz tz] [-d dl]: shows the time of the runtime clock with its zone and
// daylight state, or sets the time, the zone (minutes east of UTC, or _local) and the daylight
// flag.
#include "Level2Strings.h"
#include "library/globals/UefiGlobals.h"
#include "shell/commands/script-files-config-network/level2/DateTimeInternal.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"

namespace {

constinit const SHELL_OPTION_ITEM mTimeOptions[] = {{u"-d", OptionValue}, {u"-tz", OptionValue}, {nullptr, OptionEnd}};

constexpr CHAR16 kTime[] = u"time";
constexpr INT32 kLargestZoneOffset = 1440;

void ShowTime(const EFI_TIME &Time) {
  if (Time.TimeZone == kDateTimeLocalZone) {
    CmdLibPrint(STR_TIME_FORMAT_LOCAL, (UINT32)Time.Hour, (UINT32)Time.Minute, (UINT32)Time.Second);
    return;
  }
  UINT32 Offset = Time.TimeZone < 0 ? (UINT32)(-Time.TimeZone) : (UINT32)Time.TimeZone;
  CmdLibPrint(STR_TIME_FORMAT, (UINT32)Time.Hour, (UINT32)Time.Minute, (UINT32)Time.Second,
              Time.TimeZone <= 0 ? u"+" : u"-", Offset / 60, Offset % 60);
}

void ShowDaylight(UINT8 Daylight) {
  static constexpr EFI_STRING_ID kStates[] = {STR_TIME_DST0, STR_TIME_DST1, STR_TIME_DST2, STR_TIME_DST3};
  if (Daylight < 4) {
    CmdLibPrint(kStates[Daylight]);
  } else {
    CmdLibPrint(STR_GEN_UEFI_FUNC_ERROR, kTime, u"gRT->GetTime", u"TheTime.Daylight", (UINT32)Daylight);
  }
}

// The -tz value as EFI_TIME.TimeZone: "_local" and 2047 are local time; any other number is the
// offset east of UTC in minutes (-1440 to 1440), which the clock keeps negated.
BOOLEAN ReadZone(const CHAR16 *Text, INT16 *Zone) {
  if (Text == nullptr) {
    return FALSE;
  }
  if (CmdLibCompareNames(Text, u"_local") == 0) {
    *Zone = kDateTimeLocalZone;
    return TRUE;
  }
  BOOLEAN Negative = *Text == u'-';
  const CHAR16 *Digits = (*Text == u'-' || *Text == u'+') ? Text + 1 : Text;
  UINT64 Number;
  if (*Digits == u'-' || *Digits == u'+' || EFI_ERROR(ShellLibStrToUint64(Digits, &Number, FALSE, FALSE))) {
    return FALSE;
  }
  if (!Negative && Number == (UINT64)kDateTimeLocalZone) {
    *Zone = kDateTimeLocalZone;
    return TRUE;
  }
  if (Number > (UINT64)kLargestZoneOffset) {
    return FALSE;
  }
  *Zone = static_cast<INT16>(Negative ? (INT32)Number : -(INT32)Number);
  return TRUE;
}

// The -d value: 0, 1 or 3, the whole number (256 is no 0).
BOOLEAN ReadDaylight(const CHAR16 *Text, UINT8 *Daylight) {
  UINT64 Number;
  if (Text == nullptr || *Text == u'-' || EFI_ERROR(ShellLibStrToUint64(Text, &Number, FALSE, FALSE)) || Number == 2 ||
      Number > 3) {
    return FALSE;
  }
  *Daylight = static_cast<UINT8>(Number);
  return TRUE;
}

// Sets the clock from the time text (NULL: the time stays), the zone and the daylight flag
// (NULL: unchanged). FALSE when the text or the clock refuses; a failed read is reported here.
BOOLEAN SetClock(const CHAR16 *Text, const INT16 *Zone, const UINT8 *Daylight) {
  if (Text != nullptr && !IsSeparatedDigitString(Text, u':', 1, 2, FALSE)) {
    return FALSE;
  }
  EFI_TIME Time;
  EFI_STATUS Status = gRT->GetTime(&Time, nullptr);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_GEN_UEFI_FUNC_WARN, kTime, u"gRT->GetTime", Status);
    return FALSE;
  }
  if (Text != nullptr) {
    UINT32 Hour, Minute, Second = 0;
    const CHAR16 *Field = Text;
    if (!DateTimeReadField(&Field, u':', 0xFF, &Hour) || !DateTimeReadField(&Field, u':', 0xFF, &Minute) ||
        (*Field != 0 && !DateTimeReadField(&Field, u':', 0xFF, &Second))) {
      return FALSE;
    }
    Time.Hour = static_cast<UINT8>(Hour);
    Time.Minute = static_cast<UINT8>(Minute);
    Time.Second = static_cast<UINT8>(Second);
  }
  if (Zone != nullptr) {
    Time.TimeZone = *Zone;
  }
  if (Daylight != nullptr) {
    Time.Daylight = *Daylight;
  }
  return !EFI_ERROR(gRT->SetTime(&Time));
}

SHELL_STATUS RunTime(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  EFI_TIME Time;
  EFI_STATUS Status = gRT->GetTime(&Time, nullptr);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_GEN_UEFI_FUNC_WARN, kTime, u"gRT->GetTime", Status);
    return SHELL_DEVICE_ERROR;
  }
  const CHAR16 *Text = ShellLibArgPositional(Package, 1);
  BOOLEAN HasZone = ShellLibArgFlag(Package, u"-tz");
  BOOLEAN HasDaylight = ShellLibArgFlag(Package, u"-d");
  const CHAR16 *DaylightText = ShellLibArgValue(Package, u"-d");
  if (Text == nullptr && !HasZone && !HasDaylight) {
    ShowTime(Time);
    CmdLibPrint(STR_GEN_CRLF);
    return SHELL_SUCCESS;
  }
  if (Text == nullptr && !HasZone && DaylightText == nullptr) {
    ShowTime(Time);
    ShowDaylight(Time.Daylight);
    return SHELL_SUCCESS;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  INT16 Zone = 0;
  if (HasZone && !ReadZone(ShellLibArgValue(Package, u"-tz"), &Zone)) {
    const CHAR16 *ZoneText = ShellLibArgValue(Package, u"-tz");
    CmdLibPrint(STR_GEN_PROBLEM_VAL, kTime, ZoneText != nullptr ? ZoneText : u"", u"-tz");
    Result = SHELL_INVALID_PARAMETER;
  }
  UINT8 Daylight = 0;
  if (HasDaylight && !ReadDaylight(DaylightText, &Daylight)) {
    CmdLibPrint(STR_GEN_PROBLEM_VAL, kTime, DaylightText != nullptr ? DaylightText : u"", u"-d");
    Result = SHELL_INVALID_PARAMETER;
  }
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  if (!SetClock(Text, HasZone ? &Zone : nullptr, HasDaylight ? &Daylight : nullptr)) {
    CmdLibPrint(STR_GEN_PARAM_INV, kTime, Text != nullptr ? Text : u"");
    return SHELL_INVALID_PARAMETER;
  }
  return SHELL_SUCCESS;
}

}  // namespace

// "-60" after -tz is a value, not a flag.
constinit const SHELL_COMMAND_DESCRIPTION gShellTimeCommand = {
    kTime, mTimeOptions, 0, 1, SHELL_COMMAND_NUMBERS_ARE_WORDS, &gShellLevel2Strings, RunTime};
