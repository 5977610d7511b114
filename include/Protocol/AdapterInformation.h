// Adapter information: the information blocks besides the media state (the protocol and the
// media state are in SimpleNetwork.h, with the network interface they describe).
#pragma once

#include "Protocol/SimpleNetwork.h"

inline constexpr EFI_GUID gEfiAdapterInfoNetworkBootGuid = {
    0x1FBD2960, 0x4130, 0x41E5, {0x94, 0xAC, 0xD2, 0xCF, 0x03, 0x7F, 0xB3, 0x7C}};
inline constexpr EFI_GUID gEfiAdapterInfoSanMacAddressGuid = {
    0x114DA5EF, 0x2CF1, 0x4E12, {0x9B, 0xBB, 0xC4, 0x70, 0xB5, 0x52, 0x05, 0xD9}};
inline constexpr EFI_GUID gEfiAdapterInfoUndiIpv6SupportGuid = {
    0x4BD56BE3, 0x4975, 0x4D8A, {0xA0, 0xAD, 0xC4, 0x91, 0x20, 0x4B, 0x5D, 0x4D}};

struct EFI_ADAPTER_INFO_NETWORK_BOOT {
  BOOLEAN iScsiIpv4BootCapablity;
  BOOLEAN iScsiIpv6BootCapablity;
  BOOLEAN FCoeBootCapablity;
  BOOLEAN OffloadCapability;
  BOOLEAN iScsiMpioCapability;
  BOOLEAN iScsiIpv4Boot;
  BOOLEAN iScsiIpv6Boot;
  BOOLEAN FCoeBoot;
};
struct EFI_ADAPTER_INFO_SAN_MAC_ADDRESS {
  UINT8 SanMacAddress[32];  // EFI_MAC_ADDRESS
};
struct EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT {
  BOOLEAN Ipv6Support;
};
static_assert(sizeof(EFI_ADAPTER_INFO_NETWORK_BOOT) == 8 && sizeof(EFI_ADAPTER_INFO_SAN_MAC_ADDRESS) == 32 &&
                  sizeof(EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT) == 1,
              "adapter information blocks");
