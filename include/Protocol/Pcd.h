// The DXE configuration-token protocols installed by ConfigStoreLate: the system's own 31-member
// PCD_PROTOCOL (the slots of PCD_PPI; the PEI tokens keep their numbers, the DXE tokens follow
// them), the PI EFI_PCD_PROTOCOL and the two token-information protocols. Member types:
// Pi/PiPcd.h.
//
//   PCD_PROTOCOL *Pcd;
//   gBS->LocateProtocol (&gPcdProtocolGuid, NULL, (VOID **)&Pcd);
//   UINT16 Timeout = Pcd->Get16 (24);
#pragma once

#include "Pi/PiPcd.h"

inline constexpr EFI_GUID gPcdProtocolGuid = {
    0x11B34006, 0xD85B, 0x4D0A, {0xA2, 0x90, 0xD5, 0xA5, 0x71, 0x31, 0x0E, 0xF7}};
inline constexpr EFI_GUID gEfiPcdProtocolGuid = {
    0x13A3F0F6, 0x264A, 0x3EF0, {0xF2, 0xE0, 0xDE, 0xC5, 0x12, 0x34, 0x2F, 0x34}};
inline constexpr EFI_GUID gEfiGetPcdInfoProtocolGuid = {
    0x5BE40F57, 0xFA68, 0x4610, {0xBB, 0xBF, 0xE9, 0xC5, 0xFC, 0xDA, 0xD3, 0x65}};
inline constexpr EFI_GUID gGetPcdInfoProtocolGuid = {
    0xFD0F4478, 0x0EFD, 0x461D, {0xBA, 0x2D, 0xE5, 0x8C, 0x45, 0xFD, 0x5F, 0x5E}};

struct PCD_PROTOCOL : PCD_SERVICE_MEMBERS {};
static_assert(sizeof(PCD_PROTOCOL) == 31 * 8, "PCD_PROTOCOL");

struct EFI_PCD_PROTOCOL : EFI_PCD_SERVICE_MEMBERS {};
static_assert(sizeof(EFI_PCD_PROTOCOL) == 18 * 8, "EFI_PCD_PROTOCOL");

struct GET_PCD_INFO_PROTOCOL {
  PCD_GET_INFO GetInfo;
  PCD_GET_INFO_EX GetInfoEx;
  PCD_GET_SKU GetSku;
};
static_assert(sizeof(GET_PCD_INFO_PROTOCOL) == 24 && offsetof(GET_PCD_INFO_PROTOCOL, GetSku) == 16,
              "GET_PCD_INFO_PROTOCOL");

struct EFI_GET_PCD_INFO_PROTOCOL {
  PCD_GET_INFO_EX GetInfo;
  PCD_GET_SKU GetSku;
};
static_assert(sizeof(EFI_GET_PCD_INFO_PROTOCOL) == 16, "EFI_GET_PCD_INFO_PROTOCOL");
