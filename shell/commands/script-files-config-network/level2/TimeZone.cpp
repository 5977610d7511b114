// timezone [-s hh:mm | -l] [-f]: shows the zone of the runtime clock (with -f its description),
// lists the zones it knows or sets one of them.
#include "Level2Strings.h"
#include "library/globals/UefiGlobals.h"
#include "shell/commands/script-files-config-network/level2/DateTimeInternal.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"

namespace {

constinit const SHELL_OPTION_ITEM mTimeZoneOptions[] = {
    {u"-l", OptionFlag}, {u"-f", OptionFlag}, {u"-s", OptionTimeValue}, {nullptr, OptionEnd}};

constexpr CHAR16 kTimeZone[] = u"timezone";

// The zone of [-]hh:mm, hours and minutes west of UTC when it starts with '-'. FALSE for another
// text or minutes of 60 or more.
BOOLEAN ReadZoneText(const CHAR16 *Text, INT16 *Zone) {
  if (!IsSeparatedDigitString(Text, u':', 1, 1, TRUE)) {
    return FALSE;
  }
  BOOLEAN West = *Text == u'-';
  const CHAR16 *Field = West ? Text + 1 : Text;
  UINT32 Hours, Minutes;
  if (!DateTimeReadField(&Field, u':', 24, &Hours) || !DateTimeReadField(&Field, u':', 59, &Minutes)) {
    return FALSE;
  }
  INT32 Value = West ? (INT32)(Hours * 60) : -(INT32)(Hours * 60);
  Value = Value < 0 ? Value - (INT32)Minutes : Value + (INT32)Minutes;
  *Zone = static_cast<INT16>(Value);
  return TRUE;
}

// Sets the zone of Text, only one the table holds. FALSE when refused; a failed read is
// reported here.
BOOLEAN SetZone(const CHAR16 *Text) {
  INT16 Zone;
  if (CmdLibCompareNames(Text, u"_local") == 0) {
    Zone = kDateTimeLocalZone;
  } else if (!ReadZoneText(Text, &Zone) || TimeZoneFind(Zone) == nullptr) {
    return FALSE;
  }
  EFI_TIME Time;
  EFI_STATUS Status = gRT->GetTime(&Time, nullptr);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_GEN_UEFI_FUNC_WARN, kTimeZone, u"gRT->GetTime", Status);
    return FALSE;
  }
  Time.TimeZone = Zone;
  return !EFI_ERROR(gRT->SetTime(&Time));
}

void ShowZone(INT16 Zone, BOOLEAN Full) {
  const TIME_ZONE_ROW *Row = TimeZoneFind(Zone);
  if (Full && Row != nullptr) {
    CmdLibPrint(Row->StringId);
    return;
  }
  if (Zone == kDateTimeLocalZone) {
    CmdLibPrint(STR_TIMEZONE_LOCAL_TIME);
    return;
  }
  UINT32 Offset = Zone < 0 ? (UINT32)(-Zone) : (UINT32)Zone;
  CmdLibPrint(STR_TIMEZONE_SIMPLE, Zone <= 0 ? u"+" : u"-", Offset / 60, Offset % 60);
  if (Full) {
    CmdLibPrint(STR_TIMEZONE_NI);
  }
}

SHELL_STATUS RunTimeZone(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  BOOLEAN List = ShellLibArgFlag(Package, u"-l");
  BOOLEAN Full = ShellLibArgFlag(Package, u"-f");
  if (ShellLibArgFlag(Package, u"-s")) {
    if (List || Full) {
      CmdLibPrint(STR_GEN_PARAM_INV, kTimeZone, u"-l or -f");
      return SHELL_INVALID_PARAMETER;
    }
    const CHAR16 *Text = ShellLibArgValue(Package, u"-s");
    if (Text == nullptr) {
      CmdLibPrint(STR_GEN_NO_VALUE, kTimeZone, u"-s");
      return SHELL_INVALID_PARAMETER;
    }
    if (!SetZone(Text)) {
      CmdLibPrint(STR_GEN_PARAM_INV, kTimeZone, Text);
      return SHELL_INVALID_PARAMETER;
    }
    return SHELL_SUCCESS;
  }
  if (List) {
    for (UINTN Index = 0; Index < gTimeZoneTableCount; Index++) {
      CmdLibPrint(gTimeZoneTable[Index].StringId);
    }
    return SHELL_SUCCESS;
  }
  EFI_TIME Time;
  EFI_STATUS Status = gRT->GetTime(&Time, nullptr);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_GEN_UEFI_FUNC_WARN, kTimeZone, u"gRT->GetTime", Status);
    return SHELL_DEVICE_ERROR;
  }
  ShowZone(Time.TimeZone, Full);
  return SHELL_SUCCESS;
}

}  // namespace

// "-05:00" after -s is a value, not a flag.
constinit const SHELL_COMMAND_DESCRIPTION gShellTimeZoneCommand = {
    kTimeZone, mTimeZoneOptions, 0, 0, SHELL_COMMAND_NUMBERS_ARE_WORDS, &gShellLevel2Strings, RunTimeZone};
