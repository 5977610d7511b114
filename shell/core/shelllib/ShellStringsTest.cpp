// AppendStringGrow and ShellLibReplaceText.
#include <gtest/gtest.h>

#include <string>

#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Exercises the growing-string helper and the search-and-replace helper through their public
// calls. The append tests compare the text, free the string themselves, and in two cases ask for 0
// live pool blocks so that a leak fails the test. One of them forces an allocation failure and
// inspects the state left behind. The replacement tests write to stack buffers, first from a table
// of accepted inputs and then with calls that must be refused.
TEST(AppendStringGrow, GrowsAndKeepsTheText) {
  CHAR16 *Text = nullptr;
  UINTN Size = 0;
  ASSERT_NE(AppendStringGrow(&Text, &Size, u"abc", 0), nullptr);
  ASSERT_NE(AppendStringGrow(&Text, &Size, u"defgh", 2), nullptr);  // at most 2 characters
  // The block starts at 32 bytes and holds 5 characters, so five of these appends fit and the
  // sixth is the first to grow it, by 24 bytes. The text has to survive several such growths.
  for (int I = 0; I < 50; I++) ASSERT_NE(AppendStringGrow(&Text, &Size, u"xy", 0), nullptr);
  std::u16string Expected = u"abcde";
  for (int I = 0; I < 50; I++) Expected += u"xy";
  EXPECT_EQ(std::u16string(Text), Expected);
  // Size counts bytes and includes the terminator: 105 characters need at least 212.
  EXPECT_GE(Size, (Expected.size() + 1) * sizeof(CHAR16));
  EXPECT_EQ(AppendStringGrow(&Text, &Size, nullptr, 0), Text);  // a NULL source changes nothing
  PoolFree(Text);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST(AppendStringGrow, SizeZeroStartsANewString) {
  CHAR16 Stale[] = u"old";
  // Text points at a stack array, which must not reach the pool functions; the size of 0 is what
  // makes the helper ignore it.
  CHAR16 *Text = Stale;
  UINTN Size = 0;
  ASSERT_NE(AppendStringGrow(&Text, &Size, u"new", 0), nullptr);
  EXPECT_NE(Text, Stale);
  EXPECT_EQ(std::u16string(Text), u"new");
  PoolFree(Text);
}

TEST(AppendStringGrow, WithoutSizeMakesAFreshString) {
  CHAR16 *Text = nullptr;
  ASSERT_NE(AppendStringGrow(&Text, nullptr, u"hello", 4), nullptr);
  EXPECT_EQ(std::u16string(Text), u"hell");
  PoolFree(Text);
}

TEST(AppendStringGrow, FailedGrowthKeepsTheOldBlockForTheCaller) {
  CHAR16 *Text = nullptr;
  UINTN Size = 0;
  ASSERT_NE(AppendStringGrow(&Text, &Size, u"abc", 0), nullptr);
  CHAR16 *Before = Text;
  UINTN SizeBefore = Size;
  testsupport::FailNextAllocations(1);
  // The append needs (3 + 200 + 1) * 2 = 408 bytes against a block of 32, so it has to ask for
  // memory and meets the forced failure.
  std::u16string Long(200, u'z');
  EXPECT_EQ(AppendStringGrow(&Text, &Size, Long.c_str(), 0), nullptr);
  EXPECT_EQ(Text, Before);
  EXPECT_EQ(Size, SizeBefore);
  EXPECT_EQ(std::u16string(Text), u"abc");
  PoolFree(Text);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

// One run of ShellLibReplaceText that must succeed and leave Expected in the buffer.
struct ReplaceCase {
  const char16_t *Source, *Find, *Replace;
  bool SkipAfterCaret;
  const char16_t *Expected;
};

TEST(ShellLibReplaceText, Cases) {
  const ReplaceCase Cases[] = {
      {u"a%Nb%N", u"%N", u"%%N", false, u"a%%Nb%%N"},
      {u"^%a", u"%a", u"x", true, u"^%a"},  // kept after a caret
      {u"^%a", u"%a", u"x", false, u"^x"},
      {u"%a^", u"%a", u"x", true, u"x^"},   // a caret after the match does not matter
      {u"aaa", u"aa", u"b", false, u"ba"},  // the walk skips a replaced match
      {u"abc", u"b", u"", false, u"ac"},
      {u"Abc", u"a", u"x", false, u"Abc"},  // case-sensitive
  };
  for (const ReplaceCase &Case : Cases) {
    // Out is not initialised, so the comparison also depends on the function terminating its
    // result.
    CHAR16 Out[64];
    ASSERT_EQ(ShellLibReplaceText(Case.Source, Out, sizeof Out, Case.Find, Case.Replace, Case.SkipAfterCaret),
              EFI_SUCCESS);
    EXPECT_EQ(std::u16string(Out), Case.Expected);
  }
}

TEST(ShellLibReplaceText, Refusals) {
  CHAR16 Out[8];
  EXPECT_EQ(ShellLibReplaceText(nullptr, Out, sizeof Out, u"a", u"b", FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellLibReplaceText(u"", Out, sizeof Out, u"a", u"b", FALSE), EFI_INVALID_PARAMETER);
  // A match of an empty Find would not move the walk forward, so it has to be refused before the
  // loop.
  EXPECT_EQ(ShellLibReplaceText(u"abc", Out, sizeof Out, u"", u"b", FALSE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ShellLibReplaceText(u"abc", Out, sizeof Out, u"a", nullptr, FALSE), EFI_INVALID_PARAMETER);
  // "aaaa" -> 8 characters plus terminator does not fit in 8; what fitted stays terminated.
  EXPECT_EQ(ShellLibReplaceText(u"aaaa", Out, sizeof Out, u"a", u"bb", FALSE), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(std::u16string(Out), u"bbbbbb");
}

}  // namespace
