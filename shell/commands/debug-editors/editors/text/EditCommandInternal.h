// What the edit command's files share: the loop's flags and the menu commands.
#pragma once

#include "shell/commands/debug-editors/editors/text/TextBuffer.h"

extern BOOLEAN gEditorQuit;

EFI_STATUS EditCommandGoToLine();
EFI_STATUS EditCommandSave();
EFI_STATUS EditCommandExit();
EFI_STATUS EditCommandSearch();
EFI_STATUS EditCommandReplace();
EFI_STATUS EditCommandOpen();
EFI_STATUS EditCommandFileType();
EFI_STATUS EditCommandHelp();
EFI_STATUS EditRefresh();
