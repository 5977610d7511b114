// Memory, static and wrapped shell files.
#include <memory>

#include "library/file/FileLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/files/ShellFilesTestSupport.h"

using namespace shellfilestest;

namespace {

// Drives the memory, static and wrapped files through their EFI_FILE_PROTOCOL members and compares
// statuses, sizes and stored bytes. Text mostly goes in through WriteText, whose block is exactly
// as long as the text, and comes back through ReadAllUnits or direct reads. The bound line reader
// and the no-console flag outlive a test, so the tests that set them clear them again. Several
// tests close with a check that no pool block is left.
class FileKindsTest : public HostShellTest {};

// Reads everything from position 0 as UTF-16 units.
std::u16string ReadAllUnits(EFI_FILE_PROTOCOL *File) {
  EXPECT_EQ(File->SetPosition(File, 0), EFI_SUCCESS);
  // Holds 64 units, so longer content would come back cut to its first 128 bytes.
  CHAR16 Buffer[64] = {};
  UINTN Size = sizeof(Buffer);
  EXPECT_EQ(File->Read(File, &Size, Buffer), EFI_SUCCESS);
  return UnitsOf(Buffer, Size);
}

UINT64 InfoFileSize(EFI_FILE_PROTOCOL *File) {
  // Starts at a value no file here has, so a size left unwritten fails the caller's comparison.
  UINT64 Size = ~0ULL;
  EXPECT_EQ(FileOpGetSize(File, &Size), EFI_SUCCESS);
  return Size;
}

// Writes Size bytes, which must not exceed twice the text's length. Any count that Write stores
// back stays in the local Size, so tests that need it call Write themselves.
EFI_STATUS WriteText(EFI_FILE_PROTOCOL *File, std::u16string_view Text, UINTN Size) {
  std::unique_ptr<CHAR16[]> Exact(new CHAR16[Text.size()]);  // no terminator: the size decides
  memcpy(Exact.get(), Text.data(), Text.size() * 2);
  return File->Write(File, &Size, Exact.get());
}

TEST_F(FileKindsTest, UnicodeMemoryFileStartsWithTheMarkButHoldsNoContent) {
  EFI_FILE_PROTOCOL *File = CreateMemoryFile(TRUE);
  ASSERT_NE(File, nullptr);
  auto *Record = BASE_CR(File, SHELL_MEMORY_FILE, Interface);
  // The position is just past the two-byte mark while the file size is 0, so the first write lands
  // behind the mark and keeps it.
  EXPECT_EQ(Record->Position, 2u);
  EXPECT_EQ(InfoFileSize(File), 0u);

  // Reading a fresh file at its position (past the empty content) gives nothing.
  CHAR16 Buffer[4];
  UINTN Size = sizeof(Buffer);
  EXPECT_EQ(File->Read(File, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 0u);

  EXPECT_EQ(WriteText(File, u"hi", 4), EFI_SUCCESS);
  EXPECT_EQ(WriteText(File, u"!", 2), EFI_SUCCESS);
  EXPECT_EQ(InfoFileSize(File), 8u);
  EXPECT_EQ(ReadAllUnits(File), u"\xFEFFhi!");
  EXPECT_EQ(File->Close(File), EFI_SUCCESS);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST_F(FileKindsTest, UnicodeMemoryFileGrowsPastItsBuffer) {
  EFI_FILE_PROTOCOL *File = CreateMemoryFile(TRUE);
  std::u16string Long(700, u'x');
  EXPECT_EQ(WriteText(File, Long, Long.size() * 2), EFI_SUCCESS);
  // The first write needs 1402 bytes and grows the buffer from 2 to 2 + 1400 + 1024 = 2426; this
  // one needs 2802 and grows it again.
  EXPECT_EQ(WriteText(File, Long, Long.size() * 2), EFI_SUCCESS);
  EXPECT_EQ(InfoFileSize(File), 2u + 2800u);
  // Position 2800 is one unit before the end at 2802, so the eight-byte request is cut to 2.
  File->SetPosition(File, 2 + 2798);
  CHAR16 Last[4] = {};
  UINTN Size = sizeof(Last);
  EXPECT_EQ(File->Read(File, &Size, Last), EFI_SUCCESS);
  EXPECT_EQ(Size, 2u);
  EXPECT_EQ(Last[0], u'x');
  File->Close(File);
}

TEST_F(FileKindsTest, AsciiMemoryFileStoresOneBytePerCharacter) {
  EFI_FILE_PROTOCOL *File = CreateMemoryFile(FALSE);
  ASSERT_NE(File, nullptr);
  auto *Record = BASE_CR(File, SHELL_MEMORY_FILE, Interface);
  EXPECT_EQ(WriteText(File, u"ab", 4), EFI_SUCCESS);
  EXPECT_EQ(Record->Position, 2u);
  EXPECT_EQ(Record->FileSize, 2u);
  EXPECT_EQ(memcmp(Record->Buffer, "ab", 3), 0);  // with its terminator

  // A text that ends early at a 0 unit advances by its characters, leaving no gap.
  EXPECT_EQ(WriteText(File, std::u16string(u"c\0d", 3), 6), EFI_SUCCESS);
  // Just "c" is added: the copy stops at the 0 unit, so "d" is dropped and the size goes from 2 to
  // 3.
  EXPECT_EQ(Record->FileSize, 3u);
  // An odd size takes whole characters only; the buffer is never read past the size.
  EXPECT_EQ(WriteText(File, u"e", 3), EFI_SUCCESS);
  EXPECT_EQ(Record->FileSize, 4u);
  EXPECT_EQ(memcmp(Record->Buffer, "abce", 5), 0);

  File->SetPosition(File, 1);
  char Out[8] = {};
  UINTN Size = sizeof(Out);
  EXPECT_EQ(File->Read(File, &Size, Out), EFI_SUCCESS);
  EXPECT_EQ(std::string(Out, Size), "bce");
  File->Close(File);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST_F(FileKindsTest, FailedGrowthLeavesTheMemoryFileUnchanged) {
  for (BOOLEAN Unicode : {TRUE, FALSE}) {
    EFI_FILE_PROTOCOL *File = CreateMemoryFile(Unicode);
    EXPECT_EQ(WriteText(File, u"ab", 4), EFI_SUCCESS);
    auto *Record = BASE_CR(File, SHELL_MEMORY_FILE, Interface);
    UINT64 Before = Record->FileSize;
    std::u16string Long(800, u'y');
    // Refuses one allocation. For the Unicode file that is the larger buffer (6 + 1600 bytes do
    // not fit in 1030); for the ASCII file it is the temporary narrowed text, which WriteAscii
    // requests first.
    testsupport::FailNextAllocations(1);
    EXPECT_EQ(WriteText(File, Long, Long.size() * 2), EFI_OUT_OF_RESOURCES);
    testsupport::FailNextAllocations(0);
    EXPECT_EQ(Record->FileSize, Before);
    // The first write left the position at the end, so Before serves for both: 6 for Unicode, 2
    // for ASCII.
    EXPECT_EQ(Record->Position, Before);
    File->Close(File);
  }
}

TEST_F(FileKindsTest, MemoryFilePositionsAndInformation) {
  EFI_FILE_PROTOCOL *File = CreateMemoryFile(TRUE);
  WriteText(File, u"abc", 6);  // FileSize 8
  struct Case {
    UINT64 Position;
    EFI_STATUS Expected;
  } Cases[] = {{0, EFI_SUCCESS}, {8, EFI_SUCCESS}, {9, EFI_INVALID_PARAMETER}, {~0ULL, EFI_INVALID_PARAMETER}};
  for (const Case &C : Cases) {
    EXPECT_EQ(File->SetPosition(File, C.Position), C.Expected) << C.Position;
  }
  UINT64 Position = 0;
  EXPECT_EQ(File->GetPosition(File, &Position), EFI_SUCCESS);
  // The two refused positions left the last accepted one in place.
  EXPECT_EQ(Position, 8u);

  UINT8 Info[100];
  // One byte less than the record needs, so the call must report the full 88.
  UINTN Size = 87;
  EXPECT_EQ(File->GetInfo(File, &gEfiFileInfoGuid, &Size, Info), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 88u);
  Size = sizeof(Info);
  EXPECT_EQ(File->GetInfo(File, &gEfiFileInfoGuid, &Size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(File->GetInfo(File, &gEfiFileSystemInfoGuid, &Size, Info), EFI_UNSUPPORTED);
  EXPECT_EQ(File->SetInfo(File, &gEfiFileInfoGuid, Size, Info), EFI_UNSUPPORTED);
  // OpenNotFound does not write its output handle, so File can be passed for it and is still valid
  // below.
  EXPECT_EQ(File->Open(File, &File, (CHAR16 *)u"x", EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND);
  EXPECT_EQ(File->Flush(File), EFI_SUCCESS);
  // Delete ends the file like Close.
  EXPECT_EQ(File->Delete(File), EFI_SUCCESS);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST_F(FileKindsTest, StaticFilesAnswerTheirFixedResults) {
  struct Case {
    const char *Name;
    EFI_FILE_PROTOCOL *File;
    EFI_STATUS Read;
  } Cases[] = {{"stdin", &StdInFile, EFI_UNSUPPORTED},
               {"stdout", &StdOutFile, EFI_UNSUPPORTED},
               {"stderr", &StdErrFile, EFI_UNSUPPORTED},
               {"nul", &NulFile, EFI_SUCCESS}};
  for (const Case &C : Cases) {
    EFI_FILE_PROTOCOL *File = C.File;
    EFI_FILE_PROTOCOL *Opened = nullptr;
    CHAR16 Buffer[4] = {};
    UINTN Size = sizeof(Buffer);
    UINT64 Position;
    EXPECT_EQ(File->Revision, 0x10000u) << C.Name;
    EXPECT_EQ(File->Open(File, &Opened, (CHAR16 *)u"a", EFI_FILE_MODE_READ, 0), EFI_NOT_FOUND) << C.Name;
    EXPECT_EQ(File->Close(File), EFI_SUCCESS) << C.Name;
    // Close and Delete have no effect on a static file, which is why the same file can be used
    // further down.
    EXPECT_EQ(File->Delete(File), EFI_SUCCESS) << C.Name;
    EXPECT_EQ(File->Flush(File), EFI_SUCCESS) << C.Name;
    EXPECT_EQ(File->Read(File, &Size, Buffer), C.Read) << C.Name;
    EXPECT_EQ(File->GetPosition(File, &Position), EFI_UNSUPPORTED) << C.Name;
    EXPECT_EQ(File->SetPosition(File, 0), EFI_UNSUPPORTED) << C.Name;
    EXPECT_EQ(File->GetInfo(File, &gEfiFileInfoGuid, &Size, Buffer), EFI_UNSUPPORTED) << C.Name;
    EXPECT_EQ(File->SetInfo(File, &gEfiFileInfoGuid, Size, Buffer), EFI_UNSUPPORTED) << C.Name;
  }
  UINTN Size = 8;
  CHAR16 Buffer[4];
  EXPECT_EQ(NulFile.Read(&NulFile, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 0u);
  Size = 4;
  EXPECT_EQ(NulFile.Write(&NulFile, &Size, (VOID *)u"ab"), EFI_SUCCESS);
  EXPECT_EQ(StdInFile.Write(&StdInFile, &Size, (VOID *)u"ab"), EFI_UNSUPPORTED);
}

// Stores five units, 10 bytes, without looking at the incoming size, so the caller must offer at
// least that much.
EFI_STATUS EFIAPI FakeLineReader(UINTN *BufferSize, VOID *Buffer) {
  memcpy(Buffer, u"typed", 10);
  *BufferSize = 10;
  return EFI_SUCCESS;
}

TEST_F(FileKindsTest, StdInReadsThroughTheBoundLineReader) {
  CHAR16 Buffer[8] = {};
  UINTN Size = sizeof(Buffer);
  ShellFilesBindStdInReader(FakeLineReader);
  EXPECT_EQ(StdInFile.Read(&StdInFile, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(UnitsOf(Buffer, Size), u"typed");
  // Unbinding restores the state that StaticFilesAnswerTheirFixedResults expects, where a read of
  // stdin is unsupported.
  ShellFilesBindStdInReader(nullptr);
  EXPECT_EQ(StdInFile.Read(&StdInFile, &Size, Buffer), EFI_UNSUPPORTED);
}

TEST_F(FileKindsTest, StdOutPrintsWithoutTheMarkAndWithinTheSize) {
  EXPECT_EQ(WriteText(&StdOutFile, u"\xFEFFhello", 12), EFI_SUCCESS);
  // An unterminated buffer is printed up to its size only (the sanitizer build checks the bound).
  EXPECT_EQ(WriteText(&StdOutFile, u" world", 12), EFI_SUCCESS);
  // A long text goes out in pieces.
  std::u16string Long(300, u'z');
  EXPECT_EQ(WriteText(&StdOutFile, Long, Long.size() * 2), EFI_SUCCESS);
  EXPECT_EQ(Console.Text, u"hello world" + Long);

  // 12 units, 24 bytes, are offered, but printing ends at the 0 unit after "oops".
  EXPECT_EQ(WriteText(&StdErrFile, std::u16string(u"oops\0ignored", 12), 24), EFI_SUCCESS);
  EXPECT_EQ(ErrorConsole.Text, u"oops");

  ShellFilesSetNoConsoleOut(TRUE);
  EXPECT_EQ(WriteText(&StdOutFile, u"gone", 8), EFI_UNSUPPORTED);
  ShellFilesSetNoConsoleOut(FALSE);
  EXPECT_EQ(Console.Text, u"hello world" + Long);
}

TEST_F(FileKindsTest, WrappedAsciiFileReadsAsUnicodeText) {
  ByteFile Inner("abc");
  EFI_FILE_PROTOCOL *File = CreateRealFileWrapper(&Inner.Protocol);
  ASSERT_NE(File, nullptr);
  CHAR16 Buffer[8] = {};
  // At position 0 the mark comes first and is counted in the size.
  UINTN Size = 4;
  // Four bytes hold the mark and one letter, so the wrapper takes just one byte from the inner
  // file.
  EXPECT_EQ(File->Read(File, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(UnitsOf(Buffer, Size),
            u"\xFEFF"
            u"a");
  // Later reads take one character per two bytes; an odd size is cut to even.
  Size = 5;
  EXPECT_EQ(File->Read(File, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(UnitsOf(Buffer, Size), u"bc");
  Size = 8;
  EXPECT_EQ(File->Read(File, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 0u);
  Size = 1;
  EXPECT_EQ(File->Read(File, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Size, 0u);

  UINT64 Position;
  EXPECT_EQ(File->GetPosition(File, &Position), EFI_SUCCESS);
  // Positions count inner bytes, 1 + 2 here, and leave out the mark; the file size below does too.
  EXPECT_EQ(Position, 3u);
  EXPECT_EQ(InfoFileSize(File), 3u);
  EXPECT_EQ(File->Close(File), EFI_SUCCESS);
  EXPECT_EQ(Inner.Closes, 1u);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

// Character-by-character readers (line readers, the text-input stand-in) read two bytes at a
// time: the mark must come once, not on every read at position 0.
TEST_F(FileKindsTest, WrappedAsciiFileGivesTheMarkOncePerPass) {
  ByteFile Inner("ab");
  EFI_FILE_PROTOCOL *File = CreateRealFileWrapper(&Inner.Protocol);
  ASSERT_NE(File, nullptr);
  std::u16string Text;
  // Three units and one empty read end the loop on the fourth round; the bound stops a wrapper
  // that repeats the mark from looping forever.
  for (int Read = 0; Read < 5; Read++) {
    CHAR16 Unit = 0;
    UINTN Size = sizeof(Unit);
    ASSERT_EQ(File->Read(File, &Size, &Unit), EFI_SUCCESS);
    if (Size == 0) break;
    Text += Unit;
  }
  EXPECT_EQ(Text,
            u"\xFEFF"
            u"ab");
  // Back at the start the text begins again with its mark.
  ASSERT_EQ(File->SetPosition(File, 0), EFI_SUCCESS);
  CHAR16 Buffer[4] = {};
  UINTN Size = sizeof(Buffer);
  EXPECT_EQ(File->Read(File, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(UnitsOf(Buffer, Size),
            u"\xFEFF"
            u"ab");
  EXPECT_EQ(File->Close(File), EFI_SUCCESS);
}

TEST_F(FileKindsTest, WrappedAsciiFileWritesNarrowText) {
  ByteFile Inner("");
  EFI_FILE_PROTOCOL *File = CreateRealFileWrapper(&Inner.Protocol);
  UINTN Size = 4;
  std::unique_ptr<CHAR16[]> Text(new CHAR16[2]{u'h', u'i'});
  EXPECT_EQ(File->Write(File, &Size, Text.get()), EFI_SUCCESS);
  // The size counts the caller's UTF-16 bytes, not the two bytes that reached the inner file.
  EXPECT_EQ(Size, 4u);
  EXPECT_EQ(Inner.Data, "hi");
  // A short inner write is reported, not hidden.
  Inner.ShortWrite = 1;
  Size = 4;
  EXPECT_EQ(File->Write(File, &Size, Text.get()), EFI_SUCCESS);
  // The inner file took one byte, "h", which is one unit and so 2 of the caller's 4 bytes.
  EXPECT_EQ(Size, 2u);
  EXPECT_EQ(Inner.Data, "hih");
  EXPECT_EQ(CreateRealFileWrapper(nullptr), nullptr);
  File->Close(File);
}

}  // namespace
