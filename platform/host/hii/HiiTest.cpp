// HII database and string protocols over package lists built by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Protocol/Hii.h"
#include "platform/host/hii/HiiRecords.h"
#include "platform/host/hii/HiiStringPackage.h"
#include "platform/host/hii/HostHii.h"
#include "platform/host/testing/HostTesting.h"
#include "platform/host/text/HostText.h"

namespace kapuhost {
namespace {

// Builds string packages block by block.
struct StringBlocks {
  // The string blocks so far, without a package header. An END block is not added automatically,
  // so tests can leave it out on purpose.
  std::vector<uint8_t> B;
  // Writes the type byte, a font byte of 1 for the font kind, then the text. Returning the object
  // lets the blocks be chained in id order.
  StringBlocks &Ucs2(const std::u16string &S, uint8_t Type = EFI_HII_SIBT_STRING_UCS2) {
    B.push_back(Type);
    if (Type == EFI_HII_SIBT_STRING_UCS2_FONT) B.push_back(1);
    Text(S);
    return *this;
  }
  // The count is a 16-bit field whose high byte is fixed at 0, so this helper suits up to 255
  // strings.
  StringBlocks &Many(std::initializer_list<std::u16string> Strings) {
    B.push_back(EFI_HII_SIBT_STRINGS_UCS2);
    B.push_back(uint8_t(Strings.size()));
    B.push_back(0);
    for (const auto &S : Strings) Text(S);
    return *this;
  }
  // The + 1 copies the terminator along with the text, since the block ends at a zero byte.
  StringBlocks &Scsu(const char *S) {
    B.push_back(EFI_HII_SIBT_STRING_SCSU);
    B.insert(B.end(), S, S + std::strlen(S) + 1);
    return *this;
  }
  // Appends bytes unchecked, which serves both for kinds without a helper and for malformed
  // blocks.
  StringBlocks &Raw(std::initializer_list<uint8_t> Bytes) {
    B.insert(B.end(), Bytes);
    return *this;
  }
  // Two bytes per unit, low byte first, then a 16-bit zero as terminator.
  void Text(const std::u16string &S) {
    for (char16_t C : S) B.push_back(uint8_t(C)), B.push_back(uint8_t(C >> 8));
    B.push_back(0), B.push_back(0);
  }
  // The 46 zero bytes are the fixed header part before the language. For "en" the header is 46 + 3
  // = 49 bytes, and that value is both header size and block offset. The length word comes last,
  // when the full size is known, with the type in its top byte.
  std::vector<uint8_t> Package(const char *Language) const {
    std::vector<uint8_t> P(46, 0);
    P.insert(P.end(), Language, Language + std::strlen(Language) + 1);
    uint32_t Header = uint32_t(P.size());
    std::memcpy(&P[4], &Header, 4);
    std::memcpy(&P[8], &Header, 4);
    P.insert(P.end(), B.begin(), B.end());
    uint32_t Word = uint32_t(P.size()) | (EFI_HII_PACKAGE_STRINGS << 24);
    std::memcpy(&P[0], &Word, 4);
    return P;
  }
};

// Layout: 16 bytes of GUID, a 4-byte total length, the packages, then a 4-byte END package. The
// length covers all of it, so it is filled in at the end.
std::vector<uint8_t> PackageList(const EFI_GUID &Guid, std::initializer_list<std::vector<uint8_t>> Packages) {
  std::vector<uint8_t> L(20, 0);
  for (const auto &P : Packages) L.insert(L.end(), P.begin(), P.end());
  L.insert(L.end(), {4, 0, 0, EFI_HII_PACKAGE_END});
  std::memcpy(&L[0], &Guid, 16);
  uint32_t Length = uint32_t(L.size());
  std::memcpy(&L[16], &Length, 4);
  return L;
}

constexpr EFI_GUID kListGuid = {0xA1B2C3D4, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
// Differs from kListGuid in the last byte alone, so a comparison has to look at the whole GUID to
// tell them apart.
constexpr EFI_GUID kOtherGuid = {0xA1B2C3D4, 1, 2, {3, 4, 5, 6, 7, 8, 9, 11}};

// The numbers beside the blocks are the ids they should get. The extended block between 7 and 8
// must be stepped over without using an id.
TEST(HiiStringPackage, ParsesEveryBlockKind) {
  std::vector<uint8_t> Package = StringBlocks()
                                     .Ucs2(u"one")                                 // 1
                                     .Many({u"two", u"three"})                     // 2, 3
                                     .Raw({EFI_HII_SIBT_SKIP1, 2})                 // 4, 5 skipped
                                     .Ucs2(u"six", EFI_HII_SIBT_STRING_UCS2_FONT)  // 6
                                     .Raw({EFI_HII_SIBT_DUPLICATE, 2, 0})          // 7 = 2
                                     .Raw({EFI_HII_SIBT_EXT1, EFI_HII_SIBT_FONT, 6, 9, 9, 9})
                                     .Raw({EFI_HII_SIBT_SKIP2, 0x00, 0x01})  // 8..263 skipped
                                     .Scsu("ascii")                          // 264
                                     .Raw({EFI_HII_SIBT_END})
                                     .Package("en-US");
  StringPackage Parsed;
  ASSERT_TRUE(ParseStringPackage(Package.data(), Package.size(), Parsed));
  EXPECT_EQ(Parsed.Language, "en-US");
  // Ids 4, 5 and 8 to 263 must be absent, not present with empty text.
  std::map<uint16_t, std::u16string> Want = {{1, u"one"}, {2, u"two"}, {3, u"three"},
                                             {6, u"six"}, {7, u"two"}, {264, u"ascii"}};
  EXPECT_EQ(Parsed.Strings, Want);
  EXPECT_EQ(Parsed.LastId, 264);
  // Written back and parsed again, the strings are the same.
  std::vector<uint8_t> Rebuilt = BuildStringPackage(Parsed);
  // The rebuilt bytes differ from the input, since font, SCSU and duplicate blocks come back as
  // plain UCS-2, so the comparison is made on parsed content.
  StringPackage Again;
  ASSERT_TRUE(ParseStringPackage(Rebuilt.data(), Rebuilt.size(), Again));
  EXPECT_EQ(Again.Strings, Want);
  EXPECT_EQ(Again.LastId, 264);
}

// Each input breaks one rule of the parser, and the whole package has to be refused, even where
// valid strings come before the fault.
TEST(HiiStringPackage, RefusesMalformedPackages) {
  std::vector<std::vector<uint8_t>> Bad = {
      StringBlocks().Ucs2(u"no end").Package("en"),
      StringBlocks().Raw({EFI_HII_SIBT_STRING_UCS2, 'a', 0}).Package("en"),                       // string cut off
      StringBlocks().Raw({0x7F, EFI_HII_SIBT_END}).Package("en"),                                 // unknown block
      StringBlocks().Raw({EFI_HII_SIBT_EXT2, 0x40, 0xFF, 0x00, EFI_HII_SIBT_END}).Package("en"),  // past the end
  };
  for (const auto &P : Bad) {
    StringPackage Parsed;
    EXPECT_FALSE(ParseStringPackage(P.data(), P.size(), Parsed));
  }
  // This package is well formed until its header size is changed below. The true header is 49
  // bytes; with 47, a single language byte is left and no terminator is found in it.
  std::vector<uint8_t> NoLanguageEnd = StringBlocks().Raw({EFI_HII_SIBT_END}).Package("en");
  uint32_t HdrSize = 47;  // the header ends before the language's terminator
  std::memcpy(&NoLanguageEnd[4], &HdrSize, 4);
  StringPackage Parsed;
  EXPECT_FALSE(ParseStringPackage(NoLanguageEnd.data(), NoLanguageEnd.size(), Parsed));
}

// Starts the services anew for each test, so package lists do not carry over from one test to the
// next.
class HiiTest : public ::testing::Test {
 protected:
  // The device tables come up first because the services are installed on them; TearDown goes in
  // reverse.
  void SetUp() override {
    testing::DeviceTablesInit();
    TextServicesInstall();
    HiiInstall();
    Db = HiiDatabaseInterface();
    Str = HiiStringInterface();
  }
  void TearDown() override {
    HiiShutdown();
    TextServicesShutdown();
    // Checked after the services are shut down, when they should have returned their pool memory,
    // and before the tables themselves go.
    EXPECT_EQ(testing::LivePool(), 0u);
    testing::DeviceTablesShutdown();
  }
  // Reads a string the way a caller of the protocol does: one call with size 0 to learn the size,
  // one to fetch the text. A failure gives an empty string, so tests that care about the reason
  // pass Status.
  std::u16string Get(EFI_HII_HANDLE Handle, const char *Language, EFI_STRING_ID Id, EFI_STATUS *Status = nullptr) {
    UINTN Size = 0;
    EFI_STATUS First = Str->GetString(Str, Language, Handle, Id, nullptr, &Size, nullptr);
    // With size 0, even an empty string reports EFI_BUFFER_TOO_SMALL, so another status here means
    // the lookup itself failed.
    if (First != EFI_BUFFER_TOO_SMALL) {
      if (Status) *Status = First;
      return u"";
    }
    // Size is in bytes and the buffer in 16-bit units. The units start as zero, so the return
    // below yields an empty string if the second call fails.
    std::vector<CHAR16> Buffer(Size / 2);
    EFI_STATUS Second = Str->GetString(Str, Language, Handle, Id, Buffer.data(), &Size, nullptr);
    if (Status) *Status = Second;
    return Buffer.data();
  }
  EFI_HII_DATABASE_PROTOCOL *Db = nullptr;
  EFI_HII_STRING_PROTOCOL *Str = nullptr;
};

// Follows one package list through adding, querying, exporting, removal and adding again from the
// exported bytes.
TEST_F(HiiTest, PackageListLifecycle) {
  // A forms package of 8 bytes: a 4-byte header holding length and type, and 4 payload bytes that
  // are easy to find again in the export.
  std::vector<uint8_t> Form = {8, 0, 0, EFI_HII_PACKAGE_FORMS, 0xAA, 0xBB, 0xCC, 0xDD};
  // The Raw({0}) at the end of each string package is its END block.
  std::vector<uint8_t> List =
      PackageList(kListGuid, {StringBlocks().Ucs2(u"Hello").Ucs2(u"World").Raw({0}).Package("en-US"),
                              StringBlocks().Ucs2(u"Bonjour").Raw({0}).Package("fr-FR;fr"), Form});
  EFI_HII_HANDLE Handle = nullptr;
  // An arbitrary value that serves as an identity to compare with, not a real handle.
  EFI_HANDLE Driver = reinterpret_cast<EFI_HANDLE>(0x1234);
  ASSERT_EQ(Db->NewPackageList(Db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), Driver, &Handle),
            EFI_SUCCESS);
  EFI_HII_HANDLE Twice = nullptr;
  EXPECT_EQ(Db->NewPackageList(Db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), Driver, &Twice),
            EFI_INVALID_PARAMETER);  // the same package-list GUID again from the same driver
  // Another image may add a list of the same GUID: it gets its own handle and removes it alone.
  EFI_HII_HANDLE Second = nullptr;
  EFI_HANDLE OtherDriver = reinterpret_cast<EFI_HANDLE>(0x5678);
  ASSERT_EQ(Db->NewPackageList(Db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), OtherDriver, &Second),
            EFI_SUCCESS);
  EXPECT_NE(Second, Handle);
  // The second list must be readable through its own handle although its GUID is already in use.
  EXPECT_EQ(Get(Second, "en-US", 1), u"Hello");
  ASSERT_EQ(Db->RemovePackageList(Db, Second), EFI_SUCCESS);

  EFI_HANDLE Found = nullptr;
  EXPECT_EQ(Db->GetPackageListHandle(Db, Handle, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, Driver);
  EFI_HII_HANDLE Handles[4];
  // Length 0 forces the size answer first. It must be one handle, because the second list is gone
  // and one list with a forms package remains.
  UINTN Length = 0;
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_FORMS, nullptr, &Length, Handles), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Length, sizeof(EFI_HII_HANDLE));
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_FORMS, nullptr, &Length, Handles), EFI_SUCCESS);
  EXPECT_EQ(Handles[0], Handle);
  // Room for four handles rules out a size error, so EFI_NOT_FOUND means that no list has a
  // package of this type.
  Length = sizeof(Handles);
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_FONTS, nullptr, &Length, Handles), EFI_NOT_FOUND);

  // Export gives back a package list holding the same strings and the form package unchanged.
  UINTN Size = 0;
  ASSERT_EQ(Db->ExportPackageLists(Db, Handle, &Size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<uint8_t> Exported(Size);
  ASSERT_EQ(Db->ExportPackageLists(Db, Handle, &Size, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Exported.data())),
            EFI_SUCCESS);
  EXPECT_EQ(std::memcmp(Exported.data(), &kListGuid, 16), 0);
  // Looks for the form bytes anywhere in the export, so the test does not depend on the order of
  // the packages.
  EXPECT_NE(std::search(Exported.begin(), Exported.end(), Form.begin(), Form.end()), Exported.end());
  ASSERT_EQ(Db->RemovePackageList(Db, Handle), EFI_SUCCESS);
  EXPECT_EQ(Db->RemovePackageList(Db, Handle), EFI_NOT_FOUND);
  EFI_HII_HANDLE Again = nullptr;
  // The first list has been removed, so its GUID is free again. Accepting the export shows that it
  // is a well-formed list. This one is left registered for HiiShutdown to clear.
  ASSERT_EQ(Db->NewPackageList(Db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Exported.data()), nullptr, &Again),
            EFI_SUCCESS);
  EXPECT_EQ(Get(Again, "en-US", 2), u"World");
  EXPECT_EQ(Get(Again, "fr-FR", 1), u"Bonjour");
}

// Each list has one fault, and none may leave a trace in the database.
TEST_F(HiiTest, MalformedListsAreRefused) {
  std::vector<uint8_t> NoEnd = PackageList(kListGuid, {});
  // Cuts off the 4-byte END package. The length field is then set to the new size, so the missing
  // END is the only fault.
  NoEnd.resize(NoEnd.size() - 4);
  uint32_t Length = uint32_t(NoEnd.size());
  std::memcpy(&NoEnd[16], &Length, 4);
  // The list around it is sound, but the string package lacks its END block.
  std::vector<uint8_t> BadString = PackageList(kOtherGuid, {StringBlocks().Ucs2(u"x").Package("en")});
  // The package claims 255 bytes while 8 are left in the list: its own header and the END package.
  std::vector<uint8_t> Overlong = PackageList(kOtherGuid, {{0xFF, 0, 0, EFI_HII_PACKAGE_FORMS}});
  for (auto *List : {&NoEnd, &BadString, &Overlong}) {
    EFI_HII_HANDLE Handle = nullptr;
    EXPECT_EQ(Db->NewPackageList(Db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List->data()), nullptr, &Handle),
              EFI_INVALID_PARAMETER);
  }
  UINTN Size = sizeof(EFI_HII_HANDLE);
  EFI_HII_HANDLE Handle;
  // Asking for all types with room for one handle would reveal a list that was refused but kept.
  EXPECT_EQ(Db->ListPackageLists(Db, EFI_HII_PACKAGE_TYPE_ALL, nullptr, &Size, &Handle), EFI_NOT_FOUND);
}

// In en-US the ids are 1 and 3 with 2 skipped, in de-DE there is 1 alone. The checks on new ids
// below build on these numbers.
TEST_F(HiiTest, StringsAndLanguages) {
  std::vector<uint8_t> List = PackageList(
      kListGuid, {StringBlocks().Ucs2(u"Hello").Raw({EFI_HII_SIBT_SKIP1, 1}).Ucs2(u"Three").Raw({0}).Package("en-US"),
                  StringBlocks().Ucs2(u"Hallo").Raw({0}).Package("de-DE;de-AT;de-CH")});
  EFI_HII_HANDLE Handle = nullptr;
  ASSERT_EQ(Db->NewPackageList(Db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), nullptr, &Handle),
            EFI_SUCCESS);
  EFI_STATUS Status;
  EXPECT_EQ(Get(Handle, "en-US", 1), u"Hello");
  EXPECT_EQ(Get(Handle, "EN-us", 3), u"Three");
  Get(Handle, "en-US", 2, &Status);
  EXPECT_EQ(Status, EFI_NOT_FOUND);  // skipped
  Get(Handle, "fr-FR", 1, &Status);
  EXPECT_EQ(Status, EFI_INVALID_LANGUAGE);
  // A handle value the database did not give out must be reported as not found.
  Get(reinterpret_cast<EFI_HII_HANDLE>(0x99), "en-US", 1, &Status);
  EXPECT_EQ(Status, EFI_NOT_FOUND);

  char Languages[64];
  // Three bytes are too few for the 12 that "en-US;de-DE" needs with its terminator. The second
  // call passes the returned size, so it also proves that an exact fit is enough.
  UINTN Size = 3;
  EXPECT_EQ(Str->GetLanguages(Str, Handle, Languages, &Size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof("en-US;de-DE"));
  EXPECT_EQ(Str->GetLanguages(Str, Handle, Languages, &Size), EFI_SUCCESS);
  EXPECT_STREQ(Languages, "en-US;de-DE");
  Size = sizeof(Languages);
  EXPECT_EQ(Str->GetSecondaryLanguages(Str, Handle, "de-DE", Languages, &Size), EFI_SUCCESS);
  EXPECT_STREQ(Languages, "de-AT;de-CH");
  Size = sizeof(Languages);
  EXPECT_EQ(Str->GetSecondaryLanguages(Str, Handle, "it-IT", Languages, &Size), EFI_INVALID_LANGUAGE);

  // A new id is beyond every id of every language and reserved in all of them.
  EFI_STRING_ID Id = 0;
  // An array and not a literal, because EFI_STRING points to non-const characters.
  CHAR16 Text[] = u"Fresh";
  ASSERT_EQ(Str->NewString(Str, Handle, &Id, "de-DE", nullptr, Text, nullptr), EFI_SUCCESS);
  // The highest id is 3, in en-US, so the German string gets 4 although German itself ends at 1.
  EXPECT_EQ(Id, 4);
  EXPECT_EQ(Get(Handle, "de-DE", 4), u"Fresh");
  Get(Handle, "en-US", 4, &Status);
  EXPECT_EQ(Status, EFI_NOT_FOUND);
  CHAR16 English[] = u"New";
  // Id 4 has no English text yet but was reserved in en-US by NewString, so it can be set. Id 5
  // lies beyond LastId and is refused.
  EXPECT_EQ(Str->SetString(Str, Handle, 4, "en-US", English, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Get(Handle, "en-US", 4), u"New");
  EXPECT_EQ(Str->SetString(Str, Handle, 5, "en-US", English, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Str->SetString(Str, Handle, 1, "fr-FR", English, nullptr), EFI_NOT_FOUND);
  CHAR16 Changed[] = u"Howdy";
  EXPECT_EQ(Str->SetString(Str, Handle, 1, "en-US", Changed, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Get(Handle, "en-US", 1), u"Howdy");
  // A language that had no package gets one.
  ASSERT_EQ(Str->NewString(Str, Handle, &Id, "fr-FR",
                           u"Fran\x00e7"
                           u"ais",
                           Text, nullptr),
            EFI_SUCCESS);
  // The language name took id 5 and the string 6; Id is the string's, so the name is found at Id -
  // 1.
  EXPECT_EQ(Get(Handle, "fr-FR", Id), u"Fresh");
  EXPECT_EQ(Get(Handle, "fr-FR", Id - 1),
            u"Fran\x00e7"
            u"ais");
}

}  // namespace
}  // namespace kapuhost
