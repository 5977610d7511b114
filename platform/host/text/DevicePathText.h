// Device paths to UEFI text forms and back (host side).
#pragma once

#include <string>

#include "platform/host/text/DevicePathBytes.h"

namespace kapuhost {

std::u16string DeviceNodeToText(const EFI_DEVICE_PATH_PROTOCOL *Node, bool DisplayOnly, bool AllowShortcuts);
// Nodes joined by '/', instances by ','; empty for a malformed path.
std::u16string DevicePathToText(const EFI_DEVICE_PATH_PROTOCOL *Path, bool DisplayOnly, bool AllowShortcuts);
// One node (no end node); empty when the text is not a node this code knows.
dp::Bytes TextToDeviceNode(std::u16string_view Text);
// A whole path with its end node; empty on a parse failure.
dp::Bytes TextToDevicePath(std::u16string_view Text);

std::string GuidToText(const EFI_GUID &Guid);
bool TextToGuid(std::string_view Text, EFI_GUID &Guid);

}  // namespace kapuhost
