// Tests only: SMBIOS structures and dump files made from a few fields, and lookups in the
// system table.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "Uefi/Uefi.h"
#include "library/tables/TablesLib.h"
#include "platform/host/tables/TablesInternal.h"

namespace kapuhost::tables::testing {

// A structure of Type with Extra formatted bytes (0x11 each) and Strings.
inline Bytes Structure(uint8_t Type, uint8_t Extra, uint16_t Handle, std::vector<std::string> Strings = {}) {
  SmbiosStructureBuilder Builder(Type, static_cast<uint8_t>(4 + Extra), Handle);
  for (uint8_t Index = 0; Index < Extra; Index++) Builder.Byte(4 + Index, 0x11);
  for (const std::string &Text : Strings) Builder.AddString(Text);
  return Builder.Bytes();
}

inline Bytes Join(std::vector<Bytes> Parts) {
  Bytes Out;
  for (const Bytes &Part : Parts) Out.insert(Out.end(), Part.begin(), Part.end());
  return Out;
}

// A type-15 structure whose log (AreaLength bytes) is at Address, access method 3.
inline Bytes MemoryLog(uint16_t Handle, uint32_t Address, uint16_t AreaLength) {
  SmbiosStructureBuilder Log(15, 0x17, Handle);
  Log.Word(0x04, AreaLength).Byte(0x0A, 3).Dword(0x10, Address).Byte(0x14, 1);
  return Log.Bytes();
}

// The dump layout: the entry point at 0 (3.0 or 2.x), Table at 0x20, then Tail.
inline Bytes DumpFile(const Bytes &Table, bool Use3, const Bytes &Tail = {}, uint8_t Major = 3, uint8_t Minor = 2) {
  Bytes File(0x20, 0);
  if (Use3) {
    SMBIOS_TABLE_3_0_ENTRY_POINT Ep;
    SmbiosFillEntryPoint3(&Ep, Major, Minor, 0, 0x20, static_cast<UINT32>(Table.size()));
    std::memcpy(File.data(), &Ep, sizeof Ep);
  } else {
    SMBIOS_TABLE_MEASURE Measure;
    SmbiosMeasureTable(Table.data(), Table.size(), &Measure);
    SMBIOS_TABLE_ENTRY_POINT Ep;
    SmbiosFillEntryPoint(&Ep, Major, Minor, 0x20, static_cast<UINT16>(Table.size()), Measure.Structures,
                         Measure.MaxStructureSize);
    std::memcpy(File.data(), &Ep, sizeof Ep);
  }
  File.insert(File.end(), Table.begin(), Table.end());
  File.insert(File.end(), Tail.begin(), Tail.end());
  return File;
}

inline void *FindConfigurationTable(const EFI_SYSTEM_TABLE *St, const EFI_GUID &Guid) {
  for (UINTN Index = 0; Index < St->NumberOfTableEntries; Index++) {
    if (std::memcmp(&St->ConfigurationTable[Index].VendorGuid, &Guid, sizeof Guid) == 0) {
      return St->ConfigurationTable[Index].VendorTable;
    }
  }
  return nullptr;
}

}  // namespace kapuhost::tables::testing
