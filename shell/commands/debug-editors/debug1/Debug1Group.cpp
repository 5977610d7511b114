// The Debug1 group's table: its commands with their help pages and lasterror flags, in
// registration order. Commands not built yet are registered by name and say so when run.
#include "Debug1Strings.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/commands/debug-editors/editors/text/TextEditor.h"
#include "shell/core/registry/CommandGroups.h"

// Describes the edit command and gathers the Debug1 commands into one constant table, from which
// the group object is built. Each row comes from a command description and its help text, or just
// from names where there is no description to point to. The option list here holds nothing but its
// end mark, so edit takes no options.
constinit const SHELL_OPTION_ITEM mEditOptions[] = {{nullptr, OptionEnd}};
// The extern declaration in the header gives this constant external linkage; without it a const
// object at this level would be visible in this source file alone.
constinit const SHELL_COMMAND_DESCRIPTION gShellEditCommand = {
    u"edit", mEditOptions, 0, 1, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDebug1Strings, RunEdit};

namespace {

// The array takes its length from its rows and is passed on without a count, so adding a row needs
// no other change here. The last row makes mem another name for dmem.
constinit const SHELL_COMMAND_ROW mDebug1Rows[] = {
    CmdLibCommandRow<gShellSetSizeCommand>(STR_GET_HELP_SETSIZE, TRUE),
    CmdLibCommandRow<gShellCompCommand>(STR_GET_HELP_COMP, TRUE),
    CmdLibCommandRow<gShellModeCommand>(STR_GET_HELP_MODE, TRUE),
    CmdLibCommandRow<gShellMemMapCommand>(STR_GET_HELP_MEMMAP, TRUE),
    CmdLibCommandRow<gShellEfiCompressCommand>(STR_GET_HELP_EFICOMPRESS, TRUE),
    CmdLibCommandRow<gShellEfiDecompressCommand>(STR_GET_HELP_EFIDCOMPRESS, TRUE),
    CmdLibCommandRow<gShellDmemCommand>(STR_GET_HELP_DMEM, TRUE),
    CmdLibCommandRow<gShellLoadPciRomCommand>(STR_GET_HELP_LOADPCIROM, TRUE),
    CmdLibCommandRow<gShellMmCommand>(STR_GET_HELP_MM, TRUE),
    CmdLibCommandRow<gShellSetVarCommand>(STR_GET_HELP_SETVAR, TRUE),
    CmdLibCommandRow<gShellSerModeCommand>(STR_GET_HELP_SERMODE, TRUE),
    CmdLibCommandRow<gShellPciCommand>(STR_GET_HELP_PCI, TRUE),
    CmdLibCommandRow<gShellSmbiosViewCommand>(STR_GET_HELP_SMBIOSVIEW, TRUE),
    CmdLibCommandRow<gShellDmpStoreCommand>(STR_GET_HELP_DMPSTORE, TRUE),
    CmdLibCommandRow<gShellDblkCommand>(STR_GET_HELP_DBLK, TRUE),
    CmdLibCommandRow<gShellEditCommand>(STR_GET_HELP_EDIT, TRUE),
    CmdLibMissingRow(u"hexedit", 0x31D, TRUE),
    CmdLibAliasRow(u"mem", u"dmem"),
};

}  // namespace

constinit const SHELL_COMMAND_GROUP gShellDebug1Group = CmdLibGroup(
    u"Debug1", gShellDebug1PackageListGuid, &gShellDebug1Strings, u"Debug1", GetDebug1ManFileName, mDebug1Rows);
