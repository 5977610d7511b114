// Tests only: the stand-in shell over kapu-host's console, bound as the running shell (see
// ShellTestBed.h).
#include "shell/core/testbed/ShellTestBed.h"

#include "library/globals/UefiGlobals.h"
#include "library/testing/TestSupport.h"
#include "shell/core/shelllib/ShellLib.h"

namespace shelltest {

ShellTestBed::ShellTestBed(const kapuhost::testing::HostBedOptions &Options) : HostBed(Options) {
  Shell.UseConsole();
  Shell.CurDir = u"FS0:\\";
  Parameters.StdOut = StandInShell::StandardOutput();
  BoundShellProtocol = &Shell;
  BoundShellParameters = &Parameters;
}

ShellTestBed::~ShellTestBed() {
  BoundShellProtocol = nullptr;
  BoundShellParameters = nullptr;
}

std::string ShellTestBed::StdOutText() {
  std::string Out;
  for (const StandInShell::Write &W : Shell.Writes) Out += testsupport::Narrow(W.Text);
  return Out;
}

SHELL_STATUS ShellTestBed::RunCommand(CommandHandler Handler, std::vector<std::u16string> Words) {
  std::vector<CHAR16 *> Argv;
  // The pointers lead into Words, this call's own copy, so they hold only until return; Argv is
  // therefore reset below.
  for (std::u16string &Word : Words) Argv.push_back(Word.data());
  Parameters.Argv = Argv.data();
  Parameters.Argc = Argv.size();
  Shell.Writes.clear();
  SHELL_STATUS Status = Handler(nullptr, gST);
  Parameters.Argv = nullptr;
  Parameters.Argc = 0;
  return Status;
}

}  // namespace shelltest
