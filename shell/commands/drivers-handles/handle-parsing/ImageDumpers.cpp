// Dumpers of the loaded image, device paths, bus-specific driver overrides and the supported
// EFI version.
// The definitions below are the dumpers themselves, not weak stand-ins.
#define HANDLE_PARSING_DUMPER

#include "HandleParsingStrings.h"
#include "Protocol/DriverOverride.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/SupportedEfiSpecVersion.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/drivers-handles/handle-parsing/DumperSupport.h"
#include "shell/commands/drivers-handles/handle-parsing/ProtocolDumpers.h"

namespace {

// The fold visits the arguments from left to right and skips null ones, so callers can pass texts
// that could not be made.
template <typename... BLOCKS>
VOID FreeAll(BLOCKS *...Blocks) {
  ((Blocks != nullptr ? PoolFree(Blocks) : (void)0), ...);
}

// Shared by the two device path dumpers, which differ in the GUID they pass. The result is a pool
// string for the caller to free, or NULL when the protocol or its text cannot be had.
CHAR16 *DevicePathDump(EFI_HANDLE Handle, BOOLEAN Verbose, const EFI_GUID *Guid) {
  EFI_DEVICE_PATH_PROTOCOL *Path = (EFI_DEVICE_PATH_PROTOCOL *)DumperOpen(Handle, Guid);
  if (Path == nullptr) {
    return nullptr;
  }
  CHAR16 *Text = DevicePathToTextAlloc(Path, TRUE, TRUE);
  // The path is not read after this point; the steps below work on the converted text.
  gBS->CloseProtocol(Handle, Guid, gImageHandle, nullptr);
  if (Text == nullptr) {
    return nullptr;
  }
  CHAR16 *Result;
  const UINTN Length = StrLen(Text);
  if (Verbose) {
    Result = StringAppendPrint(nullptr, u"  %s", Text);
  } else if (Length > 30) {
    // Two dots and the last 28 characters make 30. A path of 39 characters is therefore printed
    // from its character 11 on.
    Result = StringAppendPrint(nullptr, u"..%s", Text + Length - 28);
  } else {
    // The converted text itself goes to the caller, so this branch must leave before the PoolFree
    // below, which serves the two branches that built a new string.
    return Text;
  }
  PoolFree(Text);
  return Result;
}

}  // namespace

extern "C" {

// The short form is a single string: the image's name if it has one, otherwise its file path. The
// verbose form puts the name line, when there is a name, before the main block of fields.
CHAR16 *DumpLoadedImageInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  auto *Image = (EFI_LOADED_IMAGE_PROTOCOL *)DumperOpen(TheHandle, &gEfiLoadedImageProtocolGuid);
  if (Image == nullptr) {
    return nullptr;
  }
  CHAR16 *Name = LoadedImageUserInterfaceName(Image);
  CHAR16 *Path = DevicePathToTextAlloc(Image->FilePath, TRUE, TRUE);
  if (!Verbose) {
    if (Name != nullptr) {
      // Name is handed to the caller, so the path is the one text left to release here.
      FreeAll(Path);
      return Name;
    }
    return Path;
  }
  CHAR16 *Text = nullptr;
  if (Name != nullptr && !DumperAppend(&Text, STR_LI_DUMP_NAME, Name)) {
    FreeAll(Name, Path);
    return nullptr;
  }
  CHAR8 *Pdb = ImagePdbFileName(Image->ImageBase, Image->ImageSize);
  CHAR16 *CodeType = MemoryTypeText(Image->ImageCodeType);
  CHAR16 *DataType = MemoryTypeText(Image->ImageDataType);
  // The arguments must keep the order of the placeholders in STR_LI_DUMP_MAIN. The formatted text
  // is a string of its own, which is why its five source strings can be freed right after.
  DumperAppend(&Text, STR_LI_DUMP_MAIN, (UINTN)Image->Revision, Image->ParentHandle, Image->SystemTable,
               Image->DeviceHandle, Path, Pdb, (UINTN)Image->LoadOptionsSize, Image->LoadOptions, Image->ImageBase,
               Image->ImageSize, CodeType, DataType, Image->Unload);
  FreeAll(Name, Path, Pdb, CodeType, DataType);
  return Text;
}

CHAR16 *DumpDevicePathInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  return DevicePathDump(TheHandle, Verbose, &gEfiDevicePathProtocolGuid);
}

CHAR16 *DumpImageDevicePathInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  return DevicePathDump(TheHandle, Verbose, &gEfiLoadedImageDevicePathProtocolGuid);
}

// Walks the driver's override list by giving GetDriver the image it returned last, until it
// answers with an error. There is no short form.
CHAR16 *DumpBusOverrideInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  if (!Verbose) {
    return nullptr;
  }
  auto *Override =
      (EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL *)DumperOpen(TheHandle, &gEfiBusSpecificDriverOverrideProtocolGuid);
  if (Override == nullptr) {
    return nullptr;
  }
  CHAR16 *Text = nullptr;
  // A null image asks GetDriver for the first entry.
  EFI_HANDLE Image = nullptr;
  // A driver that keeps answering the same image would loop: a handful of rounds is plenty.
  for (UINTN Round = 0; Round < 256 && !EFI_ERROR(Override->GetDriver(Override, &Image)); Round++) {
    EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
    // An image handle without the loaded image protocol ends the walk, and the entries gathered so
    // far are still returned.
    if (EFI_ERROR(gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded))) {
      break;
    }
    CHAR16 *Path = DevicePathToTextAlloc(Loaded->FilePath, TRUE, TRUE);
    const BOOLEAN Done = DumperAppend(&Text, STR_BSDO_DUMP_ENTRY, IndexFromHandle(Image), Path != nullptr ? Path : u"");
    FreeAll(Path);
    if (!Done) {
      return nullptr;
    }
  }
  return Text;
}

// Gives the same text in both forms, so Verbose is not looked at. HandleProtocol is used here,
// which needs no matching close.
CHAR16 *DumpSpecVersionInfo(EFI_HANDLE TheHandle, BOOLEAN Verbose) {
  EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL *Version = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(TheHandle, &gEfiDriverSupportedEfiVersionProtocolGuid, (VOID **)&Version)) ||
      Version == nullptr) {
    return nullptr;
  }
  // The size is in bytes: 60 bytes hold 30 characters, while "0x" with eight digits and the NUL
  // needs 11, or 22 bytes.
  CHAR16 *Text = (CHAR16 *)PoolAllocateZeroed(60);
  if (Text != nullptr) {
    UnicodeBufferPrint(Text, 60, u"0x%08x", (UINTN)Version->FirmwareVersion);
  }
  return Text;
}

// Named by the table of every dumper (DumperLinks.cpp), which links this file.
extern constinit const DUMP_PROTOCOL_INFO gImageDumpers[] = {DumpLoadedImageInfo,     DumpDevicePathInfo,
                                                             DumpImageDevicePathInfo, DumpBusOverrideInfo,
                                                             DumpSpecVersionInfo,     nullptr};

}  // extern "C"
