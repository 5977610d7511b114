// kapu-host devices: console, storage and the text/HII services, installed into the UEFI tables
// that platform/host/services built.
//
//   kapuhost::ServicesInit(...);                      // boot services first
//   kapuhost::TextServicesInstall();                  // device paths, collation, HII
//   kapuhost::ConsoleInstall({.Terminal = false, .KeyScriptPath = "keys.txt"});
//   EFI_HANDLE Fs0 = kapuhost::AddFolderVolume("/tmp/volume");
//   EFI_HANDLE Hd = kapuhost::AddFolderVolumeAt("/tmp/other",
//       u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,MBR,0x4B415055,0x800,0x8000)");
//   EFI_HANDLE Disk = kapuhost::AddDiskImage("disk.img");   // plus one child per partition
//   ...
//   std::string Screen = kapuhost::ScreenText();      // the text grid, one line per row
//   kapuhost::ConsoleShutdown();                      // terminal restored, screen dump written
//
// Key script format (ConsoleOptions::KeyScriptPath): UTF-8 text, each character is one key; a
// line end in the file is the Enter key (character 13). Braces name special keys:
//   {ESC} {UP} {DOWN} {LEFT} {RIGHT} {HOME} {END} {INS} {DEL} {PGUP} {PGDN} {F1}..{F12}
//   {ENTER} {TAB} {BS} {SPACE} {LBRACE} {RBRACE}   ({LBRACE} is a literal '{')
//   {CTRL-X} Ctrl with a letter: character 1..26 with the left-Ctrl shift state ({CTRL-C} is 3)
//   {ALT-X}  the key X with the left-Alt shift state
//   {WAIT n} no key for n milliseconds of the clock (virtual clock in deterministic runs)
//   {#...}   a comment, ignored
// A '\' followed by a line end joins lines without an Enter key.
#pragma once

#include <string>
#include <string_view>

#include "Uefi/Uefi.h"

namespace kapuhost {

struct ConsoleOptions {
  bool Terminal = true;        // mirror output to stdout with ANSI escapes; read keys from the terminal
  std::string KeyScriptPath;   // when set, keys come from this script instead of the terminal
  std::string ScreenDumpPath;  // when set, ConsoleShutdown writes ScreenText() there
  unsigned Columns = 80, Rows = 25;  // mode 0; modes 1.. are 80x50 and 100x31, the last one is refused
};

// Installs the console-in (text input and input-ex), console-out and standard-error handles, each with
// a device path, and stores them into the system table.
void ConsoleInstall(const ConsoleOptions &Options);
// The text grid now: Rows lines of exactly Columns characters (UTF-8), each ended by '\n'.
std::string ScreenText();
// Restores the terminal, writes the screen dump, uninstalls the console and frees its records.
void ConsoleShutdown();
// Puts the terminal back into the mode it had (async-signal-safe: for fault handlers that end the
// process without ConsoleShutdown). Does nothing when the console never changed it.
void ConsoleRestoreTerminal();
// Queues keys as if typed (key-script syntax above). For tests and for the command line.
void ConsoleQueueKeys(const std::string &Script);

// A simple file system over a host folder, on a new handle with a vendor device path. nullptr on failure.
EFI_HANDLE AddFolderVolume(const std::string &HostFolder);
// The same at a chosen place in the machine: DevicePathText (the UEFI text form of one instance)
// is the volume's device path. Every node above its last one is a handle of its own, as bus
// drivers would make them (shared by volumes on the same controller or disk; a USB node's handle
// answers USB I/O as a mass-storage device). nullptr, with a note, when the text is not a device
// path, holds more than one instance or a file-path node, or another device has that path.
EFI_HANDLE AddFolderVolumeAt(const std::string &HostFolder, std::u16string_view DevicePathText);
// Block I/O and disk I/O over a disk image file, with one child handle per GPT or MBR partition.
// nullptr on failure.
EFI_HANDLE AddDiskImage(const std::string &ImagePath);
// Uninstalls every volume and disk and frees their records (tests).
void StorageShutdown();

// Device-path utilities, to-text and from-text, Unicode collation (2 and the older form), HII database,
// HII string and HII configuration routing (device-path and collation protocols on one handle, the
// HII protocols on another).
void TextServicesInstall();
void TextServicesShutdown();

}  // namespace kapuhost
