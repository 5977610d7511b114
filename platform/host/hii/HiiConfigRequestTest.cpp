// Splitting multi-requests, reading their headers and finding the varstores of forms packages.
#include <gtest/gtest.h>

#include <cstring>

#include "library/hii/IfrBuilder.h"
#include "platform/host/hii/HiiConfigRequest.h"
#include "platform/host/hii/HiiVarStores.h"

namespace kapuhost {
namespace {

// Checks the three steps that routing rests on: cutting a multi-request into spans, parsing one
// request header and writing it back, and listing the varstores of a forms package so that a
// header can be matched against them. The first two work on literal strings. The last runs on a
// package built at compile time, then on damaged copies of its bytes, so the package itself stays
// intact between checks. No mutable state is shared, so the tests can run in any order.
constexpr char16_t kGuid[] = u"00112233445566778899aabbccddeeff";

TEST(HiiConfigRequest, SplitsAtEachGuid) {
  struct {
    std::u16string Text;
    std::vector<std::u16string> Requests;
  } Cases[] = {
      {u"GUID=1&NAME=2", {u"GUID=1&NAME=2"}},
      {u"GUID=1&A=2&GUID=3&B=4&GUID=5", {u"GUID=1&A=2", u"GUID=3&B=4", u"GUID=5"}},
      {u"GUID=1&XGUID=2", {u"GUID=1&XGUID=2"}},  // only "&GUID=" starts a request
      {u"GUID=&GUID=", {u"GUID=", u"GUID="}},
      {u"GUID=1&", {u"GUID=1&"}},
      {u"", {}},
      {u"NAME=1&GUID=2", {}},  // a multi-request starts with GUID=
  };
  for (auto &C : Cases) {
    std::vector<std::u16string> Got;
    // The '&' between two requests belongs to neither span: in the second case the first span is 0
    // to 10 and the next starts at 11. A trailing '&' with no GUID= after it stays in its span.
    for (const ConfigRequestSpan &S : SplitConfigRequests(C.Text)) Got.push_back(C.Text.substr(S.Start, S.Length));
    EXPECT_EQ(Got, C.Requests) << std::string(C.Text.begin(), C.Text.end());
  }
}

TEST(HiiConfigRequest, ReadsHeaders) {
  // NAME holds four hex digits a character (0041 is 'A', 0062 is 'b') and PATH two digits a byte.
  // The mixed case of 7fFF shows that either case is read.
  std::u16string Good = std::u16string(u"GUID=") + kGuid + u"&NAME=00410062&PATH=7fFF0400";
  ConfigHeader H;
  ASSERT_TRUE(ParseConfigHeader(Good + u"&OFFSET=0", H));
  // Length ends before the '&' that follows PATH, so the first element of the request starts right
  // there.
  EXPECT_EQ(H.Length, Good.size());
  EXPECT_EQ(H.Name, u"Ab");
  EXPECT_EQ(H.Path, (std::vector<uint8_t>{0x7F, 0xFF, 0x04, 0x00}));
  EXPECT_EQ(H.Guid[0], 0x00);
  EXPECT_EQ(H.Guid[15], 0xFF);
  EFI_GUID Guid;
  std::memcpy(&Guid, H.Guid, 16);
  // Digits are written in lower case, so a header that was read and written back may differ from
  // its source text by case.
  EXPECT_EQ(ConfigHeaderText(Guid, H.Name, H.Path.data(), H.Path.size()),
            std::u16string(u"GUID=") + kGuid + u"&NAME=00410062&PATH=7fff0400");
  ASSERT_TRUE(ParseConfigHeader(std::u16string(u"GUID=") + kGuid + u"&NAME=&PATH=", H));
  EXPECT_EQ(H.Name, u"");
  EXPECT_TRUE(H.Path.empty());

  const std::u16string G = std::u16string(u"GUID=") + kGuid;
  for (std::u16string Bad : {
           std::u16string(u"GUID=0011&NAME=0041&PATH=00"),  // GUID too short
           G + u"00&NAME=0041&PATH=00",                     // too long
           G + u"&NAME=041&PATH=00",                        // not four digits a character
           G + u"&NAME=0041&PATH=000",                      // half a byte
           G + u"&PATH=00&NAME=0041",                       // out of order
           G + u"&NAME=0041",                               // no PATH
           G + u"&NAME=0041&PATH=00x",                      // not followed by '&'
           std::u16string(u"guid=") + kGuid + u"&NAME=0041&PATH=00",
       }) {
    EXPECT_FALSE(ParseConfigHeader(Bad, H)) << std::string(Bad.begin(), Bad.end());
  }
}

constexpr EFI_GUID kFormSet = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
constexpr EFI_GUID kBuffer = {0x55555555, 0x6666, 0x7777, {8, 8, 8, 8, 8, 8, 8, 8}};
constexpr EFI_GUID kVariable = {0x99999999, 0xAAAA, 0xBBBB, {0xC, 0xC, 0xC, 0xC, 0xC, 0xC, 0xC, 0xC}};
constexpr EFI_GUID kNameValue = {0xDDDDDDDD, 0xEEEE, 0xFFFF, {1, 2, 3, 4, 5, 6, 7, 8}};

constexpr auto mWriter = kapu::ifr::WriteForms<256>([](auto &W) {
  W.FormSet(kFormSet, 1, 2, kFormSet);
  W.VarStore(kBuffer, 1, 16, "Setup");
  W.DefaultStore(3, 0);
  W.VarStoreEfi(2, kVariable, 7, 4, "Lang");
  W.VarStoreNameValue(3, kNameValue);
  W.Form(1, 4);
  W.CheckBox({5, 6, 0x100, 1, 0}, 0);
  W.End();
  W.End();
});
constinit const auto gForms = kapu::ifr::FormPackage<mWriter>();

TEST(HiiVarStores, FindsEachKindInAFormsPackage) {
  // The package header starts after the first four bytes of Data, so Size has to shrink by the
  // same four.
  const uint8_t *Package = gForms.Data + 4;
  size_t Size = sizeof(gForms.Data) - 4;
  std::vector<VarStoreDecl> Found = FormPackageVarStores(Package, Size);
  ASSERT_EQ(Found.size(), 3u);
  EXPECT_EQ(Found[0].Kind, VarStoreKind::Buffer);
  EXPECT_EQ(Found[0].Name, u"Setup");
  EXPECT_EQ(Found[0].Id, 1);
  EXPECT_EQ(std::memcmp(&Found[0].Guid, &kBuffer, 16), 0);
  EXPECT_EQ(Found[1].Kind, VarStoreKind::EfiVariable);
  EXPECT_EQ(Found[1].Name, u"Lang");
  EXPECT_EQ(Found[1].Id, 2);
  EXPECT_EQ(std::memcmp(&Found[1].Guid, &kVariable, 16), 0);
  EXPECT_EQ(Found[2].Kind, VarStoreKind::NameValue);
  EXPECT_EQ(Found[2].Id, 3);
  EXPECT_EQ(std::memcmp(&Found[2].Guid, &kNameValue, 16), 0);

  uint8_t Guid[16];
  std::memcpy(Guid, &kBuffer, 16);
  EXPECT_TRUE(VarStoreMatches(Found[0], Guid, u"Setup"));
  EXPECT_FALSE(VarStoreMatches(Found[0], Guid, u"Setu"));
  // The name is right but Guid still holds the buffer varstore's GUID, so both must agree.
  EXPECT_FALSE(VarStoreMatches(Found[1], Guid, u"Lang"));
  std::memcpy(Guid, &kNameValue, 16);
  EXPECT_TRUE(VarStoreMatches(Found[2], Guid, u"anything"));

  // Cut inside the EFI varstore's name: the walk keeps the buffer varstore and stops there.
  size_t NameAt = 0;
  // Names lie in the package as single-byte characters. NameAt 0 can stand for "not found" because
  // offset 0 is the package header.
  for (size_t I = 0; I + 4 < Size; I++) {
    if (std::memcmp(Package + I, "Lang", 4) == 0) NameAt = I;
  }
  ASSERT_NE(NameAt, 0u);
  // Keeps "La" and drops the rest, so the op-code claims more bytes than are left.
  std::vector<uint8_t> Cut(Package, Package + NameAt + 2);
  Found = FormPackageVarStores(Cut.data(), Cut.size());
  ASSERT_EQ(Found.size(), 1u);
  EXPECT_EQ(Found[0].Name, u"Setup");
  // A name without its terminator inside the op-code is no varstore.
  std::vector<uint8_t> Unterminated(Package, Package + Size);
  // Offset 4 past "Lang" is its terminator. The op-code's length is untouched, so the walk can
  // step over it and still reach the name/value varstore.
  Unterminated[NameAt + 4] = 'x';
  Found = FormPackageVarStores(Unterminated.data(), Unterminated.size());
  ASSERT_EQ(Found.size(), 2u);
  EXPECT_EQ(Found[1].Kind, VarStoreKind::NameValue);
  // Three bytes are less than a package header, which takes four.
  EXPECT_TRUE(FormPackageVarStores(Package, 3).empty());
}

}  // namespace
}  // namespace kapuhost
