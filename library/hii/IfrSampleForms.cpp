/*
 * Builds one HII form package at compile time and exports its address and size. The lambda issues
 * op-code calls in order, mSampleWriter holds what they wrote, and FormPackage turns that into
 * mSamplePackage. Both exported constants are derived from that one object, so pointer and size
 * stay in step. A scope must be closed by End before its parent's End.
 */
#include "library/hii/IfrSampleForms.h"

#include "library/hii/IfrBuilder.h"

namespace {

constexpr EFI_GUID mSampleFormSetGuid = {0x3D4C2B1A, 0x6E5F, 0x4A7B, {0x8C, 0x9D, 0x0E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D}};
constexpr EFI_GUID mSampleClassGuid = {0x93039971, 0x8545, 0x4B04, {0xB4, 0x5E, 0x32, 0xEB, 0x83, 0x26, 0x04, 0x0E}};
constexpr EFI_GUID mSampleVarGuid = {0x7A6B5C4D, 0x3E2F, 0x4011, {0x92, 0x83, 0x74, 0x65, 0x56, 0x47, 0x38, 0x29}};
constexpr EFI_VARSTORE_ID kVarStore = 0x1000;

// The indentation shows the scopes.
// clang-format off
constexpr auto mSampleWriter = kapu::ifr::WriteForms<512>([](auto &W) {
  W.FormSet(mSampleFormSetGuid, 0x0002, 0x0003, mSampleClassGuid);
    W.VarStore(mSampleVarGuid, kVarStore, sizeof(IFR_SAMPLE_CONFIG), "SampleConfig");
    W.DefaultStore(0x0004, EFI_HII_DEFAULT_CLASS_STANDARD);
    W.Form(1, 0x0005);
      W.Subtitle(0x0006);
      // The Default sits inside this checkbox's scope, hence the End that the Numeric below does
      // without.
      W.CheckBox({0x0007, 0x0008, 0x0100, kVarStore, offsetof(IFR_SAMPLE_CONFIG, Enabled), 0}, 0, true);
        W.Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_BOOLEAN, 1);
      W.End();
      // The range 1 to 600 needs the two-byte size, which also matches the UINT16 Timeout.
      W.Numeric({0x0009, 0x000A, 0x0101, kVarStore, offsetof(IFR_SAMPLE_CONFIG, Timeout), EFI_IFR_FLAG_RESET_REQUIRED},
                EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC, 1, 600, 1);
      // SIZE_1 counts bytes and NUM_SIZE_8 counts bits: both describe the one-byte Mode.
      W.OneOf({0x000B, 0x000C, 0x0102, kVarStore, offsetof(IFR_SAMPLE_CONFIG, Mode), 0}, EFI_IFR_NUMERIC_SIZE_1);
        W.OneOfOption(0x000D, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 0);
        W.OneOfOption(0x000E, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
      W.End();
      W.String({0x000F, 0x0010, 0x0103, kVarStore, offsetof(IFR_SAMPLE_CONFIG, Name), 0}, 1, 16, 0);
      W.Ref({0x0011, 0x0012, 0x0104, 0, 0, 0}, 2);
      W.Label(0x1000);
      W.Label(EFI_IFR_LABEL_END);
    W.End();
    W.Form(2, 0x0013);
      W.Text(0x0014, 0x0015, 0);
      W.Action({0x0016, 0x0017, 0x0105, 0, 0, EFI_IFR_FLAG_CALLBACK}, 0);
    W.End();
  W.End();
});
// clang-format on

constinit const auto mSamplePackage = kapu::ifr::FormPackage<mSampleWriter>();

}  // namespace

constinit const UINT8 *const gIfrSampleFormPackage = mSamplePackage.Data;
// sizeof gives the package length only while Data is an array; for a pointer it would give the
// pointer's size.
constinit const UINTN gIfrSampleFormPackageSize = sizeof(mSamplePackage.Data);
