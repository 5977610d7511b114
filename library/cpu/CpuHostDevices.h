// Host build only: simulated devices of the QEMU machine behind CpuLib.h's port and memory seam,
// for host tests of modules that read fw_cfg, CMOS and PCI configuration space and touch fixed
// physical addresses. Each device installs its port handlers when it is made and removes them
// when it goes; a test makes the ones it needs after the per-test reset.
//
//   cpuhost::FwCfgDevice FwCfg;                       // "QEMU", revision 3 (DMA offered)
//   FwCfg.AddFile("etc/system-states", {0, 0, 0, 0x81, 0, 0});
//   cpuhost::CmosDevice Cmos;  Cmos.Registers[0x35] = 0x1F;
//   cpuhost::PciConfigSpace Pci;  Pci.Write16(0, 0, 0, 0x02, 0x29C0);
//   cpuhost::PhysicalWindow Low(0x800000, 0x1000000);  // PhysicalPointer(0x806000) lands here
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cpuhost {

using ByteVector = std::vector<uint8_t>;

// QEMU's fw_cfg: selector port 0x510, data port 0x511, DMA address ports 0x514 (high half) and
// 0x518 (low half, starts the transfer). Items 0 (signature) and 1 (revision) are set, item 0x19
// is the directory of the added files (selectors from 0x20 on, in the order added).
class FwCfgDevice {
 public:
  FwCfgDevice();
  ~FwCfgDevice();
  FwCfgDevice(const FwCfgDevice &) = delete;
  FwCfgDevice &operator=(const FwCfgDevice &) = delete;

  void SetSignature(uint32_t Signature);  // read as a little-endian UINT32
  void SetRevision(uint32_t Revision);    // bit 1: DMA
  void SetItem(uint16_t Item, ByteVector Data);
  // A file; its directory entry holds the first 56 bytes of Name (a longer name has no NUL).
  void AddFile(const std::string &Name, ByteVector Data);
  // DMA transfers end with Control = 1 (error) instead of 0.
  bool FailDma = false;

  // What the firmware did.
  std::vector<uint16_t> Selections;
  unsigned DmaTransfers = 0;
  unsigned PortReads = 0;

 private:
  void RebuildDirectory();
  void Dma(uint64_t Address);
  std::map<uint16_t, ByteVector> mItems;
  std::vector<std::pair<std::string, uint16_t>> mFiles;
  uint16_t mSelected = 0;
  size_t mOffset = 0;
  uint32_t mDmaHigh = 0;
};

// CMOS: index port 0x70, data port 0x71. Writes are recorded in order.
class CmosDevice {
 public:
  CmosDevice();
  ~CmosDevice();
  CmosDevice(const CmosDevice &) = delete;
  CmosDevice &operator=(const CmosDevice &) = delete;
  uint8_t Registers[128] = {};
  std::vector<std::pair<uint8_t, uint8_t>> Writes;

 private:
  uint8_t mIndex = 0;
};

// PCI configuration space through ports 0xCF8 (address) and 0xCFC-0xCFF (data): 256 bytes per
// function, all ones for functions never written. Data writes are recorded.
class PciConfigSpace {
 public:
  PciConfigSpace();
  ~PciConfigSpace();
  PciConfigSpace(const PciConfigSpace &) = delete;
  PciConfigSpace &operator=(const PciConfigSpace &) = delete;
  void Write8(unsigned Bus, unsigned Device, unsigned Function, unsigned Register, uint8_t Value);
  void Write16(unsigned Bus, unsigned Device, unsigned Function, unsigned Register, uint16_t Value);
  void Write32(unsigned Bus, unsigned Device, unsigned Function, unsigned Register, uint32_t Value);
  uint8_t Read8(unsigned Bus, unsigned Device, unsigned Function, unsigned Register) const;
  uint16_t Read16(unsigned Bus, unsigned Device, unsigned Function, unsigned Register) const;
  uint32_t Read32(unsigned Bus, unsigned Device, unsigned Function, unsigned Register) const;
  struct Access {
    uint32_t Address;  // the 0xCF8 value
    unsigned Offset;   // 0-3 within the dword
    unsigned Width;
    uint32_t Value;
  };
  std::vector<Access> DataWrites;
  uint32_t AddressPort() const { return mAddress; }

 private:
  ByteVector &Function(uint32_t Key);
  uint32_t DataRead(unsigned Offset, unsigned Width);
  void DataWrite(unsigned Offset, unsigned Width, uint32_t Value);
  std::map<uint32_t, ByteVector> mSpace;
  uint32_t mAddress = 0;
};

// A window of simulated physical memory [Base, Base + Size), zero-filled. PhysicalPointer() of an
// address inside it gives the window's bytes; PhysicalAddressOf() maps them back.
class PhysicalWindow {
 public:
  PhysicalWindow(uint64_t Base, uint64_t Size);
  ~PhysicalWindow();
  PhysicalWindow(const PhysicalWindow &) = delete;
  PhysicalWindow &operator=(const PhysicalWindow &) = delete;
  uint8_t *At(uint64_t Address);
  uint64_t Base() const { return mBase; }
  uint64_t Size() const { return mSize; }

 private:
  uint64_t mBase;
  uint64_t mSize;
  uint8_t *mBytes;
};

}  // namespace cpuhost
