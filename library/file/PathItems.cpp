// Path text: cutting the last item and collapsing "." and ".." items in place.
#include "library/debug/DebugLib.h"
#include "library/file/FileLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"

namespace {

// Removes Count characters at Position, moving the rest (with its terminator) down.
VOID RemoveCharacters(CHAR16 *Position, UINTN Count) { MemCopy(Position, Position + Count, StrSize(Position + Count)); }

VOID ReplaceAll(CHAR16 *Path, const CHAR16 *Pattern, UINTN Removed) {
  for (CHAR16 *Found = StrStr(Path, Pattern); Found != nullptr; Found = StrStr(Path, Pattern)) {
    RemoveCharacters(Found, Removed);
  }
}

}  // namespace

extern "C" {

BOOLEAN PathDropLastItem(CHAR16 *Path) {
  ASSERT_NOT_NULL(Path);
  if (Path == nullptr) {
    return FALSE;
  }
  CHAR16 *CutAfter = nullptr;
  for (CHAR16 *Walker = Path; *Walker != 0; Walker++) {
    CHAR16 Next = Walker[1];
    if ((*Walker == u'\\' && Next != 0) || (*Walker == u':' && Next != u'\\' && Next != 0)) {
      CutAfter = Walker;
    }
  }
  if (CutAfter == nullptr) {
    return FALSE;
  }
  CutAfter[1] = 0;
  return TRUE;
}

CHAR16 *PathCollapseDots(CHAR16 *Path) {
  if (Path == nullptr) {
    return nullptr;
  }
  for (CHAR16 *Walker = Path; *Walker != 0; Walker++) {
    if (*Walker == u'/') {
      *Walker = u'\\';
    }
  }
  ReplaceAll(Path, u"\\\\", 1);   // "\\" -> "\"
  ReplaceAll(Path, u"\\.\\", 2);  // "\.\" -> "\"
  UINTN Length = StrLen(Path);
  if (Length > 1 && Path[Length - 2] == u'\\' && Path[Length - 1] == u'.') {
    Path[Length - 1] = 0;
  }

  // Each pass removes a ".." item and the item before it, so the path gets shorter every time.
  for (CHAR16 *Dots = StrStr(Path, u"\\.."); Dots != nullptr; Dots = StrStr(Path, u"\\..")) {
    CHAR16 After = Dots[3];
    if (After != u'\\' && After != 0) {
      break;  // a "..." (or longer) item: left as it is, and so is everything after it
    }
    CHAR16 *Rest = After == u'\\' ? Dots + 4 : nullptr;
    Dots[1] = 0;
    if (!PathDropLastItem(Path) && Path[0] != u'\\' && StrStr(Path, u":") == nullptr) {
      // A relative path's first item ("a\..\b"): nothing stays of it but the current directory.
      Path[0] = 0;
      if (Rest == nullptr || *Rest == 0) {
        StrCopySafe(Path, 2, u".");
        break;
      }
    }
    if (Rest != nullptr) {
      // Rest lies beyond the shortened path's end, so this copy moves it down.
      CHAR16 *End = Path + StrLen(Path);
      MemCopy(End, Rest, StrSize(Rest));
    }
  }
  return Path;
}

}  // extern "C"
