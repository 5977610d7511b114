// drvcfg: the HII configuration-access handles and the driver configuration protocols, with
// defaults forced, options validated or set and the action the driver asks for carried out.
#include "Driver1Strings.h"
#include "Protocol/DriverConfiguration.h"
#include "Protocol/HiiConfigAccess.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/drivers-handles/driver1/Driver1Commands.h"
#include "shell/commands/drivers-handles/driver1/Driver1Common.h"
#include "shell/commands/drivers-handles/driver1/DrvCfgInternal.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/handle-parsing/HandleParsing.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Parses the command words as the HII form first and, if that fails or more than one handle is
// given, as the driver configuration form. DrvCfgWithPackage checks files, numbers, handles and
// clashing options before it acts, then lists HII handles, hands over to import or export, or
// calls DriverConfigurationWalk. The walk goes from drivers to their controllers and, when asked,
// to children, and runs ConfigureOne on them. An action a driver asks for afterwards goes through
// PerformActionRequired. A failure at one controller is remembered in the result while the walk
// goes on.
constexpr CHAR16 kDrvCfg[] = u"drvcfg";

// At most one of ForceDefaults, ValidateOptions and SetOptions is TRUE, because DrvCfgWithPackage
// refuses the combinations; with none set the walk only lists. DefaultType counts only with
// ForceDefaults. Language is borrowed and may be null.
struct WALK_OPTIONS {
  const CHAR8 *Language;
  BOOLEAN ForceDefaults;
  UINT32 DefaultType;
  BOOLEAN AllChildren;
  BOOLEAN ValidateOptions;
  BOOLEAN SetOptions;
};

// Only the pause matters: the answer is thrown away, but the prompt allocates it, so it has to be
// freed.
VOID PressEnter() {
  SHELL_PROMPT_ANSWER *Answer = nullptr;
  ShellLibPrompt(PromptEnterContinue, nullptr, (VOID **)&Answer);
  if (Answer != nullptr) {
    PoolFree(Answer);
  }
}

// Waits for Enter before stopping or restarting anything, so the user can read the driver's
// request first. A null Child makes the disconnect cover the whole controller rather than one
// child.
EFI_STATUS PerformActionRequired(EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child,
                                 EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED Action) {
  switch (Action) {
    case EfiDriverConfigurationActionNone:
      CmdLibPrint(STR_DRVCFG_NONE);
      return EFI_SUCCESS;
    case EfiDriverConfigurationActionStopController:
      CmdLibPrint(STR_DRVCFG_STOP);
      CmdLibPrint(STR_DRVCFG_ENTER_S, u"stop controller");
      PressEnter();
      gBS->DisconnectController(Controller, Driver, Child);
      CmdLibPrint(STR_DRVCFG_CTLR_S, u"stopped");
      return EFI_SUCCESS;
    case EfiDriverConfigurationActionRestartController: {
      CmdLibPrint(STR_DRVCFG_RESTART_S, u"controller");
      CmdLibPrint(STR_DRVCFG_ENTER_S, u"restart controller");
      PressEnter();
      gBS->DisconnectController(Controller, Driver, Child);
      // ConnectController reads its driver list up to a null entry, hence the second slot. The
      // final TRUE makes the connect recursive, so the devices below the controller come back as
      // well.
      EFI_HANDLE Drivers[2] = {Driver, nullptr};
      gBS->ConnectController(Controller, Drivers, nullptr, TRUE);
      CmdLibPrint(STR_DRVCFG_CTLR_S, u"restarted");
      return EFI_SUCCESS;
    }
    case EfiDriverConfigurationActionRestartPlatform:
      CmdLibPrint(STR_DRVCFG_RESTART_S, u"platform");
      CmdLibPrint(STR_DRVCFG_ENTER_S, u"restart platform");
      PressEnter();
      // A successful reset does not come back, so the return after it matters only if the call
      // does return.
      gRT->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
      return EFI_SUCCESS;
    default:
      return EFI_INVALID_PARAMETER;
  }
}

// The three operations on one controller (and child), with the header line Print shows.
template <typename PRINT_HEADER>
SHELL_STATUS ConfigureOne(EFI_DRIVER_CONFIGURATION_PROTOCOL *Config, const WALK_OPTIONS &Options, CHAR8 *Language,
                          EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child, PRINT_HEADER PrintHeader) {
  // The header comes as a callable because the set branch has to print it twice. Force is tested
  // before validate and validate before set, and a driver error in any of them becomes
  // SHELL_DEVICE_ERROR after its status is printed.
  PrintHeader();
  EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED Action = EfiDriverConfigurationActionNone;
  if (Options.ForceDefaults) {
    EFI_STATUS Status = Config->ForceDefaults(Config, Controller, Child, Options.DefaultType, &Action);
    if (EFI_ERROR(Status)) {
      CmdLibPrint(STR_DRVCFG_FORCE_FAILED, Status);
      return SHELL_DEVICE_ERROR;
    }
    CmdLibPrint(STR_DRVCFG_DEF_FORCED);
    PerformActionRequired(Driver, Controller, Child, Action);
  } else if (Options.ValidateOptions) {
    EFI_STATUS Status = Config->OptionsValid(Config, Controller, Child);
    if (EFI_ERROR(Status)) {
      CmdLibPrint(STR_DRVCFG_OPTIONS_INVALID, Status);
      return SHELL_DEVICE_ERROR;
    }
    CmdLibPrint(STR_DRVCFG_OPTIONS_VALID);
  } else if (Options.SetOptions) {
    // SetOptions lets the driver run its own dialogue on the console, so the screen is cleared
    // before and after it. The second clear also wipes the header, which is why it is printed
    // again before the outcome.
    gST->ConOut->ClearScreen(gST->ConOut);
    EFI_STATUS Status = Config->SetOptions(Config, Controller, Child, Language, &Action);
    gST->ConOut->ClearScreen(gST->ConOut);
    PrintHeader();
    if (EFI_ERROR(Status)) {
      CmdLibPrint(STR_DRVCFG_NOT_SET, Status);
      return SHELL_DEVICE_ERROR;
    }
    CmdLibPrint(STR_DRVCFG_OPTIONS_SET);
    PerformActionRequired(Driver, Controller, Child, Action);
  } else {
    ShellLibPrintAt(-1, -1, u"\r\n");
  }
  return SHELL_SUCCESS;
}

// The relation handles of Driver (and Controller) with every bit of Bit.
template <typename VISIT>
VOID ForEachRelated(EFI_HANDLE Driver, EFI_HANDLE Controller, UINTN Bit, VISIT Visit) {
  // The handles are collected before the first visit, so a visit that disconnects a controller
  // does not disturb the loop. If the relations cannot be read, nothing is visited and the caller
  // is not told.
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  UINTN *Types = nullptr;
  if (EFI_ERROR(ParseHandleRelations(Driver, Controller, &Count, &Handles, &Types))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    // A handle may stand in several relations at once; one bit in common with Bit is enough. Type
    // bits 6 match a Bit of 2 but not a Bit of 1.
    if ((Types[Index] & Bit) != 0) {
      Visit(Handles[Index]);
    }
  }
  gBS->FreePool(Handles);
  PoolFree(Types);
}

SHELL_STATUS DriverConfigurationWalk(WALK_OPTIONS Options, EFI_HANDLE DriverHandle, EFI_HANDLE ControllerHandle,
                                     EFI_HANDLE ChildHandle) {
  // With all children asked for and no single child named, setting is dropped and the walk just
  // lists the children. Options is passed by value, so the caller's copy keeps its flag.
  if (Options.AllChildren && ChildHandle == nullptr) {
    Options.SetOptions = FALSE;
  }
  if (Options.ForceDefaults) {
    CmdLibPrint(STR_DRVCFG_FORCE_D, Options.DefaultType);
  } else if (Options.ValidateOptions) {
    CmdLibPrint(STR_DRVCFG_VALIDATE);
  } else if (Options.SetOptions) {
    CmdLibPrint(STR_DRVCFG_SET);
  }
  EFI_HANDLE *Drivers;
  // One named driver is put in the same null-terminated form as a search result, so a single loop
  // serves both. The zeroed second entry is the terminator.
  if (DriverHandle != nullptr) {
    Drivers = (EFI_HANDLE *)PoolAllocateZeroed(2 * sizeof(EFI_HANDLE));
    if (Drivers != nullptr) {
      Drivers[0] = DriverHandle;
    }
  } else {
    const EFI_GUID *const Protocols[] = {&gEfiDriverConfigurationProtocolGuid, &gEfiDriverConfiguration2ProtocolGuid,
                                         nullptr};
    Drivers = GetHandlesWithProtocols(Protocols);
  }
  if (Drivers == nullptr || Drivers[0] == nullptr) {
    // An array with no entries is still an allocation and is freed before leaving.
    if (Drivers != nullptr) {
      PoolFree(Drivers);
    }
    return SHELL_NOT_FOUND;
  }
  SHELL_STATUS Result = SHELL_SUCCESS;
  for (UINTN Index = 0; Drivers[Index] != nullptr; Index++) {
    const EFI_HANDLE Driver = Drivers[Index];
    EFI_DRIVER_CONFIGURATION_PROTOCOL *Config = nullptr;
    BOOLEAN Iso639 = FALSE;
    // The newer protocol is tried first. Both have the same structure layout, so Config can hold
    // either, and Iso639 records that the older one's three-letter language codes are in use. A
    // driver with neither sets the result to SHELL_UNSUPPORTED, and the loop moves on to the next.
    if (EFI_ERROR(gBS->OpenProtocol(Driver, &gEfiDriverConfiguration2ProtocolGuid, (VOID **)&Config, gImageHandle,
                                    nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
      Iso639 = TRUE;
      if (EFI_ERROR(gBS->OpenProtocol(Driver, &gEfiDriverConfigurationProtocolGuid, (VOID **)&Config, gImageHandle,
                                      nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
        Result = SHELL_UNSUPPORTED;
        continue;
      }
    }
    // The driver's own list is also passed as a candidate, so a missing or unsupported -l value
    // can still yield a language the driver knows. The nullptr ends the candidates.
    CHAR8 *Language =
        PickBestLanguage(Config->SupportedLanguages, Iso639, Options.Language != nullptr ? Options.Language : "",
                         Config->SupportedLanguages, nullptr);
    if (Language == nullptr) {
      CmdLibPrint(STR_GEN_NO_VALUE, kDrvCfg, u"-l");
      Result = SHELL_INVALID_PARAMETER;
      continue;
    }
    const UINTN DriverNumber = IndexFromHandle(Driver);
    // Setting without a controller addresses the driver as a whole, with null for controller and
    // child. The requested action then has no single target, so it is carried out for every
    // controller related to the driver.
    if (Options.SetOptions && ControllerHandle == nullptr) {
      gST->ConOut->ClearScreen(gST->ConOut);
      EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED Action = EfiDriverConfigurationActionNone;
      EFI_STATUS Status = Config->SetOptions(Config, nullptr, nullptr, Language, &Action);
      gST->ConOut->ClearScreen(gST->ConOut);
      // Printed only now, because the clear just above would have erased an earlier header.
      CmdLibPrint(STR_DRVCFG_ALL_LANG, DriverNumber, Language);
      if (EFI_ERROR(Status)) {
        CmdLibPrint(STR_DRVCFG_NOT_SET, Status);
      } else {
        CmdLibPrint(STR_DRVCFG_OPTIONS_SET);
        ForEachRelated(Driver, nullptr, HANDLE_REL_CONTROLLER,
                       [&](EFI_HANDLE Controller) { PerformActionRequired(Driver, Controller, nullptr, Action); });
      }
      PoolFree(Language);
      continue;
    }
    // A named controller is matched against the ones the driver manages rather than used directly,
    // so the driver is never handed a controller it has no relation to.
    ForEachRelated(Driver, nullptr, HANDLE_REL_CONTROLLER, [&](EFI_HANDLE Controller) {
      if (ControllerHandle != nullptr && Controller != ControllerHandle) {
        return;
      }
      const UINTN ControllerNumber = IndexFromHandle(Controller);
      if (!Options.AllChildren && ChildHandle == nullptr) {
        SHELL_STATUS Status = ConfigureOne(Config, Options, Language, Driver, Controller, nullptr, [&] {
          CmdLibPrint(STR_DRVCFG_CTRL_LANG, DriverNumber, ControllerNumber, Language);
        });
        // Success never overwrites a failure: if the second of three controllers fails, the third
        // is still handled and the walk returns the second's status.
        if (Status != SHELL_SUCCESS) {
          Result = Status;
        }
        return;
      }
      // Reached when a child is named or all children are asked for. The controller itself is then
      // not configured, only its children, with the same matching for a named child.
      ForEachRelated(Driver, Controller, HANDLE_REL_CHILD, [&](EFI_HANDLE Child) {
        if (ChildHandle != nullptr && Child != ChildHandle) {
          return;
        }
        const UINTN ChildNumber = IndexFromHandle(Child);
        SHELL_STATUS Status = ConfigureOne(Config, Options, Language, Driver, Controller, Child, [&] {
          CmdLibPrint(STR_DRVCFG_CHILD_LANG, DriverNumber, ControllerNumber, ChildNumber, Language);
        });
        if (Status != SHELL_SUCCESS) {
          Result = Status;
        }
      });
    });
    // The visits above use Language by reference, so it can be freed only once they are all done.
    PoolFree(Language);
  }
  PoolFree(Drivers);
  return Result;
}

// Options missing from this table, such as -c and -v, make the first parse fail and so lead to the
// configuration form. -s and -f stand in both tables, so they can arrive either way and are sorted
// out later.
constinit const SHELL_OPTION_ITEM mHiiOptions[] = {{u"-s", OptionFlag},  {u"-l", OptionValue}, {u"-f", OptionValue},
                                                   {u"-o", OptionValue}, {u"-i", OptionValue}, {nullptr, OptionEnd}};
constinit const SHELL_OPTION_ITEM mConfigOptions[] = {{u"-c", OptionFlag},  {u"-s", OptionFlag},  {u"-v", OptionFlag},
                                                      {u"-l", OptionValue}, {u"-f", OptionValue}, {nullptr, OptionEnd}};

SHELL_STATUS DrvCfgWithPackage(const SHELL_ARG_PACKAGE *Package, BOOLEAN HiiForm, const CHAR8 *Language) {
  // The count includes the command word, so 4 means drvcfg with a driver, a device and a child
  // handle.
  if (ShellLibArgCount(Package) > 4) {
    CmdLibPrint(STR_GEN_TOO_MANY, kDrvCfg);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *Import = ShellLibArgValue(Package, u"-i");
  const CHAR16 *Export = ShellLibArgValue(Package, u"-o");
  if (HiiForm) {
    if (ShellLibArgFlag(Package, u"-i") && Import == nullptr) {
      CmdLibPrint(STR_GEN_NO_VALUE, kDrvCfg, u"-i");
      return SHELL_INVALID_PARAMETER;
    }
    if (ShellLibArgFlag(Package, u"-o") && Export == nullptr) {
      CmdLibPrint(STR_GEN_NO_VALUE, kDrvCfg, u"-o");
      return SHELL_INVALID_PARAMETER;
    }
    // Import needs a file that exists, while export refuses one that does, so an existing file is
    // not overwritten.
    if (Import != nullptr && EFI_ERROR(ShellLibFileExists(Import))) {
      CmdLibPrint(STR_GEN_FILE_NF, kDrvCfg, Import);
      return SHELL_INVALID_PARAMETER;
    }
    if (Export != nullptr && !EFI_ERROR(ShellLibFileExists(Export))) {
      CmdLibPrint(STR_GEN_FILE_EXIST, kDrvCfg, Export);
      return SHELL_INVALID_PARAMETER;
    }
  }
  const BOOLEAN Force = ShellLibArgFlag(Package, u"-f");
  UINT64 DefaultType = 0;
  if (Force) {
    const CHAR16 *Value = ShellLibArgValue(Package, u"-f");
    if (Value == nullptr) {
      CmdLibPrint(STR_GEN_NO_VALUE, kDrvCfg, u"-f");
      return SHELL_INVALID_PARAMETER;
    }
    // The bound makes the later cast to UINT32 lossless: 4294967295 is accepted and 4294967296 is
    // refused.
    if (EFI_ERROR(ShellLibStrToUint64(Value, &DefaultType, FALSE, FALSE)) || DefaultType > 0xFFFFFFFF) {
      CmdLibPrint(STR_GEN_PROBLEM_VAL, kDrvCfg, Value, u"-f");
      return SHELL_INVALID_PARAMETER;
    }
  }
  // A handle word must name a live handle: a word that is no number is refused too, rather than
  // read as "every driver".
  EFI_HANDLE Handles[3] = {};
  // Position 0 is the command word, so word 1 goes to slot 0. Slots after the last word stay null,
  // which the walk reads as "not named".
  for (UINTN Position = 1; Position <= 3; Position++) {
    const CHAR16 *Word = ShellLibArgPositional(Package, Position);
    if (Word == nullptr) {
      break;
    }
    Handles[Position - 1] = Driver1HandleOfWord(Word);
    if (Handles[Position - 1] == nullptr) {
      CmdLibPrint(STR_GEN_INV_HANDLE, kDrvCfg, Word);
      return SHELL_INVALID_PARAMETER;
    }
  }
  const BOOLEAN Validate = ShellLibArgFlag(Package, u"-v");
  const BOOLEAN Set = ShellLibArgFlag(Package, u"-s");
  // The rows are checked in order and the first clash is the one reported: -v, -f and -s together
  // name -v and -f.
  const struct {
    BOOLEAN Clash;
    const CHAR16 *First;
    const CHAR16 *Second;
  } Conflicts[] = {{Validate && Force, u"-v", u"-f"},
                   {Validate && Set, u"-v", u"-s"},
                   {Force && Set, u"-s", u"-f"},
                   {Import != nullptr && Export != nullptr, u"-i", u"-o"}};
  for (const auto &Conflict : Conflicts) {
    if (Conflict.Clash) {
      CmdLibPrint(STR_GEN_PARAM_CONFLICT, kDrvCfg, Conflict.First, Conflict.Second);
      return SHELL_INVALID_PARAMETER;
    }
  }
  const WALK_OPTIONS Options = {Language, Force, (UINT32)DefaultType, ShellLibArgFlag(Package, u"-c"), Validate, Set};
  BOOLEAN ConfigurationPath = !HiiForm;
  if (HiiForm) {
    const EFI_HANDLE Handle = Handles[0];
    const BOOLEAN Files = Import != nullptr || Export != nullptr;
    // A handle without HII configuration access may still carry a driver configuration protocol,
    // so it goes to the walk. Import and export work on HII data alone and are refused for such a
    // handle.
    if (Handle != nullptr && !Driver1HasProtocol(Handle, &gEfiHiiConfigAccessProtocolGuid)) {
      if (Files) {
        CmdLibPrint(STR_DRVCFG_NOT_SUPPORT_PROT, IndexFromHandle(Handle));
        return SHELL_UNSUPPORTED;
      }
      ConfigurationPath = TRUE;
    } else if (Set || Force) {
      if (Files) {
        return SHELL_SUCCESS;
      }
      ConfigurationPath = TRUE;
    } else if (Import != nullptr) {
      return DrvCfgImport(Handle, Import);
    } else if (Export != nullptr) {
      return DrvCfgExport(Handle, Export);
    } else if (Handle != nullptr) {
      CmdLibPrint(STR_DRVCFG_LINE_HII, IndexFromHandle(Handle));
      return SHELL_SUCCESS;
    } else {
      // With no handle and no operation, both kinds are listed: HII handles here, then the
      // configuration drivers through a walk with all operations off. Access may be null, which
      // counts as 0. The "none found" message needs both to come up empty, so a failed walk after
      // a listed HII handle stays silent.
      EFI_HANDLE *Access = GetHandlesWithProtocol(&gEfiHiiConfigAccessProtocolGuid);
      const UINTN Count = Driver1CountHandles(Access);
      for (UINTN Index = 0; Index < Count; Index++) {
        CmdLibPrint(STR_DRVCFG_LINE_HII, IndexFromHandle(Access[Index]));
      }
      if (Access != nullptr) {
        PoolFree(Access);
      }
      const WALK_OPTIONS List = {Language, FALSE, 0, FALSE, FALSE, FALSE};
      if (DriverConfigurationWalk(List, nullptr, nullptr, nullptr) != SHELL_SUCCESS && Count == 0) {
        CmdLibPrint(STR_DRVCFG_NONE_FOUND);
      }
      return SHELL_SUCCESS;
    }
  }
  if (ConfigurationPath) {
    SHELL_STATUS Result = DriverConfigurationWalk(Options, Handles[0], Handles[1], Handles[2]);
    // The walk gives this status when a driver offers neither configuration protocol, and leaves
    // the message to this place.
    if (Result == SHELL_UNSUPPORTED) {
      CmdLibPrint(STR_DRVCFG_NOT_SUPPORT_PROT, IndexFromHandle(Handles[0]));
    }
    return Result;
  }
  return SHELL_SUCCESS;
}

// drvcfg [-l Language] [-c] [-f Type|-v|-s] [DriverHandle [DeviceHandle [ChildHandle]]];
// drvcfg [Handle] -i FileName | -o FileName
SHELL_STATUS RunDrvCfg(const SHELL_COMMAND_CALL *Call) {
  SHELL_ARG_PACKAGE *Package = nullptr;
  CHAR16 *Problem = nullptr;
  BOOLEAN HiiForm = TRUE;
  EFI_STATUS Status = ShellLibParseCommandArgs(mHiiOptions, &Package, &Problem, FALSE);
  // The HII form has room for the command word and one handle. "drvcfg 1A 2B" counts 3 and is
  // parsed again as the configuration form. The count is asked for only after a successful parse.
  if (EFI_ERROR(Status) || ShellLibArgCount(Package) > 2) {
    ShellLibFreeArgs(Package);
    Package = nullptr;
    if (Problem != nullptr) {
      PoolFree(Problem);
      // Both outputs of the first parse are released and cleared, so the second one starts from
      // null and nothing is freed twice.
      Problem = nullptr;
    }
    HiiForm = FALSE;
    Status = ShellLibParseCommandArgs(mConfigOptions, &Package, &Problem, FALSE);
    if (EFI_ERROR(Status)) {
      SHELL_STATUS Result = SHELL_INVALID_PARAMETER;
      // Only this status together with a problem word is reported as a bad option; other failures
      // are converted to a shell status without a message.
      if (Status == EFI_VOLUME_CORRUPTED && Problem != nullptr) {
        CmdLibPrint(STR_GEN_PROBLEM, kDrvCfg, Problem);
      } else {
        Result = ShellStatusFromEfiStatus(Status);
      }
      if (Problem != nullptr) {
        PoolFree(Problem);
      }
      return Result;
    }
  }
  if (ShellLibArgFlag(Package, u"-?")) {
    ShellLibFreeArgs(Package);
    return SHELL_INVALID_PARAMETER;
  }
  CHAR8 *Language = nullptr;
  // Preset for the case where -l has no value: that path skips the work but still reaches the
  // frees below.
  SHELL_STATUS Result = SHELL_INVALID_PARAMETER;
  if (Driver1LanguageOption(Package, kDrvCfg, &Language)) {
    Result = DrvCfgWithPackage(Package, HiiForm, Language);
  }
  if (Language != nullptr) {
    PoolFree(Language);
  }
  ShellLibFreeArgs(Package);
  return Result;
}

}  // namespace

// The option table is null and the words are taken as given, because RunDrvCfg has to parse them
// itself against two tables.
constinit const SHELL_COMMAND_DESCRIPTION gShellDrvCfgCommand = {
    kDrvCfg, nullptr, 0, SHELL_ANY_WORDS, SHELL_COMMAND_WORDS_AS_GIVEN, &gShellDriver1Strings, RunDrvCfg};
