// The SEC stand-in: entered in 64-bit mode on the temporary stack by the reset vector. Copies the
// PEI volume and the DXE volume from flash into RAM, finds the PEI foundation in the PEI volume,
// loads an IDT whose eight bytes below the base are writable RAM, and enters the foundation with
// the hand-off record and SEC's PPI list. With KAPU_SEC_EXIT_AT_ONCE the block only proves the
// mode switch: it prints its banner and ends the run.
#include "Pi/PiPeiCis.h"
#include "library/formats/FormatsLib.h"
#include "platform/qemu/QemuLayout.h"
#include "platform/qemu/sec/SecPort.h"
#include "platform/qemu/sec/SecPpis.h"
#include "platform/qemu/sec/SecVolume.h"

namespace qemu {
namespace {

void *Address(UINT64 Physical) { return reinterpret_cast<void *>(UINTN(Physical)); }

[[noreturn]] void Fail(const char *What, EFI_STATUS Status) {
  SecWrite("Kapu SEC: ");
  SecWrite(What);
  SecWrite(" (status ");
  SecWriteHex(Status);
  SecWrite(")\n");
  SecExit(kExitFailure);
}

// Copies the volume stored at Flash (at most FlashSpace bytes) to Ram, where it may grow to
// RamSpace bytes; the part the flash does not hold is filled with the volume's erase value.
UINT64 CopyVolume(const char *Name, UINT64 Flash, UINT64 FlashSpace, UINT64 Ram, UINT64 RamSpace) {
  UINT64 Stored = 0;
  EFI_STATUS Status = CheckVolumeHeader(Address(Flash), FlashSpace, &Stored);
  if (EFI_ERROR(Status)) {
    Fail(Name, Status);
  }
  EFI_FIRMWARE_VOLUME_HEADER Header;
  FvReadVolumeHeader(static_cast<const UINT8 *>(Address(Flash)), FlashSpace, &Header);
  UINT64 Length = Header.FvLength;
  if (Length > RamSpace) {
    Fail(Name, EFI_BAD_BUFFER_SIZE);
  }
  __builtin_memcpy(Address(Ram), Address(Flash), UINTN(Stored));
  __builtin_memset(Address(Ram + Stored), VolumeEraseByte(Address(Flash)), UINTN(Length - Stored));
  SecWrite("Kapu SEC: ");
  SecWrite(Name);
  SecWrite(" at ");
  SecWriteHex(Ram);
  SecWrite(", length ");
  SecWriteHex(Length);
  SecWrite("\n");
  return Length;
}

#pragma pack(push, 1)
struct DESCRIPTOR_REGISTER {
  UINT16 Limit;
  UINT64 Base;
};
#pragma pack(pop)

// Exception vectors 0-31, all not present: the foundation only needs the table's location.
struct alignas(16) SEC_IDT {
  UINT64 ServicesPointer;  // IDT base - 8
  UINT64 Gates[32 * 2];
};

}  // namespace
}  // namespace qemu

extern "C" [[noreturn]] void SecStartup(UINT32 Bist) {
  using namespace qemu;
  SecWrite("Kapu SEC\n");
#ifdef KAPU_SEC_EXIT_AT_ONCE
  constexpr bool kExitAtOnce = true;
#else
  constexpr bool kExitAtOnce = false;
#endif
  if (kExitAtOnce) {
    SecExit(kExitSuccess);
  }
  *SecBistRecord() = Bist;
  UINT64 PeiLength = CopyVolume("PEI volume", kFlashPeiVolume, kFlashPeiVolumeSpace, kPeiVolumeBase, kPeiVolumeSpace);
  CopyVolume("DXE volume", kFlashDxeVolume, kFlashDxeVolumeSpace, kDxeVolumeBase, kDxeVolumeSpace);

  EFI_PHYSICAL_ADDRESS Entry = 0;
  EFI_STATUS Status = FindPeiCoreEntry(Address(kPeiVolumeBase), PeiLength, &Entry);
  if (EFI_ERROR(Status)) {
    Fail("no PEI foundation in the PEI volume", Status);
  }

  // The IDT lives in this frame, which never returns; the slot below its base is RAM.
  SEC_IDT Idt = {};
  DESCRIPTOR_REGISTER Idtr = {sizeof(Idt.Gates) - 1, UINT64(UINTN(&Idt.Gates))};
  __asm__ volatile("lidt %0" : : "m"(Idtr));

  EFI_SEC_PEI_HAND_OFF HandOff = {};
  HandOff.DataSize = sizeof(HandOff);
  HandOff.BootFirmwareVolumeBase = Address(kPeiVolumeBase);
  HandOff.BootFirmwareVolumeSize = PeiLength;
  HandOff.TemporaryRamBase = Address(kTemporaryRamBase);
  HandOff.TemporaryRamSize = kTemporaryRamSize;
  HandOff.PeiTemporaryRamBase = Address(kPeiHeapBase);
  HandOff.PeiTemporaryRamSize = kPeiHeapSize;
  HandOff.StackBase = Address(kStackBase);
  HandOff.StackSize = kStackSize;

  SecWrite("Kapu SEC: entering the PEI foundation at ");
  SecWriteHex(Entry);
  SecWrite("\n");
  reinterpret_cast<EFI_PEI_CORE_ENTRY_POINT>(UINTN(Entry))(&HandOff, gSecPpiList);
  Fail("the PEI foundation returned", EFI_ABORTED);
}
