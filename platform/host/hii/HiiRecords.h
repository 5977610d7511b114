// Internal: the package lists of the HII database, shared by the database and string protocols.
#pragma once

#include <vector>

#include "Protocol/Hii.h"
#include "platform/host/hii/HiiStringPackage.h"

namespace kapuhost {

struct PackageList {
  EFI_GUID Guid;
  EFI_HANDLE DriverHandle;
  // Packages other than strings, kept as they came (forms, fonts, images...).
  std::vector<std::vector<uint8_t>> Packages;
  // String packages, parsed, in the order they came; written back on export.
  std::vector<StringPackage> Strings;
};

// The list behind an HII handle, or nullptr when the handle is not one of the database's.
PackageList *FindPackageList(EFI_HII_HANDLE Handle);
// Every package list, in the order they were added.
std::vector<PackageList *> AllPackageLists();

EFI_HII_DATABASE_PROTOCOL *HiiDatabaseInterface();
EFI_HII_STRING_PROTOCOL *HiiStringInterface();
EFI_HII_CONFIG_ROUTING_PROTOCOL *HiiConfigRoutingInterface();
// Forgets every package list and notification (shutdown).
void HiiDatabaseClear();

}  // namespace kapuhost
