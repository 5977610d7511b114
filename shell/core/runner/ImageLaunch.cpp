// Loading and starting an image with its command line, a fresh parameters instance on its image
// handle and, optionally, an environment of its own.
#include "Protocol/LoadedImage.h"
#include "Protocol/Shell.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/runner/RunnerInternal.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Argv[0] becomes the image's own path text, when the shell can give one.
EFI_STATUS UseImagePathAsFirstArgument(EFI_SHELL_PARAMETERS_PROTOCOL *Parameters,
                                       const EFI_DEVICE_PATH_PROTOCOL *DevicePath) {
  // Without a shell or a path text from it, the typed word stays as Argv[0], and that counts as
  // success.
  EFI_SHELL_PROTOCOL *Shell = BoundShellProtocol;
  if (Shell == nullptr || Shell->GetFilePathFromDevicePath == nullptr) return EFI_SUCCESS;
  CHAR16 *ImagePath = Shell->GetFilePathFromDevicePath(DevicePath);
  if (ImagePath == nullptr) return EFI_SUCCESS;
  // An empty command line gave no arguments, so a one-entry array is made to hold the path.
  if (Parameters->Argc == 0) {
    PoolFree(Parameters->Argv);
    Parameters->Argv = (CHAR16 **)PoolAllocateZeroed(sizeof(CHAR16 *));
    if (Parameters->Argv == nullptr) {
      PoolFree(ImagePath);
      return EFI_OUT_OF_RESOURCES;
    }
    Parameters->Argc = 1;
  } else {
    PoolFree(Parameters->Argv[0]);
  }
  // The array now owns ImagePath, and FreeArgv releases it with the other arguments.
  Parameters->Argv[0] = ImagePath;
  return EFI_SUCCESS;
}

// Installs Parameters on Image, starts it and takes the instance off again.
EFI_STATUS StartWithParameters(EFI_HANDLE Image, EFI_SHELL_PARAMETERS_PROTOCOL *Parameters, EFI_STATUS *StartStatus) {
  // Installing takes the handle by address, so it gets a local copy.
  EFI_HANDLE Handle = Image;
  // The returned status tells only whether the instance could be installed. What the image itself
  // returns goes to StartStatus.
  EFI_STATUS Status =
      gBS->InstallProtocolInterface(&Handle, &gEfiShellParametersProtocolGuid, EFI_NATIVE_INTERFACE, Parameters);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) return Status;
  EFI_STATUS Started = gBS->StartImage(Image, nullptr, nullptr);
  if (StartStatus != nullptr) *StartStatus = Started;
  // Parameters lives on the launcher's stack, so the handle must not keep pointing to it after the
  // launch.
  EFI_STATUS Removed = gBS->UninstallProtocolInterface(Image, &gEfiShellParametersProtocolGuid, Parameters);
  ASSERT_EFI_ERROR(Removed);
  return Status;
}

}  // namespace

extern "C" {

// Loads the image and checks its kind before touching any shell variable, so the early returns
// have no environment to restore. An image that is not an application returns EFI_SUCCESS, with
// EFI_UNSUPPORTED left in StartImageStatus.
EFI_STATUS LaunchImageWithCommandLine(const EFI_HANDLE *ParentImageHandle, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                      const CHAR16 *CommandLine, CHAR16 *const *Environment,
                                      EFI_STATUS *StartImageStatus) {
  if (ParentImageHandle == nullptr || DevicePath == nullptr) return EFI_INVALID_PARAMETER;
  // An image that never starts has no status of its own; say so instead of leaving it unset.
  if (StartImageStatus != nullptr) *StartImageStatus = EFI_UNSUPPORTED;
  // Starts empty so that the check after the launch skips the restore when no environment was
  // swapped in.
  LIST_NODE SavedVariables;
  InitListHead(&SavedVariables);
  EFI_SHELL_PARAMETERS_PROTOCOL Parameters = {};
  // A private copy, because the caret removal writes to it and the image's load options point at
  // it while the image runs.
  CHAR16 *Line = PoolCopyString(CommandLine != nullptr ? CommandLine : u"");
  if (Line == nullptr) return EFI_OUT_OF_RESOURCES;
  RemoveCommentCarets(Line);

  EFI_HANDLE Image = nullptr;
  EFI_STATUS Status =
      gBS->LoadImage(FALSE, *ParentImageHandle, const_cast<EFI_DEVICE_PATH_PROTOCOL *>(DevicePath), nullptr, 0, &Image);
  if (EFI_ERROR(Status)) {
    // LoadImage can fail and still hand back a handle, as it does for a security violation, and
    // that image has to be unloaded too.
    if (Image != nullptr) gBS->UnloadImage(Image);
    PoolFree(Line);
    return Status;
  }

  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  Status = gBS->HandleProtocol(Image, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded);
  if (EFI_ERROR(Status) || Loaded == nullptr) {
    gBS->UnloadImage(Image);
    PoolFree(Line);
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  // Firmware loads applications as EfiLoaderCode, while boot and runtime drivers get other memory
  // types.
  if (Loaded->ImageCodeType != EfiLoaderCode) {
    ShellLibPrintHiiAt(-1, -1, nullptr, STR_SHELL_IMAGE_NOT_APP, mRunnerContext.HiiHandle);
    gBS->UnloadImage(Image);
    PoolFree(Line);
    return EFI_SUCCESS;
  }

  ASSERT(Loaded->LoadOptionsSize == 0);
  Loaded->LoadOptions = Line;
  // The size is in bytes and includes the NUL: "ab" gives 6.
  Loaded->LoadOptionsSize = (UINT32)StrSize(Line);

  // The variables are replaced only once the current ones are saved. If saving fails, the image
  // runs with the shell's own.
  if (Environment != nullptr && !EFI_ERROR(LoadShellVariableList(&SavedVariables))) {
    SetShellVariablesFromArray(Environment);
  }

  EFI_SHELL_PARAMETERS_PROTOCOL *Shell = mRunnerContext.ShellParameters;
  if (Shell != nullptr) {
    Parameters.StdIn = Shell->StdIn;
    Parameters.StdOut = Shell->StdOut;
    Parameters.StdErr = Shell->StdErr;
  }
  // Splits the same text the load options hold, but without the quotes, so both views agree on the
  // removed carets.
  Status = SplitCommandLineToArgv(Line, TRUE, &Parameters.Argv, &Parameters.Argc);
  ASSERT_EFI_ERROR(Status);
  if (!EFI_ERROR(Status)) Status = UseImagePathAsFirstArgument(&Parameters, DevicePath);
  if (!EFI_ERROR(Status)) {
    Status = StartWithParameters(Image, &Parameters, StartImageStatus);
  } else {
    // The image was loaded but will not be started, so it is unloaded here. An application that
    // was started is unloaded by the firmware when it returns.
    gBS->UnloadImage(Image);
  }
  // Freed only now, since the image reads these strings through its instance.
  FreeArgv(Parameters.Argv, Parameters.Argc);

  // A failed restore only asserts; the launch status is still what the caller gets.
  if (!IsListEmpty(&SavedVariables)) {
    EFI_STATUS Restored = RestoreShellVariables(&SavedVariables);
    ASSERT_EFI_ERROR(Restored);
  }
  PoolFree(Line);
  return Status;
}

EFI_STATUS ShellRunnerLaunchImage(EFI_HANDLE ParentImageHandle, const EFI_DEVICE_PATH_PROTOCOL *DevicePath,
                                  const CHAR16 *CommandLine, CHAR16 **Environment, EFI_STATUS *StartImageStatus) {
  return LaunchImageWithCommandLine(&ParentImageHandle, DevicePath, CommandLine, Environment, StartImageStatus);
}

}  // extern "C"
