// Routing as a DXE driver and its caller meet it: a driver written as firmware code installs its
// device path and configuration access with the boot services and its forms with HiiPackagesAdd;
// a caller reads and writes the configuration through gHiiConfigRouting, and every pool block
// either side hands out comes back.
#include <gtest/gtest.h>

#include <string>

#include "Protocol/DevicePath.h"
#include "Protocol/HiiConfigAccess.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/hii/IfrBuilder.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "platform/host/hii/HiiConfigRequest.h"
#include "platform/host/testing/HostTesting.h"

namespace {

// ---- the driver, written as firmware code

constexpr EFI_GUID kFormSetGuid = {0x2F61C0A4, 0x1D3B, 0x4A5C, {0x9E, 0x7F, 0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5}};
// Names the storage, not the form set: the variable store and the configuration header in the test
// both use it, and they must agree.
constexpr EFI_GUID kConfigGuid = {0x3A72D1B5, 0x2E4C, 0x4B6D, {0xAF, 0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6}};

// The store size 4 matches mTuning and the name matches the one in the test's header. The two End
// calls close the form and then the form set.
constexpr auto mFormsWriter = kapu::ifr::WriteForms<128>([](auto &W) {
  W.FormSet(kFormSetGuid, 1, 2, kFormSetGuid);
  W.VarStore(kConfigGuid, 1, 4, "Tuning");
  W.Form(1, 3);
  W.End();
  W.End();
});
// constinit makes the package a compile-time constant, so no start-up code has to run before
// TuningStart uses it.
constinit const auto gForms = kapu::ifr::FormPackage<mFormsWriter>();

#pragma pack(push, 1)
// A device path is read as a run of adjacent nodes, so no padding may come between the members.
// The vendor node takes 4 + 16 = 20 bytes and the end node 4.
struct VENDOR_PATH {
  EFI_DEVICE_PATH_PROTOCOL Vendor;
  EFI_GUID Guid;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)

// Node lengths are stored as two bytes, low byte first. The vendor length must include the GUID,
// because adding it to the node's address is how a reader reaches the end node.
VENDOR_PATH mPath = {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {sizeof(EFI_DEVICE_PATH_PROTOCOL) + sizeof(EFI_GUID), 0}},
                     kConfigGuid,
                     {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {4, 0}}};
// The first read in the test depends on these starting bytes, and the write later replaces them.
UINT8 mTuning[4] = {0x11, 0x22, 0x33, 0x44};

EFI_STATUS EFIAPI TuningExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Request,
                                EFI_STRING *Progress, EFI_STRING *Results) {
  // A header alone asks for the whole storage.
  std::u16string Whole(Request);
  if (Whole.find(u"&OFFSET=") == std::u16string::npos) {
    Whole += u"&OFFSET=0&WIDTH=4";
    // The progress pointer from this call would point into Whole, which is gone after the return.
    // It goes to Ignored, and the caller gets a pointer into its own Request.
    EFI_STRING Ignored;
    *Progress = Request;
    return gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Whole.data(), mTuning, sizeof(mTuning), Results,
                                            &Ignored);
  }
  return gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Request, mTuning, sizeof(mTuning), Results, Progress);
}
EFI_STATUS EFIAPI TuningRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, const EFI_STRING Configuration,
                              EFI_STRING *Progress) {
  // Size goes in as the capacity of mTuning, so a configuration reaching past four bytes is
  // refused instead of written.
  UINTN Size = sizeof(mTuning);
  return gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Configuration, mTuning, &Size, Progress);
}
EFI_STATUS EFIAPI TuningCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *This, EFI_BROWSER_ACTION Action,
                                 EFI_QUESTION_ID QuestionId, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                 EFI_BROWSER_ACTION_REQUEST *ActionRequest) {
  return EFI_UNSUPPORTED;
}
// Positional: extract, route, callback, in the order of the protocol structure.
EFI_HII_CONFIG_ACCESS_PROTOCOL mAccess = {TuningExtract, TuningRoute, TuningCallback};
// Null makes the boot services create a new handle at installation. TuningStop sets it back to
// null so that another start does the same.
EFI_HANDLE mDriverHandle = nullptr;
EFI_HII_HANDLE mHiiHandle = nullptr;

EFI_STATUS TuningStart() {
  EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&mDriverHandle, &gEfiDevicePathProtocolGuid, &mPath,
                                                             &gEfiHiiConfigAccessProtocolGuid, &mAccess, nullptr);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // Comes after the installation because the package list is tied to mDriverHandle, which has no
  // value until then.
  mHiiHandle = HiiPackagesAdd(&kFormSetGuid, mDriverHandle, gForms.Data, nullptr);
  return mHiiHandle ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

// Undoes TuningStart in reverse: the forms refer to the driver handle, so they go before its
// protocols.
VOID TuningStop() {
  HiiPackagesRemove(mHiiHandle);
  gBS->UninstallMultipleProtocolInterfaces(mDriverHandle, &gEfiDevicePathProtocolGuid, &mPath,
                                           &gEfiHiiConfigAccessProtocolGuid, &mAccess, nullptr);
  mDriverHandle = nullptr;
}

// ---- the test

TEST(HiiRoutingDriver, ReadsAndWritesThroughTheLibraryGlobals) {
  {
    // The inner braces end the bed's lifetime before the final assertion check, so that its
    // teardown is covered too.
    kapuhost::testing::HostBed Bed({.Console = false});
    // Counted after the bed is up but before the driver starts, so the later comparison covers the
    // driver and the routing calls, not the bed's own blocks.
    size_t Before = testsupport::LivePoolBlocks();
    ASSERT_EQ(TuningStart(), EFI_SUCCESS);
    // The header carries the whole device path as hex, end node included, so the size passed is
    // that of the full structure.
    std::u16string Header =
        kapuhost::ConfigHeaderText(kConfigGuid, u"Tuning", reinterpret_cast<const uint8_t *>(&mPath), sizeof(mPath));

    std::u16string Request = Header + u"&OFFSET=1&WIDTH=2";
    EFI_STRING Progress = nullptr, Results = nullptr;
    ASSERT_EQ(gHiiConfigRouting->ExtractConfig(gHiiConfigRouting, Request.data(), &Progress, &Results), EFI_SUCCESS);
    // Bytes 1 and 2 are 0x22 and 0x33; as a little-endian number they print as 3322.
    EXPECT_EQ(std::u16string(Results), Request + u"&VALUE=3322");
    // The caller owns the result string and must free it, or the block count at the end would not
    // match.
    PoolFree(Results);

    // The last digits are the lowest byte, so mTuning becomes 00 EE FF C0 and index 3 holds 0xC0.
    std::u16string Config = Header + u"&OFFSET=0&WIDTH=4&VALUE=c0ffee00";
    ASSERT_EQ(gHiiConfigRouting->RouteConfig(gHiiConfigRouting, Config.data(), &Progress), EFI_SUCCESS);
    // On success the progress pointer stands at the terminating null of the caller's own string.
    EXPECT_EQ(Progress, Config.data() + Config.size());
    EXPECT_EQ(mTuning[3], 0xC0);

    ASSERT_EQ(gHiiConfigRouting->ExportConfig(gHiiConfigRouting, &Results), EFI_SUCCESS);
    // The text shows the bytes just routed, under the same OFFSET=0&WIDTH=4 element that
    // TuningExtract adds to a bare header.
    EXPECT_EQ(std::u16string(Results), Header + u"&OFFSET=0&WIDTH=4&VALUE=c0ffee00");
    PoolFree(Results);

    TuningStop();
    // The same request succeeded earlier, so only the driver's removal can explain the new status.
    // Nothing is returned here that needs freeing.
    EXPECT_EQ(gHiiConfigRouting->ExtractConfig(gHiiConfigRouting, Request.data(), &Progress, &Results), EFI_NOT_FOUND);
    EXPECT_EQ(testsupport::LivePoolBlocks(), Before);
  }
  kapuhost::testing::ExpectNoAssertions();
}

}  // namespace
