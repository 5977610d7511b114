// Installing the shell protocol: on the shell's image handle, or over the instance of every
// shell that runs below this one, which are put back when this shell exits.
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/startup/ShellInfo.h"

namespace {

// Tells ShellProtocolUninstall which handle to clear. It stays nullptr when other shells'
// instances were replaced, as those are tracked in the prior-shell list.
constinit EFI_HANDLE mInstalledOn = nullptr;  // image handle when nothing was replaced

LIST_NODE *PriorShells() { return &ShellInfoObject.OldShellList; }

// Every handle that carries an EFI_SHELL_PROTOCOL, as a pool array; EFI_NOT_FOUND when none.
EFI_STATUS ShellProtocolHandles(EFI_HANDLE **Handles, UINTN *Count) {
  UINTN Size = 0;
  *Handles = nullptr;
  *Count = 0;
  // Asks with size 0 only to learn the bytes needed, so "too small" is the answer that means
  // handles exist.
  EFI_STATUS Status = gBS->LocateHandle(ByProtocol, &gEfiShellProtocolGuid, nullptr, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  *Handles = (EFI_HANDLE *)PoolAllocateZeroed(Size);
  if (*Handles == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // This call sets Size to the bytes really filled in, and the count comes from that: 24 bytes
  // with 8-byte handles are 3 handles.
  Status = gBS->LocateHandle(ByProtocol, &gEfiShellProtocolGuid, nullptr, &Size, *Handles);
  if (EFI_ERROR(Status)) {
    PoolFree(*Handles);
    *Handles = nullptr;
    return Status;
  }
  *Count = Size / sizeof(EFI_HANDLE);
  return EFI_SUCCESS;
}

}  // namespace

extern "C" {

EFI_STATUS ShellProtocolInstall(EFI_HANDLE ImageHandle) {
  // The list and mInstalledOn are reset before anything can fail, because the uninstall function
  // relies on both to see what has to be undone.
  InitListHead(PriorShells());
  mInstalledOn = nullptr;
  // A plain event without notification. It is made before the table is published, so whoever finds
  // the protocol also finds its event.
  EFI_STATUS Status = gBS->CreateEvent(0, 0, nullptr, nullptr, &ShellProtocolInstance.ExecutionBreak);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  Status = ShellProtocolHandles(&Handles, &Count);
  if (Status == EFI_NOT_FOUND) {
    // A local copy, because the install call takes the handle by pointer and may write to it.
    EFI_HANDLE Handle = ImageHandle;
    Status =
        gBS->InstallProtocolInterface(&Handle, &gEfiShellProtocolGuid, EFI_NATIVE_INTERFACE, &ShellProtocolInstance);
    if (!EFI_ERROR(Status)) {
      mInstalledOn = Handle;
    }
  } else if (!EFI_ERROR(Status)) {
    for (UINTN Index = 0; Index < Count; Index++) {
      VOID *Interface = nullptr;
      // Our own instance is skipped; recorded as a prior shell, it would be put back on exit as if
      // it were another shell's.
      if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiShellProtocolGuid, &Interface)) ||
          Interface == &ShellProtocolInstance) {
        continue;
      }
      // The record is allocated before the swap, so no instance is replaced without a note of what
      // to restore.
      auto *Entry = (PRIOR_SHELL_ENTRY *)PoolAllocateZeroed(sizeof(PRIOR_SHELL_ENTRY));
      if (Entry == nullptr) {
        PoolFree(Handles);
        // Puts back the instances swapped so far and closes the event.
        ShellProtocolUninstall();
        return EFI_OUT_OF_RESOURCES;
      }
      Entry->Interface = (EFI_SHELL_PROTOCOL *)Interface;
      Entry->Handle = Handles[Index];
      if (EFI_ERROR(gBS->ReinstallProtocolInterface(Handles[Index], &gEfiShellProtocolGuid, Interface,
                                                    &ShellProtocolInstance))) {
        // The swap failed, so there is nothing to restore on this handle. The other handles are
        // still tried.
        PoolFree(Entry);
        continue;
      }
      AppendListEntry(PriorShells(), &Entry->Link);
    }
    PoolFree(Handles);
  }
  // Covers a failed handle search and a failed install. Nothing was published in either case, so
  // only the event has to go.
  if (EFI_ERROR(Status)) {
    gBS->CloseEvent(ShellProtocolInstance.ExecutionBreak);
    ShellProtocolInstance.ExecutionBreak = nullptr;
    return Status;
  }
  ShellInfoObject.NewEfiShellProtocol = &ShellProtocolInstance;
  return EFI_SUCCESS;
}

EFI_STATUS ShellProtocolUninstall() {
  LIST_NODE *List = PriorShells();
  // A zeroed link means the list was never set up, which must be tested before IsListEmpty may
  // walk it.
  if (List->ForwardLink == nullptr || IsListEmpty(List)) {
    if (mInstalledOn != nullptr) {
      gBS->UninstallProtocolInterface(mInstalledOn, &gEfiShellProtocolGuid, &ShellProtocolInstance);
      mInstalledOn = nullptr;
    }
  } else {
    while (!IsListEmpty(List)) {
      auto *Entry = BASE_CR(GetFirstNode(List), PRIOR_SHELL_ENTRY, Link);
      UnlinkListEntry(&Entry->Link);
      // The swap of the install with old and new exchanged: the other shell's table takes the
      // place of ours on its handle.
      gBS->ReinstallProtocolInterface(Entry->Handle, &gEfiShellProtocolGuid, &ShellProtocolInstance, Entry->Interface);
      PoolFree(Entry);
    }
  }
  // The pointer is cleared after closing, so a second uninstall does not close the event twice.
  if (ShellProtocolInstance.ExecutionBreak != nullptr) {
    gBS->CloseEvent(ShellProtocolInstance.ExecutionBreak);
    ShellProtocolInstance.ExecutionBreak = nullptr;
  }
  ShellInfoObject.NewEfiShellProtocol = nullptr;
  return EFI_SUCCESS;
}

}  // extern "C"
