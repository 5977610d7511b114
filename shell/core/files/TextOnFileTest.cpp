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

// Keys until the first failure (at most 20), whose status goes to *End.
std::u16string Drain(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In, EFI_STATUS *End = nullptr) {
  std::u16string Keys;
  EFI_INPUT_KEY Key;
  EFI_STATUS Status = EFI_SUCCESS;
  for (int Count = 0; Count < 20 && (Status = In->ReadKeyStroke(In, &Key)) == EFI_SUCCESS; Count++) {
    EXPECT_EQ(Key.ScanCode, 0);
    Keys.push_back(Key.UnicodeChar);
  }
  if (End != nullptr) *End = Status;
  return Keys;
}

EFI_STATUS mReadFailure = EFI_SUCCESS;
EFI_STATUS EFIAPI FailingRead(EFI_FILE_PROTOCOL *, UINTN *, VOID *) { return mReadFailure; }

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
  // Text added later is not handed out: the input has ended, and says so for good while its
  // wait event stays signalled (a key loop sees the end instead of waiting again).
  File->SetPosition(File, 6);
  Write(File, u"z");
  File->SetPosition(File, 6);
  EFI_INPUT_KEY Key;
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_DEVICE_ERROR);
  EXPECT_EQ(gBS->CheckEvent(In->WaitForKey), EFI_SUCCESS);
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_DEVICE_ERROR);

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
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_DEVICE_ERROR);
  CloseTextInOnFile(In);
  EXPECT_EQ(CreateTextInOnFile(nullptr, &Handle), nullptr);
  EXPECT_EQ(CreateTextInOnFile(&NulFile, nullptr), nullptr);
  EXPECT_EQ(CreateTextOutOnFile(nullptr, &Handle, nullptr), nullptr);
}

// How the keys of a file end: never with EFI_NOT_READY, which would make a key loop wait again
// on an event that is always signalled.
TEST_F(TextOnFileTest, TextInEndsWithAnErrorThatStays) {
  struct Case {
    const char *Name;
    std::string Content;  // the file's bytes
    BOOLEAN Ascii;
    size_t KeepBytes;      // the file shrinks to this many bytes after creation
    EFI_STATUS ReadFails;  // every read of the file fails with this (0: reads work)
    std::u16string Keys;
    EFI_STATUS End;
  } Cases[] = {
      {"unicode",
       std::string("\xFF\xFE"
                   "a\0b\0",
                   6),
       FALSE, 6, 0, u"ab", EFI_DEVICE_ERROR},
      {"only a mark", std::string("\xFF\xFE", 2), FALSE, 2, 0, u"", EFI_DEVICE_ERROR},
      {"empty", "", FALSE, 0, 0, u"", EFI_DEVICE_ERROR},
      {"ascii", "q\r", TRUE, 2, 0, u"q\r", EFI_DEVICE_ERROR},
      // Half a character at the end is no key.
      {"odd byte", std::string("a\0b", 3), FALSE, 3, 0, u"a", EFI_DEVICE_ERROR},
      // The file shrank below the size seen at creation: the short read ends the keys.
      {"shrunk", std::string("a\0b\0c\0", 6), FALSE, 3, 0, u"a", EFI_DEVICE_ERROR},
      {"read fails", "xy", TRUE, 2, EFI_VOLUME_CORRUPTED, u"", EFI_VOLUME_CORRUPTED},
      {"read not ready", "xy", TRUE, 2, EFI_NOT_READY, u"", EFI_DEVICE_ERROR},
  };
  for (const Case &C : Cases) {
    ByteFile File(C.Content);
    if (C.ReadFails != 0) {
      mReadFailure = C.ReadFails;
      File.Protocol.Read = FailingRead;
    }
    EFI_HANDLE Handle = nullptr;
    ShellFilesSetStdInAscii(C.Ascii);
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = CreateTextInOnFile(&File.Protocol, &Handle);
    ASSERT_NE(In, nullptr) << C.Name;
    File.Data.resize(C.KeepBytes);
    EFI_STATUS End = EFI_SUCCESS;
    EXPECT_EQ(Drain(In, &End), C.Keys) << C.Name;
    EXPECT_EQ(End, C.End) << C.Name;
    EFI_INPUT_KEY Key;
    EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_DEVICE_ERROR) << C.Name << ": the end stays";
    ShellFilesSetStdInAscii(FALSE);
    EXPECT_EQ(CloseTextInOnFile(In), EFI_SUCCESS);
  }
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
