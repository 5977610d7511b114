// Short names follow the rules of the FAT format: the characters a short name may hold, the basis
// name made from a long name, and numeric tails that make it unique in its directory.
#include "platform/host/storage/fat/FatNames.h"

#include <cstring>

#include "platform/host/storage/FolderPath.h"
#include "platform/host/storage/fat/FatLayout.h"

namespace kapuhost::fat {

namespace {

// Code page 850, bytes 0x80-0xFF: what mtools writes into short names by default.
constexpr char16_t kCodePage850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// Both cases pass because callers convert to upper case when storing. Blank and dot are left out,
// so callers that accept them must test for them first. Everything accepted is ASCII and fits in
// one byte.
bool ShortCharacter(char16_t C) {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || (C >= u'0' && C <= u'9') ||
         std::u16string_view(u"$%'-_@~`!(){}^#&").find(C) != std::u16string_view::npos;
}
bool Lower(char16_t C) { return C >= u'a' && C <= u'z'; }
bool Upper(char16_t C) { return C >= u'A' && C <= u'Z'; }
uint8_t ToUpperByte(char16_t C) { return uint8_t(Lower(C) ? C - 32 : C); }

// Fills one part (base or extension) of a padded name; CaseFlag when the part was all lower case.
bool PutPart(std::u16string_view Part, uint8_t *Out, size_t Room, uint8_t LowerFlag, uint8_t &Flags) {
  // On failure Out may be partly filled, so the bytes count only when the result is true.
  if (Part.size() > Room) return false;
  bool AnyLower = false, AnyUpper = false;
  for (size_t I = 0; I < Part.size(); I++) {
    if (!ShortCharacter(Part[I])) return false;
    AnyLower |= Lower(Part[I]);
    AnyUpper |= Upper(Part[I]);
    Out[I] = ToUpperByte(Part[I]);
  }
  // One flag covers the whole part, so mixed case such as New cannot be recorded and needs a long
  // name. A part without letters sets no flag.
  if (AnyLower && AnyUpper) return false;
  if (AnyLower) Flags |= LowerFlag;
  return true;
}

// Writes one part (base, extension or label) without its padding into Out; its length.
size_t PartChars(const uint8_t *Bytes, size_t Length, bool LowerCase, char16_t *Out) {
  while (Length > 0 && Bytes[Length - 1] == ' ') Length--;
  for (size_t I = 0; I < Length; I++) {
    uint8_t B = Bytes[I];
    // Bytes from 0x80 up index the table from its start: 0x81 is element 1, U+00FC.
    char16_t C = B < 0x80 ? char16_t(B) : kCodePage850[B - 0x80];
    if (LowerCase && Upper(C)) C = char16_t(C + 32);
    Out[I] = C;
  }
  return Length;
}

}  // namespace

// Out gets no terminator, only the returned length. Its 12 places are the maximum: 8 for the base,
// the dot and 3 for the extension.
size_t ShortNameChars(const uint8_t Name[11], uint8_t CaseFlags, char16_t Out[12]) {
  uint8_t Bytes[11];
  std::memcpy(Bytes, Name, 11);
  // A real first byte of 0xE5 would mark the entry as deleted, so it is stored as 0x05 and turned
  // back here, on a copy.
  if (Bytes[0] == kEntryKanjiE5) Bytes[0] = kEntryFree;
  size_t Length = PartChars(Bytes, 8, CaseFlags & kLowerBase, Out);
  char16_t Extension[3];
  size_t ExtensionLength = PartChars(Bytes + 8, 3, CaseFlags & kLowerExtension, Extension);
  // The dot is not stored, so it is added only when an extension follows: README stays without
  // one.
  if (ExtensionLength) {
    Out[Length++] = u'.';
    for (size_t I = 0; I < ExtensionLength; I++) Out[Length++] = Extension[I];
  }
  return Length;
}

std::u16string ShortNameText(const uint8_t Name[11], uint8_t CaseFlags) {
  char16_t Text[12];
  return std::u16string(Text, ShortNameChars(Name, CaseFlags, Text));
}

uint8_t ShortNameChecksum(const uint8_t Name[11]) {
  uint8_t Sum = 0;
  // Rotates the sum right by one bit and adds the next byte, modulo 256. After A the sum is 0x41,
  // which rotates to 0xA0, and adding B gives 0xE2. The padding blanks count too.
  for (int I = 0; I < 11; I++) Sum = uint8_t(((Sum & 1) << 7) + (Sum >> 1) + Name[I]);
  return Sum;
}

bool FitsShortName(std::u16string_view Name, uint8_t Short[11], uint8_t &CaseFlags) {
  std::memset(Short, ' ', 11);
  CaseFlags = 0;
  // Splits at the first dot. A second one ends up in the extension, where ShortCharacter refuses
  // it, so a.b.c does not fit.
  size_t Dot = Name.find(u'.');
  std::u16string_view Base = Name.substr(0, Dot);
  std::u16string_view Extension = Dot == std::u16string_view::npos ? std::u16string_view() : Name.substr(Dot + 1);
  // Refuses .hidden and a name ending in a dot, since the stored form could not give that dot
  // back.
  if (Base.empty() || (Dot != std::u16string_view::npos && Extension.empty())) return false;
  return PutPart(Base, Short, 8, kLowerBase, CaseFlags) && PutPart(Extension, Short + 8, 3, kLowerExtension, CaseFlags);
}

// Always produces a usable name, unlike FitsShortName, and reports through Exact whether anything
// besides letter case was lost.
void BasisName(std::u16string_view Name, uint8_t Short[11], bool &Exact) {
  std::memset(Short, ' ', 11);
  size_t LastDot = Name.rfind(u'.');
  size_t Start = 0;
  while (Start < Name.size() && (Name[Start] == u'.' || Name[Start] == u' ')) Start++;
  Exact = Start == 0;
  // A dot among the skipped leading characters separates nothing: .bashrc has the base BASHRC and
  // no extension.
  if (LastDot != std::u16string_view::npos && LastDot < Start) LastDot = std::u16string_view::npos;
  // Blanks and dots vanish, other unsuitable characters become an underscore, and what exceeds
  // Room is cut. So a+b gives A_B but x.y gives XY.
  auto Fill = [&Exact](std::u16string_view Part, uint8_t *Out, size_t Room) {
    size_t Used = 0;
    for (char16_t C : Part) {
      if (C == u' ' || C == u'.') {
        Exact = false;
        continue;
      }
      if (Used == Room) {
        Exact = false;
        break;
      }
      if (ShortCharacter(C)) {
        Out[Used++] = ToUpperByte(C);
      } else {
        Out[Used++] = '_';
        Exact = false;
      }
    }
  };
  size_t BaseEnd = LastDot == std::u16string_view::npos ? Name.size() : LastDot;
  Fill(Name.substr(Start, BaseEnd - Start), Short, 8);
  if (LastDot != std::u16string_view::npos) Fill(Name.substr(LastDot + 1), Short + 8, 3);
  // Happens when the name holds nothing but dots and blanks, and a short name must not begin with
  // a blank.
  if (Short[0] == ' ') {
    Short[0] = '_';
    Exact = false;
  }
}

void WithNumericTail(const uint8_t Basis[11], uint32_t N, uint8_t Short[11]) {
  std::memcpy(Short, Basis, 11);
  char Tail[12];
  int TailLength = 0;
  Tail[TailLength++] = '~';
  char Digits[11];
  int DigitCount = 0;
  // Digits come out lowest first and are reversed below. The limit of seven leaves room for the
  // tilde in the eight base characters.
  do {
    Digits[DigitCount++] = char('0' + N % 10);
    N /= 10;
  } while (N != 0 && DigitCount < 7);
  while (DigitCount > 0) Tail[TailLength++] = Digits[--DigitCount];
  size_t BaseLength = 8;
  while (BaseLength > 0 && Basis[BaseLength - 1] == ' ') BaseLength--;
  // The tail follows the base directly if both fit, otherwise the base is cut: 6 characters with a
  // 3-character tail keep 5. The extension is left as copied.
  size_t Keep = BaseLength + TailLength > 8 ? 8 - TailLength : BaseLength;
  std::memset(Short + Keep, ' ', 8 - Keep);
  std::memcpy(Short + Keep, Tail, TailLength);
}

bool CleanLongName(std::u16string_view Name, std::u16string &Clean) {
  // The name is checked before trimming, so the rules apply to the text as given.
  if (!FatNameAllowed(Name)) return false;
  size_t End = Name.size();
  while (End > 0 && (Name[End - 1] == u'.' || Name[End - 1] == u' ')) End--;
  Clean = std::u16string(Name.substr(0, End));
  // A name made only of dots or blanks has nothing left and is refused. Leading blanks are kept.
  return !Clean.empty();
}

bool LabelFromText(std::u16string_view Text, uint8_t Label[11]) {
  std::memset(Label, ' ', 11);
  if (Text.size() > 11) return false;
  for (size_t I = 0; I < Text.size(); I++) {
    // The dot is refused too, because a label is one run of 11 characters without an extension.
    if (Text[I] != u' ' && !ShortCharacter(Text[I])) return false;
    Label[I] = ToUpperByte(Text[I]);
  }
  return true;
}

std::u16string LabelText(const uint8_t Label[11]) {
  // This text is what volumes without a label store, so it reads as an empty one.
  if (std::memcmp(Label, "NO NAME    ", 11) == 0) return std::u16string();
  char16_t Text[11];
  return std::u16string(Text, PartChars(Label, 11, false, Text));
}

}  // namespace kapuhost::fat
