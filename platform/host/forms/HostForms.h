// kapu-host's form browser: EFI_FORM_BROWSER2_PROTOCOL and FORM_BROWSER_EXTENSION2_PROTOCOL on
// the HII handle. SendForm parses a form set's IFR from the HII database, reads its storage
// through configuration routing, and shows it form by form through the FORM_DISPLAY_PROTOCOL
// found in the protocol database (FormPainter), calling the form owner's configuration access
// for question callbacks and storage.
//
//   kapuhost::HiiInstall();
//   kapuhost::FormsInstall();                        // after the HII protocols
//   ... drivers register form sets, a display driver installs FORM_DISPLAY_PROTOCOL ...
//   EFI_STATUS Status = kapuhost::FormsShow(FormSetGuid);   // --form GUID
//   kapuhost::FormsShutdown();
#pragma once

#include "Uefi/UefiBaseType.h"

namespace kapuhost {

void FormsInstall();
void FormsShutdown();
// Shows the form set FormSetGuid, looked for in every package list, until the user leaves it.
// EFI_NOT_FOUND when no package list holds it, EFI_UNSUPPORTED without a form display.
EFI_STATUS FormsShow(const EFI_GUID &FormSetGuid);

}  // namespace kapuhost
