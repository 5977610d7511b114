// Pieces of the shell's start-up that have logic of their own: option parsing, the Ctrl-C /
// Ctrl-S key notifications, the banner and the start-up countdown. The shell main strings them
// together.
#pragma once

#include "Protocol/SimpleTextIn.h"
#include "Protocol/UnicodeCollation.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/startup/ShellInfo.h"

// TRUE when Text holds a blank (such words are passed on enclosed in double quotes).
inline BOOLEAN TextHoldsBlank(const CHAR16 *Text) {
  for (; *Text != 0; ++Text) {
    if (*Text == u' ') {
      return TRUE;
    }
  }
  return FALSE;
}

// Message ids of the shell core's string package (generated from ShellCoreStrings.uni).
#include "ShellCoreStrings.h"

extern "C" {

// Reads the shell's own options from Argv (index 0 is the image name) into Settings: clears
// bits 0-9, StartupDelay 5, then sets bits, the delay, StartFileName and FileOptions (pool
// strings that replace what Settings held). Option words compare ignoring case through
// Collation, or without it through CompareStrNoCase. EFI_INVALID_PARAMETER for an unknown
// '-' word (*BadIndex = its index), EFI_OUT_OF_RESOURCES when a string cannot be made.
// "-nointerrupt" forces StartupDelay 0.
EFI_STATUS ShellParseStartupOptions(UINTN Argc, CHAR16 *const *Argv, EFI_UNICODE_COLLATION_PROTOCOL *Collation,
                                    SHELL_INIT_SETTINGS *Settings, UINTN *BadIndex);
// Frees StartFileName and FileOptions.
VOID ShellFreeStartupSettings(SHELL_INIT_SETTINGS *Settings);

// The key data of the eight registrations: Ctrl-C 0-3, then Ctrl-S 4-7.
extern const EFI_KEY_DATA gShellBreakKeys[SHELL_BREAK_KEY_NOTIFY_COUNT];
// Key-notify callback of all eight registrations: Ctrl-C signals the shell protocol's
// ExecutionBreak event, Ctrl-S halts output.
EFIAPI EFI_STATUS BreakKeyNotify(EFI_KEY_DATA *KeyData);
// Registers the Ctrl-C keys (FirstKey 0) or the Ctrl-S keys (FirstKey 4) on TextInEx.
EFI_STATUS ShellRegisterBreakKeys(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx, UINTN FirstKey);
// Unregisters every handle held in ShellInfoObject.BreakKeyNotifyHandles and clears it.
VOID ShellUnregisterBreakKeys(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx);

// Prints the three banner lines of the shell core's package at column 0 of the cursor row.
EFI_STATUS ShellPrintBanner(EFI_HII_HANDLE HiiHandle, const EFI_SHELL_PROTOCOL *Shell);
// The countdown before startup.nsh: Delay seconds, each shown with message 5, reading one key a
// second when ReadKeys. TRUE when Esc was pressed (skip the script).
BOOLEAN ShellStartupCountdown(EFI_HII_HANDLE HiiHandle, UINTN Delay, BOOLEAN ReadKeys);
// Prints the prompt for Cwd (message 2 when it has at least 2 characters, else message 4).
EFI_STATUS ShellPrintPrompt(EFI_HII_HANDLE HiiHandle, const CHAR16 *Cwd);

// The shell's argument vector: the load options (LoadOptionsSize bytes of UTF-16, not
// necessarily terminated) split with quotes removed, with the words of ShellOpt (may be NULL)
// inserted after the image name. Argc 0 and Argv NULL when there is nothing.
EFI_STATUS ShellBuildArgv(const VOID *LoadOptions, UINTN LoadOptionsSize, const CHAR16 *ShellOpt, CHAR16 ***Argv,
                          UINTN *Argc);
// Creates ShellInfoObject.NewShellParametersProtocol and installs it on ImageHandle (or puts it
// in place of the parent shell's instance); ShellRemoveParameters undoes it.
EFI_STATUS ShellInstallParameters(EFI_HANDLE ImageHandle);
VOID ShellRemoveParameters(EFI_HANDLE ImageHandle);

// Binds the shell core's libraries to each other and to this shell's protocol instance.
VOID ShellBindCoreLibraries(EFI_HANDLE ImageHandle);
VOID ShellUnbindCoreLibraries();
// Rebinds the shell protocol's members; with GuardAliasWords FALSE, SetAlias accepts the
// command library's built-in alias words (only while the shell defines them itself).
VOID ShellBindProtocolMembers(BOOLEAN GuardAliasWords);

// Finds and runs startup.nsh (beside the shell image, else in the current directory or along
// "path"). EFI_SUCCESS when there is none.
EFI_STATUS ShellRunStartupScript();

// The shell core's string package (set by the image entry before ShellApplicationMain).
extern const VOID *gShellCoreStringPackage;

// The shell main: start-up, prompt loop, shutdown.
EFI_STATUS ShellApplicationMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

}  // extern "C"
