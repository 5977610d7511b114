/*
 * Drives the HII string and package helpers against in-memory protocols and checks results,
 * assertion reports and leaked pool blocks. The fixture publishes the two protocol tables of
 * FakeHii through a fake firmware and calls UefiLibConstructor, after which the helpers reach them
 * through gHiiString and gHiiDatabase. The protocol functions are static and find their state
 * through FakeHii::mCurrent, so the fake has to outlive the calls. A test sets a flag or status in
 * the fake, calls a helper and then compares what came back with what the fake recorded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "Pi/PiHob.h"
#include "Uefi/GlobalVariable.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "library/uefi/UefiLib.h"
#include "library/uefi/fakes/UefiFakes.h"

namespace {

using testsupport::AssertDescriptions;
using testsupport::LivePoolBlocks;
using uefifake::Bytes;

// An HII string and database protocol over in-memory package lists.
struct FakeHii {
  struct PackageList {
    std::string Languages;
    std::map<std::pair<std::string, EFI_STRING_ID>, std::u16string> Strings;
    bool UnterminatedLanguages = false;  // replies fill the buffer without a terminator
    bool FailLanguageRead = false;       // the size query works, the read fails
  };

  // Fills in the functions the tests reach and leaves the other members null, so a helper that
  // starts to call another one, such as NewString, needs it added here.
  FakeHii() {
    mCurrent = this;
    String.GetString = GetString;
    String.GetLanguages = GetLanguages;
    Database.NewPackageList = NewPackageList;
    Database.RemovePackageList = RemovePackageList;
  }
  ~FakeHii() { mCurrent = nullptr; }

  static EFI_STATUS EFIAPI GetLanguages(const EFI_HII_STRING_PROTOCOL *This, EFI_HII_HANDLE Handle, CHAR8 *Languages,
                                        UINTN *Size) {
    auto It = mCurrent->Lists.find(Handle);
    if (It == mCurrent->Lists.end()) {
      return EFI_NOT_FOUND;
    }
    const PackageList &List = It->second;
    // "en-US;fr-FR" has 11 characters, so 12 bytes are asked for with the terminator and 11
    // without.
    UINTN Needed = List.Languages.size() + (List.UnterminatedLanguages ? 0 : 1);
    // A first call with size 0 ends here, before the null buffer of a size query could be written.
    if (*Size < Needed) {
      *Size = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    // Tested after the size check, so the size query still answers and the helper fails with its
    // buffer already allocated.
    if (List.FailLanguageRead) {
      return EFI_DEVICE_ERROR;
    }
    std::memcpy(Languages, List.Languages.c_str(), Needed);
    *Size = Needed;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI GetString(const EFI_HII_STRING_PROTOCOL *This, const CHAR8 *Language, EFI_HII_HANDLE Handle,
                                     EFI_STRING_ID Id, EFI_STRING String, UINTN *Size, EFI_FONT_INFO **Font) {
    // Recorded ahead of the lookups, so an empty list proves that no string was asked for at all.
    mCurrent->RequestedLanguages.push_back(Language);
    auto It = mCurrent->Lists.find(Handle);
    if (It == mCurrent->Lists.end()) {
      return EFI_NOT_FOUND;
    }
    auto Entry = It->second.Strings.find({Language, Id});
    if (Entry == It->second.Strings.end()) {
      return EFI_NOT_FOUND;
    }
    // The size is in bytes and counts the terminator: u"Boot" needs (4 + 1) * 2 = 10.
    UINTN Needed = (Entry->second.size() + 1) * sizeof(CHAR16);
    if (*Size < Needed) {
      *Size = Needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(String, Entry->second.c_str(), Needed);
    *Size = Needed;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI NewPackageList(const EFI_HII_DATABASE_PROTOCOL *This,
                                          const EFI_HII_PACKAGE_LIST_HEADER *List, EFI_HANDLE DriverHandle,
                                          EFI_HII_HANDLE *Handle) {
    const UINT8 *Raw = (const UINT8 *)List;
    // The bytes are copied because HiiPackagesAdd frees its list after the call, and a list that
    // NewStatus refuses is recorded as well.
    mCurrent->Registered.push_back(Bytes(Raw, Raw + List->PackageLength));
    mCurrent->RegisteredFor.push_back(DriverHandle);
    if (EFI_ERROR(mCurrent->NewStatus)) {
      return mCurrent->NewStatus;
    }
    *Handle = (EFI_HII_HANDLE)(UINTN)(0x100 + mCurrent->Registered.size());
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI RemovePackageList(const EFI_HII_DATABASE_PROTOCOL *This, EFI_HII_HANDLE Handle) {
    mCurrent->Removed.push_back(Handle);
    return mCurrent->RemoveStatus;
  }

  EFI_HII_STRING_PROTOCOL String{};
  EFI_HII_DATABASE_PROTOCOL Database{};
  std::map<EFI_HII_HANDLE, PackageList> Lists;
  std::vector<std::string> RequestedLanguages;
  std::vector<Bytes> Registered;
  std::vector<EFI_HANDLE> RegisteredFor;
  std::vector<EFI_HII_HANDLE> Removed;
  EFI_STATUS NewStatus = EFI_SUCCESS;
  EFI_STATUS RemoveStatus = EFI_SUCCESS;

  // The callbacks have no other way to the fake's state; a second FakeHii would take over from the
  // first, and destroying either clears the pointer.
  static FakeHii *mCurrent;
};
FakeHii *FakeHii::mCurrent = nullptr;

EFI_HII_HANDLE const Menu = (EFI_HII_HANDLE)0x10;
constexpr EFI_STRING_ID Title = 2;
constexpr EFI_STRING_ID Help = 3;
// The tests use the addresses of these as protocol and table pointers; their values don't matter.
int mRouting, mFont, mImage, mHobList, mDxeServices;

class HiiStringLibTest : public ::testing::Test {
 protected:
  // The font and image protocols are left out, so each test starts with gHiiFont and gHiiImage
  // absent.
  void SetUp() override {
    Firmware.InstallProtocol(gEfiDevicePathUtilitiesProtocolGuid, uefifake::DevicePathUtilities());
    Firmware.InstallProtocol(gEfiHiiStringProtocolGuid, &Hii.String);
    Firmware.InstallProtocol(gEfiHiiDatabaseProtocolGuid, &Hii.Database);
    Firmware.InstallProtocol(gEfiHiiConfigRoutingProtocolGuid, &mRouting);
    Firmware.AddConfigurationTable(gEfiHobListGuid, &mHobList);
    Firmware.AddConfigurationTable(gEfiDxeServicesTableGuid, &mDxeServices);
    ASSERT_EQ(UefiLibConstructor(), EFI_SUCCESS);
    ASSERT_TRUE(AssertDescriptions().empty());

    FakeHii::PackageList &List = Hii.Lists[Menu];
    List.Languages = "en-US;fr-FR";
    List.Strings[{"en-US", Title}] = u"Boot";
    List.Strings[{"fr-FR", Title}] = u"Amorcer";
    // Help has no en-US text, which gives the tests a string missing in the package list's first
    // language.
    List.Strings[{"fr-FR", Help}] = u"Aide";
  }

  // The fetched string, freed; "(null)" for no result.
  std::u16string Fetch(EFI_HII_HANDLE Handle, EFI_STRING_ID Id, const CHAR8 *Language) {
    CHAR16 *String = HiiStringFetch(Handle, Id, Language);
    if (String == nullptr) {
      return u"(null)";
    }
    std::u16string Result = String;
    PoolFree(String);
    return Result;
  }

  uefifake::FakeFirmware Firmware;
  FakeHii Hii;
};

TEST_F(HiiStringLibTest, ConstructorFindsTheProtocolsAndTables) {
  EXPECT_EQ(gHiiString, &Hii.String);
  EXPECT_EQ(gHiiDatabase, &Hii.Database);
  EXPECT_EQ((VOID *)gHiiConfigRouting, &mRouting);
  EXPECT_EQ(gHiiFont, nullptr);  // absent font and image protocols are no fault
  EXPECT_EQ(gHiiImage, nullptr);
  EXPECT_EQ(gHobList, &mHobList);
  EXPECT_EQ((VOID *)gDS, &mDxeServices);

  Firmware.InstallProtocol(gEfiHiiFontProtocolGuid, &mFont);
  Firmware.InstallProtocol(gEfiHiiImageProtocolGuid, &mImage);
  UefiLibConstructor();
  EXPECT_EQ((VOID *)gHiiFont, &mFont);
  EXPECT_EQ((VOID *)gHiiImage, &mImage);
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST_F(HiiStringLibTest, ConstructorReportsEverythingMissing) {
  // The newer firmware takes the place of the fixture's, so the lookups now find nothing although
  // SetUp had succeeded.
  uefifake::FakeFirmware Empty;
  UefiLibConstructor();
  // The reports come in the order of the lookups; the last two are the HOB list and DXE services
  // tables, and the absent font and image protocols add none.
  EXPECT_EQ(AssertDescriptions(), (std::vector<std::string>{
                                      "mDevicePathLibDevicePathUtilities != ((void *) 0)",
                                      "gHiiString != ((void *) 0)",
                                      "gHiiDatabase != ((void *) 0)",
                                      "gHiiConfigRouting != ((void *) 0)",
                                      "!EFI_ERROR (Status)",
                                      "!EFI_ERROR (Status)",
                                  }));
  // SetUp had filled both pointers, so null shows that a failed lookup clears the old value.
  EXPECT_EQ(gHobList, nullptr);
  EXPECT_EQ(gDS, nullptr);
}

TEST_F(HiiStringLibTest, LanguagesOfHandle) {
  CHAR8 *Languages = HiiLanguagesOfHandle(Menu);
  ASSERT_NE(Languages, nullptr);
  EXPECT_STREQ(Languages, "en-US;fr-FR");
  PoolFree(Languages);

  Hii.Lists[Menu].UnterminatedLanguages = true;
  Languages = HiiLanguagesOfHandle(Menu);
  ASSERT_NE(Languages, nullptr);
  EXPECT_STREQ(Languages, "en-US;fr-FR");  // terminated all the same
  PoolFree(Languages);

  Hii.Lists[Menu].FailLanguageRead = true;
  EXPECT_EQ(HiiLanguagesOfHandle(Menu), nullptr);
  EXPECT_EQ(HiiLanguagesOfHandle((EFI_HII_HANDLE)0x99), nullptr);
  testsupport::FailNextAllocations(1);
  // With the read working again, the null result below can come from the failed allocation alone.
  Hii.Lists[Menu].FailLanguageRead = false;
  EXPECT_EQ(HiiLanguagesOfHandle(Menu), nullptr);
  EXPECT_TRUE(AssertDescriptions().empty());

  EXPECT_EQ(HiiLanguagesOfHandle(nullptr), nullptr);
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"HiiHandle != ((void *) 0)"});
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

// Language and PlatformLang are tried in that order, then the list's first language; "fr" finds
// fr-FR and "en-GB" finds en-US. Once a language is chosen it is final: Help is missing in en-US
// and gives no result, although fr-FR has it.
TEST_F(HiiStringLibTest, StringInTheBestLanguage) {
  struct Case {
    const char *Name;
    const CHAR8 *Language;
    const char *PlatformLang;  // nullptr: no variable
    bool PlatformLangTerminated;
    EFI_STRING_ID Id;
    std::u16string Expected;
  } Cases[] = {
      {"no language anywhere: the package's first", nullptr, nullptr, true, Title, u"Boot"},
      {"requested language", "fr-FR", nullptr, true, Title, u"Amorcer"},
      {"requested language by prefix", "fr", nullptr, true, Title, u"Amorcer"},
      {"requested wins over the platform's", "en-GB", "fr-FR", true, Title, u"Boot"},
      {"platform language", nullptr, "fr-FR", true, Title, u"Amorcer"},
      {"unsupported request falls to the platform's", "de-DE", "fr-FR", true, Title, u"Amorcer"},
      {"unterminated variable data", nullptr, "fr-FR", false, Title, u"Amorcer"},
      {"missing in the best language", nullptr, nullptr, true, Help, u"(null)"},
      {"unknown string", "fr-FR", nullptr, true, 77, u"(null)"},
  };
  for (const Case &One : Cases) {
    SCOPED_TRACE(One.Name);
    // Holds this case's variable and nothing from earlier cases, while gHiiString still points at
    // the fixture's fake because the constructor is not run again.
    uefifake::FakeFirmware Machine;
    if (One.PlatformLang != nullptr) {
      Machine.SetVariable(u"PlatformLang", gEfiGlobalVariableGuid,
                          uefifake::BytesOf(One.PlatformLang, One.PlatformLangTerminated));
    }
    EXPECT_EQ(Fetch(Menu, One.Id, One.Language), One.Expected);
    EXPECT_EQ(LivePoolBlocks(), 0u);
  }
  EXPECT_TRUE(AssertDescriptions().empty());
}

TEST_F(HiiStringLibTest, StringFailures) {
  EXPECT_EQ(Fetch((EFI_HII_HANDLE)0x99, Title, nullptr), u"(null)");  // no such package list
  // The unknown handle already fails when its languages are read, so GetString is not reached.
  EXPECT_TRUE(Hii.RequestedLanguages.empty());
  // The first allocation of a fetch is the buffer for the language list.
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(Fetch(Menu, Title, nullptr), u"(null)");
  EXPECT_EQ(LivePoolBlocks(), 0u);
  EXPECT_TRUE(AssertDescriptions().empty());

  EXPECT_EQ(Fetch(nullptr, Title, nullptr), u"(null)");
  EXPECT_EQ(Fetch(Menu, 0, nullptr), u"(null)");
  // One report for each call: a null handle returns before HiiLanguagesOfHandle could assert it a
  // second time.
  EXPECT_EQ(AssertDescriptions(), (std::vector<std::string>{"HiiHandle != ((void *) 0)", "StringId != 0"}));
}

// A package with its length prefix: the prefix counts itself.
Bytes Prefixed(const Bytes &Package) {
  UINT32 Length = (UINT32)(Package.size() + 4);
  Bytes Data = {(UINT8)Length, (UINT8)(Length >> 8), (UINT8)(Length >> 16), (UINT8)(Length >> 24)};
  Data.insert(Data.end(), Package.begin(), Package.end());
  return Data;
}

const EFI_GUID ListGuid = {0xA1B2C3D4, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
EFI_HANDLE const Driver = (EFI_HANDLE)0x77;

TEST_F(HiiStringLibTest, PackagesAddBuildsOneListWithTheEndPackage) {
  // The package's own header holds a 24-bit length, which counts the 4-byte header but not the
  // prefix, and then the type.
  const Bytes Strings = {8, 0, 0, EFI_HII_PACKAGE_STRINGS, 'a', 'b', 'c', 'd'};
  const Bytes Forms = {6, 0, 0, EFI_HII_PACKAGE_FORMS, 'x', 'y'};
  Bytes First = Prefixed(Strings), Second = Prefixed(Forms);
  EFI_HII_HANDLE Handle = HiiPackagesAdd(&ListGuid, Driver, First.data(), Second.data(), nullptr);
  EXPECT_EQ(Handle, (EFI_HII_HANDLE)0x101);

  Bytes Expected((const UINT8 *)&ListGuid, (const UINT8 *)&ListGuid + 16);
  // List header, both packages and the end package make 38 bytes, which fits the one length byte
  // written below.
  UINT32 Total = 20 + 8 + 6 + 4;
  Expected.insert(Expected.end(), {(UINT8)Total, 0, 0, 0});
  Expected.insert(Expected.end(), Strings.begin(), Strings.end());
  Expected.insert(Expected.end(), Forms.begin(), Forms.end());
  Expected.insert(Expected.end(), {4, 0, 0, EFI_HII_PACKAGE_END});
  ASSERT_EQ(Hii.Registered.size(), 1u);
  EXPECT_EQ(Hii.Registered[0], Expected);
  EXPECT_EQ(Hii.RegisteredFor[0], Driver);
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

TEST_F(HiiStringLibTest, PackagesAddFailures) {
  // Four bytes of prefix and no package, so the total size is zero.
  Bytes Empty = Prefixed({});
  EXPECT_EQ(HiiPackagesAdd(&ListGuid, Driver, nullptr), nullptr);
  EXPECT_EQ(HiiPackagesAdd(&ListGuid, Driver, Empty.data(), nullptr), nullptr);
  EXPECT_TRUE(Hii.Registered.empty());  // nothing to register

  Bytes Good = Prefixed({5, 0, 0, EFI_HII_PACKAGE_FORMS, 1});
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(HiiPackagesAdd(&ListGuid, Driver, Good.data(), nullptr), nullptr);
  Hii.NewStatus = EFI_OUT_OF_RESOURCES;
  EXPECT_EQ(HiiPackagesAdd(&ListGuid, Driver, Good.data(), nullptr), nullptr);
  // The one list is that of the refused call; the failed allocation ended the call before it
  // reached the database.
  EXPECT_EQ(Hii.Registered.size(), 1u);
  EXPECT_TRUE(AssertDescriptions().empty());

  const Bytes Corrupt = {2, 0, 0, 0};  // a length that does not even cover itself
  // The valid package in front does not help: one corrupt length rejects the whole list before
  // anything is allocated.
  EXPECT_EQ(HiiPackagesAdd(&ListGuid, Driver, Good.data(), Corrupt.data(), nullptr), nullptr);
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"Length >= PACKAGE_PREFIX_SIZE"});
  EXPECT_EQ(Hii.Registered.size(), 1u);
  EXPECT_EQ(LivePoolBlocks(), 0u);
}

TEST_F(HiiStringLibTest, PackagesRemove) {
  HiiPackagesRemove(Menu);
  EXPECT_EQ(Hii.Removed, std::vector<EFI_HII_HANDLE>{Menu});
  EXPECT_TRUE(AssertDescriptions().empty());

  Hii.RemoveStatus = EFI_NOT_FOUND;
  HiiPackagesRemove(Menu);
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"!EFI_ERROR (Status)"});
  // Drops the report of the failed removal, so the next comparison sees the null handle's alone.
  testsupport::ClearAssertReports();
  HiiPackagesRemove(nullptr);
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"HiiHandle != ((void *) 0)"});
  EXPECT_EQ(Hii.Removed.size(), 2u);
}

}  // namespace
