// The shell's global state record (see ShellInfo.h).
#include "shell/core/startup/ShellInfo.h"

extern "C" {
constinit SHELL_INFO ShellInfoObject = {};
}
