// The block-tag search of the flow commands, the outcome of an if line and the fragment match
// of the if statements, on scripts built as records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/commands/script-files-config-network/level1/Level1TestSupport.h"

namespace {

// Runs tables of cases against the tag search, the if outcome and the fragment match. The first
// two act on a script's current line, so each case pushes a fresh script, makes the call, compares
// the result and the line number reached, and pops the script again. The fragment match needs no
// script, only a text pointer that it moves forward.
class ScriptTagTest : public level1test::Level1Test {};

const std::vector<std::string> mNestedIf = {
    "if a then",    // 1
    "  if b then",  // 2
    "  endif",      // 3
    "else",         // 4
    "ENDIF",        // 5
    "echo after",   // 6
};

const std::vector<std::string> mLabels = {
    ":top",         // 1
    "goto inner",   // 2
    "for %a in x",  // 3
    "  :inner",     // 4
    "endfor",       // 5
    "goto top",     // 6
    "\t endfor",    // 7
};

const std::vector<std::string> mLookAlike = {
    "for %a in x",  // 1
    "endforx",      // 2
    "",             // 3
    "\tendfor",     // 4
    "echo",         // 5
};

struct TagCase {
  const char *Name;
  const std::vector<std::string> *Lines;
  UINTN From;  // physical line of the current line
  SCRIPT_TAG_DIRECTION Direction;
  const CHAR16 *Decrementer;
  const CHAR16 *Incrementer;
  const CHAR16 *Label;
  BOOLEAN MovePast;
  BOOLEAN FindOnly;
  BOOLEAN Wrap;
  bool Found;
  UINTN Current;  // physical line afterwards, 0 past the last line
};

TEST_F(ScriptTagTest, TagSearchCountsNestedBlocks) {
  const std::vector<std::string> Pair = {"if x then", "endif"};
  const std::vector<TagCase> Cases = {
      {"endif past the nested block", &mNestedIf, 1, ScriptTagForward, u"endif", u"if", nullptr, TRUE, FALSE, FALSE,
       true, 6},
      {"endif itself (any case)", &mNestedIf, 1, ScriptTagForward, u"endif", u"if", nullptr, FALSE, FALSE, FALSE, true,
       5},
      {"find only leaves the line", &mNestedIf, 1, ScriptTagForward, u"endif", u"if", nullptr, TRUE, TRUE, FALSE, true,
       1},
      {"the if of an endif", &mNestedIf, 5, ScriptTagBackward, u"if", u"endif", nullptr, FALSE, FALSE, FALSE, true, 1},
      {"the inner if of the inner endif", &mNestedIf, 3, ScriptTagBackward, u"if", u"endif", nullptr, FALSE, FALSE,
       FALSE, true, 2},
      {"no endif after the last one", &mNestedIf, 5, ScriptTagForward, u"endif", u"if", nullptr, TRUE, FALSE, FALSE,
       false, 5},
      {"past the last line is the end", &Pair, 1, ScriptTagForward, u"endif", u"if", nullptr, TRUE, FALSE, FALSE, true,
       0},
      {"backwards past is the line before", &mLabels, 5, ScriptTagBackward, u"for", u"endfor", nullptr, TRUE, FALSE,
       FALSE, true, 2},
      {"endfor of a for", &mLabels, 3, ScriptTagForward, u"endfor", u"for", nullptr, TRUE, FALSE, FALSE, true, 6},
      {"a label in a later for body is not found", &mLabels, 2, ScriptTagForward, u"endfor", u"for", u":inner", FALSE,
       FALSE, TRUE, false, 2},
      {"a label above through the wrap (any case)", &mLabels, 6, ScriptTagForward, u"endfor", u"for", u":TOP", FALSE,
       FALSE, TRUE, true, 1},
      {"no wrap, no label above", &mLabels, 6, ScriptTagForward, u"endfor", u"for", u":top", FALSE, FALSE, FALSE, false,
       6},
      {"a look-alike first word does not count", &mLookAlike, 1, ScriptTagForward, u"endfor", u"for", nullptr, TRUE,
       FALSE, FALSE, true, 5},
  };
  for (const TagCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    SHELL_SCRIPT_STATE *Script = PushScript(*C.Lines);
    // From must name a stored line, since LineAt gives null for an empty or '#' line.
    Script->CurrentLine = &LineAt(Script, C.From)->Link;
    EXPECT_EQ(MoveScriptToMatchingTag(C.Direction, C.Decrementer, C.Incrementer, C.Label, Script, C.MovePast,
                                      C.FindOnly, C.Wrap) != FALSE,
              C.Found);
    EXPECT_EQ(CurrentNumber(Script), C.Current);
    CmdLibPushPopScript(nullptr);
  }
  // Without a script, or past the last line, nothing is searched.
  EXPECT_FALSE(MoveScriptToMatchingTag(ScriptTagForward, u"endif", u"if", nullptr, nullptr, TRUE, FALSE, FALSE));
  SHELL_SCRIPT_STATE *Script = PushScript(mNestedIf);
  // The list head as current line marks the end of the script. Even with the wrap asked for, the
  // search must fail and leave it there.
  Script->CurrentLine = &Script->Lines;
  EXPECT_FALSE(MoveScriptToMatchingTag(ScriptTagForward, u"endif", u"if", nullptr, Script, TRUE, FALSE, TRUE));
  EXPECT_EQ(Script->CurrentLine, &Script->Lines);
}

struct OutcomeCase {
  const char *Name;
  std::vector<std::string> Lines;
  BOOLEAN Result;
  EFI_STATUS Status;
  UINTN Current;
};

TEST_F(ScriptTagTest, IfOutcomeMovesPastTheMatchingElseOrEndif) {
  const std::vector<OutcomeCase> Cases = {
      {"TRUE stays", mNestedIf, TRUE, EFI_SUCCESS, 1},
      {"FALSE: after the else", mNestedIf, FALSE, EFI_SUCCESS, 5},
      {"FALSE without else: after the endif", {"if x then", "echo", "endif", "echo after"}, FALSE, EFI_SUCCESS, 4},
      {"a nested else is not ours",
       {"if a then", "if b then", "else", "endif", "endif", "echo after"},
       FALSE,
       EFI_SUCCESS,
       6},
      {"no endif", {"if a then", "echo"}, FALSE, EFI_NOT_FOUND, 1},
  };
  for (const OutcomeCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    SHELL_SCRIPT_STATE *Script = PushScript(C.Lines);
    // No script is passed: the call works on the one just pushed, whose current line is still its
    // first.
    EXPECT_EQ(IfApplyResult(C.Result), C.Status);
    EXPECT_EQ(CurrentNumber(Script), C.Current);
    CmdLibPushPopScript(nullptr);
  }
  // Each case popped its script, so the stack is empty here.
  EXPECT_EQ(IfApplyResult(FALSE), EFI_NOT_FOUND) << "no script";
}

struct FragmentCase {
  const char16_t *Statement;
  const char16_t *Fragment;
  bool Found;
  // The text left at the walk pointer after the call; without a match it is the whole statement.
  const char16_t *Rest;
};

TEST_F(ScriptTagTest, FragmentMatchIgnoresCaseAndSkipsTheBlanksAfterIt) {
  const std::vector<FragmentCase> Cases = {
      {u"isint(5)", u"isint", true, u"(5)"},  {u"NOT   x", u"not", true, u"x"},
      {u"is", u"isint", false, u"is"},  // a shorter text is compared whole
      {u"exist", u"exists", false, u"exist"}, {u"", u"not", false, u""},
  };
  for (const FragmentCase &C : Cases) {
    const CHAR16 *Walk = C.Statement;
    // Starts as TRUE so that a case without a match passes only if the call itself writes FALSE.
    BOOLEAN Found = TRUE;
    EXPECT_EQ(MatchNextFragment(&Walk, C.Fragment, &Found), EFI_SUCCESS);
    EXPECT_EQ(Found != FALSE, C.Found) << level1test::Narrow(C.Statement);
    EXPECT_EQ(std::u16string(Walk), C.Rest);
  }
  // A long fragment is compared through a pool copy.
  const std::u16string Long(100, u'x');
  const CHAR16 *Walk = Long.c_str();
  BOOLEAN Found = FALSE;
  EXPECT_EQ(MatchNextFragment(&Walk, Long.c_str(), &Found), EFI_SUCCESS);
  EXPECT_TRUE(Found);
  Walk = Long.c_str();
  // Makes the pool copy fail. Found is still TRUE from the call before, so the checks below show
  // that the failure clears it and leaves Walk where it was.
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(MatchNextFragment(&Walk, Long.c_str(), &Found), EFI_OUT_OF_RESOURCES);
  testsupport::FailNextAllocations(0);
  EXPECT_FALSE(Found);
  EXPECT_EQ(Walk, Long.c_str());
}

}  // namespace
