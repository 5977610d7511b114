// Finding a line's redirection operators and their targets, without any file or variable.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/redirect/RedirectInternal.h"

namespace {

struct ParseCase {
  const char *Name;
  std::u16string Line;
  EFI_STATUS Status;
  std::u16string Command;       // the line before the first operator
  std::u16string In, Out, Err;  // "<operator>|<target>" per stream, "" when not redirected
};

// gtest names the case instead of dumping its bytes.
void PrintTo(const ParseCase &Case, std::ostream *Stream) { *Stream << Case.Name; }

std::u16string Describe(const REDIRECT_TARGET &Target) {
  if (Target.Operator == nullptr) return u"";
  std::u16string Text(Target.Operator->Text);
  // The table's texts carry their blanks; the cases write the operator alone.
  Text = Text.substr(1, Text.size() - 2);
  return Text + u"|" + Target.Name + (Target.IsNul ? u" (nul)" : u"");
}

class RedirectParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RedirectParseTest, FindsOperatorsAndTargets) {
  const ParseCase &Case = GetParam();
  REDIRECT_PLAN Plan;
  ASSERT_EQ(ParseRedirections(Case.Line.c_str(), &Plan), Case.Status);
  // A refused line is left whole.
  EXPECT_EQ(Case.Line.substr(0, Plan.CutIndex), Case.Status == EFI_SUCCESS ? Case.Command : Case.Line);
  EXPECT_EQ(Describe(Plan.Targets[RedirectStdIn]), Case.In);
  EXPECT_EQ(Describe(Plan.Targets[RedirectStdOut]), Case.Out);
  EXPECT_EQ(Describe(Plan.Targets[RedirectStdErr]), Case.Err);
  FreeRedirectPlan(&Plan);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

constexpr EFI_STATUS kOk = EFI_SUCCESS;
constexpr EFI_STATUS kRefused = EFI_INVALID_PARAMETER;
constexpr EFI_STATUS kTwice = EFI_NOT_FOUND;

INSTANTIATE_TEST_SUITE_P(
    Lines, RedirectParseTest,
    ::testing::Values(
        // Every operator of the table, with the stream, target kind and encoding it stands for.
        ParseCase{"OutUnicode", u"echo a > f", kOk, u"echo a", u"", u">|f", u""},
        ParseCase{"OutOne", u"echo a 1> f", kOk, u"echo a", u"", u"1>|f", u""},
        ParseCase{"OutAscii", u"echo a >a f", kOk, u"echo a", u"", u">a|f", u""},
        ParseCase{"OutOneAscii", u"echo a 1>a f", kOk, u"echo a", u"", u"1>a|f", u""},
        ParseCase{"AppendUnicode", u"echo a >> f", kOk, u"echo a", u"", u">>|f", u""},
        ParseCase{"AppendOne", u"echo a 1>> f", kOk, u"echo a", u"", u"1>>|f", u""},
        ParseCase{"AppendAscii", u"echo a >>a f", kOk, u"echo a", u"", u">>a|f", u""},
        ParseCase{"AppendOneAscii", u"echo a 1>>a f", kOk, u"echo a", u"", u"1>>a|f", u""},
        ParseCase{"ErrUnicode", u"echo a 2> f", kOk, u"echo a", u"", u"", u"2>|f"},
        ParseCase{"ErrAscii", u"echo a 2>a f", kOk, u"echo a", u"", u"", u"2>a|f"},
        ParseCase{"ErrAppend", u"echo a 2>> f", kOk, u"echo a", u"", u"", u"2>>|f"},
        ParseCase{"OutVariable", u"echo a >v x", kOk, u"echo a", u"", u">v|x", u""},
        ParseCase{"OutOneVariable", u"echo a 1>v x", kOk, u"echo a", u"", u"1>v|x", u""},
        ParseCase{"AppendVariable", u"echo a >>v x", kOk, u"echo a", u"", u">>v|x", u""},
        ParseCase{"AppendOneVariable", u"echo a 1>>v x", kOk, u"echo a", u"", u"1>>v|x", u""},
        ParseCase{"ErrVariable", u"echo a 2>v x", kOk, u"echo a", u"", u"", u"2>v|x"},
        ParseCase{"ErrAppendVariable", u"echo a 2>>v x", kOk, u"echo a", u"", u"", u"2>>v|x"},
        ParseCase{"InUnicode", u"cmd < f", kOk, u"cmd", u"<|f", u"", u""},
        ParseCase{"InAscii", u"cmd <a f", kOk, u"cmd", u"<a|f", u"", u""},
        ParseCase{"InVariable", u"cmd <v x", kOk, u"cmd", u"<v|x", u"", u""},
        ParseCase{"VariableInPercents", u"echo a >v %x%", kOk, u"echo a", u"", u">v|x", u""},
        // Three streams at once; the line is cut at the earliest operator.
        ParseCase{"AllStreams", u"cmd x 2> e.txt < i.txt > o.txt", kOk, u"cmd x", u"<|i.txt", u">|o.txt", u"2>|e.txt"},
        // Without its blanks an operator is part of the word it touches.
        ParseCase{"NoBlanks", u"echo a>b c>>d", kOk, u"echo a>b c>>d", u"", u"", u""},
        ParseCase{"AtTheEnd", u"echo a >", kOk, u"echo a >", u"", u"", u""},
        ParseCase{"TouchingAQuote", u"echo \"a\"> f", kOk, u"echo \"a\"> f", u"", u"", u""},
        // Inside double quotes an operator is text; an escaped quote opens nothing.
        ParseCase{"InsideQuotes", u"echo \"a > b\"", kOk, u"echo \"a > b\"", u"", u"", u""},
        ParseCase{"AfterQuotes", u"echo \"a > b\" > f", kOk, u"echo \"a > b\"", u"", u">|f", u""},
        ParseCase{"EscapedQuote", u"echo ^\"a > f ^\"", kOk, u"echo ^\"a", u"", u">|f", u""},
        ParseCase{"UnpairedQuote", u"echo \"a > f", kOk, u"echo \"a", u"", u">|f", u""},
        // A quoted target may hold blanks (and operators); its quotes are dropped.
        ParseCase{"QuotedTarget", u"echo a > \"my file.txt\" 2> e", kOk, u"echo a", u"", u">|my file.txt", u"2>|e"},
        ParseCase{"QuotedTargetWithOperator", u"echo a > \"x > y\"", kOk, u"echo a", u"", u">|x > y", u""},
        ParseCase{"ExtraBlanks", u"echo a >    f   ", kOk, u"echo a", u"", u">|f", u""},
        // The null file, any case; the target is the text and "NUL" the pattern.
        ParseCase{"Nul", u"echo a > nul", kOk, u"echo a", u"", u">|nul (nul)", u""},
        ParseCase{"StarIsAFile", u"echo a > *", kOk, u"echo a", u"", u">|*", u""},
        ParseCase{"NulForTwoStreams", u"cmd > NUL 2> NUL", kOk, u"cmd", u"", u">|NUL (nul)", u"2>|NUL (nul)"},
        // Refusals.
        ParseCase{"SameOperatorTwice", u"echo x > c.txt > d.txt", kTwice, u"echo x", u"", u"", u""},
        ParseCase{"SameInputTwice", u"cmd < a < b", kTwice, u"cmd", u"", u"", u""},
        ParseCase{"TwoOperatorsOneStream", u"echo x >> c.txt > d.txt", kRefused, u"echo x", u"", u"", u""},
        ParseCase{"FileAndVariableOneStream", u"echo x > c.txt >v y", kRefused, u"echo x", u"", u"", u""},
        ParseCase{"TwoVariableForms", u"echo x >v y >>v z", kRefused, u"echo x", u"", u"", u""},
        ParseCase{"TwoInputs", u"cmd < a <a b", kRefused, u"cmd", u"", u"", u""},
        ParseCase{"EmptyQuotedTarget", u"echo x > \"\" y", kRefused, u"echo x", u"", u"", u""},
        ParseCase{"UnclosedQuotedTarget", u"echo x > \"abc", kRefused, u"echo x", u"", u"", u""},
        ParseCase{"EmptyPercentTarget", u"echo x >v %% y", kRefused, u"echo x", u"", u"", u""},
        ParseCase{"SameFileTwoStreams", u"cmd > A.txt 2> a.TXT", kRefused, u"cmd", u"", u"", u""},
        ParseCase{"InputIsOutput", u"cmd < a.txt > a.txt", kRefused, u"cmd", u"", u"", u""},
        ParseCase{"SameVariableTwoStreams", u"cmd >v x 2>v X", kRefused, u"cmd", u"", u"", u""},
        ParseCase{"ConnectReconnects", u"connect -r > f", kRefused, u"connect -r", u"", u"", u""},
        ParseCase{"ConnectInputOnly", u"CONNECT -R < f", kOk, u"CONNECT -R", u"<|f", u"", u""}),
    [](const ::testing::TestParamInfo<ParseCase> &Info) { return std::string(Info.param.Name); });

// Operators of one stream in the table all share its kind of target (a file or a variable), and
// none of them is found inside another one's text.
TEST(RedirectOperatorTable, OperatorsAreDistinctAndComplete) {
  ASSERT_EQ(gRedirectOperatorCount, 20u);
  for (UINTN A = 0; A < gRedirectOperatorCount; A++) {
    std::u16string Text(gRedirectOperators[A].Text);
    ASSERT_GE(Text.size(), 3u);
    EXPECT_EQ(Text.front(), u' ');
    EXPECT_EQ(Text.back(), u' ');
    for (UINTN B = 0; B < gRedirectOperatorCount; B++) {
      if (A != B) EXPECT_EQ(Text.find(gRedirectOperators[B].Text), std::u16string::npos) << A << " " << B;
    }
  }
}

TEST(RedirectTargetNames, TakeOneWordOrAQuotedName) {
  struct NameCase {
    std::u16string Text;
    const char16_t *File;
    const char16_t *Variable;
  };
  const NameCase Cases[] = {
      {u"  abc def", u"abc", u"abc"}, {u"\"a b\" c", u"a b", u"a b"}, {u"%v%", u"%v%", u"v"},
      {u"%v", u"%v", u"%v"},          {u"", nullptr, nullptr},        {u"   ", nullptr, nullptr},
      {u"\"\"", nullptr, nullptr},    {u"\"open", nullptr, nullptr},
  };
  for (const NameCase &Case : Cases) {
    CHAR16 *File = RedirectTargetFileName(Case.Text.c_str());
    CHAR16 *Variable = RedirectTargetVariableName(Case.Text.c_str());
    EXPECT_EQ(File == nullptr ? std::u16string(u"<null>") : std::u16string(File),
              Case.File == nullptr ? u"<null>" : Case.File);
    EXPECT_EQ(Variable == nullptr ? std::u16string(u"<null>") : std::u16string(Variable),
              Case.Variable == nullptr ? u"<null>" : Case.Variable);
    FreeIfSet(File);
    FreeIfSet(Variable);
  }
  EXPECT_EQ(RedirectTargetFileName(nullptr), nullptr);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

}  // namespace
