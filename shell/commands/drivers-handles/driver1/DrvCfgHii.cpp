// drvcfg's HII side: the package lists of a device exported to a file and imported back.
#include "Driver1Strings.h"
#include "Protocol/HiiConfigAccess.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/sort/SortLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/drivers-handles/driver1/Driver1Commands.h"
#include "shell/commands/drivers-handles/driver1/DrvCfgInternal.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/handle-parsing/HandleParsing.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Moves HII package lists between the firmware's HII database and a file. Import reads the whole
// file, checks every length in it, then replaces the lists of one given device, or matches each
// list to the database through the device paths it carries. Export sizes, fetches and writes the
// lists of one device, or of the whole database when no handle is given. The file holds raw lists
// back to back, so the walkers trust the lengths inside; HiiPackageListFileValid has to pass
// before ForEachPackage runs on the same bytes.
constexpr CHAR16 kDrvCfg[] = u"drvcfg";

// Copies the bytes rather than dereferencing a UINT32 pointer, because packages may have odd
// lengths and the fields after them can then be unaligned.
UINT32 ReadUint32(const UINT8 *Data) {
  UINT32 Value;
  MemCopy(&Value, Data, sizeof(Value));
  return Value;
}

// A package header: 24-bit length, 8-bit type.
UINT32 PackageLength(const UINT8 *Header) { return ReadUint32(Header) & 0xFFFFFF; }
// The type is the top byte of the same little-endian word: bytes 04 00 00 DF give length 4 and
// type 0xDF, EFI_HII_PACKAGE_END.
UINT8 PackageType(const UINT8 *Header) { return Header[3]; }

// A 16-byte GUID and a 32-bit length, 20 bytes in all; the first package starts right behind it.
constexpr UINTN kListHeaderSize = sizeof(EFI_HII_PACKAGE_LIST_HEADER);

// Calls Visit(Package) for every package of a well-formed list of Length bytes.
template <typename VISIT>
VOID ForEachPackage(const UINT8 *List, UINTN Length, VISIT Visit) {
  // Offset advances by the length found in the package, so a length of 0 would loop forever. Both
  // callers rule that out by validating the list first. Visit cannot stop the walk; a visitor that
  // is finished has to ignore the remaining packages itself.
  for (UINTN Offset = kListHeaderSize; Offset + 4 <= Length;) {
    const UINT8 *Package = List + Offset;
    if (PackageType(Package) == EFI_HII_PACKAGE_END) {
      return;
    }
    Visit(Package);
    Offset += PackageLength(Package);
  }
}

// The device path inside a device-path package, when the package holds a well-formed one.
const EFI_DEVICE_PATH_PROTOCOL *PathOfPackage(const UINT8 *Package) {
  const UINTN Length = PackageLength(Package);
  // The nodes begin after the 4-byte package header. The smallest package that yields a path is 8
  // bytes: at Offset 4 an end node of 4 bytes just fits.
  for (UINTN Offset = 4; Offset + 4 <= Length;) {
    const UINTN NodeLength = DevicePathNodeSize(Package + Offset);
    // A node shorter than its own 4-byte header could stall the walk, and one that runs past the
    // package would let later readers of the path leave the buffer.
    if (NodeLength < 4 || Offset + NodeLength > Length) {
      return nullptr;
    }
    if (IsDevicePathEnd(Package + Offset)) {
      return (const EFI_DEVICE_PATH_PROTOCOL *)(Package + 4);
    }
    Offset += NodeLength;
  }
  return nullptr;
}

// Buffer of a first-call-sized HII query; NULL when it fails.
EFI_HII_PACKAGE_LIST_HEADER *ExportLists(EFI_HII_DATABASE_PROTOCOL *Hii, EFI_HII_HANDLE Handle, UINTN *Size) {
  *Size = 0;
  // With a size of 0, EFI_BUFFER_TOO_SMALL is the answer that supplies the needed size. Any other
  // status, success included, leaves nothing to fetch.
  if (Hii->ExportPackageLists(Hii, Handle, Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  // The caller owns the buffer and releases it with PoolFree; Size then tells how many bytes of it
  // are used.
  auto *Buffer = (EFI_HII_PACKAGE_LIST_HEADER *)PoolAllocateZeroed(*Size);
  if (Buffer != nullptr && EFI_ERROR(Hii->ExportPackageLists(Hii, Handle, Size, Buffer))) {
    PoolFree(Buffer);
    Buffer = nullptr;
  }
  return Buffer;
}

// Prints its own message on failure, so callers only turn NULL into SHELL_NOT_FOUND.
EFI_HII_DATABASE_PROTOCOL *LocateHiiDatabase() {
  EFI_HII_DATABASE_PROTOCOL *Hii = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, (VOID **)&Hii))) {
    CmdLibPrint(STR_GEN_PROTOCOL_NF, kDrvCfg, u"EfiHiiDatabaseProtocol", &gEfiHiiDatabaseProtocolGuid);
    return nullptr;
  }
  return Hii;
}

}  // namespace

BOOLEAN HiiPackageListFileValid(const UINT8 *Data, UINTN Size) {
  if (Size == 0) {
    return FALSE;
  }
  for (UINTN ListOffset = 0; ListOffset < Size;) {
    // ListOffset is below Size here, so the subtraction cannot wrap. Comparing against what
    // remains also avoids adding a length from the file to an offset.
    if (Size - ListOffset < kListHeaderSize) {
      return FALSE;
    }
    const UINT8 *List = Data + ListOffset;
    const UINT32 Length = ReadUint32(List + sizeof(EFI_GUID));
    // The least a list can be is its header plus one end package: 20 + 4 = 24 bytes. There Offset
    // goes from 20 to 24, equals Length, and the list is accepted.
    if (Length < kListHeaderSize + 4 || Length > Size - ListOffset) {
      return FALSE;
    }
    BOOLEAN Ended = FALSE;
    for (UINTN Offset = kListHeaderSize; Offset < Length;) {
      if (Length - Offset < 4) {
        return FALSE;
      }
      const UINT32 PackageSize = PackageLength(List + Offset);
      if (PackageSize < 4 || PackageSize > Length - Offset) {
        return FALSE;
      }
      Offset += PackageSize;
      // Offset has already moved past the package, hence the step back to read its type. An end
      // package that leaves bytes behind it in the list is refused at once.
      if (PackageType(List + Offset - PackageSize) == EFI_HII_PACKAGE_END) {
        Ended = Offset == Length;
        if (!Ended) {
          return FALSE;
        }
      }
    }
    // Reached with Ended still FALSE when the packages fill the list exactly but the last one is
    // not an end package.
    if (!Ended) {
      return FALSE;
    }
    ListOffset += Length;
  }
  return TRUE;
}

EFI_STATUS FindHiiHandleForDevicePath(const EFI_DEVICE_PATH_PROTOCOL *DevicePath, EFI_HII_HANDLE *HiiHandle,
                                      EFI_HII_DATABASE_PROTOCOL *Hii) {
  *HiiHandle = nullptr;
  UINTN Size = 0;
  if (Hii->ListPackageLists(Hii, EFI_HII_PACKAGE_DEVICE_PATH, nullptr, &Size, nullptr) != EFI_BUFFER_TOO_SMALL) {
    return EFI_NOT_FOUND;
  }
  auto *Handles = (EFI_HII_HANDLE *)PoolAllocateZeroed(Size);
  if (Handles == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // On failure a Size of 0 makes the loop below run zero times, so the handles are still freed and
  // the result is EFI_NOT_FOUND.
  if (EFI_ERROR(Hii->ListPackageLists(Hii, EFI_HII_PACKAGE_DEVICE_PATH, nullptr, &Size, Handles))) {
    Size = 0;
  }
  // The first match wins: both loops test *HiiHandle and stop once it is set.
  for (UINTN Index = 0; Index < Size / sizeof(EFI_HII_HANDLE) && *HiiHandle == nullptr; Index++) {
    UINTN ListSize = 0;
    EFI_HII_PACKAGE_LIST_HEADER *Lists = ExportLists(Hii, Handles[Index], &ListSize);
    if (Lists == nullptr) {
      continue;
    }
    const UINT8 *Data = (const UINT8 *)Lists;
    // Exported data gets the same check as a file, since the walk below relies on its lengths. A
    // handle whose lists fail it is passed over.
    if (HiiPackageListFileValid(Data, ListSize)) {
      for (UINTN Offset = 0; Offset < ListSize && *HiiHandle == nullptr;) {
        const UINT32 Length = ReadUint32(Data + Offset + sizeof(EFI_GUID));
        ForEachPackage(Data + Offset, Length, [&](const UINT8 *Package) {
          if (PackageType(Package) != EFI_HII_PACKAGE_DEVICE_PATH || *HiiHandle != nullptr) {
            return;
          }
          const EFI_DEVICE_PATH_PROTOCOL *Path = PathOfPackage(Package);
          // The comparison takes the addresses of the path pointers, in the style of a sort
          // callback; 0 means the texts are equal.
          if (Path != nullptr && CompareDevicePathText(&Path, &DevicePath) == 0) {
            *HiiHandle = Handles[Index];
          }
        });
        Offset += Length;
      }
    }
    PoolFree(Lists);
  }
  PoolFree(Handles);
  return *HiiHandle != nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// A NULL Handle succeeds with a NULL HiiHandle, so success alone does not mean that a list was
// found. DrvCfgExport uses this to ask for the whole database.
EFI_STATUS HiiHandleOfDevice(EFI_HANDLE Handle, EFI_HII_HANDLE *HiiHandle, EFI_HII_DATABASE_PROTOCOL *Hii) {
  if (Hii == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *HiiHandle = nullptr;
  if (Handle == nullptr) {
    return EFI_SUCCESS;
  }
  EFI_DEVICE_PATH_PROTOCOL *Path = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(Handle, &gEfiDevicePathProtocolGuid, (VOID **)&Path, gImageHandle, nullptr,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      Path == nullptr) {
    return EFI_NOT_FOUND;
  }
  return FindHiiHandleForDevicePath(Path, HiiHandle, Hii);
}

SHELL_STATUS DrvCfgImport(EFI_HANDLE Handle, const CHAR16 *FileName) {
  SHELL_FILE_HANDLE File = nullptr;
  if (EFI_ERROR(ShellLibOpenFileByName(FileName, &File, EFI_FILE_MODE_READ, 0))) {
    CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kDrvCfg, FileName);
    return SHELL_DEVICE_ERROR;
  }
  EFI_HII_DATABASE_PROTOCOL *Hii = LocateHiiDatabase();
  if (Hii == nullptr) {
    ShellLibCloseFile(&File);
    return SHELL_NOT_FOUND;
  }
  UINT64 FileSize = 0;
  UINT8 *Data = nullptr;
  UINTN Size = 0;
  // Empty files and files of 0x40000000 bytes or more are not read; Data stays NULL and the check
  // below reports them as a read failure.
  if (!EFI_ERROR(ShellLibGetFileSize(File, &FileSize)) && FileSize > 0 && FileSize < 0x40000000) {
    Size = (UINTN)FileSize;
    Data = (UINT8 *)PoolAllocateZeroed(Size);
    if (Data != nullptr && EFI_ERROR(ShellLibReadFile(File, &Size, Data))) {
      PoolFree(Data);
      Data = nullptr;
    }
  }
  ShellLibCloseFile(&File);
  // The whole file is checked before anything is updated: lengths that run past their list or
  // the file, and lists without an end package, are refused.
  if (Data == nullptr || Size != FileSize || !HiiPackageListFileValid(Data, Size)) {
    CmdLibPrint(STR_GEN_READ_FAIL, kDrvCfg, FileName);
    if (Data != nullptr) {
      PoolFree(Data);
    }
    return SHELL_DEVICE_ERROR;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  // With a handle the target comes from the device's own path, not from the paths stored in the
  // file.
  if (Handle != nullptr) {
    EFI_HII_HANDLE HiiHandle = nullptr;
    if (EFI_ERROR(HiiHandleOfDevice(Handle, &HiiHandle, Hii)) || HiiHandle == nullptr) {
      CmdLibPrint(STR_GEN_HANDLE_NOT, kDrvCfg, IndexFromHandle(Handle), u"Device");
      Result = SHELL_DEVICE_ERROR;
    } else {
      EFI_STATUS Status = Hii->UpdatePackageList(Hii, HiiHandle, (const EFI_HII_PACKAGE_LIST_HEADER *)Data);
      if (EFI_ERROR(Status)) {
        CmdLibPrint(STR_GEN_UEFI_FUNC_WARN, kDrvCfg, u"HiiDatabase->UpdatePackageList", Status);
        Result = SHELL_DEVICE_ERROR;
      }
    }
  } else {
    // Result doubles as the stop flag: once an update fails, no further list is started, and the
    // visitor ignores the packages left in the current one. Lists updated before that stay
    // updated.
    for (UINTN Offset = 0; Offset < Size && Result == SHELL_SUCCESS;) {
      const UINT8 *List = Data + Offset;
      const UINT32 Length = ReadUint32(List + sizeof(EFI_GUID));
      ForEachPackage(List, Length, [&](const UINT8 *Package) {
        if (Result != SHELL_SUCCESS || PackageType(Package) != EFI_HII_PACKAGE_DEVICE_PATH) {
          return;
        }
        const EFI_DEVICE_PATH_PROTOCOL *Path = PathOfPackage(Package);
        EFI_HII_HANDLE HiiHandle = nullptr;
        // A path unknown to this database is reported and skipped without touching Result, so the
        // other lists in the file still get their turn.
        if (Path == nullptr || EFI_ERROR(FindHiiHandleForDevicePath(Path, &HiiHandle, Hii))) {
          CHAR16 *Text = Path != nullptr ? DevicePathToTextAlloc(Path, TRUE, TRUE) : nullptr;
          CmdLibPrint(STR_DRVCFG_IN_FILE_NF, Text != nullptr ? Text : u"");
          if (Text != nullptr) {
            PoolFree(Text);
          }
          return;
        }
        EFI_STATUS Status = Hii->UpdatePackageList(Hii, HiiHandle, (const EFI_HII_PACKAGE_LIST_HEADER *)List);
        if (EFI_ERROR(Status)) {
          CmdLibPrint(STR_GEN_UEFI_FUNC_WARN, kDrvCfg, u"HiiDatabase->UpdatePackageList", Status);
          Result = SHELL_DEVICE_ERROR;
          return;
        }
        // LocateDevicePath moves the pointer it is given along the path, so it gets a separate
        // variable. Path points into Data, which must therefore live until the walk is over.
        EFI_DEVICE_PATH_PROTOCOL *Remaining = (EFI_DEVICE_PATH_PROTOCOL *)Path;
        EFI_HANDLE Device = nullptr;
        gBS->LocateDevicePath(&gEfiHiiConfigAccessProtocolGuid, &Remaining, &Device);
        CmdLibPrint(STR_DRVCFG_DONE_HII, IndexFromHandle(Device));
      });
      Offset += Length;
    }
  }
  PoolFree(Data);
  if (Result == SHELL_SUCCESS) {
    CmdLibPrint(STR_DRVCFG_COMP);
  }
  return Result;
}

SHELL_STATUS DrvCfgExport(EFI_HANDLE Handle, const CHAR16 *FileName) {
  SHELL_FILE_HANDLE File = nullptr;
  if (EFI_ERROR(ShellLibOpenFileByName(FileName, &File, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE,
                                       0))) {
    CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kDrvCfg, FileName);
    return SHELL_DEVICE_ERROR;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  EFI_HII_DATABASE_PROTOCOL *Hii = LocateHiiDatabase();
  EFI_HII_HANDLE HiiHandle = nullptr;
  if (Hii == nullptr) {
    Result = SHELL_NOT_FOUND;
  } else if (EFI_ERROR(HiiHandleOfDevice(Handle, &HiiHandle, Hii))) {
    CmdLibPrint(STR_GEN_HANDLE_NOT, kDrvCfg, IndexFromHandle(Handle), u"Device");
    Result = SHELL_DEVICE_ERROR;
  } else {
    UINTN Size = 0;
    // A NULL HiiHandle, the outcome for a NULL Handle, makes the database export all its package
    // lists in one buffer.
    EFI_HII_PACKAGE_LIST_HEADER *Lists = ExportLists(Hii, HiiHandle, &Size);
    if (Lists == nullptr || EFI_ERROR(ShellLibWriteFile(File, &Size, Lists))) {
      CmdLibPrint(STR_GEN_WRITE_FAIL, kDrvCfg, FileName);
      Result = SHELL_DEVICE_ERROR;
    }
    if (Lists != nullptr) {
      PoolFree(Lists);
    }
  }
  ShellLibCloseFile(&File);
  if (Result == SHELL_SUCCESS) {
    CmdLibPrint(STR_DRVCFG_COMP);
  }
  return Result;
}
