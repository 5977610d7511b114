// The shell's own parameters instance: its argument vector from the image's load options and
// the "ShellOpt" variable, its standard files, and its installation on the image handle.
#include "Protocol/LoadedImage.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/environment/ShellEnvironment.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/runner/CommandRunner.h"
#include "shell/core/startup/StartupInternal.h"

namespace {

// A terminated pool copy of Size bytes of UTF-16 text; a trailing half character is dropped.
CHAR16 *TerminatedCopy(const VOID *Data, UINTN Size) {
  // Clearing the low bit rounds down to whole characters: 7 bytes become 6, so three characters
  // are copied into a zeroed block of 10 bytes. A size of 0 or 1 gives an empty string, not NULL;
  // NULL means only that the allocation failed.
  Size &= ~static_cast<UINTN>(1);
  CHAR16 *Text = static_cast<CHAR16 *>(PoolAllocateZeroed(Size + 2 * sizeof(CHAR16)));
  if (Text != nullptr && Size != 0) {
    MemCopy(Text, Data, Size);
  }
  return Text;
}

// The "ShellOpt" text, or NULL when the variable is absent. A non-volatile ShellOpt is ignored:
// the shell's options come from the platform of this boot, not from anything a previous boot
// (or an operating system) left in flash.
CHAR16 *ReadShellOpt() {
  // The first call passes no buffer, so EFI_BUFFER_TOO_SMALL is the one answer that shows the
  // variable exists and sets Size to its length. The second call reads the data and the attributes
  // that decide whether it is used.
  UINT32 Attributes = 0;
  UINTN Size = 0;
  EFI_STATUS Status =
      gRT->GetVariable(const_cast<CHAR16 *>(u"ShellOpt"), &gShellVariableVendorGuid, &Attributes, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return nullptr;
  }
  VOID *Data = PoolAllocate(Size);
  if (Data == nullptr) {
    return nullptr;
  }
  CHAR16 *Text = nullptr;
  if (!EFI_ERROR(
          gRT->GetVariable(const_cast<CHAR16 *>(u"ShellOpt"), &gShellVariableVendorGuid, &Attributes, &Size, Data))) {
    if ((Attributes & EFI_VARIABLE_NON_VOLATILE) != 0) {
      DEBUG((DEBUG_WARN, "Shell: non-volatile ShellOpt ignored\n"));
    } else {
      Text = TerminatedCopy(Data, Size);
    }
  }
  // Text is a separate terminated copy, so the raw data can go whether or not it was accepted.
  FreeIfSet(Data);
  return Text;
}

}  // namespace

// Splits both sources into words and gives the caller one vector to release with FreeArgv. Load
// options "Shell.efi -nomap x" with ShellOpt "-delay 3" become Shell.efi, -delay, 3, -nomap, x,
// with Argc 5. On failure the outputs stay NULL and 0; with neither source they are also NULL and
// 0, but the status is EFI_SUCCESS.
extern "C" EFI_STATUS ShellBuildArgv(const VOID *LoadOptions, UINTN LoadOptionsSize, const CHAR16 *ShellOpt,
                                     CHAR16 ***Argv, UINTN *Argc) {
  *Argv = nullptr;
  *Argc = 0;
  CHAR16 **Loaded = nullptr;
  UINTN LoadedCount = 0;
  CHAR16 **Extra = nullptr;
  UINTN ExtraCount = 0;
  EFI_STATUS Status = EFI_SUCCESS;
  if (LoadOptions != nullptr && LoadOptionsSize != 0) {
    CHAR16 *Text = TerminatedCopy(LoadOptions, LoadOptionsSize);
    if (Text == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    Status = SplitCommandLineToArgv(Text, TRUE, &Loaded, &LoadedCount);
    // The text goes right after the split, so the words in Loaded must be copies of their own, not
    // pointers into it.
    FreeIfSet(Text);
  }
  if (!EFI_ERROR(Status) && ShellOpt != nullptr) {
    Status = SplitCommandLineToArgv(ShellOpt, TRUE, &Extra, &ExtraCount);
  }
  if (!EFI_ERROR(Status) && ExtraCount != 0) {
    // The image name first, then the ShellOpt words, then the rest of the load options.
    CHAR16 **Merged = static_cast<CHAR16 **>(PoolAllocateZeroed((LoadedCount + ExtraCount + 2) * sizeof(CHAR16 *)));
    if (Merged == nullptr) {
      Status = EFI_OUT_OF_RESOURCES;
    } else {
      UINTN Count = 0;
      Merged[Count++] =
          LoadedCount != 0 ? Loaded[0] : static_cast<CHAR16 *>(PoolAllocateCopy(sizeof(u"Shell.efi"), u"Shell.efi"));
      for (UINTN Index = 0; Index < ExtraCount; ++Index) {
        Merged[Count++] = Extra[Index];
      }
      for (UINTN Index = 1; Index < LoadedCount; ++Index) {
        Merged[Count++] = Loaded[Index];
      }
      // Only the two pointer arrays are freed, because their strings now belong to Merged. Extra
      // has to be cleared as well, or the FreeArgv call below would free those strings a second
      // time.
      FreeIfSet(Loaded);
      FreeIfSet(Extra);
      Loaded = Merged;
      LoadedCount = Count;
      Extra = nullptr;
      ExtraCount = 0;
      // The pool copy of "Shell.efi" may have failed. Testing it only after Loaded has taken over
      // the merged vector lets the common error path free all the other words.
      if (Merged[0] == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
      }
    }
  }
  // Extra still holds words here only if the split or the allocation of Merged failed; after a
  // merge it is NULL with a count of 0.
  FreeArgv(Extra, ExtraCount);
  if (EFI_ERROR(Status)) {
    FreeArgv(Loaded, LoadedCount);
    return Status;
  }
  *Argv = Loaded;
  *Argc = LoadedCount;
  return EFI_SUCCESS;
}

extern "C" EFI_STATUS ShellInstallParameters(EFI_HANDLE ImageHandle) {
  // A parameters protocol already on the image handle means another shell started this one. That
  // must be looked up before the new instance goes onto the same handle.
  // EFI_OPEN_PROTOCOL_GET_PROTOCOL needs no matching CloseProtocol.
  SHELL_INFO &Info = ShellInfoObject;
  EFI_SHELL_PARAMETERS_PROTOCOL *Prior = nullptr;
  if (EFI_ERROR(gBS->OpenProtocol(ImageHandle, &gEfiShellParametersProtocolGuid, reinterpret_cast<VOID **>(&Prior),
                                  ImageHandle, nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
      Prior == nullptr) {
    Info.IsRootInstance = TRUE;
    Info.PriorShellParameters = nullptr;
  } else {
    Info.IsRootInstance = FALSE;
    Info.PriorShellParameters = Prior;
  }
  auto *Parameters =
      static_cast<EFI_SHELL_PARAMETERS_PROTOCOL *>(PoolAllocateZeroed(sizeof(EFI_SHELL_PARAMETERS_PROTOCOL)));
  if (Parameters == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // ShellRemoveParameters finds the instance through this field, and the startup script is run
  // with it.
  Info.NewShellParametersProtocol = Parameters;

  EFI_LOADED_IMAGE_PROTOCOL *LoadedImage = nullptr;
  EFI_STATUS Status =
      gBS->OpenProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&LoadedImage), ImageHandle,
                        nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  ASSERT_EFI_ERROR(Status);
  CHAR16 *ShellOpt = ReadShellOpt();
  // Without a loaded-image protocol the vector is built from ShellOpt alone.
  Status = ShellBuildArgv(LoadedImage != nullptr ? LoadedImage->LoadOptions : nullptr,
                          LoadedImage != nullptr ? LoadedImage->LoadOptionsSize : 0, ShellOpt, &Parameters->Argv,
                          &Parameters->Argc);
  FreeIfSet(ShellOpt);
  ASSERT_EFI_ERROR(Status);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  if (Info.IsRootInstance) {
    Parameters->StdIn = &StdInFile;
    Parameters->StdOut = &StdOutFile;
    Parameters->StdErr = &StdErrFile;
    // InstallProtocolInterface takes the handle by address; since it is not NULL, the protocol is
    // added to that handle and no new one is created.
    EFI_HANDLE Handle = ImageHandle;
    return gBS->InstallProtocolInterface(&Handle, &gEfiShellParametersProtocolGuid, EFI_NATIVE_INTERFACE, Parameters);
  }
  // A nested shell shares its parent's standard files and swaps its own instance in for the
  // parent's, which is kept so that it can be put back on exit.
  Parameters->StdIn = Prior->StdIn;
  Parameters->StdOut = Prior->StdOut;
  Parameters->StdErr = Prior->StdErr;
  return gBS->ReinstallProtocolInterface(ImageHandle, &gEfiShellParametersProtocolGuid, Prior, Parameters);
}

extern "C" VOID ShellRemoveParameters(EFI_HANDLE ImageHandle) {
  SHELL_INFO &Info = ShellInfoObject;
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = Info.NewShellParametersProtocol;
  if (Parameters == nullptr) {
    return;
  }
  // Puts the handle back as it was found: the parent's instance returns, or the protocol is
  // removed altogether. This has to come before the frees, so that the handle does not lead to
  // released memory.
  if (Info.PriorShellParameters != nullptr) {
    gBS->ReinstallProtocolInterface(ImageHandle, &gEfiShellParametersProtocolGuid, Parameters,
                                    Info.PriorShellParameters);
  } else {
    gBS->UninstallProtocolInterface(ImageHandle, &gEfiShellParametersProtocolGuid, Parameters);
  }
  FreeArgv(Parameters->Argv, Parameters->Argc);
  FreeIfSet(Parameters);
  // Clearing the field turns a second call into a no-op.
  Info.NewShellParametersProtocol = nullptr;
}
