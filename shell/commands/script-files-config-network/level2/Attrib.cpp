// attrib [+a|-a] [+s|-s] [+h|-h] [+r|-r] [file...]: shows the attributes of files and
// directories, or sets and clears them.
#include "Level2Strings.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"
#include "shell/core/files/ShellFiles.h"

namespace {

constinit const SHELL_OPTION_ITEM mAttribOptions[] = {{u"-a", OptionFlag}, {u"+a", OptionFlag}, {u"-s", OptionFlag},
                                                      {u"+s", OptionFlag}, {u"-h", OptionFlag}, {u"+h", OptionFlag},
                                                      {u"-r", OptionFlag}, {u"+r", OptionFlag}, {nullptr, OptionEnd}};

constexpr CHAR16 kAttrib[] = u"attrib";

// Each flag's attribute bit; a '+' flag adds it, a '-' flag removes it.
struct ATTRIBUTE_FLAG {
  CHAR16 Letter;
  UINT64 Bit;
};
constexpr ATTRIBUTE_FLAG kAttributeFlags[] = {
    {u'a', EFI_FILE_ARCHIVE}, {u's', EFI_FILE_SYSTEM}, {u'h', EFI_FILE_HIDDEN}, {u'r', EFI_FILE_READ_ONLY}};

// The letters in the order they are shown.
struct ATTRIBUTE_LETTER {
  UINT64 Bit;
  CHAR16 Letter;
};
constexpr ATTRIBUTE_LETTER kLetters[] = {{EFI_FILE_DIRECTORY, u'D'},
                                         {EFI_FILE_ARCHIVE, u'A'},
                                         {EFI_FILE_SYSTEM, u'S'},
                                         {EFI_FILE_HIDDEN, u'H'},
                                         {EFI_FILE_READ_ONLY, u'R'}};
static_assert(sizeof(kLetters) / sizeof(kLetters[0]) == 5, "the attribute line shows five letters");

CHAR16 LetterOf(UINT64 Attribute, UINTN Index) {
  return (Attribute & kLetters[Index].Bit) != 0 ? kLetters[Index].Letter : u' ';
}

BOOLEAN IsDotEntry(const CHAR16 *Name) {
  return Name != nullptr && (StrCompare(Name, u".") == 0 || StrCompare(Name, u"..") == 0);
}

// Opens Pattern's files for reading into *List (NULL when nothing opened); reports a failure.
BOOLEAN OpenArgument(const CHAR16 *Pattern, EFI_SHELL_FILE_INFO **List) {
  *List = nullptr;
  if (!EFI_ERROR(ShellLibOpenFilesByPattern(Pattern, EFI_FILE_MODE_READ, List)) && *List != nullptr) {
    return TRUE;
  }
  if (*List != nullptr) {
    ShellLibCloseFilesByPattern(List);
  }
  CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kAttrib, Pattern);
  return FALSE;
}

// Closes the list of Pattern's files; reports a failure.
BOOLEAN CloseArgument(const CHAR16 *Pattern, EFI_SHELL_FILE_INFO **List) {
  if (EFI_ERROR(ShellLibCloseFilesByPattern(List))) {
    CmdLibPrint(STR_GEN_FILE_CLOSE_FAIL, kAttrib, Pattern);
    return FALSE;
  }
  return TRUE;
}

// Writes Info back; reports a failure.
BOOLEAN StoreInfo(SHELL_FILE_HANDLE Handle, const EFI_FILE_INFO *Info, const CHAR16 *Pattern) {
  if (EFI_ERROR(ShellLibFileOps.SetFileInfo(Handle, Info))) {
    CmdLibPrint(STR_GEN_FILE_AD, kAttrib, Pattern);
    return FALSE;
  }
  return TRUE;
}

// Removes and adds the bits on one entry. A read-only file may refuse every other change, so its
// read-only bit is cleared first, alone.
BOOLEAN ChangeEntry(EFI_SHELL_FILE_INFO *Entry, UINT64 Add, UINT64 Remove, const CHAR16 *Pattern) {
  EFI_FILE_INFO *Info = Entry->Handle != nullptr ? ShellLibGetFileInfo(Entry->Handle) : nullptr;
  if (Info == nullptr) {
    CmdLibPrint(STR_GEN_FILE_AD, kAttrib, Pattern);
    return FALSE;
  }
  BOOLEAN Changed = TRUE;
  if ((Remove & EFI_FILE_READ_ONLY) != 0) {
    Info->Attribute &= ~(UINT64)EFI_FILE_READ_ONLY;
    Changed = StoreInfo(Entry->Handle, Info, Pattern);
  }
  if (Changed) {
    Info->Attribute = (Info->Attribute & ~Remove) | Add;
    Changed = StoreInfo(Entry->Handle, Info, Pattern);
  }
  PoolFree(Info);
  return Changed;
}

// Shows the attributes of Pattern's entries (Add and Remove 0; Ctrl-C ends the pattern), or
// changes them on every entry but "." and "..".
SHELL_STATUS WalkPattern(const CHAR16 *Pattern, UINT64 Add, UINT64 Remove) {
  EFI_SHELL_FILE_INFO *List;
  if (!OpenArgument(Pattern, &List)) {
    return SHELL_NOT_FOUND;
  }
  BOOLEAN Show = Add == 0 && Remove == 0;
  SHELL_STATUS Result = SHELL_SUCCESS;
  for (EFI_SHELL_FILE_INFO *Entry : LIST_ITEMS(&List->Link, EFI_SHELL_FILE_INFO, Link)) {
    if (Show) {
      if (ShellLibBreakRequested()) {
        Result = SHELL_ABORTED;
        break;
      }
      UINT64 Attribute = Entry->Info != nullptr ? Entry->Info->Attribute : 0;
      CmdLibPrint(STR_ATTRIB_OUTPUT_LINE, LetterOf(Attribute, 0), LetterOf(Attribute, 1), LetterOf(Attribute, 2),
                  LetterOf(Attribute, 3), LetterOf(Attribute, 4), Entry->FileName);
    } else if (!IsDotEntry(Entry->FileName) && !ChangeEntry(Entry, Add, Remove, Pattern)) {
      Result = SHELL_ACCESS_DENIED;
    }
  }
  if (!CloseArgument(Pattern, &List)) {
    Result = SHELL_NOT_FOUND;
  }
  return Result;
}

SHELL_STATUS RunAttrib(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  UINT64 Add = 0;
  UINT64 Remove = 0;
  for (const ATTRIBUTE_FLAG &Flag : kAttributeFlags) {
    CHAR16 Plus[3] = {u'+', Flag.Letter, 0};
    CHAR16 Minus[3] = {u'-', Flag.Letter, 0};
    if (ShellLibArgFlag(Package, Plus)) Add |= Flag.Bit;
    if (ShellLibArgFlag(Package, Minus)) Remove |= Flag.Bit;
  }

  if (Add != 0 || Remove != 0) {
    if ((Add & Remove) != 0) {
      CmdLibPrint(STR_GEN_PARAM_CON, kAttrib);
      return SHELL_INVALID_PARAMETER;
    }
    if (ShellLibArgPositional(Package, 1) == nullptr) {
      CmdLibPrint(STR_GEN_TOO_FEW, kAttrib);
      return SHELL_INVALID_PARAMETER;
    }
  } else if (ShellLibArgPositional(Package, 1) == nullptr) {
    return WalkPattern(u"*", 0, 0);  // the current directory
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  const CHAR16 *Pattern;
  for (UINTN Position = 1; (Pattern = ShellLibArgPositional(Package, Position)) != nullptr; Position++) {
    SHELL_STATUS Walked = WalkPattern(Pattern, Add, Remove);
    if (Walked != SHELL_SUCCESS) Result = Walked;
  }
  return Result;
}

}  // namespace

// A file is needed only with a change of attributes, so the handler counts the words.
constinit const SHELL_COMMAND_DESCRIPTION gShellAttribCommand = {
    kAttrib, mAttribOptions, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel2Strings, RunAttrib};
