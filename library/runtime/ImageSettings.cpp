// Compiled once per image with the image's own build settings (see kapu_image in
// cmake/KapuTargets.cmake): the assertion action and the debug level filter.
#include "library/debug/DebugLib.h"

extern "C" constinit const DEBUG_IMAGE_SETTINGS gDebugImageSettings = {
    KAPU_ASSERT_ACTION,
    KAPU_DEBUG_LEVEL_FILTER,
    KAPU_DEBUG_LEVEL_MASK,
};
