// How much RAM the machine has and where things go: the first address above RAM and the 64-bit
// PCI window, the PEI permanent memory, the RAM HOBs and the MTRRs.
#include "library/debug/DebugLib.h"
#include "library/fw-cfg/FwCfgLib.h"
#include "library/mtrr/MtrrLib.h"
#include "library/pei/PeiLib.h"
#include "pei/platform/Board.h"
#include "pei/platform/BoardPcd.h"

namespace {

// Turns CMOS sizes, the fw_cfg e820 map and the window text into an address layout.
// GetFirstNonAddress finds the top of RAM, puts the 64-bit PCI window above it and derives
// mPhysMemAddressWidth from the window's end. PublishPeiMemory sizes its page-table share from
// that width, so the width must be known first; it also sets the S3 area that ReserveS3Areas later
// describes. On a resume the window is still computed, for the width alone, and its tokens are
// left unset.
constexpr UINT64 kGiB = 0x40000000;

// Alignment must be a power of two, or the mask keeps the wrong bits. A Value within Alignment of
// 2^64 wraps to 0.
UINT64 RoundUp(UINT64 Value, UINT64 Alignment) { return (Value + Alignment - 1) & ~(Alignment - 1); }
// Value must not be 0, for which the builtin is undefined. 0xC0000000 gives 0x80000000.
UINT64 PowerOfTwoFloor(UINT64 Value) { return 1ULL << (63 - __builtin_clzll(Value)); }
UINT32 HighBitIndex(UINT64 Value) { return 63 - static_cast<UINT32>(__builtin_clzll(Value)); }

// "opt/kapu/X-PciMmio64Mb": the 64-bit window in MiB, as decimal text. FALSE for a malformed one.
BOOLEAN ReadPciMmio64Mb(UINT64 *Bytes, BOOLEAN *Present) {
  UINT16 Item = 0;
  UINTN Size = 0;
  *Present = !EFI_ERROR(FwCfgFindFile("opt/kapu/X-PciMmio64Mb", &Item, &Size));
  // An absent file is not malformed: the caller sees Present FALSE and keeps the token's size.
  if (!*Present) return TRUE;
  // At most seven bytes, so the last byte of Text stays 0 and ends the loops below. "00032768" is
  // refused for its eight characters, not for its value.
  if (Size > 7) return FALSE;
  CHAR8 Text[8] = {};
  FwCfgSelect(Item);
  FwCfgReadBytes(Size, Text);
  UINTN Index = 0;
  while (Text[Index] == ' ' || Text[Index] == '\t') Index++;
  while (Text[Index] == '0') Index++;
  UINT64 Number = 0;
  for (; Text[Index] >= '0' && Text[Index] <= '9'; Index++) {
    const UINT64 Digit = static_cast<UINT64>(Text[Index] - '0');
    Number = Number > (~0ULL - Digit) / 10 ? ~0ULL : Number * 10 + Digit;
  }
  // Seven digits stay far below what a shift to bytes could overflow.
  *Bytes = Number << 20;
  return TRUE;
}

}  // namespace

extern "C" {

// Given a pointer, it reports the highest end of RAM above 4 GiB; given null, it adds a HOB for
// each such range instead. Errors return before *MaxAddress is written, so a caller can fall back
// to CMOS.
EFI_STATUS ScanOrAdd64BitE820Ram(UINT64 *MaxAddress) {
  UINT16 Item = 0;
  UINTN Size = 0;
  EFI_STATUS Status = FwCfgFindFile("etc/e820", &Item, &Size);
  if (EFI_ERROR(Status)) return Status;
  // An entry is 20 packed bytes, little-endian: base in 8, length in 8, type in 4.
  if (Size % 20 != 0) return EFI_PROTOCOL_ERROR;
  if (MaxAddress != nullptr) *MaxAddress = kBase4GiB;
  FwCfgSelect(Item);
  for (UINTN Offset = 0; Offset < Size; Offset += 20) {
    UINT8 Entry[20];
    FwCfgReadBytes(sizeof Entry, Entry);
    UINT64 Base = 0, Length = 0;
    for (UINTN Byte = 0; Byte < 8; Byte++) {
      Base |= static_cast<UINT64>(Entry[Byte]) << (8 * Byte);
      Length |= static_cast<UINT64>(Entry[8 + Byte]) << (8 * Byte);
    }
    const UINT32 Type = static_cast<UINT32>(Entry[16]) | static_cast<UINT32>(Entry[17]) << 8 |
                        static_cast<UINT32>(Entry[18]) << 16 | static_cast<UINT32>(Entry[19]) << 24;
    DEBUG((DEBUG_VERBOSE, "%a: Base=0x%Lx Length=0x%Lx Type=%u\n", "ScanOrAdd64BitE820Ram", Base, Length, Type));
    // Type 1 is usable RAM. Ranges that start below 4 GiB are left to the CMOS size.
    if (Type != 1 || Base < kBase4GiB) continue;
    const UINT64 End = Base + Length;
    if (MaxAddress == nullptr) {
      // Trims inwards to whole pages: [0x100000800, 0x180000400) becomes [0x100001000,
      // 0x180000000). A range without a whole page gets no HOB.
      const UINT64 First = RoundUp(Base, 0x1000);
      const UINT64 Last = End & ~0xFFFULL;
      if (First < Last) {
        AddRamResourceHob(First, Last - First);
        DEBUG((DEBUG_VERBOSE, "%a: AddMemoryRangeHob [0x%Lx, 0x%Lx)\n", "ScanOrAdd64BitE820Ram", First, Last));
      }
    } else if (End > *MaxAddress) {
      *MaxAddress = End;
      DEBUG((DEBUG_VERBOSE, "%a: MaxAddress=0x%Lx\n", "ScanOrAdd64BitE820Ram", End));
    }
  }
  return EFI_SUCCESS;
}

VOID GetFirstNonAddress() {
  UINT64 FirstNonAddress = 0;
  if (EFI_ERROR(ScanOrAdd64BitE820Ram(&FirstNonAddress))) {
    FirstNonAddress = kBase4GiB + CmosHighMemorySize();
  }
  UINT64 Pci64Size = BoardPcdGet64(KapuToken::PcdPciMmio64Size);
  BOOLEAN Present = FALSE;
  UINT64 FromFile = 0;
  if (!ReadPciMmio64Mb(&FromFile, &Present)) {
    DEBUG((DEBUG_WARN, "%a: ignoring malformed 64-bit PCI host aperture size from fw_cfg\n", "GetFirstNonAddress"));
  } else if (Present) {
    Pci64Size = FromFile;
  }
  const BOOLEAN Resume = mPlatformBootMode == BOOT_ON_S3_RESUME;
  if (Pci64Size == 0) {
    if (!Resume) {
      DEBUG((DEBUG_INFO, "%a: disabling 64-bit PCI host aperture\n", "GetFirstNonAddress"));
      BoardPcdSet64(KapuToken::PcdPciMmio64Size, 0);
    }
  } else {
    UINT16 Item = 0;
    UINTN Size = 0;
    if (!EFI_ERROR(FwCfgFindFile("etc/reserved-memory-end", &Item, &Size)) && Size == 8) {
      FwCfgSelect(Item);
      const UINT64 HotPlugMemoryEnd = FwCfgRead64();
      DEBUG((DEBUG_VERBOSE, "%a: HotPlugMemoryEnd=0x%Lx\n", "GetFirstNonAddress", HotPlugMemoryEnd));
      ASSERT(HotPlugMemoryEnd >= FirstNonAddress);
      // The window has to start above the space kept for hot-plugged memory, not just above the
      // RAM present now.
      FirstNonAddress = HotPlugMemoryEnd;
    }
    Pci64Size = RoundUp(Pci64Size, kGiB);
    // Aligns the base to the largest power of two in the size. RAM ending at 9 GiB with a 32 GiB
    // window gives base 32 GiB and end 64 GiB.
    const UINT64 Pci64Base = RoundUp(RoundUp(FirstNonAddress, kGiB), PowerOfTwoFloor(Pci64Size));
    if (!Resume) {
      BoardPcdSet64(KapuToken::PcdPciMmio64Base, Pci64Base);
      BoardPcdSet64(KapuToken::PcdPciMmio64Size, Pci64Size);
      DEBUG((DEBUG_INFO, "%a: Pci64Base=0x%Lx Pci64Size=0x%Lx\n", "GetFirstNonAddress", Pci64Base, Pci64Size));
    }
    FirstNonAddress = Pci64Base + Pci64Size;
  }
  // A window that ends at 2^64 wraps to 0: all 64 bits, refused by the assertion below.
  UINT32 Width = FirstNonAddress == 0 ? 64 : HighBitIndex(FirstNonAddress);
  // FirstNonAddress is exclusive, so an exact power of two needs no extra bit: 2^36 gives 36,
  // anything just above it 37.
  if (FirstNonAddress != 0 && (FirstNonAddress & (FirstNonAddress - 1)) != 0) Width++;
  if (Width < 36) Width = 36;
  ASSERT(Width <= 48);
  mPhysMemAddressWidth = static_cast<UINT8>(Width);
}

EFI_STATUS PublishPeiMemory() {
  UINT64 LowerMemorySize = CmosLowMemorySize();
  if (mS3Capable) {
    // One processor takes 0x8000 + 0x80000 = 0x88000 bytes, cut from the top of low RAM. With 512
    // MiB the area starts at 0x1FF78000.
    mS3ReservedSize = mProcessorLimit * 0x8000 + 0x80000;
    mS3ReservedBase = static_cast<UINT32>(LowerMemorySize - mS3ReservedSize);
    LowerMemorySize = mS3ReservedBase;
  }
  UINT64 MemoryBase = 0;
  UINT64 MemorySize = 0;
  if (mPlatformBootMode == BOOT_ON_S3_RESUME) {
    MemoryBase = mS3ReservedBase;
    MemorySize = mS3ReservedSize;
  } else {
    UINT64 Pml4Entries = 1;
    UINT64 PdpEntries = 512;
    // One PDP entry maps 1 GiB and one PML4 entry 512 GiB, so up to 39 bits a single, partly
    // filled PDP table is enough.
    if (mPhysMemAddressWidth <= 39) {
      PdpEntries = 1ULL << (mPhysMemAddressWidth - 30);
      ASSERT(PdpEntries <= 0x200);
    } else {
      Pml4Entries = 1ULL << (mPhysMemAddressWidth - 39);
      ASSERT(Pml4Entries <= 0x200);
    }
    // One page directory for each PDP entry, one PDP table for each PML4 entry, and the PML4
    // itself. Width 36 gives 1 * (64 + 1) + 1 = 66 pages.
    const UINT64 TotalPages = Pml4Entries * (PdpEntries + 1) + 1;
    ASSERT(TotalPages <= 0x40201);
    const UINT64 PeiMemoryCap = TotalPages * 0x1000 + 0x4000000;
    DEBUG((DEBUG_INFO, "%a: mPhysMemAddressWidth=%d PeiMemoryCap=%u KB\n", "PublishPeiMemory", mPhysMemAddressWidth,
           static_cast<UINT32>(PeiMemoryCap >> 10)));
    // Below the firmware's fixed areas and the least PEI memory there is nothing to install.
    if (LowerMemorySize < kPeiMemoryFloor + kLeastPeiMemory) {
      // Adds the S3 area back, since the user sets the machine's whole RAM; the message rounds up
      // to a full MiB.
      const UINT64 Needed = kPeiMemoryFloor + kLeastPeiMemory + (CmosLowMemorySize() - LowerMemorySize);
      DEBUG((DEBUG_ERROR,
             "%a: 0x%Lx bytes of RAM below 4 GiB leave no room for PEI memory: give the machine at least "
             "%Lu MiB\n",
             "PublishPeiMemory", CmosLowMemorySize(), (Needed + 0xFFFFF) >> 20));
      ASSERT_TEXT(FALSE, "LowerMemorySize >= PeiMemoryFloor + LeastPeiMemory");
      return EFI_OUT_OF_RESOURCES;
    }
    if (LowerMemorySize - kPeiMemoryFloor <= PeiMemoryCap) {
      MemoryBase = kPeiMemoryFloor;
      MemorySize = LowerMemorySize - kPeiMemoryFloor;
    } else {
      MemoryBase = LowerMemorySize - PeiMemoryCap;
      MemorySize = PeiMemoryCap;
    }
  }
  ASSERT_TEXT(MemorySize > 0, "MemoryLength > 0");
  ASSERT_TEXT(MemorySize <= 0xFFFFFFFFFFFFFFFFULL - MemoryBase + 1,
              "MemoryLength <= (0xFFFFFFFFFFFFFFFFULL - MemoryBegin + 1)");
  // Repeats the assertion as a test, for builds in which a failed assertion does not stop. A
  // resume without an S3 area ends here.
  if (MemorySize == 0) return EFI_OUT_OF_RESOURCES;
  const EFI_PEI_SERVICES **Services = LoadPeiServicesPointer();
  EFI_STATUS Status = (*Services)->InstallPeiMemory(Services, MemoryBase, MemorySize);
  ASSERT_EFI_ERROR(Status);
  return Status;
}

}  // extern "C"
