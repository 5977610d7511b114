// ls [-r] [-a[attrib]] [-sfo] [file]: lists a directory, or the entries matching a name or a
// wildcard pattern, with times, sizes and totals, or as standard-format records.
#include "Level2Strings.h"
#include "library/file/FileLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"
#include "shell/commands/script-files-config-network/level2/LsListing.h"
#include "shell/core/files/ShellFiles.h"

namespace {

constinit const SHELL_OPTION_ITEM mLsOptions[] = {
    {u"-r", OptionFlag}, {u"-a", OptionStart}, {u"-sfo", OptionFlag}, {nullptr, OptionEnd}};

constexpr CHAR16 kLs[] = u"ls";

// The attribute bit of one -a letter (either case), or 0 for any other character.
UINT64 AttributeOfLetter(CHAR16 Letter) {
  switch (Letter) {
    case u'a':
    case u'A':
      return EFI_FILE_ARCHIVE;
    case u's':
    case u'S':
      return EFI_FILE_SYSTEM;
    case u'h':
    case u'H':
      return EFI_FILE_HIDDEN;
    case u'r':
    case u'R':
      return EFI_FILE_READ_ONLY;
    case u'd':
    case u'D':
      return EFI_FILE_DIRECTORY;
    default:
      return 0;
  }
}

// Reads the letters glued to -a into Listing. FALSE (reported) for a character that is no
// attribute letter.
BOOLEAN ReadAttributeLetters(const SHELL_ARG_PACKAGE *Package, LS_LISTING *Listing) {
  if (!ShellLibArgFlag(Package, u"-a")) {
    return TRUE;
  }
  const CHAR16 *Letters = ShellLibArgValue(Package, u"-a");
  if (Letters == nullptr) {
    Letters = u"";
  }
  for (const CHAR16 *Letter = Letters; *Letter != 0; Letter++) {
    UINT64 Bit = AttributeOfLetter(*Letter);
    if (Bit == 0) {
      CmdLibPrint(STR_LS_BAD_ATTRIBUTE, kLs, Letters);
      return FALSE;
    }
    Listing->RequiredAttributes |= Bit;
    Listing->LetterCount++;
  }
  if (Listing->RequiredAttributes == 0) {
    Listing->RequiredAttributes = kLsAttributeBits;  // a bare -a shows everything
  }
  return TRUE;
}

// RootPath for a path argument that names no volume: under the current directory, or, for a
// path that starts at a separator, under the root of the current directory's volume.
CHAR16 *UnderCurrentDirectory(const CHAR16 *Current, const CHAR16 *Path) {
  if (Path[0] != u'\\' && Path[0] != u'/') {
    return ShellJoinText(Current, u"\\", Path);
  }
  const CHAR16 *Colon = StrStr(Current, u":");
  UINTN VolumeLength = Colon != nullptr ? (UINTN)(Colon - Current) + 1 : 0;
  CHAR16 *Volume = ShellCopyText(Current, VolumeLength);
  if (Volume == nullptr) {
    return nullptr;
  }
  CHAR16 *Root = ShellJoinText(Volume, Path, nullptr);
  PoolFree(Volume);
  return Root;
}

// Splits the command's path argument (NULL: the current directory) into the folder to list and
// the pattern to match there. SHELL_SUCCESS with both (pool strings), else what went wrong.
SHELL_STATUS BuildPaths(const CHAR16 *Path, CHAR16 **RootPath, CHAR16 **SearchPattern) {
  *RootPath = nullptr;
  *SearchPattern = nullptr;
  const CHAR16 *Current = ShellLibGetCurDir(nullptr);
  if ((Path == nullptr || StrStr(Path, u":") == nullptr) && Current == nullptr) {
    CmdLibPrint(STR_GEN_NO_CWD, kLs);
    return SHELL_NOT_FOUND;
  }
  if (Path == nullptr) {
    *RootPath = PathCollapseDots(ShellJoinText(Current, u"\\", nullptr));
    *SearchPattern = ShellCopyText(u"*", 1);
  } else {
    *RootPath =
        StrStr(Path, u":") == nullptr ? UnderCurrentDirectory(Current, Path) : ShellCopyText(Path, StrLen(Path));
    // Collapsed, so the messages name the folder as it is ("FS0:\", not "FS0:\\").
    PathCollapseDots(*RootPath);
    if (*RootPath != nullptr && ShellLibIsDirectory(*RootPath) == EFI_SUCCESS) {
      *SearchPattern = ShellCopyText(u"*", 1);
    } else if (*RootPath != nullptr) {
      // The last item is a file name or a pattern: list the folder before it.
      *SearchPattern = ShellCopyText(*RootPath, StrLen(*RootPath));
      if (*SearchPattern != nullptr) {
        PathDropLastItem(*RootPath);
        UINTN Cut = StrLen(*RootPath);
        MemCopy(*SearchPattern, *SearchPattern + Cut, (StrLen(*SearchPattern) - Cut + 1) * sizeof(CHAR16));
      }
    }
  }
  if (*RootPath == nullptr || *SearchPattern == nullptr) {
    if (*RootPath != nullptr) PoolFree(*RootPath);
    if (*SearchPattern != nullptr) PoolFree(*SearchPattern);
    *RootPath = nullptr;
    *SearchPattern = nullptr;
    return SHELL_OUT_OF_RESOURCES;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunLs(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  LS_LISTING Listing = {};
  Listing.Recursive = ShellLibArgFlag(Package, u"-r");
  Listing.Sfo = ShellLibArgFlag(Package, u"-sfo");
  if (!ReadAttributeLetters(Package, &Listing)) {
    return SHELL_INVALID_PARAMETER;
  }
  CHAR16 *RootPath;
  CHAR16 *SearchPattern;
  SHELL_STATUS Result = BuildPaths(ShellLibArgPositional(Package, 1), &RootPath, &SearchPattern);
  if (Result != SHELL_SUCCESS) {
    return Result;
  }
  EFI_TIME Now;
  EFI_STATUS Clock = gRT->GetTime(&Now, nullptr);
  if (EFI_ERROR(Clock)) {
    CmdLibPrint(STR_GEN_UEFI_FUNC_WARN, kLs, u"gRT->GetTime", Clock);
  }
  Result = ListDirectory(&Listing, RootPath, SearchPattern, nullptr);
  if (Result == SHELL_NOT_FOUND) {
    CmdLibPrint(STR_LS_FILE_NOT_FOUND, kLs, RootPath);
  } else if (Result != SHELL_SUCCESS && Result != SHELL_ABORTED) {
    CmdLibPrint(STR_GEN_PARAM_INV, kLs, RootPath);
  }
  PoolFree(RootPath);
  PoolFree(SearchPattern);
  return Result;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellLsCommand = {
    kLs, mLsOptions, 0, 1, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel2Strings, RunLs};
