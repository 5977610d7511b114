/*
 * Moves files in and out of byte vectors, converts integers and GUIDs between text, memory and
 * little-endian bytes, and splits text into lines and words. The text file functions are built on
 * the byte ones, and GUID and hexadecimal number parsing share HexDigits. File functions report
 * failure as false with a message in Error, while the parsers return just false. PutLe and PutGuid
 * overwrite bytes the buffer must already have; AppendLe makes the room first.
 */
#include "tools/common/ToolSupport.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kapu::tools {

bool ReadFileBytes(const std::string &Path, Bytes &Out, std::string &Error) {
  // Binary mode keeps the bytes exact; text mode would translate line ends on some hosts.
  std::ifstream Stream(Path, std::ios::binary);
  if (!Stream) {
    Error = Path + ": cannot open for reading";
    return false;
  }
  Out.assign(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
  if (Stream.bad()) {
    Error = Path + ": read error";
    return false;
  }
  return true;
}

bool ReadFileText(const std::string &Path, std::string &Out, std::string &Error) {
  Bytes Data;
  if (!ReadFileBytes(Path, Data, Error)) {
    return false;
  }
  Out.assign(Data.begin(), Data.end());
  return true;
}

bool WriteFileBytes(const std::string &Path, const Bytes &Data, std::string &Error) {
  // Opening already empties an existing file, so a write that fails later does not bring the old
  // content back.
  std::ofstream Stream(Path, std::ios::binary | std::ios::trunc);
  if (!Stream) {
    Error = Path + ": cannot open for writing";
    return false;
  }
  Stream.write(reinterpret_cast<const char *>(Data.data()), std::streamsize(Data.size()));
  // Closing flushes what is still buffered, so the test below also catches errors that show only
  // then, such as a full disk.
  Stream.close();
  if (!Stream) {
    Error = Path + ": write error";
    return false;
  }
  return true;
}

bool WriteFileText(const std::string &Path, const std::string &Text, std::string &Error) {
  return WriteFileBytes(Path, Bytes(Text.begin(), Text.end()), Error);
}

namespace {
// Takes four bits per digit: "1F" gives 1 * 16 + 15 = 31. Empty text succeeds with 0, and more
// than 16 digits would overflow, so callers bound the length.
bool HexDigits(std::string_view Text, uint64_t &Value) {
  Value = 0;
  for (char Character : Text) {
    // The cast is needed because the character functions are undefined for negative char values.
    if (!std::isxdigit(static_cast<unsigned char>(Character))) {
      return false;
    }
    Value = Value * 16 + uint64_t(std::isdigit(static_cast<unsigned char>(Character))
                                      ? Character - '0'
                                      : std::tolower(static_cast<unsigned char>(Character)) - 'a' + 10);
  }
  return true;
}
}  // namespace

bool ParseGuid(std::string_view Text, EFI_GUID &Guid) {
  static constexpr size_t GroupLengths[] = {8, 4, 4, 4, 12};
  // 32 digits and 4 hyphens make 36. With the length fixed here, every index and substr below
  // stays in range.
  if (Text.size() != 36) {
    return false;
  }
  uint64_t Groups[5];
  size_t Position = 0;
  for (int Index = 0; Index < 5; Index++) {
    if (Index > 0) {
      if (Text[Position] != '-') {
        return false;
      }
      Position++;
    }
    if (!HexDigits(Text.substr(Position, GroupLengths[Index]), Groups[Index])) {
      return false;
    }
    Position += GroupLengths[Index];
  }
  // Guid is written only after all groups parsed, so a failed call leaves it unchanged.
  Guid.Data1 = uint32_t(Groups[0]);
  Guid.Data2 = uint16_t(Groups[1]);
  Guid.Data3 = uint16_t(Groups[2]);
  // The fourth group holds two bytes in reading order: 0x9935 gives 0x99, then 0x35.
  Guid.Data4[0] = uint8_t(Groups[3] >> 8);
  Guid.Data4[1] = uint8_t(Groups[3]);
  for (int Index = 0; Index < 6; Index++) {
    // Shifts run from 40 down to 0, so 896185C32DD3 is stored as 89 61 85 C3 2D D3.
    Guid.Data4[2 + Index] = uint8_t(Groups[4] >> (8 * (5 - Index)));
  }
  return true;
}

std::string FormatGuid(const EFI_GUID &Guid) {
  char Text[40];
  std::snprintf(Text, sizeof(Text), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", Guid.Data1, Guid.Data2,
                Guid.Data3, Guid.Data4[0], Guid.Data4[1], Guid.Data4[2], Guid.Data4[3], Guid.Data4[4], Guid.Data4[5],
                Guid.Data4[6], Guid.Data4[7]);
  return Text;
}

bool SameGuid(const EFI_GUID &Left, const EFI_GUID &Right) {
  return Left.Data1 == Right.Data1 && Left.Data2 == Right.Data2 && Left.Data3 == Right.Data3 &&
         std::equal(std::begin(Left.Data4), std::end(Left.Data4), std::begin(Right.Data4));
}

// The first three fields are stored little-endian and the last eight bytes as they stand: Data1
// 0x8C8CE578 becomes 78 E5 8C 8C. Buffer must already reach Offset + 16.
void PutGuid(Bytes &Buffer, size_t Offset, const EFI_GUID &Guid) {
  PutLe(Buffer, Offset, Guid.Data1, 4);
  PutLe(Buffer, Offset + 4, Guid.Data2, 2);
  PutLe(Buffer, Offset + 6, Guid.Data3, 2);
  for (int Index = 0; Index < 8; Index++) {
    Buffer[Offset + 8 + Index] = Guid.Data4[Index];
  }
}

EFI_GUID GetGuid(const uint8_t *Data) {
  EFI_GUID Guid;
  Guid.Data1 = GetLe32(Data);
  Guid.Data2 = GetLe16(Data + 4);
  Guid.Data3 = GetLe16(Data + 6);
  for (int Index = 0; Index < 8; Index++) {
    Guid.Data4[Index] = Data[8 + Index];
  }
  return Guid;
}

bool ParseNumber(std::string_view Text, uint64_t &Value) {
  uint64_t Multiplier = 1;
  if (!Text.empty()) {
    char Suffix = char(std::toupper(static_cast<unsigned char>(Text.back())));
    // The suffix comes off before the base is decided, so it works on hexadecimal too: "0x10K" is
    // 16384.
    if (Suffix == 'K' || Suffix == 'M' || Suffix == 'G') {
      Multiplier = Suffix == 'K' ? 1024ULL : Suffix == 'M' ? 1024ULL * 1024 : 1024ULL * 1024 * 1024;
      Text.remove_suffix(1);
    }
  }
  // Tested after the suffix is gone, which also rejects a lone "K".
  if (Text.empty()) {
    return false;
  }
  if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    // 18 characters are the prefix and 16 digits, the most that fit 64 bits. A bare "0x" is too
    // short for this branch and fails below at the 'x'.
    if (Text.size() > 18 || !HexDigits(Text.substr(2), Value)) {
      return false;
    }
  } else {
    Value = 0;
    for (char Character : Text) {
      // The bound keeps Value * 10 + 9 within 64 bits, so the next step cannot wrap.
      if (!std::isdigit(static_cast<unsigned char>(Character)) || Value > (UINT64_MAX - 9) / 10) {
        return false;
      }
      Value = Value * 10 + uint64_t(Character - '0');
    }
  }
  // Dividing instead of multiplying finds the overflow before it happens: "17179869184G" would be
  // 2^64 and is refused.
  if (Value > UINT64_MAX / Multiplier) {
    return false;
  }
  Value *= Multiplier;
  return true;
}

std::string Hex(uint64_t Value, int Digits) {
  char Text[24];
  // Digits is a minimum, zero-padded and without the prefix: Hex(5, 2) is "0x05". Longer values
  // are not cut.
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

void PutLe(Bytes &Buffer, size_t Offset, uint64_t Value, unsigned Width) {
  for (unsigned Index = 0; Index < Width; Index++) {
    // Lowest byte first: 0x1234 with Width 2 gives 34 12. Width must not exceed 8, as a shift by
    // 64 bits is undefined.
    Buffer[Offset + Index] = uint8_t(Value >> (8 * Index));
  }
}

void AppendLe(Bytes &Buffer, uint64_t Value, unsigned Width) {
  Buffer.resize(Buffer.size() + Width);
  PutLe(Buffer, Buffer.size() - Width, Value, Width);
}

// Counts the shifts down to 1, so 4096 gives 12. Other values round down, and 0 gives 0.
unsigned Log2(uint64_t PowerOfTwo) {
  unsigned Result = 0;
  while (PowerOfTwo > 1) {
    PowerOfTwo >>= 1;
    Result++;
  }
  return Result;
}

std::vector<std::string> SplitLines(std::string_view Text) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  // An LF at the very end leaves Start at the size, so "a\n" is one line, while empty lines in
  // between are kept.
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    std::string_view Line = Text.substr(Start, End == std::string_view::npos ? std::string_view::npos : End - Start);
    if (!Line.empty() && Line.back() == '\r') {
      Line.remove_suffix(1);
    }
    Lines.emplace_back(Line);
    if (End == std::string_view::npos) {
      break;
    }
    Start = End + 1;
  }
  return Lines;
}

std::vector<std::string> SplitWords(std::string_view Line) {
  std::vector<std::string> Words;
  size_t Position = 0;
  while (Position < Line.size()) {
    while (Position < Line.size() && std::isspace(static_cast<unsigned char>(Line[Position]))) {
      Position++;
    }
    if (Position >= Line.size()) {
      break;
    }
    size_t Start = Position;
    // Quotes count only at the start of a word, and the closing quote ends it: "a"b becomes two
    // words.
    if (Line[Position] == '"') {
      Position++;
      while (Position < Line.size() && Line[Position] != '"') {
        // A backslash takes the next character with it, so an escaped quote does not close the
        // word. Without a closing quote the word runs to the end of the line.
        Position += Line[Position] == '\\' && Position + 1 < Line.size() ? 2 : 1;
      }
      Position = Position < Line.size() ? Position + 1 : Position;
    } else {
      while (Position < Line.size() && !std::isspace(static_cast<unsigned char>(Line[Position]))) {
        Position++;
      }
    }
    Words.emplace_back(Line.substr(Start, Position - Start));
  }
  return Words;
}

std::string Lower(std::string_view Text) {
  std::string Result(Text);
  for (char &Character : Result) {
    Character = char(std::tolower(static_cast<unsigned char>(Character)));
  }
  return Result;
}

}  // namespace kapu::tools
