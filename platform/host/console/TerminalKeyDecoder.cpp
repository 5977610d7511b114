// Terminal input bytes to UEFI keys: xterm/VT220 escape sequences, the VT100+ keys, control
// characters, UTF-8, and mouse reports.
#include <cstdlib>

#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/KeyInput.h"

namespace kapuhost {

namespace {

constexpr uint8_t kEsc = 0x1B;

struct FinalKey {
  char Final;
  UINT16 Scan;
};
// CSI/SS3 sequences ending in a letter: ESC [ A, ESC O A, ESC [ 1 ; 5 A ...
constexpr FinalKey kLetterKeys[] = {
    {'A', SCAN_UP},  {'B', SCAN_DOWN}, {'C', SCAN_RIGHT}, {'D', SCAN_LEFT}, {'H', SCAN_HOME},
    {'F', SCAN_END}, {'P', SCAN_F1},   {'Q', SCAN_F2},    {'R', SCAN_F3},   {'S', SCAN_F4},
};

struct TildeKey {
  unsigned Number;
  UINT16 Scan;
};
// ESC [ n ~ sequences.
constexpr TildeKey kTildeKeys[] = {
    {1, SCAN_HOME},      {2, SCAN_INSERT}, {3, SCAN_DELETE}, {4, SCAN_END},  {5, SCAN_PAGE_UP},
    {6, SCAN_PAGE_DOWN}, {7, SCAN_HOME},   {8, SCAN_END},    {11, SCAN_F1},  {12, SCAN_F2},
    {13, SCAN_F3},       {14, SCAN_F4},    {15, SCAN_F5},    {17, SCAN_F6},  {18, SCAN_F7},
    {19, SCAN_F8},       {20, SCAN_F9},    {21, SCAN_F10},   {23, SCAN_F11}, {24, SCAN_F12},
};

struct Vt100PlusKey {
  char Second;
  UINT16 Scan;
};
// ESC and one character: the keys a VT100+ (and VT-UTF8) terminal has no other sequence for.
constexpr Vt100PlusKey kVt100PlusKeys[] = {
    {'1', SCAN_F1},     {'2', SCAN_F2},      {'3', SCAN_F3},        {'4', SCAN_F4},  {'5', SCAN_F5},
    {'6', SCAN_F6},     {'7', SCAN_F7},      {'8', SCAN_F8},        {'9', SCAN_F9},  {'0', SCAN_F10},
    {'!', SCAN_F11},    {'@', SCAN_F12},     {'h', SCAN_HOME},      {'k', SCAN_END}, {'+', SCAN_INSERT},
    {'-', SCAN_DELETE}, {'?', SCAN_PAGE_UP}, {'/', SCAN_PAGE_DOWN},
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
  if (Byte >= 0x01 && Byte <= 0x1A) {
    return ControlKey(char('a' + Byte - 1));  // Ctrl-A..Ctrl-Z (Ctrl-C is 'c' with Ctrl)
  }
  if (Byte < 0x20) {
    return MakeKey(SCAN_NULL, Byte, EFI_LEFT_CONTROL_PRESSED);  // Ctrl-\ Ctrl-] Ctrl-^ Ctrl-_
  }
  return MakeKey(SCAN_NULL, Byte);
}

// Up to Count numbers of "n;n;n" (missing ones 0); false when more are given than fit.
bool Numbers(std::string_view Text, unsigned *Out, unsigned Count) {
  for (unsigned I = 0; I < Count; I++) Out[I] = 0;
  unsigned Index = 0;
  for (size_t P = 0, Start = 0; P <= Text.size(); P++) {
    if (P == Text.size() || Text[P] == ';') {
      if (Index == Count) return false;
      std::string Part(Text.substr(Start, P - Start));
      Out[Index++] = Part.size() > 6 ? 999999 : unsigned(std::atoi(Part.c_str()));
      Start = P + 1;
    }
  }
  return true;
}

// The button byte of a mouse report (SGR or X10, less 32 for X10) as a report.
bool MouseFromButton(unsigned Button, bool Released, unsigned Column, unsigned Row, MouseReport &Report) {
  Report.Column = Column;
  Report.Row = Row;
  Report.Button = Button & 3;
  if (Button & 64) {
    Report.Action = MouseReport::Wheel;
  } else if (Button & 32) {
    Report.Action = MouseReport::Motion;
  } else {
    Report.Action = Released ? MouseReport::Release : MouseReport::Press;
  }
  return Report.Button != 3 || Report.Action == MouseReport::Release || Report.Action == MouseReport::Motion;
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

std::vector<MouseReport> TerminalKeyDecoder::TakeMouse() {
  std::vector<MouseReport> Reports;
  Reports.swap(mMouse);
  return Reports;
}

// ESC [ parameters intermediates final: parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F,
// a final byte 0x40-0x7E. The X10 mouse report ESC [ M is followed by three bytes of its own.
size_t TerminalKeyDecoder::DecodeControlSequence(bool Final) {
  const std::string &B = mBuffer;
  if (B.size() >= 3 && B[2] == 'M') {
    if (B.size() < 6) {
      if (!Final) return 0;
      return B.size();  // a cut report: dropped
    }
    unsigned Button = uint8_t(B[3]) - 32u;
    MouseReport Report;
    if (uint8_t(B[3]) >= 32 && uint8_t(B[4]) > 32 && uint8_t(B[5]) > 32 &&
        MouseFromButton(Button, (Button & 3) == 3, uint8_t(B[4]) - 32u, uint8_t(B[5]) - 32u, Report)) {
      mMouse.push_back(Report);
    }
    return 6;
  }
  size_t I = 2;
  while (I < B.size() && uint8_t(B[I]) >= 0x30 && uint8_t(B[I]) <= 0x3F) I++;
  size_t ParamsEnd = I;
  while (I < B.size() && uint8_t(B[I]) >= 0x20 && uint8_t(B[I]) <= 0x2F) I++;
  if (I >= B.size()) {
    if (!Final) return 0;
    mKeys.push_back(MakeKey(SCAN_ESC, 0));  // a cut sequence: the Esc key, the rest as typed
    return 1;
  }
  uint8_t End = uint8_t(B[I]);
  if (End < 0x40 || End > 0x7E) {
    return I;  // not a sequence after all: what came so far is dropped, the odd byte is typed
  }
  std::string_view Params = std::string_view(B).substr(2, ParamsEnd - 2);
  bool Intermediates = ParamsEnd != I;
  if (!Params.empty() && Params[0] == '<' && (End == 'M' || End == 'm') && !Intermediates) {
    unsigned Values[3];
    MouseReport Report;
    if (Numbers(Params.substr(1), Values, 3) && Values[1] > 0 && Values[2] > 0 &&
        MouseFromButton(Values[0], End == 'm', Values[1], Values[2], Report)) {
      mMouse.push_back(Report);
    }
    return I + 1;
  }
  unsigned Values[2];
  if (Intermediates || Params.find_first_not_of("0123456789;") != std::string_view::npos ||
      !Numbers(Params, Values, 2)) {
    return I + 1;  // private or unknown parameters: dropped whole
  }
  UINT32 Shift = ModifierShift(Values[1]);
  if (End == '~') {
    for (const TildeKey &Key : kTildeKeys) {
      if (Key.Number == Values[0]) {
        mKeys.push_back(MakeKey(Key.Scan, 0, Shift));
        break;
      }
    }
    return I + 1;  // ESC [ 200 ~ (a paste) and other numbers are dropped
  }
  for (const FinalKey &Key : kLetterKeys) {
    if (Key.Final == char(End)) {
      mKeys.push_back(MakeKey(Key.Scan, 0, Shift));
      return I + 1;
    }
  }
  if (End == 'Z') {  // back-tab
    mKeys.push_back(MakeKey(SCAN_NULL, CHAR_TAB, EFI_LEFT_SHIFT_PRESSED));
  }
  return I + 1;
}

size_t TerminalKeyDecoder::DecodeEscape(bool Final) {
  const std::string &B = mBuffer;
  if (B.size() == 1) {
    if (!Final) return 0;
    mKeys.push_back(MakeKey(SCAN_ESC, 0));
    return 1;
  }
  uint8_t Second = uint8_t(B[1]);
  if (Second == '[') return DecodeControlSequence(Final);
  if (Second == 'O') {
    // SS3: optional digits (a modifier), then one final byte.
    size_t I = 2;
    while (I < B.size() && B[I] >= '0' && B[I] <= '9') I++;
    if (I >= B.size()) {
      if (!Final) return 0;
      mKeys.push_back(MakeKey(SCAN_ESC, 0));
      return 1;
    }
    unsigned Modifier = I > 2 ? unsigned(std::atoi(B.substr(2, std::min<size_t>(I - 2, 6)).c_str())) : 0;
    for (const FinalKey &Key : kLetterKeys) {
      if (Key.Final == B[I]) {
        mKeys.push_back(MakeKey(Key.Scan, 0, ModifierShift(Modifier)));
        break;
      }
    }
    return I + 1;
  }
  if (Second == ']' || Second == 'P' || Second == '_' || Second == '^') {
    // Operating-system commands and device-control strings: up to BEL or ESC \, dropped whole.
    for (size_t I = 2; I < B.size(); I++) {
      if (B[I] == '\a') return I + 1;
      if (uint8_t(B[I]) == kEsc && I + 1 < B.size() && B[I + 1] == '\\') return I + 2;
    }
    return Final ? B.size() : 0;
  }
  if (Second == kEsc) {
    mKeys.push_back(MakeKey(SCAN_ESC, 0));
    return 1;
  }
  if (mVt100Plus) {
    for (const Vt100PlusKey &Key : kVt100PlusKeys) {
      if (Key.Second == char(Second)) {
        mKeys.push_back(MakeKey(Key.Scan, 0));
        return 2;
      }
    }
  }
  // ESC followed by a key: that key with Alt.
  mBuffer.erase(0, 1);
  size_t Before = mKeys.size();
  size_t Used = DecodeOne(Final);
  mBuffer.insert(0, 1, char(kEsc));
  if (Used == 0) return 0;
  if (mKeys.size() > Before) {
    mKeys.back().KeyState.KeyShiftState |= EFI_LEFT_ALT_PRESSED;
  }
  return Used + 1;
}

size_t TerminalKeyDecoder::DecodeOne(bool Final) {
  const std::string &B = mBuffer;
  uint8_t First = uint8_t(B[0]);
  if (First == kEsc) return DecodeEscape(Final);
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
