// The Level1 commands: the script-flow commands if, else, endif, for, endfor, goto and shift,
// exit and stall, and the Level1 string package they print from.
//
// The group hands the shell core its table, gShellLevel1Group (CommandGroups.h), which the Shell
// image lists; registration adds Level1Strings under gShellLevel1PackageListGuid, keeps its handle
// in gShellLevel1HiiHandle and registers each command's handler, which the runner calls with a
// NULL image handle:
//
//   CmdLibRegisterGroup (ImageHandle, &gShellLevel1Group);
//   SHELL_STATUS Result = RunExitCommand (NULL, gST);       // the frame runs gShellExitCommand
//
// The flow commands work on the running script (CmdLibCurrentScript): they read its lines and
// move its CurrentLine, which the script runner continues with. for keeps its loop record in the
// for line's FlowData and its variable in the script's LoopVariables. exit records an exit
// request (CmdLibToggleExit) that the main loop or the script runner acts on; stall waits
// through the boot services' Stall.
//
//   // from an if line whose condition is FALSE: on to the line after the matching else/endif
//   IfApplyResult (FALSE);
//   // goto: the line ":label" ahead, or from the top, outside for bodies that are not open
//   MoveScriptToMatchingTag (ScriptTagForward, u"endfor", u"for", u":label", Script, FALSE, FALSE, TRUE);
#pragma once

#include "Protocol/Hii.h"
#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"
#include "shell/core/registry/CommandRegistry.h"

struct SHELL_SCRIPT_STATE;
struct SHELL_SCRIPT_LINE;
struct SHELL_COMMAND_GROUP;

inline constexpr EFI_GUID gShellLevel1PackageListGuid = {
    0xDEC5DAA4, 0x6781, 0x4820, {0x9C, 0x63, 0xA7, 0xB0, 0xE4, 0xF1, 0xDB, 0x31}};

// The generated string package (4-byte length prefix, then the package; Level1Strings.h).
extern const UINT8 Level1Strings[];

// Which way a tag search walks through the script's lines.
enum SCRIPT_TAG_DIRECTION : UINT32 {
  ScriptTagForward = 0,
  ScriptTagBackward = 1,
};
static_assert(sizeof(SCRIPT_TAG_DIRECTION) == 4, "32-bit direction");

extern "C" {

extern EFI_HII_HANDLE gShellLevel1HiiHandle;

// The group's manual file: "ShellCommands" for every Level1 command.
const CHAR16 *EFIAPI GetLevel1ManFileName();

// Block tags. A search walks from the line after (or before) the current line to the end of
// the lines, and with WrapAround once more from the first line in that direction up to the
// current line. A line whose first word is IncrementerTag opens a nesting level, one that is
// DecrementerTag closes one; the count starts at 1 (the block being closed) without a Label and
// at 0 with one. A line matches at count 0 when there is no Label or its first word is Label
// (words compare ignoring case). Unless FindOnly, the current line becomes the matched line, or
// with MovePast the line after it in the direction of the walk. FALSE without a script or a
// current line, or when nothing matched (the current line is then unchanged).
BOOLEAN MoveScriptToMatchingTag(SCRIPT_TAG_DIRECTION Direction, const CHAR16 *DecrementerTag,
                                const CHAR16 *IncrementerTag, const CHAR16 *Label, SHELL_SCRIPT_STATE *Script,
                                BOOLEAN MovePast, BOOLEAN FindOnly, BOOLEAN WrapAround);
// The step of that search for one Line, with the running count in *TargetCount.
BOOLEAN LineMatchesTag(SCRIPT_TAG_DIRECTION Direction, const CHAR16 *DecrementerTag, const CHAR16 *IncrementerTag,
                       const CHAR16 *Label, SHELL_SCRIPT_STATE *Script, BOOLEAN MovePast, BOOLEAN FindOnly,
                       BOOLEAN WrapAround, SHELL_SCRIPT_LINE *Line, UINTN *TargetCount);

// *Found is TRUE when the text at *Statement begins with Fragment ignoring case (a shorter text
// is compared whole); *Statement then moves past it and the blanks after it.
// EFI_OUT_OF_RESOURCES when the copy for the comparison cannot be made.
EFI_STATUS MatchNextFragment(const CHAR16 **Statement, const CHAR16 *Fragment, BOOLEAN *Found);

// The outcome of an if line: TRUE leaves the script where it is (the then-block runs next);
// FALSE moves it to the line after the matching else, or after the matching endif when there
// is no else. EFI_NOT_FOUND without a script or without such a line.
EFI_STATUS IfApplyResult(BOOLEAN Result);

// Loop variables of a script: SHELL_ALIAS_ENTRY nodes (Alias = the name such as "%a",
// CommandString = the value); names compare case-sensitively.
// Sets Name to a copy of Value, adding the variable when it is new. EFI_OUT_OF_RESOURCES when
// memory runs out (the variable is then unchanged).
EFI_STATUS SetLoopVariable(LIST_NODE *List, const CHAR16 *Value, const CHAR16 *Name);
BOOLEAN IsLoopVariableSet(const CHAR16 *Name, const LIST_NODE *List);
// Unlinks and frees the variable; TRUE when there was one.
BOOLEAN RemoveLoopVariable(const CHAR16 *Name, LIST_NODE *List);

// A bound of "for %a run (start end step)", up to the blank after it: an optional '-' and then
// a decimal digit first; at most six characters (a text of seven or more must hold a blank in
// its first seven), which keeps every bound and step within a few million.
BOOLEAN IsValidForNumber(const CHAR16 *Text);
// The number at the start of Text up to a blank: decimal, or hexadecimal after "0x"; all ones
// when it is none.
UINT64 ForNumberValue(const CHAR16 *Text);

}  // extern "C"

// The group's table, for the image's list of groups.
extern const SHELL_COMMAND_GROUP gShellLevel1Group;

// The group's strings: Level1Strings, added under gShellLevel1PackageListGuid, its handle kept in
// gShellLevel1HiiHandle.
extern const SHELL_COMMAND_STRINGS gShellLevel1Strings;

// The commands, each one description run by the command frame, and the handler that runs it.
extern const SHELL_COMMAND_DESCRIPTION gShellIfCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellElseCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellEndIfCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellForCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellEndForCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellGotoCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellShiftCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellExitCommand;
extern const SHELL_COMMAND_DESCRIPTION gShellStallCommand;
inline constexpr SHELL_COMMAND_HANDLER RunIfCommand = CmdLibCommandEntry<gShellIfCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunElseCommand = CmdLibCommandEntry<gShellElseCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunEndIfCommand = CmdLibCommandEntry<gShellEndIfCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunForCommand = CmdLibCommandEntry<gShellForCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunEndForCommand = CmdLibCommandEntry<gShellEndForCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunGotoCommand = CmdLibCommandEntry<gShellGotoCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunShiftCommand = CmdLibCommandEntry<gShellShiftCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunExitCommand = CmdLibCommandEntry<gShellExitCommand>;
inline constexpr SHELL_COMMAND_HANDLER RunStallCommand = CmdLibCommandEntry<gShellStallCommand>;
