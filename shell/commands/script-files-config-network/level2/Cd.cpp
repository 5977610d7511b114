// cd [path]: shows the current directory, or changes the current directory of the current map.
#include "Level2Strings.h"
#include "Protocol/Shell.h"
#include "library/file/FileLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/registry/CommandRegistry.h"

namespace {

constexpr CHAR16 kCd[] = u"cd";

BOOLEAN IsSeparator(CHAR16 Char) { return Char == u'\\' || Char == u'/'; }

// The length of the map name at the start of Path (the text before its first ':'), or -1 when
// Path has no ':'.
INTN MapNameLength(const CHAR16 *Path) {
  const CHAR16 *Colon = StrStr(Path, u":");
  return Colon == nullptr ? -1 : (INTN)(Colon - Path);
}

// TRUE when the first Length characters of Name are the map name of Directory, ignoring case.
BOOLEAN NamesCurrentMap(const CHAR16 *Name, UINTN Length, const CHAR16 *Directory) {
  INTN CurrentLength = MapNameLength(Directory);
  if (CurrentLength < 0 || (UINTN)CurrentLength != Length) {
    return FALSE;
  }
  CHAR16 *Given = ShellCopyText(Name, Length);
  CHAR16 *Current = ShellCopyText(Directory, Length);
  BOOLEAN Same = Given != nullptr && Current != nullptr && CmdLibCompareNames(Given, Current) == 0;
  if (Given != nullptr) PoolFree(Given);
  if (Current != nullptr) PoolFree(Current);
  return Same;
}

// A new pool copy of Text without its double quotes, or NULL.
CHAR16 *WithoutQuotes(const CHAR16 *Text) {
  CHAR16 *Copy = ShellCopyText(Text, StrLen(Text));
  if (Copy != nullptr) {
    CHAR16 *To = Copy;
    for (const CHAR16 *From = Copy; *From != 0; From++) {
      if (*From != u'"') *To++ = *From;
    }
    *To = 0;
  }
  return Copy;
}

// Path (which names the current map or no map) as a new normalised pool path from the current
// map's root: a path from a root keeps it, any other is taken below Current. NULL when memory
// runs out.
CHAR16 *AbsolutePath(const CHAR16 *Path, const CHAR16 *Current) {
  CHAR16 *Absolute;
  INTN NameLength = MapNameLength(Path);
  if (NameLength >= 0) {
    const CHAR16 *Rest = Path + NameLength + 1;
    Absolute = IsSeparator(*Rest) ? ShellCopyText(Path, StrLen(Path)) : ShellJoinText(Current, u"\\", Rest);
  } else if (IsSeparator(*Path)) {
    CHAR16 *Root = ShellCopyText(Current, (UINTN)MapNameLength(Current) + 1);
    Absolute = Root != nullptr ? ShellJoinText(Root, Path, nullptr) : nullptr;
    if (Root != nullptr) PoolFree(Root);
  } else {
    Absolute = ShellJoinText(Current, u"\\", Path);
  }
  return PathCollapseDots(Absolute);
}

// Changes to Absolute (a normalised path with a map name) when it is a directory.
SHELL_STATUS ChangeDirectory(CHAR16 *Absolute) {
  UINTN DriveLength = (UINTN)MapNameLength(Absolute) + 1;
  const CHAR16 *Rest = Absolute + DriveLength;
  if (*Rest == 0) {
    return SHELL_SUCCESS;  // the map itself ("fs0:"): nothing changes
  }
  if (ShellLibIsDirectory(Absolute) != EFI_SUCCESS) {
    CmdLibPrint(STR_GEN_NOT_DIR, kCd, Absolute);
    return SHELL_NOT_FOUND;
  }
  CHAR16 *Drive = ShellCopyText(Absolute, DriveLength);
  if (Drive == nullptr) {
    CmdLibPrint(STR_GEN_OUT_MEM, kCd);
    return SHELL_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status = BoundShellProtocol->SetCurDir(Drive, IsSeparator(*Rest) ? Rest + 1 : Rest);
  PoolFree(Drive);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_GEN_DIR_NF, kCd, Absolute);
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}

// Package is NULL after an unknown flag: cd then shows the current directory.
SHELL_STATUS RunCd(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  const CHAR16 *Current = ShellLibGetCurDir(nullptr);
  if (Current == nullptr || *Current == 0 || MapNameLength(Current) < 0) {
    CmdLibPrint(STR_GEN_NO_CWD, kCd);
    return SHELL_NOT_FOUND;
  }
  const CHAR16 *Argument = ShellLibArgPositional(Package, 1);
  if (Argument == nullptr) {
    CmdLibPrint(STR_CD_PRINT, Current);
    return SHELL_SUCCESS;
  }

  CHAR16 *Path = WithoutQuotes(Argument);
  if (Path == nullptr) {
    CmdLibPrint(STR_GEN_OUT_MEM, kCd);
    return SHELL_OUT_OF_RESOURCES;
  }
  // cd stays on the current map: another map's name is reported and nothing changes. The
  // status stays SHELL_SUCCESS, so a script that names another map goes on.
  INTN NameLength = MapNameLength(Path);
  if (NameLength > 0 && !NamesCurrentMap(Path, (UINTN)NameLength, Current)) {
    CmdLibPrint(STR_MAP_NF, kCd);
    PoolFree(Path);
    return SHELL_SUCCESS;
  }
  if (NameLength >= 0 && Path[NameLength + 1] == 0) {
    PoolFree(Path);
    return SHELL_SUCCESS;  // "fs0:" changes nothing
  }
  CHAR16 *Absolute = AbsolutePath(Path, Current);
  PoolFree(Path);
  if (Absolute == nullptr) {
    CmdLibPrint(STR_GEN_OUT_MEM, kCd);
    return SHELL_OUT_OF_RESOURCES;
  }
  SHELL_STATUS Result = ChangeDirectory(Absolute);
  PoolFree(Absolute);
  return Result;
}

}  // namespace

// After an unknown flag (reported) cd still shows the current directory; the flag's status stays.
constinit const SHELL_COMMAND_DESCRIPTION gShellCdCommand = {
    kCd, nullptr, 0, 1, SHELL_COMMAND_RUNS_AFTER_UNKNOWN_FLAG, &gShellLevel2Strings, RunCd};
