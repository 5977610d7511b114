// Private to map: listing the mappings of the devices and the map-list helpers.
#pragma once

#include "shell/commands/script-files-config-network/level2/Level2Internal.h"

extern "C" {

// Lists the mappings of every file system, then of every block device without one. Consist and
// Normal select devices with consistent names and with FSn:/BLKn: names; TypeFilter ("hd",
// "cd" or "fp", may be NULL) those with names of that kind; Specific (may be NULL) the device
// with that name. SHELL_INVALID_PARAMETER when nothing selects or the filter is unknown.
SHELL_STATUS ListMappings(BOOLEAN Verbose, BOOLEAN Consist, BOOLEAN Normal, const CHAR16 *TypeFilter, BOOLEAN Sfo,
                          const CHAR16 *Specific, BOOLEAN Header);
// Prints the line (and with Verbose the details) of one device. EFI_NOT_FOUND when the device
// has no map name or is not selected.
EFI_STATUS PrintOneMapping(BOOLEAN Verbose, BOOLEAN Consist, BOOLEAN Normal, const CHAR16 *TypeFilter, BOOLEAN Sfo,
                           const CHAR16 *Specific, EFI_HANDLE Handle);
// Walks the ';'-separated names of MapList for Target: with Pattern a wildcard match ignoring
// case, else an exact compare; with StripSuffix each name first loses its trailing digits and
// ':' characters. TRUE for a match, whose (unstripped) name goes to *Found (a new pool string)
// when Found is not NULL.
BOOLEAN SearchMapList(const CHAR16 *MapList, const CHAR16 *Target, CHAR16 **Found, BOOLEAN Pattern,
                      BOOLEAN StripSuffix);
// TRUE when the first Count characters of Text (all of them when it is shorter) are ASCII letters
// or digits.
BOOLEAN IsAlnumPrefix(const CHAR16 *Text, UINTN Count);
// Deletes the first map name of Handle's device that matches Name (wildcards). EFI_NOT_FOUND when
// the device has no map name or none matches.
EFI_STATUS RemoveDeviceMapping(const CHAR16 *Name, EFI_HANDLE Handle);

// A pool array of the handles with Protocol (LocateHandle, size query first); NULL with *Count 0
// when there are none. *Status gets the search's status.
EFI_HANDLE *MapHandlesWith(const EFI_GUID *Protocol, UINTN *Count, EFI_STATUS *Status);

}  // extern "C"
