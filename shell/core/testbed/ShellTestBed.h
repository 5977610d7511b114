// Tests only: the shell's host tests run against kapu-host's services in-process. This test bed
// brings them up and down, bridges the two pools, keeps host folders as volumes, stands in for
// the running shell or binds the shell core's real protocol, and checks the assertion reports.
//
//   shelltest::HostTables Host = shelltest::StartHostServices({});   // tables, text services
//   shelltest::HostFolder Folder("maps");                             // a fresh host folder
//   EFI_HANDLE Fs = Folder.AddVolume("zero");                         // its "zero" as a volume
//   ...
//   shelltest::ExpectNoAssertions();
//   shelltest::StopHostServices();
//
// With a console and a stand-in shell protocol, so the shell library, the console logger, the
// line editor and the commands run against a real screen grid and a key script:
//
//   shelltest::ShellTestBed Bed({.Columns = 40, .Rows = 10});
//   Bed.Keys("yes{ENTER}");
//   ShellLibPrintAt (-1, -1, u"%Hhi%N");
//   EXPECT_EQ (Bed.Row (0), "hi");
//
// Pools: kapu-host's services keep a pool of their own, so what they hand out (device path texts,
// appended paths, handle buffers) could not be released with the library's PoolFree as firmware
// code does. The test bed bridges the two: the boot services' AllocatePool takes from the
// library's tracking pool and FreePool gives back to it (blocks of kapu-host's own pool still go
// back there), so those frees succeed, no assertion report comes from the mismatch, and a leak
// of either kind shows in testsupport::LivePoolBlocks(). The bridge is in place from the end of
// StartHostServices until the devices are gone in StopHostServices.
//
// The pieces over the shell core (the shell variables, BindRealShellProtocol,
// RegisterCommandGroup, ForgetHandleParsingState) sit in objects of their own: a test links the
// libraries of only those it calls. BindRealShellProtocol needs ShellInfoObject from the test
// or from the shell's start-up library.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Protocol/Hii.h"
#include "Protocol/Shell.h"
#include "Protocol/SimpleTextIn.h"
#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"

namespace shelltest {

// ---- kapu-host's services

struct HostOptions {
  bool Console = false;  // kapu-host's console (no terminal): a Columns x Rows grid fed by key scripts
  unsigned Columns = 80;
  unsigned Rows = 25;
};

struct HostTables {
  EFI_SYSTEM_TABLE *St = nullptr;  // nullptr when the services could not start
  EFI_HANDLE ImageHandle = nullptr;
};

// Fresh services (virtual clock, a 16 MiB page arena, variables in memory), text services
// (device paths, collation, HII) and, when asked, the console; an image handle carrying a marker
// protocol; the library's globals bound to them, its protocol caches forgotten and the HII
// protocols and configuration tables looked up again (UefiLibConstructor); last the pool bridge.
HostTables StartHostServices(const HostOptions &Options);
// The reverse: the library's caches and HII pointers forgotten; every volume and disk, the
// console and the text services gone (still through the bridge), then the bridge and the
// services.
void StopHostServices();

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
  // Writes a host file, creating its folders.
  void Write(const std::string &Relative, const std::string &Bytes) const;
  // The bytes of a host file, or Absent when there is none.
  std::string Read(const std::string &Relative, const std::string &Absent = "<missing>") const;
  bool Exists(const std::string &Relative) const;
  void MakeFolders(const std::string &Relative) const;

  std::filesystem::path Path;
};

// ---- text

// UTF-16 text as ASCII, '?' for anything else.
std::string Narrow(const std::u16string &Text);

// ---- the shell core

// GetEnv of a shell protocol over the environment library's store (mShellVariableCache, where
// the maps also keep "cwd"): the value of Name, or nullptr. With no name, every variable name,
// each NUL-ended, and an empty one last.
const CHAR16 *EFIAPI CachedShellVariable(const CHAR16 *Name);
// The value of shell variable Name as stored in the UEFI variables, or "<none>".
std::u16string StoredShellVariable(const std::u16string &Name);

// The shell core's own protocol as the running shell: ShellInfoObject emptied, the protocol's
// bindings cleared, and the maps and the file search bound to ShellProtocolInstance.
void BindRealShellProtocol();
// Releases what the protocol handed out or recorded (returned buffers, file handles, maps, the
// shell variables) and clears the bindings again.
void ReleaseRealShellProtocol();

// Registers the built-in command group whose string package is Package; its HII handle goes to
// *Hii. EFI_NOT_FOUND when no group has that package.
EFI_STATUS RegisterCommandGroup(const UINT8 *Package, EFI_HANDLE ImageHandle, EFI_HII_HANDLE *Hii);

// Distinct protocol GUIDs for test handles.
inline EFI_GUID TestGuid(UINT8 Number) {
  return EFI_GUID{0x6B61707A, 0x6870, 0x7473, {0x90, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, Number}};
}
// Empties the handle-parsing state (the dynamic GUID names, the handle index list, its HII handle).
void ForgetHandleParsingState();

// ---- a stand-in for the running shell over kapu-host's console

struct TestBedOptions {
  unsigned Columns = 80;
  unsigned Rows = 25;
  std::map<EFI_STRING_ID, std::u16string> Strings;  // the shell's HII strings ("en-US")
  const UINT8 *Package = nullptr;  // or a generated string package (length prefix, then the package)
};

class ShellTestBed {
 public:
  explicit ShellTestBed(const TestBedOptions &Options = {});
  ~ShellTestBed();

  // Queues keys in the key-script syntax of kapu-host.
  void Keys(const std::string &Script);
  // The screen now: one string per row, trailing blanks removed.
  std::vector<std::string> Screen();
  std::string Row(unsigned Index);
  struct Write {
    std::u16string Text;
    UINTN Attribute;
  };
  // Writes that reached standard output through the fake shell protocol, with the console
  // attribute at the time.
  std::vector<Write> Writes;
  std::string StdOutText();  // everything written to standard output (UTF-8, ASCII only)

  EFI_HANDLE ImageHandle = nullptr;
  EFI_HII_HANDLE HiiHandle = nullptr;
  EFI_SHELL_PROTOCOL Shell{};
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters{};

  // Hooks of the fake shell protocol.
  std::u16string CurDir = u"FS0:\\";
  std::function<EFI_STATUS(const CHAR16 *Pattern, EFI_SHELL_FILE_INFO **List)> FindFiles;
  std::vector<std::u16string> Patterns;  // every pattern FindFiles was asked for

  // Signals the shell's break event (as Ctrl-C would).
  void Break();

  // Runs a command handler with Words as its command line (Argv through Parameters) and
  // returns its status; StdOutText() then holds what it wrote to standard output.
  using CommandHandler = SHELL_STATUS(EFIAPI *)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
  SHELL_STATUS RunCommand(CommandHandler Handler, std::vector<std::u16string> Words);

  static ShellTestBed *Current;
};

// While it lives, console input (gST->ConIn) is the shell's text-input stand-in over a Unicode
// memory file holding Text: its keys, then "no key will ever come".
class ConsoleInputFromText {
 public:
  explicit ConsoleInputFromText(const std::u16string &Text);
  ~ConsoleInputFromText();
  ConsoleInputFromText(const ConsoleInputFromText &) = delete;
  ConsoleInputFromText &operator=(const ConsoleInputFromText &) = delete;
  bool Ready() const { return StandIn != nullptr; }

 private:
  EFI_FILE_PROTOCOL *File = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *StandIn = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Keyboard = nullptr;
};

// A file list for FindFiles: each name is a file, or a directory when it ends in '\'.
EFI_SHELL_FILE_INFO *MakeFileList(const std::vector<std::u16string> &Names);
// Frees a list made by MakeFileList.
EFI_STATUS FreeFileList(EFI_SHELL_FILE_INFO **List);
size_t LiveFileLists();

}  // namespace shelltest
