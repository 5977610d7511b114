// The sample form set "Kapu Form Sample" (every question kind the form display edits, over one
// 64-byte buffer varstore) and the banner fixture's front-page form set, built with IfrBuilder.h.
// Compiled in both builds: the FormSample and FormSampleBanner drivers register them, and the
// browser's host tests run the same bytes.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gFormSampleFormSetGuid = {
    0x32FE04D2, 0xE9F2, 0x4F41, {0xAE, 0xBE, 0x17, 0xBB, 0xED, 0x26, 0xEA, 0xB6}};
inline constexpr EFI_GUID gFormSampleDataGuid = {
    0x67EE7601, 0xB623, 0x441D, {0xBA, 0x46, 0xF0, 0x07, 0xE9, 0x49, 0x5E, 0xAE}};
// The vendor node of the driver handle's device path.
inline constexpr EFI_GUID gFormSampleDeviceGuid = {
    0x9B385E2D, 0x0E16, 0x459D, {0x9E, 0x0B, 0x1B, 0x43, 0x51, 0xD5, 0x81, 0x6B}};
inline constexpr EFI_GUID gHiiPlatformSetupFormSetGuid = {
    0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};
// The front page's form-set GUID (BootFront's), the class of the banner fixture.
inline constexpr EFI_GUID gFormSampleFrontPageClassGuid = {
    0x9E0C30BC, 0x3F06, 0x4BA6, {0x82, 0x88, 0x09, 0x17, 0x9B, 0x85, 0x5D, 0xBE}};
// The banner fixture's own form set (of class gFormSampleFrontPageClassGuid).
inline constexpr EFI_GUID gFormSampleBannerFormSetGuid = {
    0x5C7D1E2A, 0x4B3F, 0x4E6A, {0x9D, 0x21, 0x6F, 0x0C, 0x8B, 0x3A, 0x72, 0x15}};
// A form set no package list holds, for the REF that cannot be followed.
inline constexpr EFI_GUID gFormSampleMissingFormSetGuid = {
    0x0D1E2F30, 0x4152, 0x4637, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01}};

inline constexpr CHAR16 kFormSampleDataName[] = u"FormSampleData";
inline constexpr UINT32 kFormSampleDataAttributes = 7;  // non-volatile, boot-service and runtime access
inline constexpr UINT16 kFormSampleVarStoreId = 0x1000;

#pragma pack(push, 1)
struct FORM_SAMPLE_DATA {
  UINT8 Enabled;    // 0
  UINT8 Mode;       // 1: Fast 0, Safe 1, Quiet 2
  UINT16 Count;     // 2: 0-1000
  UINT8 Level;      // 4: signed, -5 to 10
  UINT8 Reserved5;  // 5
  UINT32 Mask;      // 6
  UINT8 Order[4];   // 10: 1-4 in the user's order
  UINT16 Year;      // 14
  UINT8 Month;
  UINT8 Day;
  UINT8 Hour;  // 18
  UINT8 Minute;
  UINT8 Second;
  UINT8 Reserved21;
  CHAR16 Name[21];  // 22: 0-20 characters
};
#pragma pack(pop)
static_assert(sizeof(FORM_SAMPLE_DATA) == 64, "FormSampleData is 64 bytes");
static_assert(__builtin_offsetof(FORM_SAMPLE_DATA, Mask) == 6 && __builtin_offsetof(FORM_SAMPLE_DATA, Order) == 10 &&
                  __builtin_offsetof(FORM_SAMPLE_DATA, Year) == 14 &&
                  __builtin_offsetof(FORM_SAMPLE_DATA, Hour) == 18 && __builtin_offsetof(FORM_SAMPLE_DATA, Name) == 22,
              "FormSampleData layout");

// Question ids the driver's callback answers.
inline constexpr UINT16 kFormSamplePasswordQuestion = 0x107;
inline constexpr UINT16 kFormSamplePopupQuestion = 0x10A;
inline constexpr UINT16 kFormSampleCloseQuestion = 0x300;

// The defaults the driver reports while no variable is stored (the DEFAULT op-codes agree).
FORM_SAMPLE_DATA FormSampleDefaults();

// Forms packages for HiiPackagesAdd (a 32-bit length, then the package).
extern const UINT8 *const gFormSampleForms;
extern const UINT8 *const gFormSampleBannerForms;
