// Printing through the shell's standard output: colour codes, "^%", positions, HII strings.
#include <gtest/gtest.h>

#include "library/globals/UefiGlobals.h"
#include "library/testing/TestSupport.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace {

using shelltest::ShellTestBed;

class ShellPrintTest : public ::testing::Test {
 protected:
  ShellPrintTest() : Bed({.Columns = 40, .Rows = 10, .Strings = {{1, u"Hello %s%N!"}}}) {}
  std::vector<std::pair<std::string, UINTN>> Pieces() {
    std::vector<std::pair<std::string, UINTN>> Out;
    for (auto &W : Bed.Shell.Writes) Out.push_back({testsupport::Narrow(W.Text), W.Attribute});
    return Out;
  }
  ShellTestBed Bed;
};

TEST_F(ShellPrintTest, PlainTextAndPercentSigns) {
  // The formatted text is what the walk sees, so literal percent signs reach it from arguments
  // or from "%%" in the format.
  struct Case {
    const char16_t *Format, *Argument;
    const char *Shown;
  } Cases[] = {
      {u"%s", u"50^% done", "50% done"},  // a caret before a percent sign prints the percent sign
      {u"50^%% done", nullptr, "50% done"},
      {u"%s", u"%Q and %", "%Q and %"},  // no colour code: both characters stay
      {u"^%N|", nullptr, "%N|"},          // a caret makes a colour code literal
      {u"%s", u"a^b", "a^b"},            // a caret alone stays
  };
  for (const Case &C : Cases) {
    Bed.Shell.Writes.clear();
    EXPECT_EQ(ShellLibPrintAt(-1, -1, C.Format, C.Argument), EFI_SUCCESS);
    EXPECT_EQ(Bed.StdOutText(), C.Shown) << C.Shown;
  }
  EXPECT_EQ(Bed.Row(0), "50% done50% done%Q and %%N|a^b");
}

TEST_F(ShellPrintTest, ColourCodesUseTheRememberedBackground) {
  gST->ConOut->SetAttribute(gST->ConOut, EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLUE));
  // Codes inside an argument's text act as well.
  EXPECT_EQ(ShellLibPrintAt(-1, -1, u"%H%s%N.%B1%V2", u"a%Eb"), EFI_SUCCESS);
  std::vector<std::pair<std::string, UINTN>> Expected = {
      {"a", 0x1F}, {"b", 0x1E}, {".", 0x17}, {"1", 0x19}, {"2", 0x1A}};
  EXPECT_EQ(Pieces(), Expected);
  EXPECT_EQ(gST->ConOut->Mode->Attribute, 0x17);  // restored at the end
  EXPECT_EQ(Bed.Row(0), "ab.12");
}

TEST_F(ShellPrintTest, PositionAndArguments) {
  EXPECT_EQ(ShellLibPrintAt(5, 2, u"%d-%s", 42, u"x"), EFI_SUCCESS);
  EXPECT_EQ(Bed.Row(2), "     42-x");
  EXPECT_EQ(ShellLibPrintAt(-1, 4, u"y"), EFI_SUCCESS);  // one coordinate -1: at the cursor
  EXPECT_EQ(Bed.Row(2), "     42-xy");
  EXPECT_EQ(ShellLibPrintAt(0, 0, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST_F(ShellPrintTest, HiiStrings) {
  EXPECT_EQ(ShellLibPrintHiiAt(-1, -1, nullptr, 1, Bed.HiiHandle, u"you"), EFI_SUCCESS);
  EXPECT_EQ(Bed.StdOutText(), "Hello you!");
  EXPECT_EQ(ShellLibPrintHiiAt(-1, -1, nullptr, 9, Bed.HiiHandle), EFI_DEVICE_ERROR);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST_F(ShellPrintTest, WithoutAShellThereIsNoStandardOutput) {
  BoundShellProtocol = nullptr;
  EXPECT_EQ(ShellLibPrintAt(-1, -1, u"x"), EFI_UNSUPPORTED);
  EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{"standard output without a bound shell"});
  EXPECT_EQ(ShellLibPrintAt(-1, -1, u""), EFI_SUCCESS);  // nothing to write
}

TEST_F(ShellPrintTest, OutOfMemory) {
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(ShellLibPrintAt(-1, -1, u"x"), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

}  // namespace
