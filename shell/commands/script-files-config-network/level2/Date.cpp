// date [mm/dd/[yy]yy] [-sfo]: shows the date of the runtime clock or sets it, keeping the time of
// day and the zone.
#include "Level2Strings.h"
#include "library/globals/UefiGlobals.h"
#include "shell/commands/script-files-config-network/level2/DateTimeInternal.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"

namespace {

constinit const SHELL_OPTION_ITEM mDateOptions[] = {{u"-sfo", OptionFlag}, {nullptr, OptionEnd}};

constexpr CHAR16 kDate[] = u"date";

// Two-digit years: 98 and 99 are of the last century, the others of this one.
UINT32 FullYear(UINT32 Year) {
  if (Year >= 100) {
    return Year;
  }
  return Year >= 98 ? 1900 + Year : 2000 + Year;
}

// Sets the date of Text (month/day/year). FALSE when the text or the clock refuses; a failed
// clock read is reported here.
BOOLEAN SetDate(const CHAR16 *Text) {
  if (!IsSeparatedDigitString(Text, u'/', 2, 2, FALSE)) {
    return FALSE;
  }
  EFI_TIME Time;
  EFI_STATUS Status = gRT->GetTime(&Time, nullptr);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_GEN_UEFI_FUNC_WARN, kDate, u"gRT->GetTime", Status);
    return FALSE;
  }
  // Each field is checked against its record field's range, so no number is cut to fit.
  UINT32 Month, Day, Year;
  const CHAR16 *Field = Text;
  if (!DateTimeReadField(&Field, u'/', 0xFF, &Month) || !DateTimeReadField(&Field, u'/', 0xFF, &Day) ||
      !DateTimeReadField(&Field, u'/', 0xFFFF, &Year) || FullYear(Year) > 0xFFFF) {
    return FALSE;
  }
  Time.Month = static_cast<UINT8>(Month);
  Time.Day = static_cast<UINT8>(Day);
  Time.Year = static_cast<UINT16>(FullYear(Year));
  return !EFI_ERROR(gRT->SetTime(&Time));
}

SHELL_STATUS RunDate(const SHELL_COMMAND_CALL *Call) {
  const CHAR16 *Text = ShellLibArgPositional(Call->Package, 1);
  if (Text != nullptr) {
    if (!SetDate(Text)) {
      CmdLibPrint(STR_GEN_PARAM_INV, kDate, Text);
      return SHELL_INVALID_PARAMETER;
    }
    return SHELL_SUCCESS;
  }
  EFI_TIME Time;
  EFI_STATUS Status = gRT->GetTime(&Time, nullptr);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_GEN_UEFI_FUNC_WARN, kDate, u"gRT->GetTime", Status);
    return SHELL_DEVICE_ERROR;
  }
  if (ShellLibArgFlag(Call->Package, u"-sfo")) {
    CmdLibPrint(STR_GEN_SFO_HEADER, kDate);
    CmdLibPrint(STR_DATE_SFO_FORMAT, (UINT32)Time.Day, (UINT32)Time.Month, (UINT32)Time.Year);
  } else {
    CmdLibPrint(STR_DATE_FORMAT, (UINT32)Time.Month, (UINT32)Time.Day, (UINT32)Time.Year);
  }
  return SHELL_SUCCESS;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellDateCommand = {
    kDate, mDateOptions, 0, 1, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel2Strings, RunDate};
