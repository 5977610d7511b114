// Key-script parsing (format in HostConsole.h).
#include <cctype>

#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/KeyInput.h"

namespace kapuhost {

namespace {

// Turns the text of a key script into a list of steps in one pass, keeping no state between calls.
// ParseKeyScript makes keys of plain characters and line ends itself and hands the inside of each
// brace pair that is not a comment to ParseBraced, which picks a form by its prefix and falls back
// to the name table. A fault travels back as a reason in Why, and ParseKeyScript puts the line
// number in front of it.
struct NamedKey {
  const char *Name;
  UINT16 Scan;
  CHAR16 Char;
};
// Names stand in upper case because the lookup compares exactly, against text that has been
// through Upper.
constexpr NamedKey kNamedKeys[] = {
    {"ESC", SCAN_ESC, 0},      {"UP", SCAN_UP, 0},          {"DOWN", SCAN_DOWN, 0},
    {"LEFT", SCAN_LEFT, 0},    {"RIGHT", SCAN_RIGHT, 0},    {"HOME", SCAN_HOME, 0},
    {"END", SCAN_END, 0},      {"INS", SCAN_INSERT, 0},     {"DEL", SCAN_DELETE, 0},
    {"PGUP", SCAN_PAGE_UP, 0}, {"PGDN", SCAN_PAGE_DOWN, 0}, {"F1", SCAN_F1, 0},
    {"F2", SCAN_F2, 0},        {"F3", SCAN_F3, 0},          {"F4", SCAN_F4, 0},
    {"F5", SCAN_F5, 0},        {"F6", SCAN_F6, 0},          {"F7", SCAN_F7, 0},
    {"F8", SCAN_F8, 0},        {"F9", SCAN_F9, 0},          {"F10", SCAN_F10, 0},
    {"F11", SCAN_F11, 0},      {"F12", SCAN_F12, 0},        {"ENTER", 0, CHAR_CARRIAGE_RETURN},
    {"TAB", 0, CHAR_TAB},      {"BS", 0, CHAR_BACKSPACE},   {"SPACE", 0, u' '},
    {"LBRACE", 0, u'{'},       {"RBRACE", 0, u'}'},
};

std::string Upper(std::string_view Text) {
  std::string Out(Text);
  // The cast keeps UTF-8 bytes from reaching toupper as negative values, which is undefined. The
  // length stays the same, so offsets in the result also fit the original text.
  for (char &C : Out) C = char(std::toupper(uint8_t(C)));
  return Out;
}

// One name inside braces to a key; false when unknown.
bool NamedToKey(const std::string &Name, EFI_KEY_DATA &Key) {
  for (const NamedKey &Named : kNamedKeys) {
    if (Name == Named.Name) {
      Key = MakeKey(Named.Scan, Named.Char);
      return true;
    }
  }
  return false;
}

bool HexNumber(std::string_view Text, uint32_t &Value) {
  // At most four digits keep the value within 0xFFFF, so it fits a CHAR16; 00E9 gives 14 * 16 + 9
  // = 233.
  if (Text.empty() || Text.size() > 4) return false;
  Value = 0;
  for (char C : Text) {
    if (!std::isxdigit(uint8_t(C))) return false;
    Value = Value * 16 + uint32_t(std::isdigit(uint8_t(C)) ? C - '0' : std::toupper(uint8_t(C)) - 'A' + 10);
  }
  return true;
}

bool CellCount(std::string_view Text, int &Value) {
  // Negative is true for a plus sign as well: it marks a sign to skip, and the factor below looks
  // at the character again. The limit of four digits keeps stoi from overflowing.
  bool Negative = !Text.empty() && (Text[0] == '-' || Text[0] == '+');
  std::string_view Digits = Negative ? Text.substr(1) : Text;
  if (Digits.empty() || Digits.size() > 4 || Digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  Value = std::stoi(std::string(Digits)) * (Text[0] == '-' ? -1 : 1);
  return true;
}

// "{MOUSE dx,dy}", "{MOUSE-DOWN dx,dy}", "{MOUSE-UP dx,dy}": Arguments is what follows the name.
bool ParseMouse(std::string_view Arguments, MouseStep &Step) {
  // Blanks are dropped wherever they stand, so "-1, 2" becomes "-1,2". A second comma would land
  // in the text for Rows and be refused there as a non-digit.
  std::string Compact;
  for (char C : Arguments) {
    if (C != ' ') Compact += C;
  }
  size_t Comma = Compact.find(',');
  return Comma != std::string::npos && CellCount(std::string_view(Compact).substr(0, Comma), Step.Columns) &&
         CellCount(std::string_view(Compact).substr(Comma + 1), Step.Rows);
}

// The text inside one pair of braces (not a comment) as a script item; false with Why on a fault.
bool ParseBraced(std::string_view Inner, KeyScriptItem &Item, std::string &Why) {
  std::string Name = Upper(Inner);
  auto Unknown = [&] {
    Why = "unknown key {" + std::string(Inner) + "}";
    return false;
  };
  if (Name.rfind("WAIT ", 0) == 0) {
    std::string Number = Name.substr(5);
    // A number of at most twelve digits fits 64 bits, so stoull below cannot throw.
    if (Number.empty() || Number.find_first_not_of("0123456789") != std::string::npos || Number.size() > 12) {
      Why = "{WAIT n} needs a number of milliseconds";
      return false;
    }
    Item.Type = KeyScriptItem::Kind::Wait;
    Item.WaitMs = std::stoull(Number);
    return true;
  }
  if (Name.rfind("DUMP ", 0) == 0) {
    // The path is cut from Inner, not from Name, to keep its case; trailing blanks stay part of
    // it.
    std::string_view Path = Inner.substr(5);
    while (!Path.empty() && Path.front() == ' ') Path.remove_prefix(1);
    if (Path.empty()) {
      Why = "{DUMP FILE} needs a file name";
      return false;
    }
    Item.Type = KeyScriptItem::Kind::Dump;
    Item.DumpPath = std::string(Path);
    return true;
  }
  struct MouseForm {
    const char *Prefix;
    MouseStep::ButtonKind Button;
  };
  // The blank ending each prefix keeps MOUSE from matching MOUSE-DOWN, so the order of entries
  // does not matter.
  static constexpr MouseForm kMouseForms[] = {
      {"MOUSE ", MouseStep::Keep}, {"MOUSE-DOWN ", MouseStep::Down}, {"MOUSE-UP ", MouseStep::Up}};
  for (const MouseForm &Form : kMouseForms) {
    std::string_view Prefix = Form.Prefix;
    if (Name.rfind(Prefix, 0) != 0) continue;
    Item.Type = KeyScriptItem::Kind::Mouse;
    Item.Mouse.LeftButton = Form.Button;
    if (!ParseMouse(Inner.substr(Prefix.size()), Item.Mouse)) {
      Why = "{" + std::string(Prefix) + "dx,dy} needs two whole numbers of text cells";
      return false;
    }
    return true;
  }
  if (Name.rfind("U+", 0) == 0) {
    uint32_t Code = 0;
    if (!HexNumber(std::string_view(Name).substr(2), Code) || Code == 0 || (Code >= 0xD800 && Code <= 0xDFFF)) {
      Why = "{U+XXXX} needs a character from U+0001 to U+FFFF";
      return false;
    }
    Item.Key = MakeKey(SCAN_NULL, CHAR16(Code));
    return true;
  }
  if (Name.rfind("CTRL-", 0) == 0 && Name.size() == 6 && Name[5] >= 'A' && Name[5] <= 'Z') {
    Item.Key = ControlKey(Name[5]);
    return true;
  }
  if (Name.rfind("ALT-", 0) == 0 && Name.size() > 4) {
    std::string Rest(Inner.substr(4));
    std::u16string Chars = Utf8ToUtf16(Rest);
    // Names are tried before single characters, so {ALT-F4} is F4 while {ALT-x} is the letter, its
    // case kept. A character above U+FFFF takes two UTF-16 units and is refused.
    if (!NamedToKey(Upper(Rest), Item.Key)) {
      if (Chars.size() != 1) return Unknown();
      Item.Key = MakeKey(SCAN_NULL, Chars[0]);
    }
    Item.Key.KeyState.KeyShiftState |= EFI_LEFT_ALT_PRESSED;
    return true;
  }
  return NamedToKey(Name, Item.Key) || Unknown();
}

}  // namespace

// After a fault Items still holds the steps parsed before it, so use the list just when the result
// is true. Error is written on failure alone.
bool ParseKeyScript(std::string_view Script, std::vector<KeyScriptItem> &Items, std::string &Error) {
  Items.clear();
  unsigned Line = 1;
  size_t I = 0;
  auto Fail = [&](const std::string &Why) {
    Error = "line " + std::to_string(Line) + ": " + Why;
    return false;
  };
  auto AddKey = [&](const EFI_KEY_DATA &Key) {
    KeyScriptItem Item;
    Item.Key = Key;
    Items.push_back(Item);
  };
  while (I < Script.size()) {
    char C = Script[I];
    // This test must come first, or the backslash would become a key and an Enter would follow. CR
    // LF is one line end, hence 3 bytes with the backslash.
    if (C == '\\' && I + 1 < Script.size() && (Script[I + 1] == '\n' || Script[I + 1] == '\r')) {
      I += (Script[I + 1] == '\r' && I + 2 < Script.size() && Script[I + 2] == '\n') ? 3 : 2;
      Line++;
      continue;
    }
    if (C == '\r' || C == '\n') {
      I += (C == '\r' && I + 1 < Script.size() && Script[I + 1] == '\n') ? 2 : 1;
      Line++;
      AddKey(MakeKey(SCAN_NULL, CHAR_CARRIAGE_RETURN));
      continue;
    }
    if (C == '{') {
      size_t Close = Script.find('}', I + 1);
      if (Close == std::string_view::npos) {
        return Fail("'{' without '}' (write {LBRACE} for a brace)");
      }
      std::string_view Inner = Script.substr(I + 1, Close - I - 1);
      I = Close + 1;
      if (!Inner.empty() && Inner[0] == '#') {
        // A comment may span lines, and they must be counted for later messages to name the right
        // line.
        for (char K : Inner) Line += K == '\n';
        continue;
      }
      KeyScriptItem Item;
      std::string Why;
      if (!ParseBraced(Inner, Item, Why)) return Fail(Why);
      Items.push_back(Item);
      continue;
    }
    // A plain character (UTF-8).
    size_t Length = 1;
    uint8_t Lead = uint8_t(C);
    // The lead byte gives the length: C3 >> 5 is 6 for two bytes, E2 >> 4 is 14 for three.
    if (Lead >= 0x80) Length = (Lead >> 5) == 6 ? 2 : (Lead >> 4) == 14 ? 3 : 4;
    std::u16string Chars = Utf8ToUtf16(Script.substr(I, Length));
    I += Length;
    // A character above U+FFFF is two UTF-16 units and so becomes two keys.
    for (char16_t Char : Chars) {
      AddKey(MakeKey(SCAN_NULL, Char == u'\t' ? CHAR_TAB : Char));
    }
  }
  return true;
}

}  // namespace kapuhost
