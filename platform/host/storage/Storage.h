// Internal: disk images, partition tables and the shutdown of every storage device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Uefi/Uefi.h"
#include "platform/host/text/DevicePathBytes.h"

namespace kapuhost {

struct PartitionFound {
  uint32_t Number;    // 1-based; MBR logical partitions from 5
  uint64_t StartLba;  // in blocks of the disk
  uint64_t Blocks;
  uint8_t Signature[16];  // GPT unique partition GUID, or the MBR disk signature in the first 4 bytes
  uint8_t MbrType;        // 1 = MBR, 2 = GPT
  uint8_t SignatureType;  // 1 = MBR signature, 2 = GUID
  bool System;            // an EFI system partition (GPT type C12A7328-..., MBR type 0xEF)
  uint8_t Entry[128];     // the table entry as found: 16 bytes of an MBR or EBR, or a GPT entry
};

// Reads Count blocks at Lba into Buffer; false on failure.
using ReadBlocksFn = std::function<bool(uint64_t Lba, uint32_t Count, uint8_t *Buffer)>;
// Partitions of a disk with BlockSize-byte blocks and Blocks blocks: GPT (header and entry-array
// checksums checked, the backup header tried when the primary is damaged), else MBR with its extended
// chain. Entries that do not fit inside the disk are left out. Block 0 holding a FAT boot sector
// (a superfloppy: 55 AA and partition-like bytes at 0x1BE) has no partitions.
std::vector<PartitionFound> FindPartitions(const ReadBlocksFn &Read, uint32_t BlockSize, uint64_t Blocks);

uint32_t Crc32(const void *Data, size_t Size);

// A handle for a device at Path (one instance, with its end node; no file-path node): every node
// above the last one gets a bus handle of its own (a device path, and a USB I/O answering as USB
// mass storage when the node is a USB node) unless some handle has that path already, and each
// new handle is opened BY_CHILD_CONTROLLER on its parent made here. A bare bus handle made earlier
// for Path itself is reused. nullptr, with the reason in Error, when another device has Path.
EFI_HANDLE PlaceDevice(const dp::Bytes &Path, std::string &Error);

void FolderVolumesShutdown();
void DiskImagesShutdown();
// After the devices placed on them are gone.
void BusDevicesShutdown();

}  // namespace kapuhost
