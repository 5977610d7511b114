// Host tests only: a small boot-services table (HandleProtocol, LocateDevicePath, Stall) over a
// handle database, a simple-network adapter with UEFI state rules, and an adapter information
// protocol that answers the media-state block.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "Protocol/DevicePath.h"
#include "Protocol/SimpleNetwork.h"
#include "Uefi/Uefi.h"

namespace fakenet {

// A simple-network adapter. Every member call is logged by name; FailNext queues statuses that
// the next calls of a member return instead of doing their work.
struct FakeSnp {
  EFI_SIMPLE_NETWORK_PROTOCOL Protocol;  // first: members find the fake from This
  EFI_SIMPLE_NETWORK_MODE Mode;
  std::vector<std::string> Calls;
  std::map<std::string, std::deque<EFI_STATUS>> FailNext;
  BOOLEAN MediaAfterInitialize = FALSE;  // what Initialize reads from the cable

  explicit FakeSnp(UINT32 State = EfiSimpleNetworkStopped);
  FakeSnp(const FakeSnp &) = delete;
  std::string CallList() const;  // "GetStatus Shutdown ..."
  // Sets the receive filters of an initialised adapter as a driver would have them.
  void SetFilters(UINT32 Setting, std::vector<UINT8> MulticastLastBytes);
  std::vector<UINT8> MulticastLastBytes() const;
};

// The media-state block: States are answered in turn (the last one repeats); Answer, when an
// error, is returned instead, together with a block when BlockWithError is set.
struct FakeAdapterInfo {
  EFI_ADAPTER_INFORMATION_PROTOCOL Protocol;
  std::vector<EFI_STATUS> States = {EFI_SUCCESS};
  EFI_STATUS Answer = EFI_SUCCESS;
  bool BlockWithError = false;
  UINTN BlockSize = sizeof(EFI_ADAPTER_INFO_MEDIA_STATE);
  unsigned Reads = 0;

  FakeAdapterInfo();
  FakeAdapterInfo(const FakeAdapterInfo &) = delete;
};

// A device path of MAC-address nodes (one per entry, the entry's value in the first address
// byte) and the end node.
std::vector<UINT8> DevicePathOf(std::vector<UINT8> Nodes);

// Points gBS at a table with the three members the network helpers use, over its own handle
// database, for the lifetime of the object; restores gBS afterwards.
class FakeBootServices {
 public:
  FakeBootServices();
  ~FakeBootServices();
  void Install(EFI_HANDLE Handle, const EFI_GUID &Guid, VOID *Interface);
  unsigned StallCalls() const { return mStallCalls; }
  UINT64 StalledMicroseconds() const { return mStalled; }

 private:
  static EFIAPI EFI_STATUS HandleProtocol(EFI_HANDLE Handle, const EFI_GUID *Protocol, VOID **Interface);
  static EFIAPI EFI_STATUS LocateDevicePath(const EFI_GUID *Protocol, EFI_DEVICE_PATH_PROTOCOL **DevicePath,
                                            EFI_HANDLE *Device);
  static EFIAPI EFI_STATUS Stall(UINTN Microseconds);

  EFI_BOOT_SERVICES mTable;
  EFI_BOOT_SERVICES *mSavedBootServices;
  std::map<EFI_HANDLE, std::vector<std::pair<EFI_GUID, VOID *>>> mHandles;
  unsigned mStallCalls = 0;
  UINT64 mStalled = 0;
  static FakeBootServices *mCurrent;
};

}  // namespace fakenet
