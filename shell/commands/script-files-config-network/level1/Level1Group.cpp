// The Level1 group's table: its commands with their help pages and lasterror flags, in
// registration order.
#include "Level1Strings.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/core/registry/CommandGroups.h"

namespace {

// constinit makes the compiler build the rows, so the table needs no start-up code. A new command
// needs its description declared in Level1Commands.h and a row here.
constinit const SHELL_COMMAND_ROW mLevel1Rows[] = {
    CmdLibCommandRow<gShellStallCommand>(STR_GET_HELP_STALL, FALSE),
    CmdLibCommandRow<gShellForCommand>(STR_GET_HELP_FOR, FALSE),
    CmdLibCommandRow<gShellGotoCommand>(STR_GET_HELP_GOTO, FALSE),
    CmdLibCommandRow<gShellIfCommand>(STR_GET_HELP_IF, FALSE),
    CmdLibCommandRow<gShellShiftCommand>(STR_GET_HELP_SHIFT, FALSE),
    CmdLibCommandRow<gShellExitCommand>(STR_GET_HELP_EXIT, TRUE),
    CmdLibCommandRow<gShellElseCommand>(STR_GET_HELP_ELSE, FALSE),
    CmdLibCommandRow<gShellEndIfCommand>(STR_GET_HELP_ENDIF, FALSE),
    CmdLibCommandRow<gShellEndForCommand>(STR_GET_HELP_ENDFOR, FALSE),
};

}  // namespace

// The extern declaration in Level1Commands.h gives this const external linkage, which the image's
// list needs. The strings go in by address because registration stores the package handle through
// them.
constinit const SHELL_COMMAND_GROUP gShellLevel1Group =
    CmdLibGroup(u"Level1", gShellLevel1PackageListGuid, &gShellLevel1Strings, u"", GetLevel1ManFileName, mLevel1Rows);
