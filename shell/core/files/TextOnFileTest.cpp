// The console stand-ins over shell files.
#include "Protocol/SimpleTextIn.h"
#include "library/globals/UefiGlobals.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/files/ShellFilesTestSupport.h"

using namespace shellfilestest;

namespace {

class TextOnFileTest : public HostShellTest {};

void Write(EFI_FILE_PROTOCOL *File, std::u16string_view Text) {
  UINTN Size = Text.size() * 2;
  ASSERT_EQ(File->Write(File, &Size, (VOID *)Text.data()), EFI_SUCCESS);
}

// Keys until EFI_NOT_READY (at most 20).
std::u16string Drain(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In) {
  std::u16string Keys;
  EFI_INPUT_KEY Key;
  for (int Count = 0; Count < 20 && In->ReadKeyStroke(In, &Key) == EFI_SUCCESS; Count++) {
    EXPECT_EQ(Key.ScanCode, 0);
    Keys.push_back(Key.UnicodeChar);
  }
  return Keys;
}

TEST_F(TextOnFileTest, TextOutWritesIntoTheFileAndCopiesTheConsoleMode) {
  EFI_FILE_PROTOCOL *File = CreateMemoryFile(TRUE);
  EFI_HANDLE Handle = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = CreateTextOutOnFile(File, &Handle, &Console.Protocol);
  ASSERT_NE(Out, nullptr);
  ASSERT_NE(Handle, nullptr);
  VOID *Installed = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(Handle, &gEfiSimpleTextOutProtocolGuid, &Installed), EFI_SUCCESS);
  EXPECT_EQ(Installed, Out);
  ASSERT_NE(Out->Mode, Console.Protocol.Mode);
  EXPECT_EQ(Out->Mode->Attribute, 0x1F);
  EXPECT_EQ(Out->Mode->CursorRow, 5);

  EXPECT_EQ(Out->OutputString(Out, (CHAR16 *)u"line\r\n"), EFI_SUCCESS);
  EXPECT_EQ(Out->SetAttribute(Out, 0x0E), EFI_SUCCESS);
  EXPECT_EQ(Out->ClearScreen(Out), EFI_SUCCESS);
  EXPECT_EQ(Out->SetCursorPosition(Out, 1, 1), EFI_SUCCESS);
  EXPECT_EQ(Out->EnableCursor(Out, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Out->SetMode(Out, 0), EFI_UNSUPPORTED);
  UINTN Columns = 0, Rows = 0;
  EXPECT_EQ(Out->QueryMode(Out, 2, &Columns, &Rows), EFI_SUCCESS);
  EXPECT_EQ(Columns, 82u);
  EXPECT_EQ(Console.Text, u"");  // nothing reached the real console

  File->SetPosition(File, 0);
  CHAR16 Buffer[16] = {};
  UINTN Size = sizeof(Buffer);
  File->Read(File, &Size, Buffer);
  EXPECT_EQ(UnitsOf(Buffer, Size), u"\xFEFFline\r\n");

  EXPECT_EQ(CloseTextOutOnFile(Out), EFI_SUCCESS);
  EXPECT_NE(gBS->HandleProtocol(Handle, &gEfiSimpleTextOutProtocolGuid, &Installed), EFI_SUCCESS);
  EXPECT_EQ(CloseTextOutOnFile(nullptr), EFI_INVALID_PARAMETER);
  File->Close(File);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST_F(TextOnFileTest, TextInHandsOutTheBytesPresentAtCreation) {
  EFI_FILE_PROTOCOL *File = CreateMemoryFile(TRUE);
  Write(File, u"xy");
  File->SetPosition(File, 2);  // after the mark
  EFI_HANDLE Handle = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = CreateTextInOnFile(File, &Handle);
  ASSERT_NE(In, nullptr);
  VOID *Installed = nullptr;
  EXPECT_EQ(gBS->HandleProtocol(Handle, &gEfiSimpleTextInProtocolGuid, &Installed), EFI_SUCCESS);
  // Waiting for a key never blocks.
  EXPECT_EQ(gBS->CheckEvent(In->WaitForKey), EFI_SUCCESS);

  EXPECT_EQ(In->ReadKeyStroke(In, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Drain(In), u"xy");
  // Text added later is not handed out.
  File->SetPosition(File, 6);
  Write(File, u"z");
  File->SetPosition(File, 6);
  EFI_INPUT_KEY Key;
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_NOT_READY);

  EXPECT_EQ(CloseTextInOnFile(In), EFI_SUCCESS);
  EXPECT_NE(gBS->HandleProtocol(Handle, &gEfiSimpleTextInProtocolGuid, &Installed), EFI_SUCCESS);
  EXPECT_EQ(CloseTextInOnFile(nullptr), EFI_INVALID_PARAMETER);
  File->Close(File);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST_F(TextOnFileTest, TextInTakesOneBytePerKeyForAsciiInput) {
  EFI_FILE_PROTOCOL *File = CreateMemoryFile(FALSE);
  Write(File, u"ok");
  File->SetPosition(File, 0);
  EFI_HANDLE Handle = nullptr;
  ShellFilesSetStdInAscii(TRUE);
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = CreateTextInOnFile(File, &Handle);
  ASSERT_NE(In, nullptr);
  EXPECT_EQ(Drain(In), u"ok");
  ShellFilesSetStdInAscii(FALSE);
  CloseTextInOnFile(In);
  File->Close(File);
}

TEST_F(TextOnFileTest, TextInOverAFileWithoutSizeHasNoKeys) {
  EFI_HANDLE Handle = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = CreateTextInOnFile(&NulFile, &Handle);
  ASSERT_NE(In, nullptr);
  EFI_INPUT_KEY Key;
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_NOT_READY);
  CloseTextInOnFile(In);
  EXPECT_EQ(CreateTextInOnFile(nullptr, &Handle), nullptr);
  EXPECT_EQ(CreateTextInOnFile(&NulFile, nullptr), nullptr);
  EXPECT_EQ(CreateTextOutOnFile(nullptr, &Handle, nullptr), nullptr);
}

TEST_F(TextOnFileTest, CreationFailuresFreeEverything) {
  EFI_HANDLE Handle = nullptr;
  for (unsigned Fail = 1; Fail <= 2; Fail++) {
    testsupport::FailNextAllocations(Fail);
    EXPECT_EQ(CreateTextOutOnFile(&NulFile, &Handle, &Console.Protocol), nullptr);
    testsupport::FailNextAllocations(0);
  }
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(CreateTextInOnFile(&NulFile, &Handle), nullptr);
  testsupport::FailNextAllocations(0);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

}  // namespace
