// The digit-string check, the field reader and the time-zone table of date, time and timezone.
#include "Level2Strings.h"
#include "shell/commands/script-files-config-network/level2/DateTimeInternal.h"

namespace {

// Checks and reads separator-delimited decimal text, and holds the table that maps a zone offset
// to its description string. IsSeparatedDigitString judges only the overall shape of the text;
// DateTimeReadField then takes one field per call, advancing the caller's pointer, and applies the
// range limit. TimeZoneFind searches the table by exact offset.
BOOLEAN IsDigit(CHAR16 Char) { return Char >= u'0' && Char <= u'9'; }

}  // namespace

BOOLEAN IsSeparatedDigitString(const CHAR16 *Text, CHAR16 Separator, UINTN MinCount, UINTN MaxCount,
                               BOOLEAN AllowLeadingMinus) {
  if (Text == nullptr) {
    return FALSE;
  }
  if (AllowLeadingMinus && *Text == u'-') {
    Text++;
  }
  if (!IsDigit(*Text)) {
    return FALSE;
  }
  UINTN Count = 0;
  // Adjacent or trailing separators pass here: "1::" with ':' counts two. DateTimeReadField is
  // what refuses the empty fields.
  for (; *Text != 0; Text++) {
    if (*Text == Separator) {
      Count++;
    } else if (!IsDigit(*Text)) {
      return FALSE;
    }
  }
  return Count >= MinCount && Count <= MaxCount;
}

BOOLEAN DateTimeReadField(const CHAR16 **Text, CHAR16 Separator, UINT32 Maximum, UINT32 *Value) {
  const CHAR16 *Char = *Text;
  UINT32 Number = 0;
  if (!IsDigit(*Char)) {
    return FALSE;
  }
  for (; IsDigit(*Char); Char++) {
    Number = Number * 10 + static_cast<UINT32>(*Char - u'0');
    // Checking after each digit stops before Number can wrap, provided Maximum * 10 + 9 fits in 32
    // bits. With Maximum 59, "075" goes 0, 7, 75 and is refused.
    if (Number > Maximum) {
      return FALSE;
    }
  }
  // Both outputs are written only after this last check, so a refused field leaves them unchanged.
  // At the end of the text the pointer stays on the terminator, so another read fails.
  if (*Char != 0 && *Char != Separator) {
    return FALSE;
  }
  *Text = *Char == Separator ? Char + 1 : Char;
  *Value = Number;
  return TRUE;
}

constinit const TIME_ZONE_ROW gTimeZoneTable[] = {
    {720, STR_TIMEZONE_M12},   {660, STR_TIMEZONE_M11},   {600, STR_TIMEZONE_M10},
    {540, STR_TIMEZONE_M9},    {480, STR_TIMEZONE_M8},    {420, STR_TIMEZONE_M7},
    {360, STR_TIMEZONE_M6},    {300, STR_TIMEZONE_M5},    {270, STR_TIMEZONE_M430},
    {240, STR_TIMEZONE_M4},    {210, STR_TIMEZONE_M330},  {180, STR_TIMEZONE_M3},
    {120, STR_TIMEZONE_M2},    {60, STR_TIMEZONE_M1},     {0, STR_TIMEZONE_0},
    {-60, STR_TIMEZONE_P1},    {-120, STR_TIMEZONE_P2},   {-180, STR_TIMEZONE_P3},
    {-210, STR_TIMEZONE_P330}, {-240, STR_TIMEZONE_P4},   {-270, STR_TIMEZONE_P430},
    {-300, STR_TIMEZONE_P5},   {-330, STR_TIMEZONE_P530}, {-345, STR_TIMEZONE_P545},
    {-360, STR_TIMEZONE_P6},   {-390, STR_TIMEZONE_P630}, {-420, STR_TIMEZONE_P7},
    {-480, STR_TIMEZONE_P8},   {-540, STR_TIMEZONE_P9},   {-570, STR_TIMEZONE_P930},
    {-600, STR_TIMEZONE_P10},  {-660, STR_TIMEZONE_P11},  {-720, STR_TIMEZONE_P12},
    {-780, STR_TIMEZONE_P13},  {-840, STR_TIMEZONE_P14},  {kDateTimeLocalZone, STR_TIMEZONE_LOCAL},
};
// Computed here because the header declares the array without a bound.
constinit const UINTN gTimeZoneTableCount = sizeof(gTimeZoneTable) / sizeof(gTimeZoneTable[0]);

const TIME_ZONE_ROW *TimeZoneFind(INT16 Zone) {
  for (UINTN Index = 0; Index < gTimeZoneTableCount; Index++) {
    if (gTimeZoneTable[Index].TimeZone == Zone) {
      return &gTimeZoneTable[Index];
    }
  }
  return nullptr;
}
