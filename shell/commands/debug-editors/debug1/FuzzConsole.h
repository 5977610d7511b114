// For the fuzzers of this folder: fake UEFI tables whose console drops what it is given, so the
// commands' printing runs through the print engine without a screen.
#pragma once

#include "library/uefi/fakes/UefiFakes.h"

namespace debug1fuzz {

// Installs the fake tables once and points gST->ConOut at the dropping console.
uefifake::FakeFirmware &Firmware();

}  // namespace debug1fuzz
