// Key sources of the console: the terminal's byte stream (escape sequences decoded into UEFI
// scan codes and shift states, mouse reports taken out whole) and the key-script format
// documented in HostConsole.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Protocol/SimpleTextIn.h"

namespace kapuhost {

inline EFI_KEY_DATA MakeKey(UINT16 ScanCode, CHAR16 Char, UINT32 Shift = 0) {
  EFI_KEY_DATA Key{};
  Key.Key.ScanCode = ScanCode;
  Key.Key.UnicodeChar = Char;
  Key.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | Shift;
  Key.KeyState.KeyToggleState = EFI_TOGGLE_STATE_VALID;
  return Key;
}

// Ctrl with a letter: the lower-case letter with the left-Ctrl shift state, as the extended input
// reports it. The plain input turns it into the control character (PlainKey).
inline EFI_KEY_DATA ControlKey(char Letter) {
  return MakeKey(SCAN_NULL, CHAR16(Letter | 0x20), EFI_LEFT_CONTROL_PRESSED);
}

// The key as the plain text input reports it: Ctrl with a letter is the control character 1..26.
inline EFI_INPUT_KEY PlainKey(const EFI_KEY_DATA &Key) {
  EFI_INPUT_KEY Plain = Key.Key;
  const UINT32 Control = EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED;
  char16_t Lower = char16_t(Plain.UnicodeChar | 0x20);
  if ((Key.KeyState.KeyShiftState & EFI_SHIFT_STATE_VALID) && (Key.KeyState.KeyShiftState & Control) && Lower >= u'a' &&
      Lower <= u'z') {
    Plain.UnicodeChar = CHAR16(Lower - u'a' + 1);
  }
  return Plain;
}

// A mouse report of the terminal (xterm's SGR form, or the older X10 form): a button pressed or
// released, or the mouse moved (with a button held), at a cell counted from 1.
struct MouseReport {
  enum ActionKind {
    Press,
    Release,
    Motion,
    Wheel
  } Action;
  unsigned Button;  // 0 left, 1 middle, 2 right
  unsigned Column, Row;
  bool operator==(const MouseReport &) const = default;
};

// Incremental decoder of terminal input. Bytes arrive in pieces; an escape sequence may be cut
// between reads, so an incomplete one waits for more bytes until Flush() (the caller flushes when
// the terminal stays quiet for a moment: a lone ESC is then the Esc key). Sequences it does not
// know are dropped whole, never typed.
class TerminalKeyDecoder {
 public:
  // Vt100PlusKeys: also the VT100+ function keys (ESC 1..ESC 0 for F1..F10, ESC h for Home...),
  // which a VT100+ or VT-UTF8 terminal sends; ESC with those characters is then not Alt.
  explicit TerminalKeyDecoder(bool Vt100PlusKeys = false) : mVt100Plus(Vt100PlusKeys) {}
  void Feed(std::string_view Bytes);
  void Flush();
  bool Pending() const { return !mBuffer.empty(); }
  // Keys and mouse reports decoded so far, in order; the caller takes them.
  std::vector<EFI_KEY_DATA> Take();
  std::vector<MouseReport> TakeMouse();

 private:
  // Decodes from the front of mBuffer; returns bytes used, 0 if more bytes are needed.
  size_t DecodeOne(bool Final);
  size_t DecodeEscape(bool Final);
  size_t DecodeControlSequence(bool Final);
  bool mVt100Plus;
  std::string mBuffer;
  std::vector<EFI_KEY_DATA> mKeys;
  std::vector<MouseReport> mMouse;
};

// One mouse step of a key script: move by whole text cells, then press or release the left button.
struct MouseStep {
  int Columns = 0, Rows = 0;
  enum ButtonKind {
    Keep,
    Down,
    Up
  } LeftButton = Keep;
};

// One step of a key script: a key, a pause of WaitMs milliseconds, a screen dump to DumpPath, or a
// mouse step.
struct KeyScriptItem {
  enum class Kind {
    Key,
    Wait,
    Dump,
    Mouse
  };
  Kind Type = Kind::Key;
  EFI_KEY_DATA Key{};
  uint64_t WaitMs = 0;
  std::string DumpPath;
  MouseStep Mouse{};
};

// Parses a key script; on a malformed {...} returns false with Error set ("line N: ...").
bool ParseKeyScript(std::string_view Script, std::vector<KeyScriptItem> &Items, std::string &Error);

}  // namespace kapuhost
