// Host tests of the Level2 commands: the shell test bed (kapu-host services and console) with the
// Level2 group registered, the shell core's maps behind the stand-in shell protocol's map and
// current-directory members, shell variables in the environment library's store, and volume
// roots opened through the simple file systems of the mapped devices.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Protocol/BlockIo.h"
#include "Protocol/SimpleFileSystem.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "library/uefi/UefiLib.h"
#include "platform/host/text/DevicePathBytes.h"
#include "shell/commands/script-files-config-network/level2/Level2Commands.h"
#include "shell/core/arguments/ShellArguments.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/handle-parsing/HandleParsing.h"
#include "shell/core/maps/ShellMaps.h"
#include "shell/core/registry/CommandGroups.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace level2test {

namespace dp = kapuhost::dp;

// Text split into its lines, without their CR LF.
inline std::vector<std::string> Lines(const std::string &Text) {
  std::vector<std::string> Result;
  std::istringstream Stream(Text);
  for (std::string Line; std::getline(Stream, Line);) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Result.push_back(Line);
  }
  return Result;
}

class Level2Test : public shelltest::CommandGroupTest {
 protected:
  Level2Test() : CommandGroupTest({.Columns = 120, .Rows = 40}) {}
  void SetUp() override {
    if (mShellVariableCache.ForwardLink == nullptr) InitListHead(&mShellVariableCache);
    CommandGroupTest::SetUp();
    RegisterGroup(Level2Strings);
    Bed.Shell.UseShellStore();
    Bed.Shell.UseShellCoreMaps();
    SHELL_MAPS_BINDINGS Maps{&Bed.Shell, nullptr, nullptr};
    ShellMapsBind(&Maps);
  }
  void TearDown() override {
    Bed.Shell.ReleaseHandedOut();
    CmdLibFreeMaps();
    ShellMapsBind(nullptr);
    FreeShellVariableList(&mShellVariableCache);
    UefiLibForgetProtocols();
    CommandGroupTest::TearDown();
    EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
  }
  // Runs the handler with Words as its command line; Output holds what it wrote.
  SHELL_STATUS Run(SHELL_COMMAND_HANDLER Handler, std::vector<std::u16string> Words) {
    SHELL_STATUS Status = CommandGroupTest::Run(Handler, std::move(Words));
    Bed.Shell.ReleaseHandedOut();
    return Status;
  }

  // A handle with a device path and Protocol (a stand-in interface unless one is given).
  EFI_HANDLE AddDevice(const dp::Bytes &Path, const EFI_GUID *Protocol, VOID *Interface = nullptr) {
    Paths.push_back(std::make_unique<dp::Bytes>(Path));
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&Handle, Protocol, Interface != nullptr ? Interface : &Dummy,
                                                     &gEfiDevicePathProtocolGuid, Paths.back()->data(), nullptr),
              EFI_SUCCESS);
    return Handle;
  }

  std::u16string Variable(const std::u16string &Name) {
    const CHAR16 *Value = shelltest::CachedShellVariable(Name.c_str());
    return Value == nullptr ? u"<none>" : Value;
  }

  std::vector<std::unique_ptr<dp::Bytes>> Paths;
  UINT64 Dummy = 0;

  std::vector<UINT64> &OpenModes = Bed.Shell.OpenModes;  // of every volume root opened
};

}  // namespace level2test
