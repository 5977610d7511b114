// Simple network protocol and the adapter information protocol with its media-state block.
#pragma once

// The interface tables keep their parameter lists wrapped under each member (clang-format 14
// would move them onto a line of their own).
// clang-format off

#include "Uefi/UefiBaseType.h"

// Lays out the binary interface to a network adapter at raw packet level, plus a second interface
// that queries adapter facts by GUID. A caller brings the adapter up with Start and then
// Initialize, sets receive filters, and moves packets with Transmit and Receive; Shutdown and Stop
// undo the two steps in reverse. Mode is the shared record in which the driver shows its state to
// the caller. Member order and sizes are the contract between separately built images, so the
// asserts pin them.
inline constexpr EFI_GUID gEfiSimpleNetworkProtocolGuid = {
    0xA19832B9, 0xAC25, 0x11D3, {0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID gEfiAdapterInformationProtocolGuid = {
    0xE5DD1403, 0xD622, 0xC24E, {0x84, 0x88, 0xC7, 0x1B, 0x17, 0xF5, 0xE8, 0x02}};
inline constexpr EFI_GUID gEfiAdapterInfoMediaStateGuid = {
    0xD7C74207, 0xA831, 0x4A26, {0xB1, 0xF5, 0xD1, 0x93, 0x06, 0x5C, 0xE8, 0xB6}};

// Sizes the array inside the mode record, so another value would shift the addresses and flags
// behind it.
#define MAX_MCAST_FILTER_CNT 16

enum EFI_SIMPLE_NETWORK_STATE : UINT32 {
  EfiSimpleNetworkStopped,
  EfiSimpleNetworkStarted,
  EfiSimpleNetworkInitialized,
  EfiSimpleNetworkMaxState
};

// These bits combine with OR in both ReceiveFilterMask (what the adapter supports) and
// ReceiveFilterSetting (what is on): unicast plus broadcast is 0x05.
#define EFI_SIMPLE_NETWORK_RECEIVE_UNICAST 0x01
#define EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST 0x02
#define EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST 0x04
#define EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS 0x08
#define EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST 0x10

struct EFI_SIMPLE_NETWORK_MODE {
  UINT32 State;
  // Number of leading bytes that count in each EFI_MAC_ADDRESS, for example 6 of the 32 on
  // Ethernet.
  UINT32 HwAddressSize;
  UINT32 MediaHeaderSize;
  UINT32 MaxPacketSize;
  UINT32 NvRamSize;
  UINT32 NvRamAccessSize;
  UINT32 ReceiveFilterMask;
  UINT32 ReceiveFilterSetting;
  UINT32 MaxMCastFilterCount;
  UINT32 MCastFilterCount;
  EFI_MAC_ADDRESS MCastFilter[MAX_MCAST_FILTER_CNT];
  EFI_MAC_ADDRESS CurrentAddress;
  EFI_MAC_ADDRESS BroadcastAddress;
  EFI_MAC_ADDRESS PermanentAddress;
  UINT8 IfType;
  BOOLEAN MacAddressChangeable;
  BOOLEAN MultipleTxSupported;
  BOOLEAN MediaPresentSupported;
  // Carries information only while MediaPresentSupported is TRUE.
  BOOLEAN MediaPresent;
};
static_assert(offsetof(EFI_SIMPLE_NETWORK_MODE, MCastFilter) == 40, "SNP mode filters");
// Ten UINT32 fields take 40 bytes, 16 filters 512 and three addresses 96, which puts IfType at 648
// and MediaPresent at 652.
static_assert(offsetof(EFI_SIMPLE_NETWORK_MODE, MediaPresent) == 652, "SNP mode media");

struct EFI_NETWORK_STATISTICS;

struct EFI_SIMPLE_NETWORK_PROTOCOL {
  UINT64 Revision;
  EFI_STATUS(EFIAPI *Start)(EFI_SIMPLE_NETWORK_PROTOCOL *This);
  EFI_STATUS(EFIAPI *Stop)(EFI_SIMPLE_NETWORK_PROTOCOL *This);
  EFI_STATUS(EFIAPI *Initialize)(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN ExtraRxBufferSize,
                                 UINTN ExtraTxBufferSize);
  EFI_STATUS(EFIAPI *Reset)(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN ExtendedVerification);
  EFI_STATUS(EFIAPI *Shutdown)(EFI_SIMPLE_NETWORK_PROTOCOL *This);
  // Disable is applied after Enable, so a bit set in both ends up off.
  EFI_STATUS(EFIAPI *ReceiveFilters)(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 Enable, UINT32 Disable,
                                     BOOLEAN ResetMCastFilter, UINTN MCastFilterCnt, EFI_MAC_ADDRESS *MCastFilter);
  EFI_STATUS(EFIAPI *StationAddress)(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN Reset, EFI_MAC_ADDRESS *New);
  EFI_STATUS(EFIAPI *Statistics)(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN Reset, UINTN *StatisticsSize,
                                 EFI_NETWORK_STATISTICS *StatisticsTable);
  EFI_STATUS(EFIAPI *MCastIpToMac)(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN IPv6, EFI_IP_ADDRESS *IP,
                                   EFI_MAC_ADDRESS *MAC);
  EFI_STATUS(EFIAPI *NvData)(EFI_SIMPLE_NETWORK_PROTOCOL *This, BOOLEAN ReadWrite, UINTN Offset, UINTN BufferSize,
                             VOID *Buffer);
  // TxBuf returns a buffer the adapter has finished sending; until then the caller must not change
  // or free what it gave to Transmit.
  EFI_STATUS(EFIAPI *GetStatus)(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINT32 *InterruptStatus, VOID **TxBuf);
  // A nonzero HeaderSize asks the driver to fill in the media header and must equal
  // Mode->MediaHeaderSize; with 0 the caller has already built it in Buffer.
  EFI_STATUS(EFIAPI *Transmit)(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN HeaderSize, UINTN BufferSize, VOID *Buffer,
                               EFI_MAC_ADDRESS *SrcAddr, EFI_MAC_ADDRESS *DestAddr, UINT16 *Protocol);
  // BufferSize is the capacity on entry and the packet's size on return.
  EFI_STATUS(EFIAPI *Receive)(EFI_SIMPLE_NETWORK_PROTOCOL *This, UINTN *HeaderSize, UINTN *BufferSize,
                              VOID *Buffer, EFI_MAC_ADDRESS *SrcAddr, EFI_MAC_ADDRESS *DestAddr,
                              UINT16 *Protocol);
  EFI_EVENT WaitForPacket;
  EFI_SIMPLE_NETWORK_MODE *Mode;
};
static_assert(sizeof(EFI_SIMPLE_NETWORK_PROTOCOL) == 128, "simple network protocol");

struct EFI_ADAPTER_INFORMATION_PROTOCOL {
  // The block is allocated for the caller, who releases it with FreePool.
  EFI_STATUS(EFIAPI *GetInformation)(EFI_ADAPTER_INFORMATION_PROTOCOL *This, const EFI_GUID *InformationType,
                                     VOID **InformationBlock, UINTN *InformationBlockSize);
  EFI_STATUS(EFIAPI *SetInformation)(EFI_ADAPTER_INFORMATION_PROTOCOL *This, const EFI_GUID *InformationType,
                                     VOID *InformationBlock, UINTN InformationBlockSize);
  EFI_STATUS(EFIAPI *GetSupportedTypes)(EFI_ADAPTER_INFORMATION_PROTOCOL *This, EFI_GUID **InfoTypesBuffer,
                                        UINTN *InfoTypesBufferCount);
};

struct EFI_ADAPTER_INFO_MEDIA_STATE {
  // A status used as data: EFI_SUCCESS means media is present, EFI_NO_MEDIA that it is not. The
  // call's own result is separate.
  EFI_STATUS MediaState;
};
// clang-format on
