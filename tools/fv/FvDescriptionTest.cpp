/*
 * Checks the description parser by giving it short texts and comparing the parsed fields, or the
 * error message with its file and line. The texts are string literals passed straight to
 * ParseFvDescription; where a file has to be loaded, /dev/null supplies empty content. Refused
 * texts are kept in tables of cases, and a case matches when its message occurs anywhere in the
 * error.
 */
#include <gtest/gtest.h>

#include "tools/fv/FvDescription.h"

namespace kapu::tools {
namespace {

// Covers a volume name taken from a define, a guid name used by fv-name, number suffixes and both
// kinds of '#': one that starts a comment and one kept inside quoted text.
TEST(FvDescription, ParsesVolumesFilesAndDefines) {
  const std::string Text =
      "# a comment\n"
      "guid gName 55555555-0000-0000-0000-000000000001\n"
      "volume ${WHICH}\n"
      "  fv-name gName\n  block-size 0x200\n  size 8K\n  erase-polarity 0\n  alignment 64K\n"
      "  attributes 0x30\n  base 0xFFF00000\n"
      "  file freeform 22222222-0000-0000-0000-000000000001  # trailing comment\n"
      "    ui \"Say \\\"hi\\\" # not a comment\"\n    in-place no\n    align 4K\n";
  FvDescription Description;
  std::string Error;
  ASSERT_TRUE(ParseFvDescription(Text, "d.fvd", "/", {{"WHICH", "MAIN"}}, Description, Error)) << Error;
  ASSERT_EQ(Description.Volumes.size(), 1u);
  const FvVolumeSpec &Volume = Description.Volumes[0];
  EXPECT_EQ(Volume.Name, "MAIN");
  EXPECT_EQ(Volume.FvName.Data1, 0x55555555u);
  EXPECT_EQ(Volume.BlockSize, 0x200u);
  // 8K is 8 * 1024 = 0x2000.
  EXPECT_EQ(Volume.Size, 0x2000u);
  EXPECT_FALSE(Volume.ErasePolarity);
  EXPECT_EQ(Volume.Alignment, 0x10000u);
  EXPECT_EQ(Volume.ExtraAttributes, 0x30u);
  EXPECT_EQ(Volume.Base.value_or(0), 0xFFF00000u);
  ASSERT_EQ(Volume.Files.size(), 1u);
  EXPECT_EQ(Volume.Files[0].Ui, "Say \"hi\" # not a comment");
  EXPECT_EQ(Volume.Files[0].Alignment, 0x1000u);
  // The file statement is the eleventh line; the comment line at the top counts too.
  EXPECT_EQ(Volume.Files[0].Origin, "d.fvd:11");
}

// The faulty statement ends each parse before the final check for a missing fv-name, so the cases
// can leave that statement out.
TEST(FvDescription, ErrorsNameFileAndLine) {
  struct Case {
    std::string Text;
    const char *Message;
  } Cases[] = {
      {"volume A\n  fv-name nope\n", "d.fvd:2: 'nope' is neither a GUID"},
      {"file raw 22222222-0000-0000-0000-000000000001 x\n", "d.fvd:1: 'file' outside a volume"},
      {"volume A\n  ui \"x\"\n", "d.fvd:2: 'ui' before any file statement"},
      {"volume A\nvolume A\n", "d.fvd:2: volume A is defined twice"},
      {"volume ${MISSING}\n", "d.fvd:1: ${MISSING} is not defined"},
      {"volume A\n  block-size 3\n", "d.fvd:2: block size must be a power of two"},
      {"volume A\n  attributes 0x800\n", "d.fvd:2: attributes must not set erase polarity"},
      {"volume A\n  file widget 22222222-0000-0000-0000-000000000001 x\n", "d.fvd:2: unknown file type"},
      {"volume A\n  file freeform 22222222-0000-0000-0000-000000000001\n  ui \"a\\b\"\n", "d.fvd:3: only"},
      {"flash 2M\n  put A 0\n", "d.fvd:2: unknown flash statement"},
  };
  for (const Case &Entry : Cases) {
    FvDescription Description;
    std::string Error;
    EXPECT_FALSE(ParseFvDescription(Entry.Text, "d.fvd", "/", {}, Description, Error)) << Entry.Text;
    EXPECT_NE(Error.find(Entry.Message), std::string::npos) << Entry.Text << ": " << Error;
  }
}

TEST(FvDescription, DxeDriversTakeBeforeAndAfterOrders) {
  const std::string Head =
      "guid gTarget 33333333-0000-0000-0000-000000000001\nvolume A\n  fv-name 55555555-0000-0000-0000-000000000001\n";
  FvDescription Description;
  std::string Error;
  ASSERT_TRUE(ParseFvDescription(Head + "  file dxe-driver 22222222-0000-0000-0000-000000000001 /dev/null\n"
                                        "    after gTarget\n",
                                 "d.fvd", "/", {}, Description, Error))
      << Error;
  const FvFileSpec &File = Description.Volumes[0].Files[0];
  ASSERT_TRUE(File.HasDepex);
  // One opcode byte, 16 bytes of GUID and the END byte.
  ASSERT_EQ(File.Depex.size(), 18u);
  EXPECT_EQ(File.Depex[0], 0x01);   // AFTER
  EXPECT_EQ(File.Depex[1], 0x33);   // the GUID: Data1 first
  EXPECT_EQ(File.Depex[16], 0x01);  // its last byte
  EXPECT_EQ(File.Depex[17], 0x08);  // END
  struct Case {
    std::string Text;
    const char *Message;
  } Cases[] = {
      {"  file peim 22222222-0000-0000-0000-000000000001 /dev/null\n    before gTarget\n",
       "d.fvd:5: 'before' orders DXE drivers only"},
      {"  file dxe-driver 22222222-0000-0000-0000-000000000001 /dev/null\n    requires true\n    before gTarget\n",
       "d.fvd:6: file has a second dependency expression"},
      {"  file dxe-driver 22222222-0000-0000-0000-000000000001 /dev/null\n    before nothing\n",
       "d.fvd:5: dependency expression: 'nothing' is no GUID"},
  };
  for (const Case &Entry : Cases) {
    // The description is new for each case, while Error is reused because the parser clears it at
    // the start.
    FvDescription Refused;
    EXPECT_FALSE(ParseFvDescription(Head + Entry.Text, "d.fvd", "/", {}, Refused, Error)) << Entry.Text;
    EXPECT_NE(Error.find(Entry.Message), std::string::npos) << Entry.Text << ": " << Error;
  }
}

}  // namespace
}  // namespace kapu::tools
