// Host tests of the shell protocol: kapu-host services with an in-memory variable store, text
// and HII services, a real image handle, two folder volumes mapped FS0: and FS1:, and the maps and
// file search bound to the protocol instance. Every test starts and ends with the protocol's
// state emptied and checks that no pool block is left.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "library/file/FileLib.h"
#include "library/hii-strings/HiiStringLib.h"
#include "library/list/ListLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/drivers-handles/handle-parsing/HandleParsingFixture.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/files/ShellFilesTestSupport.h"
#include "shell/core/filesearch/ShellFileSearch.h"
#include "shell/core/maps/ShellMaps.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "library/string/StringLib.h"
#include "shell/core/startup/ShellInfo.h"

namespace shellprotocoltest {

namespace fs = std::filesystem;

class ShellProtocolTest : public shellfilestest::HostShellTest {
 protected:
  void SetUp() override {
    HostShellTest::SetUp();
    memset((void *)&ShellInfoObject, 0, sizeof(ShellInfoObject));
    EFI_GUID ImageTag = handleparsingtest::TestGuid(0xFE);
    ASSERT_EQ(gBS->InstallProtocolInterface(&ImageHandle, &ImageTag, EFI_NATIVE_INTERFACE, nullptr), EFI_SUCCESS);
    UefiGlobalsInit(ImageHandle, St);
    UefiLibForgetProtocols();
    FileLibForgetProtocols();
    ASSERT_EQ(UefiLibConstructor(), EFI_SUCCESS);
    handleparsingtest::ForgetHandleParsingState();

    Folder = fs::temp_directory_path() / ("kapu-shellprotocol-" + std::to_string(getpid()));
    fs::remove_all(Folder);
    fs::create_directories(Folder / "zero");
    fs::create_directories(Folder / "one");
    Volume0 = kapuhost::AddFolderVolume((Folder / "zero").string());
    Volume1 = kapuhost::AddFolderVolume((Folder / "one").string());
    ASSERT_NE(Volume0, nullptr);
    ASSERT_NE(Volume1, nullptr);

    SHELL_MAPS_BINDINGS Maps{&ShellProtocolInstance, nullptr, nullptr};
    ShellMapsBind(&Maps);
    SHELL_FILE_SEARCH_BINDINGS Search{&ShellProtocolInstance, nullptr, CmdLibPathOfFileHandle};
    ShellFileSearchBind(&Search);
    ShellProtocolBind(nullptr);
    Mark = ShellPendingFreeMark();
  }
  void TearDown() override {
    ReleaseReturnedBuffers(nullptr);
    CmdLibForgetAllFileHandles();
    CmdLibFreeMaps();
    ShellMapsBind(nullptr);
    ShellFileSearchBind(nullptr);
    ShellProtocolBind(nullptr);
    FreeShellVariableList(&mShellVariableCache);
    handleparsingtest::ForgetHandleParsingState();
    UefiLibForgetProtocols();
    FileLibForgetProtocols();
    EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
    EXPECT_EQ(Console.Text, u"") << "shell protocol members never print";
    HostShellTest::TearDown();
    fs::remove_all(Folder);
  }

  void MapBoth() {
    ASSERT_EQ(Shell().SetMap(DevicePathOfHandle(Volume0), u"FS0:"), EFI_SUCCESS);
    ASSERT_EQ(Shell().SetMap(DevicePathOfHandle(Volume1), u"FS1:"), EFI_SUCCESS);
  }
  void WriteHostFile(const std::string &Relative, const std::string &Content) {
    fs::create_directories((Folder / Relative).parent_path());
    std::ofstream(Folder / Relative, std::ios::binary) << Content;
  }
  // The UEFI variable as stored: its attributes and data; Attributes 0 when absent.
  struct StoredVariable {
    UINT32 Attributes = 0;
    std::string Data;
  };
  StoredVariable ReadStored(const CHAR16 *Name, EFI_GUID *Guid) {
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

  EFI_HANDLE ImageHandle = nullptr;
  EFI_HANDLE Volume0 = nullptr;
  EFI_HANDLE Volume1 = nullptr;
  fs::path Folder;
  LIST_NODE *Mark = nullptr;
};

}  // namespace shellprotocoltest
