// Host tests and benchmarks only: the shell core as the runner sees it, in-process. kapu-host's
// services and console (the test bed of the shell library), the real shell protocol instance
// over a host folder mapped as FS0:, the shell variables, every command group registered, and
// the runner with the redirection hooks. A few test commands show what a command sees:
//
//   redirecttest::RedirectBed Bed;
//   Bed.Run(u"echo hello > fs0:\\u.txt");
//   EXPECT_EQ(Bed.HostFile("u.txt"), std::string("\xFF\xFE" "h\0e\0...", ...));
//
// Test commands: "say WORD..." prints the words to standard output and "warn WORD..." to
// standard error (both through the shell's files), "conout WORD..." prints through the system
// table's console output, "lines" prints "got: <line>" for each line of its standard input,
// "keys" prints "key: <text>" of the keys its console input hands out.
#pragma once

#include <string>

#include "Protocol/ShellParameters.h"
#include "Uefi/Uefi.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace redirecttest {

class RedirectBed {
 public:
  explicit RedirectBed(unsigned Columns = 100);
  ~RedirectBed();

  // Runs one command line through RunCommandLine; Output() then holds what reached the screen
  // through the shell's standard output and the console.
  EFI_STATUS Run(const std::u16string &Line);
  // The text written to the console since the last Run (UTF-8, ASCII only), rows joined by '\n'.
  std::string Output();
  std::string ErrorOutput();  // the same for the console's standard error

  shelltest::ShellTestBed Bed;  // first: the services the members below stand on
  // Host side of FS0:.
  kapuhost::testing::HostFolder Folder{"redirect"};
  std::string HostFile(const std::string &Relative);  // "<missing>" when absent
  bool HostFileExists(const std::string &Relative);
  void WriteHostFile(const std::string &Relative, const std::string &Bytes);

  // Shell variables.
  std::u16string Variable(const std::u16string &Name);  // "<none>" when absent
  void SetVariable(const std::u16string &Name, const std::u16string &Value, bool NonVolatile = false);

  EFI_SHELL_PARAMETERS_PROTOCOL Parameters{};  // the shell's own instance
  EFI_HANDLE Volume = nullptr;
};

}  // namespace redirecttest
