// reset [-w [text]] | [-s [text]] | [-c [text]] [-fwui]: resets (cold by default, or warm) or
// shuts down the machine, optionally asking the firmware to stop in its setup screen next boot.
#include "Level2Strings.h"
#include "Uefi/GlobalVariable.h"
#include "library/globals/UefiGlobals.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"

namespace {

constinit const SHELL_OPTION_ITEM mResetOptions[] = {
    {u"-w", OptionValue}, {u"-s", OptionValue}, {u"-c", OptionValue}, {u"-fwui", OptionFlag}, {nullptr, OptionEnd}};

constexpr CHAR16 kReset[] = u"reset";
constexpr UINT64 kBootToFirmwareUi = 0x1;  // bit 0 of OsIndications(Supported)
constexpr UINT32 kOsIndicationsAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

EFI_STATUS ReadUint64Variable(const CHAR16 *Name, UINT64 *Value) {
  UINT64 Read = 0;
  UINTN Size = sizeof(Read);
  EFI_STATUS Status = gRT->GetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, nullptr, &Size, &Read);
  if (!EFI_ERROR(Status) && Size != sizeof(Read)) {
    Status = EFI_BAD_BUFFER_SIZE;
  }
  *Value = EFI_ERROR(Status) ? 0 : Read;
  return Status;
}

// Asks for the firmware's setup screen on the next boot, when the firmware offers it.
SHELL_STATUS RequestFirmwareUi() {
  UINT64 Supported = 0;
  if (EFI_ERROR(ReadUint64Variable(u"OsIndicationsSupported", &Supported))) {
    return SHELL_UNSUPPORTED;
  }
  if ((Supported & kBootToFirmwareUi) == 0) {
    return SHELL_SUCCESS;
  }
  UINT64 Indications = 0;
  ReadUint64Variable(u"OsIndications", &Indications);  // none yet: start from no request
  Indications |= kBootToFirmwareUi;
  if (EFI_ERROR(gRT->SetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gEfiGlobalVariableGuid,
                                 kOsIndicationsAttributes, sizeof(Indications), &Indications))) {
    return SHELL_UNSUPPORTED;
  }
  return SHELL_SUCCESS;
}

// The reset's data: the text with its terminator, or nothing.
UINTN DataSizeOf(const CHAR16 *Text) { return Text != nullptr ? StrSize(Text) : 0; }

SHELL_STATUS RunReset(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  BOOLEAN Warm = ShellLibArgFlag(Package, u"-w");
  BOOLEAN Shutdown = ShellLibArgFlag(Package, u"-s");
  BOOLEAN Cold = ShellLibArgFlag(Package, u"-c");
  // Checked before anything is written, so a refused line leaves the firmware's variables alone.
  if ((Warm && (Shutdown || Cold)) || (Shutdown && Cold)) {
    CmdLibPrint(STR_GEN_TOO_MANY, kReset);
    return SHELL_INVALID_PARAMETER;
  }
  if (ShellLibArgFlag(Package, u"-fwui")) {
    SHELL_STATUS Status = RequestFirmwareUi();
    if (Status != SHELL_SUCCESS) {
      return Status;
    }
  }
  if (Warm) {
    const CHAR16 *Text = ShellLibArgValue(Package, u"-w");
    gRT->ResetSystem(EfiResetWarm, EFI_SUCCESS, DataSizeOf(Text), const_cast<CHAR16 *>(Text));
  } else if (Shutdown) {
    const CHAR16 *Text = ShellLibArgValue(Package, u"-s");
    if (Text != nullptr) {
      ShellLibPrintAt(-1, -1, u"Reset with %s (%d bytes)", Text, (UINT32)DataSizeOf(Text));
    }
    gRT->ResetSystem(EfiResetShutdown, EFI_SUCCESS, DataSizeOf(Text), const_cast<CHAR16 *>(Text));
  } else {
    const CHAR16 *Text = ShellLibArgValue(Package, u"-c");
    gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, DataSizeOf(Text), const_cast<CHAR16 *>(Text));
  }
  return SHELL_SUCCESS;  // a reset that came back
}

}  // namespace

// The texts are the options' values: no words.
constinit const SHELL_COMMAND_DESCRIPTION gShellResetCommand = {
    kReset, mResetOptions, 0, 0, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel2Strings, RunReset};
