// The Level3 group's table: its commands with their help pages and lasterror flags, and its
// built-in alias, in registration order.
#include "Level3Strings.h"
#include "shell/commands/script-files-config-network/level3/Level3Internal.h"
#include "shell/core/registry/CommandGroups.h"

namespace {

constinit const SHELL_COMMAND_ROW mLevel3Rows[] = {
    CmdLibCommandRow<gShellTypeCommand>(STR_GET_HELP_TYPE, TRUE),
    CmdLibCommandRow<gShellTouchCommand>(STR_GET_HELP_TOUCH, TRUE),
    CmdLibCommandRow<gShellVerCommand>(STR_GET_HELP_VER, TRUE),
    CmdLibCommandRow<gShellAliasCommand>(STR_GET_HELP_ALIAS, TRUE),
    CmdLibCommandRow<gShellClsCommand>(STR_GET_HELP_CLS, TRUE),
    CmdLibCommandRow<gShellEchoCommand>(STR_GET_HELP_ECHO, FALSE),
    CmdLibCommandRow<gShellPauseCommand>(STR_GET_HELP_PAUSE, TRUE),
    CmdLibCommandRow<gShellGetMtcCommand>(STR_GET_HELP_GETMTC, TRUE),
    CmdLibCommandRow<gShellHelpCommand>(STR_GET_HELP_HELP, TRUE),
    CmdLibAliasRow(u"cat", u"type"),
};

}  // namespace

constinit const SHELL_COMMAND_GROUP gShellLevel3Group =
    CmdLibGroup(u"Level3", gShellLevel3PackageListGuid, &gShellLevel3Strings, u"", GetLevel3ManFileName, mLevel3Rows);
