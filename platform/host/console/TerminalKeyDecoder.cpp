// Terminal input bytes to UEFI keys: xterm/VT220 escape sequences, control characters and UTF-8.
#include <cstdlib>

#include "platform/host/console/KeyInput.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/TextGrid.h"

namespace kapuhost {

namespace {

struct FinalKey {
  char Final;
  UINT16 Scan;
};
// CSI/SS3 sequences ending in a letter: ESC [ A, ESC O A, ESC [ 1 ; 5 A ...
constexpr FinalKey kLetterKeys[] = {
    {'A', SCAN_UP}, {'B', SCAN_DOWN}, {'C', SCAN_RIGHT}, {'D', SCAN_LEFT}, {'H', SCAN_HOME},
    {'F', SCAN_END}, {'P', SCAN_F1},  {'Q', SCAN_F2},    {'R', SCAN_F3},  {'S', SCAN_F4},
};

struct TildeKey {
  unsigned Number;
  UINT16 Scan;
};
// ESC [ n ~ sequences.
constexpr TildeKey kTildeKeys[] = {
    {1, SCAN_HOME},    {2, SCAN_INSERT},  {3, SCAN_DELETE}, {4, SCAN_END},  {5, SCAN_PAGE_UP},
    {6, SCAN_PAGE_DOWN}, {7, SCAN_HOME},  {8, SCAN_END},    {11, SCAN_F1},  {12, SCAN_F2},
    {13, SCAN_F3},     {14, SCAN_F4},     {15, SCAN_F5},    {17, SCAN_F6},  {18, SCAN_F7},
    {19, SCAN_F8},     {20, SCAN_F9},     {21, SCAN_F10},   {23, SCAN_F11}, {24, SCAN_F12},
};

// xterm modifier parameter: 1 + (shift 1, alt 2, ctrl 4).
UINT32 ModifierShift(unsigned Modifier) {
  if (Modifier < 2) {
    return 0;
  }
  unsigned Bits = Modifier - 1;
  UINT32 Shift = 0;
  if (Bits & 1) Shift |= EFI_LEFT_SHIFT_PRESSED;
  if (Bits & 2) Shift |= EFI_LEFT_ALT_PRESSED;
  if (Bits & 4) Shift |= EFI_LEFT_CONTROL_PRESSED;
  return Shift;
}

// A single byte that is not the start of an escape sequence.
EFI_KEY_DATA PlainByteKey(uint8_t Byte) {
  switch (Byte) {
    case 0x7F:
    case 0x08:
      return MakeKey(SCAN_NULL, CHAR_BACKSPACE);
    case 0x09:
      return MakeKey(SCAN_NULL, CHAR_TAB);
    case 0x0D:
    case 0x0A:
      return MakeKey(SCAN_NULL, CHAR_CARRIAGE_RETURN);
    case 0x00:
      return MakeKey(SCAN_NULL, u' ', EFI_LEFT_CONTROL_PRESSED);  // Ctrl-Space
    default:
      break;
  }
  if (Byte < 0x20) {
    // Ctrl-A..Ctrl-Z and the rest keep their control code (Ctrl-C is 3, Ctrl-S is 19).
    return MakeKey(SCAN_NULL, Byte, EFI_LEFT_CONTROL_PRESSED);
  }
  return MakeKey(SCAN_NULL, Byte);
}

}  // namespace

void TerminalKeyDecoder::Feed(std::string_view Bytes) {
  mBuffer.append(Bytes);
  while (!mBuffer.empty()) {
    size_t Used = DecodeOne(false);
    if (Used == 0) {
      break;
    }
    mBuffer.erase(0, Used);
  }
}

void TerminalKeyDecoder::Flush() {
  while (!mBuffer.empty()) {
    mBuffer.erase(0, DecodeOne(true));
  }
}

std::vector<EFI_KEY_DATA> TerminalKeyDecoder::Take() {
  std::vector<EFI_KEY_DATA> Keys;
  Keys.swap(mKeys);
  return Keys;
}

size_t TerminalKeyDecoder::DecodeOne(bool Final) {
  const std::string &B = mBuffer;
  uint8_t First = uint8_t(B[0]);
  if (First == 0x1B) {
    if (B.size() == 1) {
      if (!Final) return 0;
      mKeys.push_back(MakeKey(SCAN_ESC, 0));
      return 1;
    }
    uint8_t Second = uint8_t(B[1]);
    if (Second == '[' || Second == 'O') {
      // Parameters (digits and ';') then a final byte in 0x40..0x7E.
      size_t I = 2;
      while (I < B.size() && ((B[I] >= '0' && B[I] <= '9') || B[I] == ';')) {
        I++;
      }
      if (I >= B.size()) {
        if (!Final) return 0;
        mKeys.push_back(MakeKey(SCAN_ESC, 0));  // a cut sequence: the Esc key, the rest as typed
        return 1;
      }
      char End = B[I];
      std::string Params = B.substr(2, I - 2);
      unsigned Numbers[2] = {0, 0};
      unsigned Count = 0;
      for (size_t P = 0, Start = 0; P <= Params.size(); P++) {
        if (P == Params.size() || Params[P] == ';') {
          if (Count < 2) Numbers[Count] = unsigned(std::atoi(Params.substr(Start, P - Start).c_str()));
          Count++;
          Start = P + 1;
        }
      }
      UINT32 Shift = ModifierShift(Numbers[1]);
      if (End == '~') {
        for (const TildeKey &Key : kTildeKeys) {
          if (Key.Number == Numbers[0]) {
            mKeys.push_back(MakeKey(Key.Scan, 0, Shift));
            return I + 1;
          }
        }
      } else {
        if (Second == 'O' && Numbers[0] > 1) Shift = ModifierShift(Numbers[0]);  // ESC O 5 A
        for (const FinalKey &Key : kLetterKeys) {
          if (Key.Final == End) {
            mKeys.push_back(MakeKey(Key.Scan, 0, Shift));
            return I + 1;
          }
        }
        if (End == 'Z') {  // back-tab
          mKeys.push_back(MakeKey(SCAN_NULL, CHAR_TAB, EFI_LEFT_SHIFT_PRESSED));
          return I + 1;
        }
      }
      return I + 1;  // an unknown sequence is dropped whole
    }
    if (Second == 0x1B) {
      mKeys.push_back(MakeKey(SCAN_ESC, 0));
      return 1;
    }
    // ESC followed by a key: that key with Alt.
    mBuffer.erase(0, 1);
    size_t Before = mKeys.size();
    size_t Used = DecodeOne(Final);
    if (Used == 0) {
      mBuffer.insert(0, 1, char(0x1B));
      return 0;
    }
    if (mKeys.size() > Before) {
      mKeys.back().KeyState.KeyShiftState |= EFI_LEFT_ALT_PRESSED;
    }
    mBuffer.insert(0, 1, char(0x1B));
    return Used + 1;
  }
  if (First < 0x80) {
    mKeys.push_back(PlainByteKey(First));
    return 1;
  }
  // UTF-8 character: wait for all of its bytes.
  size_t Length = (First >> 5) == 6 ? 2 : (First >> 4) == 14 ? 3 : (First >> 3) == 30 ? 4 : 1;
  if (B.size() < Length && !Final) {
    return 0;
  }
  if (B.size() < Length) {
    Length = B.size();
  }
  std::u16string Text = Utf8ToUtf16(B.substr(0, Length));
  for (char16_t Char : Text) {
    if (Char >= 0xD800 && Char <= 0xDFFF) {
      Char = 0xFFFD;  // one key carries one UTF-16 unit; characters beyond the BMP are not keys
    }
    mKeys.push_back(MakeKey(SCAN_NULL, Char));
    if (Char == 0xFFFD) break;
  }
  return Length;
}

}  // namespace kapuhost
