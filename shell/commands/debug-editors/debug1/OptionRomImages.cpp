// The images of a PCI option ROM (PCI Firmware and UEFI specifications): each one's expansion ROM
// header and PCI data structure, the EFI driver images among them loaded and started.
#include "Debug1Strings.h"
#include "Protocol/Decompress.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/uefi/UefiLib.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/commands/debug-editors/debug1/OptionRom.h"

namespace {

// Walks the images laid end to end in a ROM buffer, checks each one's header and PCIR structure,
// and gives the EFI drivers among them to the firmware to load and start. LoadOptionRomImages
// holds the offset and the result, DriverImage decides whether an image qualifies and finds its
// bytes, and StartDriver runs them. A buffer that DriverImage expands passes to the walk, which
// frees it once StartDriver has returned.
constexpr CHAR16 kLoadPciRom[] = u"loadpcirom";
// The two-byte PCIR offset sits at 0x18, so 0x1A bytes cover every header field read here.
constexpr UINTN kRomHeaderSize = 0x1A;  // through PcirOffset
constexpr UINTN kPcirSize = 24;

// Joins single bytes, low byte first, so At needs no alignment: bytes 55 AA give 0xAA55.
UINT16 Get16(const UINT8 *At) { return (UINT16)(At[0] | At[1] << 8); }
UINT32 Get32(const UINT8 *At) { return Get16(At) | (UINT32)Get16(At + 2) << 16; }

// The image's EFI driver, expanded when compressed. FALSE when it is no driver to load.
BOOLEAN DriverImage(const UINT8 *Header, UINT32 ImageBytes, const UINT8 **Image, UINTN *Length, UINT8 **Expanded) {
  const UINT32 InitializationBytes = Get16(Header + 2) * 512u;
  const UINT16 Subsystem = Get16(Header + 8);
  const UINT16 Compression = Get16(Header + 0xC);
  const UINT16 ImageOffset = Get16(Header + 0x16);
  // Bounds the driver within its image and keeps Length at least 1: 4 units make 2048 bytes, and
  // an offset of 0x200 leaves 1536.
  if (Get32(Header + 4) != 0x0EF1 || (Subsystem != 11 && Subsystem != 12) || InitializationBytes > ImageBytes ||
      ImageOffset >= InitializationBytes || Compression > 1) {
    return FALSE;
  }
  *Image = Header + ImageOffset;
  *Length = InitializationBytes - ImageOffset;
  *Expanded = nullptr;
  if (Compression == 0) {
    return TRUE;
  }
  EFI_DECOMPRESS_PROTOCOL *Decompress = nullptr;
  UINT32 Size = 0, ScratchSize = 0;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiDecompressProtocolGuid, nullptr, (VOID **)&Decompress)) ||
      EFI_ERROR(Decompress->GetInfo(Decompress, (VOID *)*Image, (UINT32)*Length, &Size, &ScratchSize))) {
    return FALSE;
  }
  // A size of 0 still asks for one byte, so a null result can be read as a failed allocation.
  UINT8 *Destination = (UINT8 *)PoolAllocateZeroed(Size != 0 ? Size : 1);
  UINT8 *Scratch = (UINT8 *)PoolAllocateZeroed(ScratchSize != 0 ? ScratchSize : 1);
  // The null tests come first, so Decompress never runs without both buffers.
  const BOOLEAN Done = Destination != nullptr && Scratch != nullptr &&
                       !EFI_ERROR(Decompress->Decompress(Decompress, (VOID *)*Image, (UINT32)*Length, Destination, Size,
                                                         Scratch, ScratchSize));
  FreeIfSet(Scratch);
  if (!Done) {
    FreeIfSet(Destination);
    return FALSE;
  }
  *Image = Destination;
  *Length = Size;
  *Expanded = Destination;
  return TRUE;
}

// Loads and starts one driver; the status to report, or the failure after its message.
EFI_STATUS StartDriver(const CHAR16 *FileName, UINTN ImageIndex, const UINT8 *Image, UINTN Length, BOOLEAN *Started) {
  CHAR16 Name[280];
  // The index tells apart drivers from the same file: "a.rom" and index 2 give "a.rom[2]".
  UnicodeBufferPrint(Name, sizeof(Name), u"%s[%d]", FileName, ImageIndex);
  EFI_DEVICE_PATH_PROTOCOL *Path = BuildFileDevicePath(nullptr, Name);
  EFI_HANDLE Handle = nullptr;
  EFI_STATUS Status = gBS->LoadImage(TRUE, gImageHandle, Path, (VOID *)Image, Length, &Handle);
  FreeIfSet(Path);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_LOADPCIROM_LOAD_FAIL, kLoadPciRom, FileName, ImageIndex);
    return Status;
  }
  Status = gBS->StartImage(Handle, nullptr, nullptr);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_LOADPCIROM_START_FAIL, kLoadPciRom, FileName, ImageIndex);
    return Status;
  }
  *Started = TRUE;
  return Status;
}

}  // namespace

EFI_STATUS LoadOptionRomImages(const UINT8 *Rom, UINTN RomSize, const CHAR16 *FileName) {
  // Stays EFI_NOT_FOUND until a driver starts; a later failure does not undo an earlier success.
  EFI_STATUS Result = EFI_NOT_FOUND;
  UINTN Offset = 0;
  for (UINTN ImageIndex = 0; Offset < RomSize; ImageIndex++) {
    const UINT8 *Header = Rom + Offset;
    // A header too short for its fields, or an image of no length, ends the walk: it is damaged.
    if (RomSize - Offset < kRomHeaderSize || Get16(Header) != 0xAA55) {
      CmdLibPrint(STR_LOADPCIROM_CORRUPT, kLoadPciRom, FileName, ImageIndex);
      return Result;
    }
    const UINT16 PcirOffset = Get16(Header + 0x18);
    // The whole structure must fit in what remains of the ROM: with 0x200 bytes left, the highest
    // offset accepted is 0x1E8.
    if (PcirOffset == 0 || PcirOffset % 4 != 0 || PcirOffset + kPcirSize > RomSize - Offset ||
        Get32(Header + PcirOffset) != 0x52494350 /* "PCIR" */) {
      return Result;
    }
    const UINT8 *Pcir = Header + PcirOffset;
    const UINT32 ImageBytes = Get16(Pcir + 0x10) * 512u;
    // Keeps Offset from passing RomSize, so the subtraction RomSize - Offset cannot wrap in the
    // next round.
    if (ImageBytes > RomSize - Offset) {
      return Result;
    }
    if (ImageBytes == 0) {
      CmdLibPrint(STR_LOADPCIROM_CORRUPT, kLoadPciRom, FileName, ImageIndex);
      return Result;
    }
    const UINT8 *Image = nullptr;
    UINTN Length = 0;
    UINT8 *Expanded = nullptr;
    if (Pcir[0x14] == 3 && DriverImage(Header, ImageBytes, &Image, &Length, &Expanded)) {
      BOOLEAN Started = FALSE;
      const EFI_STATUS Status = StartDriver(FileName, ImageIndex, Image, Length, &Started);
      if (Started) {
        Result = Status;
      }
      FreeIfSet(Expanded);
    }
    // Images that were skipped or failed to start are stepped over too; bit 7 of the indicator
    // byte marks the last image, and bytes after it are not examined.
    Offset += ImageBytes;
    if ((Pcir[0x15] & 0x80) != 0) {
      break;
    }
  }
  return Result;
}
