// Private to library/debug and its tests: the message and assertion paths with the image
// settings passed in, so one program can exercise every assertion action and level filter.
#pragma once

#include "library/debug/DebugLib.h"
#include "library/print/PrintLib.h"

// TRUE when a message of ErrorLevel is printed under Settings.
BOOLEAN DebugLevelEnabled(const DEBUG_IMAGE_SETTINGS *Settings, UINTN ErrorLevel);
VOID DebugPortVPrint(const DEBUG_IMAGE_SETTINGS *Settings, UINTN ErrorLevel, const CHAR8 *Format, PRINT_VA_LIST Marker);
VOID DebugPortAssertWith(const DEBUG_IMAGE_SETTINGS *Settings, const CHAR8 *FileName, UINTN LineNumber,
                         const CHAR8 *Description);
