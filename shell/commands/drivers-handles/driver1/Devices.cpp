// devices (one line per controller) and devtree (the controllers as a tree from each root).
#include "Driver1Strings.h"
#include "Protocol/DriverBinding.h"
#include "Protocol/DriverConfiguration.h"
#include "Protocol/DriverDiagnostics.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/Shell.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "shell/commands/drivers-handles/driver1/Driver1Commands.h"
#include "shell/commands/drivers-handles/driver1/Driver1Common.h"
#include "shell/commands/drivers-handles/handle-parsing/ProtocolDumpers.h"
#include "shell/core/handle-parsing/HandleParsing.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Shows controllers and their relations to drivers, parents and children. The devices command
// walks all handles and prints a row for each one that has a relation and a name. The devtree
// command starts at one given handle, or at each device-path handle without parents, and descends
// through child controllers recursively. Both take names from Driver1DeviceName and check for a
// user break between handles. Strings and handle lists they receive are freed here, so early exits
// must still reach the PoolFree calls.
constexpr CHAR16 kDevices[] = u"devices";
constexpr CHAR16 kDevTree[] = u"devtree";
// Used by devices and by plain devtree; devtree -d asks for the device path alone.
constexpr UINT32 kNameFlags = EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH;

// devices [-l Language] [-sfo]
SHELL_STATUS RunDevices(const SHELL_COMMAND_CALL *Call) {
  CHAR8 *Language = nullptr;
  if (!Driver1LanguageOption(Call->Package, kDevices, &Language)) {
    return SHELL_INVALID_PARAMETER;
  }
  const BOOLEAN Sfo = ShellLibArgFlag(Call->Package, u"-sfo");
  if (Sfo) {
    CmdLibPrint(STR_GEN_SFO_HEADER, kDevices);
  } else {
    CmdLibPrint(STR_DEVICES_HEADER_LINES);
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  // With no protocol given the list covers all handles; it ends with a null entry.
  EFI_HANDLE *Handles = GetHandlesWithProtocol(nullptr);
  for (UINTN Index = 0; Handles != nullptr && Handles[Index] != nullptr; Index++) {
    const EFI_HANDLE Handle = Handles[Index];
    UINTN ChildCount = 0, ParentCount = 0, DriverCount = 0;
    EFI_HANDLE *Drivers = nullptr;
    // Only the count is wanted, hence no buffer. A failed query counts as zero, so the handle can
    // still be listed for its other relations.
    if (EFI_ERROR(CollectChildControllers(Handle, &ChildCount, nullptr))) {
      ChildCount = 0;
    }
    if (EFI_ERROR(CollectRelatedHandles(nullptr, Handle, HANDLE_REL_MASK_PARENTS, &ParentCount, nullptr))) {
      ParentCount = 0;
    }
    // Here the handles themselves are needed too, to look for protocols on each driver.
    if (EFI_ERROR(CollectRelatedHandles(nullptr, Handle, HANDLE_REL_MASK_DRIVERS, &DriverCount, &Drivers))) {
      DriverCount = 0;
      Drivers = nullptr;
    }
    // Either version of configuration counts, as for drivers and dh -d.
    BOOLEAN Configuration = FALSE, Diagnostics = FALSE;
    for (UINTN Driver = 0; Driver < DriverCount; Driver++) {
      // One driver with the protocol is enough to mark the device.
      Configuration |= Driver1HasProtocol(Drivers[Driver], &gEfiDriverConfigurationProtocolGuid) ||
                       Driver1HasProtocol(Drivers[Driver], &gEfiDriverConfiguration2ProtocolGuid);
      Diagnostics |= Driver1HasProtocol(Drivers[Driver], &gEfiDriverDiagnosticsProtocolGuid) ||
                     Driver1HasProtocol(Drivers[Driver], &gEfiDriverDiagnostics2ProtocolGuid);
    }
    if (Drivers != nullptr) {
      PoolFree(Drivers);
    }
    CHAR16 *Name = nullptr;
    // A handle without parents, drivers or children is not treated as a device: Name stays null
    // and no row is printed.
    if (ParentCount + DriverCount + ChildCount > 0) {
      Name = Driver1DeviceName(Handle, kNameFlags, Language);
    }
    if (Name != nullptr) {
      // Having no parent decides first. No parents and three children gives R, one parent and
      // three children B, one parent and no children D.
      const CHAR16 Type = ParentCount == 0 ? u'R' : (ChildCount > 0 ? u'B' : u'D');
      if (Sfo) {
        CmdLibPrint(STR_DEVICES_ITEM_LINE_SFO, IndexFromHandle(Handle), Type, Configuration ? u'Y' : u'N',
                    Diagnostics ? u'Y' : u'N', ParentCount, DriverCount, ChildCount, Name);
      } else {
        CmdLibPrint(STR_DEVICES_ITEM_LINE, IndexFromHandle(Handle), Type, Configuration ? u'X' : u'-',
                    Diagnostics ? u'X' : u'-', ParentCount, DriverCount, ChildCount, Name);
      }
      PoolFree(Name);
    }
    if (ShellLibBreakRequested()) {
      Result = SHELL_ABORTED;
      break;
    }
  }
  if (Handles != nullptr) {
    PoolFree(Handles);
  }
  if (Language != nullptr) {
    PoolFree(Language);
  }
  return Result;
}

// The handles from the root to the node being printed, so that a loop of child opens ends.
struct TREE_PATH {
  // These nodes live on the stack of the recursive calls and point up to the caller's node, so
  // they must not be kept after the call returns.
  const EFI_HANDLE Handle;
  const TREE_PATH *Up;
  // Only the handles above are searched, not all those printed. A device with two parents
  // therefore appears under both, while a child that is its own ancestor is left out.
  BOOLEAN Holds(EFI_HANDLE Other) const {
    for (const TREE_PATH *Walk = this; Walk != nullptr; Walk = Walk->Up) {
      if (Walk->Handle == Other) {
        return TRUE;
      }
    }
    return FALSE;
  }
};

SHELL_STATUS PrintDevTreeNode(EFI_HANDLE Handle, const CHAR8 *Language, BOOLEAN UseDevicePathOnly, const CHAR16 *Format,
                              UINTN Indent, const TREE_PATH *Up) {
  if (ShellLibBreakRequested()) {
    return SHELL_ABORTED;
  }
  // Drivers and loaded images are not devices. Success is returned so that the caller goes on with
  // the siblings.
  if (Driver1HasProtocol(Handle, &gEfiDriverBindingProtocolGuid) ||
      Driver1HasProtocol(Handle, &gEfiLoadedImageProtocolGuid)) {
    return SHELL_SUCCESS;
  }
  CHAR16 *Name = Driver1DeviceName(Handle, UseDevicePathOnly ? EFI_DEVICE_NAME_USE_DEVICE_PATH : kNameFlags, Language);
  // An empty string padded to the width Indent gives the leading spaces.
  CHAR16 *Line = StringAppendPrint(nullptr, u"%*s", Indent, u"");
  // Format is appended as plain text through "%s", so its own placeholders survive for the print
  // call below, where Line serves as the format.
  Line = StringAppendPrint(Line, u"%s", Format);
  if (Line == nullptr) {
    if (Name != nullptr) {
      PoolFree(Name);
    }
    return SHELL_OUT_OF_RESOURCES;
  }
  ShellLibPrintAt(-1, -1, Line, IndexFromHandle(Handle), Name != nullptr ? Name : u"Unknown");
  PoolFree(Line);
  if (Name != nullptr) {
    PoolFree(Name);
  }
  const TREE_PATH Here = {Handle, Up};
  UINTN Count = 0;
  EFI_HANDLE *Children = nullptr;
  SHELL_STATUS Result = SHELL_SUCCESS;
  if (!EFI_ERROR(CollectChildControllers(Handle, &Count, &Children))) {
    // The first child that does not return success ends the loop, so a break unwinds the whole
    // tree while each level still frees its list.
    for (UINTN Index = 0; Index < Count && Result == SHELL_SUCCESS; Index++) {
      if (!Here.Holds(Children[Index])) {
        // Each level goes two columns further in: children at 2, grandchildren at 4.
        Result = PrintDevTreeNode(Children[Index], Language, UseDevicePathOnly, Format, Indent + 2, &Here);
      }
    }
  }
  if (Children != nullptr) {
    PoolFree(Children);
  }
  return Result;
}

SHELL_STATUS DevTreeWithFormat(const SHELL_ARG_PACKAGE *Package, const CHAR8 *Language, const CHAR16 *Format) {
  const BOOLEAN UseDevicePathOnly = ShellLibArgFlag(Package, u"-d");
  const CHAR16 *Word = ShellLibArgPositional(Package, 1);
  if (Word != nullptr) {
    EFI_HANDLE Handle = Driver1HandleOfWord(Word);
    if (Handle == nullptr) {
      CmdLibPrint(STR_GEN_INV_HANDLE, kDevTree, Word);
      return SHELL_INVALID_PARAMETER;
    }
    // A handle given by the user is printed as the top even if it has parents.
    return PrintDevTreeNode(Handle, Language, UseDevicePathOnly, Format, 0, nullptr);
  }
  // Every handle, also those made after the numbers were given (a driver loaded since); the
  // first failure stands.
  SHELL_STATUS Result = SHELL_SUCCESS;
  EFI_HANDLE *Handles = GetHandlesWithProtocol(&gEfiDevicePathProtocolGuid);
  for (UINTN Index = 0; Handles != nullptr && Handles[Index] != nullptr; Index++) {
    UINTN Parents = 0;
    // Handles with parents are skipped because they are printed below those parents. If the parent
    // query fails, the handle is treated as a root.
    if (IndexFromHandle(Handles[Index]) == 0 ||
        (!EFI_ERROR(CollectRelatedHandles(nullptr, Handles[Index], HANDLE_REL_MASK_PARENTS, &Parents, nullptr)) &&
         Parents > 0)) {
      continue;
    }
    SHELL_STATUS Status = PrintDevTreeNode(Handles[Index], Language, UseDevicePathOnly, Format, 0, nullptr);
    if (Result == SHELL_SUCCESS) {
      Result = Status;
    }
    // Only a break stops the walk; after another failure the next root is still printed.
    if (Status == SHELL_ABORTED) {
      break;
    }
  }
  if (Handles != nullptr) {
    PoolFree(Handles);
  }
  return Result;
}

// devtree [-d] [-l Language] [HandleNumber]
SHELL_STATUS RunDevTree(const SHELL_COMMAND_CALL *Call) {
  CHAR8 *Language = nullptr;
  if (!Driver1LanguageOption(Call->Package, kDevTree, &Language)) {
    return SHELL_INVALID_PARAMETER;
  }
  CHAR16 *Format = CmdLibGroupString(STR_DEVTREE_OUTPUT);
  // The work is in a separate function so that its several returns all come back to the frees
  // below.
  SHELL_STATUS Result = Format != nullptr ? DevTreeWithFormat(Call->Package, Language, Format) : SHELL_OUT_OF_RESOURCES;
  if (Format != nullptr) {
    PoolFree(Format);
  }
  if (Language != nullptr) {
    PoolFree(Language);
  }
  return Result;
}

constinit const SHELL_OPTION_ITEM mDevicesOptions[] = {
    {u"-sfo", OptionFlag}, {u"-l", OptionValue}, {nullptr, OptionEnd}};
constinit const SHELL_OPTION_ITEM mDevTreeOptions[] = {{u"-d", OptionFlag}, {u"-l", OptionValue}, {nullptr, OptionEnd}};

}  // namespace

// No positional words are allowed here, while devtree below takes at most one, the handle number.
constinit const SHELL_COMMAND_DESCRIPTION gShellDevicesCommand = {
    kDevices, mDevicesOptions, 0, 0, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDriver1Strings, RunDevices};
constinit const SHELL_COMMAND_DESCRIPTION gShellDevTreeCommand = {
    kDevTree, mDevTreeOptions, 0, 1, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDriver1Strings, RunDevTree};
