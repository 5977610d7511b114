// kapu-host's firmware tables: SMBIOS (its own table or a dmidecode dump, both entry points,
// EFI_SMBIOS_PROTOCOL) and ACPI (root pointer, XSDT, RSDT, MCFG, EFI_ACPI_TABLE_PROTOCOL and
// EFI_ACPI_SDT_PROTOCOL, optionally mirrored as files for iasl). Tables live in pages below
// 4 GiB whenever the page arena has them.
//
//   kapuhost::TablesOptions Options;
//   Options.SmbiosDumpPath = "table.bin";     // "" = kapu-host's own SMBIOS table
//   Options.AcpiDirectory = "acpi";           // "" = no files
//   std::string Error;
//   if (!kapuhost::TablesInstall(Options, Error)) { ... one line naming the file and what is wrong ... }
//   ...
//   kapuhost::TablesShutdown();               // before ServicesShutdown
//
// SmbiosStructureBuilder makes one SMBIOS structure (the table tools use it too):
//
//   kapuhost::SmbiosStructureBuilder Type1(1, 0x1B, 0x0100);
//   Type1.Str(0x05, "Kapu Hosted Machine").Byte(0x18, 6);
//   std::vector<uint8_t> Bytes = Type1.Bytes();
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kapuhost {

// Which SMBIOS entry points are published (--smbios-entry). The 2.x one needs the table below
// 4 GiB and at most 65,535 bytes long; without that only the 3.0 one is published.
enum class SmbiosEntryPoints {
  Both,
  Only2,
  Only3
};

// The PCI Express configuration window the MCFG describes.
struct EcamWindow {
  uint64_t Base;
  uint16_t Segment;
  uint8_t StartBus;
  uint8_t EndBus;
};
// The platform's one window, the one the PCI configuration space serves.
EcamWindow PlatformEcamWindow();

struct TablesOptions {
  bool Smbios = true;          // --no-smbios clears it: no SMBIOS tables and no protocol
  std::string SmbiosDumpPath;  // --smbios: a `dmidecode --dump-bin` file instead of the own table
  SmbiosEntryPoints Entry = SmbiosEntryPoints::Both;
  std::string AcpiDirectory;  // --acpi-dir: the ACPI set as files, kept current
  EcamWindow Ecam = PlatformEcamWindow();
};

// Builds and publishes the tables and installs the protocols (after ServicesInit). FALSE with a
// one-line Error for an unusable dump file or ACPI folder; nothing stays installed then.
bool TablesInstall(const TablesOptions &Options, std::string &Error);
void TablesShutdown();

// One SMBIOS structure: a formatted part of Length bytes (header included) and its strings.
class SmbiosStructureBuilder {
 public:
  SmbiosStructureBuilder(uint8_t Type, uint8_t Length, uint16_t Handle);
  // Little-endian fields at Offset of the formatted part. A write into the header or past
  // Length is dropped and remembered (Overflowed), so a structure never grows behind its header.
  SmbiosStructureBuilder &Byte(size_t Offset, uint8_t Value);
  SmbiosStructureBuilder &Word(size_t Offset, uint16_t Value);
  SmbiosStructureBuilder &Dword(size_t Offset, uint32_t Value);
  SmbiosStructureBuilder &Qword(size_t Offset, uint64_t Value);
  SmbiosStructureBuilder &Raw(size_t Offset, const std::vector<uint8_t> &Data);
  // Adds Text to the string set and stores its number at Offset; an empty Text stores 0.
  SmbiosStructureBuilder &Str(size_t Offset, std::string_view Text);
  // Adds Text to the string set; returns its number.
  uint8_t AddString(std::string_view Text);
  // The formatted part, the strings and the end of the set.
  std::vector<uint8_t> Bytes() const;
  bool Overflowed() const { return mOverflowed; }

 private:
  bool Fits(size_t Offset, size_t Size);
  SmbiosStructureBuilder &Put(size_t Offset, uint64_t Value, size_t Width);
  std::vector<uint8_t> mFormatted;
  std::vector<std::string> mStrings;
  bool mOverflowed = false;
};

}  // namespace kapuhost
