// Case-insensitive, root-confined path resolution for folder volumes.
#include "platform/host/storage/FolderPath.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/TextGrid.h"
#include "platform/host/text/CaseFold.h"

namespace kapuhost {

std::string HostPathOf(const std::string &Root, const std::vector<std::string> &Components) {
  std::string Path = Root;
  for (const std::string &Component : Components) {
    Path += '/';
    Path += Component;
  }
  return Path;
}

bool FatNameAllowed(std::u16string_view Name) {
  if (Name.empty() || Name.size() > 255) return false;
  bool OnlyDotsAndBlanks = true;
  for (char16_t C : Name) {
    if (C < 0x20 || std::u16string_view(u"\"*/:<>?\\|").find(C) != std::u16string_view::npos) return false;
    if (C != u'.' && C != u' ') OnlyDotsAndBlanks = false;
  }
  return !OnlyDotsAndBlanks;
}

bool InsideRoot(const std::string &Root, const std::string &HostPath) {
  char Resolved[PATH_MAX];
  if (!realpath(HostPath.c_str(), Resolved)) return false;
  std::string Path(Resolved);
  return Path == Root || (Path.size() > Root.size() && Path.compare(0, Root.size(), Root) == 0 &&
                          (Root == "/" || Path[Root.size()] == '/'));
}

namespace {

// The entry of Directory whose name equals Wanted: exactly, or else ignoring case; Info is its
// lstat.
bool FindEntry(const std::string &Directory, const std::string &Wanted, std::string &Found, struct stat &Info) {
  if (lstat((Directory + "/" + Wanted).c_str(), &Info) == 0) {
    Found = Wanted;
    return true;
  }
  DIR *Dir = opendir(Directory.c_str());
  if (!Dir) return false;
  std::u16string Want = Utf8ToUtf16(Wanted);
  bool Matched = false;
  std::string Best;
  while (struct dirent *Entry = readdir(Dir)) {
    std::string Name = Entry->d_name;
    if (Name == "." || Name == "..") continue;
    if (EqualNoCase16(Utf8ToUtf16(Name), Want) && (!Matched || Name < Best)) {
      Best = Name;  // several host names may differ only in case: take the first in byte order
      Matched = true;
    }
  }
  closedir(Dir);
  if (!Matched || lstat((Directory + "/" + Best).c_str(), &Info) != 0) return false;
  Found = Best;
  return true;
}

}  // namespace

FolderLookup ResolveFolderPath(const std::string &Root, const std::vector<std::string> &Base,
                               std::u16string_view Name) {
  FolderLookup Result;
  std::vector<std::u16string> Parts;
  std::u16string Part;
  for (char16_t C : Name) {
    if (C == u'\\' || C == u'/') {
      Parts.push_back(Part);
      Part.clear();
    } else {
      Part += C;
    }
  }
  Parts.push_back(Part);
  std::vector<std::string> Components;
  if (Name.empty() || (Name[0] != u'\\' && Name[0] != u'/')) Components = Base;
  // Where the name starts (the root, or the directory of an open handle) was checked when it was
  // opened: only the components walked here are checked, each once, so opening below a deep
  // directory does not check every directory above it again.
  bool IsDirectory = true;  // Components name a directory
  bool Walked = false;
  for (size_t I = 0; I < Parts.size(); I++) {
    const std::u16string &P = Parts[I];
    bool Last = I + 1 == Parts.size();
    if (P.empty() || P == u".") continue;
    if (P == u"..") {
      if (Components.empty()) {
        Result.Status = EFI_NOT_FOUND;  // above the root
        return Result;
      }
      Components.pop_back();
      IsDirectory = true;
      Walked = false;  // an ancestor: its existence is checked below like the start's
      continue;
    }
    if (!IsDirectory) {
      Result.Status = EFI_NOT_FOUND;  // a file on the way
      return Result;
    }
    std::string Directory = HostPathOf(Root, Components);
    std::string Found;
    struct stat Info;
    if (!FindEntry(Directory, Utf16ToUtf8(P), Found, Info)) {
      // Only the last component may be missing (it may be created).
      bool OnlyEmptyAfter = true;
      for (size_t K = I + 1; K < Parts.size(); K++) OnlyEmptyAfter &= Parts[K].empty() || Parts[K] == u".";
      if (!Last && !OnlyEmptyAfter) {
        Result.Status = EFI_NOT_FOUND;
        return Result;
      }
      if (!FatNameAllowed(P)) {
        Result.Status = EFI_INVALID_PARAMETER;
        return Result;
      }
      Components.push_back(Utf16ToUtf8(P));
      Result.Components = Components;
      Result.Exists = false;
      return Result;
    }
    Components.push_back(Found);
    if (S_ISLNK(Info.st_mode)) {
      std::string Path = HostPathOf(Root, Components);
      if (!InsideRoot(Root, Path)) {
        Result.Status = EFI_ACCESS_DENIED;  // a link that leads out of the volume
        return Result;
      }
      if (stat(Path.c_str(), &Info) != 0) Info.st_mode = 0;  // a dangling link: neither file nor directory
    }
    IsDirectory = S_ISDIR(Info.st_mode);
    Walked = true;
  }
  Result.Components = Components;
  struct stat Info;
  Result.Exists = Walked || stat(HostPathOf(Root, Components).c_str(), &Info) == 0;
  return Result;
}

}  // namespace kapuhost
