// Host tests only: a small EFI_SHELL_PROTOCOL over kapu-host folder volumes, for the code that
// calls back into the shell (file search, maps, the shell library's file functions).
//
// Map names (compared ignoring case) name volume handles; shell paths "NAME:\a\b" open from the
// volume root. GetEnv/SetEnv keep an in-memory table ("cwd" included); GetCurDir (no map)
// answers "cwd". List members forward to the file search library when it is linked.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Protocol/Shell.h"
#include "library/file/FileLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "library/uefi/UefiLib.h"

namespace shellfilestest {

// Provides a shell protocol whose callbacks, static functions without an object argument, find
// their tables through the one registered FakeShell. A path is split at its first colon, the
// upper-cased map name picks a volume handle, and the rest opens from the root of that volume's
// file system. OpenHandles goes up with each root or file handed out and down in CloseFile and
// DeleteFile, so a test that ends everything it opened through the protocol finds 0.
inline std::u16string Upper(std::u16string Text) {
  for (auto &C : Text) {
    if (C >= u'a' && C <= u'z') C = C - u'a' + u'A';
  }
  return Text;
}

class FakeShell {
 public:
  FakeShell() {
    // The callbacks reach this object through the slot, so one FakeShell may live at a time: a
    // second would take over the slot, and the end of either would clear it.
    Instance() = this;
    Protocol.GetEnv = GetEnv;
    Protocol.SetEnv = SetEnv;
    Protocol.GetDevicePathFromMap = GetDevicePathFromMap;
    Protocol.GetDevicePathFromFilePath = GetDevicePathFromFilePath;
    Protocol.GetCurDir = GetCurDir;
    Protocol.GetFileInfo = [](SHELL_FILE_HANDLE H) EFIAPI { return FileOpGetInfo(H); };
    Protocol.SetFileInfo = SetFileInfo;
    Protocol.OpenFileByName = OpenFileByName;
    Protocol.CloseFile = CloseFile;
    Protocol.CreateFile = CreateFile;
    Protocol.ReadFile = [](SHELL_FILE_HANDLE H, UINTN *S, VOID *B) EFIAPI { return FileOpRead(H, S, B); };
    Protocol.WriteFile = [](SHELL_FILE_HANDLE H, UINTN *S, VOID *B) EFIAPI { return FileOpWrite(H, S, B); };
    Protocol.DeleteFile = DeleteFile;
    Protocol.GetFilePosition = [](SHELL_FILE_HANDLE H, UINT64 *P) EFIAPI { return FileOpGetPosition(H, P); };
    Protocol.SetFilePosition = [](SHELL_FILE_HANDLE H, UINT64 P) EFIAPI { return FileOpSetPosition(H, P); };
    Protocol.FlushFile = [](SHELL_FILE_HANDLE H) EFIAPI { return FileOpFlush(H); };
    Protocol.GetFileSize = [](SHELL_FILE_HANDLE H, UINT64 *S) EFIAPI { return FileOpGetSize(H, S); };
    Protocol.OpenRoot = OpenRoot;
    Protocol.MajorVersion = 2;
    Protocol.MinorVersion = 2;
  }
  ~FakeShell() { Instance() = nullptr; }
  FakeShell(const FakeShell &) = delete;
  FakeShell &operator=(const FakeShell &) = delete;

  // Name must end in its colon, because Split looks up the name with the colon kept: "fs0:" is
  // stored as "FS0:" and serves "Fs0:\a". Adding a name again replaces its handle.
  void AddMap(const std::u16string &Name, EFI_HANDLE Volume) { Maps[Upper(Name)] = Volume; }

  EFI_SHELL_PROTOCOL Protocol{};
  std::map<std::u16string, EFI_HANDLE> Maps;  // upper-case names with ':'
  // Names are matched exactly here, case included, unlike map names.
  std::map<std::u16string, std::u16string> Variables;
  std::map<std::u16string, std::u16string> CurDirs;  // GetCurDir answers for upper-case map names
  std::vector<std::u16string> SetEnvCalls;  // "name=value"
  unsigned OpenHandles = 0;
  // When set, the allocations right after each successful OpenFileByName fail (that many).
  unsigned FailAllocationsAfterOpen = 0;

  // The map name that Handle's volume answers to, as the command library records it.
  static const CHAR16 *EFIAPI PathOfFileHandle(SHELL_FILE_HANDLE Handle) {
    return Instance()->Maps.empty() ? nullptr : (const CHAR16 *)Instance()->Maps.begin()->first.c_str();
  }

 private:
  static FakeShell *&Instance() {
    static FakeShell *Current = nullptr;
    return Current;
  }
  static const CHAR16 *EFIAPI GetEnv(const CHAR16 *Name) {
    auto Found = Instance()->Variables.find(Name);
    // The result points into the stored string, so it holds until SetEnv changes or erases that
    // variable.
    return Found == Instance()->Variables.end() ? nullptr : (const CHAR16 *)Found->second.c_str();
  }
  static EFI_STATUS EFIAPI SetEnv(const CHAR16 *Name, const CHAR16 *Value, BOOLEAN Volatile) {
    // Recorded before the change, deletions too: clearing "x" leaves "x=" in the list.
    Instance()->SetEnvCalls.push_back(std::u16string(Name) + u"=" + Value);
    // An empty value deletes the variable, so GetEnv then gives null and not an empty text.
    if (Value[0] == 0) {
      Instance()->Variables.erase(Name);
    } else {
      Instance()->Variables[Name] = Value;
    }
    return EFI_SUCCESS;
  }
  static const CHAR16 *EFIAPI GetCurDir(const CHAR16 *Mapping) {
    if (Mapping == nullptr) return GetEnv(u"cwd");
    // No colon is added to Mapping, so it must be spelled as in CurDirs apart from case.
    auto Found = Instance()->CurDirs.find(Upper(Mapping));
    return Found == Instance()->CurDirs.end() ? nullptr : (const CHAR16 *)Found->second.c_str();
  }
  // Splits "NAME:rest" into the volume handle and the rest; nullptr for an unknown map.
  static EFI_HANDLE Split(const CHAR16 *Path, std::u16string &Rest) {
    std::u16string Text(Path);
    size_t Colon = Text.find(u':');
    if (Colon == std::u16string::npos) return nullptr;
    // Taking Colon + 1 characters keeps the colon in the key: "fs0:\a" looks up "FS0:" and leaves
    // "\a" as Rest.
    auto Found = Instance()->Maps.find(Upper(Text.substr(0, Colon + 1)));
    if (Found == Instance()->Maps.end()) return nullptr;
    Rest = Text.substr(Colon + 1);
    return Found->second;
  }
  static const EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetDevicePathFromMap(const CHAR16 *Mapping) {
    std::u16string Name = Upper(Mapping);
    // Both "fs0" and "fs0:" find the entry "FS0:".
    if (Name.empty() || Name.back() != u':') Name += u':';
    auto Found = Instance()->Maps.find(Name);
    return Found == Instance()->Maps.end() ? nullptr : DevicePathOfHandle(Found->second);
  }
  static EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetDevicePathFromFilePath(const CHAR16 *Path) {
    std::u16string Rest;
    EFI_HANDLE Volume = Split(Path, Rest);
    if (Volume == nullptr) return nullptr;
    // "FS0:" alone stands for the volume's root directory.
    if (Rest.empty()) Rest = u"\\";
    return BuildFileDevicePath(Volume, Rest.c_str());
  }
  static EFI_STATUS OpenRootOf(EFI_HANDLE Volume, SHELL_FILE_HANDLE *Root) {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
    EFI_STATUS Status = gBS->HandleProtocol(Volume, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&Fs);
    if (EFI_ERROR(Status)) return Status;
    Status = Fs->OpenVolume(Fs, Root);
    if (!EFI_ERROR(Status)) Instance()->OpenHandles++;
    return Status;
  }
  static EFI_STATUS EFIAPI OpenRoot(EFI_DEVICE_PATH_PROTOCOL *DevicePath, SHELL_FILE_HANDLE *Root) {
    EFI_HANDLE Volume = nullptr;
    // The call moves DevicePath past the part it matched; that is this function's own copy, so the
    // caller's pointer stays.
    EFI_STATUS Status = gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &DevicePath, &Volume);
    if (EFI_ERROR(Status)) return EFI_NOT_FOUND;
    return OpenRootOf(Volume, Root);
  }
  static EFI_STATUS OpenPath(const CHAR16 *FileName, SHELL_FILE_HANDLE *Handle, UINT64 Mode, UINT64 Attributes) {
    *Handle = nullptr;
    std::u16string Rest;
    EFI_HANDLE Volume = Split(FileName, Rest);
    if (Volume == nullptr) return EFI_NOT_FOUND;
    SHELL_FILE_HANDLE Root = nullptr;
    EFI_STATUS Status = OpenRootOf(Volume, &Root);
    if (EFI_ERROR(Status)) return Status;
    // The root itself is the answer and OpenRootOf has already counted it, so this return must not
    // count again.
    if (Rest.empty() || Rest == u"\\") {
      *Handle = Root;
      return EFI_SUCCESS;
    }
    Status = Root->Open(Root, Handle, (CHAR16 *)Rest.c_str(), Mode, Attributes);
    // The root is needed just for the open. CloseFile takes its count back, so a success nets 1 -
    // 1 + 1 = 1 and a failure 1 - 1 = 0.
    CloseFile(Root);
    if (!EFI_ERROR(Status)) Instance()->OpenHandles++;
    return Status;
  }
  static EFI_STATUS EFIAPI OpenFileByName(const CHAR16 *FileName, SHELL_FILE_HANDLE *Handle, UINT64 Mode) {
    EFI_STATUS Status = OpenPath(FileName, Handle, Mode, 0);
    // Armed after the open has succeeded, so the failures strike the caller's next allocations and
    // not the open itself. The setting stays on for later opens until a test clears it.
    if (!EFI_ERROR(Status) && Instance()->FailAllocationsAfterOpen != 0) {
      testsupport::FailNextAllocations(Instance()->FailAllocationsAfterOpen);
    }
    return Status;
  }
  static EFI_STATUS EFIAPI CreateFile(const CHAR16 *FileName, UINT64 Attributes, SHELL_FILE_HANDLE *Handle) {
    return OpenPath(FileName, Handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, Attributes);
  }
  static EFI_STATUS EFIAPI CloseFile(SHELL_FILE_HANDLE Handle) {
    Instance()->OpenHandles--;
    return FileOpClose(Handle);
  }
  static EFI_STATUS EFIAPI DeleteFile(SHELL_FILE_HANDLE Handle) {
    // Delete ends the handle even when it returns a warning, so the count falls whatever the
    // status.
    Instance()->OpenHandles--;
    return FileOpDelete(Handle);
  }
  static EFI_STATUS EFIAPI SetFileInfo(SHELL_FILE_HANDLE Handle, const EFI_FILE_INFO *Info) {
    return FileOpSetInfo(Handle, (EFI_FILE_INFO *)Info);
  }
};

}  // namespace shellfilestest
