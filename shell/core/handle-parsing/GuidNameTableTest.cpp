// The fixed GUID-name tables as data: every GUID text parses to the stored GUID, only the
// documented rows share a GUID, and the dump column names the seventeen dumpers.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Protocol/BlockIo.h"
#include "Protocol/ComponentName.h"
#include "Protocol/DevicePath.h"
#include "Protocol/DriverBinding.h"
#include "Protocol/DriverConfiguration.h"
#include "Protocol/DriverDiagnostics.h"
#include "Protocol/DriverOverride.h"
#include "Protocol/Hii.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/SimpleFileSystem.h"
#include "Protocol/SimpleNetwork.h"
#include "Protocol/SimpleTextIn.h"
#include "Protocol/SimpleTextOut.h"
#include "Protocol/UnicodeCollation.h"
#include "Uefi/GlobalVariable.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/handle-parsing/HandleParsing.h"

namespace {

using testsupport::Narrow;
using testsupport::Wide;

// Checks the constant tables against the row list they are expanded from, with no HII database
// involved. MainRows and LegacyRows expand GuidNameRows.h once more as text, in table order, so
// text row i belongs to entry i of GuidNameTable or LegacyGuidNameTable. The cases rest on that
// pairing when they parse the GUID text, group names by GUID or look up a GUID by name. The
// expected values are spelled out in the tests, so a changed row can need a matching edit here.
struct RowText {
  std::u16string Name;
  std::string GuidText;
  // The dumper column as source text; a row without a dumper holds the word nullptr.
  std::string Dump;
};

// The # operator turns the dumper column into text, so the function is not referred to. The rows
// keep the order of the row file, which lets callers use a position here as an index into
// GuidNameTable.
std::vector<RowText> MainRows() {
  return {
#define GUID_NAME_ROW(StringId, Name, Guid, Dump) {Name, Guid, #Dump},
#include "GuidNameRows.h"
#undef GUID_NAME_ROW
  };
}

// Positions here match LegacyGuidNameTable in the same way.
std::vector<RowText> LegacyRows() {
  return {
#define LEGACY_GUID_NAME_ROW(StringId, Name, Guid, Dump) {Name, Guid, #Dump},
#include "GuidNameRows.h"
#undef LEGACY_GUID_NAME_ROW
  };
}

// The 16 raw bytes as a string, which gives std::map an ordering for GUIDs. The length is passed
// explicitly, so zero bytes inside a GUID do not cut the key short.
std::string GuidKey(const EFI_GUID &Guid) { return std::string(reinterpret_cast<const char *>(&Guid), sizeof(Guid)); }

// Compares names exactly, case included, and searches the main rows alone. For a repeated name the
// earliest row wins; the result points into the table, or is null when no row has the name.
const EFI_GUID *FirstGuidNamed(const std::u16string &Name) {
  std::vector<RowText> Rows = MainRows();
  for (size_t Index = 0; Index < Rows.size(); Index++) {
    if (Rows[Index].Name == Name) {
      return GuidNameTable[Index].Guid;
    }
  }
  return nullptr;
}

TEST(GuidNameTableTest, TablesHaveTheirRowsAndAreClosed) {
  // Surplus rows would not compile, as the array has room for GUID_NAME_MAIN_ROWS and the closing
  // row. Missing rows would leave zeroed entries at the end, which this count and the loop below
  // detect.
  EXPECT_EQ(MainRows().size(), size_t(GUID_NAME_MAIN_ROWS));
  EXPECT_EQ(LegacyRows().size(), size_t(GUID_NAME_LEGACY_ROWS));
  // A null Guid marks the closing row, so no row before it may have one.
  EXPECT_EQ(GuidNameTable[GUID_NAME_MAIN_ROWS].Guid, nullptr);
  EXPECT_EQ(LegacyGuidNameTable[GUID_NAME_LEGACY_ROWS].Guid, nullptr);
  for (UINTN Index = 0; Index < GUID_NAME_MAIN_ROWS; Index++) {
    EXPECT_NE(GuidNameTable[Index].Guid, nullptr) << Index;
    // 0 is the id of the closing row and also what NewNameString returns on failure, so a real row
    // must not carry it.
    EXPECT_NE(GuidNameTable[Index].StringId, 0) << Index;
  }
  for (UINTN Index = 0; Index < GUID_NAME_LEGACY_ROWS; Index++) {
    EXPECT_EQ(LegacyGuidNameTable[Index].DumpInfo, nullptr);
  }
}

// Brings two parsers together: TextGuid built the stored value at compile time, and ParseGuidStr
// reads the same text at run time. A field or byte order that differs between them shows up here.
TEST(GuidNameTableTest, EveryGuidTextParsesToTheStoredGuid) {
  auto Check = [](const std::vector<RowText> &Rows, const GUID_NAME_ENTRY *Table) {
    for (size_t Index = 0; Index < Rows.size(); Index++) {
      const RowText &Row = Rows[Index];
      // 32 hex digits and 4 dashes. A fatal failure leaves the lambda and not the test, so the
      // legacy table is still checked after a bad main row.
      ASSERT_EQ(Row.GuidText.size(), 36u) << Narrow(Row.Name);
      EFI_GUID Parsed{};
      ASSERT_EQ(ParseGuidStr(Wide(Row.GuidText).c_str(), &Parsed), EFI_SUCCESS) << Narrow(Row.Name);
      EXPECT_TRUE(CompareGuid(&Parsed, Table[Index].Guid)) << Narrow(Row.Name) << " " << Row.GuidText;
    }
  };
  Check(MainRows(), GuidNameTable);
  Check(LegacyRows(), LegacyGuidNameTable);
}

TEST(GuidNameTableTest, OnlyTheDocumentedRowsShareAGuid) {
  // Collects names from both tables under the bytes of their GUID. The inner set holds a name
  // once, so the same name twice under one GUID would not count as sharing.
  std::map<std::string, std::set<std::string>> NamesByGuid;
  std::vector<RowText> Main = MainRows();
  for (size_t Index = 0; Index < Main.size(); Index++) {
    NamesByGuid[GuidKey(*GuidNameTable[Index].Guid)].insert(Narrow(Main[Index].Name));
  }
  std::vector<RowText> Legacy = LegacyRows();
  for (size_t Index = 0; Index < Legacy.size(); Index++) {
    NamesByGuid[GuidKey(*LegacyGuidNameTable[Index].Guid)].insert(Narrow(Legacy[Index].Name));
  }
  // A set of sets makes the comparison independent of GUID order and of row order.
  std::set<std::set<std::string>> Shared;
  for (const auto &[Guid, Names] : NamesByGuid) {
    // Pcd occurs twice but under two GUIDs, which gives two groups of one name, and neither is
    // kept.
    if (Names.size() > 1) {
      Shared.insert(Names);
    }
  }
  // Equality works both ways: a new sharing pair fails the test, and so does a listed pair that no
  // longer shares. A third name on one of these GUIDs would turn its pair into a set of three and
  // fail as well.
  std::set<std::set<std::string>> Expected = {
      {"ShellEnvironment2", "ShellEnvironment"},
      {"FirmwareVolumeBlock", "FirmwareVolumeBlock2"},
      {"SmmEndOfDxe", "MmEndOfDxe"},
      {"SmmIoTrapDispatch2", "MmIoTrapDispatch"},
      {"SmmPowerButtonDispatch2", "MmPowerButtonDispatch"},
      {"SmmStandbyButtonDispatch2", "MmStandbyButtonDispatch"},
      {"SmmGpiDispatch2", "MmGpiDispatch"},
      {"SmmUsbDispatch2", "MmUsbDispatch"},
      {"SmmPeriodicTimerDispatch2", "MmPeriodicTimerDispatch"},
      {"SmmSxDispatch2", "MmSxDispatch"},
      {"SmmSwDispatch2", "MmSwDispatch"},
      {"SmmPCIRootBridgeIO", "MmPciRootBridgeIo"},
      {"SmmCpu", "MmCpu"},
      {"SmmStatusCode", "MmStatusCode"},
      {"DxeSmmReadyToLock", "DxeMmReadyToLock"},
      {"SmmConfig", "MmConfiguration"},
      {"SmmReadyToLock", "MmReadyToLock"},
      {"SmmControl2", "MmControl"},
      {"SmmAccess2", "MmAccess"},
      {"SmmBase2", "MmBase"},
      {"SmmCpuIo2", "MmCpuIo"},
      {"SmmRscHandler", "MmRscHandler"},
      {"SmmCommunication", "MmCommunication"},
  };
  EXPECT_EQ(Shared, Expected);
}

// The parsing test takes its expected text from the rows themselves, so it would accept a mistyped
// but well-formed GUID. These values are written out separately and catch such an edit.
TEST(GuidNameTableTest, RowsWithFixedValuesHoldThem) {
  struct Case {
    std::u16string Name;
    const char16_t *Guid;
  } Cases[] = {
      {u"Pcd", u"11B34006-D85B-4D0A-A290-D5A571310EF7"},
      {u"GetPcdInfoProtocol", u"5BE40F57-FA68-4610-BBBF-E9C5FCDAD365"},
      {u"GetPcdInfo", u"FD0F4478-0EFD-461D-BA2D-E58C45FD5F5E"},
      {u"ShellInterface", u"47C7B223-C42A-11D2-8E57-00A0C969723B"},
      {u"ShellEnvironment2", u"47C7B221-C42A-11D2-8E57-00A0C969723B"},
      {u"FirmwareVolumeBlock", u"8F644FA9-E850-4DB1-9CE2-0B44698E8DA4"},
      {u"SmartCardReader", u"D2B2B828-0826-48A7-B3DF-983C006024F0"},
      {u"StdErr", u"D3B36F2D-D551-11D4-9A46-0090273FC14D"},
      {u"PlatformOverride", u"6B30C738-A391-11D4-9A3B-0090273FC14D"},
      {u"UGAIO", u"61A4D49E-6F68-4F1B-B922-A86EED0B07A2"},
      {u"IPv4Config", u"3B95AA31-3793-434B-8667-C8070892E05E"},
      {u"EFISystemPartition", u"C12A7328-F81F-11D2-BA4B-00A0C93EC93B"},
      {u"LegacyMBR", u"024DEE41-33E7-11D3-9D69-0008C781F39F"},
      {u"EFIGlobalVariable", u"8BE4DF61-93CA-11D2-AA0D-00E098032B8C"},
      {u"ISAACPI", u"64A892DC-5561-4536-92C7-799BFC183355"},
      {u"ExtendedSalMcaLogServices", u"CB3FD86E-38A3-4C03-9A5C-90CFA3A2AB7A"},
      {u"ShellDynamicCommand", u"3C7200E9-005F-4EA4-87DE-A3DFAC8A27C3"},
      {u"MmCpu", u"EB346B97-975F-4A9F-8B22-F8E92BB3D569"},
      {u"LoadedImage", u"5B1B31A1-9562-11D2-8E3F-00A0C969723B"},
      {u"BlockIO", u"964E5B21-6459-11D2-8E39-00A0C969723B"},
  };
  for (const Case &Each : Cases) {
    EFI_GUID Expected{};
    ASSERT_EQ(ParseGuidStr(Each.Guid, &Expected), EFI_SUCCESS);
    // Answers with the earliest row, so Pcd and SmartCardReader are checked here against their
    // first GUIDs.
    const EFI_GUID *Stored = FirstGuidNamed(Each.Name);
    // Fatal, because the comparison below would otherwise be given a null pointer.
    ASSERT_NE(Stored, nullptr) << Narrow(Each.Name);
    EXPECT_TRUE(CompareGuid(Stored, &Expected)) << Narrow(Each.Name);
  }
  // The second rows of the repeated names hold their own GUIDs.
  std::vector<RowText> Rows = MainRows();
  // Gathers all rows of the two names in table order, the first ones included. The expected list
  // is therefore Pcd, SmartCardReader, then Pcd and SmartCardReader again with their other GUIDs.
  std::vector<std::string> Second;
  for (size_t Index = 0; Index < Rows.size(); Index++) {
    if (Rows[Index].Name == u"Pcd" || Rows[Index].Name == u"SmartCardReader") {
      Second.push_back(Rows[Index].GuidText);
    }
  }
  EXPECT_EQ(Second,
            (std::vector<std::string>{"11B34006-D85B-4D0A-A290-D5A571310EF7", "D2B2B828-0826-48A7-B3DF-983C006024F0",
                                      "13A3F0F6-264A-3EF0-F2E0-DEC512342F34", "2A4D1ADF-21DC-4B81-A42F-8B8EE2380060"}));
}

// Ties the rows to the GUID objects declared by the interface headers, so that a name in the table
// and the protocol used in code cannot drift apart unnoticed.
TEST(GuidNameTableTest, RowsAgreeWithTheInterfaceHeaders) {
  struct Case {
    std::u16string Name;
    // A reference to the global GUID object, so the comparison reads the object itself and not a
    // copy.
    const EFI_GUID &Guid;
  } Cases[] = {
      {u"BlockIO", gEfiBlockIoProtocolGuid},
      {u"DiskIO", gEfiDiskIoProtocolGuid},
      {u"ComponentName", gEfiComponentNameProtocolGuid},
      {u"ComponentName2", gEfiComponentName2ProtocolGuid},
      {u"DevicePath", gEfiDevicePathProtocolGuid},
      {u"DevicePathUtilities", gEfiDevicePathUtilitiesProtocolGuid},
      {u"DevicePathToText", gEfiDevicePathToTextProtocolGuid},
      {u"DevicePathFromText", gEfiDevicePathFromTextProtocolGuid},
      {u"DriverBinding", gEfiDriverBindingProtocolGuid},
      {u"DriverConfiguration", gEfiDriverConfigurationProtocolGuid},
      {u"DriverConfiguration2", gEfiDriverConfiguration2ProtocolGuid},
      {u"DriverDiagnostics", gEfiDriverDiagnosticsProtocolGuid},
      {u"DriverDiagnostics2", gEfiDriverDiagnostics2ProtocolGuid},
      {u"PlatformOverride", gEfiPlatformDriverOverrideProtocolGuid},
      {u"BusSpecificDriverOverride", gEfiBusSpecificDriverOverrideProtocolGuid},
      {u"HIIDatabase", gEfiHiiDatabaseProtocolGuid},
      {u"HIIString", gEfiHiiStringProtocolGuid},
      {u"HIIConfigRouting", gEfiHiiConfigRoutingProtocolGuid},
      {u"HIIFont", gEfiHiiFontProtocolGuid},
      {u"HIIImage", gEfiHiiImageProtocolGuid},
      {u"HiiPackageList", gEfiHiiPackageListProtocolGuid},
      {u"LoadedImage", gEfiLoadedImageProtocolGuid},
      {u"ImageDevicePath", gEfiLoadedImageDevicePathProtocolGuid},
      {u"SimpleFileSystem", gEfiSimpleFileSystemProtocolGuid},
      {u"FileInfo", gEfiFileInfoGuid},
      {u"FileSystemInfo", gEfiFileSystemInfoGuid},
      {u"SimpleNetwork", gEfiSimpleNetworkProtocolGuid},
      {u"AdapterInfo", gEfiAdapterInformationProtocolGuid},
      {u"SimpleTextIn", gEfiSimpleTextInProtocolGuid},
      {u"SimpleTextInEx", gEfiSimpleTextInputExProtocolGuid},
      {u"SimpleTextOut", gEfiSimpleTextOutProtocolGuid},
      {u"UnicodeCollation", gEfiUnicodeCollationProtocolGuid},
      {u"UnicodeCollation2", gEfiUnicodeCollation2ProtocolGuid},
      {u"EFIGlobalVariable", gEfiGlobalVariableGuid},
  };
  for (const Case &Each : Cases) {
    const EFI_GUID *Stored = FirstGuidNamed(Each.Name);
    ASSERT_NE(Stored, nullptr) << Narrow(Each.Name);
    EXPECT_TRUE(CompareGuid(Stored, &Each.Guid)) << Narrow(Each.Name);
  }
}

TEST(GuidNameTableTest, SeventeenRowsNameADumper) {
  std::map<std::string, std::string> Dumpers;
  for (const RowText &Row : MainRows()) {
    // Compares text, since the column was turned into a string: a row without a dumper reads
    // "nullptr" and is skipped.
    if (Row.Dump != "nullptr") {
      // Keyed by name, so if two rows of one name had dumpers, the later would replace the
      // earlier.
      Dumpers[Narrow(Row.Name)] = Row.Dump;
    }
  }
  std::map<std::string, std::string> Expected = {
      {"LoadedImage", "DumpLoadedImageInfo"},
      {"DevicePath", "DumpDevicePathInfo"},
      {"ImageDevicePath", "DumpImageDevicePathInfo"},
      {"BusSpecificDriverOverride", "DumpBusOverrideInfo"},
      {"SupportedEfiSpecVersion", "DumpSpecVersionInfo"},
      {"SimpleTextOut", "DumpTextOutInfo"},
      {"GraphicsOutput", "DumpGraphicsOutputInfo"},
      {"EDIDDiscovered", "DumpEdidDiscoveredInfo"},
      {"EDIDActive", "DumpEdidActiveInfo"},
      {"BlockIO", "DumpBlockIoInfo"},
      {"PCIRootBridgeIO", "DumpRootBridgeIoInfo"},
      {"PCIIO", "DumpPciIoInfo"},
      {"USBIO", "DumpUsbIoInfo"},
      {"DebugSupport", "DumpDebugSupportInfo"},
      {"FirmwareManagement", "DumpFirmwareManagementInfo"},
      {"AdapterInfo", "DumpAdapterInfo"},
      {"PartitionInfo", "DumpPartitionInfo"},
  };
  // Comparing whole maps checks the number of dumpers and which row has which. Legacy rows are not
  // looked at here; the test of the closed tables requires their dumpers to be null.
  EXPECT_EQ(Dumpers, Expected);
}

}  // namespace
