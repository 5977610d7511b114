// set, parse, reset and load through the whole shell core in-process: command lines through the
// runner, the real shell protocol (variables, files, pipes) and a host folder as FS0:.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "Protocol/LoadedImage.h"
#include "Uefi/GlobalVariable.h"
#include "library/globals/UefiGlobals.h"
#include "library/testing/TestSupport.h"
#include "platform/host/loader/HostLoader.h"
#include "platform/host/traps/HostTraps.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/redirect/RedirectTestSupport.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

using redirecttest::Unicode;

// Two commands' records, with a shorter record, an escaped field and a record whose name only
// begins like the table's.
constexpr char16_t kRecords[] =
    u"ShellCommand,\"ls\"\r\n"
    u"VolumeInfo,\"DATA\",\"1000\",\"FALSE\",\"500\",\"512\"\r\n"
    u"FileInfo,\"fs0:\\a.txt\",\"10\",\"512\"\r\n"
    u"FileInfo,\"fs0:\\b^^c ^\"q^\".txt\",\"20\",\"512\"\r\n"
    u"FileInfo,\"fs0:\\short\"\r\n"
    u"FileInfoExtra,\"fs0:\\x.txt\",\"30\",\"512\"\r\n"
    u"ShellCommand,\"ls\"\r\n"
    u"VolumeInfo,\"OTHER\",\"2000\",\"TRUE\",\"0\",\"512\"\r\n"
    u"FileInfo,\"fs0:\\second.txt\",\"5\",\"512\"\r\n";

// Prints kRecords to standard output, standing in for a command run with -sfo.
SHELL_STATUS EFIAPI RecordsCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  UINTN Size = sizeof(kRecords) - sizeof(CHAR16);
  return EFI_ERROR(BoundShellProtocol->WriteFile(BoundShellParameters->StdOut, &Size, (VOID *)kRecords))
             ? SHELL_DEVICE_ERROR
             : SHELL_SUCCESS;
}

using redirecttest::LineCase;

class EnvironmentCommandsTest : public redirecttest::RedirectTest {
 protected:
  void SetUp() override {
    RedirectTest::SetUp();
    ASSERT_EQ(CmdLibRegisterCommand(u"records", RecordsCommand, nullptr, nullptr, TRUE, nullptr, 0), EFI_SUCCESS);
    Bed.WriteHostFile("r.txt", Unicode(kRecords));
  }
  // Runs Line and gives what it printed; *LastError receives "lasterror".
  std::string Output(const std::u16string &Line, std::u16string *LastError = nullptr) {
    if (PoolCheck) {
      RunWithoutLeak(Line);
    } else {
      Bed.Run(Line);
    }
    if (LastError != nullptr) *LastError = Bed.Variable(u"lasterror");
    return Bed.Output();
  }
  void Check(const std::vector<LineCase> &Cases) { CheckLines(Cases, PoolCheck); }
  bool PoolCheck = true;  // every line leaves the pool as it found it
};

// ---- parse

using ParseTest = EnvironmentCommandsTest;

TEST_F(ParseTest, PrintsTheColumnOfTheChosenRecords) {
  Check({
      // Every FileInfo record of the first command, a prefix match included; the short record
      // has no second field and shows nothing.
      {u"parse fs0:\\r.txt FileInfo 2", "fs0:\\a.txt\r\nfs0:\\b^c \"q\".txt\r\nfs0:\\short\r\nfs0:\\x.txt\r\n", u"0x0"},
      {u"parse fs0:\\r.txt FileInfo 1", "FileInfo\r\nFileInfo\r\nFileInfo\r\nFileInfoExtra\r\n", u"0x0"},
      {u"parse fs0:\\r.txt FileInfo 2 -i 2", "fs0:\\b^c \"q\".txt\r\n", u"0x0"},
      {u"parse fs0:\\r.txt FileInfo 2 -i 9", "", u"0x0"},
      {u"parse fs0:\\r.txt VolumeInfo 2 -s 2", "OTHER\r\n", u"0x0"},
      {u"parse fs0:\\r.txt FileInfo 3 -s 2", "5\r\n", u"0x0"},
      {u"parse fs0:\\r.txt FileInfo 2 -s 2 -i 1", "fs0:\\second.txt\r\n", u"0x0"},
      // No third command, no such table: nothing, and no failure.
      {u"parse fs0:\\r.txt VolumeInfo 2 -s 3", "", u"0x0"},
      {u"parse fs0:\\r.txt Nothing 2", "", u"0x0"},
  });
}

TEST_F(ParseTest, AColumnJustPastARecordsEndIsReported) {
  const std::string Missing = "parse: Missing argument for flag - 'Column Index'\r\n";
  Check({
      // VolumeInfo has six columns: the seventh is one too far, the eighth is not reported.
      {u"parse fs0:\\r.txt VolumeInfo 6", "512\r\n", u"0x0"},
      {u"parse fs0:\\r.txt VolumeInfo 7", Missing, u"0x2"},
      {u"parse fs0:\\r.txt VolumeInfo 8", "", u"0x0"},
      // Column 5 is one past the four-column FileInfo records, and far past the short one.
      {u"parse fs0:\\r.txt FileInfo 5", Missing + Missing + Missing, u"0x2"},
      {u"parse fs0:\\r.txt FileInfo 3 -i 3", Missing, u"0x2"},
      // The short record's missing column is reported among the others' values.
      {u"parse fs0:\\r.txt FileInfo 3", "10\r\n20\r\n" + Missing + "30\r\n", u"0x2"},
  });
}

TEST_F(ParseTest, ReadsRecordsFromStandardInput) {
  Check({
      {u"records | parse VolumeInfo 2", "DATA\r\n", u"0x0"},
      {u"records |a parse VolumeInfo 2", "DATA\r\n", u"0x0"},
      {u"records | parse FileInfo 2 -s 2", "fs0:\\second.txt\r\n", u"0x0"},
      {u"parse VolumeInfo 2 -s 2 < fs0:\\r.txt", "OTHER\r\n", u"0x0"},
      // With records on standard input a file name is one word too many.
      {u"records | parse fs0:\\r.txt VolumeInfo 2", "parse: Too many arguments.\r\n", u"0x2"},
  });
  // A pipe that holds an empty line first: the input ends there.
  Bed.WriteHostFile("gap.txt", Unicode(u"\r\nShellCommand,\"ls\"\r\nVolumeInfo,\"DATA\"\r\n"));
  Check({{u"parse VolumeInfo 2 < fs0:\\gap.txt", "", u"0x0"}});
}

TEST_F(ParseTest, AnEmptyLineOrTheNextCommandEndsTheRecords) {
  Bed.WriteHostFile("gap.txt", Unicode(u"\r\nShellCommand,\"ls\"\r\nFileInfo,\"one\"\r\n\r\nFileInfo,\"two\"\r\n"));
  // In a file, empty lines before the command's block are passed over.
  Check({{u"parse fs0:\\gap.txt FileInfo 2", "one\r\n", u"0x0"}});
  Bed.WriteHostFile("ascii.txt", "ShellCommand,\"ls\"\r\nFileInfo,\"plain\"\r\n");
  Check({{u"parse fs0:\\ascii.txt FileInfo 2", "plain\r\n", u"0x0"}});
}

TEST_F(ParseTest, RefusesBadArguments) {
  Bed.Folder.MakeFolders("dir");
  Check({
      {u"parse fs0:\\r.txt FileInfo", "parse: Too few arguments.\r\n", u"0x2"},
      {u"parse fs0:\\r.txt FileInfo 2 extra", "parse: Too many arguments.\r\n", u"0x2"},
      {u"parse fs0:\\nosuch.txt FileInfo 2", "parse: Cannot open file - 'fs0:\\nosuch.txt'\r\n", u"0xE"},
      {u"parse fs0:\\dir FileInfo 2", "parse: 'fs0:\\dir' is not a file.\r\n", u"0xE"},
      {u"parse fs0:\\r.txt FileInfo 2 -x", "parse: Unknown flag - '-x'\r\n", u"0x2"},
      {u"parse fs0:\\r.txt FileInfo 2 -i", "parse: Missing argument for flag - '-i'\r\n", u"0x2"},
      // Column 0 and words that are no numbers name nothing.
      {u"parse fs0:\\r.txt FileInfo 0", "parse: Invalid argument - '0'\r\n", u"0x2"},
      {u"parse fs0:\\r.txt FileInfo two", "parse: Invalid argument - 'two'\r\n", u"0x2"},
      {u"parse fs0:\\r.txt FileInfo 2 -s x", "parse: Invalid argument - 'x'\r\n", u"0x2"},
  });
}

// ---- set

// set leaves "lasterror" alone; "checkedset" runs the same handler with its status recorded
// there. Lines that add or remove variables grow or shrink the shell's variable cache, so they
// are not held to the pool check.
class SetTest : public EnvironmentCommandsTest {
 protected:
  void SetUp() override {
    EnvironmentCommandsTest::SetUp();
    const SHELL_COMMAND_ENTRY *Set = CmdLibFindCommand(u"set");
    ASSERT_NE(Set, nullptr);
    ASSERT_EQ(CmdLibRegisterCommand(u"checkedset", Set->Handler, nullptr, nullptr, TRUE, Set->HelpHiiHandle,
                                    Set->HelpStringId),
              EFI_SUCCESS);
  }
  // "set" through its twin registered with a recorded status.
  void CheckSet(const std::vector<LineCase> &Cases) { CheckLines(Cases, false, u"checked"); }
  // The variable's value, '*' first for a volatile one; "<none>" when it is not defined.
  std::u16string Held(const std::u16string &Name) {
    UINT32 Attributes = 0;
    const CHAR16 *Value = ShellProtocolInstance.GetEnvEx(Name.c_str(), &Attributes);
    if (Value == nullptr) return u"<none>";
    return ((Attributes & EFI_VARIABLE_NON_VOLATILE) == 0 ? u"*" : u"") + std::u16string(Value);
  }
};

TEST_F(SetTest, SetsShowsAndDeletesVariables) {
  CheckSet({
      {u"set greeting hello", "", u"0x0"},
      {u"set -v a 1", "", u"0x0"},
      // The name right-aligned in eight columns, " = " and the value.
      {u"set greeting", "greeting = hello\r\n", u"0x0"},
      {u"set a", "       a = 1\r\n", u"0x0"},
      {u"set nosuch", "set: Environment Variable 'nosuch' not defined.\r\n", u"0x0"},
  });
  EXPECT_EQ(Held(u"greeting"), u"hello");
  EXPECT_EQ(Held(u"a"), u"*1");

  Bed.Run(u"set");
  const std::string Listing = Bed.Output();
  for (const char *Line : {"greeting = hello\r\n", "       a = 1\r\n", "lasterror = 0x0\r\n"}) {
    EXPECT_NE(Listing.find(Line), std::string::npos) << Line << " in\n" << Listing;
  }

  // A variable changes between volatile and non-volatile when set again the other way.
  CheckSet({{u"set -v greeting hi", "", u"0x0"}});
  EXPECT_EQ(Held(u"greeting"), u"*hi");
  CheckSet({{u"set greeting hello", "", u"0x0"}});
  EXPECT_EQ(Held(u"greeting"), u"hello");

  CheckSet({
      {u"set -v a 2", "", u"0x0"},
      {u"set a", "       a = 2\r\n", u"0x0"},
      {u"set -d a", "", u"0x0"},
      {u"set -d greeting", "", u"0x0"},
      {u"set a", "set: Environment Variable 'a' not defined.\r\n", u"0x0"},
  });
  EXPECT_EQ(Held(u"greeting"), u"<none>");
  EXPECT_EQ(Held(u"a"), u"<none>");
}

TEST_F(SetTest, RefusesBadArgumentsAndTheShellsOwnVariables) {
  CheckSet({
      {u"set -d foo bar", "set: Too many arguments.\r\n", u"0x2"},
      {u"set a b c", "set: Too many arguments.\r\n", u"0x2"},
      {u"set -d", "set: Missing argument for flag - '-d'\r\n", u"0x2"},
      {u"set -x", "set: Unknown flag - '-x'\r\n", u"0x2"},
      // lasterror is the shell's: the shell protocol's refusal is handed on as it came.
      {u"set lasterror 5", "set: Unable to set lasterror\r\n", u"0x2"},
      {u"set -d lasterror", "set: Environment Variable 'lasterror' could not be deleted.\r\n", u"0x7"},
      // A variable that does not exist cannot be deleted either.
      {u"set -d foo", "set: Environment Variable 'foo' could not be deleted.\r\n", u"0x7"},
  });
}

// ---- reset

struct ResetCall {
  EFI_RESET_TYPE Type;
  EFI_STATUS Status;
  UINTN DataSize;
  std::u16string Data;
};

std::vector<ResetCall> gResets;

VOID EFIAPI RecordReset(EFI_RESET_TYPE Type, EFI_STATUS Status, UINTN DataSize, VOID *Data) {
  gResets.push_back({Type, Status, DataSize, Data != nullptr ? std::u16string((const CHAR16 *)Data) : u"<none>"});
}

class ResetTest : public EnvironmentCommandsTest {
 protected:
  void SetUp() override {
    EnvironmentCommandsTest::SetUp();
    gResets.clear();
    RealReset = gRT->ResetSystem;
    gRT->ResetSystem = RecordReset;  // a reset that comes back
  }
  void TearDown() override {
    gRT->ResetSystem = RealReset;
    EnvironmentCommandsTest::TearDown();
  }
  static EFI_STATUS SetGlobal(const CHAR16 *Name, UINT64 Value, UINT32 Attributes) {
    return gRT->SetVariable(const_cast<CHAR16 *>(Name), &gEfiGlobalVariableGuid, Attributes, sizeof(Value), &Value);
  }
  // OsIndications as stored: value and attributes, or "<none>".
  static std::string OsIndications() {
    UINT64 Value = 0;
    UINT32 Attributes = 0;
    UINTN Size = sizeof(Value);
    if (EFI_ERROR(gRT->GetVariable(const_cast<CHAR16 *>(u"OsIndications"), &gEfiGlobalVariableGuid, &Attributes, &Size,
                                   &Value))) {
      return "<none>";
    }
    return std::to_string(Value) + " attributes " + std::to_string(Attributes) + " size " + std::to_string(Size);
  }
  decltype(EFI_RUNTIME_SERVICES::ResetSystem) RealReset = nullptr;
};

TEST_F(ResetTest, ResetsTheWayItIsAsked) {
  struct ResetCase {
    std::u16string Line;
    std::string Output;
    EFI_RESET_TYPE Type;
    UINTN DataSize;
    std::u16string Data;
  };
  const ResetCase Cases[] = {
      {u"reset", "", EfiResetCold, 0, u"<none>"},
      {u"reset -c", "", EfiResetCold, 0, u"<none>"},
      {u"reset -c why", "", EfiResetCold, 8, u"why"},
      {u"reset -w", "", EfiResetWarm, 0, u"<none>"},
      {u"reset -w hi", "", EfiResetWarm, 6, u"hi"},
      {u"reset -s bye", "Reset with bye (8 bytes)", EfiResetShutdown, 8, u"bye"},
      {u"reset -s", "", EfiResetShutdown, 0, u"<none>"},
  };
  for (const ResetCase &Case : Cases) {
    SCOPED_TRACE(testsupport::Narrow(Case.Line));
    gResets.clear();
    std::u16string LastError;
    EXPECT_EQ(Output(Case.Line, &LastError), Case.Output);
    EXPECT_EQ(LastError, u"0x0");
    ASSERT_EQ(gResets.size(), 1u);
    EXPECT_EQ(gResets[0].Type, Case.Type);
    EXPECT_EQ(gResets[0].Status, EFI_SUCCESS);
    EXPECT_EQ(gResets[0].DataSize, Case.DataSize);
    EXPECT_EQ(gResets[0].Data, Case.Data);
  }
}

TEST_F(ResetTest, RefusedLinesResetNothing) {
  ASSERT_EQ(SetGlobal(u"OsIndicationsSupported", 1, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS),
            EFI_SUCCESS);
  const std::string TooMany = "reset: Too many arguments.\r\n";
  Check({
      {u"reset -w -s", TooMany, u"0x2"},
      {u"reset -w -c", TooMany, u"0x2"},
      {u"reset -s -c", TooMany, u"0x2"},
      {u"reset now", TooMany, u"0x2"},
      // Refused before the firmware is asked for its setup screen.
      {u"reset -fwui -w -s", TooMany, u"0x2"},
      {u"reset -x", "reset: Unknown flag - '-x'\r\n", u"0x2"},
  });
  EXPECT_TRUE(gResets.empty());
  EXPECT_EQ(OsIndications(), "<none>");
}

TEST_F(ResetTest, FirmwareSetupIsRequestedWhereTheFirmwareOffersIt) {
  // No OsIndicationsSupported: the request cannot be made and nothing resets.
  Check({{u"reset -fwui", "", u"0x3"}});
  EXPECT_TRUE(gResets.empty());

  // Offered: bit 0 joins the bits already requested, stored non-volatile.
  constexpr UINT32 kAll = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  ASSERT_EQ(SetGlobal(u"OsIndicationsSupported", 1, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS),
            EFI_SUCCESS);
  Check({{u"reset -fwui", "", u"0x0"}});
  EXPECT_EQ(OsIndications(), "1 attributes 7 size 8");
  ASSERT_EQ(SetGlobal(u"OsIndications", 4, kAll), EFI_SUCCESS);
  Check({{u"reset -fwui -w", "", u"0x0"}});
  EXPECT_EQ(OsIndications(), "5 attributes 7 size 8");
  ASSERT_EQ(gResets.size(), 2u);
  EXPECT_EQ(gResets[0].Type, EfiResetCold);
  EXPECT_EQ(gResets[1].Type, EfiResetWarm);

  // Not offered: the reset goes on without the request.
  ASSERT_EQ(SetGlobal(u"OsIndications", 0, 0), EFI_SUCCESS);  // deleted
  ASSERT_EQ(SetGlobal(u"OsIndicationsSupported", 0, EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS),
            EFI_SUCCESS);
  Check({{u"reset -fwui", "", u"0x0"}});
  EXPECT_EQ(OsIndications(), "<none>");
  EXPECT_EQ(gResets.size(), 3u);
}

// ---- load (the loads of real images run end to end under kapu-host)

using LoadTest = EnvironmentCommandsTest;

TEST_F(LoadTest, RefusesWhatIsNoDriverImage) {
  Check({
      {u"load", "load: Too few arguments.\r\n", u"0x2"},
      {u"load -x a.efi", "load: Unknown flag - '-x'\r\n", u"0x2"},
      {u"load fs0:\\nosuch.efi", "load: File not found - 'fs0:\\nosuch.efi'\r\n", u"0xE"},
      // Text is no image.
      {u"load -nc fs0:\\r.txt", "Image 'FS0:\\r.txt' is not an image.\r\n", u"0x7"},
      // A missing file counts over a failed load.
      {u"load fs0:\\r.txt fs0:\\nosuch.efi",
       "Image 'FS0:\\r.txt' is not an image.\r\nload: File not found - 'fs0:\\nosuch.efi'\r\n", u"0xE"},
  });
}

// Real images of the firmware build, loaded by kapu-host's image services from FS0:.
UINTN gConnects = 0;
decltype(EFI_BOOT_SERVICES::ConnectController) gRealConnect = nullptr;
EFI_STATUS EFIAPI CountingConnect(EFI_HANDLE Controller, EFI_HANDLE *Drivers, EFI_DEVICE_PATH_PROTOCOL *Remaining,
                                  BOOLEAN Recursive) {
  gConnects++;
  return gRealConnect(Controller, Drivers, Remaining, Recursive);
}

class LoadImagesTest : public EnvironmentCommandsTest {
 protected:
  void SetUp() override {
    EnvironmentCommandsTest::SetUp();
    for (const char *Name : {"HostTrapsDriver.efi", "HostTraps.efi"}) {
      std::filesystem::path Source;
      KAPU_NEED_IMAGE(Source, Name);
      std::filesystem::copy_file(Source, Bed.Folder.Path / Name);
    }
    kapuhost::TrapsInstall({.DebugConsolePresent = true});  // the images write to the debug port
    kapuhost::ImageServicesInstall(gST);
    Installed = true;
    ShellImage = gImageHandle;
    gImageHandle = kapuhost::PlatformImageHandle();  // the parent load gives its images
    gConnects = 0;
    gRealConnect = gBS->ConnectController;
    gBS->ConnectController = CountingConnect;
    PoolCheck = false;  // a started driver stays, with what it allocated
  }
  void TearDown() override {
    if (Installed) {
      gBS->ConnectController = gRealConnect;
      gImageHandle = ShellImage;
      kapuhost::ImageServicesShutdown();
      kapuhost::TrapsUninstall();
    }
    EnvironmentCommandsTest::TearDown();
  }
  static UINTN LoadedImages() {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiLoadedImageProtocolGuid, nullptr, &Count, &Handles))) {
      return 0;
    }
    gBS->FreePool(Handles);
    return Count;
  }
  bool Installed = false;
  EFI_HANDLE ShellImage = nullptr;
};

const std::regex kDriverLoaded("Image 'FS0:\\\\HostTrapsDriver\\.efi' loaded at [0-9A-F]+ - Success\r\n");

TEST_F(LoadImagesTest, StartsDriversAndConnectsUnlessAskedNotTo) {
  UINTN Before = LoadedImages();
  std::u16string LastError;
  std::string Shown = Output(u"load -nc fs0:\\HostTrapsDriver.efi", &LastError);
  EXPECT_TRUE(std::regex_match(Shown, kDriverLoaded)) << Shown;
  EXPECT_EQ(LastError, u"0x0");
  EXPECT_EQ(gConnects, 0u);
  EXPECT_EQ(LoadedImages(), Before + 1);

  Shown = Output(u"load fs0:\\HostTrapsDriver.efi", &LastError);
  EXPECT_TRUE(std::regex_match(Shown, kDriverLoaded)) << Shown;
  EXPECT_EQ(LastError, u"0x0");
  EXPECT_GT(gConnects, 0u);  // every handle, so the new driver can bind
  EXPECT_EQ(LoadedImages(), Before + 2);
}

TEST_F(LoadImagesTest, AnApplicationIsRefusedAndUnloaded) {
  UINTN Before = LoadedImages();
  Check({{u"load fs0:\\HostTraps.efi", "Image 'FS0:\\HostTraps.efi' is not a driver.\r\n", u"0x7"}});
  EXPECT_EQ(LoadedImages(), Before);
  EXPECT_EQ(gConnects, 0u);

  // A pattern: the driver among its matches is still loaded.
  std::u16string LastError;
  std::string Shown = Output(u"load -nc fs0:\\*.efi", &LastError);
  EXPECT_NE(Shown.find("Image 'FS0:\\HostTraps.efi' is not a driver.\r\n"), std::string::npos) << Shown;
  EXPECT_NE(Shown.find("HostTrapsDriver.efi' loaded at "), std::string::npos) << Shown;
  EXPECT_EQ(LastError, u"0x7");
  EXPECT_EQ(LoadedImages(), Before + 1);
}

}  // namespace
