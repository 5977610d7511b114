// The shell main: start-up steps, the prompt loop and the shutdown that puts everything back.
#include "Protocol/LoadedImage.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/console/ConsoleLogger.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/maps/ShellMaps.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/runner/CommandRunner.h"
#include "shell/core/script/ShellScript.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/startup/StartupInternal.h"

extern "C" VOID ShellBindManPages(EFI_HANDLE ImageHandle);

extern "C" {
constinit const VOID *gShellCoreStringPackage = nullptr;
}

namespace {

// Package-list GUID of the shell core's strings.
constexpr EFI_GUID mShellCorePackageListGuid = {
    0x7C04A583, 0x9E3E, 0x4F1C, {0xAD, 0x65, 0xE0, 0x52, 0x68, 0xD0, 0xB4, 0xD1}};

// Console input replaced for "-noconsolein".
struct SAVED_CONSOLE_IN {
  EFI_HANDLE Handle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Interface;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Replacement;
};

UINT16 Options() { return ShellInfoObject.ShellInitSettings.StartupOptionBits; }
BOOLEAN Option(UINT16 Bit) { return (Options() & Bit) != 0; }

EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *ConsoleInputEx() {
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx = nullptr;
  if (gST->ConsoleInHandle == nullptr ||
      EFI_ERROR(gBS->OpenProtocol(gST->ConsoleInHandle, &gEfiSimpleTextInputExProtocolGuid,
                                  reinterpret_cast<VOID **>(&TextInEx), gImageHandle, nullptr,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL))) {
    return nullptr;
  }
  return TextInEx;
}

VOID RecomputeSystemTableCrc() {
  gST->Hdr.CRC32 = 0;
  gBS->CalculateCrc32(gST, gST->Hdr.HeaderSize, &gST->Hdr.CRC32);
}

// The shell's own variables: set through the core's store, since the protocol's SetEnv refuses
// these names to everyone else.
EFI_STATUS SetVolatile(const CHAR16 *Name, const CHAR16 *Value) { return SetShellVariable(Name, Value, TRUE); }

// Main step 2.
VOID ResetShellInfo() {
  SHELL_INFO &Info = ShellInfoObject;
  ShellInfoSetPageBreak(FALSE);
  ShellInfoSetOutputHalted(FALSE);
  Info.ShellImageDevicePath = nullptr;
  Info.ShellImageFilePath = nullptr;
  Info.InsertMode = TRUE;
  Info.SavedScreenCount = SHELL_LOGGER_SCREEN_COUNT;
  InitListHead(&Info.PendingFreeList.Link);
  InitListHead(&Info.OldShellList);
  gBS->SetWatchdogTimer(0, 0, 0, nullptr);
}

// Main step 10: the shell's own options; message 3 for an unknown one.
EFI_STATUS ReadOptions(EFI_UNICODE_COLLATION_PROTOCOL *Collation) {
  SHELL_INFO &Info = ShellInfoObject;
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = Info.NewShellParametersProtocol;
  UINTN BadIndex = 0;
  EFI_STATUS Status =
      ShellParseStartupOptions(Parameters->Argc, Parameters->Argv, Collation, &Info.ShellInitSettings, &BadIndex);
  if (Status == EFI_INVALID_PARAMETER) {
    ShellLibPrintHiiAt(-1, -1, nullptr, STR_SHELL_INVALID_ARG, Info.ShellHiiHandle, Parameters->Argv[BadIndex]);
  }
  BOOLEAN NoConsoleOut = Option(SHELL_OPT_NO_CONSOLE_OUT);
  Info.ConsoleState.NoConsoleOut = NoConsoleOut;
  ShellFilesSetNoConsoleOut(NoConsoleOut);
  return Status;
}

// Main step 14.
VOID KeepImagePaths(EFI_HANDLE ImageHandle) {
  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  EFI_STATUS Status =
      gBS->OpenProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage), ImageHandle,
                        nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status) || LoadedImage == nullptr) {
    return;
  }
  ShellInfoObject.ShellImageDevicePath = DevicePathDuplicate(DevicePathOfHandle(LoadedImage->DeviceHandle));
  ShellInfoObject.ShellImageFilePath = DevicePathDuplicate(LoadedImage->FilePath);
}

// Main steps 17-19.
EFI_STATUS DefineBuiltInVariables() {
  EFI_SHELL_PROTOCOL *Shell = ShellInfoObject.NewEfiShellProtocol;
  // SetAlias refuses the built-in alias words to everyone else; the shell itself defines them.
  ShellBindProtocolMembers(FALSE);
  const LIST_NODE *Aliases = CmdLibAliasList();
  for (const LIST_NODE *Node = Aliases->ForwardLink; Node != Aliases; Node = Node->ForwardLink) {
    const SHELL_ALIAS_ENTRY *Alias = BASE_CR(Node, SHELL_ALIAS_ENTRY, Link);
    EFI_STATUS Status = Shell->SetAlias(Alias->CommandString, Alias->Alias, TRUE, TRUE);
    ASSERT_EFI_ERROR(Status);
  }
  ShellBindProtocolMembers(TRUE);
  if (CmdLibProfileList() != nullptr) {
    SetVolatile(u"profiles", CmdLibProfileList());
  }
  CHAR16 Text[50];
  SetVolatile(u"uefishellsupport", u"3");
  UnicodeBufferPrint(Text, sizeof(Text), u"%d.%d", static_cast<UINTN>(Shell->MajorVersion),
                     static_cast<UINTN>(Shell->MinorVersion));
  SetVolatile(u"uefishellversion", Text);
  UnicodeBufferPrint(Text, sizeof(Text), u"%d.%d", static_cast<UINTN>(gST->Hdr.Revision >> 16),
                     static_cast<UINTN>(gST->Hdr.Revision & 0xFFFF));
  return SetVolatile(u"uefiversion", Text);
}

// Main steps 20-21: Ctrl-C unless "-nointerrupt", Ctrl-S unless "-noconsolein".
EFI_STATUS HookBreakKeys() {
  SHELL_INFO &Info = ShellInfoObject;
  const UINTN FirstKeys[2] = {0, 4};
  const BOOLEAN Wanted[2] = {!Option(SHELL_OPT_NO_INTERRUPT), !Option(SHELL_OPT_NO_CONSOLE_IN)};
  for (UINTN Half = 0; Half < 2; ++Half) {
    if (!Wanted[Half]) {
      continue;
    }
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx = ConsoleInputEx();
    if (TextInEx == nullptr) {
      ShellLibPrintHiiAt(-1, -1, nullptr, STR_SHELL_NO_IN_EX, Info.ShellHiiHandle);
      continue;
    }
    if (Half == 0 && Info.NewEfiShellProtocol->ExecutionBreak == nullptr) {
      return EFI_UNSUPPORTED;
    }
    EFI_STATUS Status = ShellRegisterBreakKeys(TextInEx, FirstKeys[Half]);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return EFI_SUCCESS;
}

// Main step 22: console input becomes the NUL file.
EFI_STATUS ReplaceConsoleIn(SAVED_CONSOLE_IN *Saved) {
  EFI_HANDLE NewHandle = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *TextIn = CreateTextInOnFile(&NulFile, &NewHandle);
  if (TextIn == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  Saved->Handle = gST->ConsoleInHandle;
  Saved->Interface = gST->ConIn;
  Saved->Replacement = TextIn;
  gST->ConIn = TextIn;
  gST->ConsoleInHandle = NewHandle;
  RecomputeSystemTableCrc();
  return EFI_SUCCESS;
}

VOID RestoreConsoleIn(SAVED_CONSOLE_IN *Saved) {
  if (Saved->Replacement == nullptr) {
    return;
  }
  CloseTextInOnFile(Saved->Replacement);
  gST->ConIn = Saved->Interface;
  gST->ConsoleInHandle = Saved->Handle;
  RecomputeSystemTableCrc();
  Saved->Replacement = nullptr;
}

// Main step 23.
EFI_STATUS RunStartupScriptOrFile() {
  SHELL_INFO &Info = ShellInfoObject;
  SHELL_INIT_SETTINGS &Settings = Info.ShellInitSettings;
  if (Option(SHELL_OPT_STARTUP) || Settings.StartFileName == nullptr) {
    if (Option(SHELL_OPT_NO_STARTUP) && !Option(SHELL_OPT_STARTUP)) {
      return EFI_SUCCESS;
    }
    if (ShellStartupCountdown(Info.ShellHiiHandle, Settings.StartupDelay, !Option(SHELL_OPT_NO_CONSOLE_IN))) {
      return EFI_SUCCESS;  // Esc
    }
    // A startup.nsh that fails (or that this build cannot run) has shown its error; the user
    // still gets a prompt rather than a shell that ends before it ever asked for input.
    EFI_STATUS Status = ShellRunStartupScript();
    if (EFI_ERROR(Status)) {
      DEBUG((DEBUG_WARN, "Shell: startup.nsh ended with %r\n", Status));
    }
    return EFI_SUCCESS;
  }
  CHAR16 *Line = Settings.FileOptions != nullptr ? ShellJoinText(Settings.StartFileName, u" ", Settings.FileOptions)
                                                 : ShellJoinText(Settings.StartFileName, nullptr, nullptr);
  if (Line == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS CommandStatus = EFI_SUCCESS;
  EFI_STATUS Status = RunCommandLine(Line, &CommandStatus);
  FreeIfSet(Line);
  // "-exit" ends the shell after the file; an exit the file requested itself (with its own code)
  // is kept rather than toggled off again.
  if (Option(SHELL_OPT_EXIT) && !CmdLibExitRequested()) {
    CmdLibToggleExit(Info.NewEfiShellProtocol->BatchIsActive(), CommandStatus);
  }
  return Status;
}

// Main step 24: one prompt line after another until an exit is requested.
EFI_STATUS PromptLoop() {
  SHELL_INFO &Info = ShellInfoObject;
  EFI_SHELL_PROTOCOL *Shell = Info.NewEfiShellProtocol;
  BOOLEAN InputAscii = FALSE;
  while (!CmdLibExitRequested()) {
    CmdLibFreeBufferList(&Info.PendingFreeList.Link);
    ShellInfoSetPageBreak(FALSE);
    if (Info.ConsoleInfo != nullptr) {
      Info.ConsoleInfo->OutputEnabled = TRUE;
      Info.ConsoleInfo->RowsSincePause = 0;
    }
    UINTN Columns = 80;
    UINTN Rows = 25;
    gST->ConOut->QueryMode(gST->ConOut, gST->ConOut->Mode->Mode, &Columns, &Rows);
    UINTN BufferSize = Columns * Rows * sizeof(CHAR16);
    auto *Line = static_cast<CHAR16 *>(PoolAllocateZeroed(BufferSize + sizeof(CHAR16)));
    if (Line == nullptr) {
      // Without a line buffer there is nothing to read into; ending beats spinning silently.
      DEBUG((DEBUG_ERROR, "Shell: no memory for the command line\n"));
      return EFI_OUT_OF_RESOURCES;
    }
    LIST_NODE *Mark = ShellPendingFreeMark();
    ShellPrintPrompt(Info.ShellHiiHandle, Shell->GetCurDir(nullptr));
    UINTN Size = BufferSize;
    SHELL_FILE_HANDLE Input = Info.NewShellParametersProtocol->StdIn;
    BOOLEAN LastLine = FALSE;
    EFI_STATUS Status;
    UINT64 Position = 0;
    if (Input == &StdInFile || EFI_ERROR(Shell->GetFilePosition(Input, &Position))) {
      // The line editor (this shell's, or the parent shell's standard input it was handed).
      Status = Shell->ReadFile(Input, &Size, Line);
    } else {
      // Input redirected from a file (a shell started with "< file"): one line of it at a time,
      // ASCII or UTF-16 after its byte-order mark; over-long lines are cut.
      Status = ShellFileHandleReadLine(Input, Line, &Size, TRUE, &InputAscii);
      LastLine = Status == EFI_END_OF_FILE;  // a last line without a line end still runs
      if (LastLine && Line[0] != 0) {
        Status = EFI_SUCCESS;
      }
      Size = StrLen(Line) * sizeof(CHAR16);
    }
    if (EFI_ERROR(Status)) {
      // The input has ended (a file read to its end, a console stand-in with no keys left): no
      // line will ever come, so the loop ends instead of spinning.
      ReleaseReturnedBuffers(Mark);
      FreeIfSet(Line);
      break;
    }
    gBS->CheckEvent(Shell->ExecutionBreak);  // a break from before this line is forgotten
    Line[Size / sizeof(CHAR16) < Columns * Rows ? Size / sizeof(CHAR16) : Columns * Rows] = 0;
    RunCommandLine(Line, nullptr);
    ReleaseReturnedBuffers(Mark);
    FreeIfSet(Line);
    if (LastLine) {
      break;
    }
  }
  return EFI_SUCCESS;
}

// Start-up steps 3 to 23; any failure is returned at once.
EFI_STATUS StartUp(EFI_HANDLE ImageHandle, SAVED_CONSOLE_IN *SavedConsoleIn) {
  SHELL_INFO &Info = ShellInfoObject;
  Info.ConsoleState.ImageHandle = ImageHandle;
  EFI_STATUS Status = LoggerInstall(Info.SavedScreenCount, &Info.ConsoleState, &Info.ConsoleInfo);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gST->ConOut->EnableCursor(gST->ConOut, TRUE);

  Info.ShellHiiHandle = gShellCoreStringPackage != nullptr
                            ? HiiPackagesAdd(&mShellCorePackageListGuid, ImageHandle, gShellCoreStringPackage, nullptr)
                            : nullptr;
  if (Info.ShellHiiHandle == nullptr) {
    return EFI_NOT_STARTED;
  }
  Info.ConsoleState.HiiHandle = Info.ShellHiiHandle;

  Status = ShellInstallParameters(ImageHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ShellProtocolInstall(ImageHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Info.NewEfiShellProtocol = &ShellProtocolInstance;
  Info.ConsoleState.ExecutionBreak = ShellProtocolInstance.ExecutionBreak;

  Status = ShellLibReinit();
  ASSERT_EFI_ERROR(Status);
  Status = CmdLibSelectCollation();
  ASSERT_EFI_ERROR(Status);
  ShellBindCoreLibraries(ImageHandle);

  InitListHead(&mShellVariableCache);
  LoadShellVariableList(&mShellVariableCache);

  EFI_UNICODE_COLLATION_PROTOCOL *Collation = nullptr;
  Status = gBS->LocateProtocol(&gEfiUnicodeCollation2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Collation));
  if (EFI_ERROR(Status)) {
    Status = gBS->LocateProtocol(&gEfiUnicodeCollationProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Collation));
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = ReadOptions(Collation);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  CmdLibCreateInitialMappings();
  SetVolatile(u"nonesting", Option(SHELL_OPT_NO_NEST) ? u"True" : u"False");
  KeepImagePaths(ImageHandle);
  ShellBindManPages(ImageHandle);

  if (!Option(SHELL_OPT_NO_VERSION)) {
    ShellPrintBanner(Info.ShellHiiHandle, Info.NewEfiShellProtocol);
  }
  if (!Option(SHELL_OPT_NO_MAP)) {
    Status = RunCommandLine(u"map", nullptr);
    ASSERT_EFI_ERROR(Status);
  }
  Status = DefineBuiltInVariables();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = HookBreakKeys();
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Option(SHELL_OPT_NO_CONSOLE_IN)) {
    Status = ReplaceConsoleIn(SavedConsoleIn);
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }
  return RunStartupScriptOrFile();
}

// Shutdown: releases only what exists.
VOID ShutDown(EFI_HANDLE ImageHandle) {
  SHELL_INFO &Info = ShellInfoObject;
  FreeIfSet(Info.ShellImageDevicePath);
  FreeIfSet(Info.ShellImageFilePath);
  Info.ShellImageDevicePath = nullptr;
  Info.ShellImageFilePath = nullptr;

  ShellRemoveParameters(ImageHandle);
  if (Info.NewEfiShellProtocol != nullptr) {
    if (Info.IsRootInstance) {
      SetVolatile(u"cwd", u"");
    }
    ShellProtocolUninstall();
    Info.NewEfiShellProtocol = nullptr;
    Info.ConsoleState.ExecutionBreak = nullptr;
    ShellUnregisterBreakKeys(ConsoleInputEx());
  }
  ShellUnbindCoreLibraries();
  ShellScriptFreeStack();
  if (Info.PendingFreeList.Link.ForwardLink != nullptr) {
    CmdLibFreeBufferList(&Info.PendingFreeList.Link);
  }
  ShellFreeStartupSettings(&Info.ShellInitSettings);
  if (Info.ShellHiiHandle != nullptr) {
    HiiPackagesRemove(Info.ShellHiiHandle);
    Info.ShellHiiHandle = nullptr;
  }
  if (Info.ConsoleInfo != nullptr) {
    LoggerUninstall(Info.ConsoleInfo);
    Info.ConsoleInfo = nullptr;
  }
  if (mShellVariableCache.ForwardLink != nullptr) {
    FreeShellVariableList(&mShellVariableCache);
  }
}

}  // namespace

extern "C" EFI_STATUS ShellApplicationMain(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable) {
  EFI_STATUS Status = SystemTable->ConOut->ClearScreen(SystemTable->ConOut);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  ResetShellInfo();
  SAVED_CONSOLE_IN SavedConsoleIn = {};
  Status = StartUp(ImageHandle, &SavedConsoleIn);
  if (!EFI_ERROR(Status) && !Option(SHELL_OPT_EXIT) && !Option(SHELL_OPT_NO_CONSOLE_IN) && !CmdLibExitRequested()) {
    Status = PromptLoop();
  }
  RestoreConsoleIn(&SavedConsoleIn);
  ShutDown(ImageHandle);
  if (CmdLibExitRequested()) {
    return static_cast<EFI_STATUS>(CmdLibExitCode());
  }
  return Status;
}
