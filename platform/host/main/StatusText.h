// Names of EFI_STATUS values for kapu-host's own messages ("EFI_NOT_FOUND", or the hex value).
#pragma once

#include <string>

#include "Uefi/Uefi.h"

namespace kapuhost {
std::string StatusText(EFI_STATUS Status);
}
