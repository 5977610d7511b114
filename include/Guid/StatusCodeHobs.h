// The status-code HOBs of the PEI phase: the router's handler table and the recorder's ring of
// the last status codes, both GUID HOBs handed to DXE with the HOB list.
#pragma once

#include "Pi/PiHob.h"

inline constexpr EFI_GUID gRscHandlerTableGuid = {
    0xE701458C, 0x4900, 0x4CA5, {0xB7, 0x72, 0x3D, 0x37, 0x94, 0x9F, 0x79, 0x27}};
inline constexpr EFI_GUID gMemoryStatusCodeRecordGuid = {
    0x060CC026, 0x4C0D, 0x4DDA, {0x8F, 0x41, 0x59, 0x5F, 0xEF, 0x00, 0xA5, 0x02}};

// The router's table: 64 handler slots per HOB, NULL = free; only NumberOfEntries slots are read.
inline constexpr UINTN kRscHandlerSlots = 64;
struct RSC_HANDLER_TABLE_PACKET {
  EFI_HOB_GUID_TYPE Hob;
  UINTN NumberOfEntries;
  VOID *Slots[kRscHandlerSlots];
};
static_assert(sizeof(RSC_HANDLER_TABLE_PACKET) == 544, "handler table HOB");

// The recorder's ring: 85 records of 12 bytes behind a packet header.
struct MEMORY_STATUS_CODE_PACKET_HEADER {
  UINT16 WrapCount;
  UINT16 NextRecord;
  UINT32 RecordCapacity;
};
struct MEMORY_STATUS_CODE_RECORD {
  UINT32 CodeType;
  UINT32 Value;
  UINT32 Instance;
};
inline constexpr UINT32 kMemoryStatusCodeRecords = 85;
struct MEMORY_STATUS_CODE_RING {
  EFI_HOB_GUID_TYPE Hob;
  MEMORY_STATUS_CODE_PACKET_HEADER Header;
  MEMORY_STATUS_CODE_RECORD Records[kMemoryStatusCodeRecords];
  UINT32 Unused;
};
static_assert(sizeof(EFI_HOB_GUID_TYPE) == 24, "GUID HOB header");
static_assert(sizeof(MEMORY_STATUS_CODE_PACKET_HEADER) == 8, "ring header");
static_assert(sizeof(MEMORY_STATUS_CODE_RECORD) == 12, "ring record");
static_assert(sizeof(MEMORY_STATUS_CODE_RING) == 1056, "ring HOB");
