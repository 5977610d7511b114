// The PEI configuration-token PPIs installed by ConfigStoreEarly: the system's own 31-member
// PCD_PPI (token numbers and token spaces), the PI EFI_PEI_PCD_PPI (token spaces only) and the
// two token-information PPIs. Member types: Pi/PiPcd.h.
//
//   PCD_PPI *Pcd;
//   PeiServicesLocatePpi (&gPcdPpiGuid, 0, NULL, (VOID **)&Pcd);
//   Pcd->SetBool (8, TRUE);
//   EFI_PCD_INFO Info;
//   GET_PCD_INFO_PPI *Names;  // gGetPcdInfoPpiGuid
//   Names->GetInfo (8, &Info);
#pragma once

#include "Pi/PiPcd.h"

inline constexpr EFI_GUID gPcdPpiGuid = {0x06E81C58, 0x4AD7, 0x44BC, {0x83, 0x90, 0xF1, 0x02, 0x65, 0xF7, 0x24, 0x80}};
inline constexpr EFI_GUID gEfiPeiPcdPpiGuid = {
    0x01F34D25, 0x4DE2, 0x23AD, {0x3F, 0xF3, 0x36, 0x35, 0x3F, 0xF3, 0x23, 0xF1}};
inline constexpr EFI_GUID gGetPcdInfoPpiGuid = {
    0x4D8B155B, 0xC059, 0x4C8F, {0x89, 0x26, 0x06, 0xFD, 0x43, 0x31, 0xDB, 0x8A}};
inline constexpr EFI_GUID gEfiGetPcdInfoPpiGuid = {
    0xA60C6B59, 0xE459, 0x425D, {0x9C, 0x69, 0x0B, 0xCC, 0x9C, 0xB2, 0x7D, 0x81}};

struct PCD_PPI : PCD_SERVICE_MEMBERS {};
static_assert(sizeof(PCD_PPI) == 31 * 8, "PCD_PPI");

struct EFI_PEI_PCD_PPI : EFI_PCD_SERVICE_MEMBERS {};
static_assert(sizeof(EFI_PEI_PCD_PPI) == 18 * 8, "EFI_PEI_PCD_PPI");

struct GET_PCD_INFO_PPI {
  PCD_GET_INFO GetInfo;
  PCD_GET_INFO_EX GetInfoEx;
  PCD_GET_SKU GetSku;
};
static_assert(sizeof(GET_PCD_INFO_PPI) == 24 && offsetof(GET_PCD_INFO_PPI, GetSku) == 16, "GET_PCD_INFO_PPI");

struct EFI_GET_PCD_INFO_PPI {
  PCD_GET_INFO_EX GetInfo;
  PCD_GET_SKU GetSku;
};
static_assert(sizeof(EFI_GET_PCD_INFO_PPI) == 16, "EFI_GET_PCD_INFO_PPI");
