// alias [-d|-v] [name] [command]: shows, creates and deletes aliases through the shell protocol
// (-v makes a volatile one, which is marked '*' in the listing).
#include "Level3Strings.h"
#include "Protocol/Shell.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level3/Level3Internal.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// -d takes the alias name as its value, so in "alias -d lr" the name is no positional word.
constinit const SHELL_OPTION_ITEM mAliasOptions[] = {{u"-v", OptionFlag}, {u"-d", OptionValue}, {nullptr, OptionEnd}};

constexpr CHAR16 kAlias[] = u"alias";

}  // namespace

extern "C" {

SHELL_STATUS PrintOneAlias(const CHAR16 *Alias) {
  BOOLEAN Volatile = FALSE;
  // The returned text stays with the protocol and is not freed here. Without a protocol every name
  // counts as unknown.
  const CHAR16 *Command = BoundShellProtocol != nullptr ? BoundShellProtocol->GetAlias(Alias, &Volatile) : nullptr;
  if (Command == nullptr) {
    CmdLibPrint(STR_GEN_PARAM_INV, kAlias, Alias);
    return SHELL_INVALID_PARAMETER;
  }
  // The aliases the shell brings along are shown as permanent ones.
  CHAR16 Marker = Volatile && !CmdLibIsAliasWord(Alias) ? u'*' : u' ';
  // The built-in "dir" is volatile but an alias word, so it gets a blank; a user's volatile "lr"
  // gets '*'.
  CmdLibPrint(STR_ALIAS_OUTPUT, (UINTN)Marker, Alias, Command);
  return SHELL_SUCCESS;
}

// To delete, pass the alias name as Command and NULL as Alias. Failures are reported here, so
// callers just hand the status on.
SHELL_STATUS SetOneAlias(const CHAR16 *Command, const CHAR16 *Alias, BOOLEAN Replace, BOOLEAN Volatile) {
  // Without a protocol, EFI_UNSUPPORTED falls through to the general message and
  // SHELL_DEVICE_ERROR.
  EFI_STATUS Status =
      BoundShellProtocol != nullptr ? BoundShellProtocol->SetAlias(Command, Alias, Replace, Volatile) : EFI_UNSUPPORTED;
  if (!EFI_ERROR(Status)) {
    return SHELL_SUCCESS;
  }
  if (Status == EFI_ACCESS_DENIED) {
    CmdLibPrint(STR_GEN_ERR_AD, kAlias);
    return SHELL_ACCESS_DENIED;
  }
  if (Status == EFI_NOT_FOUND) {
    // When deleting, Command is the alias name, which gives "'nosuch' does not exist."
    CmdLibPrint(STR_GEN_ERR_NOT_FOUND, kAlias, Command);
    return SHELL_NOT_FOUND;
  }
  CmdLibPrint(STR_GEN_ERR_UK, kAlias, Status);
  return SHELL_DEVICE_ERROR;
}

}  // extern "C"

namespace {

// Every alias, from the shell's ';'-separated list of names.
SHELL_STATUS PrintEveryAlias() {
  const CHAR16 *Names = BoundShellProtocol != nullptr ? BoundShellProtocol->GetAlias(nullptr, nullptr) : nullptr;
  if (Names == nullptr) {
    return SHELL_SUCCESS;
  }
  // The loop writes terminators over the separators, so it needs a copy of its own.
  CHAR16 *List = ShellCopyText(Names, StrLen(Names));
  if (List == nullptr) {
    return SHELL_OUT_OF_RESOURCES;
  }
  for (CHAR16 *Name = List; *Name != 0;) {
    CHAR16 *End = Name;
    while (*End != 0 && *End != u';') {
      End++;
    }
    // Must be noted before the separator is overwritten: afterwards each name ends in 0, and the
    // walk could not tell the end of the list. For "a;;b" it prints a, skips the empty name and
    // prints b.
    BOOLEAN Last = *End == 0;
    *End = 0;
    if (*Name != 0) {
      PrintOneAlias(Name);
    }
    if (Last) {
      break;
    }
    Name = End + 1;
  }
  PoolFree(List);
  return SHELL_SUCCESS;
}

// A pool copy of Text without one pair of surrounding double quotes.
CHAR16 *WithoutSurroundingQuotes(const CHAR16 *Text) {
  UINTN Length = StrLen(Text);
  // The length check keeps a lone quote from counting as both the opening and closing one, which
  // would make Length - 2 wrap. "ls -r" in quotes is 7 characters, of which the inner 5 are
  // copied.
  if (Length >= 2 && Text[0] == u'"' && Text[Length - 1] == u'"') {
    return ShellCopyText(Text + 1, Length - 2);
  }
  return ShellCopyText(Text, Length);
}

// -d is decided first, then -v, then the number of words: none lists all aliases, one shows that
// alias, two create one.
SHELL_STATUS RunAliasLine(const SHELL_ARG_PACKAGE *Package, const CHAR16 *Command) {
  const CHAR16 *Alias = ShellLibArgPositional(Package, 1);
  BOOLEAN Delete = ShellLibArgFlag(Package, u"-d");
  BOOLEAN Volatile = ShellLibArgFlag(Package, u"-v");
  if (Delete) {
    // The name to delete is the value of -d, so a positional word here is one too many.
    if (Volatile || Alias != nullptr) {
      CmdLibPrint(STR_GEN_TOO_MANY, kAlias);
      return SHELL_INVALID_PARAMETER;
    }
    const CHAR16 *Doomed = ShellLibArgValue(Package, u"-d");
    if (Doomed == nullptr) {
      CmdLibPrint(STR_GEN_TOO_FEW, kAlias);
      return SHELL_INVALID_PARAMETER;
    }
    return SetOneAlias(Doomed, nullptr, TRUE, FALSE);
  }
  if (Volatile) {
    // A second word exists only after a first, so this one check also covers a missing alias name.
    if (Command == nullptr) {
      CmdLibPrint(STR_GEN_TOO_FEW, kAlias);
      return SHELL_INVALID_PARAMETER;
    }
    return SetOneAlias(Command, Alias, FALSE, TRUE);
  }
  if (Alias == nullptr) {
    return PrintEveryAlias();
  }
  if (Command == nullptr) {
    return PrintOneAlias(Alias);
  }
  // Replace is FALSE, so an existing alias is refused and keeps its command.
  return SetOneAlias(Command, Alias, FALSE, FALSE);
}

// Owns the unquoted copy of the command and frees it after RunAliasLine, which can therefore
// return from anywhere without cleaning up.
SHELL_STATUS RunAlias(const SHELL_COMMAND_CALL *Call) {
  CHAR16 *Command = nullptr;
  if (ShellLibArgPositional(Call->Package, 2) != nullptr) {
    Command = WithoutSurroundingQuotes(ShellLibArgPositional(Call->Package, 2));
    if (Command == nullptr) {
      return SHELL_OUT_OF_RESOURCES;
    }
  }
  SHELL_STATUS Result = RunAliasLine(Call->Package, Command);
  if (Command != nullptr) {
    PoolFree(Command);
  }
  return Result;
}

}  // namespace

// At most a name and the command it stands for.
constinit const SHELL_COMMAND_DESCRIPTION gShellAliasCommand = {
    kAlias, mAliasOptions, 0, 2, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel3Strings, RunAlias};
