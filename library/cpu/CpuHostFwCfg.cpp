// The simulated fw_cfg device of host tests (CpuHostDevices.h).
#include <cstring>

#include "library/cpu/CpuHostDevices.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/cpu/CpuLib.h"

namespace cpuhost {
namespace {

// Emulates the fw_cfg device with byte vectors keyed by selector. A selector write picks an item
// and rewinds the offset, which data port reads and DMA transfers then both advance. AddFile
// stores a file as a further item and rebuilds the directory item through which firmware finds it.
// The handlers capture the object, so the destructor clears the ports.
constexpr uint16_t kSelectorPort = 0x510;
constexpr uint16_t kDataPort = 0x511;
constexpr uint16_t kDmaHighPort = 0x514;
constexpr uint16_t kDmaLowPort = 0x518;
constexpr uint16_t kDirectory = 0x19;
constexpr uint16_t kFirstFile = 0x20;
constexpr size_t kNameBytes = 56;

uint32_t BigEndian32(const uint8_t *Bytes) {
  return uint32_t(Bytes[0]) << 24 | uint32_t(Bytes[1]) << 16 | uint32_t(Bytes[2]) << 8 | Bytes[3];
}
void PutBigEndian32(uint8_t *Bytes, uint32_t Value) {
  Bytes[0] = uint8_t(Value >> 24);
  Bytes[1] = uint8_t(Value >> 16);
  Bytes[2] = uint8_t(Value >> 8);
  Bytes[3] = uint8_t(Value);
}

// The DMA port takes its 32-bit halves big-endian, as QEMU's device does.
uint32_t Swap32(uint32_t Value) { return __builtin_bswap32(Value); }

}  // namespace

FwCfgDevice::FwCfgDevice() {
  // SetSignature stores the lowest byte first, so this reads back as 0x51, 0x45, 0x4D, 0x55:
  // "QEMU".
  SetSignature(0x554D4551);
  SetRevision(3);
  // Even without files the directory item exists, as four zero bytes of count.
  RebuildDirectory();
  SetPortHandler(kSelectorPort, nullptr, [this](uint16_t, unsigned, uint32_t Value) {
    mSelected = static_cast<uint16_t>(Value);
    // Selecting the same item again therefore restarts it from its first byte.
    mOffset = 0;
    Selections.push_back(mSelected);
  });
  SetPortHandler(
      kDataPort,
      [this](uint16_t, unsigned) -> uint32_t {
        PortReads++;
        auto It = mItems.find(mSelected);
        // An unknown item and the end of an item both read as 0, and the offset stays put.
        if (It == mItems.end() || mOffset >= It->second.size()) {
          return 0;
        }
        return It->second[mOffset++];
      },
      nullptr);
  SetPortHandler(kDmaHighPort, nullptr, [this](uint16_t, unsigned, uint32_t Value) { mDmaHigh = Swap32(Value); });
  // This write starts the transfer, so the high half must be written before it. For address
  // 0x806000 the firmware writes 0x00608000, which Swap32 turns back.
  SetPortHandler(kDmaLowPort, nullptr,
                 [this](uint16_t, unsigned, uint32_t Value) { Dma(uint64_t(mDmaHigh) << 32 | Swap32(Value)); });
}

FwCfgDevice::~FwCfgDevice() {
  for (uint16_t Port : {kSelectorPort, kDataPort, kDmaHighPort, kDmaLowPort}) {
    ClearPortHandler(Port);
  }
}

void FwCfgDevice::SetSignature(uint32_t Signature) {
  mItems[0] = {uint8_t(Signature), uint8_t(Signature >> 8), uint8_t(Signature >> 16), uint8_t(Signature >> 24)};
}

void FwCfgDevice::SetRevision(uint32_t Revision) {
  mItems[1] = {uint8_t(Revision), uint8_t(Revision >> 8), uint8_t(Revision >> 16), uint8_t(Revision >> 24)};
}

void FwCfgDevice::SetItem(uint16_t Item, ByteVector Data) { mItems[Item] = std::move(Data); }

void FwCfgDevice::AddFile(const std::string &Name, ByteVector Data) {
  // The third file gets 0x20 + 2 = 0x22. Adding a name twice makes two entries.
  const uint16_t Selector = static_cast<uint16_t>(kFirstFile + mFiles.size());
  mFiles.emplace_back(Name, Selector);
  mItems[Selector] = std::move(Data);
  RebuildDirectory();
}

void FwCfgDevice::RebuildDirectory() {
  // A 4-byte count is followed by 64-byte entries: size (4), selector (2), reserved (2), name
  // (56). Two files take 132 bytes. The zero fill supplies the reserved bytes and the padding of
  // short names.
  ByteVector Directory(4 + 64 * mFiles.size(), 0);
  PutBigEndian32(Directory.data(), static_cast<uint32_t>(mFiles.size()));
  for (size_t Index = 0; Index < mFiles.size(); Index++) {
    uint8_t *Entry = Directory.data() + 4 + 64 * Index;
    const auto &[Name, Selector] = mFiles[Index];
    PutBigEndian32(Entry, static_cast<uint32_t>(mItems[Selector].size()));
    Entry[4] = uint8_t(Selector >> 8);
    Entry[5] = uint8_t(Selector);
    std::memcpy(Entry + 8, Name.data(), Name.size() < kNameBytes ? Name.size() : kNameBytes);
  }
  mItems[kDirectory] = std::move(Directory);
}

// FW_CFG_DMA_ACCESS {Control, Length, Address}, big-endian. Only reads (Control bit 1) are
// served; anything else, or FailDma, ends with the error bit alone.
void FwCfgDevice::Dma(uint64_t Address) {
  DmaTransfers++;
  auto *Record = static_cast<uint8_t *>(PhysicalPointer(Address));
  const uint32_t Control = BigEndian32(Record);
  const uint32_t Length = BigEndian32(Record + 4);
  const uint64_t Destination = uint64_t(BigEndian32(Record + 8)) << 32 | BigEndian32(Record + 12);
  // On this path neither the destination nor the offset is touched.
  if (FailDma || (Control & 2) == 0) {
    PutBigEndian32(Record, 1);
    return;
  }
  auto *Out = static_cast<uint8_t *>(PhysicalPointer(Destination));
  const ByteVector &Item = mItems[mSelected];
  for (uint32_t Index = 0; Index < Length; Index++) {
    // With 6 bytes left and a Length of 8, the last two bytes are zero. The offset is kept, so a
    // next transfer without a new selection continues where this one stopped.
    Out[Index] = mOffset < Item.size() ? Item[mOffset++] : 0;
  }
  PutBigEndian32(Record, 0);
}

}  // namespace cpuhost
