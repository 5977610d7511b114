// dh: the handles with their protocols, one handle in detail with its driver-model picture, and
// protocol names and GUIDs translated both ways.
#include "Driver1Strings.h"
#include "Protocol/DriverBinding.h"
#include "Protocol/DriverConfiguration.h"
#include "Protocol/DriverDiagnostics.h"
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

// Shows handle database contents and translates protocol names and GUIDs for one shell command.
// RunDh settles the language, then RunDhWithLanguage picks one of three paths: Decode, a list of
// handles, or a single handle. Both handle paths end in PrintHandleDriverModel, which builds the
// protocol text with ProtocolListText and, outside the -sfo form, adds the controller and driver
// parts on request. Text and arrays obtained from the helpers are owned by the function that asked
// for them and are freed right after printing. The code keeps no changing state of its own between
// calls.
constexpr CHAR16 kDh[] = u"dh";

// EFI_SUCCESS when Text is exactly GUID text (groups of 8, 4, 4, 4 and 12 hexadecimal digits).
EFI_STATUS TextToGuid(const CHAR16 *Text, EFI_GUID *Guid) {
  // The groups add up to 32 digits, which with four dashes makes 36 characters.
  static constexpr UINTN kGroups[] = {8, 4, 4, 4, 12};
  const CHAR16 *Walk = Text;
  for (UINTN Group = 0; Group < 5; Group++) {
    // A terminator is not a hexadecimal digit, so text that is too short fails here before Walk
    // can pass its end.
    for (UINTN Digit = 0; Digit < kGroups[Group]; Digit++, Walk++) {
      if (!IsHexDigitChar(*Walk)) {
        return EFI_UNSUPPORTED;
      }
    }
    // The increment steps over the dash. For the last group the first test fails, Walk stays put,
    // and the terminator check below sees the right character.
    if (Group < 4 && *Walk++ != u'-') {
      return EFI_UNSUPPORTED;
    }
  }
  if (*Walk != u'\0') {
    return EFI_UNSUPPORTED;
  }
  // A parse failure is folded into EFI_UNSUPPORTED, so callers have one failure value to treat as
  // "not a GUID, try it as a name".
  return EFI_ERROR(ParseGuidStr(Text, Guid)) ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

// The protocols of Handle as text, each name highlighted, Separator between them and after the
// last; NULL when there is nothing.
CHAR16 *ProtocolListText(EFI_HANDLE Handle, const CHAR16 *Separator, BOOLEAN Verbose, const CHAR8 *Language,
                         BOOLEAN WithDumps) {
  EFI_GUID **Guids = nullptr;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->ProtocolsPerHandle(Handle, &Guids, &Count))) {
    return nullptr;
  }
  CHAR16 *Text = nullptr;
  for (UINTN Index = 0; Index < Count; Index++) {
    if (Index > 0) {
      // Separator goes in as an argument, not as the format, so its characters are copied without
      // being interpreted.
      Text = StringAppendPrint(Text, u"%s", Separator);
    }
    CHAR16 *Name = GuidToNameString(Guids[Index], Language);
    // The doubled percent signs leave %H and %N in the finished text, so highlighting happens when
    // the caller prints it. A protocol without a known name is shown by its GUID instead of being
    // dropped.
    Text = Name != nullptr ? StringAppendPrint(Text, u"%%H%s%%N", Name)
                           : StringAppendPrint(Text, u"%%H%g%%N", Guids[Index]);
    if (Name != nullptr) {
      PoolFree(Name);
    }
    VOID *Instance = nullptr;
    // The interface address is an extra: if the lookup fails, the protocol stays in the list
    // without one.
    if (Verbose && !EFI_ERROR(gBS->HandleProtocol(Handle, Guids[Index], &Instance))) {
      Text = StringAppendPrint(Text, u"(%%H%x%%N)", Instance);
    }
    if (WithDumps) {
      CHAR16 *Dump = DumpProtocolInfo(Handle, Guids[Index], Verbose);
      if (Dump != nullptr) {
        // In verbose form the dump becomes an entry of its own after a separator; otherwise it
        // follows the name in parentheses, so the short list stays together.
        Text = Verbose ? StringAppendPrint(Text, u"%s%s", Separator, Dump) : StringAppendPrint(Text, u"(%s)", Dump);
        PoolFree(Dump);
      }
    }
  }
  // This releases the array of pointers that ProtocolsPerHandle allocated; the GUIDs they point to
  // belong to the firmware and stay.
  gBS->FreePool(Guids);
  // With ";" two protocols A and B come out as "A;B;". Empty text gets no separator, so a null
  // result still means that nothing was found.
  if (Text != nullptr) {
    Text = StringAppendPrint(Text, u"%s", Separator);
  }
  return Text;
}

// A driver's name for the reports: its component name, else its image path, else "<Unknown>".
CHAR16 *DriverLabel(EFI_HANDLE Driver, const CHAR8 *Language) {
  // When both lookups fail this stays null, and the caller supplies the placeholder through
  // OrUnknown. A non-null result can therefore be passed to PoolFree by the caller.
  CHAR16 *Name = nullptr;
  if (EFI_ERROR(GetDriverNameText(Driver, Language, &Name))) {
    GetDriverImagePathText(Driver, &Name);
  }
  return Name;
}

// The result may be a literal, so it is for printing only; callers keep the original pointer and
// free that one.
const CHAR16 *OrUnknown(const CHAR16 *Text) { return Text != nullptr ? Text : u"<Unknown>"; }

// The two GUIDs are the older and newer versions of one protocol, and a handle carrying either
// counts as having it.
BOOLEAN HasEither(EFI_HANDLE Handle, const EFI_GUID *First, const EFI_GUID *Second) {
  return Driver1HasProtocol(Handle, First) || Driver1HasProtocol(Handle, Second);
}

// Handles of one relation query (NULL-terminated, or NULL) and their count.
struct HANDLE_LIST {
  // Each object owns its array until it goes out of scope. A copy would hold the same pointer and
  // free it a second time, so keep these as plain locals.
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  HANDLE_LIST(EFI_HANDLE Driver, EFI_HANDLE Controller, UINTN Mask) {
    // A failed query looks the same as an empty one, which lets callers loop and compare counts
    // without a status.
    if (EFI_ERROR(CollectRelatedHandles(Driver, Controller, Mask, &Count, &Handles))) {
      Handles = nullptr;
      Count = 0;
    }
  }
  ~HANDLE_LIST() {
    if (Handles != nullptr) {
      PoolFree(Handles);
    }
  }
};

// Prints one line per handle of List with message Id: its number and its device name.
VOID PrintNamedHandles(const EFI_HANDLE *Handles, UINTN Count, EFI_STRING_ID Id, const CHAR8 *Language) {
  // Handles may be null when Count is 0, because the loop then never reads it.
  for (UINTN Index = 0; Index < Count; Index++) {
    CHAR16 *Name = Driver1DeviceName(Handles[Index],
                                     EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH, Language);
    // The message named by Id must take a handle number followed by a string.
    CmdLibPrint(Id, IndexFromHandle(Handles[Index]), OrUnknown(Name));
    if (Name != nullptr) {
      PoolFree(Name);
    }
  }
}

// The controller part of "dh -d": its name, path, type, drivers, parents and children.
VOID PrintControllerPart(EFI_HANDLE Handle, const CHAR8 *Language) {
  // The side being asked for is passed as null: here the controller is known and its drivers are
  // wanted.
  HANDLE_LIST Drivers(nullptr, Handle, HANDLE_REL_MASK_DRIVERS);
  HANDLE_LIST Parents(nullptr, Handle, HANDLE_REL_MASK_PARENTS);
  UINTN ChildCount = 0;
  EFI_HANDLE *Children = nullptr;
  // The count is cleared on failure so that the loops print nothing; the array is still released
  // at the end if one was returned.
  if (EFI_ERROR(CollectChildControllers(Handle, &ChildCount, &Children))) {
    ChildCount = 0;
  }
  // A handle with no drivers, parents or children takes no part in the driver model as a
  // controller, so the whole section is left out.
  if (Drivers.Count + Parents.Count + ChildCount > 0) {
    // Both flags look at this handle itself, not at the drivers managing it. A child controller
    // can show NO although its driver offers configuration.
    const BOOLEAN Configuration =
        HasEither(Handle, &gEfiDriverConfigurationProtocolGuid, &gEfiDriverConfiguration2ProtocolGuid);
    const BOOLEAN Diagnostics =
        HasEither(Handle, &gEfiDriverDiagnosticsProtocolGuid, &gEfiDriverDiagnostics2ProtocolGuid);
    CHAR16 *Name =
        Driver1DeviceName(Handle, EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH, Language);
    CmdLibPrint(STR_DH_OUTPUT_DRIVER1, OrUnknown(Name));
    if (Name != nullptr) {
      PoolFree(Name);
    }
    CHAR16 *Path = DevicePathToTextAlloc(DevicePathOfHandle(Handle), TRUE, FALSE);
    // The parent test comes first: a handle with no parents is ROOT even if it has children. With
    // one parent it is BUS when it has children and DEVICE when it has none.
    CmdLibPrint(STR_DH_OUTPUT_DRIVER2, Path != nullptr ? Path : u"<None>",
                Parents.Count == 0 ? u"ROOT" : (ChildCount > 0 ? u"BUS" : u"DEVICE"), Configuration ? u"YES" : u"NO",
                Diagnostics ? u"YES" : u"NO");
    if (Path != nullptr) {
      PoolFree(Path);
    }
    // The heading carries "<None>" itself, so an empty list needs no line of its own.
    CmdLibPrint(STR_DH_OUTPUT_DRIVER3, Drivers.Count == 0 ? u"<None>" : u"");
    for (UINTN Index = 0; Index < Drivers.Count; Index++) {
      CHAR16 *Label = DriverLabel(Drivers.Handles[Index], Language);
      CmdLibPrint(STR_DH_OUTPUT_DRIVER4A, IndexFromHandle(Drivers.Handles[Index]), OrUnknown(Label));
      if (Label != nullptr) {
        PoolFree(Label);
      }
    }
    CmdLibPrint(STR_DH_OUTPUT_DRIVER5, Parents.Count == 0 ? u"<None>" : u"");
    PrintNamedHandles(Parents.Handles, Parents.Count, STR_DH_OUTPUT_DRIVER5B, Language);
    CmdLibPrint(STR_DH_OUTPUT_DRIVER6, ChildCount == 0 ? u"<None>" : u"");
    PrintNamedHandles(Children, ChildCount, STR_DH_OUTPUT_DRIVER6B, Language);
  }
  // This sits outside the block above so that an array returned with a count of 0 is released too.
  if (Children != nullptr) {
    PoolFree(Children);
  }
}

// The driver part of "dh -d": name, image, version, type and the controllers it manages.
VOID PrintDriverPart(EFI_HANDLE Handle, const CHAR8 *Language) {
  EFI_DRIVER_BINDING_PROTOCOL *Binding = nullptr;
  // A handle without the driver binding protocol is not a driver and prints nothing, which is why
  // the caller can try this part on whatever handle it has.
  if (EFI_ERROR(gBS->OpenProtocol(Handle, &gEfiDriverBindingProtocolGuid, (VOID **)&Binding, nullptr, nullptr,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      Binding == nullptr) {
    return;
  }
  HANDLE_LIST Controllers(Handle, nullptr, HANDLE_REL_MASK_CONTROLLERS);
  UINTN ChildCount = 0;
  for (UINTN Index = 0; Index < Controllers.Count; Index++) {
    // Children are counted ahead of the listing because the type line printed before it depends on
    // the total. Two controllers with one child each give 2, so the driver is shown as Bus.
    HANDLE_LIST Children(Handle, Controllers.Handles[Index], HANDLE_REL_MASK_CHILDREN);
    ChildCount += Children.Count;
  }
  CHAR16 *Name = nullptr;
  // The status is not needed: Name stays null on failure. Name and image path are fetched
  // separately here, unlike in DriverLabel, because both are shown.
  GetDriverNameText(Handle, Language, &Name);
  CmdLibPrint(STR_DH_OUTPUT_DRIVER7, IndexFromHandle(Handle), OrUnknown(Name));
  if (Name != nullptr) {
    PoolFree(Name);
  }
  CHAR16 *Image = nullptr;
  GetDriverImagePathText(Handle, &Image);
  CmdLibPrint(STR_DH_OUTPUT_DRIVER7B, OrUnknown(Image));
  if (Image != nullptr) {
    PoolFree(Image);
  }
  CmdLibPrint(
      STR_DH_OUTPUT_DRIVER8, Binding->Version,
      ChildCount > 0 ? u"Bus" : (Controllers.Count > 0 ? u"Device" : u"<Unknown>"),
      HasEither(Handle, &gEfiDriverConfigurationProtocolGuid, &gEfiDriverConfiguration2ProtocolGuid) ? u"YES" : u"NO",
      HasEither(Handle, &gEfiDriverDiagnosticsProtocolGuid, &gEfiDriverDiagnostics2ProtocolGuid) ? u"YES" : u"NO");
  CmdLibPrint(STR_DH_OUTPUT_DRIVER9, Controllers.Count == 0 ? u"None" : u"");
  for (UINTN Index = 0; Index < Controllers.Count; Index++) {
    // Passing a slice of one handle lets the children of this controller be printed directly
    // beneath it, before the next controller.
    PrintNamedHandles(&Controllers.Handles[Index], 1, STR_DH_OUTPUT_DRIVER9B, Language);
    HANDLE_LIST Children(Handle, Controllers.Handles[Index], HANDLE_REL_MASK_CHILDREN);
    PrintNamedHandles(Children.Handles, Children.Count, STR_DH_OUTPUT_DRIVER6C, Language);
  }
}

// Multiple says whether the handle is one of a list, which selects the message layout. Handle must
// not be null.
VOID PrintHandleDriverModel(EFI_HANDLE Handle, const CHAR8 *Language, BOOLEAN Sfo, BOOLEAN DriverInfo, BOOLEAN Verbose,
                            BOOLEAN Multiple) {
  const UINTN Number = IndexFromHandle(Handle);
  // This form returns early, so -d and -v do not affect it. Its protocol list uses ";" and has no
  // dumps or addresses.
  if (Sfo) {
    CHAR16 *List = ProtocolListText(Handle, u";", FALSE, Language, FALSE);
    CmdLibPrint(STR_DH_OUTPUT_SFO, Multiple ? u"HandlesInfo" : u"HandleInfo", u"DriverName", u"ControllerName", Number,
                u"DevPath", List != nullptr ? List : u"");
    if (List != nullptr) {
      PoolFree(List);
    }
    return;
  }
  // Each branch below sets List, possibly to null, so the shared release after them is valid for
  // all three.
  CHAR16 *List;
  if (Multiple) {
    List = ProtocolListText(Handle, u" ", Verbose, Language, TRUE);
    CmdLibPrint(STR_DH_OUTPUT, Number, List != nullptr ? List : u"");
  } else if (Verbose) {
    List = ProtocolListText(Handle, u"\r\n", TRUE, Language, TRUE);
    CmdLibPrint(STR_DH_OUTPUT_SINGLE_D, Number, Handle, List != nullptr ? List : u"");
  } else {
    List = ProtocolListText(Handle, u" ", FALSE, Language, TRUE);
    CmdLibPrint(STR_DH_OUTPUT_SINGLE, Number, List != nullptr ? List : u"");
  }
  if (List != nullptr) {
    PoolFree(List);
  }
  if (DriverInfo) {
    // The driver part does not depend on whether a controller name was found.
    PrintControllerPart(Handle, Language);
    PrintDriverPart(Handle, Language);
  }
}

// A null Guid stands for no protocol filter and selects the general heading.
SHELL_STATUS PrintHandlesByProtocol(const EFI_GUID *Guid, const CHAR8 *Language, BOOLEAN Sfo, BOOLEAN DriverInfo,
                                    BOOLEAN Verbose) {
  // The -sfo form prints no heading, leaving just the rows.
  if (!Sfo) {
    if (Guid == nullptr) {
      CmdLibPrint(STR_DH_HEADER);
    } else {
      CHAR16 *Name = GuidToNameString(Guid, nullptr);
      if (Name != nullptr) {
        CmdLibPrint(STR_DH_OUTPUT_NAME_HEADER, Name);
        PoolFree(Name);
      } else {
        CmdLibPrint(STR_DH_OUTPUT_GUID_HEADER, Guid);
      }
    }
  }
  EFI_HANDLE *Handles = GetHandlesWithProtocol(Guid);
  SHELL_STATUS Result = SHELL_SUCCESS;
  // The array ends with a null handle and has no separate count; a null array means there is
  // nothing to show.
  for (UINTN Index = 0; Handles != nullptr && Handles[Index] != nullptr; Index++) {
    PrintHandleDriverModel(Handles[Index], Language, Sfo, DriverInfo, Verbose, TRUE);
    // The check comes after printing, so the current handle is complete. Leaving by break rather
    // than return lets the array be freed.
    if (ShellLibBreakRequested()) {
      Result = SHELL_ABORTED;
      break;
    }
  }
  if (Handles != nullptr) {
    PoolFree(Handles);
  }
  return Result;
}

// "-p Text": the GUID of a GUID text or a protocol name.
const EFI_GUID *ProtocolOfText(const CHAR16 *Text, const CHAR8 *Language, EFI_GUID *Storage) {
  // GUID text is tried before names. The result then points into Storage, so the caller must keep
  // Storage alive as long as it uses the pointer; a name match yields the library's pointer
  // instead.
  if (!EFI_ERROR(TextToGuid(Text, Storage))) {
    return Storage;
  }
  const EFI_GUID *Guid = nullptr;
  return EFI_ERROR(NameStringToGuid(Text, Language, &Guid)) ? nullptr : Guid;
}

// With -p one name or GUID is translated, in whichever direction its form suggests; without it the
// known GUIDs are listed.
SHELL_STATUS Decode(const SHELL_ARG_PACKAGE *Package, const CHAR8 *Language) {
  if (ShellLibArgFlag(Package, u"-p")) {
    const CHAR16 *Text = ShellLibArgValue(Package, u"-p");
    if (Text == nullptr) {
      CmdLibPrint(STR_GEN_NO_VALUE, kDh, u"-p");
      return SHELL_INVALID_PARAMETER;
    }
    EFI_GUID Guid;
    if (!EFI_ERROR(TextToGuid(Text, &Guid))) {
      CHAR16 *Name = GuidToNameString(&Guid, Language);
      if (Name != nullptr) {
        CmdLibPrint(STR_DH_OUTPUT_DECODE, Name, &Guid);
        PoolFree(Name);
      } else {
        CmdLibPrint(STR_DH_NO_GUID_FOUND, &Guid);
      }
      // A GUID with no name is reported in the text while the status stays success, as for an
      // unknown name below. The handle listing in RunDhWithLanguage returns SHELL_NOT_FOUND
      // instead.
      return SHELL_SUCCESS;
    }
    const EFI_GUID *Named = nullptr;
    if (!EFI_ERROR(NameStringToGuid(Text, Language, &Named))) {
      CmdLibPrint(STR_DH_OUTPUT_DECODE, Text, Named);
    } else {
      CmdLibPrint(STR_DH_NO_NAME_FOUND, Text);
    }
    return SHELL_SUCCESS;
  }
  UINTN Count = 0;
  // The first call has no buffer and serves to learn Count.
  CopyKnownGuids(nullptr, &Count);
  // The extra element keeps the request above zero bytes even when Count is 0.
  EFI_GUID *Guids = (EFI_GUID *)PoolAllocate((Count + 1) * sizeof(EFI_GUID));
  if (Guids == nullptr || EFI_ERROR(CopyKnownGuids(Guids, &Count))) {
    if (Guids != nullptr) {
      PoolFree(Guids);
    }
    return SHELL_OUT_OF_RESOURCES;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    CHAR16 *Name = GuidToNameString(&Guids[Index], Language);
    if (Name != nullptr) {
      CmdLibPrint(STR_DH_OUTPUT_DECODE, Name, &Guids[Index]);
      PoolFree(Name);
    } else {
      CmdLibPrint(STR_DH_NO_GUID_FOUND, &Guids[Index]);
    }
  }
  PoolFree(Guids);
  return SHELL_SUCCESS;
}

SHELL_STATUS RunDhWithLanguage(const SHELL_ARG_PACKAGE *Package, const CHAR8 *Language) {
  const BOOLEAN Sfo = ShellLibArgFlag(Package, u"-sfo");
  const BOOLEAN DriverInfo = ShellLibArgFlag(Package, u"-d");
  const BOOLEAN Verbose = ShellLibArgFlag(Package, u"-v") || ShellLibArgFlag(Package, u"-verbose");
  const CHAR16 *Word = ShellLibArgPositional(Package, 1);
  // Without a word the command lists handles, filtered when -p is given.
  if (Word == nullptr) {
    if (!ShellLibArgFlag(Package, u"-p")) {
      return PrintHandlesByProtocol(nullptr, Language, Sfo, DriverInfo, Verbose);
    }
    const CHAR16 *Text = ShellLibArgValue(Package, u"-p");
    if (Text == nullptr) {
      CmdLibPrint(STR_GEN_NO_VALUE, kDh, u"-p");
      return SHELL_INVALID_PARAMETER;
    }
    // Storage lives in this frame because Guid may point to it during the whole listing.
    EFI_GUID Storage;
    const EFI_GUID *Guid = ProtocolOfText(Text, Language, &Storage);
    if (Guid == nullptr) {
      CmdLibPrint(STR_DH_NO_NAME_FOUND, Text);
      return SHELL_NOT_FOUND;
    }
    return PrintHandlesByProtocol(Guid, Language, Sfo, DriverInfo, Verbose);
  }
  // This comes before the -p conflict check below, since decode accepts -p itself.
  if (CmdLibCompareNames(Word, u"decode") == 0) {
    return Decode(Package, Language);
  }
  // A handle number and a protocol are two competing selections, so "dh 1 -p x" is refused.
  if (ShellLibArgFlag(Package, u"-p")) {
    CmdLibPrint(STR_GEN_TOO_MANY, kDh);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_HANDLE Handle = Driver1HandleOfWord(Word);
  if (Handle == nullptr) {
    CmdLibPrint(STR_GEN_INV_HANDLE, kDh, Word);
    return SHELL_INVALID_PARAMETER;
  }
  PrintHandleDriverModel(Handle, Language, Sfo, DriverInfo, Verbose, FALSE);
  return SHELL_SUCCESS;
}

// dh [-l Language] [HandleNumber | -p Protocol] [-d] [-v|-verbose] [-sfo]; dh decode [-p Protocol]
SHELL_STATUS RunDh(const SHELL_COMMAND_CALL *Call) {
  // This runs ahead of the name lookups that the rest of the command makes.
  InitHandleParsingStrings();
  // Without "-l" names come in the best language.
  CHAR8 *Language = nullptr;
  if (!Driver1LanguageOption(Call->Package, kDh, &Language)) {
    return SHELL_INVALID_PARAMETER;
  }
  // The work is in a separate function so that its many returns all come back here, where Language
  // is freed once.
  SHELL_STATUS Result = RunDhWithLanguage(Call->Package, Language);
  if (Language != nullptr) {
    PoolFree(Language);
  }
  return Result;
}

// The list ends at the row with a null name. A new option needs its row before that one.
constinit const SHELL_OPTION_ITEM mDhOptions[] = {
    {u"-p", OptionValue},  {u"-d", OptionFlag},  {u"-v", OptionFlag}, {u"-verbose", OptionFlag},
    {u"-sfo", OptionFlag}, {u"-l", OptionValue}, {nullptr, OptionEnd}};

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellDhCommand = {
    kDh, mDhOptions, 0, 1, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDriver1Strings, RunDh};
