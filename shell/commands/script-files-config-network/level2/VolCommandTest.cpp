// vol over two kapu-host folder volumes (FS0: "zero", FS1: "one") and a stand-in volume that
// refuses label changes.
#include <cstring>

#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/Level2TestSupport.h"

namespace {

using namespace level2test;

// A volume whose root answers a fixed EFI_FILE_SYSTEM_INFO and records the label changes asked for.
struct FakeVolume {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Protocol{};
  EFI_FILE_PROTOCOL Root{};
  // SetInfo answers this status. While it is an error the stored Label stays as it was; a test
  // sets EFI_SUCCESS to let a change through.
  EFI_STATUS SetInfoStatus = EFI_WRITE_PROTECTED;
  std::u16string Label = u"OLD";
  // SetSize is the byte count handed to SetInfo and SetRecordSize the Size field inside the
  // record. Both stay 0 until SetInfo is called.
  UINT64 SetSize = 0, SetRecordSize = 0;
  std::u16string SetLabel;
  // The two counts are equal once each root handed out by OpenVolume has been closed again.
  unsigned Opens = 0, Closes = 0;

  // The protocol members are plain function pointers, so the lambdas below can capture nothing and
  // reach the object through this static pointer. It follows the FakeVolume constructed last.
  static FakeVolume *&Current() {
    static FakeVolume *Volume = nullptr;
    return Volume;
  }
  FakeVolume() {
    Current() = this;
    Protocol.OpenVolume = [](EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *, EFI_FILE_PROTOCOL **File) EFIAPI -> EFI_STATUS {
      Current()->Opens++;
      *File = &Current()->Root;
      return EFI_SUCCESS;
    };
    Root.Close = [](EFI_FILE_PROTOCOL *) EFIAPI -> EFI_STATUS {
      Current()->Closes++;
      return EFI_SUCCESS;
    };
    Root.GetInfo = [](EFI_FILE_PROTOCOL *, const EFI_GUID *Type, UINTN *Size, VOID *Buffer) EFIAPI -> EFI_STATUS {
      if (!CompareGuid(Type, &gEfiFileSystemInfoGuid)) return EFI_UNSUPPORTED;
      const std::u16string &Label = Current()->Label;
      // The fixed part plus the label and its terminator in bytes: "OLD" adds (3 + 1) * 2 = 8.
      UINTN Needed = SIZE_OF_EFI_FILE_SYSTEM_INFO + (Label.size() + 1) * 2;
      // Nothing is written to a buffer that is too small; the caller learns the needed size and
      // can ask again.
      if (*Size < Needed) {
        *Size = Needed;
        return EFI_BUFFER_TOO_SMALL;
      }
      auto *Info = (EFI_FILE_SYSTEM_INFO *)Buffer;
      Info->Size = Needed;
      Info->ReadOnly = TRUE;
      // 2^40 does not fit in 32 bits, so the expected 1099511627776 also shows that the size is
      // printed in full.
      Info->VolumeSize = 1ULL << 40;
      Info->FreeSpace = 12345;
      Info->BlockSize = 4096;
      memcpy(Info->VolumeLabel, Label.c_str(), (Label.size() + 1) * 2);
      *Size = Needed;
      return EFI_SUCCESS;
    };
    Root.SetInfo = [](EFI_FILE_PROTOCOL *, const EFI_GUID *Type, UINTN Size, VOID *Buffer) EFIAPI -> EFI_STATUS {
      auto *Info = (EFI_FILE_SYSTEM_INFO *)Buffer;
      // The request is recorded before the status is looked at, so a test can inspect a refused
      // change too.
      Current()->SetSize = Size;
      Current()->SetRecordSize = Info->Size;
      Current()->SetLabel = Info->VolumeLabel;
      if (!EFI_ERROR(Current()->SetInfoStatus)) Current()->Label = Info->VolumeLabel;
      return Current()->SetInfoStatus;
    };
  }
};

class VolTest : public Level2Test {
 protected:
  void SetUp() override {
    Level2Test::SetUp();
    Folder.MakeFolders("zero/dir");
    ASSERT_NE(Folder.AddVolume("zero"), nullptr);
    ASSERT_NE(Folder.AddVolume("one"), nullptr);
    // A third volume after the folders in device-path order: FS2:.
    EFI_GUID Vendor = {0xFFFFFFFF, 0, 0, {0}};
    AddDevice(dp::Path({dp::VendorHardware(Vendor)}), &gEfiSimpleFileSystemProtocolGuid, &Fake.Protocol);
    // The mappings are made last because the FS numbers are given to the volumes installed by
    // then.
    ASSERT_EQ(CmdLibCreateInitialMappings(), EFI_SUCCESS);
  }
  // Puts the command name in front as word 0, so a test lists only what follows "vol".
  SHELL_STATUS Vol(std::vector<std::u16string> Arguments) {
    Arguments.insert(Arguments.begin(), u"vol");
    return Run(RunVolCommand, Arguments);
  }

  kapuhost::testing::HostFolder Folder{"vol"};
  // Googletest builds a new fixture for each test, so the label, counts and status start afresh.
  FakeVolume Fake;
};

TEST_F(VolTest, ShowsTheNamedVolumeOrTheCurrentOne) {
  ASSERT_EQ(Vol({u"fs0"}), SHELL_SUCCESS);
  std::vector<std::string> Rows = Lines(Output);
  ASSERT_EQ(Rows.size(), 4u);
  EXPECT_EQ(Rows[0], "Volume zero (rw)");
  EXPECT_NE(Rows[1].find(" bytes total disk space"), std::string::npos);
  EXPECT_NE(Rows[2].find(" bytes available on disk"), std::string::npos);
  EXPECT_NE(Rows[3].find(" bytes in each allocation unit"), std::string::npos);
  // Showing a volume must open it once, and without write access.
  EXPECT_EQ(OpenModes, (std::vector<UINT64>{EFI_FILE_MODE_READ}));

  ASSERT_EQ(Vol({u"fs2:"}), SHELL_SUCCESS);
  EXPECT_EQ(Lines(Output),
            (std::vector<std::string>{"Volume OLD (r)", "1099511627776 bytes total disk space",
                                      "12345 bytes available on disk", "4096 bytes in each allocation unit"}));
  EXPECT_EQ(Fake.Closes, Fake.Opens);

  // Without a volume: the one of the current directory, whatever directory that is.
  EXPECT_EQ(Vol({}), SHELL_NOT_FOUND);
  EXPECT_EQ(Output, "vol: Current directory not specified.\r\n");
  // The directory set last decides: after fs1 and then fs0, vol must show "zero", and from a
  // subdirectory rather than the root.
  ASSERT_EQ(ShellMapsSetCurDir(nullptr, u"fs1:\\"), EFI_SUCCESS);
  ASSERT_EQ(ShellMapsSetCurDir(nullptr, u"fs0:\\dir"), EFI_SUCCESS);
  ASSERT_EQ(Vol({}), SHELL_SUCCESS);
  EXPECT_EQ(Lines(Output)[0], "Volume zero (rw)");
}

TEST_F(VolTest, SetsAndDeletesTheLabel) {
  // The row already carries the new label, so the information shown is that after the change.
  ASSERT_EQ(Vol({u"fs1", u"-n", u"NEWLABEL"}), SHELL_SUCCESS);
  EXPECT_EQ(Lines(Output)[0], "Volume NEWLABEL (rw)");
  ASSERT_EQ(Vol({u"fs1:", u"-d"}), SHELL_SUCCESS);
  EXPECT_EQ(Lines(Output)[0], "Volume  (rw)");
  // A further run without flags shows that the deletion was stored, and that a trailing backslash
  // is accepted.
  ASSERT_EQ(Vol({u"fs1:\\"}), SHELL_SUCCESS);
  EXPECT_EQ(Lines(Output)[0], "Volume  (rw)");
  // One entry for each of the three runs: the two label changes ask for write access, the plain
  // display does not.
  EXPECT_EQ(OpenModes, (std::vector<UINT64>{EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE,
                                            EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE, EFI_FILE_MODE_READ}));
}

TEST_F(VolTest, ARefusedLabelChangeStillShowsTheVolume) {
  // The stored label is shorter than the new one: the record grows to hold it.
  EXPECT_EQ(Vol({u"fs2", u"-n", u"LONGERLABEL"}), SHELL_ACCESS_DENIED);
  EXPECT_EQ(Fake.SetLabel, u"LONGERLABEL");
  // Eleven characters and the terminator take 24 bytes, where the stored "OLD" took 8. A record
  // kept at its old size would cut the label off.
  EXPECT_EQ(Fake.SetSize, SIZE_OF_EFI_FILE_SYSTEM_INFO + sizeof(u"LONGERLABEL"));
  EXPECT_EQ(Fake.SetRecordSize, Fake.SetSize);
  std::vector<std::string> Rows = Lines(Output);
  // The error line comes first, then the usual four rows with the old label.
  ASSERT_EQ(Rows.size(), 5u);
  EXPECT_EQ(Rows[0], "vol: File access error - 'fs2:\\'");
  EXPECT_EQ(Rows[1], "Volume OLD (r)");

  Fake.SetInfoStatus = EFI_SUCCESS;
  EXPECT_EQ(Vol({u"fs2", u"-d"}), SHELL_SUCCESS);
  // An empty label still carries its terminator: 36 fixed bytes + 2 = 38.
  EXPECT_EQ(Fake.SetSize, 38u);
  EXPECT_EQ(Fake.SetLabel, u"");
  // The counts cover both runs, so the refused change must have closed the root as well.
  EXPECT_EQ(Fake.Closes, Fake.Opens);
}

TEST_F(VolTest, RefusedArguments) {
  struct Case {
    std::vector<std::u16string> Arguments;
    SHELL_STATUS Status;
    std::string Output;
  } Cases[] = {
      {{u"fs0", u"-n", u"TWELVECHARSX"},
       SHELL_INVALID_PARAMETER,
       "vol: Bad value - 'TWELVECHARSX' for flag - '-n'\r\n"},
      {{u"fs0", u"-n", u"A:B"}, SHELL_INVALID_PARAMETER, "vol: Invalid argument - 'A:B'\r\n"},
      {{u"fs0", u"-n", u"A B"}, SHELL_INVALID_PARAMETER, "vol: Invalid argument - 'A B'\r\n"},
      {{u"fs0", u"-n", u"50%"}, SHELL_INVALID_PARAMETER, "vol: Invalid argument - '50%'\r\n"},
      {{u"fs0", u"-d", u"-n", u"x"}, SHELL_INVALID_PARAMETER, "vol: Flags conflict with - '-d' and '-n'\r\n"},
      {{u"fs0", u"-n"}, SHELL_INVALID_PARAMETER, "vol: Missing argument for flag - '-n'\r\n"},
      {{u"fs0", u"fs1"}, SHELL_INVALID_PARAMETER, "vol: Too many arguments.\r\n"},
      {{u"fs7"}, SHELL_ACCESS_DENIED, "vol: Cannot open file - 'fs7:\\'\r\n"},
      {{u"-x"}, SHELL_INVALID_PARAMETER, "vol: Unknown flag - '-x'\r\n"},
  };
  for (Case &C : Cases) {
    EXPECT_EQ(Vol(C.Arguments), C.Status) << std::string(C.Output);
    // The whole output is compared, so a refused line may print its message and no volume rows.
    EXPECT_EQ(Output, C.Output);
  }
  EXPECT_EQ(Fake.SetSize, 0u);  // nothing was written
}

}  // namespace
