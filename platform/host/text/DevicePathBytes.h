// Building and walking device paths as byte strings (host side).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "Protocol/DevicePath.h"

namespace kapuhost::dp {

using Bytes = std::vector<uint8_t>;

Bytes Node(uint8_t Type, uint8_t SubType, const void *Data = nullptr, size_t Size = 0);
Bytes VendorHardware(const EFI_GUID &Guid);
// A vendor node of any type (VenHw, VenMsg, VenMedia) without vendor data.
Bytes Vendor(uint8_t Type, uint8_t SubType, const EFI_GUID &Guid);
// Acpi(PNP0501,Uid): an ISA serial port.
Bytes Serial(uint32_t Uid);
// Uart(Baud,DataBits,Parity,StopBits) with the serial protocol's parity and stop-bit numbers.
Bytes Uart(uint64_t BaudRate, uint8_t DataBits, uint8_t Parity, uint8_t StopBits);
Bytes PciRoot(uint32_t Uid);
Bytes Pci(uint8_t Device, uint8_t Function);
// Partition node: SignatureType 1 = MBR (4-byte signature), 2 = GUID; MbrType 1 = MBR, 2 = GPT.
Bytes HardDrive(uint32_t Number, uint64_t Start, uint64_t Size, const uint8_t Signature[16], uint8_t MbrType,
                uint8_t SignatureType);
Bytes FilePath(std::u16string_view Path);
// The nodes one after the other, then the end node.
Bytes Path(std::initializer_list<Bytes> Nodes);
// Whole paths (each with its end node) as the instances of one path; empty for none.
Bytes Instances(const std::vector<Bytes> &Paths);

inline uint16_t NodeLength(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return uint16_t(Node->Length[0] | (Node->Length[1] << 8));
}
inline bool IsEndEntire(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return Node->Type == END_DEVICE_PATH_TYPE && Node->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE;
}
inline bool IsEndAny(const EFI_DEVICE_PATH_PROTOCOL *Node) { return Node->Type == END_DEVICE_PATH_TYPE; }
inline const EFI_DEVICE_PATH_PROTOCOL *NextNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(reinterpret_cast<const uint8_t *>(Node) + NodeLength(Node));
}
inline void SetNodeLength(EFI_DEVICE_PATH_PROTOCOL *Node, uint16_t Length) {
  Node->Length[0] = uint8_t(Length);
  Node->Length[1] = uint8_t(Length >> 8);
}
// Size of a whole path including its end node; 0 when a node is shorter than its header or the
// walk passes Limit bytes (a malformed path is never walked past its end).
size_t PathSize(const EFI_DEVICE_PATH_PROTOCOL *Path, size_t Limit = 1u << 20);
inline const EFI_DEVICE_PATH_PROTOCOL *AsPath(const Bytes &B) {
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL *>(B.data());
}

}  // namespace kapuhost::dp
