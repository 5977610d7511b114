// Host tests of the small file commands (cd, mkdir, attrib, touch, type): command lines through
// the runner with the shell core's own protocol, FS0: over a host folder (the current map, at its
// root) and FS1: over a second one, the built-in aliases in place, a break event for Ctrl-C, and
// a recorder of the file-information changes the commands ask for.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/redirect/RedirectTestSupport.h"
#include "shell/core/registry/CommandRegistry.h"

namespace filecommandstest {

using redirecttest::LineCase;

class FileCommandsTest : public redirecttest::RedirectTest {
 protected:
  void SetUp() override {
    RedirectTest::SetUp();
    Current() = this;
    StoreBuiltInAliases();
    EFI_HANDLE Volume = Other.AddVolume();
    ASSERT_NE(Volume, nullptr);
    VOID *Path = nullptr;
    ASSERT_EQ(gBS->HandleProtocol(Volume, &gEfiDevicePathProtocolGuid, &Path), EFI_SUCCESS);
    ASSERT_EQ(ShellProtocolInstance.SetMap((EFI_DEVICE_PATH_PROTOCOL *)Path, u"FS1:"), EFI_SUCCESS);
    ASSERT_EQ(gBS->CreateEvent(0, 0, nullptr, nullptr, &ShellProtocolInstance.ExecutionBreak), EFI_SUCCESS);
    RealSetFileInfo = ShellProtocolInstance.SetFileInfo;
    ShellProtocolInstance.SetFileInfo = RecordSetFileInfo;
    ASSERT_EQ(Bed.Run(u"fs0:"), EFI_SUCCESS);
  }
  void TearDown() override {
    ShellProtocolInstance.SetFileInfo = RealSetFileInfo;
    gBS->CloseEvent(ShellProtocolInstance.ExecutionBreak);
    ShellProtocolInstance.ExecutionBreak = nullptr;
    RedirectTest::TearDown();
    Current() = nullptr;
  }

  void Check(const std::vector<LineCase> &Cases) { CheckLines(Cases); }
  std::u16string LastError() { return Bed.Variable(u"lasterror"); }
  std::u16string Cwd() { return Bed.Variable(u"cwd"); }
  void ChangeTo(const std::u16string &Directory) {
    ASSERT_EQ(ShellProtocolInstance.SetCurDir(nullptr, Directory.c_str()), EFI_SUCCESS);
  }
  // Signals the shell's break event, as Ctrl-C does.
  void PressCtrlC() { ASSERT_EQ(gBS->SignalEvent(ShellProtocolInstance.ExecutionBreak), EFI_SUCCESS); }

  // Every file-information change asked for: the file's name and the attributes asked for.
  struct InfoChange {
    std::u16string FileName;
    UINT64 Attribute;
    EFI_TIME ModificationTime;
    EFI_TIME LastAccessTime;
    EFI_TIME CreateTime;
  };
  std::vector<InfoChange> InfoChanges;
  // Answered instead of passing the change on, when set.
  EFI_STATUS RefuseInfoChanges = EFI_SUCCESS;

  kapuhost::testing::HostFolder Other{"files-fs1"};  // FS1:

 private:
  static FileCommandsTest *&Current() {
    static FileCommandsTest *Test = nullptr;
    return Test;
  }
  static EFI_STATUS EFIAPI RecordSetFileInfo(SHELL_FILE_HANDLE File, const EFI_FILE_INFO *Info) {
    FileCommandsTest *Test = Current();
    Test->InfoChanges.push_back(
        {Info->FileName, Info->Attribute, Info->ModificationTime, Info->LastAccessTime, Info->CreateTime});
    if (EFI_ERROR(Test->RefuseInfoChanges)) return Test->RefuseInfoChanges;
    return Test->RealSetFileInfo(File, Info);
  }
  decltype(EFI_SHELL_PROTOCOL::SetFileInfo) RealSetFileInfo = nullptr;
};

}  // namespace filecommandstest
