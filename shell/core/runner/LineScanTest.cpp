// Line scanning and argument splitting: quotes, carets and blanks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/runner/CommandRunner.h"

namespace {

// Exercises argument splitting and the line scanners, largely through tables of lines with their
// expected results. Split runs SplitCommandLineToArgv, copies the arguments into strings and frees
// the originals, so cases can be compared by value. The ArgumentSplit tests end by expecting no
// live pool blocks, which also catches a leak on an error path. The LineScan tests check returned
// pointers against offsets in the input, which proves where a scan stopped and not just that it
// found something.
std::vector<std::u16string> Split(const std::u16string &Line, BOOLEAN StripQuotes, EFI_STATUS *Status) {
  CHAR16 **Argv = nullptr;
  // A deliberately wrong start value, so a split that fails to set the count cannot pass for an
  // empty result.
  UINTN Argc = 99;
  *Status = SplitCommandLineToArgv(Line.c_str(), StripQuotes, &Argv, &Argc);
  std::vector<std::u16string> Result;
  for (UINTN Index = 0; Index < Argc; Index++) Result.push_back(Argv[Index]);
  FreeArgv(Argv, Argc);
  return Result;
}

struct SplitCase {
  const char16_t *Line;
  BOOLEAN StripQuotes;
  EFI_STATUS Status;
  std::vector<std::u16string> Argv;
};

// In a"b c"d e the quotes vanish but protect the blank, giving "ab cd" and "e". The unpaired quote
// row expects an error together with the arguments read before it, so callers must free argv after
// a failure too.
TEST(ArgumentSplit, QuotesCaretsAndBlanks) {
  const SplitCase Cases[] = {
      {u"", TRUE, EFI_SUCCESS, {}},
      {u"   \t  ", TRUE, EFI_SUCCESS, {}},
      {u"ls", TRUE, EFI_SUCCESS, {u"ls"}},
      {u"  cp   a\tb  ", TRUE, EFI_SUCCESS, {u"cp", u"a", u"b"}},
      {u"hello one \"two words\"", TRUE, EFI_SUCCESS, {u"hello", u"one", u"two words"}},
      {u"hello one \"two words\"", FALSE, EFI_SUCCESS, {u"hello", u"one", u"\"two words\""}},
      {u"a\"b c\"d e", TRUE, EFI_SUCCESS, {u"ab cd", u"e"}},
      {u"echo a^ b", TRUE, EFI_SUCCESS, {u"echo", u"a b"}},
      {u"echo ^\"x y", TRUE, EFI_SUCCESS, {u"echo", u"\"x", u"y"}},
      {u"echo ^^ ^#", TRUE, EFI_SUCCESS, {u"echo", u"^", u"#"}},
      {u"echo x^", TRUE, EFI_SUCCESS, {u"echo", u"x"}},
      {u"echo \"\"", TRUE, EFI_SUCCESS, {u"echo", u""}},
      {u"echo one \"unpaired", TRUE, EFI_INVALID_PARAMETER, {u"echo", u"one"}},
      {u"echo \"a ^\" b\" c", TRUE, EFI_SUCCESS, {u"echo", u"a \" b", u"c"}},
  };
  for (const SplitCase &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Line, Case.Line + std::char_traits<char16_t>::length(Case.Line)));
    EFI_STATUS Status;
    EXPECT_EQ(Split(Case.Line, Case.StripQuotes, &Status), Case.Argv);
    EXPECT_EQ(Status, Case.Status);
  }
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST(ArgumentSplit, NullLineAndAllocationFailure) {
  // Both outputs start out invalid, which shows that a NULL line still resets them to an empty
  // result instead of leaving them untouched.
  CHAR16 **Argv = (CHAR16 **)1;
  UINTN Argc = 5;
  EXPECT_EQ(SplitCommandLineToArgv(nullptr, TRUE, &Argv, &Argc), EFI_SUCCESS);
  EXPECT_EQ(Argv, nullptr);
  EXPECT_EQ(Argc, 0u);
  for (unsigned Skip = 0; Skip < 6; Skip++) {
    // Fail one allocation after Skip good ones: never a leak, never a half-filled entry.
    testsupport::FailNextAllocations(0);
    EFI_STATUS Status;
    std::vector<std::u16string> Argv;
    {
      CHAR16 **Out = nullptr;
      UINTN Count = 0;
      std::vector<void *> Keep;
      for (unsigned Index = 0; Index < Skip; Index++) Keep.push_back(PoolAllocate(1));
      for (void *Block : Keep) PoolFree(Block);
      testsupport::FailNextAllocations(1);
      Status = SplitCommandLineToArgv(u"a bb ccc", TRUE, &Out, &Count);
      // Even after a failure the count may cover only filled entries, because FreeArgv is handed
      // the same count.
      for (UINTN Index = 0; Index < Count; Index++) EXPECT_NE(Out[Index], nullptr);
      FreeArgv(Out, Count);
      // Clears the armed failure so that it cannot hit an allocation outside the call under test.
      testsupport::FailNextAllocations(0);
    }
    EXPECT_EQ(Status, EFI_OUT_OF_RESOURCES);
  }
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST(ArgumentSplit, SwapPutsSavedArgumentsBack) {
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters = {};
  CHAR16 **Saved = nullptr;
  UINTN SavedCount = 0;
  ASSERT_EQ(SplitCommandLineToArgv(u"shell -nomap", TRUE, &Saved, &SavedCount), EFI_SUCCESS);
  // Remembers the pointer itself, since the test must show that the very same array returns, not
  // an equal copy.
  CHAR16 **Original = Saved;
  ASSERT_EQ(SplitCommandLineToArgv(u"ls -r fs0:", TRUE, &Parameters.Argv, &Parameters.Argc), EFI_SUCCESS);
  EXPECT_EQ(Parameters.Argc, 3u);
  // Mirrors what RunInternalCommand does after a command: the saved pair goes back into Parameters
  // and the saved variables become empty. The three "ls" arguments are not handed back, so the
  // swap has to free them; the pool count at the end confirms it.
  SwapShellParameters(&Parameters, &Saved, &SavedCount);
  EXPECT_EQ(Parameters.Argv, Original);
  EXPECT_EQ(Parameters.Argc, 2u);
  EXPECT_EQ(Saved, nullptr);
  EXPECT_EQ(SavedCount, 0u);
  FreeArgv(Parameters.Argv, Parameters.Argc);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST(LineScan, NextArgumentWalksAndReportsErrors) {
  CHAR16 Buffer[16];
  const CHAR16 *Walker = u"  first \"se cond\" ";
  ASSERT_EQ(NextArgument(TRUE, sizeof(Buffer), Buffer, &Walker), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"first");
  // The walker rests on the blank behind "first", so the next call skips that blank itself.
  EXPECT_EQ(std::u16string(Walker), u" \"se cond\" ");
  ASSERT_EQ(NextArgument(FALSE, sizeof(Buffer), Buffer, &Walker), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"\"se cond\"");
  // Only a blank is left, and running out of arguments is reported as an error with a NULL walker,
  // unlike an empty quoted argument, which is a success.
  EXPECT_EQ(NextArgument(TRUE, sizeof(Buffer), Buffer, &Walker), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Walker, nullptr);

  Walker = u"\"open";
  EXPECT_EQ(NextArgument(TRUE, sizeof(Buffer), Buffer, &Walker), EFI_NOT_FOUND);
  EXPECT_EQ(Walker, nullptr);

  // An argument longer than the buffer is refused, never cut short silently.
  CHAR16 Small[4];
  // Small holds four characters including the terminator, so "abcd" is one too long while "abc"
  // below just fits.
  Walker = u"abcd efg";
  EXPECT_EQ(NextArgument(TRUE, sizeof(Small), Small, &Walker), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Walker, nullptr);
  Walker = u"abc efg";
  EXPECT_EQ(NextArgument(TRUE, sizeof(Small), Small, &Walker), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Small), u"abc");
}

// In echo ^"|" the escaped quote opens nothing, so the bar counts as a pipe although an unpaired
// quote follows it. An unescaped unpaired quote hides every bar after it. The row x^ covers a
// caret with nothing left to escape.
TEST(LineScan, PipesAndEscapes) {
  struct {
    const char16_t *Line;
    BOOLEAN Pipe;
  } const Cases[] = {
      {u"ls | more", TRUE},     {u"ls ^| more", FALSE}, {u"echo \"a|b\"", FALSE}, {u"echo \"a|b\" | x", TRUE},
      {u"echo \"a | b", FALSE}, {u"echo ^\"|\"", TRUE}, {u"ls |a more", TRUE},    {u"", FALSE},
      {u"x^", FALSE},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(std::string(Case.Line, Case.Line + std::char_traits<char16_t>::length(Case.Line)));
    EXPECT_EQ(HasPipe(Case.Line), Case.Pipe);
  }

  // Any character of a set: redirection operators outside quotes and not escaped.
  const CHAR16 *Redirected = u"echo \"a>b\" ^> c < d";
  // The first > at index 7 is quoted and the second at 12 is escaped, which leaves the < at 16.
  EXPECT_EQ(FindUnquoted(Redirected, u"<>"), Redirected + 16);
  EXPECT_EQ(FindUnquoted(u"echo \"a > b", u"<>"), nullptr);
  EXPECT_EQ(FindUnquoted(nullptr, u"<>"), nullptr);

  // The percent sign at index 3 is escaped, so "%b" has no match, while the one at 5 is free and
  // starts both "%c" and "%c%".
  const CHAR16 *Text = u"%a^%b%c%";
  EXPECT_EQ(FindUnescaped(Text, u"%"), Text);
  EXPECT_EQ(FindUnescaped(Text, u"%b"), nullptr);
  EXPECT_EQ(FindUnescaped(Text, u"%c"), Text + 5);
  EXPECT_EQ(FindUnescaped(Text, u"%c%"), Text + 5);
  EXPECT_EQ(FindUnescaped(Text, u"zz"), nullptr);

  const CHAR16 *Line = u"a^>b>c";
  EXPECT_EQ(FindFirstOfUnescaped(Line, u"<>", u'^'), Line + 4);
  // A miss gives a pointer to the terminator, so it can be dereferenced, here even with a trailing
  // escape.
  EXPECT_EQ(*FindFirstOfUnescaped(u"abc^", u"<>", u'^'), 0);

  // An array and not a pointer to a literal, because TrimBlanks writes into the string.
  CHAR16 Trim[] = u" \t echo x \t ";
  TrimBlanks(Trim);
  EXPECT_EQ(std::u16string(Trim), u"echo x");
}

}  // namespace
