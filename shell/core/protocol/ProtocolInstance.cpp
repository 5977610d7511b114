// The shell protocol table, its bound hooks and the members that only read shell state.
#include "library/string/StringLib.h"
#include "shell/core/filesearch/ShellFileSearch.h"
#include "shell/core/protocol/ProtocolInternal.h"
#include "shell/core/startup/ShellInfo.h"

namespace {
// Keeps one copy of the hooks that other parts of the shell core supply, and the one static table
// through which callers reach the shell protocol members. ShellProtocolBind fills the copy, which
// starts out all null, so a hook must be tested before it is called. The members defined here hold
// no state of their own and answer from that copy or from the shell's global record.
constinit SHELL_PROTOCOL_BINDINGS mBindings{};
}

const SHELL_PROTOCOL_BINDINGS &ShellProtocolBindings() { return mBindings; }

BOOLEAN ShellAsciiNoCaseEqual(const CHAR16 *First, const CHAR16 *Second) {
  auto Fold = [](CHAR16 C) -> CHAR16 { return (C >= u'a' && C <= u'z') ? (CHAR16)(C - u'a' + u'A') : C; };
  for (;; First++, Second++) {
    // Only a to z fold: 'e' (0x65) becomes 0x65 - 0x61 + 0x41 = 0x45, 'E'. Strings of different
    // length stop here too, since a letter never equals the terminator.
    if (Fold(*First) != Fold(*Second)) {
      return FALSE;
    }
    if (*First == 0) {
      return TRUE;
    }
  }
}

extern "C" {

// The initialisers are positional, so their order must match EFI_SHELL_PROTOCOL. Swapping two
// members of the same type, such as the page-break pair, would still compile.
constinit EFI_SHELL_PROTOCOL ShellProtocolInstance = {
    EfiShellExecute,
    EfiShellGetEnv,
    EfiShellSetEnv,
    EfiShellGetAlias,
    EfiShellSetAlias,
    EfiShellGetHelpText,
    EfiShellGetDevicePathFromMap,
    EfiShellGetMapFromDevicePath,
    EfiShellGetDevicePathFromFilePath,
    EfiShellGetFilePathFromDevicePath,
    EfiShellSetMap,
    EfiShellGetCurDir,
    EfiShellSetCurDir,
    OpenFileList,
    FreeFileList,
    RemoveDupInFileList,
    EfiShellBatchIsActive,
    EfiShellIsRootShell,
    EfiShellEnablePageBreak,
    EfiShellDisablePageBreak,
    EfiShellGetPageBreak,
    EfiShellGetDeviceName,
    EfiShellGetFileInfo,
    EfiShellSetFileInfo,
    EfiShellOpenFileByName,
    EfiShellCloseFile,
    EfiShellCreateFile,
    EfiShellReadFile,
    EfiShellWriteFile,
    EfiShellDeleteFile,
    EfiShellDeleteFileByName,
    EfiShellGetFilePosition,
    EfiShellSetFilePosition,
    EfiShellFlushFile,
    FindFiles,
    FindFilesInDir,
    EfiShellGetFileSize,
    EfiShellOpenRoot,
    EfiShellOpenRootByHandle,
    nullptr,  // ExecutionBreak: created at installation
    EFI_SHELL_MAJOR_VERSION,
    EFI_SHELL_MINOR_VERSION,
    EfiShellRegisterGuidName,
    EfiShellGetGuidName,
    EfiShellGetGuidFromName,
    EfiShellGetEnvEx,
};

VOID ShellProtocolBind(const SHELL_PROTOCOL_BINDINGS *Bindings) {
  // The whole set is replaced, not merged, and the caller's structure may go out of scope
  // afterwards.
  mBindings = Bindings != nullptr ? *Bindings : SHELL_PROTOCOL_BINDINGS{};
}

EFIAPI BOOLEAN EfiShellBatchIsActive() {
  return mBindings.ScriptIsRunning != nullptr && mBindings.ScriptIsRunning() ? TRUE : FALSE;
}
EFIAPI BOOLEAN EfiShellIsRootShell() { return ShellInfoObject.IsRootInstance; }
EFIAPI VOID EfiShellEnablePageBreak() { ShellInfoSetPageBreak(TRUE); }
EFIAPI VOID EfiShellDisablePageBreak() { ShellInfoSetPageBreak(FALSE); }
EFIAPI BOOLEAN EfiShellGetPageBreak() { return ShellInfoGetPageBreak(); }

}  // extern "C"
