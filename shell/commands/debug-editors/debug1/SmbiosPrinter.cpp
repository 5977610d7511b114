// The structure printer's frame and structure types 0 to 14; type 15 is in SmbiosEventLog.cpp,
// types 16 to 43 in SmbiosPrinterTypes16To43.cpp.
#include "Debug1Strings.h"
#include "shell/commands/debug-editors/debug1/SmbiosPrinterFrame.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// The messages of bits First.. of Value, one id each from FirstId, for the set bits.
VOID PrintBitMessages(UINT64 Value, UINTN FirstBit, UINTN LastBit, UINTN FirstId) {
  for (UINTN Bit = FirstBit; Bit <= LastBit; Bit++) {
    if ((Value >> Bit) & 1) {
      // The ids must be consecutive and in bit order, because the id is computed from the distance
      // to FirstBit. With FirstBit 2, bit 5 takes the id three after FirstId.
      CmdLibPrint(FirstId + Bit - FirstBit);
    }
  }
}

// Type 0. The fields up to 0x11 are printed without a length test; the later ones depend on
// Length, and some also on the table version. At SHOW_NORMAL a bit field is one raw hex line, at
// the other levels each set bit that has a message prints it.
VOID PrintBiosInformation(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_S(0x04, "Vendor");
  FIELD_S(0x05, "BiosVersion");
  FIELD_H16(0x06, "BiosSegment");
  FIELD_S(0x08, "BiosReleaseDate");
  // The byte holds the number of 64K blocks less one: 0x0F gives 64 * 16 = 1024.
  CmdLibPrint(STR_SMBIOS_1B0, 64 * (BYTE_AT(0x09) + 1));
  const UINT64 Characteristics = QWORD_AT(0x0A);
  CmdLibPrint(STR_SMBIOS_AB);
  if (Level == SHOW_NORMAL) {
    ShellLibPrintAt(-1, -1, u"0x%lx\n", Characteristics);
  } else {
    // Bits 0 and 1 share one text.
    PrintBitMessages(Characteristics, 0, 0, STR_SMBIOS_AC);
    PrintBitMessages(Characteristics, 1, 1, STR_SMBIOS_AC);
    PrintBitMessages(Characteristics, 2, 31, STR_SMBIOS_AD);
    // The messages above end at bit 31. These two lines come out whatever the higher bits hold.
    CmdLibPrint(STR_SMBIOS_CB);
    CmdLibPrint(STR_SMBIOS_CC);
  }
  if (LENGTH_ABOVE(0x12)) {
    CmdLibPrint(STR_SMBIOS_CD);
    if (Level == SHOW_NORMAL) {
      RAW_LINE(BYTE_AT(0x12));
    } else {
      PrintBitMessages(BYTE_AT(0x12), 0, 7, STR_SMBIOS_CE);
    }
  }
  if (LENGTH_ABOVE(0x13)) {
    const UINT8 Byte2 = BYTE_AT(0x13);
    CmdLibPrint(STR_SMBIOS_D6);
    if (Level == SHOW_NORMAL) {
      RAW_LINE(Byte2);
    } else {
      PrintBitMessages(Byte2, 0, 1, STR_SMBIOS_D7);
      // A bit is named only if the table's version defines it. In an older table the same bit is
      // still reserved, so its message would claim a feature the firmware never declared.
      if (VERSION_AT_LEAST(2, 4)) {
        PrintBitMessages(Byte2, 2, 2, STR_SMBIOS_D9);
      }
      if (VERSION_AT_LEAST(2, 7)) {
        PrintBitMessages(Byte2, 3, 4, STR_SMBIOS_DA);
      }
      // The argument is the first bit without a message: 2 by default, 3 from version 2.4, 5 from
      // 2.7. The newest version is tested first because a 2.7 table also passes the 2.4 test. Keep
      // it in step with the bit ranges above.
      CmdLibPrint(STR_SMBIOS_DC, VERSION_AT_LEAST(2, 7) ? 5 : VERSION_AT_LEAST(2, 4) ? 3 : 2);
    }
  }
  // The test on 0x14 stands for the whole group of four bytes up to 0x17.
  if (VERSION_AT_LEAST(2, 4) && LENGTH_ABOVE(0x14)) {
    FIELD_D8(0x14, "SystemBiosMajorRelease");
    FIELD_D8(0x15, "SystemBiosMinorRelease");
    FIELD_D8(0x16, "EmbeddedControllerFirmwareMajorRelease");
    FIELD_D8(0x17, "EmbeddedControllerFirmwareMinorRelease");
  }
  if (VERSION_AT_LEAST(3, 1) && LENGTH_ABOVE(0x18)) {
    const UINT16 Extended = WORD_AT(0x18);
    // The low 14 bits are the size and the top two its unit: 0x0010 prints 16 with MB, 0x4010
    // prints 16 with GB.
    CmdLibPrint(STR_SMBIOS_1B1, Extended & 0x3FFF, (Extended >> 14) != 0 ? u"GB" : u"MB");
  }
}

// Type 1. The 16 Uuid bytes fill 0x08 to 0x17 and are dumped in stored order, so the wake-up byte
// follows at 0x18. The last two strings need both version 2.4 and a structure long enough to hold
// them.
VOID PrintSystemInformation(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_S(0x04, "Manufacturer");
  FIELD_S(0x05, "ProductName");
  FIELD_S(0x06, "Version");
  FIELD_S(0x07, "SerialNumber");
  FIELD_DUMP("Uuid", 0x08, 16);
  FIELD_V(STR_SMBIOS_1B4, BYTE_AT(0x18), SystemWakeupTypeTable);
  if (VERSION_AT_LEAST(2, 4) && LENGTH_ABOVE(0x19)) {
    FIELD_S(0x19, "SKUNumber");
    FIELD_S(0x1A, "Family");
  }
}

VOID PrintBaseBoard(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_S(0x04, "Manufacturer");
  FIELD_S(0x05, "ProductName");
  FIELD_S(0x06, "Version");
  FIELD_S(0x07, "SerialNumber");
  // A short board structure may end after the serial number. Everything below lies at 0x08 or
  // later, so one test ends the whole list.
  if (!LENGTH_ABOVE(8)) {
    return;
  }
  FIELD_S(0x08, "AssetTag");
  FIELD_F(STR_SMBIOS_1B5, BYTE_AT(0x09), BaseBoardFeatureTable);
  FIELD_S(0x0A, "LocationInChassis");
  FIELD_H16(0x0B, "ChassisHandle");
  FIELD_V(STR_SMBIOS_1B6, BYTE_AT(0x0D), BaseBoardTypeTable);
}

// Type 3. The three state bytes at 0x09 to 0x0B share one decoder, so the message printed before
// each call is what tells them apart.
VOID PrintSystemEnclosure(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_S(0x04, "Manufacturer");
  FIELD_D8(0x05, "Type");
  PrintChassisType(BYTE_AT(0x05), Level);
  FIELD_S(0x06, "Version");
  FIELD_S(0x07, "SerialNumber");
  FIELD_S(0x08, "AssetTag");
  CmdLibPrint(STR_SMBIOS_93);
  PrintChassisState(BYTE_AT(0x09), Level);
  CmdLibPrint(STR_SMBIOS_94);
  PrintChassisState(BYTE_AT(0x0A), Level);
  CmdLibPrint(STR_SMBIOS_95);
  PrintChassisState(BYTE_AT(0x0B), Level);
  CmdLibPrint(STR_SMBIOS_96);
  FIELD_V(STR_SMBIOS_1BA, BYTE_AT(0x0C), ChassisSecurityTable);
  if (VERSION_AT_LEAST(2, 3)) {
    // Each field has its own length test, since a structure of a 2.3 table may stop between them.
    if (LENGTH_ABOVE(0x0D)) FIELD_DUMP("OemDefined", 0x0D, 4);
    if (LENGTH_ABOVE(0x11)) FIELD_D8(0x11, "Height");
    if (LENGTH_ABOVE(0x12)) FIELD_D8(0x12, "NumberofPowerCords");
  }
  if (VERSION_AT_LEAST(2, 7) && LENGTH_ABOVE(0x13)) {
    // The SKU number sits behind a variable list: 0x13 holds the record count and 0x14 the size of
    // one record. With 2 records of 3 bytes the offset is 0x15 + 6 = 0x1B. The offset comes from
    // the table's own bytes, so it is checked against Length before use.
    const UINTN SkuOffset = 0x15 + (UINTN)BYTE_AT(0x13) * BYTE_AT(0x14);
    if (LENGTH_ABOVE(SkuOffset)) {
      FIELD_S(SkuOffset, "SKUNumber");
    }
  }
}

// Type 4. Family, voltage and status each have a raw form for SHOW_NORMAL and a decoded one for
// the other levels. The serial number, core counts and wide core counts come in by version and
// length.
VOID PrintProcessor(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_S(0x04, "SocketDesignation");
  FIELD_V(STR_SMBIOS_1BB, BYTE_AT(0x05), ProcessorTypeTable);
  CmdLibPrint(STR_SMBIOS_DD);
  // The family byte has room for 256 values, and 0xFE says that the real family is the word at
  // 0x28. That word is used only if the version and the length allow it; otherwise the byte itself
  // is printed, 0xFE included.
  if (VERSION_AT_LEAST(2, 6) && LENGTH_ABOVE(0x28) && BYTE_AT(0x06) == 0xFE) {
    if (Level == SHOW_NORMAL) {
      RAW_LINE(WORD_AT(0x28));
    } else {
      PrintProcessorFamily2(WORD_AT(0x28));
    }
  } else if (Level == SHOW_NORMAL) {
    RAW_LINE(BYTE_AT(0x06));
  } else {
    PrintProcessorFamily(BYTE_AT(0x06));
  }
  FIELD_S(0x07, "ProcessorManufacture");
  FIELD_DUMP("ProcessorId", 0x08, 8);
  FIELD_S(0x10, "ProcessorVersion");

  const UINT8 Voltage = BYTE_AT(0x11);
  CmdLibPrint(STR_SMBIOS_131);
  if (Level == SHOW_NORMAL) {
    RAW_LINE(Voltage);
  } else if (Voltage & 0x80) {
    CmdLibPrint(STR_SMBIOS_132, Voltage - 0x80);
  } else {
    PrintBitMessages(Voltage, 0, 6, STR_SMBIOS_133);
  }
  FIELD_D16(0x12, "ExternalClock");
  FIELD_D16(0x14, "MaxSpeed");
  FIELD_D16(0x16, "CurrentSpeed");

  const UINT8 Status = BYTE_AT(0x18);
  CmdLibPrint(STR_SMBIOS_141);
  if (Level == SHOW_NORMAL) {
    RAW_LINE(Status);
  } else {
    // The chain reports one of the bits 7, 5, 4 and 3 at most, the highest one set. Bit 6 is left
    // out because it has its own meaning and is printed next.
    if (Status & 0x80) {
      CmdLibPrint(STR_SMBIOS_13A);
    } else if (Status & 0x20) {
      CmdLibPrint(STR_SMBIOS_138);
    } else if (Status & 0x10) {
      CmdLibPrint(STR_SMBIOS_137);
    } else if (Status & 0x08) {
      CmdLibPrint(STR_SMBIOS_136);
    }
    CmdLibPrint((Status & 0x40) ? STR_SMBIOS_142 : STR_SMBIOS_143);
    // The table has an entry for each value of the three low bits, so the index needs no range
    // check. Values 5 and 6 share one text.
    constexpr UINTN kStatusText[] = {STR_SMBIOS_DF,  STR_SMBIOS_144, STR_SMBIOS_145, STR_SMBIOS_146,
                                     STR_SMBIOS_147, STR_SMBIOS_149, STR_SMBIOS_149, STR_SMBIOS_148};
    CmdLibPrint(kStatusText[Status & 7]);
  }
  FIELD_V(STR_SMBIOS_1BC, BYTE_AT(0x19), ProcessorUpgradeTable);
  FIELD_H16(0x1A, "L1CacheHandle");
  FIELD_H16(0x1C, "L2CacheHandle");
  FIELD_H16(0x1E, "L3CacheHandle");
  if (VERSION_AT_LEAST(2, 3) && LENGTH_ABOVE(0x20)) {
    FIELD_S(0x20, "SerialNumber");
    FIELD_S(0x21, "AssetTag");
    FIELD_S(0x22, "PartNumber");
  }
  if (VERSION_AT_LEAST(2, 5)) {
    if (LENGTH_ABOVE(0x23)) {
      FIELD_D8(0x23, "CoreCount");
      FIELD_D8(0x24, "EnabledCoreCount");
      FIELD_D8(0x25, "ThreadCount");
      FIELD_F(STR_SMBIOS_1BD, WORD_AT(0x26), ProcessorCharacteristicsTable);
    }
    // The word-sized counts are for major version 3 and up. They are printed besides the
    // byte-sized ones above, not in place of them.
    if (St->Major > 2 && LENGTH_ABOVE(0x2A)) {
      FIELD_D16(0x2A, "CoreCount2");
      FIELD_D16(0x2C, "EnabledCoreCount2");
      FIELD_D16(0x2E, "ThreadCount2");
    }
  }
}

// Type 5. The slot count at 0x0E sets the length of the handle list at 0x0F, and with it the place
// of the last field, which follows the list.
VOID PrintMemoryController(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  const UINT8 Slots = BYTE_AT(0x0E);
  // The byte is a power of two: 5 gives 32. The mask keeps the shift below the 32 bits of the
  // operand, as a larger shift would be undefined.
  const UINT32 MaxSize = 1u << (BYTE_AT(0x08) & 31);
  FIELD_V(STR_SMBIOS_1BE, BYTE_AT(0x04), ErrorDetectMethodTable);
  PrintErrorCorrectCapability(BYTE_AT(0x05), Level);
  CmdLibPrint(STR_SMBIOS_97);
  PrintInterleaveSupport(BYTE_AT(0x06), Level);
  CmdLibPrint(STR_SMBIOS_98);
  PrintInterleaveSupport(BYTE_AT(0x07), Level);
  // One module of MaxSize: the line states it as MaxSize * 1.
  CmdLibPrint(STR_SMBIOS_14A);
  CmdLibPrint(STR_SMBIOS_14B, MaxSize, 1, MaxSize);
  // Adds the total over all slots: with a MaxSize of 32 and 4 slots the arguments are 32, 4 and
  // 128.
  if (Level >= SHOW_DETAIL) {
    CmdLibPrint(STR_SMBIOS_14C);
    CmdLibPrint(STR_SMBIOS_14B, MaxSize, Slots, MaxSize * Slots);
  }
  FIELD_F(STR_SMBIOS_1C1, WORD_AT(0x09), MemorySpeedTable);
  PrintMemoryModuleType(WORD_AT(0x0B), Level);
  FIELD_F(STR_SMBIOS_1C2, BYTE_AT(0x0D), ModuleVoltageTable);
  FIELD_D8(0x0E, "AssociatedMemorySlotNum");
  CmdLibPrint(STR_SMBIOS_14D, Slots);
  if (Level >= SHOW_DETAIL && Slots > 0) {
    CmdLibPrint(STR_SMBIOS_14E);
    // Only the handles the formatted area holds.
    const UINTN Fit = St->Length > 0x0F ? (St->Length - 0x0F) / 2 : 0;
    // The loop stops at the smaller of the slot count and Fit. With Length 0x17 there is room for
    // (0x17 - 0x0F) / 2 = 4 handles, even if Slots says more. Index starts at 1 for the printed
    // number, hence the Index - 1 in the offset.
    for (UINTN Index = 1; Index <= Slots && Index <= Fit; Index++) {
      CmdLibPrint(STR_SMBIOS_14F, Index, WORD_AT(0x0F + 2 * (Index - 1)));
    }
  }
  // This byte comes right after the last handle: with 4 slots at 0x0F + 8 = 0x17. The offset
  // follows the stated slot count, not the number of handles printed.
  PrintErrorCorrectCapability(BYTE_AT(0x0F + 2 * (UINTN)Slots), Level);
}

VOID PrintMemoryModule(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_S(0x04, "SocketDesignation");
  const UINT8 Banks = BYTE_AT(0x05);
  CmdLibPrint(STR_SMBIOS_150);
  if (Level == SHOW_NORMAL) {
    RAW_LINE(Banks);
  } else if ((Banks & 0x0F) == 0x0F) {
    CmdLibPrint(STR_SMBIOS_152, Banks >> 4, Banks >> 4);
  } else {
    CmdLibPrint(STR_SMBIOS_151, Banks >> 4, Banks & 0x0F, Banks >> 4, Banks & 0x0F);
  }
  FIELD_D8(0x06, "CurrentSpeed");
  PrintMemoryModuleType(WORD_AT(0x07), Level);
  CmdLibPrint(STR_SMBIOS_99);
  PrintMemoryModuleSize(BYTE_AT(0x09), Level);
  CmdLibPrint(STR_SMBIOS_9A);
  PrintMemoryModuleSize(BYTE_AT(0x0A), Level);
  FIELD_F(STR_SMBIOS_1C4, BYTE_AT(0x0B), ModuleErrorStatusTable);
}

// Type 7. The configuration word packs several small fields, which are taken apart only above the
// raw level. Worked example: 0x0181 gives mode 1, bit 7 set, location 0, bit 3 clear and cache
// level 2.
VOID PrintCache(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_S(0x04, "SocketDesignation");
  const UINT16 Configuration = WORD_AT(0x05);
  CmdLibPrint(STR_SMBIOS_163);
  if (Level == SHOW_NORMAL) {
    RAW_LINE(Configuration);
  } else {
    constexpr struct {
      UINT16 Bit;
      UINTN Id;
    } kReserved[] = {{15, STR_SMBIOS_140}, {14, STR_SMBIOS_13F}, {13, STR_SMBIOS_13E}, {12, STR_SMBIOS_13D},
                     {11, STR_SMBIOS_13C}, {10, STR_SMBIOS_13B}, {4, STR_SMBIOS_137}};
    // The table runs from the highest bit down and the loop ends at the first hit, so one message
    // at most is printed. The order of the entries therefore decides which bit is reported.
    for (const auto &Reserved : kReserved) {
      if ((Configuration >> Reserved.Bit) & 1) {
        CmdLibPrint(Reserved.Id);
        break;
      }
    }
    constexpr UINTN kMode[] = {STR_SMBIOS_164, STR_SMBIOS_165, STR_SMBIOS_166, STR_SMBIOS_DF};
    // Two bits give 0 to 3 and kMode has four entries, so no index can fall outside; the same
    // holds for kLocation below.
    CmdLibPrint(kMode[(Configuration >> 8) & 3]);
    CmdLibPrint((Configuration & 0x80) ? STR_SMBIOS_9A : STR_SMBIOS_188);
    constexpr UINTN kLocation[] = {STR_SMBIOS_167, STR_SMBIOS_168, STR_SMBIOS_149, STR_SMBIOS_DF};
    CmdLibPrint(kLocation[(Configuration >> 5) & 3]);
    CmdLibPrint((Configuration & 0x08) ? STR_SMBIOS_169 : STR_SMBIOS_16A);
    // The stored level counts from 0, the printed one from 1.
    CmdLibPrint(STR_SMBIOS_16B, (Configuration & 7) + 1);
  }
  FIELD_H16(0x07, "MaximumCacheSize");
  FIELD_H16(0x09, "InstalledSize");
  FIELD_H16(0x0B, "SupportedSRAMType");
  FIELD_H16(0x0D, "CurrentSRAMType");
  // The same word as the line before, this time decoded flag by flag.
  FIELD_F(STR_SMBIOS_1C5, WORD_AT(0x0D), SramTypeTable);
  FIELD_H8(0x0F, "CacheSpeed");
  FIELD_V(STR_SMBIOS_1C6, BYTE_AT(0x10), CacheErrorCorrectionTable);
  FIELD_V(STR_SMBIOS_1C7, BYTE_AT(0x11), SystemCacheTypeTable);
  FIELD_V(STR_SMBIOS_1C8, BYTE_AT(0x12), CacheAssociativityTable);
  // Version 3.1 adds 32-bit sizes for caches too large for the 16-bit fields. Both forms are
  // printed when both are there.
  if (VERSION_AT_LEAST(3, 1) && LENGTH_ABOVE(0x13)) {
    FIELD_H32(0x13, "MaximumCacheSize2");
    FIELD_H32(0x17, "InstalledSize2");
  }
}

VOID PrintPortConnector(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_S(0x04, "InternalReferenceDesignator");
  ShellLibPrintAt(-1, -1, u"Internal ");
  PrintPortConnectorType(BYTE_AT(0x05), Level);
  FIELD_S(0x06, "ExternalReferenceDesignator");
  CmdLibPrint(STR_SMBIOS_9B);
  PrintPortConnectorType(BYTE_AT(0x07), Level);
  FIELD_V(STR_SMBIOS_1CA, BYTE_AT(0x08), PortTypeTable);
}

// What the slot id means depends on the slot type, so the type picks the message. Types 4 and 5
// accept ids 1 to 15 only and print a fixed message for others: type 4 with id 3 prints 3, with id
// 16 the fixed text.
VOID PrintSlotId(UINT8 SlotType, UINT16 SlotId) {
  switch (SlotType) {
    case 0x04:
    case 0x05:
      CmdLibPrint(SlotType == 0x04 ? STR_SMBIOS_15C : STR_SMBIOS_15F);
      if (SlotId >= 1 && SlotId <= 15) {
        CmdLibPrint(STR_SMBIOS_15D, SlotId);
      } else {
        CmdLibPrint(STR_SMBIOS_15E);
      }
      return;
    case 0x07:
      CmdLibPrint(STR_SMBIOS_160, SlotId);
      return;
    default:
      break;
  }
  // The types that print their id without a range check are in separate ranges, too wide for case
  // labels. A type between them, such as 0x0D, gets the message without an id.
  if (SlotType == 0x06 || (SlotType >= 0x0E && SlotType <= 0x12) || (SlotType >= 0xA5 && SlotType <= 0xB6)) {
    CmdLibPrint(STR_SMBIOS_161, SlotId);
  } else {
    CmdLibPrint(STR_SMBIOS_162);
  }
}

VOID PrintSystemSlots(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  const UINT8 SlotType = BYTE_AT(0x05);
  FIELD_S(0x04, "SlotDesignation");
  PrintSystemSlotType(SlotType, Level);
  FIELD_V(STR_SMBIOS_1CC, BYTE_AT(0x06), SlotDataBusWidthTable);
  FIELD_V(STR_SMBIOS_1CD, BYTE_AT(0x07), SlotCurrentUsageTable);
  FIELD_V(STR_SMBIOS_1CE, BYTE_AT(0x08), SlotLengthTable);
  PrintSystemSlotType(SlotType, Level);
  CmdLibPrint(STR_SMBIOS_15B);
  if (Level == SHOW_NORMAL) {
    RAW_LINE(WORD_AT(0x09));
  } else {
    PrintSlotId(SlotType, WORD_AT(0x09));
  }
  FIELD_F(STR_SMBIOS_1CF, BYTE_AT(0x0B), SlotCharacteristics1Table);
  FIELD_F(STR_SMBIOS_1D0, BYTE_AT(0x0C), SlotCharacteristics2Table);
  if (VERSION_AT_LEAST(2, 6) && LENGTH_ABOVE(0x0D)) {
    FIELD_H16(0x0D, "SegmentGroupNum");
    FIELD_H8(0x0F, "BusNum");
    FIELD_H8(0x10, "DevFuncNum");
  }
  if (VERSION_AT_LEAST(3, 2)) {
    if (LENGTH_ABOVE(0x11)) FIELD_D8(0x11, "DataBusWidth");
    if (LENGTH_ABOVE(0x12)) {
      FIELD_D8(0x12, "PeerGroupingCount");
      const UINTN Fit = St->Length > 0x13 ? (St->Length - 0x13) / 5 : 0;
      // Each peer group is 5 bytes: a word and three single bytes. The loop ends at the stated
      // count or at what Length holds, whichever is smaller. With Length 0x1D, Fit is (0x1D -
      // 0x13) / 5 = 2, and the second group starts at 0x18.
      for (UINTN Group = 1; Group <= BYTE_AT(0x12) && Group <= Fit; Group++) {
        const UINTN Record = 0x13 + 5 * (Group - 1);
        CmdLibPrint(STR_SMBIOS_9C, Group);
        CmdLibPrint(STR_SMBIOS_9D, WORD_AT(Record));
        CmdLibPrint(STR_SMBIOS_9E, BYTE_AT(Record + 2));
        CmdLibPrint(STR_SMBIOS_9F, BYTE_AT(Record + 3));
        CmdLibPrint(STR_SMBIOS_A0, BYTE_AT(Record + 4));
      }
    }
  }
}

VOID PrintOnBoardDevices(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  // Type 10 stores no device count. Length includes the 4-byte header, and each device takes two
  // bytes, kind and string number, so a Length of 8 means 2 devices.
  const UINTN Count = (St->Length - 4) / 2;
  for (UINTN Index = 0; Index < Count; Index++) {
    // Bit 7 is the enabled state and the low seven bits are the device type: 0x83 is type 3,
    // enabled. The state must be masked off before the type is looked up.
    const UINT8 Kind = BYTE_AT(4 + 2 * Index);
    ShellLibPrintAt(-1, -1, (Kind & 0x80) ? u"Device Enabled\n" : u"Device Disabled\n");
    PrintOnboardDeviceType(Kind & 0x7F, Level);
    CmdLibPrint(STR_SMBIOS_A1);
    ShellLibPrintAt(-1, -1, u"%a\n", SmbiosStringByNumber(St, BYTE_AT(5 + 2 * Index)));
  }
}

// Serves types 11 and 12, which share one layout: a count, with the texts in the string area.
// String numbers start at 1, so the loop runs from 1 up to and including the count.
VOID PrintStringList(const SMBIOS_VIEW_STRUCTURE *St) {
  FIELD_D8(0x04, "StringCount");
  for (UINTN Index = 1; Index <= BYTE_AT(0x04); Index++) {
    ShellLibPrintAt(-1, -1, u"%a\n", SmbiosStringByNumber(St, Index));
  }
}

VOID PrintBiosLanguage(const SMBIOS_VIEW_STRUCTURE *St) {
  FIELD_D8(0x04, "InstallableLanguages");
  FIELD_D8(0x05, "Flags");
  // The 15 reserved bytes cover 0x06 to 0x14, which puts the current language at 0x15.
  FIELD_DUMP("Reserved", 0x06, 15);
  FIELD_S(0x15, "CurrentLanguages");
}

VOID PrintGroupAssociations(const SMBIOS_VIEW_STRUCTURE *St) {
  // The number of members is not stored but follows from Length: 5 bytes come before the list and
  // each member takes 3, a type byte and a handle word. Length 11 gives 2 members. The test on 5
  // keeps the subtraction from going below zero.
  const UINTN Count = St->Length >= 5 ? (St->Length - 5) / 3 : 0;
  FIELD_S(0x04, "GroupName");
  for (UINTN Item = 1; Item <= Count; Item++) {
    const UINTN Record = 5 + 3 * (Item - 1);
    ShellLibPrintAt(-1, -1, u"ItemType %d: %d\n", Item, BYTE_AT(Record));
    ShellLibPrintAt(-1, -1, u"ItemHandle %d: %d\n", Item, WORD_AT(Record + 1));
  }
}

}  // namespace

extern "C" {

// Returns TRUE if the type was printed here and FALSE if the caller has to look elsewhere. Status
// is written for type 15 alone, so the caller must set it beforehand.
BOOLEAN PrintSmbiosTypes0To15(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level, EFI_STATUS *Status) {
  switch (St->Data[0]) {
    case 0:
      PrintBiosInformation(St, Level);
      break;
    case 1:
      PrintSystemInformation(St, Level);
      break;
    case 2:
      PrintBaseBoard(St, Level);
      break;
    case 3:
      PrintSystemEnclosure(St, Level);
      break;
    case 4:
      PrintProcessor(St, Level);
      break;
    case 5:
      PrintMemoryController(St, Level);
      break;
    case 6:
      PrintMemoryModule(St, Level);
      break;
    case 7:
      PrintCache(St, Level);
      break;
    case 8:
      PrintPortConnector(St, Level);
      break;
    case 9:
      PrintSystemSlots(St, Level);
      break;
    case 10:
      PrintOnBoardDevices(St, Level);
      break;
    case 11:
    case 12:
      PrintStringList(St);
      break;
    case 13:
      PrintBiosLanguage(St);
      break;
    case 14:
      PrintGroupAssociations(St);
      break;
    case 15:
      *Status = PrintSmbiosEventLog(St, Level);
      break;
    default:
      return FALSE;
  }
  return TRUE;
}

// Entry point for one structure. The type, length and handle lines come first at every level; the
// fields follow only above SHOW_OUTLINE. A type without a field list still succeeds, with a
// message in place of its fields.
EFI_STATUS PrintSmbiosStructure(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  CmdLibPrint(STR_SMBIOS_1F4);
  PrintStructureTypeText(St->Data[0]);
  CmdLibPrint(STR_SMBIOS_91, St->Length);
  // The handle is stored low byte first: bytes 0x34 and 0x12 give 0x1234.
  CmdLibPrint(STR_SMBIOS_92, (UINT16)(St->Data[2] | St->Data[3] << 8));
  if (Level <= SHOW_OUTLINE) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_SUCCESS;
  // The second printer runs only if the first one returned FALSE, so a structure is printed once.
  // Status stays EFI_SUCCESS unless the event log printer changed it.
  if (PrintSmbiosTypes0To15(St, Level, &Status) || PrintSmbiosTypes16To43(St, Level)) {
    return Status;
  }
  // Reached by types that neither printer knows. In SMBIOS, 126 marks an inactive structure and
  // 127 the end of the table; they carry no fields to list.
  switch (St->Data[0]) {
    case 126:
      CmdLibPrint(STR_SMBIOS_A8);
      break;
    case 127:
      CmdLibPrint(STR_SMBIOS_A9);
      break;
    default:
      CmdLibPrint(STR_SMBIOS_AA);
      break;
  }
  return EFI_SUCCESS;
}

}  // extern "C"
