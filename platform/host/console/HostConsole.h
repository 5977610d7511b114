// kapu-host console: text output into a screen buffer mirrored to the terminal, text input from the
// terminal or a key script, an optional pointer, installed into the UEFI tables that
// platform/host/services built.
//
//   kapuhost::ConsoleInstall({.Terminal = false, .KeyScriptPath = "keys.txt"});
//   ...
//   std::string Screen = kapuhost::ScreenText();      // the text grid, one line per row
//   kapuhost::ConsoleShutdown();                      // terminal restored, screen dump written
//
// Key script format (ConsoleOptions::KeyScriptPath): UTF-8 text, each character is one key; a
// line end in the file is the Enter key (character 13). Braces name special keys and steps:
//   {ESC} {UP} {DOWN} {LEFT} {RIGHT} {HOME} {END} {INS} {DEL} {PGUP} {PGDN} {F1}..{F12}
//   {ENTER} {TAB} {BS} {SPACE} {LBRACE} {RBRACE}   ({LBRACE} is a literal '{')
//   {CTRL-X} Ctrl with a letter: the lower-case letter with the left-Ctrl shift state; the plain
//            text input reads it as the control character 1..26 ({CTRL-C} is 3 there)
//   {ALT-X}  the key X with the left-Alt shift state
//   {U+XXXX} the character U+XXXX (hexadecimal), without any shift state
//   {WAIT n} no key for n milliseconds of the clock (virtual clock in deterministic runs)
//   {DUMP FILE} the screen text written to FILE (a host path, as for the screen dump) when the
//            image next asks for a key; FILE.attr beside it with ScreenAttributes
//   {MOUSE dx,dy} {MOUSE-DOWN dx,dy} {MOUSE-UP dx,dy}  the pointer moved by dx columns and dy rows
//            of text, then the left button pressed or released; one pointer state each
//   {#...}   a comment, ignored
// A '\' followed by a line end joins lines without an Enter key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Uefi/Uefi.h"

namespace kapuhost {

struct ConsoleOptions {
  bool Terminal = true;              // mirror output to stdout with ANSI escapes; read keys from the terminal
  std::string KeyScriptPath;         // when set, keys come from this script instead of the terminal
  std::string ScreenDumpPath;        // when set, ConsoleShutdown writes ScreenText() there
  bool ScreenAttributes = false;     // every screen dump gets FILE.attr beside it
  unsigned Columns = 80, Rows = 25;  // mode 0; modes 1.. are 80x50 and 100x31, the last one is refused
  // A simple pointer on the console-input handle, fed by the key script's mouse steps and, on a
  // terminal, by its mouse reports (turned on while the console runs).
  bool Mouse = false;
};

// Installs the console-in (text input and input-ex, the pointer), console-out and standard-error
// handles, each with a device path, and stores them into the system table.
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
// The device paths (with their end nodes) of the console's input and output handle and of the
// standard-error handle; empty while no console is installed.
std::vector<uint8_t> ConsoleDevicePath();
std::vector<uint8_t> StandardErrorDevicePath();

}  // namespace kapuhost
