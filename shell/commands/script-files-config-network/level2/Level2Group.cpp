// The Level2 group's table: its commands with their help pages and lasterror flags, the commands
// of the group not built yet, and its built-in aliases, in registration order.
#include "Level2Strings.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"
#include "shell/core/registry/CommandGroups.h"

namespace {

// Ties the Level2 commands to their help strings and gives some of them second names, in a
// constant table that gShellLevel2Group passes on with the group's GUID, strings and manual file
// name. A command row takes its description as a template argument, so the description must be
// declared before this point. An alias row has the new word first and its replacement second,
// which may carry an argument: "cd.." stands for "cd ..". Only set has FALSE as its flag.
constinit const SHELL_COMMAND_ROW mLevel2Rows[] = {
    CmdLibCommandRow<gShellAttribCommand>(STR_GET_HELP_ATTRIB, TRUE),
    CmdLibCommandRow<gShellCdCommand>(STR_GET_HELP_CD, TRUE),
    CmdLibCommandRow<gShellCpCommand>(STR_GET_HELP_CP, TRUE),
    CmdLibCommandRow<gShellLoadCommand>(STR_GET_HELP_LOAD, TRUE),
    CmdLibCommandRow<gShellMapCommand>(STR_GET_HELP_MAP, TRUE),
    CmdLibCommandRow<gShellMkDirCommand>(STR_GET_HELP_MKDIR, TRUE),
    CmdLibCommandRow<gShellMvCommand>(STR_GET_HELP_MV, TRUE),
    CmdLibCommandRow<gShellParseCommand>(STR_GET_HELP_PARSE, TRUE),
    CmdLibCommandRow<gShellResetCommand>(STR_GET_HELP_RESET, TRUE),
    CmdLibCommandRow<gShellSetCommand>(STR_GET_HELP_SET, FALSE),
    CmdLibCommandRow<gShellLsCommand>(STR_GET_HELP_LS, TRUE),
    CmdLibCommandRow<gShellRmCommand>(STR_GET_HELP_RM, TRUE),
    CmdLibCommandRow<gShellVolCommand>(STR_GET_HELP_VOL, TRUE),
    CmdLibAliasRow(u"del", u"rm"),
    CmdLibAliasRow(u"dir", u"ls"),
    CmdLibAliasRow(u"copy", u"cp"),
    CmdLibAliasRow(u"md", u"mkdir"),
    CmdLibAliasRow(u"cd..", u"cd .."),
    CmdLibAliasRow(u"cd\\", u"cd \\"),
    CmdLibAliasRow(u"ren", u"mv"),
    CmdLibAliasRow(u"move", u"mv"),
    CmdLibAliasRow(u"mount", u"map"),
    CmdLibCommandRow<gShellDateCommand>(STR_GET_HELP_DATE, TRUE),
    CmdLibCommandRow<gShellTimeCommand>(STR_GET_HELP_TIME, TRUE),
    CmdLibCommandRow<gShellTimeZoneCommand>(STR_GET_HELP_TIMEZONE, TRUE),
};

}  // namespace

// A const object at namespace scope is local to its source file by default; the extern declaration
// in Level2Commands.h is what lets the image's list refer to this one.
constinit const SHELL_COMMAND_GROUP gShellLevel2Group =
    CmdLibGroup(u"Level2", gShellLevel2PackageListGuid, &gShellLevel2Strings, u"", GetLevel2ManFileName, mLevel2Rows);
