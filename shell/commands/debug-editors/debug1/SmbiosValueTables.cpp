// The decoders' tables: SMBIOS enumerations and bit fields as {key, text} rows, in the order
// the lookups try them.
#include "shell/commands/debug-editors/debug1/SmbiosView.h"

// The tables are shared with the printer and the decoders by name (SmbiosView.h).
constinit const SMBIOS_TEXT_ENTRY gStructureTypeTable[] = {
    {0x0, u" BIOS Information"},
    {0x1, u" System Information"},
    {0x2, u" Base Board Information"},
    {0x3, u" System Enclosure"},
    {0x4, u" Processor Information"},
    {0x5, u" Memory Controller Information "},
    {0x6, u" Memory Module Information "},
    {0x7, u" Cache Information "},
    {0x8, u" Port Connector Information "},
    {0x9, u" System Slots "},
    {0xA, u" On Board Devices Information  "},
    {0xB, u" OEM Strings"},
    {0xC, u" System Configuration Options "},
    {0xD, u" BIOS Language Information  "},
    {0xE, u" Group Associations "},
    {0xF, u" System Event Log "},
    {0x10, u" Physical Memory Array "},
    {0x11, u" Memory Device "},
    {0x12, u" 32-bit Memory Error Information "},
    {0x13, u" Memory Array Mapped Address "},
    {0x14, u" Memory Device Mapped Address  "},
    {0x15, u" Built-in Pointing Device "},
    {0x16, u" Portable Battery "},
    {0x17, u" System Reset "},
    {0x18, u" Hardware Security "},
    {0x19, u" System Power Controls "},
    {0x1A, u" Voltage Probe "},
    {0x1B, u" Cooling Device "},
    {0x1C, u" Temperature Probe "},
    {0x1D, u" Electrical Current Probe "},
    {0x1E, u" Out-of-Band Remote Access  "},
    {0x1F, u" Boot Integrity Services (BIS) Entry Point"},
    {0x20, u" System Boot Information "},
    {0x21, u" 64-bit Memory Error Information "},
    {0x22, u" Management Device "},
    {0x23, u" Management Device Component "},
    {0x24, u" Management Device Threshold Data "},
    {0x25, u" Memory Channel "},
    {0x26, u" IPMI Device Information "},
    {0x27, u" System Power Supply"},
    {0x28, u" Additional Information"},
    {0x29, u" Onboard Devices Extended Information"},
    {0x2A, u" Management Controller Host Interface"},
    {0x2B, u" TPM Device"},
    {0x7E, u" Inactive"},
    {0x7F, u" End-of-Table "},
};
// This is a number of rows, not a limit on keys: 46 here, for 0x0 to 0x2B plus 0x7E and 0x7F. Key
// 0x7F therefore sits at index 45, and a structure type can't be used as an index. The bound comes
// from the initializer above, so a new row changes the count without a second edit.
constinit const UINTN gStructureTypeTableCount = sizeof(gStructureTypeTable) / sizeof(gStructureTypeTable[0]);
// Here 0 has a row of its own, "Reserved", and the keys run to 0x7 without a gap. A wake-up type
// of 0 is thus a known value with a text, unlike in the enumerations below that start at 1.
constinit const SMBIOS_TEXT_ENTRY gSystemWakeupTypeTable[] = {
    {0x0, u" Reserved"},   {0x1, u" Other"},      {0x2, u" Unknown"},      {0x3, u" APM Timer"},
    {0x4, u" Modem Ring"}, {0x5, u" LAN Remote"}, {0x6, u" Power Switch"}, {0x7, u" AC Power Restored"},
};
// A const at namespace scope has internal linkage unless an earlier declaration makes it extern,
// so the include of SmbiosView.h has to stay above the tables for other sources to share them by
// name. constinit makes the compiler reject an initializer that would have to run at startup, so
// rows and counts are in place before any constructor could read them.
constinit const UINTN gSystemWakeupTypeTableCount = sizeof(gSystemWakeupTypeTable) / sizeof(gSystemWakeupTypeTable[0]);
// The keys are bit numbers of the feature flags, not values of the byte. Flags of 0x09 have bits 0
// and 3 set and so stand for two rows, "Hosting board" and "Replaceable". Bits 5 to 7 have no row.
constinit const SMBIOS_TEXT_ENTRY gBaseBoardFeatureTable[] = {
    {0x0, u" Hosting board"}, {0x1, u" Requires at least one daughter board or auxiliary card"},
    {0x2, u" Removable"},     {0x3, u" Replaceable"},
    {0x4, u" Hot swappable"},
};
constinit const UINTN gBaseBoardFeatureTableCount = sizeof(gBaseBoardFeatureTable) / sizeof(gBaseBoardFeatureTable[0]);
// An enumeration from 0x1 to 0xD with no row for 0. Its first two rows are "Unknown" and then
// "Other", the reverse of gProcessorTypeTable and its like, so these two can't be copied from one
// table to another.
constinit const SMBIOS_TEXT_ENTRY gBaseBoardTypeTable[] = {
    {0x1, u" Unknown"},
    {0x2, u" Other"},
    {0x3, u" Server Blade"},
    {0x4, u" Connectivity Switch"},
    {0x5, u" System Management Module"},
    {0x6, u" Processor Module"},
    {0x7, u" I/O Module"},
    {0x8, u" Memory Module"},
    {0x9, u" Daughter board"},
    {0xA, u" Motherboard"},
    {0xB, u" Processor/Memory Module"},
    {0xC, u" Processor/IO Module"},
    {0xD, u" Interconnect Board"},
};
constinit const UINTN gBaseBoardTypeTableCount = sizeof(gBaseBoardTypeTable) / sizeof(gBaseBoardTypeTable[0]);
// "None" is the value 3, a state that the firmware reports. It differs from a field of 0, which
// has no row here and is also what SmbiosRead8 gives for a field outside the structure.
constinit const SMBIOS_TEXT_ENTRY gChassisSecurityTable[] = {
    {0x1, u" Other"},
    {0x2, u" Unknown"},
    {0x3, u" None"},
    {0x4, u" External interface locked out"},
    {0x5, u" External interface enabled"},
};
constinit const UINTN gChassisSecurityTableCount = sizeof(gChassisSecurityTable) / sizeof(gChassisSecurityTable[0]);
// The spaces around a text belong to it: one leads in all six rows, and "Video Processor " has one
// at its end too. Trimming them would change the printed line wherever the text is put straight
// after a label.
constinit const SMBIOS_TEXT_ENTRY gProcessorTypeTable[] = {
    {0x1, u" Other"},          {0x2, u" Unknown"},       {0x3, u" Central Processor"},
    {0x4, u" Math Processor"}, {0x5, u" DSP Processor"}, {0x6, u" Video Processor "},
};
constinit const UINTN gProcessorTypeTableCount = sizeof(gProcessorTypeTable) / sizeof(gProcessorTypeTable[0]);
// The keys run from 0x1 to 0x3C without a gap and follow the enumeration, not the socket numbers
// in the texts: 0x11 is Socket 940 and 0x12 is Socket 939. The texts have no leading space, unlike
// those of gProcessorTypeTable, so the two tables don't line up in print by themselves.
constinit const SMBIOS_TEXT_ENTRY gProcessorUpgradeTable[] = {
    {0x1, u"Other"},
    {0x2, u"Unknown"},
    {0x3, u"Daughter Board"},
    {0x4, u"ZIF Socket"},
    {0x5, u"Replaceable Piggy Back"},
    {0x6, u"None"},
    {0x7, u"LIF Socket"},
    {0x8, u"Slot 1"},
    {0x9, u"Slot 2"},
    {0xA, u"370-pin socket"},
    {0xB, u"Slot A"},
    {0xC, u"Slot M"},
    {0xD, u"Socket 423"},
    {0xE, u"Socket A"},
    {0xF, u"Socket 478"},
    {0x10, u"Socket 754"},
    {0x11, u"Socket 940"},
    {0x12, u"Socket 939"},
    {0x13, u"Socket mPGA604"},
    {0x14, u"Socket LGA771"},
    {0x15, u"Socket LGA775"},
    {0x16, u"Socket S1"},
    {0x17, u"Socket AM2"},
    {0x18, u"Socket F"},
    {0x19, u"Socket LGA1366"},
    {0x1A, u"Socket G34"},
    {0x1B, u"Socket AM3"},
    {0x1C, u"Socket C32"},
    {0x1D, u"Socket LGA1156"},
    {0x1E, u"Socket LGA1567"},
    {0x1F, u"Socket PGA988A"},
    {0x20, u"Socket BGA1288"},
    {0x21, u"Socket rPGA988B"},
    {0x22, u"Socket BGA1023"},
    {0x23, u"Socket BGA1224"},
    {0x24, u"Socket LGA1155"},
    {0x25, u"Socket LGA1356"},
    {0x26, u"Socket LGA2011"},
    {0x27, u"Socket FS1"},
    {0x28, u"Socket FS2"},
    {0x29, u"Socket FM1"},
    {0x2A, u"Socket FM2"},
    {0x2B, u"Socket LGA2011-3"},
    {0x2C, u"Socket LGA1356-3"},
    {0x2D, u"Socket LGA1150"},
    {0x2E, u"Socket BGA1168"},
    {0x2F, u"Socket BGA1234"},
    {0x30, u"Socket BGA1364"},
    {0x31, u"Socket AM4"},
    {0x32, u"Socket LGA1151"},
    {0x33, u"Socket BGA1356"},
    {0x34, u"Socket BGA1440"},
    {0x35, u"Socket BGA1515"},
    {0x36, u"Socket LGA3647-1"},
    {0x37, u"Socket SP3"},
    {0x38, u"Socket SP3r2"},
    {0x39, u"Socket LGA2066"},
    {0x3A, u"Socket BGA1392"},
    {0x3B, u"Socket BGA1510"},
    {0x3C, u"Socket BGA1528"},
};
// With keys that start at 1 and skip nothing, the count of 60 equals the last key, 0x3C, and a
// row's index is its key minus 1. That holds by the present rows alone; a row for a later value
// that leaves a gap would end it.
constinit const UINTN gProcessorUpgradeTableCount = sizeof(gProcessorUpgradeTable) / sizeof(gProcessorUpgradeTable[0]);
// Bit numbers of a 16-bit field, starting at bit 1; bit 0 has no row. A value of 0x000C has bits 2
// and 3 set and means "64-bit Capable" and "Multi-Core". Looked up as a plain value, 0xC would
// match nothing.
constinit const SMBIOS_TEXT_ENTRY gProcessorCharacteristicsTable[] = {
    {0x1, u" Unknown"},
    {0x2, u" 64-bit Capable"},
    {0x3, u" Multi-Core"},
    {0x4, u" Hardware Thread"},
    {0x5, u" Execute Protection"},
    {0x6, u" Enhanced Virtualization"},
    {0x7, u" Power/Performance Control"},
};
constinit const UINTN gProcessorCharacteristicsTableCount =
    sizeof(gProcessorCharacteristicsTable) / sizeof(gProcessorCharacteristicsTable[0]);
// An enumeration: the field holds one method, so 0x6 means "64-bit ECC" and not the two rows 1 and
// 2. The memory controller's correcting capability is a bit field instead and has its own table,
// gErrorCorrectCapabilityTable.
constinit const SMBIOS_TEXT_ENTRY gErrorDetectMethodTable[] = {
    {0x1, u"Other"},      {0x2, u"Unknown"},    {0x3, u"None"},        {0x4, u"8-bit Parity"},
    {0x5, u"32-bit ECC"}, {0x6, u"64-bit ECC"}, {0x7, u"128-bit ECC"}, {0x8, u"CRC"},
};
constinit const UINTN gErrorDetectMethodTableCount =
    sizeof(gErrorDetectMethodTable) / sizeof(gErrorDetectMethodTable[0]);
// Bit numbers, because a controller can support several speeds at once. A field of 0x000C has bits
// 2 and 3 set and means 70ns and 60ns. The times get shorter as the bit number rises.
constinit const SMBIOS_TEXT_ENTRY gMemorySpeedTable[] = {
    {0x0, u" Other"}, {0x1, u" Unknown"}, {0x2, u" 70ns"}, {0x3, u" 60ns"}, {0x4, u" 50ns"},
};
constinit const UINTN gMemorySpeedTableCount = sizeof(gMemorySpeedTable) / sizeof(gMemorySpeedTable[0]);
constinit const SMBIOS_TEXT_ENTRY gModuleVoltageTable[] = {
    {0x0, u" 5V"},
    {0x1, u" 3.3V"},
    {0x2, u" 2.9V"},
};
constinit const UINTN gModuleVoltageTableCount = sizeof(gModuleVoltageTable) / sizeof(gModuleVoltageTable[0]);
// Bits 0 and 1 can be set together, so 0x03 reports both kinds of error. Bit 2 is of another sort:
// it names no error but says where the status is to be found. A field of 0 has no bit set and thus
// selects no row.
constinit const SMBIOS_TEXT_ENTRY gModuleErrorStatusTable[] = {
    {0x0, u" Uncorrectable errors received"},
    {0x1, u" Correctable errors received"},
    {0x2, u" Error Status obtained from the event log"},
};
constinit const UINTN gModuleErrorStatusTableCount =
    sizeof(gModuleErrorStatusTable) / sizeof(gModuleErrorStatusTable[0]);
// Bit numbers from 0 to 6, where the burst mode and the clocking are separate bits that can
// combine: 0x0028 has bits 3 and 5 set and means "Burst" and "Synchronous". The same table fits a
// set of supported types and a current type, as SMBIOS codes both in this form.
constinit const SMBIOS_TEXT_ENTRY gSramTypeTable[] = {
    {0x0, u" Other"},          {0x1, u" Unknown"},     {0x2, u" Non-Burst"},    {0x3, u" Burst"},
    {0x4, u" Pipeline Burst"}, {0x5, u" Synchronous"}, {0x6, u" Asynchronous"},
};
constinit const UINTN gSramTypeTableCount = sizeof(gSramTypeTable) / sizeof(gSramTypeTable[0]);
// An enumeration from 1 to 6. The meanings agree with the first six rows of gMemoryArrayEccTable,
// but that one goes on to CRC at 0x7 and starts its texts with two spaces, so neither can replace
// the other unnoticed.
constinit const SMBIOS_TEXT_ENTRY gCacheErrorCorrectionTable[] = {
    {0x1, u"Other"},  {0x2, u"Unknown"},        {0x3, u"None"},
    {0x4, u"Parity"}, {0x5, u"Single-bit ECC"}, {0x6, u"Multi-bit ECC"},
};
constinit const UINTN gCacheErrorCorrectionTableCount =
    sizeof(gCacheErrorCorrectionTable) / sizeof(gCacheErrorCorrectionTable[0]);
// An enumeration of what the cache holds; the value 5, "Unified", is a row of its own and not a
// mix of "Instruction" (3) and "Data" (4). There is no row for 0.
constinit const SMBIOS_TEXT_ENTRY gSystemCacheTypeTable[] = {
    {0x1, u"Other"}, {0x2, u"Unknown"}, {0x3, u"Instruction"}, {0x4, u"Data"}, {0x5, u"Unified"},
};
constinit const UINTN gSystemCacheTypeTableCount = sizeof(gSystemCacheTypeTable) / sizeof(gSystemCacheTypeTable[0]);
// The number of ways can't be worked out from the key, as the order isn't by size: 0x5 is 4-way,
// 0x6 fully associative and 0x7 8-way, then 0x8 is 16-way but 0x9 is 12-way, and 0x14-way has no
// meaning here since 20-way is key 0xE.
constinit const SMBIOS_TEXT_ENTRY gCacheAssociativityTable[] = {
    {0x1, u"Other"},
    {0x2, u"Unknown"},
    {0x3, u"Direct Mapped"},
    {0x4, u"2-way Set-Associative"},
    {0x5, u"4-way Set-Associative"},
    {0x6, u"Fully Associative"},
    {0x7, u"8-way Set-Associative"},
    {0x8, u"16-way Set-Associative"},
    {0x9, u"12-way Set-Associative"},
    {0xA, u"24-way Set-Associative"},
    {0xB, u"32-way Set-Associative"},
    {0xC, u"48-way Set-Associative"},
    {0xD, u"64-way Set-Associative"},
    {0xE, u"20-way Set-Associative"},
};
constinit const UINTN gCacheAssociativityTableCount =
    sizeof(gCacheAssociativityTable) / sizeof(gCacheAssociativityTable[0]);
// "None" has the key 0, so a port without a type still gets a text. The keys are closed from 0x0
// to 0x23, then jump to 0xA0 and 0xA1 for the 8251 types and to 0xFF for "Other ". Values in
// between, such as 0x24, have no row.
constinit const SMBIOS_TEXT_ENTRY gPortTypeTable[] = {
    {0x0, u"None"},
    {0x1, u"Parallel Port XT/AT Compatible"},
    {0x2, u"Parallel Port PS/2"},
    {0x3, u"Parallel Port ECP"},
    {0x4, u"Parallel Port EPP"},
    {0x5, u"Parallel Port ECP/EPP"},
    {0x6, u"Serial Port XT/AT Compatible"},
    {0x7, u"Serial Port 16450 Compatible"},
    {0x8, u"Serial Port 16550 Compatible"},
    {0x9, u"Serial Port 16550A Compatible"},
    {0xA, u"SCSI Port"},
    {0xB, u"MIDI Port"},
    {0xC, u"Joy Stick Port"},
    {0xD, u"Keyboard Port"},
    {0xE, u"Mouse Port"},
    {0xF, u"SSA SCSI"},
    {0x10, u"USB"},
    {0x11, u"FireWire (IEEE P1394)"},
    {0x12, u"PCMCIA Type II"},
    {0x13, u"PCMCIA Type II"},
    {0x14, u"PCMCIA Type III"},
    {0x15, u"Cardbus"},
    {0x16, u"Access Bus Port"},
    {0x17, u"SCSI II"},
    {0x18, u"SCSI Wide"},
    {0x19, u"PC-98"},
    {0x1A, u"PC-98-Hireso"},
    {0x1B, u"PC-H98"},
    {0x1C, u"Video Port"},
    {0x1D, u"Audio Port"},
    {0x1E, u"Modem Port"},
    {0x1F, u"Network Port"},
    {0x20, u"SATA Port"},
    {0x21, u"SAS Port"},
    {0x22, u"Multi-Function Display Port (MFDP)"},
    {0x23, u"Thunderbolt"},
    {0xA0, u"8251 Compatible"},
    {0xA1, u"8251 FIFO Compatible"},
    {0xFF, u"Other "},
};
// 39 rows: 36 for 0x0 to 0x23 and three for 0xA0, 0xA1 and 0xFF. Index and key agree up to 0x23
// and part after it, since 0xA0 sits at index 36.
constinit const UINTN gPortTypeTableCount = sizeof(gPortTypeTable) / sizeof(gPortTypeTable[0]);
// Two scales share the keys. 0x3 to 0x7 are bus widths that double from 8 to 128 bits; from 0x8 on
// the rows count lanes, starting again at x1. The lanes don't double throughout either: 0xB is x8,
// 0xC is x12 and 0xD is x16.
constinit const SMBIOS_TEXT_ENTRY gSlotDataBusWidthTable[] = {
    {0x1, u" Other"},    {0x2, u" Unknown"},    {0x3, u" 8 bit"},      {0x4, u" 16 bit"},     {0x5, u" 32 bit"},
    {0x6, u" 64 bit"},   {0x7, u" 128 bit"},    {0x8, u" 1x or x1"},   {0x9, u" 2x or x2"},   {0xA, u" 4x or x4"},
    {0xB, u" 8x or x8"}, {0xC, u" 12x or x12"}, {0xD, u" 16x or x16"}, {0xE, u" 32x or x32"},
};
constinit const UINTN gSlotDataBusWidthTableCount = sizeof(gSlotDataBusWidthTable) / sizeof(gSlotDataBusWidthTable[0]);
// An enumeration, so exactly one state applies. "Available" (3) and "Unavailable" (5) are separate
// values with "In use" (4) between them, and neither follows from the absence of the other.
constinit const SMBIOS_TEXT_ENTRY gSlotCurrentUsageTable[] = {
    {0x1, u" Other"}, {0x2, u" Unknown"}, {0x3, u" Available"}, {0x4, u" In use"}, {0x5, u" Unavailable"},
};
constinit const UINTN gSlotCurrentUsageTableCount = sizeof(gSlotCurrentUsageTable) / sizeof(gSlotCurrentUsageTable[0]);
// Lengths are named, not measured: 3 is short and 4 is long. Values of 0 and from 5 up have no
// row.
constinit const SMBIOS_TEXT_ENTRY gSlotLengthTable[] = {
    {0x1, u" Other"},
    {0x2, u" Unknown"},
    {0x3, u" Short length"},
    {0x4, u" Long Length"},
};
constinit const UINTN gSlotLengthTableCount = sizeof(gSlotLengthTable) / sizeof(gSlotLengthTable[0]);
// Bit numbers of the first characteristics byte, and all eight bits have a row. A byte of 0x06 has
// bits 1 and 2 set and means that the slot provides both 5.0 and 3.3 Volts. Bit 0 says that the
// characteristics are unknown, so a byte of 0 is not the same as the row with key 0.
constinit const SMBIOS_TEXT_ENTRY gSlotCharacteristics1Table[] = {
    {0x0, u" Characteristics Unknown"},
    {0x1, u" Provides 5.0 Volts"},
    {0x2, u" Provides 3.3 Volts"},
    {0x3, u" Slot's opening is shared with another slot, e.g. PCI/EISA shared slot."},
    {0x4, u" PC Card slot supports PC Card-16"},
    {0x5, u" PC Card slot supports CardBus"},
    {0x6, u" PC Card slot supports Zoom Video "},
    {0x7, u" PC Card slot supports Modem Ring Resume "},
};
constinit const UINTN gSlotCharacteristics1TableCount =
    sizeof(gSlotCharacteristics1Table) / sizeof(gSlotCharacteristics1Table[0]);
// The second characteristics byte, with bit numbers that start again at 0. A byte of 0x02 means
// hot-plug support here, while in gSlotCharacteristics1Table the same byte means 5.0 Volts, so
// byte and table have to be kept paired. Bits 4 to 7 have no row.
constinit const SMBIOS_TEXT_ENTRY gSlotCharacteristics2Table[] = {
    {0x0, u" PCI slot supports Power Management Enable (PME#) signal"},
    {0x1, u" Slot supports hot-plug devices"},
    {0x2, u" PCI slot supports SMBus signal"},
    {0x3, u" PCIe slot supports bifurcation"},
};
constinit const UINTN gSlotCharacteristics2TableCount =
    sizeof(gSlotCharacteristics2Table) / sizeof(gSlotCharacteristics2Table[0]);
// A key above 0xFF packs a range of byte values: the low byte is the first value and the high byte
// the last. 0x7F18 covers 0x18 to 0x7F and 0xFE80 covers 0x80 to 0xFE, which closes the gap
// between the rows 0x17 and 0xFF. An event type of 0x90 thus belongs to "System and OEM
// specified". The rows are sorted by the low byte, not by the whole key.
constinit const SMBIOS_TEXT_ENTRY gEventLogTypeTable[] = {
    {0x0, u" Reserved."},
    {0x1, u" Single-bit ECC memory error"},
    {0x2, u" Multi-bit ECC memory error"},
    {0x3, u" Parity memory error"},
    {0x4, u" Bus time-out"},
    {0x5, u" I/O Channel Check"},
    {0x6, u" Software NMI"},
    {0x7, u" POST Memory Resize"},
    {0x8, u" POST Error"},
    {0x9, u" PCI Parity Error"},
    {0xA, u" PCI System Error"},
    {0xB, u" CPU Failure"},
    {0xC, u" EISA FailSafe Timer time-out"},
    {0xD, u" Correctable memory log disabled"},
    {0xE, u" Logging disabled for a specific Event Type"},
    {0xF, u" Reserved"},
    {0x10, u" System Limit Exceeded"},
    {0x11, u" Asynchronous hardware timer expired and issued a system reset"},
    {0x12, u" System configuration information"},
    {0x13, u" Hard-disk information"},
    {0x14, u" System reconfigured"},
    {0x15, u" Uncorrectable CPU-complex error"},
    {0x16, u" Log Area Reset/Cleared"},
    {0x17, u" System boot"},
    {0x7F18, u" Unused by SMBIOS specification"},
    {0xFE80, u" System and OEM specified"},
    {0xFF, u" End-of-log"},
};
// These 27 rows take in all 256 values of a byte: 24 single ones from 0x0 to 0x17, 104 in the
// range 0x18 to 0x7F, 127 in the range 0x80 to 0xFE, and 0xFF. A new single row for a value in a
// range would overlap it, so the range has to be cut at the same time.
constinit const UINTN gEventLogTypeTableCount = sizeof(gEventLogTypeTable) / sizeof(gEventLogTypeTable[0]);
// Bit numbers of the first of the two POST result DWORDs. Bit 0x18 is no error but says that the
// second DWORD counts: 0x01000008 has bits 3 and 24 set and means "CMOS Battery Failure" plus
// valid data in the second. The reserved and OEM bits keep their rows, so a set bit there gets a
// text as well.
constinit const SMBIOS_TEXT_ENTRY gPostResultsFirstTable[] = {
    {0x0, u" Channel 2 Timer error "},
    {0x1, u" Master PIC (8259 #1) error "},
    {0x2, u" Slave PIC (8259 #2) error "},
    {0x3, u" CMOS Battery Failure "},
    {0x4, u" CMOS System Options Not Set "},
    {0x5, u" CMOS Checksum Error "},
    {0x6, u" CMOS Configuration Error "},
    {0x7, u" Mouse and Keyboard Swapped "},
    {0x8, u" Keyboard Locked "},
    {0x9, u" Keyboard Not Functional "},
    {0xA, u" Keyboard Controller Not Functional "},
    {0xB, u" CMOS Memory Size Different "},
    {0xC, u" Memory Decreased in Size "},
    {0xD, u" Cache Memory Error "},
    {0xE, u" Floppy Drive 0 Error "},
    {0xF, u" Floppy Drive 1 Error "},
    {0x10, u" Floppy Controller Failure "},
    {0x11, u" Number of ATA Drives Reduced Error "},
    {0x12, u" CMOS Time Not Set "},
    {0x13, u" DDC Monitor Configuration Change "},
    {0x14, u" Reserved, set to 0 "},
    {0x15, u" Reserved, set to 0 "},
    {0x16, u" Reserved, set to 0 "},
    {0x17, u" Reserved, set to 0 "},
    {0x18, u" Second DWORD has valid data "},
    {0x19, u" Reserved, set to 0 "},
    {0x1A, u" Reserved, set to 0 "},
    {0x1B, u" Reserved, set to 0 "},
    {0x1C, u" Normally 0; available for OEM assignment "},
    {0x1D, u" Normally 0; available for OEM assignment "},
    {0x1E, u" Normally 0; available for OEM assignment "},
    {0x1F, u" Normally 0; available for OEM assignment "},
};
// 32 rows, one for each bit of the DWORD, with index equal to bit number. Dropping a row that is
// marked reserved would shift those behind it and leave that bit without a text.
constinit const UINTN gPostResultsFirstTableCount = sizeof(gPostResultsFirstTable) / sizeof(gPostResultsFirstTable[0]);
// Bit numbers of the second DWORD, starting again at 0 and not going on from 0x20. A value of
// 0x00000180 has bits 7 and 8 set and means a PCI memory conflict and a PCI I/O conflict. The rows
// apply when bit 0x18 of the first DWORD is set; bits 0 to 6 are left to the OEM.
constinit const SMBIOS_TEXT_ENTRY gPostResultsSecondTable[] = {
    {0x0, u" Normally 0; available for OEM assignment "},
    {0x1, u" Normally 0; available for OEM assignment "},
    {0x2, u" Normally 0; available for OEM assignment "},
    {0x3, u" Normally 0; available for OEM assignment "},
    {0x4, u" Normally 0; available for OEM assignment "},
    {0x5, u" Normally 0; available for OEM assignment "},
    {0x6, u" Normally 0; available for OEM assignment "},
    {0x7, u" PCI Memory Conflict "},
    {0x8, u" PCI I/O Conflict "},
    {0x9, u" PCI IRQ Conflict "},
    {0xA, u" PNP Memory Conflict "},
    {0xB, u" PNP 32 bit Memory Conflict "},
    {0xC, u" PNP I/O Conflict "},
    {0xD, u" PNP IRQ Conflict "},
    {0xE, u" PNP DMA Conflict "},
    {0xF, u" Bad PNP Serial ID Checksum "},
    {0x10, u" Bad PNP Resource Data Checksum "},
    {0x11, u" Static Resource Conflict "},
    {0x12, u" NVRAM Checksum Error, NVRAM Cleared "},
    {0x13, u" System Board Device Resource Conflict "},
    {0x14, u" Primary Output Device Not Found "},
    {0x15, u" Primary Input Device Not Found "},
    {0x16, u" Primary Boot Device Not Found "},
    {0x17, u" NVRAM Cleared By Jumper "},
    {0x18, u" NVRAM Data Invalid, NVRAM Cleared "},
    {0x19, u" FDC Resource Conflict "},
    {0x1A, u" Primary ATA Controller Resource Conflict "},
    {0x1B, u" Secondary ATA Controller Resource Conflict "},
    {0x1C, u" Parallel Port Resource Conflict "},
    {0x1D, u" Serial Port 1 Resource Conflict "},
    {0x1E, u" Serial Port 2 Resource Conflict "},
    {0x1F, u" Audio Resource Conflict "},
};
constinit const UINTN gPostResultsSecondTableCount =
    sizeof(gPostResultsSecondTable) / sizeof(gPostResultsSecondTable[0]);
// The keys run from 0x1 to 0xA and go on at 0xA0 for the PC-98 cards, so 14 rows span a much wider
// range of values. 0xA and 0xA0 are easily confused: the first is NuBus, the second the PC-98/C20
// card. Both start with two spaces, as do the other texts here.
constinit const SMBIOS_TEXT_ENTRY gMemoryArrayLocationTable[] = {
    {0x1, u"  Other"},
    {0x2, u"  Unknown"},
    {0x3, u"  System board or motherboard"},
    {0x4, u"  ISA add-on card"},
    {0x5, u"  EISA add-on card"},
    {0x6, u"  PCI add-on card"},
    {0x7, u"  MCA add-on card"},
    {0x8, u"  PCMCIA add-on card"},
    {0x9, u"  Proprietary add-on card"},
    {0xA, u"  NuBus"},
    {0xA0, u"  PC-98/C20 add-on card"},
    {0xA1, u"  PC-98/C24 add-on card"},
    {0xA2, u"  PC-98/E add-on card"},
    {0xA3, u"  PC-98/Local bus add-on card"},
};
constinit const UINTN gMemoryArrayLocationTableCount =
    sizeof(gMemoryArrayLocationTable) / sizeof(gMemoryArrayLocationTable[0]);
// What the array serves as, not what it is made of: "Flash memory" (5) here is a use, while the
// kind of chip is the "FLASH" row with key 0x9 in gMemoryDeviceTypeTable.
constinit const SMBIOS_TEXT_ENTRY gMemoryArrayUseTable[] = {
    {0x1, u" Other"},        {0x2, u" Unknown"},          {0x3, u" System memory"}, {0x4, u" Video memory"},
    {0x5, u" Flash memory"}, {0x6, u" Non-volatile RAM"}, {0x7, u" Cache memory"},
};
constinit const UINTN gMemoryArrayUseTableCount = sizeof(gMemoryArrayUseTable) / sizeof(gMemoryArrayUseTable[0]);
// An enumeration for the whole array, so "Multi-bit ECC" (6) doesn't combine with "Single-bit ECC"
// (5) but stands in its place. "None" (3) is a reported value; a field of 0 has no row.
constinit const SMBIOS_TEXT_ENTRY gMemoryArrayEccTable[] = {
    {0x1, u"  Other"},          {0x2, u"  Unknown"},       {0x3, u"  None"}, {0x4, u"  Parity"},
    {0x5, u"  Single-bit ECC"}, {0x6, u"  Multi-bit ECC"}, {0x7, u"  CRC"},
};
constinit const UINTN gMemoryArrayEccTableCount = sizeof(gMemoryArrayEccTable) / sizeof(gMemoryArrayEccTable[0]);
// The package of the memory device, as an enumeration from 0x1 to 0xF without a gap. The text for
// 0x9 is "DIMM", but the same word is bit 8 in gMemoryModuleTypeTable, as that older structure
// type codes its module kinds as flags.
constinit const SMBIOS_TEXT_ENTRY gMemoryFormFactorTable[] = {
    {0x1, u"  Other"},  {0x2, u"  Unknown"}, {0x3, u"  SIMM"},         {0x4, u"  SIP"},
    {0x5, u"  Chip"},   {0x6, u"  DIP"},     {0x7, u"  ZIP"},          {0x8, u"  Proprietary Card"},
    {0x9, u"  DIMM"},   {0xA, u"  TSOP"},    {0xB, u"  Row of chips"}, {0xC, u"  RIMM"},
    {0xD, u"  SODIMM"}, {0xE, u"  SRIMM"},   {0xF, u"  FB-DIMM"},
};
constinit const UINTN gMemoryFormFactorTableCount = sizeof(gMemoryFormFactorTable) / sizeof(gMemoryFormFactorTable[0]);
// The keys jump from 0x14 to 0x18, and the values 0x15 to 0x17 have no row. The 28 rows can't be
// indexed by key minus 1 for that reason: DDR3 has the key 0x18, or 24, but sits at index 20. A
// lookup has to compare keys.
constinit const SMBIOS_TEXT_ENTRY gMemoryDeviceTypeTable[] = {
    {0x1, u"  Other"},   {0x2, u"  Unknown"}, {0x3, u"  DRAM"},    {0x4, u"  EDRAM"},
    {0x5, u"  VRAM"},    {0x6, u"  SRAM"},    {0x7, u"  RAM"},     {0x8, u"  ROM"},
    {0x9, u"  FLASH"},   {0xA, u"  EEPROM"},  {0xB, u"  FEPROM"},  {0xC, u"  EPROM"},
    {0xD, u"  CDRAM"},   {0xE, u"  3DRAM"},   {0xF, u"  SDRAM"},   {0x10, u"  SGRAM"},
    {0x11, u"  RDRAM"},  {0x12, u"  DDR"},    {0x13, u"  DDR2"},   {0x14, u"  DDR2 FB-DIMM"},
    {0x18, u"  DDR3"},   {0x19, u"  FBD2"},   {0x1A, u"  DDR4"},   {0x1B, u"  LPDDR"},
    {0x1C, u"  LPDDR2"}, {0x1D, u"  LPDDR3"}, {0x1E, u"  LPDDR4"}, {0x1F, u"  Logical non-volatile device"},
};
constinit const UINTN gMemoryDeviceTypeTableCount = sizeof(gMemoryDeviceTypeTable) / sizeof(gMemoryDeviceTypeTable[0]);
// Bit numbers from 1 to 14 of a 16-bit field that refines the device type. A value of 0x2080 has
// bits 7 and 13 set and means "Synchronous" and "Registered(Buffered)". Bits 0 and 15 have no row.
// Although it sits next to gMemoryDeviceTypeTable, whose keys are plain values, the two need
// different lookups.
constinit const SMBIOS_TEXT_ENTRY gMemoryTypeDetailTable[] = {
    {0x1, u" Other"},
    {0x2, u" Unknown"},
    {0x3, u" Fast-paged"},
    {0x4, u" Static column"},
    {0x5, u" Pseudo-STATIC"},
    {0x6, u" RAMBUS "},
    {0x7, u" Synchronous"},
    {0x8, u" CMOS"},
    {0x9, u" EDO"},
    {0xA, u" Window DRAM"},
    {0xB, u" Cache DRAM"},
    {0xC, u" Non-volatile"},
    {0xD, u" Registered(Buffered)"},
    {0xE, u" Unbuffered(Unregistered)"},
};
constinit const UINTN gMemoryTypeDetailTableCount = sizeof(gMemoryTypeDetailTable) / sizeof(gMemoryTypeDetailTable[0]);
// Plain values from 1 to 7: one technology per device. A field of 0x3 is "DRAM", not a mix of the
// rows 1 and 2.
constinit const SMBIOS_TEXT_ENTRY gMemoryTechnologyTable[] = {
    {0x1, u" Other"},
    {0x2, u" Unknown"},
    {0x3, u" DRAM"},
    {0x4, u" NVDIMM-N"},
    {0x5, u" NVDIMM-F"},
    {0x6, u" NVDIMM-P"},
    {0x7, u" Vexar persistent memory"},
};
constinit const UINTN gMemoryTechnologyTableCount = sizeof(gMemoryTechnologyTable) / sizeof(gMemoryTechnologyTable[0]);
// Bit numbers from 1 to 5, unlike the technology table above, since a device can offer several
// modes. A value of 0x0018 has bits 3 and 4 set and means volatile and byte-accessible persistent
// memory. Bit 0 has no row, so a value of 0x0001 selects nothing.
constinit const SMBIOS_TEXT_ENTRY gMemoryOperatingModeTable[] = {
    {0x1, u" Other"},
    {0x2, u" Unknown"},
    {0x3, u" Volatile memory"},
    {0x4, u" Byte-accessible persistent memory"},
    {0x5, u" Block-accessible persistent memory"},
};
constinit const UINTN gMemoryOperatingModeTableCount =
    sizeof(gMemoryOperatingModeTable) / sizeof(gMemoryOperatingModeTable[0]);
// An enumeration of the device itself; how it is connected is a separate field with its own table,
// gPointingDeviceInterfaceTable. The value 3 is "Mouse" here and "Serial" there.
constinit const SMBIOS_TEXT_ENTRY gPointingDeviceTypeTable[] = {
    {0x1, u"  Other"},       {0x2, u"  Unknown"},     {0x3, u"  Mouse"},     {0x4, u"  Track Ball"},
    {0x5, u"  Track Point"}, {0x6, u"  Glide Point"}, {0x7, u"  Touch Pad"},
};
constinit const UINTN gPointingDeviceTypeTableCount =
    sizeof(gPointingDeviceTypeTable) / sizeof(gPointingDeviceTypeTable[0]);
// After 0x8 the keys go on at 0xA0, so the 11 rows have their last three at the indexes 8 to 10.
// USB is 0xA2 in this table; the USB rows of the port and connector tables have other keys, 0x10
// and 0x12.
constinit const SMBIOS_TEXT_ENTRY gPointingDeviceInterfaceTable[] = {
    {0x1, u" Other"},
    {0x2, u" Unknown"},
    {0x3, u" Serial"},
    {0x4, u" PS/2"},
    {0x5, u" Infrared"},
    {0x6, u" HP-HIL"},
    {0x7, u" Bus mouse"},
    {0x8, u" ADB(Apple Desktop Bus"},
    {0xA0, u" Bus mouse DB-9"},
    {0xA1, u" Bus mouse mirco-DIN"},
    {0xA2, u" USB"},
};
constinit const UINTN gPointingDeviceInterfaceTableCount =
    sizeof(gPointingDeviceInterfaceTable) / sizeof(gPointingDeviceInterfaceTable[0]);
// An enumeration from 1 to 8 whose texts have a space at both ends, as in the probe and cooling
// tables that follow. Something printed straight after such a text is already set apart from it.
constinit const SMBIOS_TEXT_ENTRY gBatteryChemistryTable[] = {
    {0x1, u" Other "},
    {0x2, u" Unknown "},
    {0x3, u" Lead Acid "},
    {0x4, u" Nickel Cadmium "},
    {0x5, u" Nickel metal hydride "},
    {0x6, u" Lithium-ion "},
    {0x7, u" Zinc air "},
    {0x8, u" Lithium Polymer "},
};
constinit const UINTN gBatteryChemistryTableCount = sizeof(gBatteryChemistryTable) / sizeof(gBatteryChemistryTable[0]);
// In SMBIOS the status is the top three bits of a byte whose low five bits hold the location or
// the type of cooling device. The keys are the values after shifting right by 5: 0x63 gives status
// 3, " OK ". Looked up unshifted, the byte would match none of the six rows.
constinit const SMBIOS_TEXT_ENTRY gProbeStatusTable[] = {
    {0x1, u" Other "},        {0x2, u" Unknown "},  {0x3, u" OK "},
    {0x4, u" Non-critical "}, {0x5, u" Critical "}, {0x6, u" Non-recoverable "},
};
constinit const UINTN gProbeStatusTableCount = sizeof(gProbeStatusTable) / sizeof(gProbeStatusTable[0]);
// The low five bits of the same byte. For 0x63, masking with 0x1F leaves 3, " Processor ", while
// the status bits go to gProbeStatusTable. The field could hold values up to 0x1F, but the rows
// stop at 0xB.
constinit const SMBIOS_TEXT_ENTRY gProbeLocationTable[] = {
    {0x1, u" Other "},       {0x2, u" Unknown "},        {0x3, u" Processor "},
    {0x4, u" Disk "},        {0x5, u" Peripheral Bay "}, {0x6, u" System Management Module "},
    {0x7, u" Motherboard "}, {0x8, u" Memory Module "},  {0x9, u" Processor Module "},
    {0xA, u" Power Unit "},  {0xB, u" Add-in Card "},
};
constinit const UINTN gProbeLocationTableCount = sizeof(gProbeLocationTable) / sizeof(gProbeLocationTable[0]);
// The keys jump from 0x9 to 0x10, which is 16 and not the tenth value: 0xA to 0xF have no row. The
// type fills the low five bits of its byte, so 0x11 still fits, and 0x67 splits into status 3 and
// type 7, " Power Supply Fan ".
constinit const SMBIOS_TEXT_ENTRY gCoolingDeviceTypeTable[] = {
    {0x1, u" Other "},
    {0x2, u" Unknown "},
    {0x3, u" Fan "},
    {0x4, u" Centrifugal Blower "},
    {0x5, u" Chip Fan "},
    {0x6, u" Cabinet Fan "},
    {0x7, u" Power Supply Fan "},
    {0x8, u" Heat Pipe "},
    {0x9, u" Integrated Refrigeration "},
    {0x10, u" Active Cooling "},
    {0x11, u" Passive Cooling "},
};
constinit const UINTN gCoolingDeviceTypeTableCount =
    sizeof(gCoolingDeviceTypeTable) / sizeof(gCoolingDeviceTypeTable[0]);
// An enumeration from 0x1 to 0xD that names the monitoring chip. The numbers in the texts are part
// numbers and have no relation to the key: LM75 is 0x3 and LM78 is 0x4.
constinit const SMBIOS_TEXT_ENTRY gManagementDeviceTypeTable[] = {
    {0x1, u" Other "},
    {0x2, u" Unknown "},
    {0x3, u" National Semiconductor LM75 "},
    {0x4, u" National Semiconductor LM78 "},
    {0x5, u" National Semiconductor LM79 "},
    {0x6, u" National Semiconductor LM80 "},
    {0x7, u" National Semiconductor LM81 "},
    {0x8, u" Analog Devices ADM9240 "},
    {0x9, u" Dallas Semiconductor DS1780 "},
    {0xA, u" Maxim 1617 "},
    {0xB, u" Genesys GL518SM "},
    {0xC, u" Winbond W83781D "},
    {0xD, u" Holtek HT82H791 "},
};
constinit const UINTN gManagementDeviceTypeTableCount =
    sizeof(gManagementDeviceTypeTable) / sizeof(gManagementDeviceTypeTable[0]);
// Says how the management device's address is to be understood. The same number is a port with
// type 3, a memory address with type 4 and an SM Bus address with type 5, so the address means
// little without this field.
constinit const SMBIOS_TEXT_ENTRY gManagementAddressTypeTable[] = {
    {0x1, u" Other "}, {0x2, u" Unknown "}, {0x3, u" I/O Port "}, {0x4, u" Memory "}, {0x5, u" SM Bus "},
};
constinit const UINTN gManagementAddressTypeTableCount =
    sizeof(gManagementAddressTypeTable) / sizeof(gManagementAddressTypeTable[0]);
// An enumeration from 1 to 4; 0 and values from 5 up have no row. The keys are those of the
// channel type and don't match the memory types, where for example RAMBUS is bit 6 of
// gMemoryTypeDetailTable.
constinit const SMBIOS_TEXT_ENTRY gMemoryChannelTypeTable[] = {
    {0x1, u" Other "},
    {0x2, u" Unknown "},
    {0x3, u" RamBus "},
    {0x4, u" SyncLink "},
};
constinit const UINTN gMemoryChannelTypeTableCount =
    sizeof(gMemoryChannelTypeTable) / sizeof(gMemoryChannelTypeTable[0]);
// 0 is " Unknown " here, in place of the usual 2, and there is no row for "Other". The last key
// packs a range with the first value in its low byte: 0xFF05 covers 0x05 to 0xFF. With the single
// rows 0x0 to 0x4, six rows take in the whole byte.
constinit const SMBIOS_TEXT_ENTRY gIpmiInterfaceTypeTable[] = {
    {0x0, u" Unknown "},
    {0x1, u" KCS: Keyboard Controller Style "},
    {0x2, u" SMIC: Server Management Interface Chip "},
    {0x3, u" BT: Block Transfer "},
    {0x4, u" SSIF: SMBus System Interface "},
    {0xFF05, u" Reserved for future assignment by this specification "},
};
constinit const UINTN gIpmiInterfaceTypeTableCount =
    sizeof(gIpmiInterfaceTypeTable) / sizeof(gIpmiInterfaceTypeTable[0]);
// The first key is a range from 0x00 to 0x3F, the high byte being its end, and the next row
// follows on at 0x40. A type of 0x12 thus belongs to " MCTP Host Interface ". The values 0x41 to
// 0xEF and those above 0xF0 have no row.
constinit const SMBIOS_TEXT_ENTRY gHostInterfaceTypeTable[] = {
    {0x3F00, u" MCTP Host Interface "},
    {0x40, u" Network Host Interface "},
    {0xF0, u" OEM defined "},
};
constinit const UINTN gHostInterfaceTypeTableCount =
    sizeof(gHostInterfaceTypeTable) / sizeof(gHostInterfaceTypeTable[0]);
// The access that met the error. "Partial Write" (5) is a value of its own and not "Write" (4)
// with a flag added.
constinit const SMBIOS_TEXT_ENTRY gMemoryErrorOperationTable[] = {
    {0x1, u"  Other"}, {0x2, u"  Unknown"}, {0x3, u"  Read"}, {0x4, u"  Write"}, {0x5, u"  Partial Write"},
};
constinit const UINTN gMemoryErrorOperationTableCount =
    sizeof(gMemoryErrorOperationTable) / sizeof(gMemoryErrorOperationTable[0]);
// How closely the error could be placed: at a single device (3) or in a memory partition (4). An
// enumeration, so one level applies at a time.
constinit const SMBIOS_TEXT_ENTRY gMemoryErrorGranularityTable[] = {
    {0x1, u"  Other"},
    {0x2, u"  Unknown"},
    {0x3, u"  Device level"},
    {0x4, u"  Memory partition level"},
};
constinit const UINTN gMemoryErrorGranularityTableCount =
    sizeof(gMemoryErrorGranularityTable) / sizeof(gMemoryErrorGranularityTable[0]);
// The value 3 is "OK", so finding a row here doesn't mean that an error took place. Corrected and
// uncorrectable errors have separate values, 0xC and 0xD against 0xE, and single-bit errors appear
// twice, as 0x6 and in corrected form as 0xC.
constinit const SMBIOS_TEXT_ENTRY gMemoryErrorTypeTable[] = {
    {0x1, u"  Other"},
    {0x2, u"  Unknown"},
    {0x3, u"  OK"},
    {0x4, u"  Bad read"},
    {0x5, u"  Parity error"},
    {0x6, u"  Single-bit error"},
    {0x7, u"  Double-bit error"},
    {0x8, u"  Multi-bit error"},
    {0x9, u"  Nibble error"},
    {0xA, u"  Checksum error"},
    {0xB, u"  CRC error"},
    {0xC, u"  Corrected single-bit error"},
    {0xD, u"  Corrected error"},
    {0xE, u"  Uncorrectable error"},
};
constinit const UINTN gMemoryErrorTypeTableCount = sizeof(gMemoryErrorTypeTable) / sizeof(gMemoryErrorTypeTable[0]);
// The format tells how the variable data of a log record is to be read; with 0x4, for instance, it
// is the bitmap that the two POST tables describe. Two keys pack ranges: 0x7F07 covers 0x07 to
// 0x7F and 0xFF80 covers 0x80 to 0xFF. With the seven single rows, 0x0 to 0x6, a whole byte is
// covered: 7 + 121 + 128 = 256.
constinit const SMBIOS_TEXT_ENTRY gEventLogDataFormatTable[] = {
    {0x0, u" None "},
    {0x1, u" Handle "},
    {0x2, u" Multiple-Event "},
    {0x3, u" Multiple-Event Handle "},
    {0x4, u" POST Results Bitmap "},
    {0x5, u" System Management Type"},
    {0x6, u" Multiple-Event System Management Type "},
    {0x7F07, u" Unused "},
    {0xFF80, u" OEM assigned "},
};
constinit const UINTN gEventLogDataFormatTableCount =
    sizeof(gEventLogDataFormatTable) / sizeof(gEventLogDataFormatTable[0]);
// SMBIOS keeps the device type in the low seven bits and uses bit 7 for whether the device is
// enabled. A byte of 0x85 is thus an enabled device of type 0x5, "Ethernet", and has to be masked
// with 0x7F before its key can match.
constinit const SMBIOS_TEXT_ENTRY gOnboardDeviceTypeTable[] = {
    {0x1, u"  Other"},           {0x2, u"  Unknown"},        {0x3, u"  Video"}, {0x4, u"  SCSI Controller"},
    {0x5, u"  Ethernet"},        {0x6, u"  Token Ring"},     {0x7, u"  Sound"}, {0x8, u"  Pata Controller"},
    {0x9, u"  Sata Controller"}, {0xA, u"  Sas Controller"},
};
constinit const UINTN gOnboardDeviceTypeTableCount =
    sizeof(gOnboardDeviceTypeTable) / sizeof(gOnboardDeviceTypeTable[0]);
// The keys run from 0x1 to 0x23 and go on from 0xA0 to 0xB6. The PCI Express rows come in blocks
// of six, at 0xA5, 0xAB for Gen 2 and 0xB1 for Gen 3: first the slot without a stated width, then
// X1, X2, X4, X8 and X16. So 0xB4, which is 0xB1 + 3, is "PCI Express Gen 3 X4".
constinit const SMBIOS_TEXT_ENTRY gSystemSlotTypeTable[] = {
    {0x1, u"Other"},
    {0x2, u"Unknown"},
    {0x3, u"ISA"},
    {0x4, u"MCA"},
    {0x5, u"EISA"},
    {0x6, u"PCI"},
    {0x7, u"PC Card (PCMCIA)"},
    {0x8, u"VL-VESA"},
    {0x9, u"Proprietary"},
    {0xA, u"Processor Card Slot"},
    {0xB, u"Proprietary Memory Card Slot"},
    {0xC, u"I/O Riser Card Slot"},
    {0xD, u"NuBus"},
    {0xE, u"PCI - 66MHz Capable"},
    {0xF, u"AGP"},
    {0x10, u"AGP 2X"},
    {0x11, u"AGP 4X"},
    {0x12, u"PCI-X"},
    {0x13, u"AGP 8X"},
    {0x14, u"M.2 Socket 1-DP (Mechanical Key A)"},
    {0x15, u"M.2 Socket 1-SD (Mechanical Key E)"},
    {0x16, u"M.2 Socket 2 (Mechanical Key B)"},
    {0x17, u"M.2 Socket 3 (Mechanical Key M)"},
    {0x18, u"MXM Type I"},
    {0x19, u"MXM Type II"},
    {0x1A, u"MXM Type III (standard connector)"},
    {0x1B, u"MXM Type III (HE connector)"},
    {0x1C, u"MXM Type IV"},
    {0x1D, u"MXM 3.0 Type A"},
    {0x1E, u"MXM 3.0 Type B"},
    {0x1F, u"PCI Express Gen 2 SFF-8639"},
    {0x20, u"PCI Express Gen 3 SFF-8639"},
    {0x21, u"PCI Express Mini 52-pin (CEM spec. 2.0) with bottom-side keep-outs"},
    {0x22, u"PCI Express Mini 52-pin (CEM spec. 2.0) without bottom-side keep-outs"},
    {0x23, u"PCI Express Mini 76-pin (CEM spec. 2.0) Corresponds to Display-Mini card"},
    {0xA0, u"PC-98/C20 "},
    {0xA1, u"PC-98/C24 "},
    {0xA2, u"PC-98/E "},
    {0xA3, u"PC-98/Local Bus "},
    {0xA4, u"PC-98/Card "},
    {0xA5, u"PCI Express "},
    {0xA6, u"PCI Express X1"},
    {0xA7, u"PCI Express X2"},
    {0xA8, u"PCI Express X4"},
    {0xA9, u"PCI Express X8"},
    {0xAA, u"PCI Express X16"},
    {0xAB, u"PCI Express Gen 2"},
    {0xAC, u"PCI Express Gen 2 X1"},
    {0xAD, u"PCI Express Gen 2 X2"},
    {0xAE, u"PCI Express Gen 2 X4"},
    {0xAF, u"PCI Express Gen 2 X8"},
    {0xB0, u"PCI Express Gen 2 X16"},
    {0xB1, u"PCI Express Gen 3"},
    {0xB2, u"PCI Express Gen 3 X1"},
    {0xB3, u"PCI Express Gen 3 X2"},
    {0xB4, u"PCI Express Gen 3 X4"},
    {0xB5, u"PCI Express Gen 3 X8"},
    {0xB6, u"PCI Express Gen 3 X16"},
};
// 58 rows: 35 for 0x1 to 0x23 and 23 for 0xA0 to 0xB6. Past the gap a key is far from its index;
// 0xA0 is at index 35.
constinit const UINTN gSystemSlotTypeTableCount = sizeof(gSystemSlotTypeTable) / sizeof(gSystemSlotTypeTable[0]);
// The plug, as opposed to the port's function in gPortTypeTable. Both tables have the closed run
// 0x0 to 0x23 and an end at 0xFF, which makes them easy to swap, but the values differ: 0x10 is
// "Infrared" here and "USB" there. The PC-98 connectors fill 0xA0 to 0xA4.
constinit const SMBIOS_TEXT_ENTRY gPortConnectorTypeTable[] = {
    {0x0, u"None"},
    {0x1, u"Centronics"},
    {0x2, u"Mini Centronics"},
    {0x3, u"Proprietary"},
    {0x4, u"DB-25 pin male"},
    {0x5, u"DB-25 pin female"},
    {0x6, u"DB-15 pin male"},
    {0x7, u"DB-15 pin female"},
    {0x8, u"DB-9 pin male"},
    {0x9, u"DB-9 pin female"},
    {0xA, u"RJ-11"},
    {0xB, u"RJ-45"},
    {0xC, u"50 Pin MiniSCSI"},
    {0xD, u"Mini-DIN"},
    {0xE, u"Micro-DIN"},
    {0xF, u"PS/2"},
    {0x10, u"Infrared"},
    {0x11, u"HP-HIL"},
    {0x12, u"Access Bus (USB)"},
    {0x13, u"SSA SCSI"},
    {0x14, u"Circular DIN-8 male"},
    {0x15, u"Circular DIN-8 female"},
    {0x16, u"On Board IDE"},
    {0x17, u"On Board Floppy"},
    {0x18, u"9 Pin Dual Inline (pin 10 cut)"},
    {0x19, u"25 Pin Dual Inline (pin 26 cut)"},
    {0x1A, u"50 Pin Dual Inline"},
    {0x1B, u"68 Pin Dual Inline"},
    {0x1C, u"On Board Sound Input from CD-ROM"},
    {0x1D, u"Mini-Centronics Type-14"},
    {0x1E, u"Mini-Centronics Type-26"},
    {0x1F, u"Mini-jack (headphones)"},
    {0x20, u"BNC"},
    {0x21, u"1394"},
    {0x22, u"SAS/SATA Plug Receptacle"},
    {0x23, u"USB Type-C Receptacle"},
    {0xA0, u"PC-98"},
    {0xA1, u"PC-98Hireso"},
    {0xA2, u"PC-H98"},
    {0xA3, u"PC-98Note"},
    {0xA4, u"PC-98Full"},
    {0xFF, u"Other"},
};
// 42 rows: 36 for 0x0 to 0x23, five for 0xA0 to 0xA4 and one for 0xFF.
constinit const UINTN gPortConnectorTypeTableCount =
    sizeof(gPortConnectorTypeTable) / sizeof(gPortConnectorTypeTable[0]);
// From 3 on, the number of ways doubles with each key and equals 1 << (key - 3): key 3 gives one
// way, key 5 gives four and key 7 gives sixteen. The field itself is an enumeration, so 0x7 is one
// row and not a set of three bits.
constinit const SMBIOS_TEXT_ENTRY gInterleaveSupportTable[] = {
    {0x1, u"Other"},
    {0x2, u"Unknown"},
    {0x3, u"One Way Interleave"},
    {0x4, u"Two Way Interleave"},
    {0x5, u"Four Way Interleave"},
    {0x6, u"Eight Way Interleave"},
    {0x7, u"Sixteen Way Interleave"},
};
constinit const UINTN gInterleaveSupportTableCount =
    sizeof(gInterleaveSupportTable) / sizeof(gInterleaveSupportTable[0]);
// An enumeration of condition that gets worse from 3, "Safe", to 6, "Non-recoverable". The values
// 1 and 2 stand outside that scale, so a test for "at least a warning" has to start at 4.
constinit const SMBIOS_TEXT_ENTRY gChassisStateTable[] = {
    {0x1, u" Other"},   {0x2, u" Unknown"},  {0x3, u" Safe"},
    {0x4, u" Warning"}, {0x5, u" Critical"}, {0x6, u" Non-recoverable"},
};
constinit const UINTN gChassisStateTableCount = sizeof(gChassisStateTable) / sizeof(gChassisStateTable[0]);
// The standard puts the type in the low seven bits of its byte and a chassis lock flag in bit 7. A
// byte of 0x89 is a locked chassis of type 0x9, "Laptop", so the flag has to be masked off before
// the keys are compared.
constinit const SMBIOS_TEXT_ENTRY gChassisTypeTable[] = {
    {0x1, u"  Other"},
    {0x2, u"  Unknown"},
    {0x3, u"  Desktop"},
    {0x4, u"  Low Profile Desktop"},
    {0x5, u"  Pizza Box"},
    {0x6, u"  Mini Tower"},
    {0x7, u"  Tower"},
    {0x8, u"  Portable"},
    {0x9, u"  Laptop"},
    {0xA, u"  Notebook"},
    {0xB, u"  Hand Held"},
    {0xC, u"  Docking Station"},
    {0xD, u"  All in One"},
    {0xE, u"  Sub Notebook"},
    {0xF, u"  Space-saving"},
    {0x10, u"  Main Server Chassis"},
    {0x11, u"  Expansion Chassis"},
    {0x12, u"  SubChassis"},
    {0x13, u"  Sub Notebook"},
    {0x14, u"  Bus Expansion Chassis"},
    {0x15, u"  Peripheral Chassis"},
    {0x16, u"  RAID Chassis"},
    {0x17, u"  Rack Mount Chassis"},
    {0x18, u"  Sealed-case PC"},
    {0x19, u"  Multi-system Chassis"},
    {0x1A, u"  CompactPCI"},
    {0x1B, u"  AdvancedTCA"},
    {0x1C, u"  Blade"},
    {0x1D, u"  Blade Enclosure"},
    {0x1E, u"  Tablet"},
    {0x1F, u"  Convertible"},
    {0x20, u"  Detachable"},
    {0x21, u"  IoT Gateway"},
    {0x22, u"  Embedded PC"},
    {0x23, u"  Mini PC"},
    {0x24, u"  Stick PC"},
};
constinit const UINTN gChassisTypeTableCount = sizeof(gChassisTypeTable) / sizeof(gChassisTypeTable[0]);
// Bit numbers from 0 to 10, because one module has several of these properties at once. A value of
// 0x0500 has bits 8 and 10 set and means "DIMM" and "SDRAM". Being a 16-bit field, it would lose
// the last three rows if just its low byte were read.
constinit const SMBIOS_TEXT_ENTRY gMemoryModuleTypeTable[] = {
    {0x0, u" Other"}, {0x1, u" Unknown"},   {0x2, u" Standard"}, {0x3, u" Fast Page Mode"},
    {0x4, u" EDO"},   {0x5, u" Parity"},    {0x6, u" ECC "},     {0x7, u" SIMM"},
    {0x8, u" DIMM"},  {0x9, u" Burst EDO"}, {0xA, u" SDRAM"},
};
constinit const UINTN gMemoryModuleTypeTableCount = sizeof(gMemoryModuleTypeTable) / sizeof(gMemoryModuleTypeTable[0]);
// Bit numbers from 0 to 5. A value of 0x28 has bits 3 and 5 set and means single-bit correction
// together with scrubbing. "None" is bit 2, thus the value 0x04, and not a field of 0, which
// selects no row.
constinit const SMBIOS_TEXT_ENTRY gErrorCorrectCapabilityTable[] = {
    {0x0, u"Other"},
    {0x1, u"Unknown"},
    {0x2, u"None"},
    {0x3, u"Single Bit Error Correcting"},
    {0x4, u"Double Bit Error Correcting"},
    {0x5, u"Error Scrubbing"},
};
constinit const UINTN gErrorCorrectCapabilityTableCount =
    sizeof(gErrorCorrectCapabilityTable) / sizeof(gErrorCorrectCapabilityTable[0]);
// Single values and packed ranges are mixed, with the first value in a key's low byte and the last
// in the high byte: 0xF07 covers 0x07 to 0x0F and 0x1F15 covers 0x15 to 0x1F. In the range 0x2720,
// for 0x20 to 0x27, the value also carries the fan number: 0x23 is fan 3, from 0x23 - 0x20. The
// text doesn't show that number, so the value itself is needed to tell the fans apart.
constinit const SMBIOS_TEXT_ENTRY gSystemManagementTypeTable[] = {
    {0x1, u" +2.5V Out of range, #2 "},
    {0x2, u" +3.3V Out of range "},
    {0x3, u" +5V Out of range "},
    {0x4, u" -5V Out of range "},
    {0x5, u" +12V Out of range "},
    {0x6, u" -12V Out of range "},
    {0xF07, u" Reserved for future out-of-range voltage levels "},
    {0x10, u" System board temperature out of range "},
    {0x11, u" Processor #1 temperature out of range "},
    {0x12, u" Processor #2 temperature out of range "},
    {0x13, u" Processor #3 temperature out of range "},
    {0x14, u" Processor #4 temperature out of range "},
    {0x1F15, u" Reserved for future out-of-range temperatures"},
    {0x2720, u" Fan n (n = 0 to 7) Out of range "},
    {0x2F28, u" Reserved for future assignment via this specification "},
    {0x30, u" Chassis secure switch activated "},
};
// 16 rows, of which four are ranges, so the count says nothing about how many values have a text.
// Values above 0x30 have no row.
constinit const UINTN gSystemManagementTypeTableCount =
    sizeof(gSystemManagementTypeTable) / sizeof(gSystemManagementTypeTable[0]);
