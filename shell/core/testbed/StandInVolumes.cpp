// Tests only: the stand-in shell's volume members, over its own map names or over the shell core's
// maps (see ShellTestBed.h).
#include "library/file/FileLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/maps/ShellMaps.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace shelltest {

namespace {

// Serves the shell protocol's volume and file calls in two ways. With UseVolumes, a path is split
// at its colon, the name is looked up in Maps, and the rest is opened through the volume's file
// system protocol, while OpenHandles follows each open and close. With UseShellCoreMaps, names go
// to the shell core's map functions instead, and the strings they return are kept in HandedOut
// until released. The two groups share some protocol members, so the one installed last decides
// those.
StandInShell &Shell() { return *StandInShell::Current; }

std::u16string Upper(std::u16string Text) {
  for (auto &C : Text) {
    if (C >= u'a' && C <= u'z') C = C - u'a' + u'A';
  }
  return Text;
}

// ---- over the stand-in's own map names

// Splits "NAME:rest" into the volume handle and the rest; nullptr for an unknown map.
EFI_HANDLE Split(const CHAR16 *Path, std::u16string &Rest) {
  std::u16string Text(Path);
  size_t Colon = Text.find(u':');
  if (Colon == std::u16string::npos) return nullptr;
  // The key includes the colon: "fs0:\a\b" looks up "FS0:" and leaves "\a\b" in Rest. Rest is
  // untouched when nothing is found.
  auto Found = Shell().Maps.find(Upper(Text.substr(0, Colon + 1)));
  if (Found == Shell().Maps.end()) return nullptr;
  Rest = Text.substr(Colon + 1);
  return Found->second;
}

const EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetDevicePathFromMap(const CHAR16 *Mapping) {
  std::u16string Name = Upper(Mapping);
  // Callers may leave out the colon, but the keys carry it, so "fs0" and "FS0:" find the same
  // entry.
  if (Name.empty() || Name.back() != u':') Name += u':';
  auto Found = Shell().Maps.find(Name);
  return Found == Shell().Maps.end() ? nullptr : DevicePathOfHandle(Found->second);
}

EFI_DEVICE_PATH_PROTOCOL *EFIAPI GetDevicePathFromFilePath(const CHAR16 *Path) {
  std::u16string Rest;
  EFI_HANDLE Volume = Split(Path, Rest);
  if (Volume == nullptr) return nullptr;
  // A bare map name stands for the root of its volume.
  if (Rest.empty()) Rest = u"\\";
  return BuildFileDevicePath(Volume, Rest.c_str());
}

EFI_STATUS OpenRootOf(EFI_HANDLE Volume, SHELL_FILE_HANDLE *Root) {
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Fs = nullptr;
  EFI_STATUS Status = gBS->HandleProtocol(Volume, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&Fs);
  if (EFI_ERROR(Status)) return Status;
  Status = Fs->OpenVolume(Fs, Root);
  // Only a successful open is counted, so a failed one needs no matching close.
  if (!EFI_ERROR(Status)) Shell().OpenHandles++;
  return Status;
}

EFI_STATUS EFIAPI OpenRoot(EFI_DEVICE_PATH_PROTOCOL *DevicePath, SHELL_FILE_HANDLE *Root) {
  EFI_HANDLE Volume = nullptr;
  // LocateDevicePath moves the pointer past the part it matched; that is this function's own copy,
  // so the caller's pointer stays put.
  EFI_STATUS Status = gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &DevicePath, &Volume);
  if (EFI_ERROR(Status)) return EFI_NOT_FOUND;
  return OpenRootOf(Volume, Root);
}

EFI_STATUS EFIAPI CloseFile(SHELL_FILE_HANDLE Handle) {
  // Counted down before the close and whatever its status, since the caller gives up the handle
  // either way.
  Shell().OpenHandles--;
  return FileOpClose(Handle);
}

EFI_STATUS OpenPath(const CHAR16 *FileName, SHELL_FILE_HANDLE *Handle, UINT64 Mode, UINT64 Attributes) {
  *Handle = nullptr;
  std::u16string Rest;
  EFI_HANDLE Volume = Split(FileName, Rest);
  if (Volume == nullptr) return EFI_NOT_FOUND;
  SHELL_FILE_HANDLE Root = nullptr;
  EFI_STATUS Status = OpenRootOf(Volume, &Root);
  if (EFI_ERROR(Status)) return Status;
  // For "FS0:" or "FS0:\" the root handle itself is the result, already counted by OpenRootOf, and
  // the caller must close it.
  if (Rest.empty() || Rest == u"\\") {
    *Handle = Root;
    return EFI_SUCCESS;
  }
  Status = Root->Open(Root, Handle, (CHAR16 *)Rest.c_str(), Mode, Attributes);
  // The root served only to reach the file and is closed even when the open failed. From 0 the
  // count goes to 1 for the root, back to 0 here, and to 1 again for an opened file.
  CloseFile(Root);
  if (!EFI_ERROR(Status)) Shell().OpenHandles++;
  return Status;
}

EFI_STATUS EFIAPI OpenFileByName(const CHAR16 *FileName, SHELL_FILE_HANDLE *Handle, UINT64 Mode) {
  EFI_STATUS Status = OpenPath(FileName, Handle, Mode, 0);
  // Armed only after a successful open, so the failures hit the code that handles the new file and
  // not the open itself.
  if (!EFI_ERROR(Status) && Shell().FailAllocationsAfterOpen != 0) {
    testsupport::FailNextAllocations(Shell().FailAllocationsAfterOpen);
  }
  return Status;
}

EFI_STATUS EFIAPI CreateFile(const CHAR16 *FileName, UINT64 Attributes, SHELL_FILE_HANDLE *Handle) {
  return OpenPath(FileName, Handle, EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, Attributes);
}

EFI_STATUS EFIAPI DeleteFile(SHELL_FILE_HANDLE Handle) {
  // Deleting a file also closes its handle, so it counts as a close.
  Shell().OpenHandles--;
  return FileOpDelete(Handle);
}

EFI_FILE_INFO *EFIAPI GetFileInfo(SHELL_FILE_HANDLE Handle) { return FileOpGetInfo(Handle); }
EFI_STATUS EFIAPI SetFileInfo(SHELL_FILE_HANDLE Handle, const EFI_FILE_INFO *Info) {
  // The cast only drops const to fit the library's signature.
  return FileOpSetInfo(Handle, (EFI_FILE_INFO *)Info);
}
EFI_STATUS EFIAPI FlushFile(SHELL_FILE_HANDLE Handle) { return FileOpFlush(Handle); }
EFI_STATUS EFIAPI GetFileSize(SHELL_FILE_HANDLE Handle, UINT64 *Size) { return FileOpGetSize(Handle, Size); }

// ---- over the shell core's maps

// Strings the shell protocol hands out stay the shell's until the command has finished.
const CHAR16 *HandOut(CHAR16 *Text) {
  // Recorded so that ReleaseHandedOut can free it; a null result passes through unrecorded. Text
  // must come from the pool.
  if (Text != nullptr) Shell().HandedOut.push_back(Text);
  return Text;
}

const CHAR16 *EFIAPI CoreMapFromDevicePath(EFI_DEVICE_PATH_PROTOCOL **Path) {
  // Both levels are checked first, so a missing path yields nullptr without reaching the map code.
  return HandOut(Path != nullptr && *Path != nullptr ? ShellMapsMapFromDevicePath(Path) : nullptr);
}
const EFI_DEVICE_PATH_PROTOCOL *EFIAPI CoreDevicePathFromMap(const CHAR16 *Name) {
  return ShellMapsDevicePathFromMap(Name);
}
EFI_STATUS EFIAPI CoreSetMap(const EFI_DEVICE_PATH_PROTOCOL *Path, const CHAR16 *Name) {
  return ShellMapsSetMap(Path, Name);
}
const CHAR16 *EFIAPI CoreGetCurDir(const CHAR16 *Map) { return HandOut(ShellMapsGetCurDir(Map)); }
EFI_STATUS EFIAPI CoreSetCurDir(const CHAR16 *FileSystem, const CHAR16 *Dir) {
  return ShellMapsSetCurDir(FileSystem, Dir);
}

// Opens the root of a mapped volume ("name:\" only).
EFI_STATUS EFIAPI CoreOpenRoot(const CHAR16 *FileName, SHELL_FILE_HANDLE *File, UINT64 Mode) {
  *File = nullptr;
  std::u16string Name(FileName);
  // For "fs0:\" the last two characters match and "fs0:" is looked up, colon kept. "fs0:\a" or a
  // bare "fs0:" ends in EFI_NOT_FOUND.
  if (Name.size() < 2 || Name.substr(Name.size() - 2) != u":\\") return EFI_NOT_FOUND;
  const EFI_DEVICE_PATH_PROTOCOL *Path = ShellMapsDevicePathFromMap(Name.substr(0, Name.size() - 1).c_str());
  if (Path == nullptr) return EFI_NOT_FOUND;
  // A separate pointer for LocateDevicePath to advance; the path itself still belongs to the maps
  // and is not written.
  EFI_DEVICE_PATH_PROTOCOL *Walk = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  EFI_HANDLE Handle = nullptr;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *Volume = nullptr;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleFileSystemProtocolGuid, &Walk, &Handle)) ||
      EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&Volume))) {
    return EFI_NOT_FOUND;
  }
  // Recorded once the volume is found, before the open, so a failing OpenVolume leaves its mode in
  // the list too.
  Shell().OpenModes.push_back(Mode);
  return Volume->OpenVolume(Volume, File);
}

// Leaves OpenHandles alone, because CoreOpenRoot does not count its opens either.
EFI_STATUS EFIAPI CoreCloseFile(SHELL_FILE_HANDLE File) { return File->Close(File); }

}  // namespace

// Storing the name in upper case is what makes the lookups ignore case; adding a name again
// replaces its volume. The name must end in ':' to be found.
void StandInShell::AddMap(const std::u16string &Name, EFI_HANDLE Volume) { Maps[Upper(Name)] = Volume; }

const CHAR16 *EFIAPI StandInShell::PathOfFileHandle(SHELL_FILE_HANDLE Handle) {
  // The pointer leads into the map's first key, so it holds until that entry is removed.
  return Shell().Maps.empty() ? nullptr : (const CHAR16 *)Shell().Maps.begin()->first.c_str();
}

void StandInShell::UseVolumes() {
  // Supplies reading and positioning; the assignments below add the remaining file members.
  UseFileReading();
  EFI_SHELL_PROTOCOL::GetDevicePathFromMap = shelltest::GetDevicePathFromMap;
  EFI_SHELL_PROTOCOL::GetDevicePathFromFilePath = shelltest::GetDevicePathFromFilePath;
  EFI_SHELL_PROTOCOL::GetCurDir = GetCurDirMember;
  EFI_SHELL_PROTOCOL::GetFileInfo = shelltest::GetFileInfo;
  EFI_SHELL_PROTOCOL::SetFileInfo = shelltest::SetFileInfo;
  EFI_SHELL_PROTOCOL::OpenFileByName = shelltest::OpenFileByName;
  EFI_SHELL_PROTOCOL::CloseFile = shelltest::CloseFile;
  EFI_SHELL_PROTOCOL::CreateFile = shelltest::CreateFile;
  // WriteMember still sends standard output to the console, so UseConsole and UseVolumes can be
  // combined in either order.
  EFI_SHELL_PROTOCOL::WriteFile = WriteMember;
  EFI_SHELL_PROTOCOL::DeleteFile = shelltest::DeleteFile;
  EFI_SHELL_PROTOCOL::FlushFile = shelltest::FlushFile;
  EFI_SHELL_PROTOCOL::GetFileSize = shelltest::GetFileSize;
  EFI_SHELL_PROTOCOL::OpenRoot = shelltest::OpenRoot;
  MajorVersion = 2;
  MinorVersion = 2;
}

void StandInShell::UseShellCoreMaps() {
  EFI_SHELL_PROTOCOL::GetMapFromDevicePath = CoreMapFromDevicePath;
  EFI_SHELL_PROTOCOL::GetDevicePathFromMap = CoreDevicePathFromMap;
  EFI_SHELL_PROTOCOL::SetMap = CoreSetMap;
  EFI_SHELL_PROTOCOL::GetCurDir = CoreGetCurDir;
  EFI_SHELL_PROTOCOL::SetCurDir = CoreSetCurDir;
  // Replaces the opener from UseVolumes. CloseFile must change with it, or closing would lower a
  // count that was never raised.
  EFI_SHELL_PROTOCOL::OpenFileByName = CoreOpenRoot;
  EFI_SHELL_PROTOCOL::CloseFile = CoreCloseFile;
}

}  // namespace shelltest
