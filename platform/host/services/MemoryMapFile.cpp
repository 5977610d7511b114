// Memory-map entries from outside: a text file of descriptors (--memory-map FILE) and the host's
// firmware map under /sys/firmware/memmap (--memory-map host). Both are read with limits and
// never written.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host/services/ServicesInternal.h"

namespace kapuhost {
namespace {

// Turns two outside sources into lists of EFI memory descriptors. Text goes from ReadMemoryMapFile
// through a bounded read into ParseMemoryMapText, which keeps the order of the lines and refuses
// the whole text at the first bad one. ReadHostMemoryMap takes a directory with one folder per
// range, cuts each range to whole pages and sorts the result by address. Both paths share
// ParseNumber and this limit on entries. They report failure as false plus a message in Error, and
// Map may then hold the entries read so far, so use it only after true.
constexpr size_t kMaxEntries = 4096;
constexpr size_t kMaxSysfsValueBytes = 256;
// Given to host ranges of every type but reserved, which get EFI_MEMORY_UC alone.
constexpr UINT64 kCacheable = EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB;

// A whole number, decimal or with a 0x prefix hexadecimal, that fits 64 bits.
bool ParseNumber(const std::string &Text, UINT64 &Value) {
  // A bare "0x" is too short to count as hexadecimal, so it is read as decimal and refused at the
  // x.
  const bool Hex = Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  const size_t First = Hex ? 2 : 0;
  const UINT64 Base = Hex ? 16 : 10;
  // UINT64_MAX has 20 decimal digits, so a longer text is refused unread; leading zeros count
  // towards the 20.
  if (Text.size() == First || Text.size() - First > 20) {
    return false;
  }
  Value = 0;
  for (size_t Index = First; Index < Text.size(); ++Index) {
    const char C = static_cast<char>(std::tolower(static_cast<unsigned char>(Text[Index])));
    UINT64 Digit;
    if (C >= '0' && C <= '9') {
      Digit = static_cast<UINT64>(C - '0');
    } else if (Hex && C >= 'a' && C <= 'f') {
      Digit = static_cast<UINT64>(C - 'a' + 10);
    } else {
      return false;
    }
    // Tests before multiplying, since the product could wrap unnoticed. After 1844674407370955161
    // a decimal digit 5 still passes and gives UINT64_MAX, while a 6 lowers the bound to
    // 1844674407370955160 and is refused.
    if (Value > (UINT64_MAX - Digit) / Base) {
      return false;
    }
    Value = Value * Base + Digit;
  }
  return true;
}

// The last byte is inclusive, so a range that ends at the top of the address space does not wrap
// to 0. The descriptor must have at least one page: with none, the result would be the byte before
// its start.
UINT64 LastByte(const EFI_MEMORY_DESCRIPTOR &Descriptor) {
  return Descriptor.PhysicalStart + (EFI_PAGES_TO_SIZE(Descriptor.NumberOfPages) - 1);
}

// Reads at most Limit bytes of a file into Text; FALSE if it cannot be read or is longer.
bool ReadBounded(const std::string &Path, size_t Limit, std::string &Text) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    return false;
  }
  // The one byte beyond Limit tells a file of exactly Limit bytes from a longer one.
  Text.resize(Limit + 1);
  File.read(Text.data(), static_cast<std::streamsize>(Text.size()));
  // Reaching the end early sets only the eof and fail bits, which is normal here; bad() means a
  // real read error.
  if (File.bad()) {
    return false;
  }
  Text.resize(static_cast<size_t>(File.gcount()));
  return Text.size() <= Limit;
}

// Values read from the host's files end in a newline, which ParseNumber would refuse and
// HostRangeType would not match.
std::string Trimmed(const std::string &Text) {
  const size_t First = Text.find_first_not_of(" \t\r\n");
  const size_t Last = Text.find_last_not_of(" \t\r\n");
  return First == std::string::npos ? std::string() : Text.substr(First, Last - First + 1);
}

EFI_MEMORY_TYPE HostRangeType(const std::string &Type) {
  if (Type == "System RAM") return EfiConventionalMemory;
  if (Type == "ACPI Tables") return EfiACPIReclaimMemory;
  if (Type == "ACPI Non-volatile Storage") return EfiACPIMemoryNVS;
  if (Type == "Unusable memory") return EfiUnusableMemory;
  // rfind with position 0 is a prefix test, so text may follow the name.
  if (Type.rfind("Persistent Memory", 0) == 0) return EfiPersistentMemory;
  // An unknown type becomes reserved, so it is never described as usable memory.
  return EfiReservedMemoryType;
}

}  // namespace

bool ParseMemoryMapText(const std::string &Text, std::vector<EFI_MEMORY_DESCRIPTOR> &Map, std::string &Error) {
  Map.clear();
  std::istringstream Lines(Text);
  std::string Line;
  for (size_t Number = 1; std::getline(Lines, Line); ++Number) {
    // Number is captured by reference, so the message names the line being read, counting blank
    // and comment lines too.
    auto Refuse = [&](const std::string &What) {
      Error = "memory map line " + std::to_string(Number) + ": " + What;
      return false;
    };
    const size_t Comment = Line.find('#');
    if (Comment != std::string::npos) {
      Line.resize(Comment);
    }
    std::istringstream Fields(Line);
    std::vector<std::string> Words;
    // Stops once five words are stored, enough to see that a line has too many without collecting
    // the rest.
    for (std::string Word; Fields >> Word && Words.size() <= 4;) {
      Words.push_back(Word);
    }
    if (Words.empty()) {
      continue;
    }
    UINT64 Values[4];
    if (Words.size() != 4) {
      return Refuse("needs TYPE START PAGES ATTRIBUTES");
    }
    for (size_t Index = 0; Index < 4; ++Index) {
      if (!ParseNumber(Words[Index], Values[Index])) {
        return Refuse("'" + Words[Index] + "' is not a number");
      }
    }
    if (Values[0] > UINT32_MAX) {
      return Refuse("the type does not fit 32 bits");
    }
    if ((Values[1] & EFI_PAGE_MASK) != 0) {
      return Refuse("the start is not page-aligned");
    }
    // The first test must come first: it keeps the conversion from pages to bytes from overflowing
    // in the second. From 0xFFFFFFFFFFFFF000, one page needs 0xFFF more bytes and fits exactly;
    // two need 0x1FFF and are refused.
    if (Values[2] > (UINT64_MAX >> EFI_PAGE_SHIFT) ||
        (Values[2] != 0 && EFI_PAGES_TO_SIZE(Values[2]) - 1 > UINT64_MAX - Values[1])) {
      return Refuse("the page count runs past the top of the address space");
    }
    // A descriptor of no pages (which firmware maps do hold) covers nothing and meets nothing.
    const EFI_MEMORY_DESCRIPTOR Entry{static_cast<UINT32>(Values[0]), Values[1], 0, Values[2], Values[3]};
    // Two inclusive ranges meet when each starts no later than the other ends. After 16 pages at
    // 0x10000, whose last byte is 0x1FFFF, a start of 0x1F000 is refused and 0x20000 is accepted.
    for (const EFI_MEMORY_DESCRIPTOR &Before : Map) {
      if (Entry.NumberOfPages != 0 && Before.NumberOfPages != 0 && Entry.PhysicalStart <= LastByte(Before) &&
          Before.PhysicalStart <= LastByte(Entry)) {
        return Refuse("overlaps an earlier line");
      }
    }
    if (Map.size() == kMaxEntries) {
      return Refuse("more than " + std::to_string(kMaxEntries) + " entries");
    }
    Map.push_back(Entry);
  }
  return true;
}

bool ReadMemoryMapFile(const std::string &Path, std::vector<EFI_MEMORY_DESCRIPTOR> &Map, std::string &Error) {
  std::string Text;
  if (!ReadBounded(Path, kMaxMemoryMapFileBytes, Text)) {
    Error = "cannot read the memory map " + Path + " (at most " + std::to_string(kMaxMemoryMapFileBytes) + " bytes)";
    return false;
  }
  if (!ParseMemoryMapText(Text, Map, Error)) {
    Error = Path + ": " + Error;
    return false;
  }
  return true;
}

bool ReadHostMemoryMap(const std::string &Root, std::vector<EFI_MEMORY_DESCRIPTOR> &Map, std::string &Error) {
  Map.clear();
  std::error_code Failure;
  // The error_code form makes a missing or unreadable directory a plain failure instead of an
  // exception.
  std::filesystem::directory_iterator Entries(Root, Failure);
  if (Failure) {
    Error = "cannot read the host memory map " + Root;
    return false;
  }
  for (const auto &Entry : Entries) {
    const std::string Folder = Entry.path().string();
    std::string StartText, EndText, TypeText;
    UINT64 Start = 0, End = 0;
    // One unreadable or malformed entry fails the whole read, so a caller does not get a map with
    // a silent hole.
    if (!ReadBounded(Folder + "/start", kMaxSysfsValueBytes, StartText) ||
        !ReadBounded(Folder + "/end", kMaxSysfsValueBytes, EndText) ||
        !ReadBounded(Folder + "/type", kMaxSysfsValueBytes, TypeText) || !ParseNumber(Trimmed(StartText), Start) ||
        !ParseNumber(Trimmed(EndText), End) || End < Start) {
      Error = "cannot read the host memory map entry " + Folder;
      return false;
    }
    if (Map.size() == kMaxEntries) {
      Error = "the host memory map has more than " + std::to_string(kMaxEntries) + " entries";
      return false;
    }
    // Whole pages only: the start rounded up, the end (its last byte) rounded down.
    const UINT64 First = (Start + EFI_PAGE_MASK) & ~static_cast<UINT64>(EFI_PAGE_MASK);
    // First < Start means the rounding up wrapped past the top. End < First means no page starts
    // inside the range: 0x9fc00 to 0x9ffff rounds up to 0xa0000 and is dropped.
    if (First < Start || End < First) {
      continue;
    }
    const UINT64 Span = End - First;  // bytes after the first one
    // Counts without computing Span + 1, which would wrap for the full address space. For 0xf0000
    // to 0xfffff, Span is 0xffff: 0xf pages plus the one that its full low bits complete. For 0 to
    // 0x9fbff the low bits are 0xbff, so the last part is cut and 0x9f pages remain.
    const UINT64 Pages = (Span >> EFI_PAGE_SHIFT) + ((Span & EFI_PAGE_MASK) == EFI_PAGE_MASK ? 1 : 0);
    if (Pages == 0) {
      continue;
    }
    const EFI_MEMORY_TYPE Type = HostRangeType(Trimmed(TypeText));
    const UINT64 Attributes = Type == EfiReservedMemoryType ? EFI_MEMORY_UC : kCacheable;
    Map.push_back(EFI_MEMORY_DESCRIPTOR{Type, First, 0, Pages, Attributes});
  }
  // Directory iteration has no set order.
  std::sort(Map.begin(), Map.end(), [](const EFI_MEMORY_DESCRIPTOR &A, const EFI_MEMORY_DESCRIPTOR &B) {
    return A.PhysicalStart < B.PhysicalStart;
  });
  return true;
}

}  // namespace kapuhost
