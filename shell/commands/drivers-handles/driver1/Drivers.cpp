// drivers: one line per driver-binding handle, with its version, type, configuration and
// diagnostics support, the controllers it manages and the children it made.
#include "Driver1Strings.h"
#include "Protocol/DriverBinding.h"
#include "Protocol/DriverConfiguration.h"
#include "Protocol/DriverDiagnostics.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/Shell.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/drivers-handles/driver1/Driver1Commands.h"
#include "shell/commands/drivers-handles/driver1/Driver1Common.h"
#include "shell/commands/drivers-handles/handle-parsing/ProtocolDumpers.h"
#include "shell/core/handle-parsing/HandleParsing.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Lists the handles that carry the driver binding protocol, one printed line per handle.
// RunDrivers reads the options, picks the table or the -sfo format once, and for each handle lets
// FillRow gather the facts into a fresh DRIVER_ROW before printing it. The two texts in a row are
// pool strings that RunDrivers frees after the line is out. A break request ends the loop early
// but still passes through the common cleanup.
constexpr CHAR16 kDrivers[] = u"drivers";

// The initial values are what gets printed when a query fails: zero counts, version 0xFFFFFFFF, no
// support flags and empty texts. FillRow sets both texts whichever layout is in use, so both need
// freeing.
struct DRIVER_ROW {
  UINTN DeviceCount = 0;
  UINTN ChildCount = 0;
  UINT32 Version = 0xFFFFFFFF;
  BOOLEAN Configuration = FALSE;
  BOOLEAN Diagnostics = FALSE;
  CHAR16 *ImageText = nullptr;  // table: the image's user-interface name, else its path text
  CHAR16 *ImagePath = nullptr;  // -sfo: the image's shell path, else its full path text
};

// Goes from the driver handle to its binding and from there to ImageHandle, because one image may
// install several bindings on handles that do not carry the loaded image protocol themselves.
EFI_LOADED_IMAGE_PROTOCOL *ImageOfDriver(EFI_HANDLE Driver) {
  EFI_DRIVER_BINDING_PROTOCOL *Binding = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL *Image = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(Driver, &gEfiDriverBindingProtocolGuid, (VOID **)&Binding, gImageHandle, nullptr,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      EFI_ERROR(gBS->OpenProtocol(Binding->ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image, gImageHandle,
                                  nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return nullptr;
  }
  return Image;
}

// Joins the device's path and the image's file path into a new path, since FilePath alone does not
// say which device it is on. The joined path is freed here; the returned text belongs to the
// caller.
CHAR16 *ImagePathForSfo(const EFI_LOADED_IMAGE_PROTOCOL *Image) {
  EFI_DEVICE_PATH_PROTOCOL *Whole = DevicePathAppend(DevicePathOfHandle(Image->DeviceHandle), Image->FilePath);
  if (Whole == nullptr) {
    return nullptr;
  }
  CHAR16 *Text = nullptr;
  if (BoundShellProtocol != nullptr && BoundShellProtocol->GetFilePathFromDevicePath != nullptr) {
    Text = BoundShellProtocol->GetFilePathFromDevicePath(Whole);
  }
  // The shell has no path of its own for a device without a mapping, so the device path text
  // stands in.
  if (Text == nullptr) {
    Text = DevicePathToTextAlloc(Whole, TRUE, TRUE);
  }
  PoolFree(Whole);
  return Text;
}

// Expects a freshly initialised row: ChildCount is added to, and a query that fails leaves its
// field as it was.
VOID FillRow(EFI_HANDLE Driver, DRIVER_ROW *Row) {
  UINTN Count = 0;
  EFI_HANDLE *Controllers = nullptr;
  if (!EFI_ERROR(CollectRelatedHandles(Driver, nullptr, HANDLE_REL_MASK_CONTROLLERS, &Count, &Controllers))) {
    Row->DeviceCount = Count;
    for (UINTN Index = 0; Index < Count; Index++) {
      UINTN Children = 0;
      // A null array argument asks for the number alone, so there is nothing to free. Children are
      // summed over controllers: two controllers with 3 and 1 children give DeviceCount 2 and
      // ChildCount 4.
      if (!EFI_ERROR(CollectRelatedHandles(Driver, Controllers[Index], HANDLE_REL_MASK_CHILDREN, &Children, nullptr))) {
        Row->ChildCount += Children;
      }
    }
    PoolFree(Controllers);
  }
  EFI_DRIVER_BINDING_PROTOCOL *Binding = nullptr;
  if (!EFI_ERROR(gBS->OpenProtocol(Driver, &gEfiDriverBindingProtocolGuid, (VOID **)&Binding, gImageHandle, nullptr,
                                   EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    Row->Version = Binding->Version;
  }
  // Either version counts, as dh -d tells it.
  Row->Configuration = Driver1HasProtocol(Driver, &gEfiDriverConfigurationProtocolGuid) ||
                       Driver1HasProtocol(Driver, &gEfiDriverConfiguration2ProtocolGuid);
  Row->Diagnostics = Driver1HasProtocol(Driver, &gEfiDriverDiagnostics2ProtocolGuid) ||
                     Driver1HasProtocol(Driver, &gEfiDriverDiagnosticsProtocolGuid);
  const EFI_LOADED_IMAGE_PROTOCOL *Image = ImageOfDriver(Driver);
  if (Image != nullptr) {
    Row->ImageText = LoadedImageUserInterfaceName(Image);
    if (Row->ImageText == nullptr) {
      Row->ImageText = DevicePathToTextAlloc(Image->FilePath, TRUE, TRUE);
    }
    Row->ImagePath = ImagePathForSfo(Image);
  }
}

// A count for the table: "-" for none, else in full.
VOID CountText(UINTN Count, CHAR16 (&Text)[24]) {
  if (Count == 0) {
    Text[0] = u'-';
    Text[1] = u'\0';
  } else {
    // Text is a reference to the array, so sizeof gives the whole buffer, 48 bytes, and not the
    // size of a pointer.
    UnicodeBufferPrint(Text, sizeof(Text), u"%d", Count);
  }
}

// drivers [-l Language] [-sfo]
SHELL_STATUS RunDrivers(const SHELL_COMMAND_CALL *Call) {
  CHAR8 *Language = nullptr;
  if (!Driver1LanguageOption(Call->Package, kDrivers, &Language)) {
    return SHELL_INVALID_PARAMETER;
  }
  const BOOLEAN Sfo = ShellLibArgFlag(Call->Package, u"-sfo");
  if (Sfo) {
    CmdLibPrint(STR_GEN_SFO_HEADER, kDrivers);
  } else {
    CmdLibPrint(STR_DRIVERS_HEADER_LINES);
  }
  // Format is a pool string freed at the end. If it is null the loop below does not run, and the
  // other buffers are still released.
  CHAR16 *Format = CmdLibGroupString(Sfo ? STR_DRIVERS_ITEM_LINE_SFO : STR_DRIVERS_ITEM_LINE);
  SHELL_STATUS Result = SHELL_SUCCESS;
  EFI_HANDLE *Drivers = GetHandlesWithProtocol(&gEfiDriverBindingProtocolGuid);
  for (UINTN Index = 0; Format != nullptr && Drivers != nullptr && Drivers[Index] != nullptr; Index++) {
    DRIVER_ROW Row;
    FillRow(Drivers[Index], &Row);
    const CHAR16 *Name = DriverNameOfHandle(Drivers[Index], Language);
    // Children are tested first because a driver that made children normally manages devices too.
    // With 2 devices and 4 children the type is B, with 2 devices and none it is D, and with
    // neither it is '?'.
    const CHAR16 Type = Row.ChildCount > 0 ? u'B' : (Row.DeviceCount > 0 ? u'D' : u'?');
    if (Sfo) {
      // This format takes the two counts as numbers, while the table format takes them as strings,
      // so the argument lists cannot be swapped between the formats.
      ShellLibPrintAt(-1, -1, Format, IndexFromHandle(Drivers[Index]), Row.Version, Type,
                      Row.Configuration ? u'Y' : u'N', Row.Diagnostics ? u'Y' : u'N', Row.DeviceCount, Row.ChildCount,
                      Name != nullptr ? Name : u"", Row.ImagePath != nullptr ? Row.ImagePath : u"");
    } else {
      CHAR16 Devices[24], Children[24], Cut[36] = {};
      CountText(Row.DeviceCount, Devices);
      CountText(Row.ChildCount, Children);
      if (Name != nullptr) {
        // At most 35 characters are copied, which leaves the last of the 36 places for the
        // terminator; a longer name is cut to keep the column width.
        StrCopyNSafe(Cut, ARRAY_SIZE(Cut), Name, 35);
      }
      ShellLibPrintAt(-1, -1, Format, IndexFromHandle(Drivers[Index]), Row.Version, Type,
                      Row.Configuration ? u'X' : u'-', Row.Diagnostics ? u'X' : u'-', Devices, Children, Cut,
                      Row.ImageText != nullptr ? Row.ImageText : u"");
    }
    if (Row.ImageText != nullptr) {
      PoolFree(Row.ImageText);
    }
    if (Row.ImagePath != nullptr) {
      PoolFree(Row.ImagePath);
    }
    // Checked after the row's texts are freed, so leaving the loop here leaks neither of them.
    if (ShellLibBreakRequested()) {
      Result = SHELL_ABORTED;
      break;
    }
  }
  if (Drivers != nullptr) {
    PoolFree(Drivers);
  }
  if (Format != nullptr) {
    PoolFree(Format);
  }
  if (Language != nullptr) {
    PoolFree(Language);
  }
  return Result;
}

constinit const SHELL_OPTION_ITEM mDriversOptions[] = {
    {u"-sfo", OptionFlag}, {u"-l", OptionValue}, {nullptr, OptionEnd}};

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellDriversCommand = {
    kDrivers, mDriversOptions, 0, 0, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDriver1Strings, RunDrivers};
