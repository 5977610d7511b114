// The SMBIOS field decoders: a value's text from a table, the texts of a value's set bits, and
// the named decoders that several structure types share.
#include "Debug1Strings.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/debug-editors/debug1/SmbiosView.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// The 8-bit processor families: the text is a Debug1 string (Id) or a plain text.
struct SMBIOS_FAMILY_TEXT {
  UINT8 Value;
  // 0 means that the row has no string id and Text is used.
  UINT16 Id;
  // Null where Id is set. The text carries its own line end, because PrintProcessorFamily prints
  // it unchanged.
  const CHAR16 *Text;
};
// Scanned from the top by PrintProcessorFamily. Values may be left out, as 0x16 is; they get the
// fallback string. Two values may share a string, as 0xC1 and 0xC3 do.
constinit const SMBIOS_FAMILY_TEXT mProcessorFamilies[] = {
    {0x01, 0xDE, nullptr},
    {0x02, 0xDF, nullptr},
    {0x03, 0xE0, nullptr},
    {0x04, 0xE1, nullptr},
    {0x05, 0xE2, nullptr},
    {0x06, 0xE3, nullptr},
    {0x07, 0xE4, nullptr},
    {0x08, 0xE5, nullptr},
    {0x09, 0xE6, nullptr},
    {0x0A, 0xE7, nullptr},
    {0x0B, 0xE8, nullptr},
    {0x0C, 0xE9, nullptr},
    {0x0D, 0xEA, nullptr},
    {0x0E, 0xEB, nullptr},
    {0x0F, 0xEC, nullptr},
    {0x10, 0xED, nullptr},
    {0x11, 0xEE, nullptr},
    {0x12, 0xEF, nullptr},
    {0x13, 0xF0, nullptr},
    {0x14, 0xF1, nullptr},
    {0x15, 0xF2, nullptr},
    {0x18, 0xF3, nullptr},
    {0x19, 0xF4, nullptr},
    {0x1A, 0xF5, nullptr},
    {0x1B, 0xF6, nullptr},
    {0x1C, 0xF7, nullptr},
    {0x1D, 0xF8, nullptr},
    {0x1E, 0xF9, nullptr},
    {0x1F, 0xFA, nullptr},
    {0x20, 0xFB, nullptr},
    {0x21, 0xFC, nullptr},
    {0x22, 0xFD, nullptr},
    {0x23, 0xFE, nullptr},
    {0x24, 0xFF, nullptr},
    {0x25, 0x100, nullptr},
    {0x26, 0x101, nullptr},
    {0x27, 0x102, nullptr},
    {0x28, 0x103, nullptr},
    {0x29, 0x104, nullptr},
    {0x2A, 0x105, nullptr},
    {0x2B, 0x106, nullptr},
    {0x2C, 0x107, nullptr},
    {0x2D, 0x108, nullptr},
    {0x2E, 0x109, nullptr},
    {0x2F, 0x10A, nullptr},
    {0x30, 0, u"Alpha\n"},
    {0x31, 0, u"Alpha 21064\n"},
    {0x32, 0, u"Alpha 21066\n"},
    {0x33, 0, u"Alpha 21164\n"},
    {0x34, 0, u"Alpha 21164PC\n"},
    {0x35, 0, u"Alpha 21164a\n"},
    {0x36, 0, u"Alpha 21264\n"},
    {0x37, 0, u"Alpha 21364\n"},
    {0x38, 0, u"Turion II Ultra Dual-Core Mobile M\n"},
    {0x39, 0, u"Turion II Dual-Core Mobile M\n"},
    {0x3A, 0, u"Athlon II Dual-Core M\n"},
    {0x3B, 0, u"Opteron 6100\n"},
    {0x3C, 0, u"Opteron 4100\n"},
    {0x3D, 0, u"Opteron 6200\n"},
    {0x3E, 0, u"Opteron 4200\n"},
    {0x3F, 0, u"FX\n"},
    {0x40, 0, u"MIPS\n"},
    {0x41, 0, u"MIPS R4000\n"},
    {0x42, 0, u"MIPS R4200\n"},
    {0x43, 0, u"MIPS R4400\n"},
    {0x44, 0, u"MIPS R4600\n"},
    {0x45, 0, u"MIPS R10000\n"},
    {0x46, 0, u"C-Series\n"},
    {0x47, 0, u"E-Series\n"},
    {0x48, 0, u"A-Series\n"},
    {0x49, 0, u"G-Series\n"},
    {0x4A, 0, u"Z-Series\n"},
    {0x4B, 0, u"R-Series\n"},
    {0x4C, 0, u"Opteron 4300\n"},
    {0x4D, 0, u"Opteron 6300\n"},
    {0x4E, 0, u"Opteron 3300\n"},
    {0x4F, 0, u"FirePro\n"},
    {0x50, 0, u"SPARC\n"},
    {0x51, 0, u"SuperSPARC\n"},
    {0x52, 0, u"MicroSPARC II\n"},
    {0x53, 0, u"MicroSPARC IIep\n"},
    {0x54, 0, u"UltraSPARC\n"},
    {0x55, 0, u"UltraSPARC II\n"},
    {0x56, 0, u"UltraSPARC IIi\n"},
    {0x57, 0, u"UltraSPARC III\n"},
    {0x58, 0, u"UltraSPARC IIIi\n"},
    {0x60, 0, u"68040\n"},
    {0x61, 0, u"68xxx\n"},
    {0x62, 0, u"68000\n"},
    {0x63, 0, u"68010\n"},
    {0x64, 0, u"68020\n"},
    {0x65, 0, u"68030\n"},
    {0x66, 0, u"Athlon X4\n"},
    {0x67, 0, u"Opteron X1000\n"},
    {0x68, 0, u"Opteron X2000\n"},
    {0x69, 0, u"Opteron A-Series\n"},
    {0x6A, 0, u"Opteron X3000\n"},
    {0x6B, 0, u"Zen\n"},
    {0x70, 0, u"Hobbit\n"},
    {0x78, 0, u"Crusoe TM5000\n"},
    {0x79, 0, u"Crusoe TM3000\n"},
    {0x7A, 0, u"Efficeon TM8000\n"},
    {0x80, 0, u"Weitek\n"},
    {0x82, 0, u"Itanium\n"},
    {0x83, 0, u"Athlon 64\n"},
    {0x84, 0, u"Opteron\n"},
    {0x85, 0, u"Sempron\n"},
    {0x86, 0, u"Turion 64\n"},
    {0x87, 0, u"Dual-Core Opteron\n"},
    {0x88, 0, u"Athlon 64 X2\n"},
    {0x89, 0, u"Turion 64 X2\n"},
    {0x8A, 0, u"Quad-Core Opteron\n"},
    {0x8B, 0, u"Third-Generation Opteron\n"},
    {0x8C, 0, u"Phenom FX\n"},
    {0x8D, 0, u"Phenom X4\n"},
    {0x8E, 0, u"Phenom X2\n"},
    {0x8F, 0, u"Athlon X2\n"},
    {0x90, 0, u"PA-RISC\n"},
    {0x91, 0, u"PA-RISC 8500\n"},
    {0x92, 0, u"PA-RISC 8000\n"},
    {0x93, 0, u"PA-RISC 7300LC\n"},
    {0x94, 0, u"PA-RISC 7200\n"},
    {0x95, 0, u"PA-RISC 7100LC\n"},
    {0x96, 0, u"PA-RISC 7100\n"},
    {0xA0, 0, u"V30\n"},
    {0xA1, 0, u"Quad-Core Xeon 3200\n"},
    {0xA2, 0, u"Dual-Core Xeon 3000\n"},
    {0xA3, 0, u"Quad-Core Xeon 5300\n"},
    {0xA4, 0, u"Dual-Core Xeon 5100\n"},
    {0xA5, 0, u"Dual-Core Xeon 5000\n"},
    {0xA6, 0, u"Dual-Core Xeon LV\n"},
    {0xA7, 0, u"Dual-Core Xeon ULV\n"},
    {0xA8, 0, u"Dual-Core Xeon 7100\n"},
    {0xA9, 0, u"Quad-Core Xeon 5400\n"},
    {0xAA, 0, u"Quad-Core Xeon\n"},
    {0xAB, 0, u"Dual-Core Xeon 5200\n"},
    {0xAC, 0, u"Dual-Core Xeon 7200\n"},
    {0xAD, 0, u"Quad-Core Xeon 7300\n"},
    {0xAE, 0, u"Quad-Core Xeon 7400\n"},
    {0xAF, 0, u"Multi-Core Xeon 7400\n"},
    {0xB0, 0, u"Pentium III Xeon\n"},
    {0xB1, 0, u"Pentium III Speedstep\n"},
    {0xB2, 0, u"Pentium 4\n"},
    {0xB3, 0, u"Xeon\n"},
    {0xB4, 0, u"AS400\n"},
    {0xB5, 0, u"Xeon MP\n"},
    {0xB6, 0, u"Athlon XP\n"},
    {0xB7, 0, u"Athlon MP\n"},
    {0xB8, 0, u"Itanium 2\n"},
    {0xB9, 0, u"Pentium M\n"},
    {0xBA, 0, u"Celeron D\n"},
    {0xBB, 0, u"Pentium D\n"},
    {0xBC, 0, u"Pentium EE\n"},
    {0xBD, 0, u"Core Solo\n"},
    {0xBF, 0, u"Core 2 Duo\n"},
    {0xC0, 0, u"Core 2 Solo\n"},
    {0xC1, 0x10B, nullptr},
    {0xC2, 0x10C, nullptr},
    {0xC3, 0x10B, nullptr},
    {0xC4, 0x10D, nullptr},
    {0xC5, 0x10E, nullptr},
    {0xC6, 0x10F, nullptr},
    {0xC7, 0x110, nullptr},
    {0xC8, 0x111, nullptr},
    {0xC9, 0x112, nullptr},
    {0xCA, 0x113, nullptr},
    {0xCB, 0x114, nullptr},
    {0xCC, 0x115, nullptr},
    {0xCD, 0x116, nullptr},
    {0xCE, 0x117, nullptr},
    {0xCF, 0x118, nullptr},
    {0xD2, 0x119, nullptr},
    {0xD3, 0x11A, nullptr},
    {0xD4, 0x11B, nullptr},
    {0xD5, 0x11C, nullptr},
    {0xD6, 0x11D, nullptr},
    {0xD7, 0x11E, nullptr},
    {0xD8, 0x11F, nullptr},
    {0xDA, 0x120, nullptr},
    {0xDB, 0x121, nullptr},
    {0xDD, 0x122, nullptr},
    {0xDE, 0x123, nullptr},
    {0xDF, 0x124, nullptr},
    {0xE0, 0x125, nullptr},
    {0xE4, 0x126, nullptr},
    {0xE5, 0x127, nullptr},
    {0xE6, 0x128, nullptr},
    {0xE7, 0x129, nullptr},
    {0xE8, 0x12A, nullptr},
    {0xE9, 0x12B, nullptr},
    {0xEA, 0x12C, nullptr},
    {0xEB, 0x12D, nullptr},
    {0xEC, 0x12E, nullptr},
    {0xED, 0x12F, nullptr},
    {0xEE, 0, u"Six-Core Opteron\n"},
    {0xEF, 0, u"Sempron M\n"},
    {0xFA, 0, u"i860\n"},
    {0xFB, 0, u"i960\n"},
};

// These keys start at 0x100 and so do not fit the UINT8 key of LookupSmbiosValueText;
// PrintProcessorFamily2 compares them itself. The texts therefore include the line end which that
// lookup would otherwise add.
constinit const SMBIOS_TEXT_ENTRY mProcessorFamilies2[] = {
    {0x100, u"ARMv7\n"}, {0x101, u"ARMv8\n"},     {0x104, u"SH-3\n"}, {0x105, u"SH-4\n"},
    {0x118, u"ARM\n"},   {0x119, u"StrongARM\n"}, {0x12C, u"6x86\n"}, {0x12D, u"MediaGX\n"},
    {0x12E, u"MII\n"},   {0x140, u"WinChip\n"},   {0x15E, u"DSP\n"},  {0x1F4, u"Video Processor\n"},
};

// The position -1, -1 continues at the cursor, so pieces join up on one line. Text is passed as
// the format string, so a table text must not contain a percent sign.
VOID PrintText(const CHAR16 *Text) { ShellLibPrintAt(-1, -1, Text); }

// A named value decoder: its label, then the raw value or its text.
VOID PrintNamedValue(UINTN Id, UINT8 Value, const SMBIOS_TEXT_ENTRY *Table, UINTN Count, UINT8 Level) {
  CmdLibPrint(Id);
  // The label is already printed, so this level shows the label alone. The test stands before the
  // next one, which would otherwise print the raw value for a SHOW_NONE that lies below
  // SHOW_NORMAL.
  if (Level == SHOW_NONE) {
    return;
  }
  if (Level <= SHOW_NORMAL) {
    ShellLibPrintAt(-1, -1, u"0x%x\n", Value);
    return;
  }
  CHAR16 Buffer[SMBIOS_VALUE_TEXT_SIZE];
  MemZero(Buffer, sizeof(Buffer));
  // The result can be ignored: a value that is not in the table leaves "Undefined Value" in the
  // buffer, so there is text to print either way.
  LookupSmbiosValueText(Table, Count, Value, Buffer);
  PrintText(Buffer);
}

// The flag counterpart of PrintNamedValue, with the same three levels; above SHOW_NORMAL each set
// bit is named instead of the value as a whole. Value is 32 bits wide so that 8-bit and 16-bit
// fields fit and their missing upper bits count as clear.
VOID PrintNamedFlags(UINTN Id, UINT32 Value, const SMBIOS_TEXT_ENTRY *Table, UINTN Count, UINT8 Level) {
  CmdLibPrint(Id);
  if (Level == SHOW_NONE) {
    return;
  }
  if (Level <= SHOW_NORMAL) {
    ShellLibPrintAt(-1, -1, u"0x%x\n", Value);
    return;
  }
  PrintSmbiosFlags(Table, Count, Value);
}

}  // namespace

extern "C" {

// Finds Key in a table whose entries are single values or ranges, and the first match wins. A
// range packs its first value in the low byte and its last in the high byte: 0xFF80 covers 0x80 to
// 0xFF, so Key 0x90 matches. A single value has a zero high byte, as 0x0003; written as 0x0303 it
// would match nothing. Buffer must hold SMBIOS_VALUE_TEXT_SIZE characters and is filled in either
// case.
UINT8 LookupSmbiosValueText(const SMBIOS_TEXT_ENTRY *Table, UINTN Count, UINT8 Key, CHAR16 *Buffer) {
  for (UINTN Index = 0; Index < Count; Index++) {
    const UINT8 Low = (UINT8)Table[Index].Key;
    const UINT8 High = (UINT8)(Table[Index].Key >> 8);
    if ((High > Low && Low <= Key && Key <= High) || (Table[Index].Key & 0xFFFF) == Key) {
      // A text of 65 characters or more is cut there and gets no line end.
      StrCopyNSafe(Buffer, SMBIOS_VALUE_TEXT_SIZE, Table[Index].Text, SMBIOS_VALUE_TEXT_SIZE - 1);
      if (StrLen(Buffer) < SMBIOS_VALUE_TEXT_SIZE - 1) {
        StrAppendSafe(Buffer, SMBIOS_VALUE_TEXT_SIZE, u"\n");
      }
      // A matched Key of 0xFF gives the same result as a miss, so the return value alone cannot
      // tell the two apart.
      return Key;
    }
  }
  StrCopySafe(Buffer, SMBIOS_VALUE_TEXT_SIZE, u"Undefined Value\n");
  return 0xFF;
}

// Prints the texts of the set bits in table order, joined by " | ", and then whatever no entry
// named. With entries for bits 0 and 1 only, 0x0B prints two texts and leaves 0x08 for the
// remainder string.
VOID PrintSmbiosFlags(const SMBIOS_TEXT_ENTRY *Table, UINTN Count, UINT32 Value) {
  BOOLEAN Printed = FALSE;
  for (UINTN Index = 0; Index < Count; Index++) {
    // An entry's Key is a bit number, not a mask. Keeping its low five bits holds the shift below
    // 32, where it is defined.
    const UINT32 Bit = 1u << (Table[Index].Key & 31);
    if ((Value & Bit) == 0) {
      continue;
    }
    if (Printed) {
      PrintText(u" | ");
    }
    PrintText(Table[Index].Text);
    Printed = TRUE;
    // What is left after the loop is exactly the bits without an entry. It also means that a
    // second entry for the same bit prints nothing.
    Value &= ~Bit;
  }
  // Reached with Value 0, and also when no set bit has an entry; in the second case the remainder
  // follows as well.
  if (!Printed) {
    CmdLibPrint(STR_SMBIOS_1B2);
  }
  if (Value != 0) {
    CmdLibPrint(STR_SMBIOS_1B3, Value);
  }
  PrintText(u"\n");
}

// PrintNamedValue has internal linkage, so other files reach it through this function, with a
// label and table of their choice.
VOID PrintSmbiosValue(UINTN Id, UINT8 Value, const SMBIOS_TEXT_ENTRY *Table, UINTN Count, UINT8 Level) {
  PrintNamedValue(Id, Value, Table, Count, Level);
}

// Gives other files the same access to PrintNamedFlags.
VOID PrintSmbiosFlagField(UINTN Id, UINT32 Value, const SMBIOS_TEXT_ENTRY *Table, UINTN Count, UINT8 Level) {
  PrintNamedFlags(Id, Value, Table, Count, Level);
}

// Each use defines one decoder. The table name is pasted together, so MemoryErrorTypeTable needs
// both gMemoryErrorTypeTable and gMemoryErrorTypeTableCount to exist. The macro is undefined again
// after the last use.
#define NAMED_VALUE(Function, Id, Table) \
  VOID Function(UINT8 Value, UINT8 Level) { PrintNamedValue(Id, Value, g##Table, g##Table##Count, Level); }
NAMED_VALUE(PrintMemoryErrorOperation, STR_SMBIOS_1E4, MemoryErrorOperationTable)
NAMED_VALUE(PrintMemoryErrorGranularity, STR_SMBIOS_1E3, MemoryErrorGranularityTable)
NAMED_VALUE(PrintMemoryErrorType, STR_SMBIOS_1E2, MemoryErrorTypeTable)
NAMED_VALUE(PrintEventLogDataFormatType, STR_SMBIOS_1D3, EventLogDataFormatTable)
NAMED_VALUE(PrintOnboardDeviceType, STR_SMBIOS_1D1, OnboardDeviceTypeTable)
NAMED_VALUE(PrintSystemSlotType, STR_SMBIOS_1CB, SystemSlotTypeTable)
NAMED_VALUE(PrintPortConnectorType, STR_SMBIOS_1C9, PortConnectorTypeTable)
NAMED_VALUE(PrintInterleaveSupport, STR_SMBIOS_1C0, InterleaveSupportTable)
NAMED_VALUE(PrintChassisState, STR_SMBIOS_1B9, ChassisStateTable)
#undef NAMED_VALUE

// The type's text in bits 6:0; bit 7 is the chassis lock.
VOID PrintChassisType(UINT8 Value, UINT8 Level) {
  CmdLibPrint(STR_SMBIOS_1B7);
  if (Level == SHOW_NONE) {
    return;
  }
  if (Level <= SHOW_NORMAL) {
    // The raw form shows the whole byte, lock bit included.
    ShellLibPrintAt(-1, -1, u"0x%x\n", Value);
    return;
  }
  CHAR16 Buffer[SMBIOS_VALUE_TEXT_SIZE];
  MemZero(Buffer, sizeof(Buffer));
  // The lock bit is masked off first: 0x83 is looked up as type 3, and the lock string follows
  // separately.
  LookupSmbiosValueText(gChassisTypeTable, gChassisTypeTableCount, Value & 0x7F, Buffer);
  PrintText(Buffer);
  if ((Value & 0x80) != 0) {
    CmdLibPrint(STR_SMBIOS_1B8);
  }
}

// The field is a set of bits rather than a code, so 0x0005 is decoded as bits 0 and 2.
VOID PrintMemoryModuleType(UINT16 Value, UINT8 Level) {
  PrintNamedFlags(STR_SMBIOS_1C3, Value, gMemoryModuleTypeTable, gMemoryModuleTypeTableCount, Level);
}

// Also a bit set: several capabilities can be reported at once.
VOID PrintErrorCorrectCapability(UINT8 Value, UINT8 Level) {
  PrintNamedFlags(STR_SMBIOS_1BF, Value, gErrorCorrectCapabilityTable, gErrorCorrectCapabilityTableCount, Level);
}

// Bits 6:0 hold a size exponent or one of three special codes, and bit 7 chooses the closing
// string. For 0x87 the exponent is 7, so the size is 1 << 7 = 128 MB, followed by STR_SMBIOS_159.
VOID PrintMemoryModuleSize(UINT8 Value, UINT8 Level) {
  CmdLibPrint(STR_SMBIOS_154);
  if (Level == SHOW_NONE) {
    return;
  }
  if (Level <= SHOW_NORMAL) {
    ShellLibPrintAt(-1, -1, u"0x%x\n", Value);
    return;
  }
  const UINT8 Size = Value & 0x7F;
  // The three codes must be caught before the shift: 0x7D & 31 is 29 and would print as a size of
  // 2^29 MB.
  if (Size == 0x7D) {
    CmdLibPrint(STR_SMBIOS_155);
  } else if (Size == 0x7E) {
    CmdLibPrint(STR_SMBIOS_156);
  } else if (Size == 0x7F) {
    CmdLibPrint(STR_SMBIOS_157);
  } else {
    // The size is 2^n MB; a 32-bit value holds n up to 31 (the processor's count, modulo 32).
    CmdLibPrint(STR_SMBIOS_158, 1u << (Size & 31));
  }
  // Printed after the special codes as well as after a size.
  CmdLibPrint((Value & 0x80) != 0 ? STR_SMBIOS_159 : STR_SMBIOS_15A);
}

// Prints the family text alone, with no label and no level, so the caller has to do both. A value
// without a row gets STR_SMBIOS_130.
VOID PrintProcessorFamily(UINT8 Value) {
  for (const SMBIOS_FAMILY_TEXT &Family : mProcessorFamilies) {
    if (Family.Value != Value) {
      continue;
    }
    // Id decides, because rows with an Id have a null Text.
    if (Family.Id != 0) {
      CmdLibPrint(Family.Id);
    } else {
      PrintText(Family.Text);
    }
    return;
  }
  CmdLibPrint(STR_SMBIOS_130);
}

// Compares all 16 bits. The table starts at 0x100, so a one-byte family passed here ends at the
// fallback string; such values belong to PrintProcessorFamily.
VOID PrintProcessorFamily2(UINT16 Value) {
  for (const SMBIOS_TEXT_ENTRY &Family : mProcessorFamilies2) {
    if (Family.Key == Value) {
      PrintText(Family.Text);
      return;
    }
  }
  CmdLibPrint(STR_SMBIOS_130);
}

// Sorts the value into ranges: 0 to 0x30 are looked up, 0x10000 to 0x1FFFF get STR_SMBIOS_1D9, and
// values with bit 31 set get STR_SMBIOS_1D7. The two gaps, 0x31 to 0xFFFF and 0x20000 to
// 0x7FFFFFFF, share STR_SMBIOS_1D8.
VOID PrintSystemManagementType(UINT32 Value) {
  CmdLibPrint(STR_SMBIOS_1D6);
  // Has to come first, since every value with bit 31 set is also above 0x1FFFF and would be taken
  // by the next test.
  if ((Value & 0x80000000u) != 0) {
    CmdLibPrint(STR_SMBIOS_1D7);
  } else if (Value > 0x1FFFF) {
    CmdLibPrint(STR_SMBIOS_1D8);
  } else if (Value >= 0x10000) {
    CmdLibPrint(STR_SMBIOS_1D9);
  } else if (Value > 0x30) {
    CmdLibPrint(STR_SMBIOS_1D8);
  } else {
    CHAR16 Buffer[SMBIOS_VALUE_TEXT_SIZE];
    MemZero(Buffer, sizeof(Buffer));
    // The value is at most 0x30 here, so the cast to UINT8 loses nothing.
    LookupSmbiosValueText(gSystemManagementTypeTable, gSystemManagementTypeTableCount, (UINT8)Value, Buffer);
    PrintText(Buffer);
  }
}

// Prints no label. A type that the table does not name comes out as "Undefined Value".
VOID PrintStructureTypeText(UINT8 Type) {
  CHAR16 Buffer[SMBIOS_VALUE_TEXT_SIZE];
  MemZero(Buffer, sizeof(Buffer));
  LookupSmbiosValueText(gStructureTypeTable, gStructureTypeTableCount, Type, Buffer);
  PrintText(Buffer);
}

}  // extern "C"
