// smbiosview's pieces, private to the Debug1 commands: one SMBIOS structure read in place (fields
// past its formatted area read as 0, strings only inside its string set), the walk over a table
// by handle, the structure printer and the field decoders it shares between structure types.
//
//   SMBIOS_VIEW_TABLE Table = {Start, Size, 3, 2};
//   SMBIOS_VIEW_STRUCTURE Structure;
//   UINT16 Handle = FirstHandle;
//   if (SmbiosFindStructure (&Table, &Handle, &Structure) == 0) {   // Handle moves to the next one
//     PrintSmbiosStructure (&Structure, SHOW_DETAIL);
//   }
#pragma once

#include "Protocol/Smbios.h"
#include "Uefi/Uefi.h"

// Show levels.
#define SHOW_NONE 0
#define SHOW_OUTLINE 1
#define SHOW_NORMAL 2
#define SHOW_DETAIL 3
#define SHOW_ALL 4

// A structure table: Size bytes from Start, and the SMBIOS version of its entry point.
struct SMBIOS_VIEW_TABLE {
  const UINT8 *Start;
  UINT32 Size;
  UINT8 Major;
  UINT8 Minor;
};

// One structure of a table: Size bytes (formatted area of Length bytes, string set, closing zero).
struct SMBIOS_VIEW_STRUCTURE {
  const UINT8 *Data;
  UINT32 Size;
  UINT8 Length;
  UINT8 Major;  // the table's version, for the printer's version tests
  UINT8 Minor;
};

// {key, text} rows of the decoders' tables. In a value table Key's low byte is Low and its high
// byte High: High > Low makes the row a range Low..High, else it matches the 16-bit key as it is.
// In a flag table Key is a bit number.
struct SMBIOS_TEXT_ENTRY {
  UINT32 Key;
  const CHAR16 *Text;
};

// Characters of a decoded value's text buffer.
#define SMBIOS_VALUE_TEXT_SIZE 66

extern "C" {

// Fields of a structure, little-endian; bytes at or past the formatted area read as 0.
UINT8 SmbiosRead8(const SMBIOS_VIEW_STRUCTURE *Structure, UINTN Offset);
UINT16 SmbiosRead16(const SMBIOS_VIEW_STRUCTURE *Structure, UINTN Offset);
UINT32 SmbiosRead32(const SMBIOS_VIEW_STRUCTURE *Structure, UINTN Offset);
UINT64 SmbiosRead64(const SMBIOS_VIEW_STRUCTURE *Structure, UINTN Offset);
// String Number (from 1) of the string set; NULL for 0 or a number past the set. An empty set
// gives "" for string 1.
const CHAR8 *SmbiosStringByNumber(const SMBIOS_VIEW_STRUCTURE *Structure, UINTN Number);
// Number of strings in the set.
UINTN SmbiosStringCount(const SMBIOS_VIEW_STRUCTURE *Structure);

// The structure at Offset of Table: FALSE when it is not whole inside the table (fewer than 4
// bytes, a length below 4, a formatted area or string set that does not end inside).
BOOLEAN SmbiosStructureAt(const SMBIOS_VIEW_TABLE *Table, UINT32 Offset, SMBIOS_VIEW_STRUCTURE *Structure);
// The first structure with *Handle, walking from the table's start up to the first structure
// that is not whole: 0 with *Structure and *Handle = the next structure's handle (0xFFFF after
// the last); 0x83 when none has it (*Handle = 0xFFFF). *Handle 0xFFFF: *Handle = the first
// structure's handle and 0x83.
UINT8 SmbiosFindStructure(const SMBIOS_VIEW_TABLE *Table, UINT16 *Handle, SMBIOS_VIEW_STRUCTURE *Structure);
// Handle of the table's first structure (0xFFFF for a table too short to hold one).
UINT16 SmbiosFirstHandle(const SMBIOS_VIEW_TABLE *Table);

// The printer's field lines (labels are ASCII): "Label: <string n>", "Label: 0x<hex>",
// "Label: <decimal>", and a hex dump of Size bytes at Offset (only those inside the formatted
// area).
VOID SmbiosPrintString(const SMBIOS_VIEW_STRUCTURE *Structure, UINTN Offset, const CHAR8 *Label);
VOID SmbiosPrintHex(const SMBIOS_VIEW_STRUCTURE *Structure, UINTN Offset, UINTN Width, const CHAR8 *Label);
VOID SmbiosPrintDecimal(const SMBIOS_VIEW_STRUCTURE *Structure, UINTN Offset, UINTN Width, const CHAR8 *Label);
VOID SmbiosPrintDump(const SMBIOS_VIEW_STRUCTURE *Structure, const CHAR8 *Label, UINTN Offset, UINTN Size);
// The table's version is Major.Minor or later.
BOOLEAN SmbiosVersionAtLeast(const SMBIOS_VIEW_STRUCTURE *Structure, UINT8 Major, UINT8 Minor);

// The structure printer: the type, length and handle lines, then (from SHOW_NORMAL on) the
// fields. EFI_UNSUPPORTED for a type 15 log that is not memory-mapped (levels 3 and 4).
EFI_STATUS PrintSmbiosStructure(const SMBIOS_VIEW_STRUCTURE *Structure, UINT8 Level);
// The parts of the printer by type group; FALSE for a type they do not know.
BOOLEAN PrintSmbiosTypes0To15(const SMBIOS_VIEW_STRUCTURE *Structure, UINT8 Level, EFI_STATUS *Status);
EFI_STATUS PrintSmbiosEventLog(const SMBIOS_VIEW_STRUCTURE *Structure, UINT8 Level);
BOOLEAN PrintSmbiosTypes16To43(const SMBIOS_VIEW_STRUCTURE *Structure, UINT8 Level);

// Decoders.
UINT8 LookupSmbiosValueText(const SMBIOS_TEXT_ENTRY *Table, UINTN Count, UINT8 Key, CHAR16 *Buffer);
VOID PrintSmbiosFlags(const SMBIOS_TEXT_ENTRY *Table, UINTN Count, UINT32 Value);
// The level rule of an inline decoder: label Id, then at level 2 the raw value, at levels 3 and
// 4 the value's text in Table (PrintSmbiosValue) or its set bits (PrintSmbiosFlagField).
VOID PrintSmbiosValue(UINTN Id, UINT8 Value, const SMBIOS_TEXT_ENTRY *Table, UINTN Count, UINT8 Level);
VOID PrintSmbiosFlagField(UINTN Id, UINT32 Value, const SMBIOS_TEXT_ENTRY *Table, UINTN Count, UINT8 Level);
VOID PrintMemoryErrorOperation(UINT8 Value, UINT8 Level);
VOID PrintMemoryErrorGranularity(UINT8 Value, UINT8 Level);
VOID PrintMemoryErrorType(UINT8 Value, UINT8 Level);
VOID PrintEventLogDataFormatType(UINT8 Value, UINT8 Level);
VOID PrintOnboardDeviceType(UINT8 Value, UINT8 Level);
VOID PrintSystemSlotType(UINT8 Value, UINT8 Level);
VOID PrintPortConnectorType(UINT8 Value, UINT8 Level);
VOID PrintInterleaveSupport(UINT8 Value, UINT8 Level);
VOID PrintChassisState(UINT8 Value, UINT8 Level);
VOID PrintChassisType(UINT8 Value, UINT8 Level);
VOID PrintMemoryModuleType(UINT16 Value, UINT8 Level);
VOID PrintErrorCorrectCapability(UINT8 Value, UINT8 Level);
VOID PrintMemoryModuleSize(UINT8 Value, UINT8 Level);
VOID PrintProcessorFamily(UINT8 Value);
VOID PrintProcessorFamily2(UINT16 Value);
VOID PrintSystemManagementType(UINT32 Value);
VOID PrintStructureTypeText(UINT8 Type);

}  // extern "C"

// The decoders' tables (SmbiosValueTables.cpp), with their row counts.
#define SMBIOS_TABLE(Name)                  \
  extern const SMBIOS_TEXT_ENTRY g##Name[]; \
  extern const UINTN g##Name##Count;
SMBIOS_TABLE(StructureTypeTable)
SMBIOS_TABLE(SystemWakeupTypeTable)
SMBIOS_TABLE(BaseBoardFeatureTable)
SMBIOS_TABLE(BaseBoardTypeTable)
SMBIOS_TABLE(ChassisSecurityTable)
SMBIOS_TABLE(ProcessorTypeTable)
SMBIOS_TABLE(ProcessorUpgradeTable)
SMBIOS_TABLE(ProcessorCharacteristicsTable)
SMBIOS_TABLE(ErrorDetectMethodTable)
SMBIOS_TABLE(MemorySpeedTable)
SMBIOS_TABLE(ModuleVoltageTable)
SMBIOS_TABLE(ModuleErrorStatusTable)
SMBIOS_TABLE(SramTypeTable)
SMBIOS_TABLE(CacheErrorCorrectionTable)
SMBIOS_TABLE(SystemCacheTypeTable)
SMBIOS_TABLE(CacheAssociativityTable)
SMBIOS_TABLE(PortTypeTable)
SMBIOS_TABLE(SlotDataBusWidthTable)
SMBIOS_TABLE(SlotCurrentUsageTable)
SMBIOS_TABLE(SlotLengthTable)
SMBIOS_TABLE(SlotCharacteristics1Table)
SMBIOS_TABLE(SlotCharacteristics2Table)
SMBIOS_TABLE(EventLogTypeTable)
SMBIOS_TABLE(PostResultsFirstTable)
SMBIOS_TABLE(PostResultsSecondTable)
SMBIOS_TABLE(MemoryArrayLocationTable)
SMBIOS_TABLE(MemoryArrayUseTable)
SMBIOS_TABLE(MemoryArrayEccTable)
SMBIOS_TABLE(MemoryFormFactorTable)
SMBIOS_TABLE(MemoryDeviceTypeTable)
SMBIOS_TABLE(MemoryTypeDetailTable)
SMBIOS_TABLE(MemoryTechnologyTable)
SMBIOS_TABLE(MemoryOperatingModeTable)
SMBIOS_TABLE(PointingDeviceTypeTable)
SMBIOS_TABLE(PointingDeviceInterfaceTable)
SMBIOS_TABLE(BatteryChemistryTable)
SMBIOS_TABLE(ProbeStatusTable)
SMBIOS_TABLE(ProbeLocationTable)
SMBIOS_TABLE(CoolingDeviceTypeTable)
SMBIOS_TABLE(ManagementDeviceTypeTable)
SMBIOS_TABLE(ManagementAddressTypeTable)
SMBIOS_TABLE(MemoryChannelTypeTable)
SMBIOS_TABLE(IpmiInterfaceTypeTable)
SMBIOS_TABLE(HostInterfaceTypeTable)
SMBIOS_TABLE(MemoryErrorOperationTable)
SMBIOS_TABLE(MemoryErrorGranularityTable)
SMBIOS_TABLE(MemoryErrorTypeTable)
SMBIOS_TABLE(EventLogDataFormatTable)
SMBIOS_TABLE(OnboardDeviceTypeTable)
SMBIOS_TABLE(SystemSlotTypeTable)
SMBIOS_TABLE(PortConnectorTypeTable)
SMBIOS_TABLE(InterleaveSupportTable)
SMBIOS_TABLE(ChassisStateTable)
SMBIOS_TABLE(ChassisTypeTable)
SMBIOS_TABLE(MemoryModuleTypeTable)
SMBIOS_TABLE(ErrorCorrectCapabilityTable)
SMBIOS_TABLE(SystemManagementTypeTable)
#undef SMBIOS_TABLE
