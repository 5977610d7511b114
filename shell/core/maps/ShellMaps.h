// Maps: names ending in ':' (FS0:, BLK1:, consistent names) that stand for device paths, each
// with its own current directory, and the "path" search variable built from the file systems.
//
// The list is rebuilt by CmdLibCreateInitialMappings at start-up and by the map command. The
// shell core binds what the maps call: its shell protocol (GetEnv and SetEnv for "path" and
// "cwd"), the collation protocol that compares names (else the first Unicode collation 2
// protocol found) and, for tests, a stand-in for the consistent-name builder.
//
//   ShellMapsBind (&Bindings);
//   CmdLibCreateInitialMappings ();
//   SHELL_MAP_ENTRY *Fs0 = CmdLibFindMap (u"fs0:");      // Fs0->DevicePath, Fs0->MapName
//   ...
//   CmdLibFreeMaps ();
#pragma once

#include "Protocol/DevicePath.h"
#include "Protocol/Shell.h"
#include "Protocol/UnicodeCollation.h"
#include "Uefi/Uefi.h"

struct SHELL_MAP_ENTRY {
  LIST_NODE Link;
  EFI_DEVICE_PATH_PROTOCOL *DevicePath;  // own copy
  CHAR16 *MapName;                       // own copy, with its ':'
  CHAR16 *CurrentDirectoryPath;          // NULL until set
  UINT64 Flags;                          // 0
};

// Consistent names (FP, HD, CD... names that survive a reordering of devices): build the table
// of hardware-identity paths, name one device path against it, free the table. The shell's own
// are gShellConsistentNames (ConsistMapping* below).
struct SHELL_CONSISTENT_NAMES {
  EFI_STATUS (*BuildTable)(EFI_DEVICE_PATH_PROTOCOL ***Table);
  CHAR16 *(*MakeName)(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_DEVICE_PATH_PROTOCOL **Table);  // pool or NULL
  EFI_STATUS (*FreeTable)(EFI_DEVICE_PATH_PROTOCOL **Table);
};

struct SHELL_MAPS_BINDINGS {
  EFI_SHELL_PROTOCOL *Shell;                      // GetEnv, SetEnv
  EFI_UNICODE_COLLATION_PROTOCOL *Collation;      // NULL: locate a Unicode collation 2 protocol
  const SHELL_CONSISTENT_NAMES *ConsistentNames;  // NULL: gShellConsistentNames
};

extern "C" {

VOID ShellMapsBind(const SHELL_MAPS_BINDINGS *Bindings);

// The map list, in creation order (SHELL_MAP_ENTRY records linked through Link).
LIST_NODE *CmdLibMapList();
// The entry of the current directory, or NULL.
SHELL_MAP_ENTRY *CmdLibCurrentMapEntry();
VOID CmdLibSetCurrentMapEntry(SHELL_MAP_ENTRY *Entry);

// Appends an entry with copies of MapName and DevicePath; with AddToPath also appends
// MapName\efi\tools\, MapName\efi\boot\ and MapName\ to the volatile "path" variable.
EFI_STATUS CmdLibAddMapAndPath(const CHAR16 *MapName, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, BOOLEAN AddToPath);
// The first entry whose name equals MapName ignoring case, or NULL.
SHELL_MAP_ENTRY *CmdLibFindMap(const CHAR16 *MapName);
// A new 100-byte pool string "FS%d:" (file system) or "BLK%d:" (block device) with the next
// number of that kind; NULL when memory runs out.
CHAR16 *CmdLibNewDefaultMapName(BOOLEAN IsBlockDevice);
// Unlinks and frees one entry (its path, name and current directory); clears the current entry
// when it is this one.
VOID CmdLibDeleteMap(SHELL_MAP_ENTRY *Entry);
// Frees every entry.
VOID CmdLibFreeMaps();
// Rebuilds every map: FSn: (and a consistent name) for each file system and BLKn: for each block
// device, both in device-path text order, and "path" from the file systems. Keeps the current
// map when "cwd" names one that still exists. EFI_NOT_FOUND when there is no device at all.
EFI_STATUS CmdLibCreateInitialMappings();

// Consistent names. A name is the media prefix (F, FP, HD or CD), the position of the device's
// hardware-identity path (its controller) in the table, the values of its device-path nodes
// written alternately in letters and digits, and ':' (for example HD0a65535a1:).
//
//   EFI_DEVICE_PATH_PROTOCOL **Table;
//   if (!EFI_ERROR (ConsistMappingBuildTable (&Table))) {
//     CHAR16 *Name = ConsistMappingMakeName (DevicePath, Table);   // pool, or NULL
//     ...
//     ConsistMappingFreeTable (Table);
//   }
//
// The table holds the distinct hardware-identity paths of every block device and file system,
// sorted by their text forms, ending with NULL (empty when the handles cannot be listed).
// EFI_OUT_OF_RESOURCES when the array cannot be allocated (Table is then not written).
EFI_STATUS ConsistMappingBuildTable(EFI_DEVICE_PATH_PROTOCOL ***Table);
// The name of DevicePath, or NULL when its controller is not in the table, a USB device has no
// USB I/O interface, or memory runs out.
CHAR16 *ConsistMappingMakeName(EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_DEVICE_PATH_PROTOCOL **Table);
EFI_STATUS ConsistMappingFreeTable(EFI_DEVICE_PATH_PROTOCOL **Table);
extern const SHELL_CONSISTENT_NAMES gShellConsistentNames;

// What the shell protocol's map and current-directory members do (the protocol adds its own
// argument checks and string lifetimes around them).
// The stored device path of the map (a ':' is added when missing): not a copy; NULL when unmapped.
const EFI_DEVICE_PATH_PROTOCOL *ShellMapsDevicePathFromMap(const CHAR16 *Mapping);
// Every map name whose device path has the same text as *DevicePath, joined by ';' (new pool
// string), or NULL. When one matched, *DevicePath moves to the end node of its first instance.
CHAR16 *ShellMapsMapFromDevicePath(EFI_DEVICE_PATH_PROTOCOL **DevicePath);
// A new device path: the volume of the path's map and a file node for the rest ("\" for the
// volume root). A path without a map name is taken relative to "cwd". NULL on any failure.
EFI_DEVICE_PATH_PROTOCOL *ShellMapsDevicePathFromFilePath(const CHAR16 *Path);
// A new shell path: the first map of the path's volume, then the names of its file nodes. NULL
// when the volume is not mapped or another kind of node follows.
CHAR16 *ShellMapsFilePathFromDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
// DevicePath NULL: deletes the map (EFI_NOT_FOUND when there is none). Otherwise maps Mapping
// (ending in ':') to a file system or block device, replacing a map of that name.
EFI_STATUS ShellMapsSetMap(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const CHAR16 *Mapping);
// A new pool string: the map name followed by its current directory, or (no mapping) a copy of
// "cwd". NULL when nothing is mapped or the mapping is unknown.
CHAR16 *ShellMapsGetCurDir(const CHAR16 *FileSystemMapping);
// Without FileSystem: Directory may start with a map name, which becomes the current map; the
// directory part (not a bare "fs1:") replaces that map's current directory. With FileSystem:
// Directory (no map name) becomes that map's current directory, from its root. "cwd" follows
// the current map.
EFI_STATUS ShellMapsSetCurDir(const CHAR16 *FileSystem, const CHAR16 *Directory);

}  // extern "C"
