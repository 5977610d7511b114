// What each terminal type receives: the characters it can show and the attribute sequence.
#include <cstring>

#include "Protocol/TerminalTypes.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/serial/SerialDevices.h"

namespace kapuhost {

namespace {

struct TerminalKind {
  TerminalType Type;
  const EFI_GUID *Guid;
  const char16_t *Name;
};
// Kind falls back to the first entry for a value not listed, so PC-ANSI has to stay at the front.
constexpr TerminalKind kKinds[] = {
    {TerminalType::PcAnsi, &gEfiPcAnsiGuid, u"PC-ANSI Serial Console"},
    {TerminalType::Vt100, &gEfiVT100Guid, u"VT-100 Serial Console"},
    {TerminalType::Vt100Plus, &gEfiVT100PlusGuid, u"VT-100+ Serial Console"},
    {TerminalType::VtUtf8, &gEfiVTUTF8Guid, u"VT-UTF8 Serial Console"},
    {TerminalType::Tty, &gEfiTtyTermGuid, u"TTY Serial Console"},
};

// The line-drawing, block, arrow and triangle characters UEFI consoles draw with: their code
// page 437 byte (PC-ANSI) and an ASCII stand-in (VT-100, VT-100+, TTY).
struct Drawing {
  char16_t Char;
  uint8_t Cp437;
  char Ascii;
};
// The left arrow's own code page 437 byte is 0x1B, which a terminal takes as ESC, so '<' goes out
// for PC-ANSI as well.
constexpr Drawing kDrawing[] = {
    {0x2500, 0xC4, '-'}, {0x2502, 0xB3, '|'}, {0x250C, 0xDA, '+'}, {0x2510, 0xBF, '+'}, {0x2514, 0xC0, '+'},
    {0x2518, 0xD9, '+'}, {0x251C, 0xC3, '+'}, {0x2524, 0xB4, '+'}, {0x252C, 0xC2, '+'}, {0x2534, 0xC1, '+'},
    {0x253C, 0xC5, '+'}, {0x2550, 0xCD, '='}, {0x2551, 0xBA, '|'}, {0x2552, 0xD5, '+'}, {0x2553, 0xD6, '+'},
    {0x2554, 0xC9, '+'}, {0x2555, 0xB8, '+'}, {0x2556, 0xB7, '+'}, {0x2557, 0xBB, '+'}, {0x2558, 0xD4, '+'},
    {0x2559, 0xD3, '+'}, {0x255A, 0xC8, '+'}, {0x255B, 0xBE, '+'}, {0x255C, 0xBD, '+'}, {0x255D, 0xBC, '+'},
    {0x255E, 0xC6, '+'}, {0x255F, 0xC7, '+'}, {0x2560, 0xCC, '+'}, {0x2561, 0xB5, '+'}, {0x2562, 0xB6, '+'},
    {0x2563, 0xB9, '+'}, {0x2564, 0xD1, '+'}, {0x2565, 0xD2, '+'}, {0x2566, 0xCB, '+'}, {0x2567, 0xCF, '+'},
    {0x2568, 0xD0, '+'}, {0x2569, 0xCA, '+'}, {0x256A, 0xD8, '+'}, {0x256B, 0xD7, '+'}, {0x256C, 0xCE, '+'},
    {0x2588, 0xDB, '#'}, {0x2591, 0xB0, '#'}, {0x25B2, 0x1E, '^'}, {0x25BA, 0x10, '>'}, {0x25BC, 0x1F, 'v'},
    {0x25C4, 0x11, '<'}, {0x2191, 0x18, '^'}, {0x2193, 0x19, 'v'}, {0x2190, '<', '<'},  {0x2192, '>', '>'},
};

const TerminalKind &Kind(TerminalType Type) {
  for (const TerminalKind &Each : kKinds) {
    if (Each.Type == Type) return Each;
  }
  return kKinds[0];
}

}  // namespace

// Type is written only when the result is true; TerminalStart depends on that to keep the type it
// had already chosen. The length must be exactly 20, a 4-byte header and a 16-byte GUID, so a
// vendor node with extra data is refused.
bool TerminalTypeOfNode(const EFI_DEVICE_PATH_PROTOCOL *Node, TerminalType &Type) {
  if (!Node || Node->Type != MESSAGING_DEVICE_PATH || Node->SubType != MSG_VENDOR_DP || dp::NodeLength(Node) != 20) {
    return false;
  }
  for (const TerminalKind &Each : kKinds) {
    // Compared as bytes, because a node inside a device path need not be aligned for a GUID.
    if (std::memcmp(reinterpret_cast<const uint8_t *>(Node) + 4, Each.Guid, sizeof(EFI_GUID)) == 0) {
      Type = Each.Type;
      return true;
    }
  }
  return false;
}

const EFI_GUID &TerminalTypeGuid(TerminalType Type) { return *Kind(Type).Guid; }

const char16_t *TerminalTypeName(TerminalType Type) { return Kind(Type).Name; }

std::string TerminalText(TerminalType Type, std::u16string_view Text) {
  std::string Out;
  for (char16_t Char : Text) {
    // These three pass on every type. Other control characters are dropped below, ESC among them,
    // so printed text cannot start an escape sequence.
    if (Char == u'\r' || Char == u'\n' || Char == u'\b') {
      Out += char(Char);
      continue;
    }
    if (Char < 0x20 || Char == 0x7F) continue;
    if (Type == TerminalType::VtUtf8) {
      // Works on single 16-bit units, so a surrogate pair comes out as two replacement characters.
      AppendUtf8(Out, (Char >= 0xD800 && Char <= 0xDFFF) ? 0xFFFD : Char);
      continue;
    }
    if (Char < 0x7F) {
      Out += char(Char);
      continue;
    }
    // Stays a question mark for anything not in the table. U+2500 becomes byte C4 on PC-ANSI and a
    // hyphen on VT-100, VT-100+ and TTY.
    char Shown = '?';
    for (const Drawing &Each : kDrawing) {
      if (Each.Char == Char) Shown = char(Type == TerminalType::PcAnsi ? Each.Cp437 : uint8_t(Each.Ascii));
    }
    Out += Shown;
  }
  return Out;
}

// The leading 0 resets earlier attributes, so brightness from the last colour does not carry over.
// For 0x1E, bit 3 adds "1;", the low half gives 33 and the high half 44: ESC[0;1;33;44m.
std::string TerminalAttribute(uint8_t Attribute) {
  std::string Out = "\x1b[0;";
  if (Attribute & 8) Out += "1;";
  return Out + std::to_string(30 + AnsiColour(Attribute)) + ";" + std::to_string(40 + AnsiColour(Attribute >> 4)) + "m";
}

}  // namespace kapuhost
