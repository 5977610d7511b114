// cp [-r] [-q] src [src...] [dst]: copies files and, with -r, directory trees.
#include "Level2Strings.h"
#include "library/file/FileLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/FileTree.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"
#include "shell/core/files/ShellFiles.h"

namespace {

// Copies the opened sources to one destination, or to the current directory when just one word is
// given. RunCp collects the sources through OpenSources into a single list, then hands it to
// CopyToDestinationArgument, which settles the destination name and calls CopyFileList. Copying
// starts after all the patterns have been opened, so a missing source stops the command before
// anything is written. The list stays open during the copy and is closed by RunCp.
constinit const SHELL_OPTION_ITEM mCpOptions[] = {{u"-r", OptionFlag}, {u"-q", OptionFlag}, {nullptr, OptionEnd}};

constexpr CHAR16 kCp[] = u"cp";

// Resolves the destination argument and copies the list there: a pattern that matches one
// entry names that entry, one that matches nothing is taken as typed.
SHELL_STATUS CopyToDestinationArgument(EFI_SHELL_FILE_INFO *FileList, const CHAR16 *DestArgument, BOOLEAN Silent,
                                       BOOLEAN Recursive) {
  EFI_SHELL_FILE_INFO *Dest = nullptr;
  if (EFI_ERROR(ShellLibOpenFilesByPattern(DestArgument, EFI_FILE_MODE_READ, &Dest)) || Dest == nullptr) {
    return CopyFileList(FileList, DestArgument, Silent, Recursive, nullptr);
  }
  SHELL_STATUS Result;
  LIST_NODE *First = Dest->Link.ForwardLink;
  // Dest->Link is the list's head, not an entry. The list holds exactly one entry when the first
  // node is not the head and the node after it is, so an empty list is refused along with two or
  // more matches.
  if (First == &Dest->Link || First->ForwardLink != &Dest->Link) {
    CmdLibPrint(STR_GEN_AMBIGUOUS_DEST, kCp, DestArgument);
    Result = SHELL_INVALID_PARAMETER;
  } else {
    EFI_SHELL_FILE_INFO *Entry = BASE_CR(First, EFI_SHELL_FILE_INFO, Link);
    if (Entry->Info != nullptr && (Entry->Info->Attribute & EFI_FILE_READ_ONLY) != 0) {
      CmdLibPrint(STR_CP_DEST_READ_ONLY, kCp);
      Result = SHELL_ACCESS_DENIED;
    } else {
      // FullName belongs to the Dest list, so that list is closed only after the copy has
      // returned.
      Result = CopyFileList(FileList, Entry->FullName, Silent, Recursive, nullptr);
    }
  }
  ShellLibCloseFilesByPattern(&Dest);
  return Result;
}

// Opens Pattern's files for reading into *List (read-only files are listed too: a copy only
// reads them). FALSE, with the message, when nothing opened.
BOOLEAN OpenSources(const CHAR16 *Pattern, EFI_SHELL_FILE_INFO **List) {
  EFI_STATUS Status = ShellLibOpenFilesByPattern(Pattern, EFI_FILE_MODE_READ, List);
  // The status matters for later patterns: List may already hold files from earlier calls, and
  // then neither the null nor the empty test would notice a failure.
  if (EFI_ERROR(Status) || *List == nullptr || IsListEmpty(&(*List)->Link)) {
    CmdLibPrint(STR_GEN_FILE_NF, kCp, Pattern);
    return FALSE;
  }
  return TRUE;
}

SHELL_STATUS RunCp(const SHELL_COMMAND_CALL *Call) {
  FileTreeForgetBreak();
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  // A running batch file counts as -q.
  BOOLEAN Silent = BoundShellProtocol->BatchIsActive() || ShellLibArgFlag(Package, u"-q");
  BOOLEAN Recursive = ShellLibArgFlag(Package, u"-r");
  UINTN Words = ShellLibArgCount(Package);
  if (Words < 2) {
    CmdLibPrint(STR_GEN_TOO_FEW, kCp);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_SHELL_FILE_INFO *List = nullptr;
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (Words == 2) {
    // One argument: into the current directory.
    const CHAR16 *Cwd = ShellLibGetCurDir(nullptr);
    if (Cwd == nullptr) {
      CmdLibPrint(STR_GEN_NO_CWD, kCp);
      return SHELL_INVALID_PARAMETER;
    }
    const CHAR16 *Source = ShellLibArgPositional(Package, 1);
    if (!OpenSources(Source, &List)) {
      // A failed open can still leave an allocated list behind, for example an empty one.
      if (List != nullptr) ShellLibCloseFilesByPattern(&List);
      return SHELL_NOT_FOUND;
    }
    CHAR16 *Dest = ShellCopyText(Cwd, StrLen(Cwd));
    if (Dest == nullptr) {
      CmdLibPrint(STR_GEN_OUT_MEM, kCp);
      Result = SHELL_OUT_OF_RESOURCES;
    } else {
      Result = CopyToDestinationArgument(List, Dest, Silent, Recursive);
      PoolFree(Dest);
    }
    ShellLibCloseFilesByPattern(&List);
  } else {
    // The last word is left out as the destination. For "cp a b c" Words is 4, since the command
    // name counts: positions 1 and 2 are sources and 3 is the destination.
    for (UINTN Position = 1; Position + 1 < Words && Result == SHELL_SUCCESS; Position++) {
      if (FileTreeBreakRequested()) break;
      const CHAR16 *Source = ShellLibArgPositional(Package, Position);
      if (!OpenSources(Source, &List)) Result = SHELL_NOT_FOUND;
    }
    if (Result == SHELL_SUCCESS && List != nullptr && !IsListEmpty(&List->Link)) {
      const CHAR16 *Last = ShellLibArgPositional(Package, Words - 1);
      CHAR16 *Dest = PathCollapseDots(ShellCopyText(Last, StrLen(Last)));
      if (Dest == nullptr) {
        CmdLibPrint(STR_GEN_OUT_MEM, kCp);
        Result = SHELL_OUT_OF_RESOURCES;
      } else {
        Result = CopyToDestinationArgument(List, Dest, Silent, Recursive);
        // The sources are closed here so that a close failure can still turn a success into an
        // error; an earlier copy error is kept. Dest is used in the message, so it is freed
        // afterwards.
        if (List != nullptr && EFI_ERROR(ShellLibCloseFilesByPattern(&List)) && Result == SHELL_SUCCESS) {
          CmdLibPrint(STR_GEN_ERR_FILE, kCp, Dest, EFI_ACCESS_DENIED);
          Result = SHELL_ACCESS_DENIED;
        }
        PoolFree(Dest);
      }
    }
    // Reached with an open list when a source was not found or memory ran out.
    if (List != nullptr) ShellLibCloseFilesByPattern(&List);
  }
  // A break outranks whatever result was reached before it, even a success.
  if (FileTreeBreakRequested()) Result = SHELL_ABORTED;
  return Result;
}

}  // namespace

// Every word is counted by the handler: the last one is the destination.
constinit const SHELL_COMMAND_DESCRIPTION gShellCpCommand = {
    kCp, mCpOptions, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel2Strings, RunCp};
