// Configuration routing on kapu-host's services: test drivers with a device path, a package list
// declaring their storage and a configuration access answering from byte buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "Protocol/DevicePath.h"
#include "Protocol/HiiConfigAccess.h"
#include "library/hii/IfrBuilder.h"
#include "platform/host/hii/HiiConfigRequest.h"
#include "platform/host/hii/HiiRecords.h"
#include "platform/host/hii/HostHii.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/testing/HostTesting.h"
#include "platform/host/text/HostText.h"

namespace kapuhost {
namespace {

// Drives the routing protocol end to end against two fake drivers. The fixture installs the
// services, then each driver's device path, configuration access and package list. A request goes
// from a test through the router to a driver's Extract or Route, which calls back into the
// router's block conversions on its own buffers. The fixture's wrappers turn progress pointers
// into character counts and free the results. Teardown expects an empty pool, so a test that calls
// the protocol directly must free the strings it gets.
constexpr EFI_GUID kStoreGuid = {0x5A0F1C2E, 0x3B4D, 0x4E5F, {0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7}};
constexpr EFI_GUID kNameValueGuid = {0x6B1F2D3E, 0x4C5D, 0x4E6F, {0x81, 0x92, 0xA3, 0xB4, 0xC5, 0xD6, 0xE7, 0xF8}};
constexpr EFI_GUID kUnknownGuid = {0x7C2F3E4F, 0x5D6E, 0x4F70, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
constexpr EFI_GUID kFormSetGuid = {0x8D3F4F50, 0x6E7F, 0x4081, {0x83, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9, 0xFA}};
constexpr EFI_GUID kClassGuid = {0x9E4F5061, 0x7F80, 0x4192, {0x84, 0x95, 0xA6, 0xB7, 0xC8, 0xD9, 0xEA, 0xFB}};

// Driver A: an 8-byte buffer "Setup", a 4-byte EFI variable "Boot" and a name/value storage.
constexpr auto mFormsAWriter = kapu::ifr::WriteForms<256>([](auto &W) {
  W.FormSet(kFormSetGuid, 1, 2, kClassGuid);
  W.VarStore(kStoreGuid, 1, 8, "Setup");
  // Shares its GUID with "Setup", so NAME alone tells these two storages of driver A apart.
  W.VarStoreEfi(2, kStoreGuid, 7, 4, "Boot");
  W.VarStoreNameValue(3, kNameValueGuid);
  W.Form(1, 3);
  W.End();
  W.End();
});
constinit const auto gFormsA = kapu::ifr::FormPackage<mFormsAWriter>();
// Driver B: a 4-byte "Setup" of the same GUID and name as A's, told apart by its device path.
constexpr auto mFormsBWriter = kapu::ifr::WriteForms<128>([](auto &W) {
  W.FormSet(kFormSetGuid, 1, 2, kClassGuid);
  W.VarStore(kStoreGuid, 1, 4, "Setup");
  W.Form(1, 3);
  W.End();
  W.End();
});
constinit const auto gFormsB = kapu::ifr::FormPackage<mFormsBWriter>();

// Builds a vendor node of 20 bytes (4 of header, 16 of GUID) and a 4-byte end node, 24 bytes in
// all. The GUID bytes count up from Tag, so 0x10 gives 0x10 to 0x1F and each tag used here makes a
// different path.
std::vector<uint8_t> VendorPath(uint8_t Tag) {
  std::vector<uint8_t> P = {HARDWARE_DEVICE_PATH, HW_VENDOR_DP, 20, 0};
  for (int I = 0; I < 16; I++) P.push_back(uint8_t(Tag + I));
  P.insert(P.end(), {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0});
  return P;
}

std::u16string Header(const EFI_GUID &Guid, std::u16string_view Name, const std::vector<uint8_t> &Path) {
  return ConfigHeaderText(Guid, Name, Path.data(), Path.size());
}

// Equal but for the case of letters (hex digits of either case are the same).
bool SameText(std::u16string_view X, std::u16string_view Y) {
  // Adding 32 turns 'A' to 'Z' into lower case; other characters pass unchanged.
  auto Lower = [](char16_t C) { return C >= u'A' && C <= u'Z' ? char16_t(C + 32) : C; };
  return X.size() == Y.size() &&
         std::equal(X.begin(), X.end(), Y.begin(), [&](char16_t P, char16_t Q) { return Lower(P) == Lower(Q); });
}

EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing() { return HiiConfigRoutingInterface(); }

// A driver whose configuration access answers from its buffers, with BlockToConfig and
// ConfigToBlock of the routing protocol as a real driver would.
struct TestDriver {
  EFI_HII_CONFIG_ACCESS_PROTOCOL Access = {Extract, Route, Callback};  // first: This is the driver
  // The handle is given a pointer to these bytes, and TearDown passes the same pointer to
  // uninstall it, so the vector must not be changed while the driver is installed.
  std::vector<uint8_t> Path;
  std::map<std::u16string, std::vector<uint8_t>> Buffers;  // by header
  std::u16string NameValueHeader;                          // its one name: Speed, 3
  std::vector<std::u16string> Routed;                      // name/value configurations received
  EFI_HANDLE Handle = nullptr;
  EFI_HII_HANDLE Hii = nullptr;

  // The cast holds because Access is the first member and the struct has no virtual functions, so
  // both share one address. Moving Access would break each callback.
  static TestDriver *Of(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This) {
    return reinterpret_cast<TestDriver *>(const_cast<EFI_HII_CONFIG_ACCESS_PROTOCOL *>(This));
  }
  // A request for the name/value storage: its GUID, whatever the NAME.
  bool IsNameValue(std::u16string_view Text) const {
    // 37 characters are "GUID=" (5) and the 32 digits of the GUID. Driver B has no name/value
    // header, and the empty check keeps it from claiming such a request.
    return !NameValueHeader.empty() && Text.substr(0, 37) == std::u16string_view(NameValueHeader).substr(0, 37);
  }
  // The buffer whose header starts Text, or nullptr.
  std::vector<uint8_t> *BufferFor(std::u16string_view Text, size_t &HeaderLength) {
    for (auto &[H, B] : Buffers) {
      // The header must be followed by '&' or the end of the text, so a longer PATH that merely
      // begins with this header's digits is not taken for it. HeaderLength is written on a match
      // and left alone otherwise.
      if (SameText(Text.substr(0, H.size()), H) && (Text.size() == H.size() || Text[H.size()] == u'&')) {
        HeaderLength = H.size();
        return &B;
      }
    }
    return nullptr;
  }
  static EFI_STATUS EFIAPI Extract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Request,
                                   EFI_STRING *Progress, EFI_STRING *Results) {
    TestDriver *D = Of(This);
    std::u16string_view Text = devices::View16(Request);
    *Progress = Request;
    if (D->IsNameValue(Text)) {  // the one name, "Speed", asked for or implied by a header alone
      ConfigHeader H;
      // The router has parsed this header already, so the result is not checked. If Length covers
      // the whole text, the name is missing and "&Speed=3" is added; after "&Speed" just "=3" is.
      ParseConfigHeader(Text, H);
      *Results = devices::PoolString(H.Length == Text.size() ? std::u16string(Text) + u"&Speed=3"
                                                             : std::u16string(Text) + u"=3");
      *Progress = Request + Text.size();
      return EFI_SUCCESS;
    }
    size_t HeaderLength = 0;
    std::vector<uint8_t> *B = D->BufferFor(Text, HeaderLength);
    if (!B) return EFI_NOT_FOUND;
    if (HeaderLength == Text.size()) {  // the header alone: the whole buffer
      // The width is a single digit picked by the buffer's size, so 8 bytes give WIDTH=8. This
      // works for buffers of up to 9 bytes.
      std::u16string Whole = std::u16string(Text) + u"&OFFSET=0&WIDTH=" + (u"0123456789"[B->size()]);
      // Progress here would point into Whole, which dies on return, so it is kept from the router.
      // Request remains the reported position, and the router reads it on failure alone.
      EFI_STRING Ignored;
      return Routing()->BlockToConfig(Routing(), Whole.data(), B->data(), B->size(), Results, &Ignored);
    }
    // Request is the router's own copy, so the progress set here lies inside it and can be turned
    // into an offset of the whole multi-request.
    return Routing()->BlockToConfig(Routing(), Request, B->data(), B->size(), Results, Progress);
  }
  static EFI_STATUS EFIAPI Route(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Configuration,
                                 EFI_STRING *Progress) {
    TestDriver *D = Of(This);
    std::u16string_view Text = devices::View16(Configuration);
    *Progress = Configuration;
    if (D->IsNameValue(Text)) {
      // Kept for the tests to inspect. The value that Extract answers stays 3 whatever is routed
      // here.
      D->Routed.emplace_back(Text);
      *Progress = Configuration + Text.size();
      return EFI_SUCCESS;
    }
    size_t HeaderLength = 0;
    std::vector<uint8_t> *B = D->BufferFor(Text, HeaderLength);
    if (!B) return EFI_NOT_FOUND;
    // The conversion may write earlier elements before it meets a bad one. Working on a copy keeps
    // a refused configuration from changing half of the buffer.
    std::vector<uint8_t> Copy = *B;
    UINTN Size = Copy.size();
    EFI_STATUS Status = Routing()->ConfigToBlock(Routing(), Configuration, Copy.data(), &Size, Progress);
    // Copy still has the buffer's full length: Size may come back smaller, but it is not used to
    // cut anything.
    if (Status == EFI_SUCCESS) *B = Copy;
    return Status;
  }
  static EFI_STATUS EFIAPI Callback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION, EFI_QUESTION_ID, UINT8,
                                    EFI_IFR_TYPE_VALUE *, EFI_BROWSER_ACTION_REQUEST *) {
    // Fills the protocol's third slot; configuration routing makes no use of it.
    return EFI_UNSUPPORTED;
  }
};

std::vector<uint8_t> ListOf(const EFI_GUID &Guid, const UINT8 *Package, size_t Size) {
  // A package list starts with 20 bytes, the GUID and then a 32-bit length, followed by the
  // packages and a 4-byte end package.
  std::vector<uint8_t> L(20, 0);
  std::memcpy(&L[0], &Guid, 16);
  L.insert(L.end(), Package, Package + Size);
  L.insert(L.end(), {4, 0, 0, EFI_HII_PACKAGE_END});
  // The length counts the whole list, header and end package included, so it is written last. A
  // 100-byte package gives 20 + 100 + 4 = 124.
  uint32_t Length = uint32_t(L.size());
  std::memcpy(&L[16], &Length, 4);
  return L;
}

class HiiRoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::DeviceTablesInit();
    TextServicesInstall();
    HiiInstall();
    A.Path = VendorPath(0x10);
    // These headers serve as buffer keys and as expected output, so they come from the same
    // function that ExportConfig builds its requests with.
    HA = Header(kStoreGuid, u"Setup", A.Path);
    HB = Header(kStoreGuid, u"Boot", A.Path);
    // The name/value varstore is declared without a name, so an exported header has an empty NAME.
    HN = Header(kNameValueGuid, u"", A.Path);
    A.Buffers[HA] = {1, 2, 3, 4, 5, 6, 7, 8};
    A.Buffers[HB] = {0xAA, 0xBB, 0xCC, 0xDD};
    A.NameValueHeader = HN;
    B.Path = VendorPath(0x20);
    HC = Header(kStoreGuid, u"Setup", B.Path);
    B.Buffers[HC] = {0x10, 0x20, 0x30, 0x40};
    // A is registered before B, and the order of the exported results depends on it.
    Start(A, gFormsA.Data + 4, sizeof(gFormsA.Data) - 4);
    Start(B, gFormsB.Data + 4, sizeof(gFormsB.Data) - 4);
  }
  void TearDown() override {
    // The drivers go first, then the services in the reverse order of SetUp.
    for (TestDriver *D : {&A, &B}) {
      devices::Uninstall(
          D->Handle, {{&gEfiDevicePathProtocolGuid, D->Path.data()}, {&gEfiHiiConfigAccessProtocolGuid, &D->Access}});
    }
    HiiShutdown();
    TextServicesShutdown();
    // Checked once the HII and text services have let go of their memory, but before the device
    // tables go. What is left would be a string that a test or the router did not free.
    EXPECT_EQ(testing::LivePool(), 0u);
    testing::DeviceTablesShutdown();
  }
  void Start(TestDriver &D, const UINT8 *Package, size_t Size) {
    ASSERT_EQ(devices::Install(&D.Handle, {{&gEfiDevicePathProtocolGuid, D.Path.data()},
                                           {&gEfiHiiConfigAccessProtocolGuid, &D.Access}}),
              EFI_SUCCESS);
    // This buffer is gone when Start returns, while later calls still read the packages, so the
    // database must hold a copy of its own.
    std::vector<uint8_t> List = ListOf(kFormSetGuid, Package, Size);
    EFI_HII_DATABASE_PROTOCOL *Db = HiiDatabaseInterface();
    ASSERT_EQ(Db->NewPackageList(Db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), D.Handle, &D.Hii),
              EFI_SUCCESS);
  }
  struct Outcome {
    EFI_STATUS Status;
    size_t Progress;  // characters from the start of the request
    std::u16string Results;
  };
  // Taken by value because EFI_STRING points to writable characters. The copy also stays in place
  // until the pointer difference is computed.
  Outcome Extract(std::u16string Request) {
    EFI_STRING Progress = nullptr, Results = nullptr;
    Outcome O;
    O.Status = Routing()->ExtractConfig(Routing(), Request.data(), &Progress, &Results);
    // Holds while Progress points into Request. Calls that end with a null Progress are therefore
    // made on the protocol directly.
    O.Progress = size_t(Progress - Request.data());
    if (Results) O.Results = devices::View16(Results);
    testing::FreePool(Results);
    return O;
  }
  Outcome Route(std::u16string Configuration) {
    EFI_STRING Progress = nullptr;
    Outcome O;
    O.Status = Routing()->RouteConfig(Routing(), Configuration.data(), &Progress);
    O.Progress = size_t(Progress - Configuration.data());
    return O;
  }
  TestDriver A, B;
  std::u16string HA, HB, HN, HC;
};

TEST_F(HiiRoutingTest, ExtractRoutesEachRequestToItsStorage) {
  std::u16string Upper = HA;  // hex digits of either case name the same storage
  for (char16_t &C : Upper) C = (C >= u'a' && C <= u'f') ? char16_t(C - 32) : C;
  // VALUE is one hex number with the byte at the highest offset first: bytes 01 02 read as 0201,
  // and bytes 07 08 at offset 6 as 0807.
  struct {
    std::u16string Request, Results;
  } Cases[] = {
      {HA + u"&OFFSET=0&WIDTH=2", HA + u"&OFFSET=0&WIDTH=2&VALUE=0201"},
      {HA + u"&OFFSET=6&WIDTH=2&OFFSET=0&WIDTH=1", HA + u"&OFFSET=6&WIDTH=2&VALUE=0807&OFFSET=0&WIDTH=1&VALUE=01"},
      // Same GUID and name on two drivers: the path decides.
      {HA + u"&OFFSET=0&WIDTH=1&" + HC + u"&OFFSET=2&WIDTH=2",
       HA + u"&OFFSET=0&WIDTH=1&VALUE=01&" + HC + u"&OFFSET=2&WIDTH=2&VALUE=4030"},
      {HB, HB + u"&OFFSET=0&WIDTH=4&VALUE=ddccbbaa"},  // a header alone: the whole storage
      {HN + u"&Speed", HN + u"&Speed=3"},
      // Name/value storage has no name of its own: any NAME reaches it.
      {Header(kNameValueGuid, u"Any", A.Path) + u"&Speed", Header(kNameValueGuid, u"Any", A.Path) + u"&Speed=3"},
      {Upper + u"&OFFSET=1&WIDTH=1", Upper + u"&OFFSET=1&WIDTH=1&VALUE=02"},
      {HB + u"&OFFSET=0&WIDTH=1&" + HN + u"&Speed&" + HC + u"&OFFSET=3&WIDTH=1",
       HB + u"&OFFSET=0&WIDTH=1&VALUE=aa&" + HN + u"&Speed=3&" + HC + u"&OFFSET=3&WIDTH=1&VALUE=40"},
  };
  for (auto &C : Cases) {
    Outcome O = Extract(C.Request);
    EXPECT_EQ(O.Status, EFI_SUCCESS);
    // Success puts Progress at the end of the whole multi-request, not of its last element.
    EXPECT_EQ(O.Progress, C.Request.size());
    EXPECT_EQ(O.Results, C.Results);
  }
}

TEST_F(HiiRoutingTest, FailuresStopWhereTheyHappen) {
  // Good and Twice end with '&', so their lengths are also the offsets at which the next request
  // starts.
  std::u16string Good = HA + u"&OFFSET=0&WIDTH=1&";
  std::u16string Twice = HC + u"&OFFSET=0&WIDTH=1&";
  // In the driver failures, "&OFFSET=0&WIDTH=1" is 9 + 8 = 17 characters, so the bad second OFFSET
  // is reported 17 past the header. OFFSET=3 with WIDTH=2 needs 5 bytes of B's 4, and progress
  // stays at the '&' right after the header.
  struct {
    std::u16string Request;
    EFI_STATUS Status;
    size_t Progress;
  } Cases[] = {
      {Good + Header(kUnknownGuid, u"Setup", A.Path), EFI_NOT_FOUND, Good.size()},
      {Good + Header(kStoreGuid, u"Other", A.Path), EFI_NOT_FOUND, Good.size()},
      {Good + Header(kStoreGuid, u"Setup", VendorPath(0x30)), EFI_NOT_FOUND, Good.size()},
      {Header(kStoreGuid, u"Setup", {}), EFI_NOT_FOUND, 0},
      {Good + Twice + Header(kUnknownGuid, u"Setup", A.Path), EFI_NOT_FOUND, Good.size() + Twice.size()},
      // Malformed headers: at the start of their request.
      {u"", EFI_INVALID_PARAMETER, 0},
      {u"OFFSET=0&WIDTH=1", EFI_INVALID_PARAMETER, 0},
      {u"GUID=0011&NAME=0041&PATH=00", EFI_INVALID_PARAMETER, 0},
      {Good + u"GUID=" + HA.substr(5, 32) + u"&NAME=004&PATH=00", EFI_INVALID_PARAMETER, Good.size()},
      {Good + u"GUID=" + HA.substr(5, 32) + u"&NAME=0041&PATH=0", EFI_INVALID_PARAMETER, Good.size()},
      {Good + u"GUID=" + HA.substr(5, 32) + u"&PATH=00&NAME=0041", EFI_INVALID_PARAMETER, Good.size()},
      {HA + u"x&OFFSET=0&WIDTH=1", EFI_INVALID_PARAMETER, 0},
      // The driver's own failure: at the '&' before its bad element, counted in the whole request.
      {Good + HC + u"&OFFSET=0&WIDTH=1&OFFSET=zz", EFI_INVALID_PARAMETER, Good.size() + HC.size() + 17},
      {Good + HC + u"&OFFSET=3&WIDTH=2", EFI_DEVICE_ERROR, Good.size() + HC.size()},
  };
  for (auto &C : Cases) {
    Outcome O = Extract(C.Request);
    EXPECT_EQ(O.Status, C.Status) << std::string(C.Request.begin(), C.Request.end());
    EXPECT_EQ(O.Progress, C.Progress) << std::string(C.Request.begin(), C.Request.end());
    // Even where Good was answered, its result is not handed out after a later failure.
    EXPECT_EQ(O.Results, u"");
  }
  // Starts from a value that is not null, to show that the refused call clears it.
  EFI_STRING Progress = reinterpret_cast<EFI_STRING>(1), Results = nullptr;
  EXPECT_EQ(Routing()->ExtractConfig(Routing(), nullptr, &Progress, &Results), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Progress, nullptr);
}

TEST_F(HiiRoutingTest, RouteConfigWritesWhatExtractReadsBack) {
  std::u16string Config =
      HA + u"&OFFSET=2&WIDTH=2&VALUE=beef&" + HC + u"&OFFSET=0&WIDTH=1&VALUE=77&" + HN + u"&Speed=5";
  Outcome O = Route(Config);
  EXPECT_EQ(O.Status, EFI_SUCCESS);
  EXPECT_EQ(O.Progress, Config.size());
  // VALUE=beef is written lowest byte first, so offset 2 gets 0xEF and offset 3 gets 0xBE.
  EXPECT_EQ(A.Buffers[HA], (std::vector<uint8_t>{1, 2, 0xEF, 0xBE, 5, 6, 7, 8}));
  EXPECT_EQ(B.Buffers[HC], (std::vector<uint8_t>{0x77, 0x20, 0x30, 0x40}));
  EXPECT_EQ(A.Routed, std::vector<std::u16string>{HN + u"&Speed=5"});
  // Bytes 01 02 EF BE read back as beef0201, the old low bytes and the new high ones in one
  // number.
  EXPECT_EQ(Extract(HA + u"&OFFSET=0&WIDTH=4&" + HC + u"&OFFSET=0&WIDTH=1").Results,
            HA + u"&OFFSET=0&WIDTH=4&VALUE=beef0201&" + HC + u"&OFFSET=0&WIDTH=1&VALUE=77");

  // Work stops at the failing request: those before it are applied, those after it are not.
  std::u16string First = HA + u"&OFFSET=0&WIDTH=1&VALUE=11&";
  std::u16string Unknown = Header(kUnknownGuid, u"Setup", A.Path) + u"&OFFSET=0&WIDTH=1&VALUE=22&";
  O = Route(First + Unknown + HC + u"&OFFSET=0&WIDTH=1&VALUE=33");
  EXPECT_EQ(O.Status, EFI_NOT_FOUND);
  EXPECT_EQ(O.Progress, First.size());
  EXPECT_EQ(A.Buffers[HA][0], 0x11);
  // 0x77 comes from the first configuration. The 33 of the third request never arrives, because
  // the unknown storage before it ends the loop.
  EXPECT_EQ(B.Buffers[HC][0], 0x77);
  // A value the driver refuses: at the '&' before it; the driver keeps its buffer.
  std::u16string Bad = HC + u"&OFFSET=0&WIDTH=1&VALUE=12&OFFSET=1&WIDTH=1&VALUE=123";
  O = Route(First + Bad);
  EXPECT_EQ(O.Status, EFI_INVALID_PARAMETER);
  // "&OFFSET=0&WIDTH=1" is 17 characters and "&VALUE=12" is 9, so 26 lands on the '&' of the
  // second OFFSET, whose VALUE has three digits for one byte.
  EXPECT_EQ(O.Progress, First.size() + HC.size() + 26);
  // The 12 of the good first element reached the driver's copy, which was thrown away.
  EXPECT_EQ(B.Buffers[HC][0], 0x77);
  // The splitter accepts this as one request, and the header parser then refuses its empty GUID.
  O = Route(u"GUID=&NAME=&PATH=");
  EXPECT_EQ(O.Status, EFI_INVALID_PARAMETER);
  EXPECT_EQ(O.Progress, 0u);
  EFI_STRING Progress = reinterpret_cast<EFI_STRING>(1);
  EXPECT_EQ(Routing()->RouteConfig(Routing(), nullptr, &Progress), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Progress, nullptr);
}

TEST_F(HiiRoutingTest, ExportAsksEveryStorageOfEveryDriver) {
  // A package list with no driver handle and one whose driver has no configuration access are
  // passed over.
  EFI_HII_DATABASE_PROTOCOL *Db = HiiDatabaseInterface();
  // Listed under another GUID than the drivers' lists, but with B's forms, so a list wrongly asked
  // would bring a further "Setup" into the result.
  std::vector<uint8_t> List = ListOf(kClassGuid, gFormsB.Data + 4, sizeof(gFormsB.Data) - 4);
  EFI_HII_HANDLE Orphan = nullptr, Bare = nullptr;
  ASSERT_EQ(Db->NewPackageList(Db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), nullptr, &Orphan),
            EFI_SUCCESS);
  std::vector<uint8_t> BarePath = VendorPath(0x40);
  EFI_HANDLE BareHandle = nullptr;
  ASSERT_EQ(devices::Install(&BareHandle, {{&gEfiDevicePathProtocolGuid, BarePath.data()}}), EFI_SUCCESS);
  ASSERT_EQ(Db->NewPackageList(Db, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data()), BareHandle, &Bare),
            EFI_SUCCESS);

  EFI_STRING Results = nullptr;
  ASSERT_EQ(Routing()->ExportConfig(Routing(), &Results), EFI_SUCCESS);
  // A's storages come in the order its forms declare them, then B's. Each header alone makes the
  // driver answer with its whole storage, so AA BB CC DD reads as ddccbbaa.
  EXPECT_EQ(devices::View16(Results), HA + u"&OFFSET=0&WIDTH=8&VALUE=0807060504030201&" + HB +
                                          u"&OFFSET=0&WIDTH=4&VALUE=ddccbbaa&" + HN + u"&Speed=3&" + HC +
                                          u"&OFFSET=0&WIDTH=4&VALUE=40302010");
  testing::FreePool(Results);
  // The path bytes are local to this test, so the handle must give them up before they go. Its
  // package list is not removed here.
  devices::Uninstall(BareHandle, {{&gEfiDevicePathProtocolGuid, BarePath.data()}});

  // With no driver left to ask there is nothing to export.
  ASSERT_EQ(Db->RemovePackageList(Db, A.Hii), EFI_SUCCESS);
  // Both drivers keep their protocols installed. Storage is found through package lists, so
  // removing the lists is enough to make it unreachable.
  ASSERT_EQ(Db->RemovePackageList(Db, B.Hii), EFI_SUCCESS);
  // Results still holds the freed address from the first export, so null afterwards shows that
  // ExportConfig cleared it.
  EXPECT_EQ(Routing()->ExportConfig(Routing(), &Results), EFI_NOT_FOUND);
  EXPECT_EQ(Results, nullptr);
  // And nothing to route to.
  EXPECT_EQ(Extract(HA + u"&OFFSET=0&WIDTH=1").Status, EFI_NOT_FOUND);
}

TEST_F(HiiRoutingTest, BlocksUnderTheDummyHeader) {
  // No driver stands behind this header, as the conversions need nothing but well-formed text. The
  // 0xEE filler shows which bytes were written.
  std::u16string Response = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=1&WIDTH=2&VALUE=1234";
  uint8_t Block[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  UINTN Size = sizeof(Block);
  EFI_STRING Progress = nullptr;
  ASSERT_EQ(Routing()->ConfigToBlock(Routing(), Response.data(), Block, &Size, &Progress), EFI_SUCCESS);
  EXPECT_EQ(Progress, Response.data() + Response.size());
  // Size went in as the capacity 4 and comes back as the end of the written range, 1 + 2 = 3.
  EXPECT_EQ(Size, 3u);
  EXPECT_EQ(std::vector<uint8_t>(Block, Block + 4), (std::vector<uint8_t>{0xEE, 0x34, 0x12, 0xEE}));

  std::u16string Request = u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&OFFSET=0&WIDTH=3";
  EFI_STRING Config = nullptr;
  // Bytes EE 34 12 read as 1234ee, the untouched filler at offset 0 being the lowest byte.
  ASSERT_EQ(Routing()->BlockToConfig(Routing(), Request.data(), Block, sizeof(Block), &Config, &Progress), EFI_SUCCESS);
  EXPECT_EQ(devices::View16(Config), Request + u"&VALUE=1234ee");
  testing::FreePool(Config);

  // A header that is not one: refused at the start, nothing written.
  for (std::u16string Bad : {std::u16string(u"GUID=00&NAME=0000&PATH=00&OFFSET=0&WIDTH=1&VALUE=01"),
                             std::u16string(u"GUID=00000000000000000000000000000000&NAME=000&PATH=00&OFFSET=0&WIDTH=1"
                                            u"&VALUE=01"),
                             std::u16string(u"GUID=00000000000000000000000000000000&NAME=0000&PATH=00&JUNK=1&OFFSET=0"
                                            u"&WIDTH=1&VALUE=01")}) {
    // Set again on each pass because the call both reads and may change it; the success above left
    // 3.
    Size = sizeof(Block);
    EXPECT_EQ(Routing()->ConfigToBlock(Routing(), Bad.data(), Block, &Size, &Progress), EFI_INVALID_PARAMETER);
    EXPECT_EQ(Block[0], 0xEE);
  }
  std::u16string BadRequest = u"GUID=00&NAME=0000&PATH=00&OFFSET=0&WIDTH=1";
  // A refused request leaves Config null, so there is nothing to free here.
  EXPECT_EQ(Routing()->BlockToConfig(Routing(), BadRequest.data(), Block, sizeof(Block), &Config, &Progress),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Progress, BadRequest.data());
}

}  // namespace
}  // namespace kapuhost
