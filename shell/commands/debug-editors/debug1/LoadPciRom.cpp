// loadpcirom [-nc] romfile [romfile...]: loads and starts the EFI drivers of PCI option-ROM files,
// then connects every controller unless -nc is given.
#include "Debug1Strings.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/commands/debug-editors/debug1/OptionRom.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Collects the files of all patterns in one list first, then loads them one by one through
// LoadEntry and finally connects the controllers. A pattern that cannot be opened ends the
// collecting, but files gathered before it are still loaded. The connect pass runs after failures
// as well, unless -nc is given.
constexpr CHAR16 kLoadPciRom[] = u"loadpcirom";
constinit const SHELL_OPTION_ITEM mLoadPciRomOptions[] = {{u"-nc", OptionFlag}, {nullptr, OptionEnd}};

SHELL_STATUS LoadEntry(const EFI_SHELL_FILE_INFO *Entry) {
  if (EFI_ERROR(Entry->Status)) {
    CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kLoadPciRom, Entry->FullName);
    return SHELL_INVALID_PARAMETER;
  }
  if (Entry->Info == nullptr || (Entry->Info->Attribute & EFI_FILE_DIRECTORY) != 0) {
    CmdLibPrint(STR_GEN_NO_DIR, kLoadPciRom, Entry->FullName);
    return SHELL_INVALID_PARAMETER;
  }
  const UINT64 Size = Entry->Info->FileSize;
  // Files of 2 GiB or more are refused as out of memory. An empty file gets one byte, so null
  // still means failure.
  UINT8 *Rom = Size < 0x80000000 ? (UINT8 *)PoolAllocateZeroed(Size != 0 ? (UINTN)Size : 1) : nullptr;
  if (Rom == nullptr) {
    CmdLibPrint(STR_GEN_OUT_MEM, kLoadPciRom);
    return SHELL_OUT_OF_RESOURCES;
  }
  UINTN Read = (UINTN)Size;
  SHELL_STATUS Result = SHELL_SUCCESS;
  // Read goes in as the size wanted and comes back as the size read; a short read counts as a
  // failure.
  if (EFI_ERROR(ShellLibRewindFile(Entry->Handle)) || EFI_ERROR(ShellLibReadFile(Entry->Handle, &Read, Rom)) ||
      Read != Size) {
    CmdLibPrint(STR_GEN_READ_FAIL, kLoadPciRom, Entry->FullName);
    Result = SHELL_INVALID_PARAMETER;
  } else {
    // The load status is only printed. A readable ROM without a loadable driver still gives
    // SHELL_SUCCESS.
    CmdLibPrint(STR_LOADPCIROM_LOAD_RESULT, Entry->FullName, LoadOptionRomImages(Rom, (UINTN)Size, Entry->FullName));
  }
  PoolFree(Rom);
  return Result;
}

VOID ConnectEverything() {
  EFI_HANDLE *Handles = nullptr;
  UINTN Count = 0;
  if (EFI_ERROR(gBS->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles))) {
    return;
  }
  for (UINTN Index = 0; Index < Count && !ShellLibBreakRequested(); Index++) {
    // TRUE connects child controllers recursively. The status is ignored because many handles are
    // not controllers at all.
    gBS->ConnectController(Handles[Index], nullptr, nullptr, TRUE);
  }
  gBS->FreePool(Handles);
}

SHELL_STATUS RunLoadPciRom(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  SHELL_STATUS Result = SHELL_SUCCESS;
  EFI_SHELL_FILE_INFO *List = nullptr;
  const CHAR16 *Pattern;
  for (UINTN Position = 1; (Pattern = ShellLibArgPositional(Package, Position)) != nullptr; Position++) {
    // Read only: a ROM on a write-protected volume loads as well.
    if (EFI_ERROR(ShellLibOpenFilesByPattern(Pattern, EFI_FILE_MODE_READ, &List))) {
      CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kLoadPciRom, Pattern);
      Result = SHELL_ACCESS_DENIED;
      break;
    }
  }
  // An empty list after a failed open has had its message already, so only the other case prints
  // one.
  if (List == nullptr) {
    if (Result == SHELL_SUCCESS) {
      CmdLibPrint(STR_SETSIZE_NO_FILE, kLoadPciRom);
      Result = SHELL_NOT_FOUND;
    }
  } else {
    for (EFI_SHELL_FILE_INFO *Entry : LIST_ITEMS(&List->Link, EFI_SHELL_FILE_INFO, Link)) {
      // A break stops the loading but still reaches the closing of the files below.
      if (ShellLibBreakRequested()) {
        break;
      }
      const SHELL_STATUS EntryResult = LoadEntry(Entry);
      // The last failure is kept; a later success does not clear it.
      if (EntryResult != SHELL_SUCCESS) {
        Result = EntryResult;
      }
    }
    ShellLibCloseFilesByPattern(&List);
  }
  if (!ShellLibArgFlag(Package, u"-nc")) {
    ConnectEverything();
  }
  return Result;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellLoadPciRomCommand = {
    kLoadPciRom,          mLoadPciRomOptions, 1, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE,
    &gShellDebug1Strings, RunLoadPciRom};
