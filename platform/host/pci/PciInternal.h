// Internal: kapu-host's one PCI configuration space and the pieces that serve it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Protocol/CpuIo2.h"
#include "Protocol/PciIo.h"
#include "Uefi/Uefi.h"
#include "platform/host/pci/HostPci.h"
#include "platform/host/text/DevicePathBytes.h"
#include "platform/host/text/HostText.h"

namespace kapuhost::pci {

inline constexpr size_t kConfigBytes = 4096;
// ECAM offset of a register: Bus << 20 | Device << 15 | Function << 12 | Register.
inline constexpr uint64_t kEcamBytes = 256ull << 20;
// Where the ECAM window is when the host leaves that range free.
inline constexpr uint64_t kEcamDefaultBase = 0xB0000000ull;

struct FunctionAddress {
  uint16_t Segment = 0;
  uint8_t Bus = 0, Device = 0, Function = 0;
  uint64_t Key() const { return uint64_t(Segment) << 16 | Bus << 8 | Device << 3 | Function; }
  uint64_t EcamOffset() const { return uint64_t(Bus) << 20 | uint64_t(Device) << 15 | uint64_t(Function) << 12; }
};

// One function's copy: the image's bytes, all ones past them (writes there are dropped). The
// bytes live in Own until the ECAM window is filled, then in the function's page of the window.
struct PciFunction {
  FunctionAddress Address;
  std::array<uint8_t, kConfigBytes> Own{};
  uint8_t *Bytes = Own.data();
  size_t Size = 0;
  std::string Origin;  // a file name, "host ..." or "kapu-host"
  // Its PCI I/O handle, when it has a path.
  EFI_PCI_IO_PROTOCOL Io{};
  UINT64 Attributes = 0;
  EFI_HANDLE Handle = nullptr;
  dp::Bytes Path;
};

// The functions of every segment, in segment, bus, device, function order.
using FunctionMap = std::map<uint64_t, std::unique_ptr<PciFunction>>;
FunctionMap &Functions();
PciFunction *FindFunction(const FunctionAddress &Address);
// A function from Size bytes (64, 256 or 4096). False with Error when the address is taken.
bool AddFunction(const FunctionAddress &Address, const uint8_t *Data, size_t Size, const std::string &Origin,
                 std::string &Error);

// Register bytes of a segment at an ECAM offset; absent functions read all ones and drop writes.
uint64_t ConfigRead(uint16_t Segment, uint64_t EcamOffset, unsigned Bytes);
void ConfigWrite(uint16_t Segment, uint64_t EcamOffset, unsigned Bytes, uint64_t Value);

// "SSSS:BB:DD.F" (hexadecimal, either case) as sysfs names PCI functions.
bool ParseFunctionName(const std::string &Name, FunctionAddress &Address);
std::string FunctionName(const FunctionAddress &Address);
// Reads every function image of a folder (names as sysfs's, 64, 256 or 4096 bytes each).
bool LoadImageFolder(const std::string &Folder, std::string &Error);
// Copies of the host's /sys/bus/pci/devices/*/config under Root; taken addresses are skipped.
void LoadHostFunctions(const std::string &Root);
// kapu-host's own functions: one per Pci(d,f) right below a PciRoot in a device's path, classed
// by the node below it. False with Error when an image already holds such an address.
bool AddOwnFunctions(std::string &Error);

// The ECAM window's place: decided at the first use, reserved below 4 GiB where the host leaves
// it free (else kEcamDefaultBase, reached through the protocols only).
uint64_t EcamBase();
// Makes the reserved window the copy of Segment's functions (see EcamMapping.cpp); false when the
// window could not be reserved or mapped (the protocols still serve it).
bool EcamFill(uint16_t Segment);
bool EcamMapped();
// Unmaps the window (after the functions are gone); the next use decides its place again.
void EcamRelease();

// Widths and forms shared by the root bridge, PCI I/O and CPU I/O 2: element size and whether
// the address or the buffer stays put. False for an unknown width.
struct AccessShape {
  unsigned Bytes = 1;
  bool AddressStays = false;
  bool BufferStays = false;
};
bool ShapeOf(UINT32 Width, AccessShape &Shape);
// Bytes from the first address to the end of the last element.
uint64_t SpanOf(const AccessShape &Shape, UINTN Count);
uint64_t LoadElement(const uint8_t *Element, unsigned Bytes);
void StoreElement(uint8_t *Element, unsigned Bytes, uint64_t Value);

// Element by element over Buffer, each at its address (unaligned ones included).
template <typename Access>
void EachElement(const AccessShape &Shape, uint64_t Address, UINTN Count, VOID *Buffer, Access &&Do) {
  auto *Cursor = static_cast<uint8_t *>(Buffer);
  for (UINTN Index = 0; Index < Count; Index++) {
    Do(Address, Cursor);
    if (!Shape.AddressStays) Address += Shape.Bytes;
    if (!Shape.BufferStays) Cursor += Shape.Bytes;
  }
}

// Processor memory as CPU I/O 2 and the root bridge see it: the page arena, the ECAM window and
// the --ram windows. EFI_UNSUPPORTED when [Address, Address + Span) is not wholly inside one of
// them; EFI_DEVICE_ERROR for a part of a --ram file that cannot be read or written.
EFI_STATUS MemoryCovers(uint64_t Address, uint64_t Span);
EFI_STATUS MemoryRead(uint64_t Address, unsigned Bytes, uint64_t &Value);
EFI_STATUS MemoryWrite(uint64_t Address, unsigned Bytes, uint64_t Value);
// Element by element, stopping at the first failure.
EFI_STATUS MemoryTransfer(const AccessShape &Shape, uint64_t Address, UINTN Count, VOID *Buffer, bool Write);

// The --ram windows.
bool RamWindowsOpen(const std::vector<RamWindow> &Windows, std::string &Error);
void RamWindowsClose();
bool InRamWindow(uint64_t Address, uint64_t Span);
// Lists each window as reserved memory in the memory map.
void RamWindowsList();
EFI_STATUS RamAccess(uint64_t Address, unsigned Bytes, uint64_t &Value, bool Write);

// Port I/O by width and form through the simulated machine trapped in/out reach (8, 16 and
// 32 bits; ports 0-0xFFFF).
EFI_STATUS PortAccess(UINT32 Width, UINT64 Address, UINTN Count, VOID *Buffer, bool Write);

// The ports: 0xCF8 address, 0xCFC-0xCFF data, the 0x80 latch.
void PortsInstall();
void PortsShutdown();

// The protocols.
EFI_STATUS RootBridgesInstall(EFI_HANDLE Parent);
void RootBridgesShutdown();
EFI_STATUS PciIoInstall();
void PciIoShutdown();
EFI_STATUS CpuIo2Install();
void CpuIo2Shutdown();

// The handle whose device path is exactly Path, or nullptr.

}  // namespace kapuhost::pci
