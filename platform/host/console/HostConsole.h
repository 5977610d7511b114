// kapu-host console: text output into a screen buffer mirrored to the terminal, text input from the
// terminal or a key script, installed into the UEFI tables that platform/host/services built.
//
//   kapuhost::ConsoleInstall({.Terminal = false, .KeyScriptPath = "keys.txt"});
//   ...
//   std::string Screen = kapuhost::ScreenText();      // the text grid, one line per row
//   kapuhost::ConsoleShutdown();                      // terminal restored, screen dump written
//
// Key script format (ConsoleOptions::KeyScriptPath): UTF-8 text, each character is one key; a
// line end in the file is the Enter key (character 13). Braces name special keys:
//   {ESC} {UP} {DOWN} {LEFT} {RIGHT} {HOME} {END} {INS} {DEL} {PGUP} {PGDN} {F1}..{F12}
//   {ENTER} {TAB} {BS} {SPACE} {LBRACE} {RBRACE}   ({LBRACE} is a literal '{')
//   {CTRL-X} Ctrl with a letter: character 1..26 with the left-Ctrl shift state ({CTRL-C} is 3)
//   {ALT-X}  the key X with the left-Alt shift state
//   {WAIT n} no key for n milliseconds of the clock (virtual clock in deterministic runs)
//   {#...}   a comment, ignored
// A '\' followed by a line end joins lines without an Enter key.
#pragma once

#include <string>
#include <string_view>

#include "Uefi/Uefi.h"

namespace kapuhost {

struct ConsoleOptions {
  bool Terminal = true;        // mirror output to stdout with ANSI escapes; read keys from the terminal
  std::string KeyScriptPath;   // when set, keys come from this script instead of the terminal
  std::string ScreenDumpPath;  // when set, ConsoleShutdown writes ScreenText() there
  unsigned Columns = 80, Rows = 25;  // mode 0; modes 1.. are 80x50 and 100x31, the last one is refused
};

// Installs the console-in (text input and input-ex), console-out and standard-error handles, each with
// a device path, and stores them into the system table.
void ConsoleInstall(const ConsoleOptions &Options);
// The text grid now: Rows lines of exactly Columns characters (UTF-8), each ended by '\n'.
std::string ScreenText();
// Restores the terminal, writes the screen dump, uninstalls the console and frees its records.
void ConsoleShutdown();
// Puts the terminal back into the mode it had (async-signal-safe: for fault handlers that end the
// process without ConsoleShutdown). Does nothing when the console never changed it.
void ConsoleRestoreTerminal();
// Queues keys as if typed (key-script syntax above). For tests and for the command line.
void ConsoleQueueKeys(const std::string &Script);

}  // namespace kapuhost
