// kapu-host HII: the HII database, HII string and HII configuration-routing protocols on one handle,
// and the string-package and configuration-text codecs they are built on.
//
//   kapuhost::HiiInstall();
//   ...
//   kapuhost::HiiShutdown();                // also forgets every package list
#pragma once

#include "platform/host/hii/HiiConfigText.h"
#include "platform/host/hii/HiiStringPackage.h"

namespace kapuhost {

// Installs the HII protocols on a handle of their own.
void HiiInstall();
// Uninstalls them and clears the database.
void HiiShutdown();

}  // namespace kapuhost
