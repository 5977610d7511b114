// bcfg's two tables, its strings and its manual file.
#include "BcfgStrings.h"
#include "shell/commands/script-files-config-network/bcfg/BcfgCommands.h"
#include "shell/core/registry/CommandGroups.h"

extern "C" {

// Stays NULL until registration stores the handle of the added strings.
constinit EFI_HII_HANDLE gShellBcfgHiiHandle = nullptr;

const CHAR16 *EFIAPI GetBcfgManFileName() { return u"ShellCommands"; }

}  // extern "C"

// The table holds the handle's address, so it can be constant and still lead to the value stored
// later.
constinit const SHELL_COMMAND_STRINGS gShellBcfgStrings = {BcfgStrings, &gShellBcfgHiiHandle, STR_BCFG_UNKNOWN_FLAG,
                                                           STR_BCFG_TOO_MANY, STR_BCFG_TOO_FEW};

namespace {

// Both groups share this row, so a change here reaches both profiles.
constinit const SHELL_COMMAND_ROW mBcfgRows[] = {CmdLibCommandRow<gShellBcfgCommand>(STR_GET_HELP_BCFG, FALSE)};

}  // namespace

constinit const SHELL_COMMAND_GROUP gShellBcfgGroup =
    CmdLibGroup(u"bcfg", gShellBcfgPackageListGuid, &gShellBcfgStrings, u"Debug1", GetBcfgManFileName, mBcfgRows);
// The final TRUE makes registration conditional; the table above leaves that argument out.
constinit const SHELL_COMMAND_GROUP gShellBcfgInstallGroup = CmdLibGroup(
    u"bcfg", gShellBcfgPackageListGuid, &gShellBcfgStrings, u"Install1", GetBcfgManFileName, mBcfgRows, TRUE);
