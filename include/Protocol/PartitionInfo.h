// Partition information protocol: the partition table entry a partition's handle came from.
#pragma once

#include "Uefi/UefiBaseType.h"

inline constexpr EFI_GUID gEfiPartitionInfoProtocolGuid = {
    0x8CF2F62C, 0xBC9B, 0x4821, {0x80, 0x8D, 0xEC, 0x9E, 0xC4, 0x21, 0xA1, 0xA0}};
// The type GUID of an EFI system partition in a GPT.
inline constexpr EFI_GUID gEfiPartTypeSystemPartGuid = {
    0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};

#define EFI_PARTITION_INFO_PROTOCOL_REVISION 0x00001000
#define PARTITION_TYPE_OTHER 0x00
#define PARTITION_TYPE_MBR 0x01
#define PARTITION_TYPE_GPT 0x02

#pragma pack(1)

struct MBR_PARTITION_RECORD {
  UINT8 BootIndicator;
  UINT8 StartHead;
  UINT8 StartSector;
  UINT8 StartTrack;
  UINT8 OSIndicator;
  UINT8 EndHead;
  UINT8 EndSector;
  UINT8 EndTrack;
  UINT8 StartingLBA[4];
  UINT8 SizeInLBA[4];
};

struct EFI_PARTITION_ENTRY {
  EFI_GUID PartitionTypeGUID;
  EFI_GUID UniquePartitionGUID;
  EFI_LBA StartingLBA;
  EFI_LBA EndingLBA;
  UINT64 Attributes;
  CHAR16 PartitionName[36];
};

struct EFI_PARTITION_INFO_PROTOCOL {
  UINT32 Revision;
  UINT32 Type;
  UINT8 System;  // 1: an EFI system partition
  UINT8 Reserved[7];
  union {
    MBR_PARTITION_RECORD Mbr;
    EFI_PARTITION_ENTRY Gpt;
  } Info;
};

#pragma pack()

static_assert(sizeof(MBR_PARTITION_RECORD) == 16);
static_assert(sizeof(EFI_PARTITION_ENTRY) == 128);
static_assert(sizeof(EFI_PARTITION_INFO_PROTOCOL) == 144);
