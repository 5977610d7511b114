// Private to the maps: the bound services.
#pragma once

#include "shell/core/maps/ShellMaps.h"

namespace shellmaps {

const SHELL_MAPS_BINDINGS &Bindings();
// The bound collation protocol, else a located Unicode collation 2 protocol; NULL when none.
EFI_UNICODE_COLLATION_PROTOCOL *MapCollation();
VOID ResetMapCounters();

}  // namespace shellmaps
