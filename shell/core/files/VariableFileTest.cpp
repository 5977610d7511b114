// Files over shell variables, against kapu-host's variable services.
#include "library/globals/UefiGlobals.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/files/ShellFilesTestSupport.h"

using namespace shellfilestest;

namespace {

// Drives the files made by CreateVariableFile through their protocol members and checks the result
// in the variable services directly. Value reads the variable without going through the file,
// while Append and ReadAll go through the handle and expect success. The shell's variable cache
// outlives a single file, so it is freed in TearDown before the base class finishes, and earlier
// where a test counts live pool blocks.
class VariableFileTest : public HostShellTest {
 protected:
  void TearDown() override {
    FreeShellVariableList(&mShellVariableCache);
    HostShellTest::TearDown();
  }
  static std::u16string Value(const CHAR16 *Name, UINT32 *Attributes = nullptr) {
    CHAR16 Data[64] = {};
    UINTN Size = sizeof(Data);
    if (EFI_ERROR(gRT->GetVariable((CHAR16 *)Name, &gShellVariableVendorGuid, Attributes, &Size, Data))) {
      // Stands for any failed lookup, which includes a value longer than the 128 bytes of Data.
      return u"<missing>";
    }
    return UnitsOf(Data, Size);
  }
  static void Append(SHELL_FILE_HANDLE File, std::u16string_view Text) {
    UINTN Size = Text.size() * 2;
    EXPECT_EQ(File->Write(File, &Size, (VOID *)Text.data()), EFI_SUCCESS);
  }
  static std::u16string ReadAll(SHELL_FILE_HANDLE File) {
    // Room for the mark and 31 units of text.
    CHAR16 Buffer[32] = {};
    UINTN Size = sizeof(Buffer);
    EXPECT_EQ(File->Read(File, &Size, Buffer), EFI_SUCCESS);
    return UnitsOf(Buffer, Size);
  }
};

TEST_F(VariableFileTest, WritesAppendAndReadsGiveTheWholeValueEachTime) {
  SHELL_FILE_HANDLE File = CreateVariableFile(u"out");
  ASSERT_NE(File, nullptr);
  EXPECT_EQ(File->Revision, 0x10000u);
  Append(File, u"abc");
  Append(File, u"\r\n");
  // The literal is split because a, b and c right after \xFEFF would be read as further hex
  // digits.
  EXPECT_EQ(ReadAll(File),
            u"\xFEFF"
            u"abc\r\n");
  EXPECT_EQ(ReadAll(File),
            u"\xFEFF"
            u"abc\r\n");

  // A buffer too small for the value tells the size needed, mark included.
  CHAR16 Small[2];
  // Rounded down to 4, the size of Small: 2 bytes go to the mark and 2 are left for a value of 10,
  // so the size needed is 10 + 2 = 12.
  UINTN Size = 5;
  EXPECT_EQ(File->Read(File, &Size, Small), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 12u);
  EXPECT_EQ(Small[0], 0xFEFF);

  // Closing drops one trailing CR LF; the variable stays volatile.
  EXPECT_EQ(File->Close(File), EFI_SUCCESS);
  UINT32 Attributes = 0;
  EXPECT_EQ(Value(u"out", &Attributes), u"abc");
  EXPECT_EQ(Attributes, SHELL_VARIABLE_VOLATILE);
  // The cache holds pool blocks of its own, which would otherwise be counted below.
  FreeShellVariableList(&mShellVariableCache);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST_F(VariableFileTest, ANonVolatileVariableStaysNonVolatile) {
  // Stored before the file is created, because creation picks the writer from the variable's
  // current attributes.
  ASSERT_EQ(StoreShellVariable(u"keep", u"x", SHELL_VARIABLE_NON_VOLATILE), EFI_SUCCESS);
  SHELL_FILE_HANDLE File = CreateVariableFile(u"keep");
  ASSERT_NE(File, nullptr);
  Append(File, u"y");
  UINT32 Attributes = 0;
  EXPECT_EQ(Value(u"keep", &Attributes), u"xy");
  EXPECT_EQ(Attributes, SHELL_VARIABLE_NON_VOLATILE);
  EXPECT_EQ(File->Delete(File), EFI_SUCCESS);
  EXPECT_EQ(Value(u"keep"), u"<missing>");
}

TEST_F(VariableFileTest, UnsupportedMembersAndRefusedCreation) {
  SHELL_FILE_HANDLE File = CreateVariableFile(u"v");
  ASSERT_NE(File, nullptr);
  UINT64 Position;
  UINTN Size = 8;
  CHAR16 Buffer[4];
  SHELL_FILE_HANDLE Opened;
  EXPECT_EQ(File->Open(File, &Opened, (CHAR16 *)u"x", EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
  EXPECT_EQ(File->GetPosition(File, &Position), EFI_UNSUPPORTED);
  EXPECT_EQ(File->SetPosition(File, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(File->GetInfo(File, &gEfiFileInfoGuid, &Size, Buffer), EFI_UNSUPPORTED);
  EXPECT_EQ(File->SetInfo(File, &gEfiFileInfoGuid, Size, Buffer), EFI_UNSUPPORTED);
  EXPECT_EQ(File->Flush(File), EFI_SUCCESS);
  // Nothing written yet: the variable does not exist.
  EXPECT_EQ(File->Read(File, &Size, Buffer), EFI_NOT_FOUND);
  // After a failed lookup the size is 0, not 2: the mark is not counted without a value.
  EXPECT_EQ(Size, 0u);
  // Close reports the missing variable, yet the handle is gone, as the block count at the end
  // shows.
  EXPECT_EQ(File->Close(File), EFI_NOT_FOUND);
  EXPECT_EQ(CreateVariableFile(nullptr), nullptr);
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(CreateVariableFile(u"v"), nullptr);
  testsupport::FailNextAllocations(0);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

}  // namespace
