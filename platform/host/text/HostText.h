// kapu-host text services: device-path utilities and text conversion both ways, Unicode collation,
// and the byte-level device-path helpers (dp::) the other kapu-host parts build paths with.
//
//   kapuhost::TextServicesInstall();
//   dp::Bytes Path = kapuhost::TextToDevicePath(u"PciRoot(0x0)/Pci(0x1F,0x2)");
//   kapuhost::TextServicesShutdown();
#pragma once

#include "platform/host/text/CaseFold.h"
#include "platform/host/text/DevicePathBytes.h"
#include "platform/host/text/DevicePathText.h"

namespace kapuhost {

// The handle whose device path is exactly Path (through LocateDevicePath), or nullptr.
EFI_HANDLE HandleWithPath(const dp::Bytes &Path);

// Device-path utilities, to-text and from-text and Unicode collation (2 and the older form), on one
// handle.
void TextServicesInstall();
void TextServicesShutdown();

}  // namespace kapuhost
