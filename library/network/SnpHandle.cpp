// From a network service handle to the handle that carries the Simple Network Protocol.
#include "library/globals/UefiGlobals.h"
#include "library/network/NetMediaInternal.h"

EFI_DEVICE_PATH_PROTOCOL *NetDevicePathOfHandle(EFI_HANDLE Handle) {
  if (Handle == nullptr) {
    return nullptr;
  }
  VOID *Interface = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiDevicePathProtocolGuid, &Interface))) {
    return nullptr;
  }
  return (EFI_DEVICE_PATH_PROTOCOL *)Interface;
}

namespace {
EFI_SIMPLE_NETWORK_PROTOCOL *SnpOnHandle(EFI_HANDLE Handle) {
  VOID *Interface = nullptr;
  if (Handle == nullptr || EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiSimpleNetworkProtocolGuid, &Interface))) {
    return nullptr;
  }
  return (EFI_SIMPLE_NETWORK_PROTOCOL *)Interface;
}
}  // namespace

extern "C" EFI_HANDLE NetSnpHandleOf(EFI_HANDLE ServiceHandle, EFI_SIMPLE_NETWORK_PROTOCOL **Snp) {
  if (Snp != nullptr) {
    *Snp = nullptr;
  }
  EFI_HANDLE SnpHandle = ServiceHandle;
  EFI_SIMPLE_NETWORK_PROTOCOL *Found = SnpOnHandle(ServiceHandle);
  if (Found == nullptr) {
    // A child of the NIC: its device path leads back to the handle that carries the SNP.
    EFI_DEVICE_PATH_PROTOCOL *DevicePath = NetDevicePathOfHandle(ServiceHandle);
    if (DevicePath == nullptr) {
      return nullptr;
    }
    SnpHandle = nullptr;
    if (EFI_ERROR(gBS->LocateDevicePath(&gEfiSimpleNetworkProtocolGuid, &DevicePath, &SnpHandle))) {
      return nullptr;
    }
    Found = SnpOnHandle(SnpHandle);
    if (Found == nullptr) {
      return nullptr;
    }
  }
  if (Snp != nullptr) {
    *Snp = Found;
  }
  return SnpHandle;
}
