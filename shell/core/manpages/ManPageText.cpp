// Finding a command's help text: the registered help, a ".man" file, or the HII strings of an
// executable of that name.
#include "Protocol/Hii.h"
#include "Protocol/Shell.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/manpages/ManPages.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Looks for help text in up to three places and cuts it down to the wanted sections.
// LoadManPageText asks the bound help source first; only when that gives null does it try a file,
// and after that the strings of an executable. Text held in memory is copied into a memory file,
// so every source goes through the same two calls, ManFindTitle and then ManCollectSections. The
// binding here is shared state that ManPagesBind replaces as a whole; while it is empty, there is
// no registered help and no shell device to open files on.
constinit SHELL_MAN_PAGE_BINDING mBinding = {};

// The device path the help strings of a loaded image are registered under.
struct MAN_IMAGE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Vendor;
  EFI_GUID Guid;
  EFI_DEVICE_PATH_PROTOCOL End;
};
// A device path is walked by the lengths in its nodes, so padding between the fields would make a
// walker miss the end node. The sum is 4 header bytes, 16 GUID bytes and 4 end bytes.
static_assert(sizeof(MAN_IMAGE_DEVICE_PATH) == 24, "vendor node and end node");
// The length 20, low byte first, covers Vendor and Guid together. SearchExecutable installs the
// address of this object as the interface, so it has to outlive the handle's use.
constinit MAN_IMAGE_DEVICE_PATH mManImageDevicePath = {
    {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {20, 0}},
    {0xF62CCD0C, 0x2449, 0x453C, {0x8A, 0xCB, 0x8C, 0xC5, 0x7C, 0xF0, 0x2A, 0x97}},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}}};

// The length test comes first so that the pointer never moves before Text: "ls" against ".man"
// stops at 2 < 4.
BOOLEAN EndsWith(const CHAR16 *Text, const CHAR16 *Suffix) {
  UINTN Length = StrLen(Text), SuffixLength = StrLen(Suffix);
  return Length >= SuffixLength && StrCompare(Text + Length - SuffixLength, Suffix) == 0;
}

// Searches Text (a whole man text) for Command's page.
EFI_STATUS SearchText(const CHAR16 *Text, const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText,
                      UINTN *HelpSize) {
  SHELL_FILE_HANDLE File = CreateMemoryFile(TRUE);
  if (File == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // A byte count without the terminator, so the file ends right after the last character: "ls"
  // gives 4.
  UINTN Size = StrLen(Text) * sizeof(CHAR16);
  EFI_STATUS Status = File->Write(File, &Size, (VOID *)Text);
  // The write leaves the position at the end, and ManFindTitle reads from the current position, so
  // without the rewind it would meet no lines.
  if (!EFI_ERROR(Status)) Status = File->SetPosition(File, 0);
  BOOLEAN Ascii = FALSE;
  if (!EFI_ERROR(Status)) Status = ManFindTitle(File, Command, &Ascii);
  if (!EFI_ERROR(Status)) Status = ManCollectSections(File, Sections, HelpText, HelpSize, Ascii);
  File->Close(File);
  return Status;
}

// The file position links the two calls: ManFindTitle leaves it after the title line, where
// collecting starts. File stays open, and the caller closes it.
EFI_STATUS SearchFile(SHELL_FILE_HANDLE File, const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText,
                      UINTN *HelpSize) {
  BOOLEAN Ascii = FALSE;
  EFI_STATUS Status = ManFindTitle(File, Command, &Ascii);
  if (!EFI_ERROR(Status)) Status = ManCollectSections(File, Sections, HelpText, HelpSize, Ascii);
  return Status;
}

// Opens Name relative to the root of the device the shell was loaded from.
SHELL_FILE_HANDLE OpenOnShellDevice(const CHAR16 *Name) {
  if (mBinding.ShellImageDevicePath == nullptr) {
    return nullptr;
  }
  // LocateDevicePath advances the pointer it is given, so a local copy keeps the binding intact
  // for the next search.
  EFI_DEVICE_PATH_PROTOCOL *Remaining = mBinding.ShellImageDevicePath;
  EFI_HANDLE Device = nullptr;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *FileSystem = nullptr;
  EFI_FILE_PROTOCOL *Root = nullptr;
  // The order matters: each call uses the output of the one before, and the first failure stops
  // the chain.
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Remaining, &Device)) ||
      EFI_ERROR(gBS->HandleProtocol(Device, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&FileSystem)) ||
      EFI_ERROR(FileSystem->OpenVolume(FileSystem, &Root))) {
    return nullptr;
  }
  EFI_FILE_PROTOCOL *File = nullptr;
  EFI_STATUS Status = Root->Open(Root, &File, (CHAR16 *)Name, EFI_FILE_MODE_READ, 0);
  // An opened file has its own handle, so the root is closed whether or not the open worked.
  Root->Close(Root);
  return EFI_ERROR(Status) ? nullptr : File;
}

EFI_STATUS SearchManFile(const CHAR16 *FileName, const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText,
                         UINTN *HelpSize) {
  if (*FileName == 0) {
    return EFI_NOT_FOUND;
  }
  SHELL_FILE_HANDLE File = nullptr;
  CHAR16 *Found = ShellLibFindFileInPath(FileName);
  if (Found != nullptr) {
    // Resetting File lets the test below cover both cases, a name that was not found and a file
    // that could not be opened.
    if (EFI_ERROR(ShellLibOpenFileByName(Found, &File, EFI_FILE_MODE_READ, 0))) File = nullptr;
    PoolFree(Found);
  }
  if (File == nullptr) {
    File = OpenOnShellDevice(FileName);
  }
  if (File == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_STATUS Status = SearchFile(File, Command, Sections, HelpText, HelpSize);
  ShellLibCloseFile(&File);
  return Status;
}

// The help strings inside an executable: the image is loaded (not started), its package list
// registered for the search and everything undone afterwards.
EFI_STATUS SearchExecutable(const CHAR16 *ManName, const CHAR16 *Command, const CHAR16 *Sections, CHAR16 **HelpText,
                            UINTN *HelpSize) {
  UINTN Length = StrLen(ManName);
  BOOLEAN IsMan = EndsWith(ManName, u".man");
  UINTN Keep = IsMan ? Length - 4 : Length;
  // Room for ".efi" and the terminator: "ls.man" has Keep 2, so 7 characters hold "ls.efi" and the
  // zero.
  CHAR16 *ExeName = (CHAR16 *)PoolAllocateZeroed((Keep + 5) * sizeof(CHAR16));
  if (ExeName == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  MemCopy(ExeName, ManName, Keep * sizeof(CHAR16));
  // A name such as "ls.efi.man" is already "ls.efi" once its ending is dropped, so nothing is
  // added.
  if (!EndsWith(ExeName, u".efi")) MemCopy(ExeName + Keep, u".efi", 4 * sizeof(CHAR16));
  CHAR16 *Path = ShellLibFindFileInPath(ExeName);
  PoolFree(ExeName);
  if (Path == nullptr || BoundShellProtocol == nullptr || gHiiDatabase == nullptr) {
    if (Path != nullptr) PoolFree(Path);
    return EFI_NOT_FOUND;
  }
  EFI_DEVICE_PATH_PROTOCOL *DevicePath = BoundShellProtocol->GetDevicePathFromFilePath(Path);
  PoolFree(Path);
  if (DevicePath == nullptr) {
    return EFI_NOT_FOUND;
  }
  EFI_HANDLE Image = nullptr;
  EFI_STATUS Status = gBS->LoadImage(FALSE, mBinding.ShellImageHandle, DevicePath, nullptr, 0, &Image);
  PoolFree(DevicePath);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HII_PACKAGE_LIST_HEADER *PackageList = nullptr;
  EFI_HANDLE DriverHandle = nullptr;
  EFI_HII_HANDLE HiiHandle = nullptr;
  // The firmware puts this protocol on an image that carries an HII resource section. Without it
  // the open fails, and control falls through to the clean-up.
  Status = gBS->OpenProtocol(Image, &gEfiHiiPackageListProtocolGuid, (VOID **)&PackageList, mBinding.ShellImageHandle,
                             nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (!EFI_ERROR(Status)) {
    // DriverHandle is null here, which makes the firmware create a new handle to own the strings.
    Status = gBS->InstallProtocolInterface(&DriverHandle, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                           &mManImageDevicePath);
  }
  if (!EFI_ERROR(Status)) {
    Status = gHiiDatabase->NewPackageList(gHiiDatabase, PackageList, DriverHandle, &HiiHandle);
  }
  if (!EFI_ERROR(Status)) {
    Status = EFI_NOT_FOUND;
    // String ids start at 1, and the first one that cannot be fetched ends the loop. Each string
    // is searched as a man text of its own until one yields the page; running out of memory also
    // stops the search.
    for (UINTN Id = 1; Id <= 65534; Id++) {
      CHAR16 *Text = HiiStringFetch(HiiHandle, (EFI_STRING_ID)Id, nullptr);
      if (Text == nullptr) break;
      Status = SearchText(Text, Command, Sections, HelpText, HelpSize);
      PoolFree(Text);
      if (!EFI_ERROR(Status) || Status == EFI_OUT_OF_RESOURCES) break;
    }
  }
  // Undone in reverse order: strings, their handle, then the image. A handle that is still null
  // marks a step that was not reached.
  if (HiiHandle != nullptr) HiiPackagesRemove(HiiHandle);
  if (DriverHandle != nullptr) {
    gBS->UninstallProtocolInterface(DriverHandle, &gEfiDevicePathProtocolGuid, &mManImageDevicePath);
  }
  gBS->UnloadImage(Image);
  return Status;  // the search's own result, not the unload's
}

}  // namespace

extern "C" {

// Copies the structure, so the caller's may go away, but what its pointers refer to must stay
// valid while bound. Null clears the binding.
VOID ManPagesBind(const SHELL_MAN_PAGE_BINDING *Binding) {
  mBinding = Binding != nullptr ? *Binding : SHELL_MAN_PAGE_BINDING{};
}

EFI_STATUS LoadManPageText(const CHAR16 *ManFileName, const CHAR16 *Command, const CHAR16 *Sections,
                           CHAR16 **HelpText) {
  if (ManFileName == nullptr || Command == nullptr || HelpText == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *HelpText = nullptr;
  UINTN HelpSize = 0;
  EFI_STATUS Status;
  // Registered help settles the search: if it lacks the page or the sections, the error is
  // returned and no file is tried.
  CHAR16 *Registered = mBinding.CommandHelp != nullptr ? mBinding.CommandHelp(Command) : nullptr;
  if (Registered != nullptr) {
    Status = SearchText(Registered, Command, Sections, HelpText, &HelpSize);
    PoolFree(Registered);
  } else {
    UINTN Length = StrLen(ManFileName);
    BOOLEAN HasExtension = EndsWith(ManFileName, u".man");
    CHAR16 *FileName = (CHAR16 *)PoolAllocateZeroed((Length + 5) * sizeof(CHAR16));
    if (FileName == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    MemCopy(FileName, ManFileName, Length * sizeof(CHAR16));
    if (!HasExtension) MemCopy(FileName + Length, u".man", 4 * sizeof(CHAR16));
    Status = SearchManFile(FileName, Command, Sections, HelpText, &HelpSize);
    // A file without the page leads to the executable just as a missing file does; only lack of
    // memory stops here. The ".man" name is passed on because SearchExecutable swaps the ending
    // itself.
    if (EFI_ERROR(Status) && Status != EFI_OUT_OF_RESOURCES) {
      Status = SearchExecutable(FileName, Command, Sections, HelpText, &HelpSize);
    }
    PoolFree(FileName);
  }
  if (EFI_ERROR(Status) && *HelpText != nullptr) {
    PoolFree(*HelpText);  // a page without the selected sections leaves nothing behind
    *HelpText = nullptr;
  }
  return Status;
}

}  // extern "C"
