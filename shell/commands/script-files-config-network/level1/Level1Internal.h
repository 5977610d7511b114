// What the Level1 handlers share: the number readers, the script the flow commands work on and
// the helpers that read its lines.
#pragma once

#include "shell/commands/script-files-config-network/level1/Level1Commands.h"
#include "shell/core/arguments/ShellArguments.h"
#include "shell/core/script/ShellScript.h"
#include "shell/core/shelllib/ShellLib.h"

// The loop record of a for line (its FlowData while the loop runs): one zeroed pool block, the
// record followed by its text (ForLoopSet). The list form's text is the items, each written as a
// blank and the item in double quotes, then the variable name; the run form's text is the name.
#define FOR_LOOP_INFO_SIGNATURE 0x73494653u  // "SFIs"
struct FOR_LOOP_INFO {
  UINT32 Signature;
  INTN Current;                 // run form: the number the variable holds
  INTN End;                     // run form: the last number
  INTN Step;                    // run form: never 0; 0 marks the list form
  CHAR16 *VariableName;         // "%a", inside the block
  CHAR16 *NextValue;            // list form: the next item in the text
  BOOLEAN RemoveVariableAtEnd;  // the variable did not exist before the loop
};
static_assert(sizeof(FOR_LOOP_INFO) % sizeof(UINT64) == 0, "the text follows the record aligned");

inline CHAR16 *ForLoopSet(FOR_LOOP_INFO *Info) { return (CHAR16 *)(Info + 1); }

extern "C" {

// Reads a decimal number, or a hexadecimal one written with "0x", filling the whole text.
// FALSE for anything else: bare hexadecimal digits ("abc"), blanks, or more than 64 bits.
BOOLEAN Level1ReadNumber(const CHAR16 *Text, UINT64 *Value);
// The same with one optional leading '-', which negates the value of the rest; FALSE when the
// value does not fit a signed 64-bit number.
BOOLEAN Level1ReadSignedNumber(const CHAR16 *Text, INT64 *Value);

// TRUE while a script runs (the shell protocol's BatchIsActive).
BOOLEAN Level1ScriptIsRunning();
// For the commands allowed only in scripts: TRUE, after the "incorrect outside of a script"
// message naming CommandName, when no script runs.
BOOLEAN Level1RefusedOutsideScript(const CHAR16 *CommandName);
// The script's current line, or NULL when it has none (no script, or past its last line).
SHELL_SCRIPT_LINE *Level1CurrentLine(const SHELL_SCRIPT_STATE *Script);
// The current line's number, 0 when there is none.
UINTN Level1LineNumber(const SHELL_SCRIPT_STATE *Script);

// Case-insensitive comparison (the selected collation) of the Length characters at Text with
// Word. EFI_OUT_OF_RESOURCES when the copy for the comparison cannot be made.
EFI_STATUS Level1TextEqualsNoCase(const CHAR16 *Text, UINTN Length, const CHAR16 *Word, BOOLEAN *Equal);
// TRUE when both words are equal ignoring case.
BOOLEAN Level1WordIs(const CHAR16 *Word, const CHAR16 *Expected);
// TRUE when the first word of the line (blanks and tabs skipped, cut at the next blank or tab)
// equals Word ignoring case.
BOOLEAN Level1FirstWordIs(const SHELL_SCRIPT_LINE *Line, const CHAR16 *Word);

// One statement of an if line: the words [Start, End) of Words. *Result receives its value; an
// error (a message was printed) answers EFI_INVALID_PARAMETER or EFI_OUT_OF_RESOURCES.
// CaseInsensitive ("/i") compares strings ignoring case; ForceStrings ("/s") compares numbers as
// strings too.
EFI_STATUS EvaluateIfStatement(CHAR16 *const *Words, UINTN Start, UINTN End, BOOLEAN CaseInsensitive,
                               BOOLEAN ForceStrings, BOOLEAN *Result);

// The run form's range text "(start end [step])": FALSE when it is not one (the numbers follow
// IsValidForNumber and ForNumberValue; a step of 0 is refused).
BOOLEAN ParseForRange(const CHAR16 *Text, INTN *Start, INTN *End, INTN *Step);

}  // extern "C"
