// The shell's global record for the tests of the protocol (the start-up code defines it in the
// shell itself).
#include "shell/core/startup/ShellInfo.h"

extern "C" {
SHELL_INFO ShellInfoObject;
}
