// What cp, mv and rm share: where a path lies (its volume and its collapsed path on it), the
// copy of one file or tree, and the deletion of one file or tree. Every routine prints from the
// Level2 strings of the running command (CmdLibPrint) and returns a SHELL_STATUS.
//
//   SHELL_PROMPT_ANSWER Answer = AnswerNotYet;                   // no lasting answer yet
//   if (FileTreeSamePlace (u"fs0:\\a.txt", u"HD0b:\\A.TXT")) ...  // one file under two names
//   CopyOneEntry (u"FS0:\\a.txt", u"FS1:\\a.txt", &Answer, FALSE, u"cp");
//   DeleteTree (Entry, TRUE);                                    // a file-list entry, quietly
//
// Paths compare by the file-system handle of their volume and their components, never as
// patterns and never by the map name typed: "fs0:", a consistent name and a name made by "map"
// for the same volume are one volume.
#pragma once

#include "Protocol/Shell.h"
#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"
#include "shell/core/shelllib/ShellLib.h"

struct FILE_TREE_PLACE {
  EFI_HANDLE Volume;   // the simple-file-system handle
  CHAR16 *VolumePath;  // pool: "\a\b" collapsed, "" for the root
};

extern "C" {

// The place of Path (made absolute against the current directories). FALSE when its map names
// no file system or memory runs out.
BOOLEAN FileTreeFindPlace(const CHAR16 *Path, FILE_TREE_PLACE *Place);
VOID FileTreeFreePlace(FILE_TREE_PLACE *Place);
// TRUE when both paths name the same entry of the same volume (case-insensitive).
BOOLEAN FileTreeSamePlace(const CHAR16 *First, const CHAR16 *Second);
// TRUE when Inner is Outer or lies below it, item by item (case-insensitive, no wildcards).
BOOLEAN FileTreeWithin(const CHAR16 *Inner, const CHAR16 *Outer);
// TRUE when both paths lie on one volume.
BOOLEAN FileTreeSameVolume(const CHAR16 *First, const CHAR16 *Second);

// A new pool string: Directory, exactly one '\', then Name without its leading '\'s.
CHAR16 *FileTreeJoin(const CHAR16 *Directory, const CHAR16 *Name);
// Closes Entry's handle (when open) and opens its FullName again with Mode into Entry->Handle
// (NULL on failure).
EFI_STATUS FileTreeReopen(EFI_SHELL_FILE_INFO *Entry, UINT64 Mode);

// Ctrl-C: TRUE from the first time the shell's break is seen during the command on (the shell's
// own check answers only once). Each command forgets an earlier break when it starts.
VOID FileTreeForgetBreak();
BOOLEAN FileTreeBreakRequested();

// Each parent directory of Path exists (checked from the top down): EFI_SUCCESS, else the first
// failure to open one; EFI_OUT_OF_RESOURCES when the copy of Path cannot be made.
EFI_STATUS CheckParentDirectories(const CHAR16 *Path);

// Copies every entry of FileList into or onto DestDir. Response NULL marks the top level, which
// prints "- [ok]" after a whole pass; a lasting answer (All, Cancel) given below holds for that
// level and the levels below it.
SHELL_STATUS CopyFileList(EFI_SHELL_FILE_INFO *FileList, const CHAR16 *DestDir, BOOLEAN Silent, BOOLEAN Recursive,
                          SHELL_PROMPT_ANSWER *Response);
// Copies the file or directory tree Source to Dest. The source is opened and the space checked
// before an existing Dest goes; a copy that fails part way is removed.
SHELL_STATUS CopyOneEntry(const CHAR16 *Source, const CHAR16 *Dest, SHELL_PROMPT_ANSWER *Response, BOOLEAN Silent,
                          const CHAR16 *CommandName);

// Deletes one file-list entry, a directory with everything below it (asking first unless Quiet
// when it holds more than "." and ".."). The entry may be open for reading only: it is opened
// again for writing to be deleted. Its handle is consumed.
SHELL_STATUS DeleteTree(EFI_SHELL_FILE_INFO *Entry, BOOLEAN Quiet);
// DeleteTree of the file or directory of exactly that name (no wildcards).
SHELL_STATUS DeleteTreeByName(const CHAR16 *FullName, BOOLEAN Quiet);
// TRUE when Path names a directory that holds more than "." and "..".
BOOLEAN FileTreeIsFullDirectory(const CHAR16 *Path);

}  // extern "C"
