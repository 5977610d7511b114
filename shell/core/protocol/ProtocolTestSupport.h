// Host tests of the shell protocol: kapu-host services with an in-memory variable store, text
// and HII services, a real image handle, two folder volumes to map as FS0: and FS1:, and the
// maps and file search bound to the protocol instance (all from the shell test bed). Every test
// starts and ends with the protocol's state emptied and checks that no pool block is left.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "library/hii/HiiLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/sort/SortLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/files/ShellFilesTestSupport.h"
#include "shell/core/filesearch/ShellFileSearch.h"
#include "shell/core/maps/ShellMaps.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/startup/ShellInfo.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace shellprotocoltest {

namespace fs = std::filesystem;

class ShellProtocolTest : public shellfilestest::HostShellTest {
 protected:
  void SetUp() override {
    HostShellTest::SetUp();
    shelltest::ForgetHandleParsingState();
    Volume0 = Folder.AddVolume("zero");
    Volume1 = Folder.AddVolume("one");
    ASSERT_NE(Volume0, nullptr);
    ASSERT_NE(Volume1, nullptr);
    shelltest::BindRealShellProtocol();
    Mark = ShellPendingFreeMark();
  }
  void TearDown() override {
    shelltest::ReleaseRealShellProtocol();
    shelltest::ForgetHandleParsingState();
    UefiLibForgetProtocols();
    SortLibForgetProtocols();
    EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
    EXPECT_EQ(Console.Text, u"") << "shell protocol members never print";
    HostShellTest::TearDown();
  }

  void MapBoth() {
    ASSERT_EQ(Shell().SetMap(DevicePathOfHandle(Volume0), u"FS0:"), EFI_SUCCESS);
    ASSERT_EQ(Shell().SetMap(DevicePathOfHandle(Volume1), u"FS1:"), EFI_SUCCESS);
  }
  void WriteHostFile(const std::string &Relative, const std::string &Content) { Folder.Write(Relative, Content); }
  // The UEFI variable as stored: its attributes and data; Attributes 0 when absent.
  struct StoredVariable {
    UINT32 Attributes = 0;
    std::string Data;
  };
  StoredVariable ReadStored(const CHAR16 *Name, const EFI_GUID *Guid) {
    StoredVariable Result;
    char Buffer[512];
    UINTN Size = sizeof(Buffer);
    if (gRT->GetVariable(const_cast<CHAR16 *>(Name), Guid, &Result.Attributes, &Size, Buffer) == EFI_SUCCESS) {
      Result.Data.assign(Buffer, Size);
    } else {
      Result.Attributes = 0;
    }
    return Result;
  }
  static std::u16string Text(const CHAR16 *Value) { return Value != nullptr ? Value : u"<null>"; }
  static EFI_SHELL_PROTOCOL &Shell() { return ShellProtocolInstance; }

  kapuhost::testing::HostFolder Folder{"shellprotocol"};
  EFI_HANDLE Volume0 = nullptr;
  EFI_HANDLE Volume1 = nullptr;
  LIST_NODE *Mark = nullptr;
};

}  // namespace shellprotocoltest
