// The shell's global state record ShellInfoObject and its start-up option bits. Only the
// start-up code defines the object; every part of the shell core reads and writes it:
//
//   #include "shell/core/startup/ShellInfo.h"
//   if ((ShellInfoObject.ShellInitSettings.StartupOptionBits & SHELL_OPT_NO_NEST) != 0) { ...
//   ShellInfoSetPageBreak (TRUE);
//
// The page-break switch and the Ctrl-S flag live in one place, ShellInfoObject.ConsoleState, the
// record the console logger keeps a pointer to (with "-noconsoleout" and the break event); the
// shell core reaches them through ShellInfoSetPageBreak / ShellInfoGetPageBreak and
// ShellInfoSetOutputHalted / ShellInfoOutputHalted.
#pragma once

#include "Protocol/Hii.h"
#include "Protocol/Shell.h"
#include "Protocol/ShellParameters.h"
#include "Uefi/Uefi.h"
#include "shell/core/console/ConsoleLogger.h"
#include "shell/core/shelllib/BufferList.h"

// StartupOptionBits: set by the shell's own command-line options (bits 0-9; 10-15 unused).
#define SHELL_OPT_STARTUP 0x0001         // "-startup": run startup.nsh even with a start file
#define SHELL_OPT_NO_STARTUP 0x0002      // "-nostartup" (also set when a start file is given)
#define SHELL_OPT_NO_CONSOLE_OUT 0x0004  // "-noconsoleout"
#define SHELL_OPT_NO_CONSOLE_IN 0x0008   // "-noconsolein": no Ctrl-S, NUL console input, no prompt loop
#define SHELL_OPT_NO_INTERRUPT 0x0010    // "-nointerrupt": no Ctrl-C, StartupDelay 0
#define SHELL_OPT_NO_MAP 0x0020          // "-nomap"
#define SHELL_OPT_NO_VERSION 0x0040      // "-noversion": no banner
#define SHELL_OPT_DELAY 0x0080           // "-delay" was given
#define SHELL_OPT_EXIT 0x0100            // "-exit": exit after the start file, no prompt loop
#define SHELL_OPT_NO_NEST 0x0200         // "-nonest": variable "nonesting" is "True"
#define SHELL_OPT_KNOWN_BITS 0x03FF      // cleared before the options are read

// Seconds of the "Press ESC" countdown when "-delay" gives none.
#define SHELL_DEFAULT_STARTUP_DELAY 5

// Eight key notifications: Ctrl-C registrations 0-3, then Ctrl-S registrations 4-7.
#define SHELL_BREAK_KEY_NOTIFY_COUNT 8

struct SHELL_INIT_SETTINGS {
  UINT16 StartupOptionBits;
  UINTN StartupDelay;     // seconds
  CHAR16 *StartFileName;  // pool; quoted when it holds a blank; NULL without a start file
  CHAR16 *FileOptions;    // pool; arguments after the start file, blank-separated; or NULL
};

// A shell protocol instance this shell replaced on Handle; put back at exit.
struct PRIOR_SHELL_ENTRY {
  LIST_ENTRY Link;
  EFI_SHELL_PROTOCOL *Interface;
  EFI_HANDLE Handle;
};

struct SHELL_INFO {
  EFI_SHELL_PARAMETERS_PROTOCOL *NewShellParametersProtocol;  // pool instance of this shell
  EFI_SHELL_PROTOCOL *NewEfiShellProtocol;                    // the installed shell protocol
  BOOLEAN IsRootInstance;                                     // no parameters protocol on our image at start
  SHELL_INIT_SETTINGS ShellInitSettings;
  BUFFER_LIST_ENTRY PendingFreeList;               // buffers freed after the current prompt line
  BOOLEAN InsertMode;                              // initial insert mode handed to the line editor
  EFI_HII_HANDLE ShellHiiHandle;                   // shell core string package
  UINTN SavedScreenCount;                          // screens the console logger keeps (3)
  EFI_DEVICE_PATH_PROTOCOL *ShellImageDevicePath;  // pool copy: device holding the image
  EFI_DEVICE_PATH_PROTOCOL *ShellImageFilePath;    // pool copy: the image's file path
  SHELL_CONSOLE_LOGGER *ConsoleInfo;
  EFI_SHELL_PARAMETERS_PROTOCOL *PriorShellParameters;  // NULL for a root instance
  LIST_ENTRY OldShellList;                              // PRIOR_SHELL_ENTRY nodes
  VOID *BreakKeyNotifyHandles[SHELL_BREAK_KEY_NOTIFY_COUNT];
  // State shared with the console logger: page break, Ctrl-S (see the comment at the top).
  SHELL_CONSOLE_SHELL_STATE ConsoleState;
};

extern "C" {
extern SHELL_INFO ShellInfoObject;
}

inline VOID ShellInfoSetPageBreak(BOOLEAN Enabled) { ShellInfoObject.ConsoleState.PageBreakEnabled = Enabled; }
inline BOOLEAN ShellInfoGetPageBreak() { return ShellInfoObject.ConsoleState.PageBreakEnabled; }

inline VOID ShellInfoSetOutputHalted(BOOLEAN Halted) { ShellInfoObject.ConsoleState.OutputHalted = Halted; }
inline BOOLEAN ShellInfoOutputHalted() { return ShellInfoObject.ConsoleState.OutputHalted; }
