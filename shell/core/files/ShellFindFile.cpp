// Finding programs along the current directory and "path", absolute paths, and quote removal.
#include "library/debug/DebugLib.h"
#include "library/file/FileLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Candidate when it names a file that opens for reading (not a directory); freed otherwise.
CHAR16 *KeepIfFile(CHAR16 *Candidate) {
  // NULL passes straight through, so callers can hand over the result of an allocating call
  // without checking it first. Whatever status ShellLibIsFile gives other than EFI_SUCCESS drops
  // the candidate, so a directory of the same name does not end a search.
  if (Candidate != nullptr && ShellLibIsFile(Candidate) != EFI_SUCCESS) {
    PoolFree(Candidate);
    return nullptr;
  }
  return Candidate;
}

// The first "path" entry under which Name is a file, joined as entry\name.
CHAR16 *FindAlongSearchPath(const CHAR16 *Name) {
  const CHAR16 *Path = ShellLibGetEnv(u"path");
  if (Path == nullptr) {
    return nullptr;
  }
  // The join below adds its own separator, so leading backslashes go first: "\tool.efi" under
  // "FS0:\efi\tools" becomes "FS0:\efi\tools\tool.efi".
  while (*Name == u'\\') {
    Name++;
  }
  // Entry steps over Length characters and then over one semicolon. An empty entry, as in "a;;b",
  // has Length 0 and is skipped, but the semicolon step still moves the walk on.
  for (const CHAR16 *Entry = Path; *Entry != 0;) {
    UINTN Length = 0;
    while (Entry[Length] != 0 && Entry[Length] != u';') {
      Length++;
    }
    if (Length > 0) {
      CHAR16 *Directory = ShellCopyText(Entry, Length);
      if (Directory == nullptr) {
        return nullptr;
      }
      // Length is at least 1 here, so the index is valid. An entry that already ends in a
      // backslash, such as "FS0:\", gets no second one.
      const CHAR16 *Separator = Directory[Length - 1] == u'\\' ? u"" : u"\\";
      CHAR16 *Found = KeepIfFile(ShellJoinText(Directory, Separator, Name));
      PoolFree(Directory);
      if (Found != nullptr) {
        return Found;
      }
    }
    Entry += Length;
    if (*Entry == u';') {
      Entry++;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" {

// The caller frees the result. All places are tried for one exact spelling, and a missing "cwd"
// just moves the search on to "path".
CHAR16 *ShellLibFindFileInPath(const CHAR16 *FileName) {
  if (FileName == nullptr) {
    return nullptr;
  }
  CHAR16 *Found = KeepIfFile(ShellCopyText(FileName, StrLen(FileName)));
  if (Found != nullptr) {
    return Found;
  }
  const CHAR16 *Cwd = ShellLibGetEnv(u"cwd");
  if (Cwd != nullptr) {
    Found = KeepIfFile(ShellJoinText(Cwd, u"\\", FileName));
    if (Found != nullptr) {
      return Found;
    }
  }
  return FindAlongSearchPath(FileName);
}

CHAR16 *ShellLibFindFileWithExtensions(const CHAR16 *FileName) {
  ASSERT_TEXT(FileName != nullptr, "FileName != ((void *) 0)");
  if (FileName == nullptr) {
    return nullptr;
  }
  CHAR16 *Found = ShellLibFindFileInPath(FileName);
  static constexpr const CHAR16 *kExtensions[] = {u".NSH", u".EFI"};
  // An extension is tried only after the previous spelling failed in all places, so "startup.NSH"
  // along "path" wins over "startup.EFI" in the current directory. The extension is appended, not
  // replaced: "a.txt" is tried as "a.txt.NSH".
  for (const CHAR16 *Extension : kExtensions) {
    if (Found != nullptr) {
      break;
    }
    CHAR16 *Named = ShellJoinText(FileName, Extension, nullptr);
    if (Named == nullptr) {
      return nullptr;
    }
    Found = ShellLibFindFileInPath(Named);
    PoolFree(Named);
  }
  return Found;
}

CHAR16 *ShellLibFullPath(const CHAR16 *Path) {
  ASSERT_TEXT(Path != nullptr, "Path != ((void *) 0)");
  if (Path == nullptr) {
    return nullptr;
  }
  const CHAR16 *Colon = StrStr(Path, u":");
  const CHAR16 *CurrentDirectory = nullptr;
  const CHAR16 *Rest = Path;
  if (Colon != nullptr) {
    // The colon is part of the map name: for "fs1:y" it stands at index 3, so 4 characters,
    // "fs1:", are copied.
    CHAR16 *MapName = ShellCopyText(Path, (UINTN)(Colon - Path) + 1);
    if (MapName == nullptr) {
      return nullptr;
    }
    CurrentDirectory = ShellLibGetCurDir(MapName);
    PoolFree(MapName);
    Rest = Colon + 1;
  } else {
    CurrentDirectory = ShellLibGetEnv(u"cwd");
  }
  CHAR16 *Result = nullptr;
  if (CurrentDirectory != nullptr) {
    // A rooted path keeps only the volume of the current directory: with "FS0:\efi" BaseLength is
    // 4, and "\x" becomes "FS0:\x". A relative "x" is joined to the whole directory instead,
    // giving "FS0:\efi\x".
    if (Rest[0] == u'\\' || Rest[0] == u'/') {
      const CHAR16 *BaseColon = StrStr(CurrentDirectory, u":");
      UINTN BaseLength = BaseColon != nullptr ? (UINTN)(BaseColon - CurrentDirectory) + 1 : StrLen(CurrentDirectory);
      CHAR16 *Base = ShellCopyText(CurrentDirectory, BaseLength);
      Result = Base != nullptr ? ShellJoinText(Base, Rest, nullptr) : nullptr;
      if (Base != nullptr) {
        PoolFree(Base);
      }
    } else {
      Result = ShellJoinText(CurrentDirectory, u"\\", Rest);
    }
  }
  // Without a current directory, or when a join failed, the path is used as written, with its map
  // name. It is still normalised, so the result can remain relative.
  if (Result == nullptr) {
    Result = ShellCopyText(Path, StrLen(Path));
  }
  return PathCollapseDots(Result);
}

EFI_STATUS ShellLibStripQuotes(CHAR16 **Copy, const CHAR16 *Text) {
  if (Copy == nullptr || Text == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Copy = ShellCopyText(Text, StrLen(Text));
  if (*Copy == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // At each quote the rest moves left; the character that moved into its place is kept, so of
  // two adjacent quotes only the first goes.
  for (CHAR16 *Walk = *Copy; *Walk != 0; Walk++) {
    if (*Walk == u'"') {
      // StrSize counts the terminator, so the text stays terminated after each move. Source and
      // target overlap, so this relies on MemCopy handling overlapping ranges.
      MemCopy(Walk, Walk + 1, StrSize(Walk + 1));
      // A quote at the very end pulls the terminator into Walk's place; without this break the
      // loop's increment would step past the end of the string.
      if (*Walk == 0) {
        break;
      }
    }
  }
  return EFI_SUCCESS;
}

}  // extern "C"
