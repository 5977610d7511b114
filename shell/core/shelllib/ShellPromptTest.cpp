// Prompts answered from a key script.
#include <gtest/gtest.h>

#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/shelllib/testbed/ShellTestBed.h"

namespace {

using shelltest::ShellTestBed;

class ShellPromptTest : public ::testing::Test {
 protected:
  ShellPromptTest() : Bed({.Columns = 40, .Rows = 10, .Strings = {{7, u"Go on?"}}}) {}
  ShellTestBed Bed;
};

TEST_F(ShellPromptTest, ChoicesPerKind) {
  struct Case {
    SHELL_PROMPT_KIND Kind;
    const char *Keys;
    SHELL_PROMPT_ANSWER Answer;
    const char *Echo;
  } Cases[] = {
      {PromptYesNo, "xcY", AnswerYes, "xcY"},  // other keys are echoed and ignored
      {PromptYesNo, "n", AnswerNo, "n"},
      {PromptYesNoCancel, "aC", AnswerCancel, "aC"},
      {PromptYesNoAllCancel, "{ESC}A", AnswerAll, "A"},  // only printable keys are echoed
      {PromptQuitContinue, "z", AnswerContinue, "z"},   // the first key answers
      {PromptQuitContinue, "Q", AnswerQuit, "Q"},
      {PromptEnterContinue, "yq{ENTER}", AnswerContinue, "yq"},
      {(SHELL_PROMPT_KIND)99, "ay", AnswerYes, "ay"},  // an unknown kind is a yes/no prompt
  };
  for (const Case &C : Cases) {
    Bed.Writes.clear();
    Bed.Keys(C.Keys);
    SHELL_PROMPT_ANSWER *Answer = nullptr;
    ASSERT_EQ(ShellLibPrompt(C.Kind, u"Q? ", (VOID **)&Answer), EFI_SUCCESS) << C.Keys;
    ASSERT_NE(Answer, nullptr);
    EXPECT_EQ(*Answer, C.Answer) << C.Keys;
    std::string Echo = Bed.StdOutText();
    ASSERT_EQ(Echo.substr(0, 3), "Q? ");
    ASSERT_EQ(Echo.substr(Echo.size() - 2), "\r\n");
    Echo = Echo.substr(3, Echo.size() - 5);
    if (C.Kind == PromptEnterContinue) Echo = Echo.substr(0, Echo.size() - 1);  // the echoed Enter
    EXPECT_EQ(Echo, C.Echo) << C.Keys;
    PoolFree(Answer);
  }
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST_F(ShellPromptTest, FreeFormAnswerIsTheTypedText) {
  Bed.Keys("ab c{ENTER}");
  CHAR16 *Text = nullptr;
  ASSERT_EQ(ShellLibPrompt(PromptFreeForm, nullptr, (VOID **)&Text), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Text), u"ab c");
  PoolFree(Text);
  Bed.Keys("{ENTER}");
  ASSERT_EQ(ShellLibPrompt(PromptFreeForm, nullptr, (VOID **)&Text), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Text), u"");
  PoolFree(Text);
}

TEST_F(ShellPromptTest, BreakAbortsExceptAtQuitContinue) {
  Bed.Break();
  Bed.Keys("y");
  VOID *Answer = nullptr;
  EXPECT_EQ(ShellLibPrompt(PromptYesNo, nullptr, &Answer), EFI_ABORTED);
  EXPECT_EQ(Answer, nullptr);
  Bed.Break();  // checking the event consumed the signal
  EXPECT_EQ(ShellLibPrompt(PromptFreeForm, nullptr, &Answer), EFI_ABORTED);
  Bed.Break();
  EXPECT_EQ(ShellLibPrompt(PromptQuitContinue, nullptr, &Answer), EFI_SUCCESS);  // reads the queued key
  EXPECT_EQ(*(SHELL_PROMPT_ANSWER *)Answer, AnswerContinue);
  PoolFree(Answer);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST_F(ShellPromptTest, HiiPromptAndNoResponse) {
  Bed.Keys("n");
  EXPECT_EQ(ShellLibPromptHii(PromptYesNo, 7, Bed.HiiHandle, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Bed.Row(0), "Go on?n");
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

}  // namespace
