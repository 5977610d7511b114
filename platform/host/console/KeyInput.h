// Key sources of the console: the terminal's byte stream (escape sequences decoded into UEFI
// scan codes and shift states) and the key-script format documented in HostDevices.h.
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

// Incremental decoder of terminal input. Bytes arrive in pieces; an escape sequence may be cut
// between reads, so an incomplete one waits for more bytes until Flush() (the caller flushes when
// the terminal stays quiet for a moment: a lone ESC is then the Esc key).
class TerminalKeyDecoder {
 public:
  void Feed(std::string_view Bytes);
  void Flush();
  bool Pending() const { return !mBuffer.empty(); }
  // Keys decoded so far, in order; the caller takes them.
  std::vector<EFI_KEY_DATA> Take();

 private:
  // Decodes from the front of mBuffer; returns bytes used, 0 if more bytes are needed.
  size_t DecodeOne(bool Final);
  std::string mBuffer;
  std::vector<EFI_KEY_DATA> mKeys;
};

// One step of a key script: a key, or a pause of WaitMs milliseconds.
struct KeyScriptItem {
  bool IsWait = false;
  uint64_t WaitMs = 0;
  EFI_KEY_DATA Key{};
};

// Parses a key script; on a malformed {...} returns false with Error set ("line N: ...").
bool ParseKeyScript(std::string_view Script, std::vector<KeyScriptItem> &Items, std::string &Error);

}  // namespace kapuhost
