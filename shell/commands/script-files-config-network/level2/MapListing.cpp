// map's listing: one line per device with its first name, its other names and its device path,
// selected by name, by kind of name or by medium.
#include "Level2Strings.h"
#include "Protocol/BlockIo.h"
#include "Protocol/SimpleFileSystem.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/script-files-config-network/level2/MapCommand.h"
#include "shell/core/handle-parsing/HandleParsing.h"
#include "shell/core/registry/CommandRegistry.h"

namespace {

// Patterns of the names consistent naming gives, in the order a device's display name is chosen.
constexpr const CHAR16 *kConsistentNamePatterns[] = {u"HD*", u"CD*", u"FP*", u"F*"};

// Patterns that make a device pass a listing of consistent names (names stripped of their digits).
constexpr const CHAR16 *kConsistentSelectPatterns[] = {u"HD*", u"CD*", u"F*", u"FP*"};

// MediaTypeMessage compares this with bytes 6 and 7 of an ACPI node, which are the upper half of
// its 32-bit HID field.
constexpr UINT16 kFloppyAcpiId = 0x0604;

BOOLEAN IsDigit(CHAR16 Char) { return Char >= u'0' && Char <= u'9'; }

// A new pool copy of Count characters of Text.
CHAR16 *CopyOf(const CHAR16 *Text, UINTN Count) {
  // The zeroed extra character is the terminator, so a Count of 0 gives an empty string rather
  // than null; the caller frees the copy.
  CHAR16 *Copy = (CHAR16 *)PoolAllocateZeroed((Count + 1) * sizeof(CHAR16));
  if (Copy != nullptr) {
    MemCopy(Copy, Text, Count * sizeof(CHAR16));
  }
  return Copy;
}

// Length of the name that starts at Text (up to ';' or the end).
UINTN NameLength(const CHAR16 *Text) {
  UINTN Length = 0;
  while (Text[Length] != 0 && Text[Length] != u';') {
    Length++;
  }
  return Length;
}

// Names are matched after their trailing digits and colon are cut, so "FS0:" is tested as "FS" and
// fits F*.
BOOLEAN MatchesAnyConsistentPattern(const CHAR16 *MapList) {
  for (const CHAR16 *Pattern : kConsistentSelectPatterns) {
    if (SearchMapList(MapList, Pattern, nullptr, TRUE, TRUE)) {
      return TRUE;
    }
  }
  return FALSE;
}

// A Specific name replaces the Consist and Normal tests, while FilterPattern is a further way to
// pass and not a restriction. With a type filter alone, both flags are FALSE and the filter
// decides.
BOOLEAN PassesSelection(const CHAR16 *MapList, BOOLEAN Consist, BOOLEAN Normal, const CHAR16 *FilterPattern,
                        const CHAR16 *Specific) {
  BOOLEAN Passes = FALSE;
  if (Specific != nullptr) {
    // Map names end in a colon, so "fs0" is looked up as "fs0:" and "fs0:" is left alone. The test
    // for an empty string comes first because the index StrLen - 1 would otherwise wrap around.
    BOOLEAN HasColon = Specific[0] != 0 && Specific[StrLen(Specific) - 1] == u':';
    CHAR16 *Wanted = PoolAppendPrint(nullptr, HasColon ? u"%s" : u"%s:", Specific);
    if (Wanted == nullptr) {
      return FALSE;
    }
    // The suffix stays on here, since Wanted ends in a colon that a stripped name could not match.
    Passes = SearchMapList(MapList, Wanted, nullptr, TRUE, FALSE);
    PoolFree(Wanted);
  } else {
    // Default names are compared whole after stripping: "FS12:" becomes "FS" and "BLK3:" becomes
    // "BLK". A consistent name such as "HD0a0b:" loses just its colon.
    Passes = (Consist && MatchesAnyConsistentPattern(MapList)) ||
             (Normal && (SearchMapList(MapList, u"FS", nullptr, FALSE, TRUE) ||
                         SearchMapList(MapList, u"BLK", nullptr, FALSE, TRUE)));
  }
  if (!Passes && FilterPattern != nullptr) {
    Passes = SearchMapList(MapList, FilterPattern, nullptr, TRUE, TRUE);
  }
  return Passes;
}

// MapList without the first of its names (after the first one) that equals Name.
CHAR16 *ListWithout(const CHAR16 *MapList, const CHAR16 *Name) {
  CHAR16 *Result = CopyOf(u"", 0);
  BOOLEAN Skipped = FALSE;
  BOOLEAN First = TRUE;
  for (const CHAR16 *Item = MapList; Result != nullptr && *Item != 0;) {
    UINTN Length = NameLength(Item);
    // Comparing the lengths first keeps a name that merely begins with the same characters from
    // being dropped.
    BOOLEAN Drop = !First && !Skipped && Length == StrLen(Name) && StrnCompare(Item, Name, Length) == 0;
    if (Drop) {
      Skipped = TRUE;
    } else {
      CHAR16 *Part = CopyOf(Item, Length);
      CHAR16 *Longer = Part == nullptr ? nullptr : PoolAppendPrint(Result, *Result != 0 ? u";%s" : u"%s", Part);
      if (Part != nullptr) {
        PoolFree(Part);
      }
      // The lengthened text is a separate allocation, so the old one is released whether or not
      // the append worked. After a failure Result is null, which ends the loop and is handed to
      // the caller.
      PoolFree(Result);
      Result = Longer;
    }
    First = FALSE;
    Item += Length;
    if (*Item == u';') {
      Item++;
    }
  }
  return Result;
}

// The result points into MapList and must not be freed. For a list with a single name it is the
// empty string at the end, not null.
const CHAR16 *SkipFirstName(const CHAR16 *MapList) {
  const CHAR16 *Rest = MapList + NameLength(MapList);
  return *Rest == u';' ? Rest + 1 : Rest;
}

// Returns a string ID for the first node that identifies the medium; nodes of other kinds are
// passed over until the end node is reached.
UINTN MediaTypeMessage(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath;; Node = DevicePathNodeNext(Node)) {
    // A node shorter than its own header cannot lead to a next node: with a length of 0 the walk
    // would stay on it forever.
    if (IsDevicePathEnd(Node) || DevicePathNodeSize(Node) < END_DEVICE_PATH_LENGTH) {
      return STR_MAP_MEDIA_UNKNOWN;
    }
    const UINT8 *Bytes = (const UINT8 *)Node;
    // The size test makes sure bytes 6 and 7 belong to the node. They are joined low byte first,
    // so 04 06 reads as 0x0604, and reading single bytes needs no alignment.
    if (DevicePathType(Node) == ACPI_DEVICE_PATH && DevicePathNodeSize(Node) >= 8 &&
        (UINT16)(Bytes[6] | (Bytes[7] << 8)) == kFloppyAcpiId) {
      return STR_MAP_MEDIA_FLOPPY;
    }
    if (DevicePathType(Node) == MEDIA_DEVICE_PATH && DevicePathSubType(Node) == MEDIA_HARDDRIVE_DP) {
      return STR_MAP_MEDIA_HARDDISK;
    }
    if (DevicePathType(Node) == MEDIA_DEVICE_PATH && DevicePathSubType(Node) == MEDIA_CDROM_DP) {
      return STR_MAP_MEDIA_CDROM;
    }
  }
}

// Removable media sit behind SCSI or USB: the first messaging node tells.
BOOLEAN IsRemovable(const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = DevicePath;
       !IsDevicePathEnd(Node) && DevicePathNodeSize(Node) >= END_DEVICE_PATH_LENGTH; Node = DevicePathNodeNext(Node)) {
    // The walk ends at this node whatever its subtype, so a USB or SCSI node further along the
    // path has no influence.
    if (DevicePathType(Node) == MESSAGING_DEVICE_PATH) {
      return DevicePathSubType(Node) == MSG_SCSI_DP || DevicePathSubType(Node) == MSG_USB_DP;
    }
  }
  return FALSE;
}

EFI_STATUS PrintVerbose(EFI_HANDLE Handle, const EFI_DEVICE_PATH_PROTOCOL *DevicePath, const CHAR16 *Name) {
  // The media text is a pool copy released below, whereas the current directory is borrowed from
  // the shell and is not freed. Either may be null and is then printed as empty text.
  CHAR16 *Media = CmdLibGroupString(MediaTypeMessage(DevicePath));
  const CHAR16 *CurrentDirectory = ShellLibGetCurDir(Name);
  EFI_STATUS Status =
      CmdLibPrint(STR_MAP_ENTRY_VERBOSE, IndexFromHandle(Handle), Media != nullptr ? Media : u"",
                  IsRemovable(DevicePath) ? u"Yes" : u"No", CurrentDirectory != nullptr ? CurrentDirectory : u"");
  if (Media != nullptr) {
    PoolFree(Media);
  }
  return Status;
}

// TEST_PROTOCOL just asks whether the handle carries the protocol. It needs no interface pointer
// and leaves nothing to close.
BOOLEAN CannotOpenFileSystem(EFI_HANDLE Handle) {
  return EFI_ERROR(gBS->OpenProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, nullptr, gImageHandle, nullptr,
                                     EFI_OPEN_PROTOCOL_TEST_PROTOCOL));
}

}  // namespace

extern "C" {

// The check stops at the end of Text, so a text shorter than Count passes if its characters do,
// and an empty one passes as well.
BOOLEAN IsAlnumPrefix(const CHAR16 *Text, UINTN Count) {
  for (UINTN Index = 0; Index < Count && Text[Index] != 0; Index++) {
    CHAR16 Char = Text[Index];
    if (!IsDigit(Char) && !(Char >= u'a' && Char <= u'z') && !(Char >= u'A' && Char <= u'Z')) {
      return FALSE;
    }
  }
  return TRUE;
}

// Walks the names in order and stops at the first match. Found, when given, receives a pool copy
// that the caller frees; without a match it is left untouched, so callers set it to null
// beforehand. Running out of memory gives FALSE, the same as no match.
BOOLEAN SearchMapList(const CHAR16 *MapList, const CHAR16 *Target, CHAR16 **Found, BOOLEAN Pattern,
                      BOOLEAN StripSuffix) {
  if (MapList == nullptr || Target == nullptr) {
    return FALSE;
  }
  for (const CHAR16 *Item = MapList; *Item != 0;) {
    UINTN Length = NameLength(Item);
    CHAR16 *Name = CopyOf(Item, Length);
    if (Name == nullptr) {
      return FALSE;
    }
    if (StripSuffix) {
      // Cuts digits and colons from the end until another character is met: "FS12:" becomes "FS",
      // but "HD0a0b:" stops at "HD0a0b" because of the b.
      for (UINTN End = StrLen(Name); End > 0 && (IsDigit(Name[End - 1]) || Name[End - 1] == u':'); End--) {
        Name[End - 1] = 0;
      }
    }
    BOOLEAN Match = Pattern ? CmdLibMatchName(Name, Target) : StrCompare(Name, Target) == 0;
    PoolFree(Name);
    if (Match) {
      // The copy is taken from Item and not from the stripped Name, so the caller gets the name
      // with its digits and colon.
      if (Found != nullptr) {
        *Found = CopyOf(Item, Length);
      }
      return Found == nullptr || *Found != nullptr;
    }
    Item += Length;
    if (*Item == u';') {
      Item++;
    }
  }
  return FALSE;
}

// Count stays 0 on every failure, so callers can loop over the result without testing it for null.
// A returned array belongs to the caller.
EFI_HANDLE *MapHandlesWith(const EFI_GUID *Protocol, UINTN *Count, EFI_STATUS *Status) {
  *Count = 0;
  UINTN Size = 0;
  *Status = gBS->LocateHandle(ByProtocol, Protocol, nullptr, &Size, nullptr);
  // The first call passes no buffer and exists to learn the size. Any other status means there is
  // no array to fetch, for example when no handle has the protocol.
  if (*Status != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  EFI_HANDLE *Handles = (EFI_HANDLE *)PoolAllocateZeroed(Size);
  if (Handles == nullptr) {
    *Status = EFI_OUT_OF_RESOURCES;
    return nullptr;
  }
  *Status = gBS->LocateHandle(ByProtocol, Protocol, nullptr, &Size, Handles);
  if (EFI_ERROR(*Status)) {
    PoolFree(Handles);
    return nullptr;
  }
  *Count = Size / sizeof(EFI_HANDLE);
  return Handles;
}

// EFI_NOT_FOUND means the device has no path, has no mapping or was not selected, and ListMappings
// simply goes on. EFI_OUT_OF_RESOURCES makes it stop.
EFI_STATUS PrintOneMapping(BOOLEAN Verbose, BOOLEAN Consist, BOOLEAN Normal, const CHAR16 *TypeFilter, BOOLEAN Sfo,
                           const CHAR16 *Specific, EFI_HANDLE Handle) {
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = DevicePathOfHandle(Handle);
  if (DevicePath == nullptr) {
    return EFI_NOT_FOUND;
  }
  // GetMapFromDevicePath moves the pointer it is given along the path, so it gets a copy;
  // DevicePath must still point to the start for the text and the verbose line.
  EFI_DEVICE_PATH_PROTOCOL *Walk = DevicePath;
  const CHAR16 *MapList = BoundShellProtocol->GetMapFromDevicePath(&Walk);
  if (MapList == nullptr) {
    return EFI_NOT_FOUND;
  }
  CHAR16 *FilterPattern = nullptr;
  if (TypeFilter != nullptr) {
    // The first two characters make the pattern, so "hd" gives "hd*". ListMappings has already
    // checked that both are there.
    FilterPattern = PoolAppendPrint(nullptr, u"%c%c*", (UINTN)TypeFilter[0], (UINTN)TypeFilter[1]);
    if (FilterPattern == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  BOOLEAN Selected = PassesSelection(MapList, Consist, Normal, FilterPattern, Specific);
  if (FilterPattern != nullptr) {
    PoolFree(FilterPattern);
  }
  if (!Selected) {
    return EFI_NOT_FOUND;
  }

  // The name shown first: the default name, or with consistent names only the first of those.
  CHAR16 *Name = nullptr;
  CHAR16 *Aliases = nullptr;
  // For the list "FS0:;HD0a0b:;BLK1:" the search starts behind "FS0:", finds "HD0a0b:" as the
  // display name and leaves "FS0:;BLK1:" as aliases. The pattern order decides when several names
  // would fit.
  if (Consist && !Normal && *SkipFirstName(MapList) != 0) {
    for (const CHAR16 *Pattern : kConsistentNamePatterns) {
      if (SearchMapList(SkipFirstName(MapList), Pattern, &Name, TRUE, FALSE)) {
        break;
      }
    }
    if (Name != nullptr) {
      Aliases = ListWithout(MapList, Name);
    }
  }
  // Without a consistent name to show, the list is split at its first separator. Name and Aliases
  // become pool copies in either case, so the cleanup below is the same.
  if (Name == nullptr) {
    Name = CopyOf(MapList, NameLength(MapList));
    Aliases = CopyOf(SkipFirstName(MapList), StrLen(SkipFirstName(MapList)));
  }
  CHAR16 *PathText = DevicePathToTextAlloc(DevicePath, TRUE, FALSE);
  // Name and Aliases are required, but a path that could not be turned into text is printed as
  // empty.
  EFI_STATUS Status = Name != nullptr && Aliases != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  if (!EFI_ERROR(Status)) {
    const CHAR16 *Text = PathText != nullptr ? PathText : u"";
    if (Sfo) {
      CmdLibPrint(STR_MAP_SFO_MAPPINGS, Name, Text, Consist ? u"" : Aliases);
    } else {
      CmdLibPrint(STR_MAP_ENTRY, Name, Aliases, Text);
      if (Verbose) {
        PrintVerbose(Handle, DevicePath, Name);
      }
    }
  }
  if (PathText != nullptr) {
    PoolFree(PathText);
  }
  if (Name != nullptr) {
    PoolFree(Name);
  }
  if (Aliases != nullptr) {
    PoolFree(Aliases);
  }
  return Status;
}

// Lists the handles with a file system first and then the block devices without one, so a device
// that has both protocols gets a single line.
SHELL_STATUS ListMappings(BOOLEAN Verbose, BOOLEAN Consist, BOOLEAN Normal, const CHAR16 *TypeFilter, BOOLEAN Sfo,
                          const CHAR16 *Specific, BOOLEAN Header) {
  if (!Consist && !Normal && TypeFilter == nullptr && Specific == nullptr) {
    CmdLibPrint(STR_GEN_TOO_FEW, u"map");
    return SHELL_INVALID_PARAMETER;
  }
  // Just the first two characters are compared, so longer words that begin with a known type pass
  // too.
  if (TypeFilter != nullptr && StrnCompare(TypeFilter, u"cd", 2) != 0 && StrnCompare(TypeFilter, u"hd", 2) != 0 &&
      StrnCompare(TypeFilter, u"fp", 2) != 0) {
    CmdLibPrint(STR_GEN_PARAM_INV, u"map", TypeFilter);
    return SHELL_INVALID_PARAMETER;
  }
  if (Header) {
    if (Sfo) {
      CmdLibPrint(STR_GEN_SFO_HEADER, u"map");
    } else {
      CmdLibPrint(STR_MAP_HEADER);
    }
  }

  BOOLEAN Printed = FALSE;
  EFI_STATUS Status = EFI_SUCCESS;
  UINTN Count = 0;
  EFI_STATUS SearchStatus;
  EFI_HANDLE *Handles = MapHandlesWith(&gEfiSimpleFileSystemProtocolGuid, &Count, &SearchStatus);
  // Not being selected is no reason to stop; the loop ends early for lack of memory alone, and
  // that status also keeps the second loop from starting.
  for (UINTN Index = 0; Index < Count && Status != EFI_OUT_OF_RESOURCES; Index++) {
    Status = PrintOneMapping(Verbose, Consist, Normal, TypeFilter, Sfo, Specific, Handles[Index]);
    Printed = Printed || !EFI_ERROR(Status);
  }
  if (Handles != nullptr) {
    PoolFree(Handles);
  }
  Handles = MapHandlesWith(&gEfiBlockIoProtocolGuid, &Count, &SearchStatus);
  for (UINTN Index = 0; Index < Count && Status != EFI_OUT_OF_RESOURCES; Index++) {
    if (CannotOpenFileSystem(Handles[Index])) {
      Status = PrintOneMapping(Verbose, Consist, Normal, TypeFilter, Sfo, Specific, Handles[Index]);
      Printed = Printed || !EFI_ERROR(Status);
    }
  }
  if (Handles != nullptr) {
    PoolFree(Handles);
  }
  if (Status == EFI_OUT_OF_RESOURCES) {
    CmdLibPrint(STR_GEN_OUT_MEM, u"map");
    return SHELL_OUT_OF_RESOURCES;
  }
  // A listing without matches prints a message but still returns SHELL_SUCCESS.
  if (!Printed) {
    // In place of the header line: one row up from the cursor (at the cursor on the top row).
    INTN Row = gST->ConOut->Mode->CursorRow > 0 ? gST->ConOut->Mode->CursorRow - 1 : -1;
    INTN Column = Row == -1 ? -1 : gST->ConOut->Mode->CursorColumn;
    if (Specific != nullptr) {
      CmdLibPrintAt(Column, Row, STR_MAP_NOF, u"map", Specific);
    } else {
      CmdLibPrintAt(Column, Row, STR_MAP_NF, u"map");
    }
  }
  return SHELL_SUCCESS;
}

}  // extern "C"
