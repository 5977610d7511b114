// The HII protocols on their handle.
#include "platform/host/hii/HiiRecords.h"
#include "platform/host/services/DeviceSupport.h"

namespace kapuhost {

namespace {
// Null until HiiInstall passes its address to devices::Install, and null again after HiiShutdown.
EFI_HANDLE mHiiHandle = nullptr;
}

void HiiInstall() {
  devices::Install(&mHiiHandle, {{&gEfiHiiDatabaseProtocolGuid, HiiDatabaseInterface()},
                                 {&gEfiHiiStringProtocolGuid, HiiStringInterface()},
                                 {&gEfiHiiConfigRoutingProtocolGuid, HiiConfigRoutingInterface()}});
}

// The GUID and interface pairs repeat those of HiiInstall, so a protocol added there has to be
// added here too.
void HiiShutdown() {
  devices::Uninstall(mHiiHandle, {{&gEfiHiiDatabaseProtocolGuid, HiiDatabaseInterface()},
                                  {&gEfiHiiStringProtocolGuid, HiiStringInterface()},
                                  {&gEfiHiiConfigRoutingProtocolGuid, HiiConfigRoutingInterface()}});
  mHiiHandle = nullptr;
  // The protocols are withdrawn before the package lists behind them are dropped.
  HiiDatabaseClear();
}

}  // namespace kapuhost
