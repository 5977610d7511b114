// Host tests only: the shell test bed (kapu-host services and console, a stand-in shell) with the
// runner's messages, shell variables through the environment library, a table of aliases and a
// registered "probe" command that records the arguments it saw.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/runner/CommandRunner.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace runnertest {

struct ProbeCall {
  std::vector<std::u16string> Argv;
};

class RunnerBed {
 public:
  explicit RunnerBed(unsigned Columns = 100) : Bed({.Columns = Columns, .Rows = 25, .Package = ShellCoreStrings}) {
    Current() = this;
    if (mShellVariableCache.ForwardLink == nullptr) InitListHead(&mShellVariableCache);
    CmdLibConstructor();
    Bed.Shell.UseShellStore();
    Bed.Shell.UseAliases();
    // No files anywhere: searches find nothing, and there is no current directory.
    Bed.Shell.OpenFileByName = [](const CHAR16 *, SHELL_FILE_HANDLE *Handle, UINT64) EFIAPI -> EFI_STATUS {
      *Handle = nullptr;
      return EFI_NOT_FOUND;
    };
    Bed.Shell.CurDir.clear();
    Parameters.StdOut = Bed.Parameters.StdOut;
    SHELL_RUNNER_CONTEXT Context = {Bed.ImageHandle, &Parameters, Bed.HiiHandle};
    ShellRunnerBindContext(&Context);
    ShellRunnerBindHooks(nullptr);
    CmdLibRegisterCommand(u"probe", Probe, nullptr, nullptr, TRUE, nullptr, 0);
    CmdLibRegisterCommand(u"quiet", Quiet, nullptr, nullptr, FALSE, nullptr, 0);
    CmdLibRegisterCommand(u"goto", Probe, nullptr, nullptr, TRUE, nullptr, 0);
  }
  ~RunnerBed() {
    kapuhost::testing::ExpectNoAssertions();
    ShellRunnerBindContext(nullptr);
    ShellRunnerBindHooks(nullptr);
    CmdLibDestructor();
    FreeShellVariableList(&mShellVariableCache);
    Current() = nullptr;
  }

  // The value of a shell variable in the store, or "<none>".
  std::u16string Variable(const std::u16string &Name) { return shelltest::StoredShellVariable(Name); }
  void SetVariable(const std::u16string &Name, const std::u16string &Value) {
    StoreShellVariable(Name.c_str(), Value.c_str(), SHELL_VARIABLE_VOLATILE);
  }

  shelltest::ShellTestBed Bed;
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters{};                             // the shell's own instance
  std::map<std::u16string, std::u16string> &Aliases = Bed.Shell.Aliases;  // lower-case names
  std::vector<ProbeCall> Calls;
  SHELL_STATUS ProbeResult = SHELL_SUCCESS;

  static RunnerBed *&Current() {
    static RunnerBed *Bed = nullptr;
    return Bed;
  }

 private:
  static SHELL_STATUS EFIAPI Probe(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
    RunnerBed *Self = Current();
    ProbeCall Call;
    for (UINTN Index = 0; Index < Self->Parameters.Argc; Index++) Call.Argv.push_back(Self->Parameters.Argv[Index]);
    Self->Calls.push_back(Call);
    return Self->ProbeResult;
  }
  static SHELL_STATUS EFIAPI Quiet(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return SHELL_VOLUME_FULL; }
};

}  // namespace runnertest
