// GUID names through the string package: GUID to name, name to GUID, registered names and the
// known-GUID list, against the kapu-host HII database and collation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/string/StringLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/handle-parsing/HandleParsingFixture.h"

namespace {

using handleparsingtest::HandleParsingTest;

// Drives the GUID-name functions in both directions, registers names at run time, lists the known
// GUIDs and probes the early exits of DumpProtocolInfo. The cases build their GUIDs from
// registry-form text, call the function under test and compare a name, pointer, status or count.
// Looked-up names come back as pool strings, so they pass through one helper that copies and frees
// them. The cases share global state: the package handle, gHiiDatabase and the dynamic row list,
// whose exact counts some of them expect to start from zero.
EFI_GUID Guid(const char16_t *Text) {
  EFI_GUID Result{};
  // EXPECT, not ASSERT: a fatal gtest assertion needs a function that returns void. A text that
  // fails to parse is reported and the caller goes on with Result.
  EXPECT_EQ(ParseGuidStr(Text, &Result), EFI_SUCCESS);
  return Result;
}

// The name as a std::u16string; "<none>" for NULL. Frees the pool string.
std::u16string Take(CHAR16 *Name) {
  if (Name == nullptr) {
    return u"<none>";
  }
  // The copy has to come before PoolFree, because the constructor reads the pool characters.
  std::u16string Result(Name);
  PoolFree(Name);
  return Result;
}

std::u16string NameOf(const char16_t *GuidText) {
  EFI_GUID Value = Guid(GuidText);
  return Take(GuidToNameString(&Value, nullptr));
}

class GuidNameLookupTest : public HandleParsingTest {};

// Expands the same rows as the tables, so Main[i] and GuidNameTable[i] stem from one row, and an
// id that fetches another row's string shows as a mismatch.
TEST_F(GuidNameLookupTest, EveryRowFetchesItsOwnName) {
  std::vector<std::u16string> Main = {
#define GUID_NAME_ROW(StringId, Name, Guid, Dump) Name,
#include "GuidNameRows.h"
#undef GUID_NAME_ROW
  };
  std::vector<std::u16string> Legacy = {
#define LEGACY_GUID_NAME_ROW(StringId, Name, Guid, Dump) Name,
#include "GuidNameRows.h"
#undef LEGACY_GUID_NAME_ROW
  };
  // The package handle is null until this has run, and the fetches below need it.
  InitHandleParsingStrings();
  ASSERT_NE(mHandleParsingHiiHandle, nullptr);
  for (size_t Index = 0; Index < Main.size(); Index++) {
    EXPECT_EQ(Take(HiiStringFetch(mHandleParsingHiiHandle, GuidNameTable[Index].StringId, "en-US")), Main[Index]);
  }
  for (size_t Index = 0; Index < Legacy.size(); Index++) {
    EXPECT_EQ(Take(HiiStringFetch(mHandleParsingHiiHandle, LegacyGuidNameTable[Index].StringId, nullptr)),
              Legacy[Index]);
  }
  CHAR8 *Languages = HiiLanguagesOfHandle(mHandleParsingHiiHandle);
  ASSERT_NE(Languages, nullptr);
  // The whole list is one language with no ';' in it, so AddGuidName makes one NewString call here
  // and no SetString call.
  EXPECT_STREQ(Languages, "en-US");
  PoolFree(Languages);
}

// The lookup by GUID answers with the first match: EB346B97-... belongs to SmmCpu and MmCpu and
// yields SmmCpu. 13A3F0F6-... sits in the second row named Pcd, which a lookup by GUID still
// reaches although a lookup by name does not.
TEST_F(GuidNameLookupTest, GuidToNameTakesTheEarlierRowOfASharedGuid) {
  struct Case {
    const char16_t *Guid;
    std::u16string Name;
  } Cases[] = {
      {u"964E5B21-6459-11D2-8E39-00A0C969723B", u"BlockIO"},
      {u"EB346B97-975F-4A9F-8B22-F8E92BB3D569", u"SmmCpu"},
      {u"47C7B221-C42A-11D2-8E57-00A0C969723B", u"ShellEnvironment2"},
      {u"8F644FA9-E850-4DB1-9CE2-0B44698E8DA4", u"FirmwareVolumeBlock"},
      {u"13A3F0F6-264A-3EF0-F2E0-DEC512342F34", u"Pcd"},
      {u"58C518B1-76F3-11D4-BCEA-0080C73C8881", u"HostThunk"},
      {u"6302D008-7F9B-4F30-87AC-60C9FEF5DA4E", u"Shell"},
      {u"00000000-0000-0000-0000-000000000001", u"<none>"},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(NameOf(Each.Guid), Each.Name);
  }
  EFI_GUID BlockIo = Guid(u"964E5B21-6459-11D2-8E39-00A0C969723B");
  // The bare "en" must still find the en-US string.
  EXPECT_EQ(Take(GuidToNameString(&BlockIo, "en")), u"BlockIO");
  // A GUID without a row is an ordinary miss and must not raise an assertion.
  EXPECT_TRUE(testsupport::AssertReports().empty());
}

// The name Pcd stands in two rows, and the lookup returns 11B34006-... of the earlier one in
// whatever case it is asked for. A shared GUID is reachable under both its names, as MmCpu and
// smmcpu show.
TEST_F(GuidNameLookupTest, NameToGuidIgnoresCaseAndTakesTheFirstRow) {
  struct Case {
    const char16_t *Name;
    const char16_t *Guid;
  } Cases[] = {
      {u"Pcd", u"11B34006-D85B-4D0A-A290-D5A571310EF7"},
      {u"pcd", u"11B34006-D85B-4D0A-A290-D5A571310EF7"},
      {u"PCD", u"11B34006-D85B-4D0A-A290-D5A571310EF7"},
      {u"MmCpu", u"EB346B97-975F-4A9F-8B22-F8E92BB3D569"},
      {u"smmcpu", u"EB346B97-975F-4A9F-8B22-F8E92BB3D569"},
      {u"SmartCardReader", u"D2B2B828-0826-48A7-B3DF-983C006024F0"},
      {u"ShellEnvironment", u"47C7B221-C42A-11D2-8E57-00A0C969723B"},
      {u"hostserialport", u"0C95A93D-A006-11D4-BCFA-0080C73C8881"},
      {u"DevicePathVT100+", u"7BAEC70B-57E0-4C76-8E87-2F9E28088343"},
  };
  for (const Case &Each : Cases) {
    const EFI_GUID *Found = nullptr;
    // The failure message narrows the first three characters, so a Name must have at least three;
    // Pcd just fits.
    ASSERT_EQ(NameStringToGuid(Each.Name, nullptr, &Found), EFI_SUCCESS) << std::string(Each.Name, Each.Name + 3);
    EFI_GUID Expected = Guid(Each.Guid);
    EXPECT_TRUE(CompareGuid(Found, &Expected));
  }
  // The pointer is the table's own storage.
  const EFI_GUID *Found = nullptr;
  ASSERT_EQ(NameStringToGuid(u"LoadedImage", nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, GuidNameTable[0].Guid);

  // BlockIO2x runs on past a known name, so a match on the leading part alone would fail here.
  for (const char16_t *Missing : {u"NoSuchProtocol", u"", u"BlockIO2x"}) {
    // Starts from a non-null pointer, so the null found afterwards proves that the call cleared
    // it.
    Found = (const EFI_GUID *)&Found;
    EXPECT_EQ(NameStringToGuid(Missing, nullptr, &Found), EFI_NOT_FOUND);
    EXPECT_EQ(Found, nullptr);
  }
  EXPECT_EQ(NameStringToGuid(nullptr, nullptr, &Found), EFI_NOT_FOUND);
  EXPECT_TRUE(testsupport::AssertReports().empty());
}

TEST_F(GuidNameLookupTest, RegisteredNamesAreFoundButNeverReplaceKnownOnes) {
  EFI_GUID LoadedImage = Guid(u"5B1B31A1-9562-11D2-8E3F-00A0C969723B");
  // The GUID is already in a fixed table, so AddGuidName refuses before it makes a string or a
  // row.
  EXPECT_EQ(AddGuidName(&LoadedImage, u"MyImage"), EFI_ACCESS_DENIED);
  EXPECT_EQ(DynamicGuidNameCount, 0u);
  EXPECT_EQ(NameOf(u"5B1B31A1-9562-11D2-8E3F-00A0C969723B"), u"LoadedImage");

  EFI_GUID Mine = Guid(u"12345678-9ABC-DEF0-1234-56789ABCDEF0");
  ASSERT_EQ(AddGuidName(&Mine, u"MyWidget"), EFI_SUCCESS);
  // The second attempt finds the dynamic row of the first, so registered names cannot be replaced
  // either.
  EXPECT_EQ(AddGuidName(&Mine, u"OtherName"), EFI_ACCESS_DENIED);
  EXPECT_EQ(DynamicGuidNameCount, 1u);
  EXPECT_EQ(NameOf(u"12345678-9ABC-DEF0-1234-56789ABCDEF0"), u"MyWidget");
  const EFI_GUID *Found = nullptr;
  ASSERT_EQ(NameStringToGuid(u"mywidget", nullptr, &Found), EFI_SUCCESS);
  EXPECT_TRUE(CompareGuid(Found, &Mine));
  EXPECT_NE(Found, &Mine);  // the row keeps its own copy

  // A registered name equal to a built-in one never changes what the name resolves to.
  EFI_GUID Impostor = Guid(u"0BADF00D-0000-0000-0000-000000000000");
  // AddGuidName checks the GUID and not the name, so a taken name is accepted for a new GUID.
  ASSERT_EQ(AddGuidName(&Impostor, u"BlockIO"), EFI_SUCCESS);
  ASSERT_EQ(NameStringToGuid(u"BlockIO", nullptr, &Found), EFI_SUCCESS);
  EFI_GUID BlockIo = Guid(u"964E5B21-6459-11D2-8E39-00A0C969723B");
  EXPECT_TRUE(CompareGuid(Found, &BlockIo));
  EXPECT_EQ(NameOf(u"0BADF00D-0000-0000-0000-000000000000"), u"BlockIO");

  EXPECT_EQ(AddGuidName(nullptr, u"X"), EFI_INVALID_PARAMETER);
  // Mine is already registered, yet the null name decides the status, because arguments are
  // checked before the lookup.
  EXPECT_EQ(AddGuidName(&Mine, nullptr), EFI_INVALID_PARAMETER);
}

// The total is 3 legacy rows + 295 main rows + 2 registered ones = 300. Slots 0 to 2 are legacy, 3
// to 297 main, 298 and 299 registered.
TEST_F(GuidNameLookupTest, CopyKnownGuidsListsLegacyMainThenRegistered) {
  EFI_GUID First = Guid(u"11111111-2222-3333-4444-555555555555");
  EFI_GUID Second = Guid(u"66666666-7777-8888-9999-AAAAAAAAAAAA");
  ASSERT_EQ(AddGuidName(&First, u"First"), EFI_SUCCESS);
  ASSERT_EQ(AddGuidName(&Second, u"Second"), EFI_SUCCESS);

  std::vector<EFI_GUID> Slots(300);
  // One slot too few: the call must fail and put the needed number into Count.
  UINTN Count = 299;
  EXPECT_EQ(CopyKnownGuids(Slots.data(), &Count), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Count, 300u);
  Count = 0;
  // A null buffer with a count of 0 serves as a pure size query.
  EXPECT_EQ(CopyKnownGuids(nullptr, &Count), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Count, 300u);

  Count = 300;
  ASSERT_EQ(CopyKnownGuids(Slots.data(), &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 300u);
  EXPECT_TRUE(CompareGuid(&Slots[0], LegacyGuidNameTable[0].Guid));
  EXPECT_TRUE(CompareGuid(&Slots[2], LegacyGuidNameTable[2].Guid));
  EXPECT_TRUE(CompareGuid(&Slots[3], GuidNameTable[0].Guid));
  // Slot 297 less the 3 legacy rows is main row 294, the last before the closing row, which must
  // not be copied.
  EXPECT_TRUE(CompareGuid(&Slots[297], GuidNameTable[294].Guid));
  EXPECT_TRUE(CompareGuid(&Slots[298], &First));
  EXPECT_TRUE(CompareGuid(&Slots[299], &Second));
}

TEST_F(GuidNameLookupTest, RegisteredNamesComeFirstByGuid) {
  // A dynamic row is searched before the fixed tables, so FindGuidNameEntry answers with it.
  EFI_GUID Mine = Guid(u"12345678-9ABC-DEF0-1234-56789ABCDEF0");
  ASSERT_EQ(AddGuidName(&Mine, u"MyWidget"), EFI_SUCCESS);
  const GUID_NAME_ENTRY *Row = FindGuidNameEntry(&Mine);
  ASSERT_NE(Row, nullptr);
  // Compared by address. A later AddGuidName may move the list through PoolReallocate, so a row
  // pointer should not be kept across a registration.
  EXPECT_EQ(Row, &DynamicGuidNameList[0]);
  EXPECT_EQ(Row->DumpInfo, nullptr);
}

TEST_F(GuidNameLookupTest, RegistrationFailsCleanlyWithoutMemory) {
  EFI_GUID Kept = Guid(u"11111111-2222-3333-4444-555555555555");
  ASSERT_EQ(AddGuidName(&Kept, u"Kept"), EFI_SUCCESS);
  EFI_GUID Mine = Guid(u"12345678-9ABC-DEF0-1234-56789ABCDEF0");
  // Taken after Kept is registered, so its blocks and the package are part of the baseline.
  size_t Live = testsupport::LivePoolBlocks();
  // Every allocation fails: the language list, the GUID copy or the grown list.
  testsupport::FailNextAllocations(100);
  EXPECT_EQ(AddGuidName(&Mine, u"MyWidget"), EFI_OUT_OF_RESOURCES);
  // Allocation has to work again before the lookups below, which return their names in pool
  // memory.
  testsupport::FailNextAllocations(0);
  EXPECT_EQ(testsupport::LivePoolBlocks(), Live);
  EXPECT_EQ(DynamicGuidNameCount, 1u);
  EXPECT_EQ(NameOf(u"11111111-2222-3333-4444-555555555555"), u"Kept");
  EXPECT_EQ(NameOf(u"12345678-9ABC-DEF0-1234-56789ABCDEF0"), u"<none>");
}

TEST_F(GuidNameLookupTest, WithoutTheStringPackageNothingHasAName) {
  // Must come before the first lookup, since InitHandleParsingStrings does nothing more once the
  // handle is set.
  gHiiDatabase = nullptr;  // the package cannot be added
  EXPECT_EQ(NameOf(u"964E5B21-6459-11D2-8E39-00A0C969723B"), u"<none>");
  const EFI_GUID *Found = nullptr;
  EXPECT_EQ(NameStringToGuid(u"BlockIO", nullptr, &Found), EFI_NOT_FOUND);
  EXPECT_FALSE(testsupport::AssertReports().empty());
  EFI_GUID Mine = Guid(u"12345678-9ABC-DEF0-1234-56789ABCDEF0");
  // The GUID is unknown, so the call gets as far as NewNameString, which returns 0 without a
  // package handle.
  EXPECT_EQ(AddGuidName(&Mine, u"MyWidget"), EFI_OUT_OF_RESOURCES);
}

TEST_F(GuidNameLookupTest, DumpProtocolInfoNeedsAHandleAGuidAndADumper) {
  EFI_GUID BlockIo = Guid(u"964E5B21-6459-11D2-8E39-00A0C969723B");
  EXPECT_EQ(DumpProtocolInfo(nullptr, &BlockIo, TRUE), nullptr);
  EXPECT_EQ(DumpProtocolInfo(ImageHandle, nullptr, TRUE), nullptr);
  // One report for the null handle and one for the null GUID.
  EXPECT_EQ(testsupport::AssertReports().size(), 2u);
  // Has a row and a name but a null dumper, whereas Unknown below has no row at all.
  EFI_GUID NoDump = Guid(u"CE345171-BA0B-11D2-8E4F-00A0C969723B");  // DiskIO
  EXPECT_EQ(DumpProtocolInfo(ImageHandle, &NoDump, TRUE), nullptr);
  EFI_GUID Unknown = Guid(u"00000000-0000-0000-0000-000000000001");
  EXPECT_EQ(DumpProtocolInfo(ImageHandle, &Unknown, FALSE), nullptr);
}

}  // namespace
