// The host terminal: raw input mode (restored at exit and on fatal signals), non-blocking reads,
// and the ANSI renderer that mirrors a TextGrid onto it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/console/TextGrid.h"

namespace kapuhost {

// Puts stdin in raw mode (no echo, no line editing, ISIG and IXON off so Ctrl-C and Ctrl-S arrive
// as keys). Returns false when stdin is not a terminal (then input is read as it comes).
bool TerminalEnterRaw();
void TerminalRestore();
// Turns on the terminal's mouse reports (presses, releases and motion while a button is down, in
// xterm's SGR form); the restore above turns them off again, at exit and on fatal signals too.
// False when the terminal is not in raw mode.
bool TerminalMouseReports();
// Bytes available on stdin now; waits up to WaitMs for the first one.
std::string TerminalRead(int WaitMs);

// UEFI attribute to ANSI SGR parameters ("0;37;40" style).
std::string AnsiAttribute(uint8_t Attribute);
// The ANSI colour number (0-7) of a UEFI colour (0-7): blue and red, cyan and brown swap places.
int AnsiColour(unsigned UefiColour);

// Draws the differences between what was drawn last and the grid now.
class AnsiRenderer {
 public:
  // The escape text that brings the terminal to the grid's state.
  std::string Render(const TextGrid &Grid, bool CursorVisible);
  void Invalidate() { mColumns = 0; }

 private:
  unsigned mColumns = 0, mRows = 0;
  std::vector<char16_t> mChars;
  std::vector<uint8_t> mAttributes;
  bool mCursorVisible = true;
  unsigned mCursorColumn = ~0u, mCursorRow = ~0u;
};

}  // namespace kapuhost
