// The structure printer, types 16 to 43.
#include "Debug1Strings.h"
#include "shell/commands/debug-editors/debug1/SmbiosPrinterFrame.h"
#include "shell/core/registry/CommandRegistry.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Type 16. The 32-bit capacity is printed even when the 64-bit one follows, so from version 2.7 on
// the output can show two capacities.
VOID PrintPhysicalMemoryArray(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_V(STR_SMBIOS_1DA, BYTE_AT(0x04), MemoryArrayLocationTable);
  FIELD_V(STR_SMBIOS_1DB, BYTE_AT(0x05), MemoryArrayUseTable);
  FIELD_V(STR_SMBIOS_1DC, BYTE_AT(0x06), MemoryArrayEccTable);
  FIELD_H32(0x07, "MaximumCapacity");
  FIELD_H16(0x0B, "MemoryErrorInformationHandle");
  FIELD_H16(0x0D, "NumberOfMemoryDevices");
  if (VERSION_AT_LEAST(2, 7) && LENGTH_ABOVE(0x0F)) FIELD_H64(0x0F, "ExtendedMaximumCapacity");
}

// Type 17, which has grown with almost every version. Each added group needs two tests: the
// version says that the fields are defined, the length that this structure really holds them. A
// new group belongs at the end, with both tests.
VOID PrintMemoryDevice(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_H16(0x04, "MemoryArrayHandle");
  FIELD_H16(0x06, "MemoryErrorInformationHandle");
  FIELD_D16(0x08, "TotalWidth");
  FIELD_D16(0x0A, "DataWidth");
  // The size word is printed as stored, without working out its unit; the extended size below is a
  // separate line and does not replace it.
  FIELD_D16(0x0C, "Size");
  FIELD_V(STR_SMBIOS_1DD, BYTE_AT(0x0E), MemoryFormFactorTable);
  FIELD_H8(0x0F, "DeviceSet");
  FIELD_S(0x10, "DeviceLocator");
  FIELD_S(0x11, "BankLocator");
  FIELD_V(STR_SMBIOS_1DE, BYTE_AT(0x12), MemoryDeviceTypeTable);
  FIELD_F(STR_SMBIOS_1DF, WORD_AT(0x13), MemoryTypeDetailTable);
  FIELD_H16(0x15, "Speed");
  FIELD_S(0x17, "Manufacturer");
  FIELD_S(0x18, "SerialNumber");
  FIELD_S(0x19, "AssetTag");
  FIELD_S(0x1A, "PartNumber");
  if (VERSION_AT_LEAST(2, 6) && LENGTH_ABOVE(0x1B)) FIELD_H8(0x1B, "Attributes");
  // The length test names the first offset of the group and stands for both fields, 0x1C to 0x21.
  // The next group begins at 0x22.
  if (VERSION_AT_LEAST(2, 7) && LENGTH_ABOVE(0x1C)) {
    FIELD_D32(0x1C, "ExtendedSize");
    FIELD_D16(0x20, "ConfiguredMemoryClockSpeed");
  }
  if (VERSION_AT_LEAST(2, 8) && LENGTH_ABOVE(0x22)) {
    FIELD_D16(0x22, "MinimumVoltage");
    FIELD_D16(0x24, "MaximumVoltage");
    FIELD_D16(0x26, "ConfiguredVoltage");
  }
  if (VERSION_AT_LEAST(3, 2)) {
    // The 3.2 fields are tested in five steps, so a structure that ends early still prints the
    // part it has. The first step covers 0x28 to 0x33, and then each 64-bit size has its own test.
    if (LENGTH_ABOVE(0x28)) {
      FIELD_V(STR_SMBIOS_1E0, BYTE_AT(0x28), MemoryTechnologyTable);
      FIELD_F(STR_SMBIOS_1E1, WORD_AT(0x29), MemoryOperatingModeTable);
      FIELD_S(0x2B, "FirwareVersion");
      FIELD_H16(0x2C, "ModuleManufacturerID");
      FIELD_H16(0x2E, "ModuleProductID");
      FIELD_H16(0x30, "MemorySubsystemControllerManufacturerID");
      FIELD_H16(0x32, "MemorySubsystemControllerProductID");
    }
    if (LENGTH_ABOVE(0x34)) FIELD_H64(0x34, "NonVolatileSize");
    if (LENGTH_ABOVE(0x3C)) FIELD_H64(0x3C, "VolatileSize");
    if (LENGTH_ABOVE(0x44)) FIELD_H64(0x44, "CacheSize");
    if (LENGTH_ABOVE(0x4C)) FIELD_H64(0x4C, "LogicalSize");
  }
}

// Serves type 18 with 32-bit addresses and type 33 with 64-bit ones. The fields up to 0x0A are the
// same in both.
VOID PrintMemoryError(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  PrintMemoryErrorType(BYTE_AT(0x04), Level);
  PrintMemoryErrorGranularity(BYTE_AT(0x05), Level);
  PrintMemoryErrorOperation(BYTE_AT(0x06), Level);
  FIELD_H32(0x07, "VendorSyndrome");
  // The wider addresses move what follows them: the device address goes from 0x0F to 0x13 and the
  // resolution from 0x13 to 0x1B. Reading one type with the other's offsets would mix up halves of
  // addresses.
  if (St->Data[0] == 18) {
    FIELD_H32(0x0B, "MemoryArrayErrorAddress");
    FIELD_H32(0x0F, "DeviceErrorAddress");
    FIELD_H32(0x13, "ErrorResolution");
  } else {
    FIELD_H64(0x0B, "MemoryArrayErrorAddress");
    FIELD_H64(0x13, "DeviceErrorAddress");
    FIELD_H32(0x1B, "ErrorResolution");
  }
}

// Type 19. All values are plain hex, so no show level is needed. The 64-bit addresses of version
// 2.7 are added after the 32-bit ones, which are printed in either case.
VOID PrintArrayMappedAddress(const SMBIOS_VIEW_STRUCTURE *St) {
  FIELD_H32(0x04, "StartingAddress");
  FIELD_H32(0x08, "EndingAddress");
  FIELD_H16(0x0C, "MemoryArrayHandle");
  FIELD_H8(0x0E, "PartitionWidth");
  if (VERSION_AT_LEAST(2, 7) && LENGTH_ABOVE(0x0F)) {
    FIELD_H64(0x0F, "ExtendedStartingAddress");
    FIELD_H64(0x17, "ExtendedEndingAddress");
  }
}

// Type 20. It has the same pattern as type 19, but three more bytes on row and interleaving push
// the 64-bit addresses to 0x13 and 0x1B.
VOID PrintDeviceMappedAddress(const SMBIOS_VIEW_STRUCTURE *St) {
  FIELD_H32(0x04, "StartingAddress");
  FIELD_H32(0x08, "EndingAddress");
  FIELD_H16(0x0C, "MemoryDeviceHandle");
  FIELD_H16(0x0E, "MemoryArrayMappedAddressHandle");
  FIELD_H8(0x10, "PartitionRowPosition");
  FIELD_H8(0x11, "InterleavePosition");
  FIELD_H8(0x12, "InterleavedDataDepth");
  if (VERSION_AT_LEAST(2, 7) && LENGTH_ABOVE(0x13)) {
    FIELD_H64(0x13, "ExtendedStartingAddress");
    FIELD_H64(0x1B, "ExtendedEndingAddress");
  }
}

VOID PrintPointingDevice(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_V(STR_SMBIOS_1E5, BYTE_AT(0x04), PointingDeviceTypeTable);
  FIELD_V(STR_SMBIOS_1E6, BYTE_AT(0x05), PointingDeviceInterfaceTable);
  FIELD_D8(0x06, "NumberOfButtons");
}

// Type 22. All fields are printed without version or length tests. Apart from the chemistry, only
// the date depends on the level.
VOID PrintPortableBattery(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_S(0x04, "Location");
  FIELD_S(0x05, "Manufacturer");
  FIELD_S(0x06, "ManufactureDate");
  FIELD_S(0x07, "SerialNumber");
  FIELD_S(0x08, "DeviceName");
  FIELD_V(STR_SMBIOS_1E7, BYTE_AT(0x09), BatteryChemistryTable);
  FIELD_H16(0x0A, "DeviceCapacity");
  FIELD_H16(0x0C, "DesignVoltage");
  FIELD_S(0x0E, "SBDSVersionNumber");
  FIELD_H8(0x0F, "MaximumErrorInBatteryData");
  FIELD_H16(0x10, "SBDSSerialNumber");
  const UINT16 Date = WORD_AT(0x12);
  CmdLibPrint(STR_SMBIOS_17A);
  if (Level == SHOW_NORMAL) {
    RAW_LINE(Date);
  } else {
    // The date is packed into one word: day in bits 0 to 4, month in bits 5 to 8, years since 1980
    // in bits 9 to 15. 0x5A6F gives day 15, month 3 and 1980 + 45 = 2025.
    CmdLibPrint(STR_SMBIOS_17B, Date & 0x1F, (Date >> 5) & 0x0F, 1980 + (Date >> 9));
  }
  FIELD_S(0x14, "SBDSDeviceChemistry");
  FIELD_H8(0x15, "DesignCapacityMultiplier");
  FIELD_H32(0x16, "OEMSpecific");
}

// Type 23. The capability byte is decoded from the top bits down, then four plain words follow at
// either level. Worked example: 0x33 has bit 5 set, limit action 2, option 1 and the user's enable
// bit set.
VOID PrintSystemReset(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  const UINT8 Capabilities = BYTE_AT(0x04);
  CmdLibPrint(STR_SMBIOS_17C);
  if (Level == SHOW_NORMAL) {
    RAW_LINE(Capabilities);
  } else {
    // Bits 6 and 7 have no meaning of their own, so they are mentioned only if one of them is set.
    if (Capabilities & 0xC0) CmdLibPrint(STR_SMBIOS_17D);
    CmdLibPrint((Capabilities & 0x20) ? STR_SMBIOS_17E : STR_SMBIOS_17F);
    constexpr UINTN kOnLimit[] = {STR_SMBIOS_149, STR_SMBIOS_181, STR_SMBIOS_182, STR_SMBIOS_183};
    // The two tables differ in the last entry only, so value 3 reads differently for the two
    // fields. Each has four entries for a two-bit index.
    constexpr UINTN kOption[] = {STR_SMBIOS_149, STR_SMBIOS_181, STR_SMBIOS_182, STR_SMBIOS_185};
    CmdLibPrint(STR_SMBIOS_180);
    CmdLibPrint(kOnLimit[(Capabilities >> 3) & 3]);
    CmdLibPrint(STR_SMBIOS_184);
    CmdLibPrint(kOption[(Capabilities >> 1) & 3]);
    ShellLibPrintAt(-1, -1,
                    (Capabilities & 1) ? u"The system reset is enabled by the user\n"
                                       : u"The system reset is disabled by the user\n");
  }
  FIELD_H16(0x05, "ResetCount");
  FIELD_H16(0x07, "ResetLimit");
  FIELD_H16(0x09, "TimerInterval");
  FIELD_H16(0x0B, "Timeout");
}

// Type 24. Its one byte holds four settings of two bits each, and the raw form ends the function
// because no other field follows.
VOID PrintHardwareSecurity(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  const UINT8 Settings = BYTE_AT(0x04);
  CmdLibPrint(STR_SMBIOS_186);
  if (Level == SHOW_NORMAL) {
    RAW_LINE(Settings);
    return;
  }
  constexpr UINTN kState[] = {STR_SMBIOS_188, STR_SMBIOS_189, STR_SMBIOS_18A, STR_SMBIOS_DF};
  constexpr struct {
    UINTN Id;
    UINT8 Shift;
  } kFields[] = {{STR_SMBIOS_187, 6}, {STR_SMBIOS_18B, 4}, {STR_SMBIOS_18C, 2}, {STR_SMBIOS_18D, 0}};
  // The entries go from the top pair of bits down to the lowest. 0x64 splits into 1, 2, 1 and 0,
  // and each number picks its text from kState, which covers all four values.
  for (const auto &Field : kFields) {
    CmdLibPrint(Field.Id);
    CmdLibPrint(kState[(Settings >> Field.Shift) & 3]);
  }
}

// Type 25. SMBIOS keeps these values as BCD, so hex output shows the digits to be read: 0x23 in
// the hour field is 23 o'clock.
VOID PrintPowerControls(const SMBIOS_VIEW_STRUCTURE *St) {
  FIELD_H8(0x04, "NextScheduledPowerOnMonth");
  FIELD_H8(0x05, "NextScheduledPowerOnDayOfMonth");
  FIELD_H8(0x06, "NextScheduledPowerOnHour");
  FIELD_H8(0x07, "NextScheduledPowerOnMinute");
  FIELD_H8(0x08, "NextScheduledPowerOnSecond");
}

// Serves the three probe types 26, 28 and 29, which share one layout. The type only changes the
// message ids in front of the status and the location; the value tables are the same.
VOID PrintProbe(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  const UINT8 Type = St->Data[0];
  const UINT8 StatusAndLocation = BYTE_AT(0x05);
  FIELD_S(0x04, "Description");
  const UINTN StatusId = Type == 26 ? STR_SMBIOS_1E9 : Type == 28 ? STR_SMBIOS_1EC : STR_SMBIOS_1ED;
  // One byte holds both fields: status in the top three bits, location in the low five. 0x67 gives
  // status 3 and location 7.
  FIELD_V(StatusId, StatusAndLocation >> 5, ProbeStatusTable);
  FIELD_V(Type == 29 ? STR_SMBIOS_1EE : STR_SMBIOS_1E8, StatusAndLocation & 0x1F, ProbeLocationTable);
  FIELD_H16(0x06, "MaximumValue");
  FIELD_H16(0x08, "MinimumValue");
  FIELD_H16(0x0A, "Resolution");
  FIELD_H16(0x0C, "Tolerance");
  FIELD_H16(0x0E, "Accuracy");
  FIELD_H32(0x10, "OEMDefined");
  FIELD_H16(0x14, "NominalValue");
}

VOID PrintCoolingDevice(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_H16(0x04, "TemperatureProbeHandle");
  // Packed like the probe byte, so the probes' status table serves here too; the low five bits are
  // the device type instead of a location.
  FIELD_V(STR_SMBIOS_1EA, BYTE_AT(0x06) >> 5, ProbeStatusTable);
  FIELD_V(STR_SMBIOS_1EB, BYTE_AT(0x06) & 0x1F, CoolingDeviceTypeTable);
  FIELD_H8(0x07, "CoolingUnitGroup");
  FIELD_H32(0x08, "OEMDefined");
  FIELD_H16(0x0C, "NominalSpeed");
  if (VERSION_AT_LEAST(2, 7) && LENGTH_ABOVE(0x0E)) FIELD_S(0x0E, "Description");
}

// Type 30. Only bits 0 and 1 of the connection byte are defined. Each prints one of two messages,
// so a clear bit is reported as well; the bits above them are mentioned only when set.
VOID PrintRemoteAccess(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_S(0x04, "ManufacturerName");
  const UINT8 Connections = BYTE_AT(0x05);
  CmdLibPrint(STR_SMBIOS_18E);
  if (Level == SHOW_NORMAL) {
    RAW_LINE(Connections);
    return;
  }
  if (Connections & 0xFC) CmdLibPrint(STR_SMBIOS_18F);
  CmdLibPrint((Connections & 2) ? STR_SMBIOS_190 : STR_SMBIOS_191);
  CmdLibPrint((Connections & 1) ? STR_SMBIOS_192 : STR_SMBIOS_193);
}

// Type 32. The six reserved bytes cover 0x04 to 0x09 and the status byte follows at 0x0A.
VOID PrintBootInformation(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_DUMP("Reserved", 0x04, 6);
  const UINT8 Status = BYTE_AT(0x0A);
  CmdLibPrint(STR_SMBIOS_16C);
  if (Level == SHOW_NORMAL) {
    RAW_LINE(Status);
  } else if (Status <= 8) {
    // The status is added to the first id, so the nine messages for 0 to 8 must keep consecutive
    // ids in this order.
    CmdLibPrint(STR_SMBIOS_16D + Status);
  } else {
    // Above 8 only the range matters: 9 to 0x7F, 0x80 to 0xBF, and 0xC0 up. For example, 0x85
    // takes the second message.
    CmdLibPrint(Status < 0x80 ? STR_SMBIOS_176 : Status < 0xC0 ? STR_SMBIOS_177 : STR_SMBIOS_178);
  }
}

VOID PrintManagementDevice(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_S(0x04, "Description");
  FIELD_V(STR_SMBIOS_1EF, BYTE_AT(0x05), ManagementDeviceTypeTable);
  FIELD_H32(0x06, "Address");
  FIELD_V(STR_SMBIOS_1F0, BYTE_AT(0x0A), ManagementAddressTypeTable);
}

// Type 35 ties things together by handle: each word is the handle of another structure and is
// printed as it stands, without a lookup.
VOID PrintManagementComponent(const SMBIOS_VIEW_STRUCTURE *St) {
  FIELD_S(0x04, "Description");
  FIELD_H16(0x05, "ManagementDeviceHandle");
  FIELD_H16(0x07, "ComponentHandle");
  FIELD_H16(0x09, "ThresholdHandle");
}

// Type 36. Six words in three pairs, lower before upper, with the severity rising from pair to
// pair.
VOID PrintThresholds(const SMBIOS_VIEW_STRUCTURE *St) {
  FIELD_H16(0x04, "LowerThresholdNonCritical");
  FIELD_H16(0x06, "UpperThresholdNonCritical");
  FIELD_H16(0x08, "LowerThresholdCritical");
  FIELD_H16(0x0A, "UpperThresholdCritical");
  FIELD_H16(0x0C, "LowerThresholdNonRecoverable");
  FIELD_H16(0x0E, "UpperThresholdNonRecoverable");
}

// Type 37. A fixed part up to 0x06 is followed by one 3-byte record per memory device.
VOID PrintMemoryChannel(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_V(STR_SMBIOS_1F1, BYTE_AT(0x04), MemoryChannelTypeTable);
  FIELD_H8(0x05, "MaximumChannelLoad");
  FIELD_H8(0x06, "MemoryDeviceCount");
  const UINTN Fit = St->Length > 0x07 ? (St->Length - 0x07) / 3 : 0;
  // The stated count is limited by the records that Length has room for. With Length 0x0D, Fit is
  // (0x0D - 0x07) / 3 = 2, so a count of 5 still prints 2. Each record is a load byte and a handle
  // word, hence the Record + 1.
  for (UINTN Device = 1; Device <= BYTE_AT(0x06) && Device <= Fit; Device++) {
    const UINTN Record = 0x07 + 3 * (Device - 1);
    CmdLibPrint(STR_SMBIOS_A5, Device);
    CmdLibPrint(STR_SMBIOS_A6, BYTE_AT(Record));
    CmdLibPrint(STR_SMBIOS_A7, WORD_AT(Record + 1));
  }
}

VOID PrintIpmiDevice(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_V(STR_SMBIOS_1F2, BYTE_AT(0x04), IpmiInterfaceTypeTable);
  FIELD_H8(0x05, "IPMISpecificationRevision");
  FIELD_H8(0x06, "I2CSlaveAddress");
  FIELD_H8(0x07, "NVStorageDeviceAddress");
  FIELD_H64(0x08, "BaseAddress");
}

// Takes apart the word at 0x0E of type 39, from the top bits down. Worked example: 0x11A6 gives
// type 4, status 3, range 4, then bits 2 and 1 set and bit 0 clear.
VOID PrintPowerSupplyCharacteristics(UINT16 Value) {
  if (Value & 0xC000) CmdLibPrint(STR_SMBIOS_195);
  CmdLibPrint(STR_SMBIOS_196);
  constexpr UINTN kType[] = {STR_SMBIOS_197, STR_SMBIOS_DF,  STR_SMBIOS_198, STR_SMBIOS_199,
                             STR_SMBIOS_19A, STR_SMBIOS_19B, STR_SMBIOS_19C, STR_SMBIOS_19D};
  const UINT16 Type = (Value >> 10) & 0x0F;
  // Defined values start at 1, so the table is indexed with one less: type 4 takes kType[3]. 0 and
  // 9 to 15 fit the four bits but not the table, and the test before the lookup sends them to the
  // fallback text.
  CmdLibPrint(Type >= 1 && Type <= 8 ? kType[Type - 1] : STR_SMBIOS_19E);
  CmdLibPrint(STR_SMBIOS_19F);
  constexpr UINTN kStatus[] = {STR_SMBIOS_197, STR_SMBIOS_DF, STR_SMBIOS_1A0, STR_SMBIOS_1A1, STR_SMBIOS_1A2};
  const UINT16 Status = (Value >> 7) & 0x07;
  // Three bits allow 0 to 7, but only 1 to 5 have a text. The test must come before the lookup, as
  // 0 would index below the table.
  CmdLibPrint(Status >= 1 && Status <= 5 ? kStatus[Status - 1] : STR_SMBIOS_1A3);
  CmdLibPrint(STR_SMBIOS_1A4);
  constexpr UINTN kRange[] = {STR_SMBIOS_197, STR_SMBIOS_DF,  STR_SMBIOS_1A5,
                              STR_SMBIOS_1A6, STR_SMBIOS_1A7, STR_SMBIOS_1A8};
  const UINT16 Range = (Value >> 3) & 0x0F;
  // Same scheme with four bits and six texts: 0 and 7 to 15 take the fallback.
  CmdLibPrint(Range >= 1 && Range <= 6 ? kRange[Range - 1] : STR_SMBIOS_1A9);
  CmdLibPrint((Value & 4) ? STR_SMBIOS_1AA : STR_SMBIOS_1AB);
  CmdLibPrint((Value & 2) ? STR_SMBIOS_1AC : STR_SMBIOS_1AD);
  CmdLibPrint((Value & 1) ? STR_SMBIOS_1AE : STR_SMBIOS_1AF);
}

// Type 39. Only the characteristics word depends on the level: one hex line at SHOW_NORMAL,
// otherwise a series of messages.
VOID PrintPowerSupply(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_H8(0x04, "PowerUnitGroup");
  FIELD_S(0x05, "Location");
  FIELD_S(0x06, "DeviceName");
  FIELD_S(0x07, "Manufacturer");
  FIELD_S(0x08, "SerialNumber");
  FIELD_S(0x09, "AssetTagNumber");
  FIELD_S(0x0A, "ModelPartNumber");
  FIELD_S(0x0B, "RevisionLevel");
  FIELD_H16(0x0C, "MaxPowerCapacity");
  CmdLibPrint(STR_SMBIOS_194);
  if (Level == SHOW_NORMAL) {
    RAW_LINE(WORD_AT(0x0E));
  } else {
    PrintPowerSupplyCharacteristics(WORD_AT(0x0E));
  }
  FIELD_H16(0x10, "InputVoltageProbeHandle");
  FIELD_H16(0x12, "CoolingDeviceHandle");
  FIELD_H16(0x14, "InputCurrentProbeHandle");
}

VOID PrintAdditionalInformation(const SMBIOS_VIEW_STRUCTURE *St) {
  FIELD_H8(0x04, "NumberOfAdditionalInformationEntries");
  // The entries follow the count byte. They vary in size, so their offsets cannot be computed from
  // Index; the loop has to walk from one to the next.
  UINTN Entry = 0x05;
  for (UINTN Index = 0; Index < BYTE_AT(0x04); Index++) {
    // Every entry lies whole inside the formatted area; a length of 0 would never move on.
    const UINT8 Length = BYTE_AT(Entry);
    // The walk ends at the first entry that fails, even if the count promises more, because
    // without a usable length the start of the next one is unknown.
    if (Length == 0 || Entry + Length > St->Length) {
      break;
    }
    CmdLibPrint(STR_SMBIOS_1FE, Length);
    CmdLibPrint(STR_SMBIOS_1FF, WORD_AT(Entry + 1));
    CmdLibPrint(STR_SMBIOS_200, BYTE_AT(Entry + 3));
    // The string number is part of the entry, but the text comes from the strings of the whole
    // structure.
    FIELD_S(Entry + 4, "String");
    // An entry shorter than its 5-byte header has no value.
    FIELD_DUMP("Value", Entry + 5, Length > 5 ? Length - 5 : 0);
    // An entry of length 7 at 0x05 has a 2-byte value at 0x0A, and the next entry starts at 0x0C.
    Entry += Length;
  }
}

// Type 41. The byte at 0x05 is packed as in type 10, with the enabled state in bit 7 and the
// device type below it, so both use PrintOnboardDeviceType.
VOID PrintOnboardExtended(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_S(0x04, "ReferenceDesignation");
  ShellLibPrintAt(-1, -1, (BYTE_AT(0x05) & 0x80) ? u"Device Enabled\n" : u"Device Disabled\n");
  PrintOnboardDeviceType(BYTE_AT(0x05) & 0x7F, Level);
  FIELD_H8(0x06, "DeviceTypeInstance");
  FIELD_H16(0x07, "SegmentGroupNum");
  FIELD_H8(0x09, "BusNum");
  FIELD_H8(0x0A, "DevFuncNum");
}

VOID PrintHostInterface(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_V(STR_SMBIOS_1F3, BYTE_AT(0x04), HostInterfaceTypeTable);
  // For tables before 3.2 only the interface type is printed, and the bytes after it are not
  // interpreted.
  if (VERSION_AT_LEAST(3, 2)) {
    FIELD_H8(0x05, "InterfaceTypeSpecificDataLength");
    // The size comes from the structure itself. SmbiosPrintDump cuts it down to the formatted
    // area, so a length byte that is too large only gives a shorter dump.
    FIELD_DUMP("InterfaceTypeSpecificData", 0x06, BYTE_AT(0x05));
  }
}

// Type 43. The vendor id is dumped as four bytes rather than printed as a string, as it lies in
// the structure itself and has no string number.
VOID PrintTpmDevice(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  FIELD_DUMP("VendorID", 0x04, 4);
  FIELD_H8(0x08, "MajorSpecVersion");
  FIELD_H8(0x09, "MinorSpecVersion");
  FIELD_H32(0x0A, "FirmwareVersion1");
  FIELD_H32(0x0E, "FirmwareVersion2");
  FIELD_S(0x12, "Description");
  const UINT64 Characteristics = QWORD_AT(0x13);
  CmdLibPrint(STR_SMBIOS_20B);
  if (Level == SHOW_NORMAL) {
    ShellLibPrintAt(-1, -1, u"0x%lx\n", Characteristics);
  } else {
    // Bits 0 and 1 share one text, as in type 0, so with both set the line appears twice.
    if (Characteristics & 1) CmdLibPrint(STR_SMBIOS_AC);
    if (Characteristics & 2) CmdLibPrint(STR_SMBIOS_AC);
    for (UINTN Bit = 2; Bit <= 5; Bit++) {
      // Bits 2 to 5 map to four consecutive ids: bit 4 takes the one two after STR_SMBIOS_20C.
      if ((Characteristics >> Bit) & 1) CmdLibPrint(STR_SMBIOS_20C + Bit - 2);
    }
    CmdLibPrint(STR_SMBIOS_210);
  }
  FIELD_H32(0x1B, "OemDefined");
}

}  // namespace

// Picks the printer by the type byte. TRUE means that the structure was handled; FALSE makes
// PrintSmbiosStructure go on to its own messages. Printers without a Level argument give the same
// output at each level that gets here.
extern "C" BOOLEAN PrintSmbiosTypes16To43(const SMBIOS_VIEW_STRUCTURE *St, UINT8 Level) {
  switch (St->Data[0]) {
    case 16:
      PrintPhysicalMemoryArray(St, Level);
      break;
    case 17:
      PrintMemoryDevice(St, Level);
      break;
    case 18:
    case 33:
      PrintMemoryError(St, Level);
      break;
    case 19:
      PrintArrayMappedAddress(St);
      break;
    case 20:
      PrintDeviceMappedAddress(St);
      break;
    case 21:
      PrintPointingDevice(St, Level);
      break;
    case 22:
      PrintPortableBattery(St, Level);
      break;
    case 23:
      PrintSystemReset(St, Level);
      break;
    case 24:
      PrintHardwareSecurity(St, Level);
      break;
    case 25:
      PrintPowerControls(St);
      break;
    case 26:
    case 28:
    case 29:
      PrintProbe(St, Level);
      break;
    case 27:
      PrintCoolingDevice(St, Level);
      break;
    case 30:
      PrintRemoteAccess(St, Level);
      break;
    // No fields are listed for type 31, just a fixed message. It still counts as handled.
    case 31:
      CmdLibPrint(STR_SMBIOS_A4);
      break;
    case 32:
      PrintBootInformation(St, Level);
      break;
    case 34:
      PrintManagementDevice(St, Level);
      break;
    case 35:
      PrintManagementComponent(St);
      break;
    case 36:
      PrintThresholds(St);
      break;
    case 37:
      PrintMemoryChannel(St, Level);
      break;
    case 38:
      PrintIpmiDevice(St, Level);
      break;
    case 39:
      PrintPowerSupply(St, Level);
      break;
    case 40:
      PrintAdditionalInformation(St);
      break;
    case 41:
      PrintOnboardExtended(St, Level);
      break;
    case 42:
      PrintHostInterface(St, Level);
      break;
    case 43:
      PrintTpmDevice(St, Level);
      break;
    // A new type needs a case here as well as its function, or it ends up as a type without a
    // field list.
    default:
      return FALSE;
  }
  return TRUE;
}
