// The Driver1 group's table: its commands with their help pages and lasterror flags, in
// registration order.
#include "Driver1Strings.h"
#include "shell/commands/drivers-handles/driver1/Driver1Commands.h"
#include "shell/core/registry/CommandGroups.h"

namespace {

// Builds the group's registration record from constants. A row ties a command description, passed
// as a template argument, to the help string and flag for that command, and the group record below
// joins the rows with the string package, the shared message strings and the manual file name
// function.
constinit const SHELL_COMMAND_ROW mDriver1Rows[] = {
    CmdLibCommandRow<gShellConnectCommand>(STR_GET_HELP_CONNECT, TRUE),
    CmdLibCommandRow<gShellDevicesCommand>(STR_GET_HELP_DEVICES, TRUE),
    CmdLibCommandRow<gShellOpenInfoCommand>(STR_GET_HELP_OPENINFO, TRUE),
    CmdLibCommandRow<gShellDisconnectCommand>(STR_GET_HELP_DISCONNECT, TRUE),
    CmdLibCommandRow<gShellReconnectCommand>(STR_GET_HELP_RECONNECT, TRUE),
    CmdLibCommandRow<gShellUnloadCommand>(STR_GET_HELP_UNLOAD, TRUE),
    CmdLibCommandRow<gShellDrvDiagCommand>(STR_GET_HELP_DRVDIAG, TRUE),
    CmdLibCommandRow<gShellDhCommand>(STR_GET_HELP_DH, TRUE),
    CmdLibCommandRow<gShellDriversCommand>(STR_GET_HELP_DRIVERS, TRUE),
    CmdLibCommandRow<gShellDevTreeCommand>(STR_GET_HELP_DEVTREE, TRUE),
    CmdLibCommandRow<gShellDrvCfgCommand>(STR_GET_HELP_DRVCFG, TRUE),
};

}  // namespace

// Being constinit, the record is complete before any code runs, so it can be read without a set-up
// call.
constinit const SHELL_COMMAND_GROUP gShellDriver1Group = CmdLibGroup(
    u"Driver1", gShellDriver1PackageListGuid, &gShellDriver1Strings, u"Driver1", GetDriver1ManFileName, mDriver1Rows);
