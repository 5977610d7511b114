// Tests only: the shell's host tests over kapu-host in-process (platform/host/testing). This test
// bed adds what only the shell has: a stand-in for the running shell over kapu-host's console or
// the shell core's real protocol, the shell variables, a command group registered, the
// handle-parsing state emptied, and console input from a text through the shell's own
// text-input stand-in.
//
//   shelltest::ShellTestBed Bed({.Columns = 40, .Rows = 10});
//   Bed.Keys("yes{ENTER}");
//   ShellLibPrintAt (-1, -1, u"%Hhi%N");
//   EXPECT_EQ (Bed.Row (0), "hi");
//
// The pieces over the shell core (the shell variables, BindRealShellProtocol,
// RegisterCommandGroup, ForgetHandleParsingState) sit in objects of their own: a test links the
// libraries of only those it calls. BindRealShellProtocol needs ShellInfoObject from the test
// or from the shell's start-up library.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Protocol/Hii.h"
#include "Protocol/Shell.h"
#include "Protocol/SimpleTextIn.h"
#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"
#include "platform/host/testing/HostTesting.h"

namespace shelltest {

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

class ShellTestBed : public kapuhost::testing::HostBed {
 public:
  explicit ShellTestBed(const kapuhost::testing::HostBedOptions &Options = {});
  ~ShellTestBed();

  struct Write {
    std::u16string Text;
    UINTN Attribute;
  };
  // Writes that reached standard output through the fake shell protocol, with the console
  // attribute at the time.
  std::vector<Write> Writes;
  std::string StdOutText();  // everything written to standard output, as testsupport::Narrow shows it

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
