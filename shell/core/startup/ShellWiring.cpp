// Binding the shell core's libraries to each other once the shell protocol is installed: each
// library reaches the others only through the seams bound here.
#include "shell/core/arguments/ShellArguments.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/filesearch/ShellFileSearch.h"
#include "shell/core/lineeditor/LineEditor.h"
#include "shell/core/manpages/ManPages.h"
#include "shell/core/maps/ShellMaps.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/redirect/ShellRedirect.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/runner/CommandRunner.h"
#include "shell/core/script/ShellScript.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/startup/StartupInternal.h"

namespace {

// Insert mode and history of the interactive line editor, kept between prompt lines.
constinit SHELL_LINE_EDITOR_STATE mLineEditor = {};

}  // namespace

extern "C" VOID ShellBindProtocolMembers(BOOLEAN GuardAliasWords) {
  SHELL_PROTOCOL_BINDINGS Protocol = {};
  Protocol.ScriptIsRunning = ShellScriptIsRunning;
  Protocol.ManFileNameOfCommand = CmdLibManFileNameOfCommand;
  Protocol.IsAliasWord = GuardAliasWords ? CmdLibIsAliasWord : nullptr;
  Protocol.RunCommandLine = RunCommandLine;
  Protocol.LaunchImage = ShellRunnerLaunchImage;
  ShellProtocolBind(&Protocol);
}

extern "C" VOID ShellBindCoreLibraries(EFI_HANDLE ImageHandle) {
  SHELL_INFO &Info = ShellInfoObject;
  ShellBindProtocolMembers(TRUE);

  // Each part of the shell core the runner calls into fills its own members of the hooks; a
  // member left NULL makes the runner refuse the lines that need it.
  SHELL_RUNNER_HOOKS Hooks = {};
  ShellRedirectionFillHooks(&Hooks);
  ShellScriptFillHooks(&Hooks);
  ShellRunnerBindHooks(&Hooks);
  SHELL_RUNNER_CONTEXT Runner = {ImageHandle, Info.NewShellParametersProtocol, Info.ShellHiiHandle};
  ShellRunnerBindContext(&Runner);

  SHELL_MAPS_BINDINGS Maps = {Info.NewEfiShellProtocol, CmdLibCollation(), nullptr};
  ShellMapsBind(&Maps);

  SHELL_FILE_SEARCH_BINDINGS Search = {Info.NewEfiShellProtocol,     CmdLibCollation(),
                                       CmdLibPathOfFileHandle,       CmdLibRememberSearchHandle,
                                       CmdLibVolumePathOfFileHandle, CmdLibFindOpenDirectory};
  ShellFileSearchBind(&Search);

  SHELL_ARGUMENT_SOURCES Arguments = {&BoundShellParameters, &BoundShellProtocol, CmdLibCollationSlot()};
  ShellLibBindArgumentSources(&Arguments);

  LineEditorInit(&mLineEditor, Info.ConsoleInfo, Info.ShellHiiHandle);
  mLineEditor.InsertMode = Info.InsertMode;
  LineEditorBind(&mLineEditor);
  ShellFilesBindStdInReader(StdInLineEditorRead);
  ShellFilesSetNoConsoleOut((Info.ShellInitSettings.StartupOptionBits & SHELL_OPT_NO_CONSOLE_OUT) != 0);
}

extern "C" VOID ShellBindManPages(EFI_HANDLE ImageHandle) {
  SHELL_MAN_PAGE_BINDING ManPages = {CmdLibCommandHelpText, ShellInfoObject.ShellImageDevicePath, ImageHandle};
  ManPagesBind(&ManPages);
}

extern "C" VOID ShellUnbindCoreLibraries() {
  ShellFilesBindStdInReader(nullptr);
  LineEditorBind(nullptr);
  if (mLineEditor.HistoryList.ForwardLink != nullptr) {  // initialised by a bind
    LineEditorFreeHistory(&mLineEditor);
  }
  ManPagesBind(nullptr);
  ShellLibBindArgumentSources(nullptr);
  ShellFileSearchBind(nullptr);
  ShellMapsBind(nullptr);
  ShellRunnerBindContext(nullptr);
  ShellRunnerBindHooks(nullptr);
  ShellProtocolBind(nullptr);
}
