// eficompress and efidecompress through the runner, with the real shell protocol over a folder
// volume (FS0:) and kapu-host's decompress protocol, which was written apart from the compressor.
#include <filesystem>
#include <random>

#include "platform/host/services/decompress/UefiDecompress.h"
#include "shell/commands/script-files-config-network/level2/FileCommandsTestSupport.h"

namespace filecommandstest {
namespace {

// The platform's decompress protocol, as kapu-host serves it to images.
class CompressCommandsTest : public FileCommandsTest {
 protected:
  void SetUp() override {
    FileCommandsTest::SetUp();
    // The handle starts null, so the call creates a new one and stores it for TearDown. If the
    // installation fails, the assertion keeps the test body from running.
    ASSERT_EQ(gBS->InstallProtocolInterface(&DecompressHandle, &gEfiDecompressProtocolGuid, EFI_NATIVE_INTERFACE,
                                            kapuhost::decompress::Protocol()),
              EFI_SUCCESS);
  }
  void TearDown() override {
    // Removed before the base fixture is taken down, in the reverse order of SetUp.
    gBS->UninstallProtocolInterface(DecompressHandle, &gEfiDecompressProtocolGuid, kapuhost::decompress::Protocol());
    FileCommandsTest::TearDown();
  }
  EFI_HANDLE DecompressHandle = nullptr;
};

// Expands with the host decoder directly, so the compressor's output is checked without relying on
// efidecompress. Failures come back as marker texts that cannot equal the sample, so one
// comparison in the test covers them too.
std::string Expand(const std::string &Packed) {
  UINT32 Size = 0, Scratch = 0;
  if (kapuhost::decompress::GetInfo(Packed.data(), (UINT32)Packed.size(), &Size, &Scratch) != EFI_SUCCESS) {
    return "<not compressed>";
  }
  std::string Out(Size, '\0'), Work(Scratch, '\0');
  if (kapuhost::decompress::Decompress(Packed.data(), (UINT32)Packed.size(), Out.data(), Size, Work.data(), Scratch) !=
      EFI_SUCCESS) {
    return "<corrupt>";
  }
  return Out;
}

// Lines that differ only in a number below 50 and one of two endings, so they are full of repeats.
// The fixed seed keeps the text the same from run to run, and it ends with a whole line just past
// 40000 bytes.
std::string Sample() {
  std::mt19937 Generator(3);
  std::string Text;
  while (Text.size() < 40000) {
    Text += "section " + std::to_string(Generator() % 50) + (Generator() % 3 ? " raw\r\n" : " pe32\r\n");
  }
  return Text;
}

TEST_F(CompressCommandsTest, CompressedFilesExpandBackAndReplaceOlderOutput) {
  const std::string Text = Sample();
  Bed.WriteHostFile("a.txt", Text);
  // An older, longer output keeps none of its tail.
  Bed.WriteHostFile("a.cmp", std::string(100000, 'x'));
  // The old a.cmp holds 100000 bytes. If its tail survived, the size check below, about 10000
  // bytes at most, would fail.
  Check({{u"eficompress a.txt a.cmp", "", u"0x0"}});
  const std::string Packed = Bed.HostFile("a.cmp");
  EXPECT_LT(Packed.size(), Text.size() / 4);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both 40 KB texts.
  EXPECT_TRUE(Expand(Packed) == Text);

  // Longer than the 40000-byte sample, so this direction also has to cut off an old tail.
  Bed.WriteHostFile("b.txt", std::string(50000, 'y'));
  Check({{u"efidecompress a.cmp b.txt", "", u"0x0"}});
  EXPECT_TRUE(Bed.HostFile("b.txt") == Text);
}

TEST_F(CompressCommandsTest, AnEmptyFileCompressesToOneEmptyBlockThatDoesNotExpand) {
  Bed.WriteHostFile("empty.txt", "");
  Check({{u"eficompress empty.txt empty.cmp", "", u"0x0"}});
  // An 8-byte header and 8 bytes after it, all zero except the first.
  std::string Expected(16, '\0');
  // The low byte of the little-endian CompressedSize: 16 bytes in all less the 8 of the header.
  // UncompressedSize stays 0.
  Expected[0] = 8;
  EXPECT_EQ(Bed.HostFile("empty.cmp"), Expected);
  Check({{u"efidecompress empty.cmp out.txt",
          "The file does not appear to be a compressed file.  Cannot continue. \"empty.cmp\"\r\n", u"0xE"}});
  // The refusal must come before the output is created.
  EXPECT_FALSE(Bed.HostFileExists("out.txt"));
}

TEST_F(CompressCommandsTest, BadNamesAndBadInputAreReported) {
  // Read as a header, the first four letters give a CompressedSize of 0x69616C70, far more than
  // the 18 bytes that follow the header.
  Bed.WriteHostFile("a.txt", "plain text, not compressed");
  // Serves as the input in one row and as the output in another, since neither name may be a
  // directory.
  std::filesystem::create_directory(Bed.Folder.Path / "dir");
  Check({
      {u"eficompress a.txt", "eficompress: Too few arguments.\r\n", u"0x2"},
      {u"efidecompress a b c", "efidecompress: Too many arguments.\r\n", u"0x2"},
      {u"eficompress -x a.txt b", "eficompress: Unknown flag - '-x'\r\n", u"0x2"},
      {u"eficompress nosuch.txt out", "eficompress: File not found - 'nosuch.txt'\r\n", u"0xE"},
      {u"eficompress dir out", "eficompress: Directories are not permitted - 'dir'\r\n", u"0x2"},
      {u"eficompress a.txt dir", "eficompress: Directories are not permitted - 'dir'\r\n", u"0x2"},
      {u"efidecompress a.txt out.txt",
       "The file does not appear to be a compressed file.  Cannot continue. \"a.txt\"\r\n"
       "Unable to decompress: Invalid Parameter.\r\n",
       u"0x7"},
  });
  // The commands that failed must not leave an output file behind, under either of the names used
  // above.
  EXPECT_FALSE(Bed.HostFileExists("out.txt"));
  EXPECT_FALSE(Bed.HostFileExists("out"));
}

}  // namespace
}  // namespace filecommandstest
