// fw_cfg probe, selection and transfers.
#include "library/cpu/CpuLib.h"
#include "library/debug/DebugLib.h"
#include "library/fw-cfg/FwCfgLib.h"

namespace {

// Finds out whether the fw_cfg device is there and how to read it, then moves item bytes into
// memory. FwCfgProbe sets two flags that every later read consults, so it has to run first; until
// then reads give zeros. The number readers go through FwCfgReadBytes, which hands over to
// FwCfgTransfer, which picks DMA or the data port.
constexpr UINT16 kSelectorPort = 0x510;
constexpr UINT16 kDataPort = 0x511;
constexpr UINT16 kDmaHighPort = 0x514;
constexpr UINT16 kDmaLowPort = 0x518;
constexpr UINT32 kRevisionDma = 0x2;

BOOLEAN mFwCfgPresent = FALSE;
BOOLEAN mFwCfgDmaAvailable = FALSE;

UINT32 SwapBytes32(UINT32 Value) { return __builtin_bswap32(Value); }
UINT64 SwapBytes64(UINT64 Value) { return __builtin_bswap64(Value); }

// The descriptor is volatile because the device changes Control in memory while the loop below
// polls it.
VOID DmaRead(UINTN Size, VOID *Buffer) {
  volatile FW_CFG_DMA_ACCESS Access;
  Access.Control = SwapBytes32(FW_CFG_DMA_CTL_READ);
  Access.Length = SwapBytes32(static_cast<UINT32>(Size));
  Access.Address = SwapBytes64(PhysicalAddressOf(Buffer));
  const EFI_PHYSICAL_ADDRESS Record = PhysicalAddressOf(const_cast<FW_CFG_DMA_ACCESS *>(&Access));
  // The descriptor must be complete in memory before the port writes hand it to the device.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  // The high half goes first because writing the low half starts the transfer.
  IoWrite32(kDmaHighPort, SwapBytes32(static_cast<UINT32>(Record >> 32)));
  IoWrite32(kDmaLowPort, SwapBytes32(static_cast<UINT32>(Record)));
  // The device clears every bit but the error bit when it is done: a failed transfer leaves
  // Control at 1, so waiting for 0 would never end.
  UINT32 Control;
  do {
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    Control = SwapBytes32(Access.Control);
  } while ((Control & ~FW_CFG_DMA_CTL_ERROR) != 0);
  ASSERT_TEXT((Control & FW_CFG_DMA_CTL_ERROR) == 0, "(Status & 0x00000001) == 0");
  // Reached when the assertion returns; zeroing keeps the caller from using a partly filled
  // buffer.
  if ((Control & FW_CFG_DMA_CTL_ERROR) != 0) {
    UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
    for (UINTN Index = 0; Index < Size; Index++) {
      Bytes[Index] = 0;
    }
  }
}

}  // namespace

extern "C" {

BOOLEAN FwCfgPresent() { return mFwCfgPresent; }
BOOLEAN FwCfgDmaAvailable() { return mFwCfgDmaAvailable; }

VOID FwCfgSelect(UINT16 Item) {
  DEBUG((DEBUG_INFO, "Select Item: 0x%x\n", Item));
  IoWrite16(kSelectorPort, Item);
}

VOID FwCfgTransfer(UINTN Size, VOID *Buffer) {
  // The descriptor's length field has 32 bits, so larger transfers use the port even when DMA is
  // available.
  if (!mFwCfgDmaAvailable || Size > 0xFFFFFFFFULL) {
    PortReadFifo8(kDataPort, Size, Buffer);
    return;
  }
  if (Size == 0) {
    return;
  }
  DmaRead(Size, Buffer);
}

VOID FwCfgReadBytes(UINTN Size, VOID *Buffer) {
  if (mFwCfgPresent) {
    FwCfgTransfer(Size, Buffer);
    return;
  }
  UINT8 *Bytes = static_cast<UINT8 *>(Buffer);
  for (UINTN Index = 0; Index < Size; Index++) {
    Bytes[Index] = 0;
  }
}

UINT16 FwCfgRead16() {
  UINT8 Bytes[2];
  FwCfgReadBytes(sizeof Bytes, Bytes);
  // The bytes are joined little-endian: 0x34, 0x12 gives 0x1234.
  return static_cast<UINT16>(Bytes[0] | Bytes[1] << 8);
}

UINT32 FwCfgRead32() {
  UINT8 Bytes[4];
  FwCfgReadBytes(sizeof Bytes, Bytes);
  return static_cast<UINT32>(Bytes[0]) | static_cast<UINT32>(Bytes[1]) << 8 | static_cast<UINT32>(Bytes[2]) << 16 |
         static_cast<UINT32>(Bytes[3]) << 24;
}

UINT64 FwCfgRead64() {
  // The low half is read in its own statement because the operands of | have no fixed order, and
  // each read advances the item.
  const UINT64 Low = FwCfgRead32();
  return Low | static_cast<UINT64>(FwCfgRead32()) << 32;
}

VOID FwCfgProbe(BOOLEAN SevActive, BOOLEAN Report) {
  // Presence is assumed first, since FwCfgReadBytes would otherwise return zeros for the
  // signature. DMA stays off so that the probe itself reads through the port.
  mFwCfgPresent = TRUE;
  mFwCfgDmaAvailable = FALSE;
  FwCfgSelect(FW_CFG_ITEM_SIGNATURE);
  const UINT32 Signature = FwCfgRead32();
  if (Report) DEBUG((DEBUG_INFO, "FW CFG Signature: 0x%x\n", Signature));
  FwCfgSelect(FW_CFG_ITEM_REVISION);
  const UINT32 Revision = FwCfgRead32();
  if (Report) DEBUG((DEBUG_INFO, "FW CFG Revision: 0x%x\n", Revision));
  if (Signature != FW_CFG_SIGNATURE_QEMU || Revision == 0) {
    if (Report) DEBUG((DEBUG_INFO, "QemuFwCfg interface not supported.\n"));
    mFwCfgPresent = FALSE;
    return;
  }
  if ((Revision & kRevisionDma) == 0) {
    if (Report) DEBUG((DEBUG_INFO, "QemuFwCfg interface (IO Port) is supported.\n"));
  } else if (SevActive) {
    if (Report) DEBUG((DEBUG_INFO, "SEV: QemuFwCfg fallback to IO Port interface.\n"));
  } else {
    mFwCfgDmaAvailable = TRUE;
    if (Report) DEBUG((DEBUG_INFO, "QemuFwCfg interface (DMA) is supported.\n"));
  }
}

}  // extern "C"
