// startup.nsh: looked for beside the shell image (on the map of the device it came from), then
// in the current directory and along "path".
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/runner/CommandRunner.h"
#include "shell/core/script/ShellScript.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/startup/StartupInternal.h"

namespace {

constexpr CHAR16 kStartupScript[] = u"startup.nsh";

// Text of the first node of Path (a file-path node holding the image's path on its volume).
CHAR16 *FirstNodeText(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == nullptr || IsDevicePathEnd(Path)) {
    return nullptr;
  }
  UINTN NodeSize = DevicePathNodeSize(Path);
  auto *Node = static_cast<UINT8 *>(PoolAllocateZeroed(NodeSize + sizeof(EFI_DEVICE_PATH_PROTOCOL)));
  if (Node == nullptr) {
    return nullptr;
  }
  MemCopy(Node, Path, NodeSize);
  DevicePathNodeSetEnd(Node + NodeSize);
  CHAR16 *Text = DevicePathToTextAlloc(reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Node), FALSE, FALSE);
  FreeIfSet(Node);
  return Text;
}

// "FS0:\efi\boot\startup.nsh" for a shell loaded from FS0:\efi\boot\Shell.efi; NULL when the
// image's device has no map.
CHAR16 *ScriptBesideImage() {
  SHELL_INFO &Info = ShellInfoObject;
  EFI_SHELL_PROTOCOL *Shell = Info.NewEfiShellProtocol;
  if (Shell == nullptr || Info.ShellImageDevicePath == nullptr) {
    return nullptr;
  }
  EFI_DEVICE_PATH_PROTOCOL *Walker = Info.ShellImageDevicePath;
  const CHAR16 *Maps = Shell->GetMapFromDevicePath(&Walker);
  if (Maps == nullptr) {
    return nullptr;
  }
  UINTN MapLength = 0;
  while (Maps[MapLength] != 0 && Maps[MapLength] != u';') {
    ++MapLength;
  }
  CHAR16 *Map = ShellCopyText(Maps, MapLength);
  if (Map == nullptr) {
    return nullptr;
  }
  SetShellVariable(u"homefilesystem", Map, TRUE);
  // The image's directory: its path text up to and including the last '\'.
  CHAR16 *ImagePath = FirstNodeText(Info.ShellImageFilePath);
  UINTN DirectoryLength = 0;
  for (UINTN Index = 0; ImagePath != nullptr && ImagePath[Index] != 0; ++Index) {
    if (ImagePath[Index] == u'\\') {
      DirectoryLength = Index + 1;
    }
  }
  CHAR16 *Directory = ImagePath != nullptr ? ShellCopyText(ImagePath, DirectoryLength) : nullptr;
  CHAR16 *Name = nullptr;
  if (Directory == nullptr || Directory[0] != u'\\') {
    CHAR16 *Rooted = ShellJoinText(u"\\", Directory, nullptr);
    FreeIfSet(Directory);
    Directory = Rooted;
  }
  if (Directory != nullptr) {
    Name = ShellJoinText(Map, Directory, kStartupScript);
  }
  FreeIfSet(Directory);
  FreeIfSet(ImagePath);
  FreeIfSet(Map);
  return Name;
}

}  // namespace

extern "C" EFI_STATUS ShellRunStartupScript() {
  CHAR16 *Script = ScriptBesideImage();
  if (Script == nullptr || EFI_ERROR(ShellLibIsFile(Script))) {
    FreeIfSet(Script);
    Script = ShellLibFindFileInPath(kStartupScript);
  }
  if (Script == nullptr) {
    return EFI_SUCCESS;
  }
  CHAR16 *FullName = ShellLibFullPath(Script);
  const CHAR16 *Name = FullName != nullptr ? FullName : Script;
  // The script's name is its whole command line, so it sees no arguments besides %0.
  CHAR16 *Line = TextHoldsBlank(Name) ? ShellJoinText(u"\"", Name, u"\"") : ShellJoinText(Name, nullptr, nullptr);
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  if (Line != nullptr) {
    Status = ExecuteScriptFile(Name, Line, ShellInfoObject.NewShellParametersProtocol);
  }
  FreeIfSet(Line);
  FreeIfSet(FullName);
  FreeIfSet(Script);
  return Status;
}
