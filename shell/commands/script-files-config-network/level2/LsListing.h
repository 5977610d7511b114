// The pieces of ls below its handler: the directory lister, the path builder and the time-zone
// converter, with the option set one listing run carries.
//
//   LS_LISTING Run = {.RequiredAttributes = 0, .LetterCount = 0, .Recursive = FALSE, .Sfo = FALSE,
//                     .SfoHeaderShown = FALSE};
//   SHELL_STATUS Status = ListDirectory (&Run, u"FS0:\\", u"*.txt", NULL);   // top level
//
//   EFI_TIME Time = ...;               // a time in zone +60
//   ConvertFileTimeZone (&Time, 0);   // now the same moment in zone 0 (TimeZone kept as it was)
#pragma once

#include "Protocol/SimpleFileSystem.h"
#include "Shell/ShellStatus.h"
#include "Uefi/Uefi.h"

// The attribute bits ls filters by, and all of them together (what a bare -a asks for).
inline constexpr UINT64 kLsAttributeBits =
    EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_DIRECTORY | EFI_FILE_ARCHIVE;
static_assert(kLsAttributeBits == 0x37, "ls attribute letters");

// An EFI_TIME zone that says "local time, zone not known".
inline constexpr INT16 kLsUnspecifiedTimeZone = 0x07FF;

struct LS_LISTING {
  UINT64 RequiredAttributes;  // 0: hide hidden and system entries; else the -a mask
  UINTN LetterCount;          // valid letters given after -a
  BOOLEAN Recursive;          // -r
  BOOLEAN Sfo;                // -sfo
  BOOLEAN SfoHeaderShown;     // set by the lister once the ShellCommand and VolumeInfo records are out
};

extern "C" {

// Lists the entries of RootPath that match SearchPattern and, with Recursive, those of every
// subdirectory below it. FoundOne is NULL at the top level; the levels below share the flag of
// the top one through it. SHELL_SUCCESS, SHELL_OUT_OF_RESOURCES, SHELL_ABORTED (break requested)
// or, at the top level, SHELL_NOT_FOUND when no entry was shown. With Sfo the ShellCommand and
// VolumeInfo records come once per run, before the first level that matched anything.
SHELL_STATUS ListDirectory(LS_LISTING *Listing, const CHAR16 *RootPath, const CHAR16 *SearchPattern, BOOLEAN *FoundOne);

// A new pool string: Path made absolute against the current directory when it names no
// volume, dots collapsed and trailing '*' removed. NULL when memory runs out (or no current
// directory is known for a relative path).
CHAR16 *LsFullPath(const CHAR16 *Path);

// Moves Time (its TimeZone, minutes east of UTC) to the same moment in LocalTimeZone. Both zones
// must lie in -1440..1440 and the month in 1..12; Time->TimeZone itself is left as it was.
VOID ConvertFileTimeZone(EFI_TIME *Time, INT16 LocalTimeZone);

}  // extern "C"
