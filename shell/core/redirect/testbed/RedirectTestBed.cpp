// Host tests and benchmarks only: see RedirectTestBed.h.
#include "shell/core/redirect/testbed/RedirectTestBed.h"

#include <cstring>

#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/arguments/ShellArguments.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/filesearch/ShellFileSearch.h"
#include "shell/core/maps/ShellMaps.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/redirect/ShellRedirect.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/runner/CommandRunner.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/startup/ShellInfo.h"
#include "shell/image/ShellCommandSet.h"

namespace redirecttest {

namespace {

// Records what reaches the real console (output or standard error) and passes it on.
struct RecordingConsole {
  // Must stay the first member: Of() casts the protocol pointer a caller hands in straight back to
  // the recorder around it, which is right only at offset 0.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol{};
  // The console that was wrapped. Calls are passed on with this pointer as their This, because the
  // real console's functions expect their own instance and not the recorder.
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Real = nullptr;
  // Grows with every OutputString call and is not touched by ClearScreen or Reset; the constructor
  // and Run() empty it.
  std::u16string Text;

  static RecordingConsole *Of(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This) {
    return reinterpret_cast<RecordingConsole *>(This);
  }
  // Copies the whole protocol first, so the Mode pointer stays the real console's and cursor or
  // attribute changes show through the recorder. The function pointers must then be replaced one
  // by one: a copied one left in place would be called with the recorder as its This.
  void Wrap(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Console) {
    Real = Console;
    Protocol = *Console;
    Protocol.OutputString = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) EFIAPI -> EFI_STATUS {
      // Recorded before the real console is called, so the text counts as output even when that
      // call fails.
      Of(This)->Text += String;
      return Of(This)->Real->OutputString(Of(This)->Real, String);
    };
    Protocol.Reset = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Extended)
                         EFIAPI -> EFI_STATUS { return Of(This)->Real->Reset(Of(This)->Real, Extended); };
    Protocol.TestString = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String)
                              EFIAPI -> EFI_STATUS { return Of(This)->Real->TestString(Of(This)->Real, String); };
    Protocol.QueryMode =
        [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Mode, UINTN *Columns, UINTN *Rows)
            EFIAPI -> EFI_STATUS { return Of(This)->Real->QueryMode(Of(This)->Real, Mode, Columns, Rows); };
    Protocol.SetMode = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Mode)
                           EFIAPI -> EFI_STATUS { return Of(This)->Real->SetMode(Of(This)->Real, Mode); };
    Protocol.SetAttribute = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Attribute) EFIAPI -> EFI_STATUS {
      return Of(This)->Real->SetAttribute(Of(This)->Real, Attribute);
    };
    Protocol.ClearScreen = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This)
                               EFIAPI -> EFI_STATUS { return Of(This)->Real->ClearScreen(Of(This)->Real); };
    Protocol.SetCursorPosition =
        [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, UINTN Column, UINTN Row)
            EFIAPI -> EFI_STATUS { return Of(This)->Real->SetCursorPosition(Of(This)->Real, Column, Row); };
    Protocol.EnableCursor = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, BOOLEAN Visible)
                                EFIAPI -> EFI_STATUS { return Of(This)->Real->EnableCursor(Of(This)->Real, Visible); };
  }
};
static_assert(offsetof(RecordingConsole, Protocol) == 0);

// In static storage because gST points into them while a bed is alive. All beds share the pair, so
// the lifetimes of two beds must not overlap.
RecordingConsole mConsole;
RecordingConsole mErrorConsole;

// The words of the running command after its name, blank-separated.
std::u16string Arguments() {
  std::u16string Text;
  // Starts at 1 to leave out the command's name. For "say a b" Argc is 3: "a" is added bare, then
  // a blank and "b". With the name alone the loop does not run and the text is empty.
  for (UINTN Index = 1; Index < BoundShellParameters->Argc; Index++) {
    if (Index > 1) Text += u' ';
    Text += BoundShellParameters->Argv[Index];
  }
  return Text;
}

EFI_STATUS WriteTo(SHELL_FILE_HANDLE File, const std::u16string &Text) {
  // WriteFile counts bytes, not characters: "ab" with its line end is 4 characters, so 8 bytes.
  // The terminator is not written.
  UINTN Size = Text.size() * sizeof(CHAR16);
  return BoundShellProtocol->WriteFile(File, &Size, (VOID *)Text.data());
}

// Takes the handle from the bound parameters when it runs, so the words go to whatever StdOut is
// at that moment, console or file.
SHELL_STATUS EFIAPI SayCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return EFI_ERROR(WriteTo(BoundShellParameters->StdOut, Arguments() + u"\r\n")) ? SHELL_DEVICE_ERROR : SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI WarnCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return EFI_ERROR(WriteTo(BoundShellParameters->StdErr, Arguments() + u"\r\n")) ? SHELL_DEVICE_ERROR : SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI ConOutCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  // OutputString takes a writable, terminated string, hence the named local and not a temporary.
  std::u16string Text = Arguments() + u"\r\n";
  return EFI_ERROR(SystemTable->ConOut->OutputString(SystemTable->ConOut, Text.data())) ? SHELL_DEVICE_ERROR
                                                                                        : SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI LinesCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  // One flag serves all reads: it is passed by address each time, so what one read leaves in it is
  // what the next one is given.
  BOOLEAN Ascii = FALSE;
  // A null line ends the input. Each line is a pool block of its own, copied into the output text
  // and then freed.
  for (CHAR16 *Line; (Line = ShellLibReadLineAlloc(BoundShellParameters->StdIn, &Ascii)) != nullptr;) {
    WriteTo(BoundShellParameters->StdOut, u"got: " + std::u16string(Line) + u"\r\n");
    PoolFree(Line);
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS EFIAPI KeysCommand(EFI_HANDLE, EFI_SYSTEM_TABLE *SystemTable) {
  std::u16string Keys;
  EFI_INPUT_KEY Key;
  // Ends at the first status other than EFI_SUCCESS, normally EFI_NOT_READY when no key is
  // waiting. The count stops the loop for an input that never runs dry.
  for (int Count = 0; Count < 256 && SystemTable->ConIn->ReadKeyStroke(SystemTable->ConIn, &Key) == EFI_SUCCESS;
       Count++) {
    Keys += Key.UnicodeChar;
  }
  WriteTo(BoundShellParameters->StdOut, u"key: " + Keys + u"\r\n");
  return SHELL_SUCCESS;
}

}  // namespace

RedirectBed::RedirectBed(unsigned Columns) : Bed({.Columns = Columns, .Rows = 25, .Package = ShellCoreStrings}) {
  // The real shell protocol in place of the test bed's stand-in.
  shelltest::BindRealShellProtocol();
  ShellInfoObject.NewShellParametersProtocol = &Parameters;
  ShellInfoObject.NewEfiShellProtocol = &ShellProtocolInstance;
  // The destructor zeroes ShellInfoObject, so each bed has to make this list head a valid empty
  // list again.
  InitListHead(&ShellInfoObject.PendingFreeList.Link);
  // The variable cache is not part of the bed and can already be in use; initializing it again
  // would drop the entries linked into it.
  if (mShellVariableCache.ForwardLink == nullptr) InitListHead(&mShellVariableCache);

  Volume = Folder.AddVolume();

  Parameters.StdIn = &StdInFile;
  Parameters.StdOut = &StdOutFile;
  Parameters.StdErr = &StdErrFile;
  BoundShellProtocol = &ShellProtocolInstance;
  BoundShellParameters = &Parameters;
  ShellLibBindProtocols(Bed.ImageHandle);
  VOID *VolumePath = nullptr;
  gBS->HandleProtocol(Volume, &gEfiDevicePathProtocolGuid, &VolumePath);
  ShellProtocolInstance.SetMap((EFI_DEVICE_PATH_PROTOCOL *)VolumePath, u"FS0:");

  CmdLibConstructor();
  CmdLibSelectCollation();
  // Static because the shell library is given its address and is unbound only in the destructor.
  // It holds the addresses of the bound pointers, not their values, so a later rebinding is seen.
  // The assignment is separate so that it happens for every bed, not just the first.
  static SHELL_ARGUMENT_SOURCES Sources;
  Sources = {&BoundShellParameters, &BoundShellProtocol, CmdLibCollationSlot()};
  ShellLibBindArgumentSources(&Sources);
  CmdLibRegisterCommandGroups(Bed.ImageHandle, gShellCommandSet, gShellCommandSetCount);
  // The test commands have no manual getter, profile, string package or help id; TRUE lets their
  // status count for lasterror.
  CmdLibRegisterCommand(u"say", SayCommand, nullptr, nullptr, TRUE, nullptr, 0);
  CmdLibRegisterCommand(u"warn", WarnCommand, nullptr, nullptr, TRUE, nullptr, 0);
  CmdLibRegisterCommand(u"conout", ConOutCommand, nullptr, nullptr, TRUE, nullptr, 0);
  CmdLibRegisterCommand(u"lines", LinesCommand, nullptr, nullptr, TRUE, nullptr, 0);
  CmdLibRegisterCommand(u"keys", KeysCommand, nullptr, nullptr, TRUE, nullptr, 0);

  SHELL_RUNNER_CONTEXT Context = {Bed.ImageHandle, &Parameters, Bed.HiiHandle};
  ShellRunnerBindContext(&Context);
  // Zeroed first, so a hook that the redirection code does not fill in is null.
  SHELL_RUNNER_HOOKS Hooks = {};
  ShellRedirectionFillHooks(&Hooks);
  ShellRunnerBindHooks(&Hooks);

  mConsole.Text.clear();
  mErrorConsole.Text.clear();
  // Done last, so text printed during the setup above is not recorded. Wrap() must read the
  // table's pointer before it is replaced, or the recorder would forward to itself.
  mConsole.Wrap(gST->ConOut);
  mErrorConsole.Wrap(gST->StdErr);
  gST->ConOut = &mConsole.Protocol;
  gST->StdErr = &mErrorConsole.Protocol;
  // The table's header checksum covers the two pointers just replaced.
  UpdateSystemTableCrc(gST);
}

RedirectBed::~RedirectBed() {
  // The consoles go back first, while the members are still alive: Bed and Folder are destroyed
  // after this body.
  gST->ConOut = mConsole.Real;
  gST->StdErr = mErrorConsole.Real;
  ShellRunnerBindHooks(nullptr);
  ShellRunnerBindContext(nullptr);
  ShellLibBindArgumentSources(nullptr);
  CmdLibUnregisterCommandGroups();
  CmdLibDestructor();
  shelltest::ReleaseRealShellProtocol();
  // Drops the pointer to Parameters, which ends with this object.
  memset((void *)&ShellInfoObject, 0, sizeof(ShellInfoObject));
}

EFI_STATUS RedirectBed::Run(const std::u16string &Line) {
  mConsole.Text.clear();
  mErrorConsole.Text.clear();
  // Taken before the line runs, so that the release below can tell the buffers of this run from
  // earlier ones.
  LIST_NODE *Mark = ShellPendingFreeMark();
  EFI_STATUS Status = RunCommandLine(Line.c_str(), nullptr);
  ReleaseReturnedBuffers(Mark);
  return Status;
}

// Reads the recorder and not the shell's files, so text redirected into a file does not appear
// here.
std::string RedirectBed::Output() { return testsupport::Narrow(mConsole.Text); }
std::string RedirectBed::ErrorOutput() { return testsupport::Narrow(mErrorConsole.Text); }

std::string RedirectBed::HostFile(const std::string &Relative) { return Folder.Read(Relative); }
bool RedirectBed::HostFileExists(const std::string &Relative) { return Folder.Exists(Relative); }
void RedirectBed::WriteHostFile(const std::string &Relative, const std::string &Bytes) {
  Folder.Write(Relative, Bytes);
}

std::u16string RedirectBed::Variable(const std::u16string &Name) { return shelltest::StoredShellVariable(Name); }

void RedirectBed::SetVariable(const std::u16string &Name, const std::u16string &Value, bool NonVolatile) {
  StoreShellVariable(Name.c_str(), Value.c_str(), NonVolatile ? SHELL_VARIABLE_NON_VOLATILE : SHELL_VARIABLE_VOLATILE);
}

}  // namespace redirecttest
