// kapu-host: runs a UEFI image on Linux with the platform played by the kapu-host libraries.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "Protocol/DevicePath.h"
#include "Protocol/LoadedImage.h"
#include "platform/host/bootmanager/HostBootManager.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/HostConsole.h"
#include "platform/host/console/serial/HostSerial.h"
#include "platform/host/forms/HostForms.h"
#include "platform/host/fv/HostFv.h"
#include "platform/host/hii/HostHii.h"
#include "platform/host/loader/HostLoader.h"
#include "platform/host/main/CommandLine.h"
#include "platform/host/main/StatusText.h"
#include "platform/host/pci/HostPci.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/storage/fat/HostFat.h"
#include "platform/host/tables/HostTables.h"
#include "platform/host/text/HostText.h"
#include "platform/host/traps/HostTraps.h"

// AddressSanitizer must leave SIGSEGV to the traps: port I/O from images arrives through it.
extern "C" const char *__asan_default_options() { return "handle_segv=0:allow_user_segv_handler=1"; }

namespace kapuhost {
namespace {

struct Volume {
  std::string Folder;  // real path, no trailing '/'
  EFI_HANDLE Handle;
};

struct RunState {
  unsigned TimeoutSeconds = 0;
  volatile sig_atomic_t TimeLimitReached = 0;
  unsigned AlarmRetries = 0;
  bool ConsoleUp = false;
};

RunState &Run() {
  static RunState R;
  return R;
}

void ShutdownConsole() {
  if (Run().ConsoleUp) {
    Run().ConsoleUp = false;
    ConsoleShutdown();
  }
}

[[noreturn]] void EndAtTimeLimit(bool RestoreConsole) {
  if (RestoreConsole) {
    ShutdownConsole();
  } else {
    // Host code was interrupted: only the terminal mode is put back (async-signal-safe).
    ConsoleRestoreTerminal();
  }
  HostNote("kapu-host: time limit of " + std::to_string(Run().TimeoutSeconds) + " s reached");
  DebugLogClose();
  _exit(kExitTimeLimit);
}

// The alarm may interrupt host code in the middle of anything; the run is ended at once only when
// an image's own code was running (a hung image), else at the next boot-service entry.
void OnAlarm(int, siginfo_t *, void *Context) {
  const auto *Uc = static_cast<const ucontext_t *>(Context);
  const uint64_t Rip = static_cast<uint64_t>(Uc->uc_mcontext.gregs[REG_RIP]);
  if (AddressInImage(Rip)) {
    EndAtTimeLimit(true);
  }
  if (++Run().AlarmRetries > 3) {
    EndAtTimeLimit(false);
  }
  Run().TimeLimitReached = 1;
  alarm(1);
}

void StartTimeLimit(unsigned Seconds) {
  Run().TimeoutSeconds = Seconds;
  if (Seconds == 0) {
    return;
  }
  struct sigaction Action {};
  Action.sa_sigaction = OnAlarm;
  Action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&Action.sa_mask);
  sigaction(SIGALRM, &Action, nullptr);
  AddPollHook([] {
    if (Run().TimeLimitReached) {
      EndAtTimeLimit(true);
    }
  });
  alarm(Seconds);
}

bool ReadHostFile(const std::string &Path, std::vector<uint8_t> &Contents) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    return false;
  }
  Contents.assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
  return !File.bad();
}

std::string RealPath(const std::string &Path) {
  char Buffer[PATH_MAX];
  return realpath(Path.c_str(), Buffer) != nullptr ? std::string(Buffer) : std::string();
}

std::string BaseName(const std::string &Path) {
  const size_t Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

std::string FolderOf(const std::string &Path) {
  const size_t Slash = Path.find_last_of('/');
  return Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
}

void AppendNode(std::vector<uint8_t> &Path, const void *Node, size_t Length) {
  const auto *Bytes = static_cast<const uint8_t *>(Node);
  Path.insert(Path.end(), Bytes, Bytes + Length);
}

void AppendFileNode(std::vector<uint8_t> &Path, const std::u16string &Name) {
  const size_t Length = SIZE_OF_FILEPATH_DEVICE_PATH + (Name.size() + 1) * 2;
  const EFI_DEVICE_PATH_PROTOCOL Header{
      MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, {static_cast<UINT8>(Length & 0xFF), static_cast<UINT8>(Length >> 8)}};
  AppendNode(Path, &Header, sizeof Header);
  AppendNode(Path, Name.c_str(), (Name.size() + 1) * 2);
}

void AppendEndNode(std::vector<uint8_t> &Path) {
  const EFI_DEVICE_PATH_PROTOCOL End{END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}};
  AppendNode(Path, &End, sizeof End);
}

// The volume's device path without its end node.
bool VolumePathPrefix(EFI_HANDLE Handle, std::vector<uint8_t> &Path) {
  EFI_DEVICE_PATH_PROTOCOL *Node = nullptr;
  if (EFI_ERROR(
          BootServices()->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, reinterpret_cast<VOID **>(&Node))) ||
      Node == nullptr) {
    return false;
  }
  for (size_t Guard = 0; Guard < 256; Guard++) {
    const size_t Length = Node->Length[0] | (Node->Length[1] << 8);
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return false;
    }
    if (Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
      return true;
    }
    AppendNode(Path, Node, Length);
    Node = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<uint8_t *>(Node) + Length);
  }
  return false;
}

// Loads a host file as an image: through the file system when it lies inside one of the volumes
// (so the image's device is that volume), otherwise from a buffer with a file-path node of its name.
EFI_STATUS LoadHostImage(const std::string &HostPath, const std::vector<Volume> &Volumes, EFI_HANDLE &Image) {
  const std::string Real = RealPath(HostPath);
  for (const Volume &Each : Volumes) {
    if (!Real.empty() && Real.size() > Each.Folder.size() + 1 &&
        Real.compare(0, Each.Folder.size(), Each.Folder) == 0 && Real[Each.Folder.size()] == '/') {
      std::string Relative = Real.substr(Each.Folder.size());
      for (char &C : Relative) {
        if (C == '/') C = '\\';
      }
      std::vector<uint8_t> Path;
      if (!VolumePathPrefix(Each.Handle, Path)) {
        break;
      }
      AppendFileNode(Path, Utf8ToUtf16(Relative));
      AppendEndNode(Path);
      return BootServices()->LoadImage(FALSE, PlatformImageHandle(),
                                       reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), nullptr, 0, &Image);
    }
  }
  std::vector<uint8_t> Contents;
  if (!ReadHostFile(HostPath, Contents)) {
    HostNote("kapu-host: cannot read " + HostPath);
    return EFI_NOT_FOUND;
  }
  std::vector<uint8_t> Path;
  AppendFileNode(Path, Utf8ToUtf16(BaseName(HostPath)));
  AppendEndNode(Path);
  return BootServices()->LoadImage(FALSE, PlatformImageHandle(),
                                   reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data()), Contents.data(),
                                   Contents.size(), &Image);
}

std::string Narrow(const CHAR16 *Text, UINTN MaxBytes) {
  std::string Out;
  for (UINTN Index = 0; Index * 2 < MaxBytes && Text[Index] != 0; Index++) {
    Out.push_back(Text[Index] < 0x80 ? static_cast<char>(Text[Index]) : '?');
  }
  return Out;
}

// Starts an image; a status other than EFI_SUCCESS gives a report line in Report.
EFI_STATUS StartImage(EFI_HANDLE Image, const std::string &Name, std::string &Report) {
  UINTN ExitDataSize = 0;
  CHAR16 *ExitData = nullptr;
  EFI_STATUS Status = BootServices()->StartImage(Image, &ExitDataSize, &ExitData);
  Report.clear();
  if (Status != EFI_SUCCESS) {
    Report = "kapu-host: " + Name + " returned " + StatusText(Status);
    if (ExitData != nullptr && ExitDataSize >= 2) {
      Report += ": " + Narrow(ExitData, ExitDataSize);
    }
  }
  if (ExitData != nullptr) {
    BootServices()->FreePool(ExitData);
  }
  return Status;
}

void ConnectEverything() {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(BootServices()->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles))) {
    return;
  }
  for (UINTN Index = 0; Index < Count; Index++) {
    BootServices()->ConnectController(Handles[Index], nullptr, nullptr, TRUE);
  }
  BootServices()->FreePool(Handles);
}

// --memory-map: each file's descriptors, or the host's firmware map, listed beside the arena.
bool ListExtraMemory(const std::vector<std::string> &Maps, std::string &Error) {
  for (const std::string &Map : Maps) {
    std::vector<EFI_MEMORY_DESCRIPTOR> Entries;
    if (!(Map == "host" ? ReadHostMemoryMap("/sys/firmware/memmap", Entries, Error)
                        : ReadMemoryMapFile(Map, Entries, Error))) {
      return false;
    }
    for (const EFI_MEMORY_DESCRIPTOR &Entry : Entries) {
      AddListedMemory(Entry);
    }
  }
  return true;
}

PciOptions WithParent(PciOptions Pci, EFI_HANDLE Parent) {
  Pci.Parent = Parent;
  return Pci;
}

void ShutdownPlatform() {
  ShutdownConsole();
  SerialShutdown();
  FatDriverShutdown();
  PciShutdown();
  TablesShutdown();
  StorageShutdown();
  FormsShutdown();
  HiiShutdown();
  TextServicesShutdown();
  FirmwareVolumesShutdown();
  ImageServicesShutdown();
  ServicesShutdown();
  TrapsUninstall();
}

// With no image: BootFront and the boot options, once the platform is up.
int BootWithoutImage() {
  AddDefaultBootOption();
  StartBootFront();
  const BOOT_OUTCOME Outcome = BootTheBootOptions();
  alarm(0);
  ShutdownPlatform();
  if (!Outcome.Started) {
    HostNote("kapu-host: no boot option could be started");
    DebugLogClose();
    return kExitUsage;
  }
  if (Outcome.Status != EFI_SUCCESS) {
    HostNote("kapu-host: " + Outcome.ImageName + " returned " + StatusText(Outcome.Status) +
             (Outcome.ExitText.empty() ? "" : ": " + Outcome.ExitText));
  }
  DebugLogClose();
  return Outcome.Status == EFI_SUCCESS ? kExitSuccess : kExitImageError;
}

// --form: the form set is the run; it ends when the user leaves it.
int ShowFormSet(const EFI_GUID &FormSet) {
  const EFI_STATUS Status = FormsShow(FormSet);
  alarm(0);
  ShutdownPlatform();
  if (Status == EFI_NOT_FOUND) {
    HostNote("kapu-host: no package list holds the form set of --form (or the browser refused it)");
  } else if (EFI_ERROR(Status)) {
    HostNote("kapu-host: the form browser returned " + StatusText(Status));
  }
  DebugLogClose();
  return Status == EFI_SUCCESS ? kExitSuccess : kExitImageError;
}

int RunImage(const HostOptions &Options) {
  // With no image kapu-host boots: the volumes default to the images folder's HostDxe.fv, and the
  // first volume's folder holds the Shell.
  const bool BootManager = Options.ImagePath.empty() && !Options.FormGiven;
  std::vector<std::string> FvFiles = Options.FvFiles;
  if (BootManager && FvFiles.empty()) {
    FvFiles.push_back(std::string(KAPU_IMAGES_DIR) + "/HostDxe.fv");
  }
  // Past the file size limit (ulimit -f) a write fails with EFBIG, which the devices report,
  // instead of the signal ending kapu-host.
  signal(SIGXFSZ, SIG_IGN);
  if (!DebugLogOpen(Options.LogPath)) {
    HostNote("kapu-host: cannot write the debug log " + Options.LogPath);
    return kExitUsage;
  }
  ServicesOptions Services;
  if (std::string Error;
      !Options.HobListPath.empty() && !ReadHobListFile(Options.HobListPath, Services.HobList, Error)) {
    HostNote("kapu-host: " + Error);
    return kExitUsage;
  }
  TrapsInstall(
      {.DebugConsolePresent = Options.DebugConsole, .WaitForTimer = WaitForTimerTick, .OpenBus = Options.OpenBus});
  SetFatalHook(ShutdownConsole);
  // An OS loader's ExitBootServices hands the machine over; SetVirtualAddressMap ends the run.
  SetHandOverHooks({.BootServicesExited = TrapsBootServicesExited,
                    .VirtualAddressMap = [](uint64_t Caller) { TrapsOsTookOver("SetVirtualAddressMap", Caller); }});
  Services.VariableStorePath = Options.VariablesPath;
  Services.VirtualClock = Options.VirtualClock;
  Services.MemoryArenaBytes = Options.MemoryBytes;
  Services.BootMode = Options.BootMode;
  EFI_SYSTEM_TABLE *SystemTable = ServicesInit(Services);
  if (SystemTable == nullptr) {
    HostNote("kapu-host: cannot set up the boot services");
    return kExitUsage;
  }
  if (std::string Error; !ListExtraMemory(Options.MemoryMaps, Error)) {
    HostNote("kapu-host: " + Error);
    ServicesShutdown();
    TrapsUninstall();
    return kExitUsage;
  }
  // ResetSystem ends the run from inside the image's call: only the terminal and the log are put
  // in order, nothing is torn down under the caller.
  SetResetHandler([](EFI_RESET_TYPE Type, EFI_STATUS Status) {
    ShutdownConsole();
    HostNote("kapu-host: the image reset the system (type " + std::to_string(Type) + ", " + StatusText(Status) + ")");
    DebugLogClose();
    _exit(Status == EFI_SUCCESS ? kExitSuccess : kExitImageError);
  });
  ImageServicesInstall(SystemTable);
  PlatformProtocolsInstall();
  if (std::string TablesError; !TablesInstall(Options.Tables, TablesError)) {
    HostNote("kapu-host: " + TablesError);
    ShutdownPlatform();
    return kExitUsage;
  }
  TextServicesInstall();
  HiiInstall();
  FormsInstall();
  FatDriverInstall();
  PartitionDriverInstall();
  ConsoleOptions Console;
  Console.Terminal = true;
  Console.KeyScriptPath = Options.KeysPath;
  Console.ScreenDumpPath = Options.ScreenPath;
  Console.ScreenAttributes = Options.ScreenAttributes;
  Console.Columns = Options.Columns;
  Console.Rows = Options.Rows;
  Console.Mouse = Options.Mouse;
  ConsoleInstall(Console);
  Run().ConsoleUp = true;
  StartTimeLimit(Options.TimeoutSeconds);

  std::vector<Volume> Volumes;
  for (const FolderOption &Folder : Options.Folders) {
    EFI_HANDLE Handle = Folder.DevicePathText.empty()
                            ? AddFolderVolume(Folder.Folder)
                            : AddFolderVolumeAt(Folder.Folder, Utf8ToUtf16(Folder.DevicePathText));
    if (Handle == nullptr) {
      HostNote("kapu-host: cannot use folder " + Folder.Folder + " as a file system");
      ShutdownPlatform();
      return kExitUsage;
    }
    Volumes.push_back({RealPath(Folder.Folder), Handle});
  }
  if (BootManager && AddShellVolume(FolderOf(FvFiles.front())) == nullptr) {
    ShutdownPlatform();
    return kExitUsage;
  }
  for (const DiskOption &Disk : Options.Disks) {
    if (AddDiskImage(Disk.File, {Utf8ToUtf16(Disk.DevicePathText), Disk.ReadOnly, Disk.Removable}) == nullptr) {
      HostNote("kapu-host: cannot use disk image " + Disk.File);
      ShutdownPlatform();
      return kExitUsage;
    }
  }
  for (const std::string &Serial : Options.SerialPorts) {
    std::string Error;
    if (AddSerialPort(Serial, Error) == nullptr) {
      HostNote("kapu-host: " + Error);
      ShutdownPlatform();
      return kExitUsage;
    }
  }
  // The PCI functions above the devices placed so far, and the images of --pci.
  if (std::string PciError; !PciInstall(WithParent(Options.Pci, PlatformImageHandle()), PciError)) {
    HostNote("kapu-host: " + PciError);
    ShutdownPlatform();
    return kExitUsage;
  }
  // The volumes' DXE drivers start before the --driver images, as the dispatcher orders them.
  for (const std::string &Volume : FvFiles) {
    std::string Error;
    if (AddFirmwareVolumeFile(Volume, Error) == nullptr) {
      HostNote("kapu-host: " + Error);
      ShutdownPlatform();
      return kExitUsage;
    }
  }
  if (!FvFiles.empty()) {
    DispatchFirmwareVolumes();
    ReportWaitingDrivers();
  }
  for (const std::string &Driver : Options.Drivers) {
    EFI_HANDLE Image = nullptr;
    EFI_STATUS Status = LoadHostImage(Driver, Volumes, Image);
    if (EFI_ERROR(Status)) {
      HostNote("kapu-host: cannot load driver " + Driver + ": " + StatusText(Status));
      ShutdownPlatform();
      return kExitUsage;
    }
    std::string Report;
    StartImage(Image, BaseName(Driver), Report);
    if (!Report.empty()) {
      HostNote(Report);
    }
  }
  // Connected before the image starts: the drivers' devices, and FAT volumes on the disks.
  if (!Options.Drivers.empty() || !Options.Disks.empty() || !FvFiles.empty()) {
    ConnectEverything();
  }
  ConnectSerialPorts();
  WriteConsoleVariables();
  // The drivers are in: variable locks bind from here on, before the image runs.
  SignalEndOfDxe();
  if (BootManager) {
    return BootWithoutImage();
  }

  if (Options.FormGiven) {
    return ShowFormSet(Options.FormSet);
  }

  const std::string Name = BaseName(Options.ImagePath);
  EFI_HANDLE Image = nullptr;
  EFI_STATUS Status = LoadHostImage(Options.ImagePath, Volumes, Image);
  if (EFI_ERROR(Status)) {
    HostNote("kapu-host: cannot load " + Options.ImagePath + ": " + StatusText(Status));
    ShutdownPlatform();
    return kExitUsage;
  }
  static std::u16string LoadOptions;
  LoadOptions = BuildLoadOptions(Name, Options.ImageArguments);
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (!EFI_ERROR(
          BootServices()->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Loaded)))) {
    Loaded->LoadOptions = LoadOptions.data();
    Loaded->LoadOptionsSize = static_cast<UINT32>((LoadOptions.size() + 1) * sizeof(char16_t));
  }
  std::string Report;
  Status = StartImage(Image, Name, Report);
  alarm(0);
  ShutdownPlatform();
  if (!Report.empty()) {
    HostNote(Report);
  }
  DebugLogClose();
  return Status == EFI_SUCCESS ? kExitSuccess : kExitImageError;
}

}  // namespace
}  // namespace kapuhost

int main(int Count, char **Values) {
  std::vector<std::string> Arguments(Values + 1, Values + Count);
  kapuhost::HostOptions Options;
  std::string Error;
  if (!kapuhost::ParseCommandLine(Arguments, Options, Error)) {
    std::fprintf(stderr, "kapu-host: %s\n", Error.c_str());
    return kapuhost::kExitUsage;
  }
  if (Options.Help) {
    std::fputs(kapuhost::UsageText().c_str(), stdout);
    return kapuhost::kExitSuccess;
  }
  return kapuhost::RunImage(Options);
}
