// Private to the form browser: the HII protocols it works through, located in kapu-host's
// protocol database (so the browser sees the database as any image does).
#pragma once

#include <string>
#include <vector>

#include "Protocol/Hii.h"

namespace kapuhost::forms {

EFI_HII_DATABASE_PROTOCOL *Database();
EFI_HII_STRING_PROTOCOL *Strings();
EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing();

// The exported package list of Handle; empty when the database does not know it.
std::vector<uint8_t> ExportPackageList(EFI_HII_HANDLE Handle);
// The forms packages of an exported package list (each from its 4-byte header).
std::vector<std::vector<uint8_t>> FormsPackages(const std::vector<uint8_t> &List);
// Every package list holding a forms package.
std::vector<EFI_HII_HANDLE> FormPackageLists();
// The package list's languages (';'-separated), empty when it has none.
std::string Languages(EFI_HII_HANDLE Handle);
// A string of the package list in its first language, empty when missing.
std::u16string StringOf(EFI_HII_HANDLE Handle, EFI_STRING_ID Id);
// A new string holding Text in every language of the package list but the x-UEFI ones; 0 when
// it cannot be made.
EFI_STRING_ID NewStringEverywhere(EFI_HII_HANDLE Handle, const CHAR16 *Text);
// Overwrites a string with blanks in every language (a password handed over through it).
void BlankStringEverywhere(EFI_HII_HANDLE Handle, EFI_STRING_ID Id);

}  // namespace kapuhost::forms
