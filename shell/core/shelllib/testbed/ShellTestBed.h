// Tests only: kapu-host's services and console with a small stand-in for the running shell, so
// the shell library, the console logger and the line editor run against a real screen grid and
// a key script.
//
//   shelltest::ShellTestBed Bed({.Columns = 40, .Rows = 10});
//   Bed.Keys("yes{ENTER}");
//   ShellLibPrintAt (-1, -1, u"%Hhi%N");
//   EXPECT_EQ (Bed.Row (0), "hi");
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Protocol/Hii.h"
#include "Protocol/Shell.h"
#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"

namespace shelltest {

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

// A file list for FindFiles: each name is a file, or a directory when it ends in '\'.
EFI_SHELL_FILE_INFO *MakeFileList(const std::vector<std::u16string> &Names);
// Frees a list made by MakeFileList.
EFI_STATUS FreeFileList(EFI_SHELL_FILE_INFO **List);
size_t LiveFileLists();

}  // namespace shelltest
