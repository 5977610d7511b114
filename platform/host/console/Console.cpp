// The console as a whole: installing ConIn/ConOut/StdErr and the pointer, the terminal session, the
// screen dumps.
#include <fstream>
#include <memory>

#include "Protocol/SimplePointer.h"
#include "platform/host/console/ConsoleDevices.h"
#include "platform/host/console/HostConsole.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost {

namespace {

// Vendor GUIDs naming the console and standard-error devices in their device paths.
constexpr EFI_GUID kConsoleDeviceGuid = {0x6B8E3C1A, 0x2F4D, 0x4E7B, {0x9A, 0x31, 0x5C, 0x0D, 0x7E, 0x22, 0x41, 0x01}};
constexpr EFI_GUID kStdErrDeviceGuid = {0x6B8E3C1A, 0x2F4D, 0x4E7B, {0x9A, 0x31, 0x5C, 0x0D, 0x7E, 0x22, 0x41, 0x02}};

// Lives on the heap at one address from ConsoleInstall to ConsoleShutdown. The published protocol
// pointers, the device-path bytes and the callbacks that capture C all point into it, so it must
// not be moved or copied while installed.
struct Console {
  ConsoleOptions Options;
  TextOutDevice Out;
  TextOutDevice Err;
  TextInDevice In;
  PointerDevice Pointer;
  dp::Bytes ConsolePath, ErrPath;
  EFI_HANDLE ConsoleHandle = nullptr, ErrHandle = nullptr;
  // Holds the result of TerminalEnterRaw, so that ConsoleShutdown restores the terminal only when
  // this console changed it.
  bool Raw = false;
  size_t PollId = 0;
};

// Null while no console is installed, which the functions that use it check for first.
std::unique_ptr<Console> mConsole;

}  // namespace

// Reading is false here, so a poll made during output can bring in keys but leaves a {DUMP} item
// of the script waiting for a real read.
void ConsolePollInput() {
  if (mConsole) TextInPoll(mConsole->In, false);
}

namespace {

// Links pointer and text input both ways: reading the pointer polls the shared input, and that
// poll hands mouse steps and reports back. ScreenSize asks the grid each time, since SetMode can
// change it.
void SetUpPointer(Console &C) {
  PointerInit(C.Pointer);
  C.Pointer.PollInput = [&C] { TextInPoll(C.In, true); };
  C.Pointer.ScreenSize = [&C](unsigned &Columns, unsigned &Rows) {
    Columns = C.Out.Grid.Columns();
    Rows = C.Out.Grid.Rows();
  };
  C.In.OnMouseStep = [&C](const MouseStep &Step) { return PointerStep(C.Pointer, Step); };
  C.In.OnMouseReport = [&C](const MouseReport &Report) { PointerReport(C.Pointer, Report); };
}

// The protocols on the console-in/out handle.
std::vector<std::pair<const EFI_GUID *, void *>> ConsoleProtocols(Console &C) {
  std::vector<std::pair<const EFI_GUID *, void *>> Protocols = {{&gEfiDevicePathProtocolGuid, C.ConsolePath.data()},
                                                                {&gEfiSimpleTextInProtocolGuid, &C.In.Protocol},
                                                                {&gEfiSimpleTextInputExProtocolGuid, &C.In.ProtocolEx},
                                                                {&gEfiSimpleTextOutProtocolGuid, &C.Out.Protocol}};
  // ConsoleShutdown builds this list again to uninstall, so Options.Mouse must keep its value from
  // install on.
  if (C.Options.Mouse) Protocols.push_back({&gEfiSimplePointerProtocolGuid, &C.Pointer.Protocol});
  return Protocols;
}

}  // namespace

void ConsoleInstall(const ConsoleOptions &Options) {
  // A second install replaces the first, which still gets its last dumps, its uninstalls and its
  // terminal restore.
  if (mConsole) ConsoleShutdown();
  mConsole = std::make_unique<Console>();
  Console &C = *mConsole;
  C.Options = Options;
  // Mode 0 is the size asked for, with 0 replaced by the default: Columns 0 and Rows 40 give 80 by
  // 40.
  std::vector<ConsoleModeSize> Modes = {
      {Options.Columns ? Options.Columns : 80, Options.Rows ? Options.Rows : 25, true},
      {80, 50, true},
      {100, 31, true},
      {132, 60, false},  // listed in MaxMode but refused by QueryMode, as real consoles have
  };
  TextOutInit(C.Out, Modes);
  TextOutInit(C.Err, Modes);
  C.Err.ToLog = true;
  C.Out.ToTerminal = Options.Terminal;
  // A key script takes the place of the keyboard: ReadBytes then stays unset and TextInPoll takes
  // its keys from the script alone.
  if (Options.Terminal && Options.KeyScriptPath.empty()) {
    C.Raw = TerminalEnterRaw();
    C.In.ReadBytes = TerminalRead;
    if (C.Raw && Options.Mouse) TerminalMouseReports();
  }
  TextInInit(C.In);
  C.In.OnDump = [&C](const std::string &Path) { WriteScreenDump(C.Out.Grid, Path, C.Options.ScreenAttributes); };
  if (Options.Mouse) SetUpPointer(C);
  if (!Options.KeyScriptPath.empty()) {
    std::ifstream File(Options.KeyScriptPath, std::ios::binary);
    std::string Script((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
    std::string Error;
    // A file that did not open has failbit without eofbit and gets the note; an empty file that
    // opened goes on as an empty script.
    if (!File.good() && !File.eof()) {
      devices::Note("cannot read key script " + Options.KeyScriptPath);
    } else if (!TextInQueueScript(C.In, Script, Error)) {
      devices::Note("key script " + Options.KeyScriptPath + ": " + Error);
    }
  }
  // TextOutInit ran before ToTerminal was set and does not draw, so the first screen is drawn
  // here.
  TextOutRender(C.Out);

  C.ConsolePath = dp::Path({dp::VendorHardware(kConsoleDeviceGuid)});
  C.ErrPath = dp::Path({dp::VendorHardware(kStdErrDeviceGuid)});
  // The first install fills in the null ConsoleHandle; the later ones add their protocol to that
  // same handle.
  for (const auto &[Guid, Interface] : ConsoleProtocols(C)) devices::Install(&C.ConsoleHandle, {{Guid, Interface}});
  devices::Install(&C.ErrHandle, {{&gEfiDevicePathProtocolGuid, C.ErrPath.data()},
                                  {&gEfiSimpleTextOutProtocolGuid, &C.Err.Protocol}});
  if (EFI_SYSTEM_TABLE *St = devices::Tables()) {
    St->ConsoleInHandle = C.ConsoleHandle;
    St->ConIn = &C.In.Protocol;
    St->ConsoleOutHandle = C.ConsoleHandle;
    St->ConOut = &C.Out.Protocol;
    St->StandardErrorHandle = C.ErrHandle;
    St->StdErr = &C.Err.Protocol;
    devices::TablesChanged();
  }
  C.PollId = devices::AddPoll([] { ConsolePollInput(); });
}

void ConsoleRestoreTerminal() { TerminalRestore(); }

std::string ScreenText() { return mConsole ? mConsole->Out.Grid.Text() : std::string(); }

std::vector<uint8_t> ConsoleDevicePath() { return mConsole ? mConsole->ConsolePath : std::vector<uint8_t>(); }

std::vector<uint8_t> StandardErrorDevicePath() { return mConsole ? mConsole->ErrPath : std::vector<uint8_t>(); }

void ConsoleQueueKeys(const std::string &Script) {
  if (!mConsole) return;
  std::string Error;
  if (!TextInQueueScript(mConsole->In, Script, Error)) devices::Note("keys: " + Error);
}

void ConsoleShutdown() {
  if (!mConsole) return;
  Console &C = *mConsole;
  if (C.Out.ToTerminal) {
    // Leave the terminal below the last drawn row with default colours.
    std::string Tail = "\x1b[0m\x1b[?25h\x1b[" + std::to_string(C.Out.Grid.Rows()) + ";1H\r\n";
    fwrite(Tail.data(), 1, Tail.size(), stdout);
    fflush(stdout);
  }
  if (C.Raw) TerminalRestore();
  // Must come while the grid and the OnDump callback still work: a dump that follows the last key
  // read is still due.
  TextInTakeLastDumps(C.In);
  if (!C.Options.ScreenDumpPath.empty())
    WriteScreenDump(C.Out.Grid, C.Options.ScreenDumpPath, C.Options.ScreenAttributes);
  if (EFI_SYSTEM_TABLE *St = devices::Tables()) {
    // An image may have put its own protocol into the table, so an entry is cleared only if it
    // still points at this console.
    if (St->ConIn == &C.In.Protocol) {
      St->ConIn = nullptr;
      St->ConsoleInHandle = nullptr;
    }
    if (St->ConOut == &C.Out.Protocol) {
      St->ConOut = nullptr;
      St->ConsoleOutHandle = nullptr;
    }
    if (St->StdErr == &C.Err.Protocol) {
      St->StdErr = nullptr;
      St->StandardErrorHandle = nullptr;
    }
    devices::TablesChanged();
  }
  for (const auto &[Guid, Interface] : ConsoleProtocols(C)) devices::Uninstall(C.ConsoleHandle, {{Guid, Interface}});
  devices::Uninstall(C.ErrHandle, {{&gEfiDevicePathProtocolGuid, C.ErrPath.data()},
                                   {&gEfiSimpleTextOutProtocolGuid, &C.Err.Protocol}});
  devices::RemovePoll(C.PollId);
  TextInClose(C.In);
  if (C.Options.Mouse) PointerClose(C.Pointer);
  TextOutClose(C.Out);
  TextOutClose(C.Err);
  // Comes last, since the devices closed above are members of this object.
  mConsole.reset();
}

}  // namespace kapuhost
