// The shell's argument parser and number readers.
//
// A command describes its options in a constant SHELL_OPTION_ITEM table ending with
// {NULL, OptionEnd}; the parser matches the running command's argument vector against it and
// returns a package (a list of SHELL_ARG_ENTRY) that the command queries and frees on every
// return path. "-?" and "-b" are accepted on every command line; "-b" switches page break on.
//
//   constinit SHELL_OPTION_ITEM mOptions[] = {{u"-r", OptionFlag}, {u"-n", OptionValue}, {nullptr, OptionEnd}};
//   SHELL_ARG_PACKAGE *Package;
//   CHAR16 *Problem;
//   EFI_STATUS Status = ShellLibParseCommandArgs (mOptions, &Package, &Problem, FALSE);
//   if (Status == EFI_VOLUME_CORRUPTED && Problem != NULL) { ...print "Unknown flag"...; PoolFree (Problem); }
//   BOOLEAN Recursive = ShellLibArgFlag (Package, u"-r");
//   const CHAR16 *Count = ShellLibArgValue (Package, u"-n");      // NULL when absent or given no value
//   const CHAR16 *Target = ShellLibArgPositional (Package, 1);    // position 0 is the command name
//   ShellLibFreeArgs (Package);
//
// ShellLibParseCommandArgs reads the argument vector of the shell parameters instance that the
// shell library has bound, and switches page break on through the bound shell protocol; the
// shell library hands over where it keeps both with ShellLibBindArgumentSources (see there).
// Option words compare ignoring case through the collation protocol the command library chose,
// or through CompareStrNoCase while none is bound.
//
// Number texts: decimal digits, or hexadecimal digits after "0x"/"0X" (or when hexadecimal is
// forced); one leading '-' passes the test but stops the conversion (the value is then 0).
#pragma once

#include "Protocol/Shell.h"
#include "Protocol/ShellParameters.h"
#include "Protocol/UnicodeCollation.h"
#include "Uefi/UefiBaseType.h"

enum SHELL_OPTION_TYPE : UINT32 {
  OptionFlag = 0,         // option without a value
  OptionValue = 1,        // option followed by one value word
  OptionPosition = 2,     // positional word (only the parser makes entries of this kind)
  OptionStart = 3,        // value glued to the name: the row "-a" matches the word -aHS
  OptionDoubleValue = 4,  // option followed by two value words, joined by one blank
  OptionMaxValue = 5,     // option taking every following word that is not option-shaped
  OptionTimeValue = 6,    // option followed by a signed number or a time with ':'
  OptionEnd = 7,          // end of a table
};
static_assert(sizeof(SHELL_OPTION_TYPE) == 4, "32-bit option kind");

struct SHELL_OPTION_ITEM {
  const CHAR16 *Name;  // "-sfo", "/b", "+a"...; NULL ends the table
  SHELL_OPTION_TYPE Type;
};
static_assert(sizeof(SHELL_OPTION_ITEM) == 16, "option row");

struct SHELL_ARG_ENTRY {
  LIST_NODE Link;
  CHAR16 *Name;            // the whole word that matched an option; NULL for positional words
  SHELL_OPTION_TYPE Type;  // the row's kind; OptionPosition for positional words
  CHAR16 *Value;           // the option's value words, or the positional word; may be NULL
  INT64 Position;          // -1 for options; 0, 1, 2... for positional words
};
static_assert(offsetof(SHELL_ARG_ENTRY, Name) == 16 && offsetof(SHELL_ARG_ENTRY, Value) == 32 &&
                  sizeof(SHELL_ARG_ENTRY) == 48,
              "argument entry");

// A pool list head; entries follow in reverse command-line order, so the queries meet the last
// occurrence of a repeated option first.
typedef LIST_NODE SHELL_ARG_PACKAGE;

// Where the parser finds what the shell library and the command library have bound. Each member
// points at the binder's own variable, read at every parse, so a later rebinding is seen
// without telling this library again. A NULL member (or a member holding NULL) means "not
// bound": no argument vector (ShellLibParseCommandArgs then fails with EFI_NOT_READY), no page
// break, and CompareStrNoCase for option words.
struct SHELL_ARGUMENT_SOURCES {
  EFI_SHELL_PARAMETERS_PROTOCOL **Parameters;  // the running command's parameters instance
  EFI_SHELL_PROTOCOL **Shell;                  // EnablePageBreak for "-b"
  EFI_UNICODE_COLLATION_PROTOCOL **Collation;  // StriColl for option words
};

extern "C" {

// Copies *Sources (NULL unbinds everything).
VOID ShellLibBindArgumentSources(const SHELL_ARGUMENT_SOURCES *Sources);

// Parses the bound parameters instance's Argv/Argc with automatic page break. Argc 0 gives a NULL
// package and EFI_SUCCESS. AlwaysAllowNumbers lets "-5"-style words be values and positional
// words instead of options (echo, time and timezone pass TRUE).
EFI_STATUS ShellLibParseCommandArgs(const SHELL_OPTION_ITEM *CheckList, SHELL_ARG_PACKAGE **Package,
                                    CHAR16 **ProblemWord, BOOLEAN AlwaysAllowNumbers);
// The worker over an explicit vector. *ProblemWord (when given) starts NULL; on
// EFI_VOLUME_CORRUPTED it receives a pool copy of the unrecognised option word (the caller frees
// it). On any failure *Package is NULL. EFI_OUT_OF_RESOURCES when pool runs out; EFI_INVALID_PARAMETER
// for a NULL Package or Argv (asserted).
EFI_STATUS ShellLibParseArgList(const SHELL_OPTION_ITEM *CheckList, SHELL_ARG_PACKAGE **Package, CHAR16 **ProblemWord,
                                BOOLEAN AutoPageBreak, CHAR16 *const *Argv, UINTN Count, BOOLEAN AlwaysAllowNumbers);

// Queries; a NULL package or key gives FALSE / NULL / 0.
// TRUE when an option entry matches Key (an OptionStart entry when its word begins with Key,
// any other when its word equals Key, both ignoring case).
BOOLEAN ShellLibArgFlag(const SHELL_ARG_PACKAGE *Package, const CHAR16 *Key);
// The matching entry's value: for OptionStart the text glued after Key (possibly empty), else
// its value words (NULL when it got none). Points into the package.
const CHAR16 *ShellLibArgValue(const SHELL_ARG_PACKAGE *Package, const CHAR16 *Key);
// Number of positional words, the command name included.
UINTN ShellLibArgCount(const SHELL_ARG_PACKAGE *Package);
// The positional word at Position; NULL when there is none.
const CHAR16 *ShellLibArgPositional(const SHELL_ARG_PACKAGE *Package, UINTN Position);
// Frees every entry and the head; NULL does nothing.
VOID ShellLibFreeArgs(SHELL_ARG_PACKAGE *Package);

// Number readers; none allocates.
BOOLEAN ShellLibIsHexDigit(CHAR16 Char);
// Whether Text is a number: one optional '-', then decimal digits, or hexadecimal digits after
// "0x" (at least one '0' must come before the 'x') or when ForceHex is set. StopAtSpace ends the
// text at the first blank; TimeNumbers lets ':' appear among the digits. NULL and "" (or "-")
// are not numbers.
BOOLEAN ShellLibIsHexOrDecimal(const CHAR16 *Text, BOOLEAN ForceHex, BOOLEAN StopAtSpace, BOOLEAN TimeNumbers);
// Converts Text: decimal unless it starts with "0x", ForceHex is set, or it is not decimal but
// is hexadecimal ("1F" is 31). EFI_INVALID_PARAMETER for a text that is no number,
// EFI_DEVICE_ERROR on overflow (*Value then holds the value before the overflowing digit).
// Without Value the answer for a number is EFI_NOT_FOUND.
EFI_STATUS ShellLibStrToUint64(const CHAR16 *Text, UINT64 *Value, BOOLEAN ForceHex, BOOLEAN StopAtSpace);
// The number at the start of Text up to the first blank; (UINTN)-1 when it is none.
UINTN ShellLibStrToUintn(const CHAR16 *Text);
BOOLEAN ShellLibIsNumber(const CHAR16 *Text, BOOLEAN ForceHex);
// TRUE for words that begin with '-', '+' or '/', except "-number"/"+number" words when
// AlwaysAllowNumbers is set (TimeNumbers lets the number hold ':').
BOOLEAN ShellLibLooksLikeOption(const CHAR16 *Word, BOOLEAN AlwaysAllowNumbers, BOOLEAN TimeNumbers);

}  // extern "C"
