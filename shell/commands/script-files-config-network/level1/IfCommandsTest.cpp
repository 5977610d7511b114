// if, else and endif in scripts run by the test's stand-in runner: blocks, conditions and the
// syntax errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/commands/script-files-config-network/level1/Level1TestSupport.h"

namespace {

// Runs short scripts and compares the lines they echo, or the status, line number and message they
// fail with. The block and condition tests walk tables whose rows go through ExpectEchoes, while
// the syntax errors go as one table to ExpectScriptErrors. The out-of-memory test instead calls
// EvaluateIfStatement and the if command directly, so that allocation failures are switched on
// only around the call under test.
class IfTest : public level1test::Level1Test {};

// Lines is a complete script with its tags, and Echoed holds the expected output in order. Name
// only labels a failing row.
struct BlockCase {
  const char *Name;
  std::vector<std::string> Lines;
  std::vector<std::string> Echoed;
};

TEST_F(IfTest, IfRunsTheThenOrTheElseBlock) {
  // The nested false row exercises the depth count in IfApplyResult: it starts at 1, the inner if
  // makes it 2, the inner else is ignored because the count is not 1, the inner endif brings it
  // back to 1, and the outer else makes it 0. The script then resumes at "echo outer-else".
  const std::vector<BlockCase> Cases = {
      {"true", {"if 1 == 1 then", "echo A", "else", "echo B", "endif", "echo after"}, {"A", "after"}},
      {"false", {"if 1 == 2 then", "echo A", "else", "echo B", "endif", "echo after"}, {"B", "after"}},
      {"false without else", {"if 1 == 2 then", "echo A", "endif", "echo after"}, {"after"}},
      {"a nested if in a false block is skipped whole, its else is not ours",
       {"if 1 == 2 then", "  if 1 == 1 then", "    echo inner", "  else", "    echo inner-else", "  endif",
        "  echo outer-then", "else", "  echo outer-else", "endif", "echo after"},
       {"outer-else", "after"}},
      {"nested in a true block",
       {"if a == a then", "  if a == b then", "    echo no", "  else", "    echo inner-else", "  endif", "else",
        "  echo outer-else", "endif"},
       {"inner-else"}},
      {"tags in any case and indented", {"IF 1 == 2 THEN", "echo A", "\tElse", "echo B", "  EndIf"}, {"B"}},
  };
  for (const BlockCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    ExpectEchoes(C.Lines, C.Echoed);
    CmdLibPushPopScript(nullptr);
  }
}

// Condition is the text between "if" and "then", so it may begin with the options /i and /s.
struct ConditionCase {
  const char *Condition;
  bool Value;
};

// Runs "if <condition> then / echo T / else / echo F / endif".
TEST_F(IfTest, IfConditions) {
  // Driver1Extra stands before Driver1 on purpose: profile(Driver1) must be found behind a longer
  // entry with the same beginning, and profile(Driver) must not match as a mere prefix.
  Bed.Shell.Variables[u"profiles"] = u";Driver1Extra;Driver1;Debug1;";
  UseFiles({u"a.nsh", u"b.nsh", u"c.txt"});
  // In "1 == 2 and x == x or 1 == 1" the first statement is FALSE and is followed by "and", so
  // EvaluateCondition applies FALSE at once and never reaches the "or". In "-1 ult 2" the unsigned
  // reading of -1 is the largest value, hence false. "/s 10 gt 9" is false because as text '1'
  // sorts before '9'.
  const std::vector<ConditionCase> Cases = {
      // Strings: case-sensitive, or with /i ignoring case in every comparison.
      {"abc == ABC", false},
      {"/i abc == ABC", true},
      {"A ne a", true},
      {"/i A ne a", false},
      {"a lt B", false},  // 'a' sorts after 'B'
      {"/i a lt B", true},
      {"/s /i x == X", true},
      {"\"a b\" == \"a b\"", true},
      // Numbers: decimal, or hexadecimal with 0x; bare hexadecimal digits are a string.
      {"-1 lt 2", true},
      {"-1 ult 2", false},
      {"0x10 eq 16", true},
      {"/s 0x10 eq 16", false},
      {"10 gt 9", true},
      {"/s 10 gt 9", false},
      {"1f == 0x1F", false},
      {"5 ge 5", true},
      {"4 uge 5", false},
      {"5 le -5", false},
      {"99999999999999999999 gt 1", true},  // too large for a number: compared as strings
      // Status functions give "0x" and the low 32 bits of the code.
      {"efierror(8) == 0x8", true},
      {"efierror(255) == 0xff", true},
      {"pierror(8) == oemerror(8)", true},
      {"efierror(0x10) == 16", true},
      // not
      {"not 1 == 2", true},
      {"nothing == nothing", true},
      {"not nothing == nothing", false},
      {"existing == existing", true},  // a word that begins with a function name is a word
      // and / or, left to right; the rest is not evaluated once the value is settled.
      {"1 == 2 and x == x or 1 == 1", false},
      {"1 == 1 or junk", true},
      {"1 == 2 or 2 == 2", true},
      {"1 == 1 and 2 == 3", false},
      {"1 == 1 and 2 == 2 and a == a", true},
      // Condition functions.
      {"isint(5)", true},
      {"isint(-0x1F)", true},
      {"isint(abc)", false},
      {"not isint(abc)", true},
      {"profile(Driver1)", true},
      {"profile(Debug1)", true},
      {"profile(Driver)", false},
      {"exist a.nsh", true},
      {"exists(*.nsh)", true},
      {"EXIST(zz.txt)", false},
      {"not exist zz.txt", true},
  };
  for (const ConditionCase &C : Cases) {
    SCOPED_TRACE(C.Condition);
    // Both branches echo a letter, so a FALSE condition differs from a script that stopped on an
    // error, which would echo neither.
    ExpectEchoes({std::string("if ") + C.Condition + " then", "echo T", "else", "echo F", "endif"},
                 {C.Value ? "T" : "F"});
    CmdLibPushPopScript(nullptr);
  }
  // Without the variable no profile is listed.
  Bed.Shell.Variables.clear();
  // The same condition was TRUE in the table above, so the result depends on the cleared variables
  // alone.
  ScriptRun Result = RunLines({"if profile(Driver1) then", "echo T", "endif"});
  EXPECT_TRUE(Result.Echoed.empty());
}

TEST_F(IfTest, IfSyntaxErrors) {
  ExpectScriptErrors({
      {{"if 1 == 1 then echo", "endif"}, SHELL_INVALID_PARAMETER, 1, "if: Then cannot be followed by anything\r\n"},
      {{"", "if 1 == 1", "endif"},
       SHELL_INVALID_PARAMETER,
       2,
       "No matching 'Then' for 'If' statement found. Line: 2\r\n"},
      {{"if 1 == 1 and", "endif"},
       SHELL_INVALID_PARAMETER,
       1,
       "No matching 'Then' for 'If' statement found. Line: 1\r\n"},
      {{"if 1 == 1 then"}, SHELL_DEVICE_ERROR, 1, "No matching 'EndIf' for 'If' statement found. Line: 1\r\n"},
      {{"if x", "endif"}, SHELL_INVALID_PARAMETER, 1, "if: Too few arguments\r\n"},
      {{"if 1 then", "endif"}, SHELL_INVALID_PARAMETER, 1, "Syntax after analyzing 1\r\n"},
      {{"if 1 == then", "endif"}, SHELL_INVALID_PARAMETER, 1, "Syntax after analyzing ==\r\n"},
      {{"if 1 2 3 then", "endif"}, SHELL_INVALID_PARAMETER, 1, "Binary operator not found first in '2'\r\n"},
      {{"if 5 gte 5 then", "endif"}, SHELL_INVALID_PARAMETER, 1, "Binary operator not found first in 'gte'\r\n"},
      {{"if 1 == 2 3 then", "endif"}, SHELL_INVALID_PARAMETER, 1, "Syntax after 2\r\n"},
      {{"if and 1 == 1 then", "endif"}, SHELL_INVALID_PARAMETER, 1, "Syntax after analyzing and\r\n"},
      {{"if not then", "endif"}, SHELL_INVALID_PARAMETER, 1, "Syntax after analyzing not\r\n"},
      {{"if isint 5 then", "endif"}, SHELL_INVALID_PARAMETER, 1, "Syntax after analyzing isint\r\n"},
      {{"if isint(5) == 5 then", "endif"}, SHELL_INVALID_PARAMETER, 1, "Syntax after analyzing isint\r\n"},
      {{"if exist(a.nsh then", "endif"}, SHELL_INVALID_PARAMETER, 1, "Syntax after analyzing exist(s)\r\n"},
      {{"if exist a b then", "endif"}, SHELL_INVALID_PARAMETER, 1, "Syntax after analyzing exist(s)\r\n"},
      {{"if available then", "endif"}, SHELL_INVALID_PARAMETER, 1, "Syntax after analyzing available\r\n"},
      {{"if profile[x] then", "endif"}, SHELL_INVALID_PARAMETER, 1, "Syntax after analyzing profile[x]\r\n"},
      {{"if efierror(x) == 1 then", "endif"}, SHELL_INVALID_PARAMETER, 1, "Syntax after analyzing efierror\r\n"},
      {{"if 1 == pierror() then", "endif"}, SHELL_INVALID_PARAMETER, 1, "Syntax after analyzing pierror\r\n"},
      // else and endif
      {{"if 1 == 2 then", "else", "else", "endif"},
       SHELL_DEVICE_ERROR,
       3,
       "No matching 'If' for 'Else' statement found. Line: 3\r\n"},
      {{":top", "else"}, SHELL_DEVICE_ERROR, 2, "No matching 'If' for 'Else' statement found. Line: 2\r\n"},
      {{"if 1 == 1 then", "else"}, SHELL_DEVICE_ERROR, 1, "No matching 'EndIf' for 'If' statement found. Line: 1\r\n"},
      {{"endif"}, SHELL_DEVICE_ERROR, 1, "No matching 'If' for 'EndIf' statement found. Line: 1\r\n"},
      {{"if 1 == 1 then", "else now", "endif"}, SHELL_INVALID_PARAMETER, 2, "else: Too many arguments\r\n"},
      {{"if 1 == 1 then", "endif now"}, SHELL_INVALID_PARAMETER, 2, "endif: Too many arguments\r\n"},
  });
}

// A statement that runs out of memory is an error like a syntax error, never a value.
TEST_F(IfTest, IfOutOfMemoryIsAnError) {
  // These are the words of one statement as the evaluator gets them, without "if" and "then". The
  // function stands behind "not", on the left of the operator, on its right, and alone.
  const std::vector<std::vector<std::u16string>> Statements = {
      {u"not", u"isint(5)"}, {u"efierror(8)", u"==", u"0x8"}, {u"x", u"==", u"oemerror(1)"}, {u"profile(a)"}};
  // Words is a copy because the evaluator takes writable CHAR16 pointers. Argv points into these
  // strings, so they must stay alive and unchanged until the call returns.
  for (std::vector<std::u16string> Words : Statements) {
    std::vector<CHAR16 *> Argv;
    for (std::u16string &Word : Words) Argv.push_back(Word.data());
    // Starts as TRUE so that the check for FALSE below proves the failing call stored a result
    // itself.
    BOOLEAN Value = TRUE;
    // The count is far larger than one statement should need, so a later allocation cannot succeed
    // after the first has failed.
    testsupport::FailNextAllocations(1000);
    EXPECT_EQ(EvaluateIfStatement(Argv.data(), 0, Argv.size(), FALSE, FALSE, &Value), EFI_OUT_OF_RESOURCES)
        << level1test::Narrow(Argv[0]);
    testsupport::FailNextAllocations(0);
    EXPECT_FALSE(Value);
  }
  // The script is pushed before the failures are switched on, so that they strike the if command
  // and not this setup.
  SHELL_SCRIPT_STATE *Script = PushScript({"if isint(5) then", "echo T", "endif"});
  testsupport::FailNextAllocations(1000);
  // The status differs from the one above because EvaluateCondition turns every error of
  // EvaluateIfStatement into SHELL_INVALID_PARAMETER.
  EXPECT_EQ(Run(RunIfCommand, {u"if", u"isint(5)", u"then"}), SHELL_INVALID_PARAMETER);
  // The script must still stand on its if line: the search for endif must not move it, and no
  // outcome is applied after a failed statement.
  EXPECT_EQ(CurrentNumber(Script), 1u);
  testsupport::FailNextAllocations(0);
  testsupport::ClearAssertReports();
}

}  // namespace
