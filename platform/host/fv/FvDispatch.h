// The dispatcher's side of the volumes (firmware-volume private).
#pragma once

#include "platform/host/fv/FvVolumes.h"

namespace kapuhost::fv {

// Queues the volume's DXE drivers, in file order, with their dependency sections, and registers
// the dispatcher as DXE services' Dispatch.
void QueueVolumeDrivers(const SERVED_VOLUME &Volume);
void ForgetQueuedDrivers();

}  // namespace kapuhost::fv
