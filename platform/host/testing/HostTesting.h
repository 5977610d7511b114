// Tests only: kapu-host in-process, for the host test of any module. The module's code, compiled
// for Linux, runs against kapu-host's boot and runtime services, its text services (device-path
// text, collation), HII, console and storage, with the library's UEFI globals bound to them.
//
//   kapuhost::testing::HostBed Bed({.Columns = 60, .Rows = 10});  // services, console, globals
//   kapuhost::testing::HostFolder Folder("mydriver");               // a fresh host folder ...
//   Folder.Write("config.txt", "speed=fast");
//   EFI_HANDLE Volume = Folder.AddVolume();                         // ... as a simple file system
//   ASSERT_EQ(MyDriverEntry(Bed.ImageHandle, gST), EFI_SUCCESS);    // the module's own code
//   Bed.Keys("y{ENTER}");                                           // typed keys (key-script text)
//   EXPECT_EQ(Bed.Row(0), "speed=fast");                            // the screen read back
//   kapuhost::testing::ExpectNoAssertions();                        // no ASSERT fired
//
// A test that needs no console uses StartHostServices({}) ... StopHostServices() instead.
//
// Pools: kapu-host's services keep a pool of their own, so what they hand out (device-path texts,
// appended paths, handle buffers) could not be released with the library's PoolFree as firmware
// code does. The harness bridges the two: the boot services' AllocatePool takes from the library's
// tracking pool and FreePool gives back to it (blocks of kapu-host's own pool still go back
// there), so those frees succeed, no assertion report comes from the mismatch, and a leak of
// either kind shows in testsupport::LivePoolBlocks(). The bridge is in place from the end of
// StartHostServices until the devices are gone in StopHostServices.
//
// kapu-host's own device tests run on the bare services instead (DeviceTablesInit at the end):
// no library globals, no bridge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Protocol/Hii.h"
#include "Uefi/Uefi.h"

namespace kapuhost::testing {

// ---- kapu-host's services in-process

struct InProcessOptions {
  bool Console = false;  // kapu-host's console (no terminal): a Columns x Rows grid fed by typed keys
  unsigned Columns = 80;
  unsigned Rows = 25;
};

struct InProcessTables {
  EFI_SYSTEM_TABLE *St = nullptr;  // nullptr when the services could not start
  EFI_HANDLE ImageHandle = nullptr;
};

// Fresh services (virtual clock, a 16 MiB page arena, variables in memory), text services
// (device paths, collation, HII) and, when asked, the console; an image handle carrying a marker
// protocol; the library's globals bound to them, its protocol caches forgotten and the HII
// protocols and configuration tables looked up again (UefiLibConstructor); last the pool bridge.
InProcessTables StartHostServices(const InProcessOptions &Options);
// The reverse: the library's caches and HII pointers forgotten; every volume and disk, the
// console and the text services gone (still through the bridge), then the bridge and the
// services.
void StopHostServices();

// ---- the console (started with Console): keys in, screen out

// Queues keys as if typed, in kapu-host's key-script syntax ("yes{ENTER}", "{ESC}", "{CTRL-C}").
void TypeKeys(const std::string &Script);
// The screen now: one string per row (UTF-8), trailing blanks removed.
std::vector<std::string> ScreenRows();
// One row of it, "" past the last.
std::string ScreenRow(unsigned Index);

// ---- HII strings

// Registers a string package for ImageHandle and returns its HII handle (nullptr when refused):
// Strings as an "en-US" package, or a generated package (a 32-bit length, then the package).
EFI_HII_HANDLE AddStrings(EFI_HANDLE ImageHandle, const std::map<EFI_STRING_ID, std::u16string> &Strings);
EFI_HII_HANDLE AddStringPackage(EFI_HANDLE ImageHandle, const UINT8 *Package);

// ---- all of the above as one object

struct HostBedOptions {
  bool Console = true;  // false: the services without a console (no screen, no typed keys)
  unsigned Columns = 80;
  unsigned Rows = 25;
  std::map<EFI_STRING_ID, std::u16string> Strings;  // the module's HII strings ("en-US")
  const UINT8 *Package = nullptr;                   // or a generated string package (length prefix, then the package)
};

// The services (with a console unless asked not to) while it lives, and the module's strings
// registered.
class HostBed {
 public:
  explicit HostBed(const HostBedOptions &Options = {});
  ~HostBed();
  HostBed(const HostBed &) = delete;
  HostBed &operator=(const HostBed &) = delete;

  void Keys(const std::string &Script) { TypeKeys(Script); }
  std::vector<std::string> Screen() { return ScreenRows(); }
  std::string Row(unsigned Index) { return ScreenRow(Index); }

  EFI_HANDLE ImageHandle = nullptr;
  EFI_HII_HANDLE HiiHandle = nullptr;  // of Options.Strings or Options.Package
};

// ---- assertion reports

// Fails the test for every assertion reported so far, naming where it fired.
void ExpectNoAssertions();

// ---- host folders as volumes

// A fresh folder under the temporary directory ("kapu-<Name>-<pid>"), removed again with the
// object. Volumes over it are uninstalled by StopHostServices.
class HostFolder {
 public:
  explicit HostFolder(const std::string &Name);
  ~HostFolder();
  HostFolder(const HostFolder &) = delete;
  HostFolder &operator=(const HostFolder &) = delete;

  // A simple file system over the folder, or over its sub-folder Relative (created).
  EFI_HANDLE AddVolume(const std::string &Relative = "");
  // The same at a chosen place in the machine, DevicePathText its device path (the UEFI text
  // form, e.g. u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)"); the nodes above the last
  // one become handles of their own, as bus drivers would leave them. nullptr when refused.
  EFI_HANDLE AddVolumeAt(const std::string &Relative, std::u16string_view DevicePathText);
  // Writes a host file, creating its folders.
  void Write(const std::string &Relative, const std::string &Bytes) const;
  // The bytes of a host file, or Absent when there is none.
  std::string Read(const std::string &Relative, const std::string &Absent = "<missing>") const;
  bool Exists(const std::string &Relative) const;
  void MakeFolders(const std::string &Relative) const;

  std::filesystem::path Path;
};

// ---- kapu-host's own device tests: the bare services (virtual clock) and shortcuts into them

// Builds fresh tables.
EFI_SYSTEM_TABLE *DeviceTablesInit();
void DeviceTablesShutdown();
// Frees pool memory the devices handed out.
void FreePool(void *Buffer);
// Pool blocks not freed yet.
size_t LivePool();
// The interface of Protocol on Handle, or nullptr.
void *InterfaceOn(EFI_HANDLE Handle, const EFI_GUID &Protocol);
// Every handle of the database.
std::vector<EFI_HANDLE> AllHandles();
// Runs the poll hooks (console input) as a waiting image would.
void Poll();
// Moves the clock forward (virtual clock).
void AdvanceClockMs(uint64_t Ms);

}  // namespace kapuhost::testing
