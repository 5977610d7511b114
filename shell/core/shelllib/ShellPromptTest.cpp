// Prompts answered from a key script.
#include <gtest/gtest.h>

#include <deque>

#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace {

using shelltest::ShellTestBed;

class ShellPromptTest : public ::testing::Test {
 protected:
  ShellPromptTest() : Bed({.Columns = 40, .Rows = 10, .Strings = {{7, u"Go on?"}}}) {}
  ShellTestBed Bed;
};

// A console input that answers ReadKeyStroke from a list (a status, and the character on
// success) and whose wait event is always signalled, as a keyboard that wakes without a key or
// an input that stands in for a file. Past the list it answers EFI_NOT_READY a few more times
// and then EFI_ABORTED, so a loop that would spin for ever ends and shows up as Spun.
class ScriptedInput {
 public:
  struct Answer {
    EFI_STATUS Status;
    CHAR16 Char;
  };
  explicit ScriptedInput(std::deque<Answer> Answers) : Answers(std::move(Answers)) {
    Protocol.ReadKeyStroke = ReadKeyStroke;
    gBS->CreateEvent(EVT_NOTIFY_WAIT, TPL_NOTIFY, SignalSelf, nullptr, &Protocol.WaitForKey);
    Saved = gST->ConIn;
    gST->ConIn = &Protocol;
  }
  ~ScriptedInput() {
    gST->ConIn = Saved;
    gBS->CloseEvent(Protocol.WaitForKey);
  }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL Protocol{};
  std::deque<Answer> Answers;
  unsigned Reads = 0;
  bool Spun = false;

 private:
  static EFI_STATUS EFIAPI ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *This, EFI_INPUT_KEY *Key) {
    auto *Self = reinterpret_cast<ScriptedInput *>(This);
    Self->Reads++;
    if (Self->Answers.empty()) {
      Self->Spun = Self->Reads > 1000;
      return Self->Spun ? EFI_ABORTED : EFI_NOT_READY;
    }
    Answer Next = Self->Answers.front();
    Self->Answers.pop_front();
    *Key = {0, Next.Char};
    return Next.Status;
  }
  static VOID EFIAPI SignalSelf(EFI_EVENT Event, VOID *) { gBS->SignalEvent(Event); }
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Saved = nullptr;
};
static_assert(offsetof(ScriptedInput, Protocol) == 0);

TEST_F(ShellPromptTest, ReadKeyWaitsAgainOnlyWhenNotReady) {
  struct Case {
    const char *Name;
    std::deque<ScriptedInput::Answer> Answers;
    EFI_STATUS Status;
    unsigned Reads;
  } Cases[] = {
      // A wait that ended without a key (a real keyboard may do that) is waited again.
      {"not ready, then a key", {{EFI_NOT_READY, 0}, {EFI_NOT_READY, 0}, {EFI_SUCCESS, u'x'}}, EFI_SUCCESS, 3},
      // An input that has run out says so, and the read ends at once.
      {"input ended", {{EFI_DEVICE_ERROR, 0}}, EFI_DEVICE_ERROR, 1},
      {"other failure", {{EFI_NOT_READY, 0}, {EFI_VOLUME_CORRUPTED, 0}}, EFI_VOLUME_CORRUPTED, 2},
  };
  for (Case &C : Cases) {
    ScriptedInput Input(C.Answers);
    EFI_INPUT_KEY Key = {};
    EXPECT_EQ(ShellLibReadKey(&Key), C.Status) << C.Name;
    EXPECT_EQ(Input.Reads, C.Reads) << C.Name;
    if (C.Status == EFI_SUCCESS) EXPECT_EQ(Key.UnicodeChar, u'x');
  }
}

// Every kind of prompt gives no answer, and ends its line, when the input runs out before an
// answering key.
TEST_F(ShellPromptTest, InputEndingBeforeAnAnswer) {
  struct Case {
    SHELL_PROMPT_KIND Kind;
    std::deque<ScriptedInput::Answer> Answers;
    const char *Echo;
  } Cases[] = {
      {PromptYesNo, {{EFI_SUCCESS, u'x'}, {EFI_DEVICE_ERROR, 0}}, "x"},
      {PromptYesNoCancel, {{EFI_SUCCESS, u'a'}, {EFI_DEVICE_ERROR, 0}}, "a"},
      {PromptYesNoAllCancel, {{EFI_DEVICE_ERROR, 0}}, ""},
      {PromptQuitContinue, {{EFI_DEVICE_ERROR, 0}}, ""},
      {PromptEnterContinue, {{EFI_SUCCESS, u'y'}, {EFI_NOT_READY, 0}, {EFI_DEVICE_ERROR, 0}}, "y"},
      {PromptFreeForm, {{EFI_SUCCESS, u'a'}, {EFI_SUCCESS, u'b'}, {EFI_DEVICE_ERROR, 0}}, "ab"},
  };
  for (Case &C : Cases) {
    Bed.Shell.Writes.clear();
    ScriptedInput Input(C.Answers);
    VOID *Answer = nullptr;
    EXPECT_EQ(ShellLibPrompt(C.Kind, u"Q? ", &Answer), EFI_DEVICE_ERROR) << C.Kind;
    EXPECT_EQ(Answer, nullptr) << C.Kind;
    EXPECT_FALSE(Input.Spun) << C.Kind;
    EXPECT_EQ(Bed.StdOutText(), "Q? " + std::string(C.Echo) + "\r\n") << C.Kind;
  }
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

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
      {PromptQuitContinue, "z", AnswerContinue, "z"},    // the first key answers
      {PromptQuitContinue, "Q", AnswerQuit, "Q"},
      {PromptEnterContinue, "yq{ENTER}", AnswerContinue, "yq"},
      {(SHELL_PROMPT_KIND)99, "ay", AnswerYes, "ay"},  // an unknown kind is a yes/no prompt
  };
  for (const Case &C : Cases) {
    Bed.Shell.Writes.clear();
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
