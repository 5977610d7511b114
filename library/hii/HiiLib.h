// HII string-package helpers, the start-up lookup of the HII protocols, and the IFR form builder
// (library/hii/IfrBuilder.h, header-only: form sets built at compile time).
//
// UefiLibConstructor() is called once by the entry of an image that uses these helpers (never a
// global constructor). It locates the device-path utilities, HII string, HII database and HII
// configuration routing protocols and (DxeTablesLookup of library/uefi) the HOB list and DXE
// services configuration tables, asserting that each is there, and the HII font and image protocols, which may be
// absent. Images that start before the HII database exists link only library/uefi.
//
// Every pool result belongs to the caller, who frees it with PoolFree.
//
//   UefiLibConstructor ();
//   EFI_HII_HANDLE Hii = HiiPackagesAdd (&mPackageListGuid, ImageHandle, ModuleStrings, NULL);
//   CHAR16 *Title = HiiStringFetch (Hii, mTitleStringId, NULL);   // in the best language
//   ...
//   PoolFree (Title);
//   HiiPackagesRemove (Hii);
#pragma once

#include "Protocol/Hii.h"
#include "Uefi/Uefi.h"

extern "C" {

// Set by UefiLibConstructor().
extern EFI_HII_STRING_PROTOCOL *gHiiString;
extern EFI_HII_DATABASE_PROTOCOL *gHiiDatabase;
extern EFI_HII_CONFIG_ROUTING_PROTOCOL *gHiiConfigRouting;
extern EFI_HII_FONT_PROTOCOL *gHiiFont;    // may be NULL
extern EFI_HII_IMAGE_PROTOCOL *gHiiImage;  // may be NULL

EFI_STATUS UefiLibConstructor();

// Pool ASCII list of the package list's languages (';'-separated), NULL on any failure.
// Asserts "HiiHandle != ((void *) 0)".
CHAR8 *HiiLanguagesOfHandle(EFI_HII_HANDLE HiiHandle);
// Pool copy of string StringId in the best language: Language (ASCII, may be NULL), else the
// one named by the "PlatformLang" variable, else the package list's first. NULL when there is
// none. Asserts "HiiHandle != ((void *) 0)" and "StringId != 0".
CHAR16 *HiiStringFetch(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR8 *Language);
// Creates (StringId 0: the string protocol assigns the id) or replaces string StringId in every
// language of the package list but the platform's own "x-UEFI..." ones, in list order; the first
// failure stops. The string's id, or 0 when a call failed or no language was tried. Asserts
// "HiiHandle != ((void *) 0)" and "String != ((void *) 0)".
EFI_STRING_ID HiiStringSetAllLanguages(EFI_HII_HANDLE HiiHandle, EFI_STRING_ID StringId, const CHAR16 *String);
// Registers one package list for DeviceHandle made of the given packages and the end package.
// Each package argument points at a 32-bit length (counting itself) followed by the package;
// the list ends with NULL. The new HII handle, or NULL when there is nothing to register, a
// length is corrupt, memory runs out or the database refuses.
EFIAPI EFI_HII_HANDLE HiiPackagesAdd(const EFI_GUID *PackageListGuid, EFI_HANDLE DeviceHandle, ...);
// Removes a package list; a failure is an assertion.
VOID HiiPackagesRemove(EFI_HII_HANDLE HiiHandle);

}  // extern "C"
