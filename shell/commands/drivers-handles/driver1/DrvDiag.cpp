// drvdiag: lists the controllers the diagnostics drivers can test, or runs their standard,
// extended or manufacturing diagnostics.
#include "Driver1Strings.h"
#include "Protocol/DriverDiagnostics.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/drivers-handles/driver1/Driver1Commands.h"
#include "shell/commands/drivers-handles/driver1/Driver1Common.h"
#include "shell/core/handle-parsing/HandleParsing.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Resolves the command's words to handles, then visits each chosen driver, its controllers and,
// with -c, their children. DiagnoseDrivers does the visiting for listing and testing alike; it
// prints a line per combination in list mode and otherwise calls RunOne, which opens the driver's
// diagnostics protocol and runs it. RunDrvDiag owns the driver list and the language string and
// frees both after the visit. The driver list must end in NULL, as no count travels with it.
constexpr CHAR16 kDrvDiag[] = u"drvdiag";
// Stands beside the modes 0 to 2 that RunDrvDiag derives from the flags. DiagnoseDrivers tests for
// it before each run, so it does not reach RunDiagnostics.
constexpr UINT32 kListOnly = 3;

// Runs the diagnostics of Driver on one controller (and child): the status.
EFI_STATUS RunOne(EFI_HANDLE Driver, EFI_HANDLE Controller, EFI_HANDLE Child, UINT32 Mode, const CHAR8 *Language) {
  // An ISO 639-2 language ("eng") asks the first version, an RFC 4646 one the second, none
  // tries the second, then the first.
  const BOOLEAN Iso639 = Language != nullptr && Language[0] != '\0' && Language[1] != '\0' && Language[2] != '-';
  // One pointer serves both protocol versions because their structures have the same layout; they
  // differ in the format of the language codes. "en-US" has '-' at index 2 and opens the second
  // version, while "eng" opens the first.
  EFI_DRIVER_DIAGNOSTICS_PROTOCOL *Diagnostics = nullptr;
  EFI_STATUS Status = EFI_UNSUPPORTED;
  if (Language == nullptr || !Iso639) {
    Status = gBS->OpenProtocol(Driver, &gEfiDriverDiagnostics2ProtocolGuid, (VOID **)&Diagnostics, gImageHandle,
                               nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  }
  // Without a language this is the fallback, taken when the second version could not be opened. A
  // given RFC 4646 language gets no fallback, and its failed status is returned below.
  if ((Language == nullptr && EFI_ERROR(Status)) || Iso639) {
    Status = gBS->OpenProtocol(Driver, &gEfiDriverDiagnosticsProtocolGuid, (VOID **)&Diagnostics, gImageHandle, nullptr,
                               EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  CHAR8 *Best = GetDriverBestLanguage(Diagnostics->SupportedLanguages, Language);
  EFI_GUID *ErrorType = nullptr;
  UINTN Size = 0;
  CHAR16 *Text = nullptr;
  // The error type and buffer size are required outputs but are not used here; the status is what
  // the caller reports.
  Status = Diagnostics->RunDiagnostics(Diagnostics, Controller, Child, Mode, Best, &ErrorType, &Size, &Text);
  if (Text != nullptr) {
    // The driver allocated this buffer from boot services pool and leaves it to the caller to
    // release, so it goes back through gBS.
    gBS->FreePool(Text);
  }
  if (Best != nullptr) {
    PoolFree(Best);
  }
  return Status;
}

// Goes on after a failed run so that every combination is tried. Overall keeps the last failure: a
// device error followed by a success still ends as the device error.
SHELL_STATUS DiagnoseDrivers(EFI_HANDLE *Drivers, EFI_HANDLE GivenController, EFI_HANDLE GivenChild,
                             BOOLEAN AllChildren, UINT32 Mode, const CHAR8 *Language) {
  EFI_STATUS Overall = EFI_SUCCESS;
  if (Mode == kListOnly) {
    CmdLibPrint(STR_DRVDIAG_START_LIST);
  }
  for (UINTN Index = 0; Drivers[Index] != nullptr; Index++) {
    const EFI_HANDLE Driver = Drivers[Index];
    if (Mode == kListOnly) {
      CmdLibPrint(STR_DRVDIAG_DRIVER_HEADER, IndexFromHandle(Driver));
    }
    UINTN ControllerCount = 0;
    EFI_HANDLE *Controllers = nullptr;
    // A one-element array lets a given controller go through the same loop as a collected list.
    // Controllers stays NULL in that case, which selects Given below and leaves nothing to free.
    EFI_HANDLE Given[1] = {GivenController};
    if (GivenController != nullptr) {
      ControllerCount = 1;
    } else if (EFI_ERROR(CollectRelatedHandles(Driver, nullptr, HANDLE_REL_MASK_CONTROLLERS, &ControllerCount,
                                               &Controllers))) {
      ControllerCount = 0;
    }
    if (ControllerCount == 0) {
      if (Mode == kListOnly) {
        CmdLibPrint(STR_DRVDIAG_DRIVER_NO_HANDLES);
      }
      continue;
    }
    if (Mode == kListOnly) {
      ShellLibPrintAt(-1, -1, u"\r\n");
    }
    const EFI_HANDLE *List = Controllers != nullptr ? Controllers : Given;
    for (UINTN C = 0; C < ControllerCount; C++) {
      UINTN ChildCount = 0;
      EFI_HANDLE *Children = nullptr;
      if (AllChildren &&
          EFI_ERROR(CollectRelatedHandles(Driver, List[C], HANDLE_REL_MASK_CHILDREN, &ChildCount, &Children))) {
        ChildCount = 0;
        Children = nullptr;
      }
      // Without a child list there is still one run, with GivenChild, which may be NULL for the
      // controller itself. Under -c, a controller with 3 children and one whose collection failed
      // make 3 + 1 = 4 runs.
      const UINTN Runs = Children != nullptr ? ChildCount : 1;
      for (UINTN Run = 0; Run < Runs; Run++) {
        const EFI_HANDLE Child = Children != nullptr ? Children[Run] : GivenChild;
        if (Mode == kListOnly) {
          // Child number 0 in the output stands for no child.
          CmdLibPrint(STR_DRVDIAG_DRIVER_HANDLE, IndexFromHandle(Driver), IndexFromHandle(List[C]),
                      Child != nullptr ? IndexFromHandle(Child) : (UINTN)0);
          continue;
        }
        EFI_STATUS Status = RunOne(Driver, List[C], Child, Mode, Language);
        CmdLibPrint(STR_3P_RESULT, u"DrvDiag", IndexFromHandle(Driver), IndexFromHandle(List[C]),
                    Child != nullptr ? IndexFromHandle(Child) : (UINTN)0, Status);
        if (EFI_ERROR(Status)) {
          Overall = Status;
        }
      }
      if (Children != nullptr) {
        PoolFree(Children);
      }
    }
    if (Controllers != nullptr) {
      PoolFree(Controllers);
    }
  }
  return Driver1ResultOf(Overall);
}

// A handle-number word at Position: TRUE to go on (the handle, or NULL when the word is absent);
// FALSE after message 7 for a word that names no live handle.
BOOLEAN HandleAt(const SHELL_ARG_PACKAGE *Package, UINTN Position, EFI_HANDLE *Handle) {
  const CHAR16 *Word = ShellLibArgPositional(Package, Position);
  *Handle = Word != nullptr ? Driver1HandleOfWord(Word) : nullptr;
  if (Word != nullptr && *Handle == nullptr) {
    CmdLibPrint(STR_GEN_INV_HANDLE, kDrvDiag, Word);
    return FALSE;
  }
  return TRUE;
}

// drvdiag [-c] [-l Language] [-s|-e|-m] [DriverHandle [DeviceHandle [ChildHandle]]]
SHELL_STATUS RunDrvDiag(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  const BOOLEAN S = ShellLibArgFlag(Package, u"-s"), E = ShellLibArgFlag(Package, u"-e"),
                M = ShellLibArgFlag(Package, u"-m");
  SHELL_STATUS Early = SHELL_SUCCESS;
  // The count includes position 0, so 4 leaves room for the driver, device and child words at
  // positions 1 to 3. The three mode flags exclude each other pairwise.
  if (ShellLibArgCount(Package) > 4 || (S && E) || (S && M) || (E && M)) {
    CmdLibPrint(STR_GEN_TOO_MANY, kDrvDiag);
    Early = SHELL_INVALID_PARAMETER;
  }
  CHAR8 *Language = nullptr;
  // Parsed even when Early is already set; from here on each way out has to release Language,
  // which is why later errors are gathered in Early.
  if (!Driver1LanguageOption(Package, kDrvDiag, &Language)) {
    return SHELL_INVALID_PARAMETER;
  }
  EFI_HANDLE Driver = nullptr, Controller = nullptr, Child = nullptr;
  const BOOLEAN AllChildren = ShellLibArgFlag(Package, u"-c");
  // A word that names no live handle is refused rather than taken as "every driver".
  if (Early == SHELL_SUCCESS &&
      (!HandleAt(Package, 1, &Driver) || !HandleAt(Package, 2, &Controller) || !HandleAt(Package, 3, &Child))) {
    Early = SHELL_INVALID_PARAMETER;
  }
  // -c takes the children from the driver's own relations, which contradicts naming one.
  // DiagnoseDrivers can thus count on a NULL GivenChild whenever AllChildren is set.
  if (Early == SHELL_SUCCESS && AllChildren && Child != nullptr) {
    Early = SHELL_INVALID_PARAMETER;
  }
  if (Early != SHELL_SUCCESS) {
    if (Language != nullptr) {
      PoolFree(Language);
    }
    return Early;
  }
  // -s gives 0, -e gives 1 and -m gives 2, the standard, extended and manufacturing types of the
  // protocol; with no flag the command only lists.
  const UINT32 Mode = S ? 0 : (E ? 1 : (M ? 2 : kListOnly));
  EFI_HANDLE *Drivers = nullptr;
  if (Driver != nullptr) {
    // Room for two zeroed entries: the handle and the NULL that ends the list, the same form the
    // lookup in the other branch has to return.
    Drivers = (EFI_HANDLE *)PoolAllocateZeroed(2 * sizeof(EFI_HANDLE));
    if (Drivers != nullptr) {
      Drivers[0] = Driver;
    }
  } else {
    const EFI_GUID *const Protocols[] = {&gEfiDriverDiagnosticsProtocolGuid, &gEfiDriverDiagnostics2ProtocolGuid,
                                         nullptr};
    Drivers = GetHandlesWithProtocols(Protocols);
  }
  SHELL_STATUS Result;
  // Covers failed allocation as well as a list without entries. Both protocols are named because
  // either one would have served.
  if (Drivers == nullptr || Drivers[0] == nullptr) {
    CmdLibPrint(STR_GEN_PROTOCOL_NF, kDrvDiag, u"gEfiDriverDiagnosticsProtocolGuid",
                &gEfiDriverDiagnosticsProtocolGuid);
    CmdLibPrint(STR_GEN_PROTOCOL_NF, kDrvDiag, u"gEfiDriverDiagnostics2ProtocolGuid",
                &gEfiDriverDiagnostics2ProtocolGuid);
    Result = SHELL_NOT_FOUND;
  } else {
    Result = DiagnoseDrivers(Drivers, Controller, Child, AllChildren, Mode, Language);
  }
  // A list whose first entry is NULL is still an allocation, so it is freed here too.
  if (Drivers != nullptr) {
    PoolFree(Drivers);
  }
  if (Language != nullptr) {
    PoolFree(Language);
  }
  return Result;
}

// The NULL entry ends the table. -l is the one option that takes a value; the rest are plain
// flags.
constinit const SHELL_OPTION_ITEM mDrvDiagOptions[] = {{u"-c", OptionFlag}, {u"-s", OptionFlag},  {u"-e", OptionFlag},
                                                       {u"-m", OptionFlag}, {u"-l", OptionValue}, {nullptr, OptionEnd}};

}  // namespace

// The upper limit on words is enforced in RunDrvDiag rather than by this description.
constinit const SHELL_COMMAND_DESCRIPTION gShellDrvDiagCommand = {
    kDrvDiag, mDrvDiagOptions, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDriver1Strings, RunDrvDiag};
