// The command library: the shell's table of registered commands, its built-in aliases, the
// profiles, the selected Unicode collation, the exit request and the echo flag; and the frame
// every built-in command runs in.
//
// The shell's module entry runs CmdLibConstructor, then registers the command groups the image
// lists (CommandGroups.h), and CmdLibDestructor after the shell main has returned. The runner
// finds a command with CmdLibFindCommand and calls its Handler with a NULL image handle.
//
//   CmdLibConstructor ();
//   CmdLibRegisterCommand (u"ls", RunLsCommand, GetLevel2ManFileName, u"", TRUE, Hii, STR_GET_HELP_LS);
//   const SHELL_COMMAND_ENTRY *Entry = CmdLibFindCommand (u"LS");      // case-insensitive
//   if (Entry != NULL) { SHELL_STATUS Result = Entry->Handler (NULL, gST); ... }
//   ...
//   CmdLibDestructor ();
//
// A built-in command is one constant description and one routine that gets the parsed line; the
// frame (CmdLibRunCommand) binds the shell library, selects the collation, parses the line against
// the options, refuses a wrong number of words with the group's messages, and only then runs the
// routine, which prints through CmdLibPrint from its group's string package:
//
//   SHELL_STATUS RunVol (const SHELL_COMMAND_CALL *Call) {
//     const CHAR16 *Label = ShellLibArgValue (Call->Package, u"-n");
//     ...
//     CmdLibPrint (STR_VOL_VOLINFO, Label, ...);
//   }
//   constinit const SHELL_OPTION_ITEM mVolOptions[] = {{u"-d", OptionFlag}, {u"-n", OptionValue}, {NULL, OptionEnd}};
//   constinit const SHELL_COMMAND_DESCRIPTION gShellVolCommand = {
//       u"vol", mVolOptions, 0, 1, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel2Strings, RunVol};
//   // the handler the group registers (and tests call): CmdLibCommandEntry<gShellVolCommand>
//
// Every name comparison goes through the selected collation (case-insensitive). While none is
// selected (no "PlatformLang", or no collation instance supports it) the names compare with a
// built-in case-insensitive compare of the basic Latin letters instead, so the table still works.
#pragma once

#include "Protocol/Hii.h"
#include "Protocol/ShellDynamicCommand.h"
#include "Protocol/UnicodeCollation.h"
#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"
#include "shell/core/arguments/ShellArguments.h"

// A built-in command's handler; the runner passes a NULL image handle.
typedef SHELL_STATUS(EFIAPI *SHELL_COMMAND_HANDLER)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Name of the group's manual file, without the ".man" extension ("ShellCommands", ...).
typedef const CHAR16 *(EFIAPI *SHELL_MAN_FILE_NAME_GETTER)();

// A command group's strings: its generated string package (a 4-byte length, then the package),
// the group's own slot that registration fills with the package's HII handle, and the ids of the
// messages the frame prints with the command's name: "<name>: Unknown flag - '<word>'",
// "<name>: Too many arguments" and "<name>: Too few arguments".
struct SHELL_COMMAND_STRINGS {
  const UINT8 *Package;
  EFI_HII_HANDLE *HiiHandle;
  EFI_STRING_ID UnknownFlag;
  EFI_STRING_ID TooMany;
  EFI_STRING_ID TooFew;
};

// How the frame treats a command's line besides its options and word limits.
typedef UINT8 SHELL_COMMAND_ATTRIBUTES;
#define SHELL_COMMAND_ATTRIBUTES_NONE 0x00
// Names are not compared: the collation is not selected (echo, cls, getmtc).
#define SHELL_COMMAND_NO_COLLATION 0x01
// "-5" and the like are words, not options (echo).
#define SHELL_COMMAND_NUMBERS_ARE_WORDS 0x02
// "-?" reaches the routine (help); for every other command it is an assertion and a failure,
// since the runner turns "command -?" into "help command -?".
#define SHELL_COMMAND_TAKES_HELP_FLAG 0x04
// The line is not parsed: the routine reads the words as given (if, for and their block ends,
// whose conditions hold words such as "-x" that are no options). Only the word limits apply.
#define SHELL_COMMAND_WORDS_AS_GIVEN 0x08
// After an unknown flag (reported, SHELL_INVALID_PARAMETER kept) the routine still runs, with no
// package (cd shows the current directory).
#define SHELL_COMMAND_RUNS_AFTER_UNKNOWN_FLAG 0x10

// MaxWords of a command that takes any number of words.
#define SHELL_ANY_WORDS 0xFF

struct SHELL_COMMAND_DESCRIPTION;

// What the frame hands a command's routine.
struct SHELL_COMMAND_CALL {
  const SHELL_COMMAND_DESCRIPTION *Command;
  const SHELL_ARG_PACKAGE *Package;  // the parsed line; NULL for SHELL_COMMAND_WORDS_AS_GIVEN
  CHAR16 *const *Words;              // the line as given, the command's name first (NULL without one)
  UINTN WordCount;
};

typedef SHELL_STATUS (*SHELL_COMMAND_RUN)(const SHELL_COMMAND_CALL *Call);

// One built-in command, constant (read-only data).
struct SHELL_COMMAND_DESCRIPTION {
  const CHAR16 *Name;                // as its messages show it
  const SHELL_OPTION_ITEM *Options;  // ends with {NULL, OptionEnd}; NULL: no options
  UINT8 MinWords;                    // words after the name, at least
  UINT8 MaxWords;                    // and at most (SHELL_ANY_WORDS: no limit); more is checked first
  SHELL_COMMAND_ATTRIBUTES Attributes;
  const SHELL_COMMAND_STRINGS *Strings;  // the group's
  SHELL_COMMAND_RUN Run;
};

// One registered command (pool record on the sorted command list).
struct SHELL_COMMAND_ENTRY {
  LIST_NODE Link;
  CHAR16 *CommandString;  // own copy
  SHELL_MAN_FILE_NAME_GETTER ManFileNameGetter;
  SHELL_COMMAND_HANDLER Handler;
  BOOLEAN AffectsLastError;  // the result sets "lasterror"
  EFI_HII_HANDLE HelpHiiHandle;
  EFI_STRING_ID HelpStringId;
};

// A built-in alias (pool record on the alias list, sorted by Alias). Scripts use the same record
// for their loop variables (Alias = the variable name, CommandString = its value).
struct SHELL_ALIAS_ENTRY {
  LIST_NODE Link;
  CHAR16 *CommandString;  // own copy: the text the alias stands for
  CHAR16 *Alias;          // own copy
};

extern "C" {

// Lifecycle. The constructor empties the lists, sets echo on and no exit pending, and tries to
// select the collation; the destructor frees every entry, the profile list and forgets the
// collation.
EFI_STATUS CmdLibConstructor();
VOID CmdLibDestructor();

// Registration. EFI_ALREADY_STARTED when the name is registered or is a dynamic command;
// EFI_OUT_OF_RESOURCES when memory runs out. ProfileName may be NULL or empty (no profile).
EFI_STATUS CmdLibRegisterCommand(const CHAR16 *CommandString, SHELL_COMMAND_HANDLER Handler,
                                 SHELL_MAN_FILE_NAME_GETTER ManFileNameGetter, const CHAR16 *ProfileName,
                                 BOOLEAN AffectsLastError, EFI_HII_HANDLE HelpHiiHandle, EFI_STRING_ID HelpStringId);
EFI_STATUS CmdLibRegisterAlias(const CHAR16 *CommandString, const CHAR16 *Alias);

// Lookups (names compare case-insensitively).
BOOLEAN CmdLibIsCommandRegistered(const CHAR16 *CommandString);             // registered or dynamic
const SHELL_COMMAND_ENTRY *CmdLibFindCommand(const CHAR16 *CommandString);  // registered only
EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL *CmdLibFindDynamicCommand(const CHAR16 *CommandString);
BOOLEAN CmdLibIsAliasWord(const CHAR16 *Word);  // the alias or the text of any built-in alias
// The sorted lists, for walking (help, the shell main's alias definitions). Do not modify.
const LIST_NODE *CmdLibCommandList();
const LIST_NODE *CmdLibAliasList();
// The manual file name of a registered command's group, NULL for an unknown command.
const CHAR16 *CmdLibManFileNameOfCommand(const CHAR16 *CommandString);
// The help text of a registered command (its HII help string in the best language), else of a
// dynamic command (asked for "en"): a new pool string, or NULL. Fits SHELL_MAN_HELP_SOURCE.
CHAR16 *CmdLibCommandHelpText(const CHAR16 *CommandString);

// Profiles: ";Name;Name;" in registration order, or NULL while no group has one.
const CHAR16 *CmdLibProfileList();

// The frame of every built-in command: re-binds the shell library; selects the collation unless
// SHELL_COMMAND_NO_COLLATION; parses the running command's line against Command->Options (unless
// SHELL_COMMAND_WORDS_AS_GIVEN); refuses "-?" unless SHELL_COMMAND_TAKES_HELP_FLAG; refuses more
// than MaxWords, then fewer than MinWords words after the name; then runs Command->Run. An unknown
// option prints the group's UnknownFlag message and gives SHELL_INVALID_PARAMETER; any other parse
// failure is asserted and handed on as its status (SHELL_OUT_OF_RESOURCES...), never as success; a
// "-?" that reaches a command is asserted and gives SHELL_INVALID_PARAMETER. While the command
// runs, CmdLibPrint prints from its group's strings.
SHELL_STATUS CmdLibRunCommand(const SHELL_COMMAND_DESCRIPTION *Command);

// Printing from the running command's group: message Id (a string id of the group's package),
// formatted with the arguments, at the cursor or at Column, Row. EFI_DEVICE_ERROR (nothing
// printed) when no command runs, its group's package is not registered or has no such string.
EFIAPI EFI_STATUS CmdLibPrint(UINTN Id, ...);
EFIAPI EFI_STATUS CmdLibPrintAt(INTN Column, INTN Row, UINTN Id, ...);
// The same at the cursor, to the running command's standard error: for a failure of standard
// output itself (a redirected file that refuses writes), which the message must not go through.
EFIAPI EFI_STATUS CmdLibPrintToStdErr(UINTN Id, ...);
// A new pool copy of message Id of the running command's group (for texts used as arguments), or
// NULL.
CHAR16 *CmdLibGroupString(UINTN Id);
// The HII handle of the running command's group package (for prompts), or NULL.
EFI_HII_HANDLE CmdLibGroupHiiHandle();

// Collation. CmdLibSelectCollation: EFI_UNSUPPORTED without "PlatformLang" or without a Unicode
// Collation 2 instance that supports it. CmdLibCompareNames: <0, 0, >0 (case-insensitive).
EFI_STATUS CmdLibSelectCollation();
EFI_UNICODE_COLLATION_PROTOCOL *CmdLibCollation();  // NULL while none is selected
// Where the selection is kept, for binders that read it at every use (SHELL_ARGUMENT_SOURCES).
EFI_UNICODE_COLLATION_PROTOCOL **CmdLibCollationSlot();
INTN CmdLibCompareNames(const CHAR16 *Left, const CHAR16 *Right);
// Wildcard match of Name against Pattern ('*', '?', and "[...]" sets with the collation),
// ignoring case.
BOOLEAN CmdLibMatchName(const CHAR16 *Name, const CHAR16 *Pattern);

// Exit request. A second toggle while one is pending cancels it.
VOID CmdLibToggleExit(BOOLEAN ScriptOnly, UINT64 ExitCode);
BOOLEAN CmdLibExitRequested();
BOOLEAN ShellCommandGetScriptExit();
UINT64 CmdLibExitCode();

// Echo of script lines (on at start).
BOOLEAN CmdLibEchoOn();
VOID CmdLibSetEcho(BOOLEAN On);

// TRUE when File's position is at its end (the position is kept); FALSE when its information
// cannot be read. Works through the shell library's file operations.
BOOLEAN CmdLibIsFileAtEnd(SHELL_FILE_HANDLE File);

// Frees every BUFFER_LIST_ENTRY of List with its Buffer; List is left empty.
VOID CmdLibFreeBufferList(LIST_NODE *List);

// Hex dump of Data, 16 bytes a line, through the shell library's print.
VOID PrintHexDump(UINTN Indent, UINTN Offset, UINTN DataSize, const VOID *Data);

}  // extern "C"

// The handler a group registers for Command: runs it in the frame. One instance per description.
template <const SHELL_COMMAND_DESCRIPTION &Command>
SHELL_STATUS EFIAPI CmdLibCommandEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  return CmdLibRunCommand(&Command);
}
