// for, endfor, goto and shift in scripts run by the test's stand-in runner, the loop variables
// and the range numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/commands/script-files-config-network/level1/Level1TestSupport.h"

namespace {

// Gives the tests below their suite name and adds nothing to the base fixture. Most tests are
// tables of small scripts: each script is run, and its echoed words, or its status and message,
// are compared with the expected ones. Others call a command or a loop variable function directly
// and look at the script state it leaves. Scripts stay on the script stack after a run, so the
// tables pop each one before the next.
class ForTest : public level1test::Level1Test {};

// One script and what it must echo, in order. Name only labels the case in a failure message.
struct LoopCase {
  const char *Name;
  std::vector<std::string> Lines;
  std::vector<std::string> Echoed;
};

TEST_F(ForTest, ForGivesEachValueToItsBody) {
  // Two of the three names match *.nsh, so the "files" case shows both that matches are listed and
  // that c.txt is left out.
  UseFiles({u"a.nsh", u"b.nsh", u"c.txt"});
  // Echoes show which passes ran. In "step past the end" the value after 5 is 10, beyond 9, so the
  // loop stops without running the body for it. With (1 3 -1) the first value, 1, already lies
  // below the end for a falling loop, so the body is skipped entirely. The nested case needs the
  // inner loop to drop its record when it ends, so that the next outer pass builds a new one from
  // x.
  const std::vector<LoopCase> Cases = {
      {"words", {"for %a in x y z", "echo %a", "endfor", "echo done"}, {"x", "y", "z", "done"}},
      {"quoted words keep their blanks", {"for %a in \"a b\" c", "echo [%a]", "endfor"}, {"[a b]", "[c]"}},
      {"an empty word", {"for %a in \"\" c", "echo [%a]", "endfor"}, {"[]", "[c]"}},
      {"files", {"for %f in *.nsh", "echo %f", "endfor"}, {"FS0:\\a.nsh", "FS0:\\b.nsh"}},
      {"no file: the pattern itself", {"for %f in *.none", "echo %f", "endfor"}, {"*.none"}},
      {"up", {"for %a run (1 3)", "echo %a", "endfor"}, {"1", "2", "3"}},
      {"down", {"for %a run (3 1)", "echo %a", "endfor"}, {"3", "2", "1"}},
      {"step", {"for %a run (0 10 5)", "echo %a", "endfor"}, {"0", "5", "10"}},
      {"step past the end", {"for %a run (0 9 5)", "echo %a", "endfor"}, {"0", "5"}},
      {"negative step", {"for %a run (10 0 -5)", "echo %a", "endfor"}, {"10", "5", "0"}},
      {"negative bounds", {"for %a run (-2 2 2)", "echo %a", "endfor"}, {"-2", "0", "2"}},
      {"single", {"for %a run (1 1)", "echo %a", "endfor"}, {"1"}},
      {"a step away from the end runs nothing", {"for %a run (1 3 -1)", "echo %a", "endfor", "echo done"}, {"done"}},
      {"hexadecimal", {"for %a run (0x10 0x12)", "echo %a", "endfor"}, {"16", "17", "18"}},
      {"nested loops start the inner one over",
       {"for %a in 1 2", "  for %b in x y", "    echo %a%b", "  endfor", "endfor"},
       {"1x", "1y", "2x", "2y"}},
      {"a loop variable made by the loop is gone after it", {"for %a in x", "endfor", "echo %a"}, {"%a"}},
      {"an empty body", {"for %a in x y", "endfor", "echo done"}, {"done"}},
      {"if inside for",
       {"for %a run (1 4)", "if %a gt 2 then", "echo big %a", "else", "echo small %a", "endif", "endfor"},
       {"small 1", "small 2", "big 3", "big 4"}},
  };
  for (const LoopCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    ExpectEchoes(C.Lines, C.Echoed);
    // The finished script is still current, so what its loops left behind can be examined before
    // it is popped.
    SHELL_SCRIPT_STATE *Script = CmdLibCurrentScript();
    // None of these variables existed beforehand, so each loop has to remove the one it made.
    EXPECT_TRUE(IsListEmpty(&Script->LoopVariables));
    // The cast from node to line holds only while the link is the first member of
    // SHELL_SCRIPT_LINE.
    for (LIST_NODE *Node = GetFirstNode(&Script->Lines); !IsListEnd(&Script->Lines, Node);
         Node = GetNodeAfter(&Script->Lines, Node)) {
      EXPECT_EQ(((SHELL_SCRIPT_LINE *)Node)->FlowData, nullptr) << "the loop record is freed at the loop's end";
    }
    CmdLibPushPopScript(nullptr);
  }
}

TEST_F(ForTest, ForKeepsTheLastValueOfAVariableThatExistedBefore) {
  // The two forms end differently. A range stores its next value before it tests for the end, so
  // (1 3) leaves 3 + 1 = 4. A list that is used up has no value to store, so y stays.
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"for %a run (1 3)", "4"},  // the first value past the end
      {"for %a in x y", "y"},
  };
  for (const auto &[ForLine, Last] : Cases) {
    SCOPED_TRACE(ForLine);
    SHELL_SCRIPT_STATE *Script = PushScript({ForLine, "endfor", "echo %a"});
    // Setting the variable before the run makes the loop treat it as not its own, so it survives
    // the loop and the last line can echo it.
    ASSERT_EQ(SetLoopVariable(&Script->LoopVariables, u"old", u"%a"), EFI_SUCCESS);
    ScriptRun Result = RunScript(Script);
    EXPECT_EQ(Result.Echoed, std::vector<std::string>{Last});
    CmdLibPushPopScript(nullptr);
  }
}

// A loop left by goto and reached again by advancing starts over: a list at its first item, a
// range at the number it holds. Its variable is still set then, and the runner has put its
// value into the for line's words.
TEST_F(ForTest, ForReachedAgainAfterGotoStartsOver) {
  // In "list" the goto leaves the inner record in place; arriving again resets it to the first
  // item, hence 2x and not 2y. In "range" the jump happens while the record holds 2, and the new
  // start adds no step, hence q2 and not q1. In the last case %a is still set to x when the second
  // loop is built. That loop must read the name %a from the written line, and because the variable
  // existed already it is kept, so the final echo gives q.
  const std::vector<LoopCase> Cases = {
      {"list",
       {"for %n run (1 2)", "  for %a in x y z", "    echo %n%a", "    goto next", "  endfor", "  :next", "endfor"},
       {"1x", "2x"}},
      {"range",
       {"for %n in p q", "  for %a run (1 5)", "    echo %n%a", "    if %a == 2 then", "      goto next", "    endif",
        "  endfor", "  :next", "endfor"},
       {"p1", "p2", "q2"}},
      {"a new loop over the variable of a loop left by goto",
       {"for %a in x y", "  goto out", "endfor", ":out", "for %a in p q", "  echo %a", "endfor", "echo %a"},
       {"p", "q", "q"}},
  };
  for (const LoopCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    ExpectEchoes(C.Lines, C.Echoed);
    CmdLibPushPopScript(nullptr);  // frees the records the jumps left behind
  }
}

TEST_F(ForTest, ForErrors) {
  // Each entry holds the script, the status, the line at which it stops and the exact message. The
  // leading empty line shows that blank lines are counted. "(1 3) x" fails because a closing
  // bracket stands before the last word, and (1000000 1000002) because its numbers have seven
  // characters. "for %a in" has three words where four are needed, which is checked before the
  // words are looked at.
  ExpectScriptErrors({
      {{"for %ab in x", "endfor"}, SHELL_INVALID_PARAMETER, 1, "The script's Indexvar '%ab' is incorrect\r\n"},
      {{"for a in x", "endfor"}, SHELL_INVALID_PARAMETER, 1, "The script's Indexvar 'a' is incorrect\r\n"},
      {{"for %1 in x", "endfor"}, SHELL_INVALID_PARAMETER, 1, "The script's Indexvar '%1' is incorrect\r\n"},
      {{"", "for %a run 1 3", "endfor"}, SHELL_INVALID_PARAMETER, 2, "The argument '1 3' is incorrect. Line: 2\r\n"},
      {{"for %a run (1 3) x", "endfor"},
       SHELL_INVALID_PARAMETER,
       1,
       "The argument '(1 3) x' is incorrect. Line: 1\r\n"},
      {{"for %a run (1 3", "endfor"}, SHELL_INVALID_PARAMETER, 1, "The argument '(1 3' is incorrect. Line: 1\r\n"},
      {{"for %a run (1 3 0)", "endfor"},
       SHELL_INVALID_PARAMETER,
       1,
       "The argument '(1 3 0)' is incorrect. Line: 1\r\n"},
      {{"for %a run (1000000 1000002)", "endfor"},
       SHELL_INVALID_PARAMETER,
       1,
       "The argument '(1000000 1000002)' is incorrect. Line: 1\r\n"},
      {{"for %a run (1x 3)", "endfor"}, SHELL_INVALID_PARAMETER, 1, "The argument '(1x 3)' is incorrect. Line: 1\r\n"},
      {{"for %a run (1 3 1 )", "endfor"},
       SHELL_INVALID_PARAMETER,
       1,
       "The argument '(1 3 1 )' is incorrect. Line: 1\r\n"},
      {{"for %a run (1)", "endfor"}, SHELL_INVALID_PARAMETER, 1, "The argument '(1)' is incorrect. Line: 1\r\n"},
      {{"for %a run (a 3)", "endfor"}, SHELL_INVALID_PARAMETER, 1, "The argument '(a 3)' is incorrect. Line: 1\r\n"},
      {{"for %a over x", "endfor"}, SHELL_INVALID_PARAMETER, 1, "The argument 'over' is incorrect. Line: 1\r\n"},
      {{"for %a in x"}, SHELL_DEVICE_ERROR, 1, "No matching 'EndFor' for 'For' statement found. Line: 1\r\n"},
      {{"for %a in", "endfor"}, SHELL_INVALID_PARAMETER, 1, "for: Too few arguments\r\n"},
      {{":top", "endfor"}, SHELL_NOT_FOUND, 2, "No matching 'For' for 'EndFor' statement found. Line: 2\r\n"},
      {{"for %a in x", "endfor x"}, SHELL_INVALID_PARAMETER, 2, "endfor: Too many arguments\r\n"},
  });
}

TEST_F(ForTest, ForOutOfMemory) {
  SHELL_SCRIPT_STATE *Script = PushScript({"for %a in x y", "endfor"});
  // Far more failures than the set-up makes requests, so no later allocation can succeed and hide
  // the first failure.
  testsupport::FailNextAllocations(1000);
  EXPECT_EQ(Run(RunForCommand, {u"for", u"%a", u"in", u"x", u"y"}), SHELL_OUT_OF_RESOURCES);
  testsupport::FailNextAllocations(0);
  testsupport::ClearAssertReports();
  // A failed set-up must leave no record on the line, since a record there would make the next
  // pass take the loop as already running.
  EXPECT_EQ(LineAt(Script, 1)->FlowData, nullptr);
  EXPECT_TRUE(IsListEmpty(&Script->LoopVariables));
}

TEST_F(ForTest, GotoJumpsToItsLabel) {
  // "goto FIRST" reaches :first, so labels match without regard to case, and it also shows that a
  // label above the jump is found. Leaving the loop echoes x only once. In the last case the first
  // :after lies inside a loop that the goto is not part of, so the jump must pass it and land on
  // the second.
  const std::vector<LoopCase> Cases = {
      {"forward", {"goto skip", "echo no", ":skip", "echo yes"}, {"yes"}},
      {"backward through the top",
       {"echo start", "goto second", ":first", "echo first", "goto end", ":second", "echo second", "goto FIRST",
        ":end"},
       {"start", "second", "first"}},
      {"out of a loop",
       {"for %a in x y", "echo %a", "goto out", "endfor", "echo no", ":out", "echo out"},
       {"x", "out"}},
      {"over a whole loop", {"goto after", "for %a in x", ":after", "endfor", ":after", "echo after"}, {"after"}},
  };
  for (const LoopCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    ExpectEchoes(C.Lines, C.Echoed);
    CmdLibPushPopScript(nullptr);
  }
}

TEST_F(ForTest, GotoErrors) {
  // The label :inner exists but lies inside a loop that the goto is outside of, so it counts as
  // not found. "-x" is refused as a flag before labels are searched, even though :-x is there.
  ExpectScriptErrors({
      {{"goto inner", "for %a in x", ":inner", "endfor"},
       SHELL_NOT_FOUND,
       1,
       "No matching ':inner' for 'Goto' statement found. Line: 1\r\n"},
      {{"#", "", "", "", "goto nowhere"},
       SHELL_NOT_FOUND,
       5,
       "No matching ':nowhere' for 'Goto' statement found. Line: 5\r\n"},
      {{"goto"}, SHELL_INVALID_PARAMETER, 1, "goto: Too few arguments\r\n"},
      {{"goto a b", ":a"}, SHELL_INVALID_PARAMETER, 1, "goto: Too many arguments\r\n"},
      {{"goto -x", ":-x"}, SHELL_INVALID_PARAMETER, 1, "goto: Unknown flag - '-x'\r\n"},
  });
}

// The script's arguments as plain strings. A NULL entry is shown as a marker instead of being
// skipped, so comparisons also check how many entries there are and where the NULL ones stand.
std::vector<std::string> Arguments(const SHELL_SCRIPT_STATE *Script) {
  std::vector<std::string> Out;
  for (UINTN Index = 0; Index < Script->Argc; Index++) {
    Out.push_back(Script->Argv[Index] == nullptr ? "<NULL>" : level1test::Narrow(Script->Argv[Index]));
  }
  return Out;
}

TEST_F(ForTest, ShiftMovesTheArgumentsDown) {
  // The script has one entry ahead of a, b and c. The first shift drops that entry, which is why
  // all three letters are still there after it.
  SHELL_SCRIPT_STATE *Script = PushScript({"shift"}, {"a", "b", "c"});
  EXPECT_EQ(Run(RunShiftCommand, {u"shift"}), SHELL_SUCCESS);
  EXPECT_EQ(Arguments(Script), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Run(RunShiftCommand, {u"shift"}), SHELL_SUCCESS);
  EXPECT_EQ(Run(RunShiftCommand, {u"shift"}), SHELL_SUCCESS);
  EXPECT_EQ(Arguments(Script), std::vector<std::string>{"c"});
  // Past the arguments.
  EXPECT_EQ(Run(RunShiftCommand, {u"shift"}), SHELL_UNSUPPORTED);
  EXPECT_EQ(Output, "shift: Too few arguments\r\n");
  // The refused shift must leave the last entry in place: one argument always remains.
  EXPECT_EQ(Arguments(Script), std::vector<std::string>{"c"});
}

// Only the first ten arguments are kept as text; the NULL entries after them move down like
// the others and are never touched.
TEST_F(ForTest, ShiftOverArgumentsBeyondTheTenth) {
  SHELL_SCRIPT_STATE *Script =
      PushScript({"shift"}, {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "a11"});
  // Eleven arguments and the entry ahead of them make 12, of which the last two are NULL.
  ASSERT_EQ(Script->Argc, 12u);
  // Eleven shifts take 12 entries down to one, the NULL that started out last.
  for (int Shift = 0; Shift < 11; Shift++) EXPECT_EQ(Run(RunShiftCommand, {u"shift"}), SHELL_SUCCESS);
  EXPECT_EQ(Arguments(Script), std::vector<std::string>{"<NULL>"});
  EXPECT_EQ(Run(RunShiftCommand, {u"shift"}), SHELL_UNSUPPORTED);
  // A new script shows the state after a single shift, where a1 to a9 and both NULL entries have
  // each moved down one place.
  Script = PushScript({"shift"}, {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "a11"});
  EXPECT_EQ(Run(RunShiftCommand, {u"shift"}), SHELL_SUCCESS);
  EXPECT_EQ(Arguments(Script),
            (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "<NULL>", "<NULL>"}));
}

TEST_F(ForTest, LoopVariables) {
  LIST_NODE List;
  InitListHead(&List);
  EXPECT_FALSE(IsLoopVariableSet(u"%a", &List));
  EXPECT_EQ(SetLoopVariable(&List, u"x", u"%a"), EFI_SUCCESS);
  EXPECT_EQ(SetLoopVariable(&List, u"y", u"%A"), EFI_SUCCESS);  // names are case-sensitive
  EXPECT_EQ(SetLoopVariable(&List, u"z", u"%a"), EFI_SUCCESS);
  std::vector<std::string> Values;
  // Loop variables are kept as alias entries, with the name in Alias and the value in
  // CommandString. The cast relies on the link being the entry's first member.
  for (LIST_NODE *Node = List.ForwardLink; Node != &List; Node = Node->ForwardLink) {
    auto *Entry = (SHELL_ALIAS_ENTRY *)Node;
    Values.push_back(level1test::Narrow(Entry->Alias) + "=" + level1test::Narrow(Entry->CommandString));
  }
  // The second value for %a replaces the first within its entry, so %a still comes before %A and
  // is listed once.
  EXPECT_EQ(Values, (std::vector<std::string>{"%a=z", "%A=y"}));
  // Out of memory: the old value stays, and nothing is added.
  testsupport::FailNextAllocations(1);
  // %a exists, so this exercises the replacement of a value. The old text may be given up only
  // once the new copy exists, which the later check for "z" confirms.
  EXPECT_EQ(SetLoopVariable(&List, u"w", u"%a"), EFI_OUT_OF_RESOURCES);
  testsupport::FailNextAllocations(2);
  EXPECT_EQ(SetLoopVariable(&List, u"w", u"%b"), EFI_OUT_OF_RESOURCES);
  testsupport::FailNextAllocations(0);
  // The failed addition must not leave an entry without a value in the list.
  EXPECT_FALSE(IsLoopVariableSet(u"%b", &List));
  EXPECT_EQ(level1test::Narrow(((SHELL_ALIAS_ENTRY *)List.ForwardLink)->CommandString), "z");
  EXPECT_TRUE(RemoveLoopVariable(u"%a", &List));
  // The second removal finds nothing and says so; %A, which differs only in case, is untouched by
  // either.
  EXPECT_FALSE(RemoveLoopVariable(u"%a", &List));
  EXPECT_TRUE(IsLoopVariableSet(u"%A", &List));
  EXPECT_TRUE(RemoveLoopVariable(u"%A", &List));
  EXPECT_TRUE(IsListEmpty(&List));
}

// Valid is what IsValidForNumber must answer and Value what ForNumberValue must return. The two
// are checked separately because they can disagree: "-5" is valid but has no value of its own,
// while "1234567" is refused and still converts.
struct NumberCase {
  const char16_t *Text;
  bool Valid;
  UINT64 Value;
};

TEST_F(ForTest, RangeNumbers) {
  // All bits set is what ForNumberValue returns when it finds no number.
  constexpr UINT64 None = ~(UINT64)0;
  // The length limit is six characters up to a blank, and a leading minus is not counted:
  // "-123456" passes and "1234567" does not. Reading stops at the blank, so "5 7" gives 5. The
  // validity check accepts "1x" for its first digit, and only the conversion rejects it, so a
  // caller needs both results.
  const std::vector<NumberCase> Cases = {
      {u"", false, None},          {u"-", false, None},          {u"5", true, 5},
      {u"-5", true, None},  // the caller takes the sign
      {u"5 7", true, 5},           {u"0x1F", true, 31},          {u"a", false, None},
      {u"123456", true, 123456},   {u"1234567", false, 1234567},  // seven characters without a blank
      {u"123456 7", true, 123456}, {u"-123456", true, None},     {u"1x", true, None},  // a digit first, but no number
      {u"12a", true, None},                                                            // no bare hexadecimal digits
  };
  for (const NumberCase &C : Cases) {
    SCOPED_TRACE(level1test::Narrow(C.Text));
    EXPECT_EQ(IsValidForNumber(C.Text) != FALSE, C.Valid);
    EXPECT_EQ(ForNumberValue(C.Text), C.Value);
  }
  // Null text is treated like empty text by both functions.
  EXPECT_FALSE(IsValidForNumber(nullptr));
  EXPECT_EQ(ForNumberValue(nullptr), None);
}

}  // namespace
