// The network library: media and address helpers now; packet buffers, TCP I/O and the network map
// join them here.
//
// Media and address helpers.
//
// A network service handle (a child of a NIC driver) leads to the handle that carries the
// Simple Network Protocol (SNP): either itself or the handle its device path ends at. Media
// presence comes from the adapter information protocol's media-state block on that handle,
// or else from the SNP itself (which may restart the adapter to refresh its media state).
//
//   EFI_STATUS MediaState;
//   if (!EFI_ERROR (NetMediaStateQuery (Handle, 3 * NET_MEDIA_TIMEOUT_UNITS_PER_SECOND, &MediaState)) &&
//       MediaState == EFI_NO_MEDIA) { ... cable unplugged ... }
//
// Two builds of the one code: KapuNetMedia keeps re-reading a media state of EFI_NOT_READY
// for up to Timeout (the drivers and BootFront); KapuNetMediaOneQuery answers from a single
// read and ignores Timeout (the Shell).
#pragma once

#include "Protocol/SimpleNetwork.h"
#include "Uefi/Uefi.h"

// Timeouts are in 100 ns units.
#define NET_MEDIA_TIMEOUT_UNITS_PER_SECOND 10000000ULL
// A media state of EFI_NOT_READY is re-read every 100 ms while at least one second was granted.
#define NET_MEDIA_POLL_INTERVAL (NET_MEDIA_TIMEOUT_UNITS_PER_SECOND / 10)
#define NET_MEDIA_POLL_MINIMUM_TIMEOUT NET_MEDIA_TIMEOUT_UNITS_PER_SECOND

extern "C" {
// The handle carrying the SNP for ServiceHandle, or NULL. Snp (optional) receives the
// interface, NULL when none was found.
EFI_HANDLE NetSnpHandleOf(EFI_HANDLE ServiceHandle, EFI_SIMPLE_NETWORK_PROTOCOL **Snp);

// Media presence through the SNP; MediaPresent is set once the adapter has answered. An adapter
// is left in the state it was found in (an initialised one with its receive filters and
// multicast list), also when a step fails.
EFI_STATUS NetMediaDetect(EFI_HANDLE ServiceHandle, BOOLEAN *MediaPresent);

// Media state (EFI_SUCCESS present, EFI_NO_MEDIA absent, EFI_NOT_READY unknown yet) in
// MediaState; EFI_TIMEOUT when it stayed EFI_NOT_READY for the whole Timeout.
EFI_STATUS NetMediaStateQuery(EFI_HANDLE ServiceHandle, UINT64 Timeout, EFI_STATUS *MediaState);

// fe80:0:0:0::/64.
BOOLEAN Ip6AddrIsLinkLocal(const EFI_IPv6_ADDRESS *Ip6);
// ::
BOOLEAN Ip6AddrIsUnspecified(const EFI_IPv6_ADDRESS *Ip6);
}
