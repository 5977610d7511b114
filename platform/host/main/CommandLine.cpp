// Parsing the kapu-host command line.
#include "platform/host/main/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace kapuhost {
namespace {

// Turns the argument list into HostOptions and holds the text helpers that go with it.
// ParseCommandLine reads options up to the first argument that is not one, hands values with a
// syntax of their own to the small parsers above it, and checks combinations of options only when
// all have been read. The parsers refuse bad text by returning false and leave their output
// untouched, and the caller supplies the message, except in ParseCells, which writes its own.
// BuildLoadOptions works separately, joining an image name and its arguments into one UTF-16 line.
constexpr unsigned kMaxTimeoutSeconds = 24 * 60 * 60;

// The text screen's size in cells: --columns and --rows.
struct ScreenLimit {
  const char *Option;
  // Both bounds are inclusive. Least must stay above 0, because ParseCells uses 0 for text that is
  // not a number.
  unsigned Least, Most;
};
constexpr ScreenLimit kColumnLimit = {"--columns", 20, 1000};
constexpr ScreenLimit kRowLimit = {"--rows", 5, 1000};

bool ParseCells(const std::string &Text, const ScreenLimit &Limit, unsigned &Cells, std::string &Error) {
  // Four digits are enough for the largest limit, 1000, and keep the conversion far from overflow.
  // Signs, spaces and empty text fail here and become 0, which the range check then refuses with
  // the same message.
  const bool Digits = !Text.empty() && Text.size() <= 4 && Text.find_first_not_of("0123456789") == std::string::npos;
  const unsigned Value = Digits ? static_cast<unsigned>(std::strtoul(Text.c_str(), nullptr, 10)) : 0;
  if (Value < Limit.Least || Value > Limit.Most) {
    Error = std::string(Limit.Option) + " needs a whole number from " + std::to_string(Limit.Least) + " to " +
            std::to_string(Limit.Most);
    return false;
  }
  Cells = Value;
  return true;
}

bool ParseSeconds(const std::string &Text, unsigned &Seconds) {
  // At most six digits reach the conversion, so it cannot overflow. Leading zeros count towards
  // the six: "000060" is 60 seconds, while "0000060" is refused.
  if (Text.empty() || Text.find_first_not_of("0123456789") != std::string::npos || Text.size() > 6) {
    return false;
  }
  const unsigned long Value = std::strtoul(Text.c_str(), nullptr, 10);
  if (Value == 0 || Value > kMaxTimeoutSeconds) {
    return false;
  }
  Seconds = static_cast<unsigned>(Value);
  return true;
}

// --memory: a size in bytes with an optional K, M, G or T (powers of 1024), from 1M to 1T,
// rounded up to whole pages.
constexpr uint64_t kLeastMemory = 1ULL << 20, kMostMemory = 1ULL << 40;

bool ParseMemorySize(const std::string &Text, uint64_t &Bytes) {
  // Without a suffix the search returns npos, which min turns into the text's length, so Suffix
  // becomes empty. "512M" splits into "512" and "M".
  const size_t End = std::min(Text.find_first_not_of("0123456789"), Text.size());
  const std::string Number = Text.substr(0, End), Suffix = Text.substr(End);
  // Thirteen digits are just enough for 1T written in bytes, 1099511627776.
  if (Number.empty() || Number.size() > 13 || Suffix.size() > 1) {
    return false;
  }
  unsigned Shift = 0;
  if (!Suffix.empty()) {
    const size_t Unit =
        std::string("KMGT").find(static_cast<char>(std::toupper(static_cast<unsigned char>(Suffix[0]))));
    if (Unit == std::string::npos) {
      return false;
    }
    // The position in "KMGT" gives the power of 1024: K shifts by 10, M by 20, G by 30 and T by
    // 40. A lower-case suffix works too.
    Shift = 10 * static_cast<unsigned>(Unit + 1);
  }
  const uint64_t Value = std::strtoull(Number.c_str(), nullptr, 10);
  // The upper limit is shifted down instead of the value up, so the shift in the second test
  // cannot overflow. "2T" fails because 2 exceeds 1, and "1023K" fails because 1047552 is less
  // than 1048576.
  if (Value > (kMostMemory >> Shift) || (Value << Shift) < kLeastMemory) {
    return false;
  }
  // Rounds up to 4096 bytes, so 1048577 becomes 1052672. The upper limit is itself a multiple of
  // 4096, so rounding cannot pass it.
  Bytes = ((Value << Shift) + 0xFFF) & ~0xFFFULL;
  return true;
}

// --boot-mode: a 32-bit number, decimal or 0x-hexadecimal.
bool ParseBootMode(const std::string &Text, uint32_t &Mode) {
  // A bare "0x" is too short to count as hexadecimal; it is then read as decimal and refused for
  // its "x".
  const bool Hex = Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  const std::string Digits = Hex ? Text.substr(2) : Text;
  // The largest 32-bit number has ten decimal digits. Ten hexadecimal digits stay below 2^40, so
  // the 64-bit conversion is exact in either base and the range check below sees the true value.
  if (Digits.empty() || Digits.size() > 10 ||
      Digits.find_first_not_of(Hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos) {
    return false;
  }
  const uint64_t Value = std::strtoull(Digits.c_str(), nullptr, Hex ? 16 : 10);
  if (Value > UINT32_MAX) {
    return false;
  }
  Mode = static_cast<uint32_t>(Value);
  return true;
}

// "32FE04D2-E9F2-4F41-AEBE-17BBED26EAB6", either case.
bool ParseGuidText(const std::string &Text, EFI_GUID &Guid) {
  // The fixed length and the four fixed hyphens leave exactly 32 digits, which fill the 16 bytes
  // with none left unset.
  if (Text.size() != 36) return false;
  uint8_t Bytes[16];
  size_t Digit = 0;
  for (size_t At = 0; At < Text.size(); At++) {
    if (At == 8 || At == 13 || At == 18 || At == 23) {
      if (Text[At] != '-') return false;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(Text[At]))) return false;
    const unsigned Value =
        std::isdigit(static_cast<unsigned char>(Text[At])) ? Text[At] - '0' : (std::tolower(Text[At]) - 'a' + 10);
    // The first digit of a pair is stored alone and the second shifts it up: "3" then "2" gives
    // 0x03 and then 0x32.
    Bytes[Digit / 2] = uint8_t(Digit % 2 ? (Bytes[Digit / 2] << 4) | Value : Value);
    Digit++;
  }
  // The text writes the first three fields with their highest digits first, so they are assembled
  // by value: "32FE04D2" becomes 0x32FE04D2 on any host. The last eight bytes are plain bytes and
  // keep the order of the text.
  Guid.Data1 = uint32_t(Bytes[0]) << 24 | uint32_t(Bytes[1]) << 16 | uint32_t(Bytes[2]) << 8 | Bytes[3];
  Guid.Data2 = uint16_t(Bytes[4] << 8 | Bytes[5]);
  Guid.Data3 = uint16_t(Bytes[6] << 8 | Bytes[7]);
  std::memcpy(Guid.Data4, Bytes + 8, 8);
  return true;
}

// "FILE@ADDRESS": the last '@' splits them; ADDRESS is hexadecimal (0x optional), the window
// starting below 4 GiB (its end is checked against the file's size when it is opened).
bool ParseRamWindow(const std::string &Text, RamWindow &Window) {
  // Taking the last '@' lets the file name contain others. The name and the address must both be
  // non-empty.
  const size_t At = Text.rfind('@');
  if (At == std::string::npos || At == 0 || At + 1 >= Text.size()) return false;
  std::string Digits = Text.substr(At + 1);
  if (Digits.size() > 2 && Digits[0] == '0' && (Digits[1] == 'x' || Digits[1] == 'X')) Digits = Digits.substr(2);
  // Eight hexadecimal digits reach at most 0xFFFFFFFF, so the length check alone keeps the start
  // below 4 GiB.
  if (Digits.empty() || Digits.size() > 8 || !std::all_of(Digits.begin(), Digits.end(), ::isxdigit)) return false;
  Window.File = Text.substr(0, At);
  Window.Address = std::strtoull(Digits.c_str(), nullptr, 16);
  return true;
}

}  // namespace

// Splits at the first '@' that is followed by letters or digits and then '(', the way a device
// path node begins. In "/tmp/a@b@PciRoot(0x0)" the first '@' leads to "b@" and is passed over, so
// the folder is "/tmp/a@b". Without such an '@' the whole value is the folder and the path text is
// empty.
FolderOption SplitFolderOption(const std::string &Value) {
  for (size_t At = Value.find('@'); At != std::string::npos; At = Value.find('@', At + 1)) {
    size_t Name = At + 1;
    while (Name < Value.size() && std::isalnum(static_cast<unsigned char>(Value[Name]))) Name++;
    if (Name > At + 1 && Name < Value.size() && Value[Name] == '(') {
      return {Value.substr(0, At), Value.substr(At + 1)};
    }
  }
  return {Value, ""};
}

// Invalid input never fails the conversion: one bad byte becomes one U+FFFD and reading resumes at
// the next byte, so a valid character after it is kept.
std::u16string Utf8ToUtf16(const std::string &Text) {
  std::u16string Out;
  for (size_t Index = 0; Index < Text.size();) {
    const unsigned char Lead = static_cast<unsigned char>(Text[Index]);
    // The top bits of the lead byte give the number of bytes that follow: 0xC3 has one, 0xE2 two,
    // 0xF0 three. The value 9 marks a byte that cannot start a character, such as a stray
    // continuation byte.
    const unsigned Extra = Lead < 0x80 ? 0 : (Lead >> 5) == 6 ? 1 : (Lead >> 4) == 14 ? 2 : (Lead >> 3) == 30 ? 3 : 9;
    // A sequence cut off by the end of the text is caught here, so the loop below can read its
    // bytes without a bounds check.
    if (Extra == 9 || Text.size() - Index <= Extra) {
      Out.push_back(u'\xFFFD');
      Index++;
      continue;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes.
    uint32_t Code = Extra == 0 ? Lead : Lead & (0x3F >> Extra);
    bool Valid = true;
    for (unsigned Step = 1; Step <= Extra; Step++) {
      const unsigned char Next = static_cast<unsigned char>(Text[Index + Step]);
      Valid = Valid && (Next & 0xC0) == 0x80;
      Code = (Code << 6) | (Next & 0x3F);
    }
    if (!Valid || Code > 0x10FFFF) {
      Out.push_back(u'\xFFFD');
      Index++;
      continue;
    }
    Index += Extra + 1;
    if (Code >= 0x10000) {
      // Characters above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, whose upper bits
      // 0x3D give 0xD83D and whose lower bits 0x200 give 0xDE00.
      Code -= 0x10000;
      Out.push_back(static_cast<char16_t>(0xD800 + (Code >> 10)));
      Out.push_back(static_cast<char16_t>(0xDC00 + (Code & 0x3FF)));
    } else {
      Out.push_back(static_cast<char16_t>(Code));
    }
  }
  return Out;
}

// Reading stops at the first error, so after a false result Options may be partly filled and only
// Error is meaningful.
bool ParseCommandLine(const std::vector<std::string> &Arguments, HostOptions &Options, std::string &Error) {
  Options = HostOptions{};
  size_t Index = 0;
  while (Index < Arguments.size()) {
    std::string Argument = Arguments[Index];
    // The marker is skipped and ends the options, so an image whose name begins with "--" can
    // follow it.
    if (Argument == "--") {
      Index++;
      break;
    }
    // Only two dashes make an option; an argument such as "-x" is taken as the image name.
    if (Argument.size() < 2 || Argument.compare(0, 2, "--") != 0) {
      break;
    }
    std::string Value;
    bool HasInlineValue = false;
    // The first '=' splits the argument, so a value may contain more of them. Argument is cut down
    // to the bare name, which the comparisons and messages below rely on.
    const size_t Equals = Argument.find('=');
    if (Equals != std::string::npos) {
      Value = Argument.substr(Equals + 1);
      Argument.resize(Equals);
      HasInlineValue = true;
    }
    // Index moves past the option before TakeValue runs, so TakeValue finds the option's value at
    // Index.
    Index++;
    // Takes the inline value if there is one and otherwise consumes the next argument, even one
    // that begins with "--". An empty value is refused in both forms. Error is already set when it
    // returns false, so callers just return.
    auto TakeValue = [&](std::string &Out) {
      if (!HasInlineValue) {
        if (Index >= Arguments.size()) {
          Error = "option " + Argument + " needs a value";
          return false;
        }
        Value = Arguments[Index++];
      }
      if (Value.empty()) {
        Error = "option " + Argument + " needs a value";
        return false;
      }
      Out = Value;
      return true;
    };
    auto NoValue = [&]() {
      // The flag is tested instead of Value, so "--mouse=" is refused although nothing follows the
      // '='.
      if (HasInlineValue) {
        Error = "option " + Argument + " takes no value";
        return false;
      }
      return true;
    };
    std::string Text;
    if (Argument == "--fs") {
      if (!TakeValue(Text)) return false;
      FolderOption Folder = SplitFolderOption(Text);
      // A value such as "@PciRoot(0x0)" is all device path and leaves no folder.
      if (Folder.Folder.empty()) {
        Error = "option --fs needs a folder before '@'";
        return false;
      }
      Options.Folders.push_back(Folder);
    } else if (Argument == "--disk" || Argument == "--disk-ro" || Argument == "--removable-disk") {
      if (!TakeValue(Text)) return false;
      FolderOption Split = SplitFolderOption(Text);
      if (Split.Folder.empty()) {
        Error = "option " + Argument + " needs a file before '@'";
        return false;
      }
      // The last two fields are the read-only and removable flags; plain --disk leaves both false.
      Options.Disks.push_back(
          {Split.Folder, Split.DevicePathText, Argument == "--disk-ro", Argument == "--removable-disk"});
    } else if (Argument == "--driver") {
      if (!TakeValue(Text)) return false;
      Options.Drivers.push_back(Text);
    } else if (Argument == "--form") {
      if (!TakeValue(Text)) return false;
      if (!ParseGuidText(Text, Options.FormSet)) {
        Error = "--form takes a GUID (8-4-4-4-12 hexadecimal digits), not " + Text;
        return false;
      }
      // The GUID alone cannot show whether the option was used, so a flag records it for the
      // checks after the loop.
      Options.FormGiven = true;
    } else if (Argument == "--fv") {
      if (!TakeValue(Text)) return false;
      Options.FvFiles.push_back(Text);
    } else if (Argument == "--keys") {
      // Options that store straight into their field can be repeated, and the last value wins.
      if (!TakeValue(Options.KeysPath)) return false;
    } else if (Argument == "--vars") {
      if (!TakeValue(Options.VariablesPath)) return false;
    } else if (Argument == "--screen") {
      if (!TakeValue(Options.ScreenPath)) return false;
    } else if (Argument == "--screen-attributes" || Argument == "--mouse") {
      if (!NoValue()) return false;
      (Argument == "--mouse" ? Options.Mouse : Options.ScreenAttributes) = true;
    } else if (Argument == "--columns" || Argument == "--rows") {
      const bool Columns = Argument == "--columns";
      // TakeValue and ParseCells each write their own message, and the second runs only if the
      // first succeeded. One branch serves both options by choosing the limit and the field
      // together.
      if (!TakeValue(Text) ||
          !ParseCells(Text, Columns ? kColumnLimit : kRowLimit, Columns ? Options.Columns : Options.Rows, Error)) {
        return false;
      }
    } else if (Argument == "--serial") {
      if (!TakeValue(Text)) return false;
      // "pty" may be repeated because each use asks for a new pseudo-terminal. Other names are
      // compared as text only, so two spellings of one path count as different.
      if (Text != "pty" &&
          std::find(Options.SerialPorts.begin(), Options.SerialPorts.end(), Text) != Options.SerialPorts.end()) {
        Error = "--serial " + Text + " is named twice";
        return false;
      }
      Options.SerialPorts.push_back(Text);
    } else if (Argument == "--log") {
      if (!TakeValue(Options.LogPath)) return false;
    } else if (Argument == "--timeout") {
      if (!TakeValue(Text)) return false;
      if (!ParseSeconds(Text, Options.TimeoutSeconds)) {
        Error = "--timeout needs a whole number of seconds from 1 to " + std::to_string(kMaxTimeoutSeconds);
        return false;
      }
    } else if (Argument == "--virtual-clock") {
      if (!NoValue()) return false;
      Options.VirtualClock = true;
    } else if (Argument == "--open-bus") {
      if (!NoValue()) return false;
      Options.OpenBus = true;
    } else if (Argument == "--no-debug-console") {
      if (!NoValue()) return false;
      Options.DebugConsole = false;
    } else if (Argument == "--smbios") {
      if (!TakeValue(Options.Tables.SmbiosDumpPath)) return false;
    } else if (Argument == "--smbios-entry") {
      if (!TakeValue(Text)) return false;
      // Other spellings are turned away here, so the last case of the choice below can only mean
      // "both".
      if (Text != "2" && Text != "3" && Text != "both") {
        Error = "--smbios-entry takes 2, 3 or both, not " + Text;
        return false;
      }
      Options.Tables.Entry = Text == "2"   ? SmbiosEntryPoints::Only2
                             : Text == "3" ? SmbiosEntryPoints::Only3
                                           : SmbiosEntryPoints::Both;
    } else if (Argument == "--no-smbios") {
      if (!NoValue()) return false;
      Options.Tables.Smbios = false;
    } else if (Argument == "--acpi-dir") {
      if (!TakeValue(Options.Tables.AcpiDirectory)) return false;
    } else if (Argument == "--memory") {
      if (!TakeValue(Text)) return false;
      if (!ParseMemorySize(Text, Options.MemoryBytes)) {
        Error = "--memory needs a size from 1M to 1T (bytes, or a number with K, M, G or T), not " + Text;
        return false;
      }
    } else if (Argument == "--memory-map") {
      if (!TakeValue(Text)) return false;
      if (std::find(Options.MemoryMaps.begin(), Options.MemoryMaps.end(), Text) != Options.MemoryMaps.end()) {
        Error = "--memory-map " + Text + " is named twice";
        return false;
      }
      Options.MemoryMaps.push_back(Text);
    } else if (Argument == "--hob-list") {
      if (!TakeValue(Options.HobListPath)) return false;
    } else if (Argument == "--boot-mode") {
      if (!TakeValue(Text)) return false;
      if (!ParseBootMode(Text, Options.BootMode)) {
        Error = "--boot-mode needs a 32-bit number, not " + Text;
        return false;
      }
      // Records that a mode was given, because an explicit 0 looks the same as the default.
      Options.BootModeGiven = true;
    } else if (Argument == "--pci") {
      if (!TakeValue(Text)) return false;
      if (std::find(Options.Pci.Sources.begin(), Options.Pci.Sources.end(), Text) != Options.Pci.Sources.end()) {
        Error = "--pci " + Text + " is named twice";
        return false;
      }
      Options.Pci.Sources.push_back(Text);
    } else if (Argument == "--ram") {
      if (!TakeValue(Text)) return false;
      RamWindow Window;
      if (!ParseRamWindow(Text, Window)) {
        Error = "--ram takes FILE@ADDRESS with a hexadecimal ADDRESS below 4 GiB, not " + Text;
        return false;
      }
      Options.Pci.RamWindows.push_back(Window);
    } else if (Argument == "--help") {
      if (!NoValue()) return false;
      Options.Help = true;
      // Returns at once: later arguments are not read and the combination checks are skipped,
      // though a mistake before --help is still reported.
      return true;
    } else {
      Error = "unknown option " + Argument;
      return false;
    }
  }
  // These combinations are checked after the loop so that the order of the options on the command
  // line makes no difference.
  if (!Options.Tables.Smbios && !Options.Tables.SmbiosDumpPath.empty()) {
    Error = "--smbios and --no-smbios exclude each other";
    return false;
  }
  if (Options.BootModeGiven && !Options.HobListPath.empty()) {
    Error = "--boot-mode and --hob-list exclude each other (the file's hand-off HOB has its boot mode)";
    return false;
  }
  if (Options.FormGiven) {
    // The form set is the run: it ends when the user leaves it.
    if (Index < Arguments.size()) {
      Error = "--form shows a form set in place of an image; " + Arguments[Index] + " was given as well";
      return false;
    }
    return true;
  }
  if (Index >= Arguments.size()) {
    return true;  // no image: kapu-host boots the boot options
  }
  Options.ImagePath = Arguments[Index++];
  // Everything after the image belongs to the image and is copied as it stands, even text that
  // looks like an option of kapu-host.
  Options.ImageArguments.assign(Arguments.begin() + static_cast<std::ptrdiff_t>(Index), Arguments.end());
  return true;
}

std::string UsageText() {
  // The adjacent literals join into one string, so a line without its "\n" would run into the
  // next. Ranges such as 20 to 1000 columns or 1M to 1T are typed out here and not taken from the
  // constants above; a changed limit or a new option needs its text changed too.
  return "usage: kapu-host [options] [IMAGE.efi [arguments...]]\n"
         "Runs a UEFI application on Linux, with the platform services played by kapu-host.\n"
         "The arguments after the image become its load options (its name first).\n"
         "Without an image kapu-host boots: it serves the --fv volumes (default HostDxe.fv of its\n"
         "images folder) and starts their drivers, serves the first volume's folder read-only at\n"
         "VenHw(57D2F4E8-8C03-476D-B302-B10C70830EFE), adds Boot0000 \"Kapu Shell\" (its \\Shell.efi)\n"
         "when there is no BootOrder, starts BootFront when a volume holds it, then boots BootNext\n"
         "or the first BootOrder option that loads.\n"
         "\n"
         "options:\n"
         "  --fs DIR             a host folder as a file system (repeatable; the first is FS0)\n"
         "  --fs DIR@PATH        the same at the device path PATH (UEFI text form), for example\n"
         "                       DIR@PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x1,0x800,0x8000);\n"
         "                       each node above the last is a device of its own, shared by the\n"
         "                       volumes below it (a USB node is a USB mass-storage device)\n"
         "  --disk FILE          a disk image as a block device, with its partitions (repeatable);\n"
         "                       a file without a write bit is read-only\n"
         "  --disk FILE@PATH     the same at the device path PATH, in the bus tree of --fs DIR@PATH\n"
         "  --disk-ro FILE[@PATH]  a disk image whose writes are refused, whatever the file's mode\n"
         "  --removable-disk FILE[@PATH]  a disk image on removable media\n"
         "  --driver FILE.efi    a driver loaded, started and connected before the image (repeatable)\n"
         "  --form GUID          with no image: show that form set through the form browser once the\n"
         "                       drivers started; the run ends when the user leaves it\n"
         "  --fv FILE.fv         a firmware volume served before the drivers; its DXE drivers start first\n"
         "                       (repeatable; with no image the first one's folder holds the Shell)\n"
         "  --keys FILE          read keys from a key script instead of the terminal\n"
         "  --vars FILE          keep non-volatile variables in FILE across runs\n"
         "  --screen FILE        write the text screen to FILE at exit\n"
         "  --screen-attributes  also write FILE.attr beside each screen dump: a line per row,\n"
         "                       two hexadecimal digits (the UEFI attribute) per cell\n"
         "  --columns N          text mode 0 has N columns (20 to 1000; default 80)\n"
         "  --rows N             text mode 0 has N rows (5 to 1000; default 25)\n"
         "  --mouse              a simple pointer on the console input, moved by the terminal's mouse\n"
         "                       (its reports are on while kapu-host runs) and the key script\n"
         "  --serial PATH        an ISA serial port at PciRoot(0x0)/Pci(0x1F,0x0)/Serial(UID)/\n"
         "                       Uart(115200,8,N,1), UIDs 0, 1, ... in order, over a file or a FIFO\n"
         "                       (output only), a terminal, or \"pty\": a new pseudo-terminal, its path\n"
         "                       logged; each gets a PC-ANSI terminal (repeatable)\n"
         "  --log FILE           write the debug log (port 0x402, standard error, notes) to FILE\n"
         "  --virtual-clock      a clock that moves only when the image waits (deterministic runs)\n"
         "  --no-debug-console   port 0x402 does not read 0xE9 (no debug console)\n"
         "  --open-bus           an image's access to an unmapped address from 0x1000 up maps a page\n"
         "                       of 0xFF there (logged, at most 16,384) instead of ending the run\n"
         "  --timeout SECONDS    end a run that takes longer than SECONDS\n"
         "  --smbios FILE        the SMBIOS table of a `dmidecode --dump-bin` FILE instead of kapu-host's own\n"
         "  --smbios-entry 2|3|both\n"
         "                       the SMBIOS entry points to publish (default both; the 2.x one only for a\n"
         "                       table below 4 GiB of at most 65,535 bytes)\n"
         "  --no-smbios          no SMBIOS tables and no SMBIOS protocol\n"
         "  --acpi-dir DIR       keep the ACPI tables as files in DIR: RSDP.dat, XSDT.dat, RSDT.dat,\n"
         "                       MCFG.dat and SIG-KEY.dat for each table an image installs\n"
         "  --memory SIZE        memory for pages and pool together (default 1G; K, M, G, T suffixes)\n"
         "  --memory-map FILE    add the descriptors of FILE to the memory map, a line each:\n"
         "                       TYPE START PAGES ATTRIBUTES (listed only, never handed out)\n"
         "  --memory-map host    add the host's /sys/firmware/memmap ranges the same way\n"
         "  --hob-list FILE      publish the HOB list in FILE (as a QEMU boot wrote it) instead of\n"
         "                       kapu-host's own\n"
         "  --boot-mode N        the boot mode in kapu-host's own hand-off HOB (default 0)\n"
         "  --pci DIR|host       PCI functions from the images in DIR (named like sysfs entries,\n"
         "                       0000:00:03.0; 64, 256 or 4096 bytes) or copies of the host's\n"
         "                       /sys/bus/pci/devices/*/config; writes change only the copies\n"
         "                       (repeatable)\n"
         "  --ram FILE@ADDRESS   FILE as physical memory at ADDRESS (hexadecimal, below 4 GiB) for\n"
         "                       CPU I/O 2; writes reach the file (repeatable)\n"
         "  --help               show this text\n"
         "\n"
         "key script (--keys): each character is a key and a line end is Enter; in braces:\n"
         "  {ENTER} {TAB} {BS} {ESC} {SPACE} {UP} {DOWN} {LEFT} {RIGHT} {HOME} {END} {INS} {DEL}\n"
         "  {PGUP} {PGDN} {F1}..{F12} {LBRACE} {RBRACE}\n"
         "  {CTRL-X}             Ctrl with the letter X (read as the letter with the Ctrl state, or\n"
         "                       by the plain text input as the control character)\n"
         "  {ALT-X}              the key X with Alt\n"
         "  {U+XXXX}             the character U+XXXX (hexadecimal), without any shift state\n"
         "  {WAIT n}             no key for n milliseconds\n"
         "  {DUMP FILE}          the screen text to FILE when the image next asks for a key\n"
         "  {MOUSE dx,dy}        the pointer moved by dx columns and dy rows of text (--mouse);\n"
         "  {MOUSE-DOWN dx,dy}   the same, then the left button pressed,\n"
         "  {MOUSE-UP dx,dy}     or released: one pointer state each\n"
         "  {#...}               a comment; a '\\' at the end of a line joins the next one\n"
         "\n"
         "exit status: 0 when the image returned EFI_SUCCESS, 1 when it returned an error,\n"
         "2 for a bad command line or an image that cannot be loaded (with no image: when no boot\n"
         "option could be started), 3 when the image faulted,\n"
         "124 when the time limit was reached.\n";
}

std::u16string BuildLoadOptions(const std::string &ImageName, const std::vector<std::string> &Arguments) {
  std::u16string Line = Utf8ToUtf16(ImageName);
  for (const std::string &Argument : Arguments) {
    Line.push_back(u' ');
    // An argument with a space or tab is quoted to keep it in one piece, and an empty one so that
    // it does not vanish. The name "a.efi" with the arguments "x y" and an empty string gives
    // a.efi "x y" "".
    const bool Quote = Argument.empty() || Argument.find_first_of(" \t") != std::string::npos;
    if (Quote) Line.push_back(u'"');
    Line += Utf8ToUtf16(Argument);
    if (Quote) Line.push_back(u'"');
  }
  return Line;
}

}  // namespace kapuhost
