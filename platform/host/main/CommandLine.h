// The kapu-host command line: options, the image and its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/pci/HostPci.h"
#include "platform/host/tables/HostTables.h"

namespace kapuhost {

// One --fs value: "DIR", or "DIR@PATH" for a volume at the device path PATH (UEFI text form).
struct FolderOption {
  std::string Folder;
  std::string DevicePathText;  // empty: the volume gets a vendor device path of its own
  bool operator==(const FolderOption &) const = default;
};

// Splits a --fs value at the first '@' that is followed by a node of a device path text (a name
// of letters and digits, then '('), so a folder whose name merely holds an '@' stays whole.
FolderOption SplitFolderOption(const std::string &Value);

// One --disk, --disk-ro or --removable-disk value: "FILE" or "FILE@PATH", split as --fs values are.
struct DiskOption {
  std::string File;
  std::string DevicePathText;  // empty: the next free place on the machine's disk controllers
  bool ReadOnly = false;       // --disk-ro
  bool Removable = false;      // --removable-disk
  bool operator==(const DiskOption &) const = default;
};

struct HostOptions {
  std::vector<FolderOption> Folders;     // --fs, in the order given
  std::vector<DiskOption> Disks;         // --disk, --disk-ro, --removable-disk, in the order given
  std::vector<std::string> Drivers;      // --driver
  std::vector<std::string> FvFiles;      // --fv, volumes served in this order
  std::string KeysPath;                  // --keys
  std::string VariablesPath;             // --vars
  std::string ScreenPath;                // --screen
  bool ScreenAttributes = false;         // --screen-attributes: FILE.attr beside each screen dump
  unsigned Columns = 0, Rows = 0;        // --columns, --rows: the size of text mode 0 (0: 80 by 25)
  bool Mouse = false;                    // --mouse: a simple pointer on the console input
  std::vector<std::string> SerialPorts;  // --serial, UIDs 0, 1, ... in this order ("pty": a new one)
  std::string LogPath;                   // --log
  bool VirtualClock = false;             // --virtual-clock
  bool DebugConsole = true;              // --no-debug-console clears it
  bool OpenBus = false;                  // --open-bus: unmapped addresses read 0xFF
  unsigned TimeoutSeconds = 0;           // --timeout, 0 = none
  TablesOptions Tables;                  // --smbios, --smbios-entry, --no-smbios, --acpi-dir
  uint64_t MemoryBytes = 1ULL << 30;     // --memory: pages and pool together
  std::vector<std::string> MemoryMaps;   // --memory-map: descriptor files, or "host"
  std::string HobListPath;               // --hob-list: the HOB list instead of kapu-host's own
  uint32_t BootMode = 0;                 // --boot-mode: of kapu-host's own HOB list
  bool BootModeGiven = false;
  EFI_GUID FormSet = {};  // --form: the form set shown instead of an image
  bool FormGiven = false;
  PciOptions Pci;     // --pci, --ram
  bool Help = false;  // --help
  std::string ImagePath;
  std::vector<std::string> ImageArguments;
};

// Options come before the image; everything after the image is the image's own arguments.
// "--" ends the options. Returns false with a message in Error on a bad command line.
bool ParseCommandLine(const std::vector<std::string> &Arguments, HostOptions &Options, std::string &Error);

std::string UsageText();

// The image's load options: its name, then each argument (quoted when it holds blanks or is empty),
// separated by one blank, as UTF-16 with a terminating NUL.
std::u16string BuildLoadOptions(const std::string &ImageName, const std::vector<std::string> &Arguments);

// UTF-8 to UTF-16; an invalid or truncated sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string &Text);

// Exit statuses of kapu-host.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitImageError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitTimeLimit = 124;

}  // namespace kapuhost
