/*
 * Builds two form sets as IFR bytes at compile time and supplies the default contents of the
 * sample's storage. Each lambda emits op-codes in order through the writer, FormPackage turns the
 * result into a constant package, and the exported pointers hand its bytes to the driver. The
 * questions address FORM_SAMPLE_DATA by byte offset, so the struct, the offsets given here and
 * FormSampleDefaults() have to change together.
 */
#include "ui/form-renderer/sample/FormSampleForms.h"

#include "FormSampleStrings.h"
#include "library/hii/IfrBuilder.h"

namespace {

constexpr UINT16 kVs = kFormSampleVarStoreId;
constexpr UINT8 kSignedByte = EFI_IFR_NUMERIC_SIZE_1;  // display 0: signed decimal

// The indentation shows the scopes.
// clang-format off
constexpr auto mSampleWriter = kapu::ifr::WriteForms<2048>([](auto &W) {
  W.FormSet(gFormSampleFormSetGuid, STR_FORM_SET_TITLE, STR_FORM_SET_HELP, gHiiPlatformSetupFormSetGuid);
    // The GUID and name have to match the header that the configuration access builds, or its
    // requests are turned down as not found.
    W.VarStore(gFormSampleDataGuid, kVs, sizeof(FORM_SAMPLE_DATA), "FormSampleData");
    W.DefaultStore(STR_STANDARD, EFI_HII_DEFAULT_CLASS_STANDARD);
    W.Form(1, STR_FORM1_TITLE);
      W.Subtitle(STR_SUBTITLE);
      // The braces hold prompt, help, question id, varstore, byte offset and flags. The final true
      // keeps the question's scope open for its default, and End() closes it.
      W.CheckBox({STR_ENABLED, STR_ENABLED_HELP, 0x100, kVs, 0, 0}, 0, true);
        W.Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_BOOLEAN, 0);
      W.End();
      W.Numeric({STR_COUNT, STR_COUNT_HELP, 0x101, kVs, 2, 0}, EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC,
                0, 1000, 1, true);
        W.Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_16, 10);
      W.End();
      // The minimum is sign-extended to 64 bits, so its low byte is 0xFB for -5. The default 0xFF
      // reads as -1 in a signed byte.
      W.Numeric({STR_LEVEL, STR_LEVEL_HELP, 0x102, kVs, 4, 0}, kSignedByte, UINT64(-5), 10, 1, true);
        W.Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_8, 0xFF);
      W.End();
      W.Numeric({STR_MASK, STR_MASK_HELP, 0x103, kVs, 6, 0}, EFI_IFR_NUMERIC_SIZE_4 | EFI_IFR_DISPLAY_UINT_HEX,
                0, 0xFFFFFFFF, 0, true);
        W.Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_32, 0);
      W.End();
      W.OneOf({STR_MODE, STR_MODE_HELP, 0x104, kVs, 1, 0}, EFI_IFR_NUMERIC_SIZE_1);
        W.OneOfOption(STR_MODE_FAST, 0, EFI_IFR_TYPE_NUM_SIZE_8, 0);
        // The default flag on this option takes the place of a Default op-code and must agree with
        // Mode = 1 in FormSampleDefaults().
        W.OneOfOption(STR_MODE_SAFE, EFI_IFR_OPTION_DEFAULT, EFI_IFR_TYPE_NUM_SIZE_8, 1);
        W.OneOfOption(STR_MODE_QUIET, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2);
      W.End();
      W.OrderedList({STR_ORDER, STR_ORDER_HELP, 0x105, kVs, 10, 0}, 4, 0);
        W.OneOfOption(STR_ITEM_1, 0, EFI_IFR_TYPE_NUM_SIZE_8, 1);
        W.OneOfOption(STR_ITEM_2, 0, EFI_IFR_TYPE_NUM_SIZE_8, 2);
        W.OneOfOption(STR_ITEM_3, 0, EFI_IFR_TYPE_NUM_SIZE_8, 3);
        W.OneOfOption(STR_ITEM_4, 0, EFI_IFR_TYPE_NUM_SIZE_8, 4);
      W.End();
      // Twenty characters and a terminator take 42 bytes, from offset 22 to the end of the 64-byte
      // store.
      W.String({STR_NAME, STR_NAME_HELP, 0x106, kVs, 22, 0}, 0, 20, 0);
      // Varstore 0 means no storage: the typed text reaches the driver only through the callback,
      // which enforces the same 3 to 8 characters.
      W.Password({STR_PASSWORD, STR_PASSWORD_HELP, kFormSamplePasswordQuestion, 0, 0, EFI_IFR_FLAG_CALLBACK}, 3, 8);
      W.Date({STR_DATE, STR_DATE_HELP, 0x108, kVs, 14, 0}, 0);
      W.Time({STR_TIME, STR_TIME_HELP, 0x109, kVs, 18, 0}, 0);
      W.Text(STR_UPTIME, 0, STR_UPTIME_VALUE, true);
        // Redraws every second, matching the driver's timer, so that the new string shows up.
        W.Refresh(1);
      W.End();
      W.Action({STR_POPUP, STR_POPUP_HELP, kFormSamplePopupQuestion, 0, 0, EFI_IFR_FLAG_CALLBACK}, 0);
      W.Ref({STR_MORE, STR_MORE_HELP, 0x10B, 0, 0, 0}, 2);
      W.ResetButton(STR_DEFAULTS, STR_DEFAULTS_HELP, EFI_HII_DEFAULT_CLASS_STANDARD);
    W.End();
    W.Form(2, STR_FORM2_TITLE);
      W.Text(STR_LONG_HELP_TEXT, STR_LONG_HELP, 0);
      W.Text(STR_TALL_PROMPT, 0, 0);
      // The condition comes first in the scope and governs the statements up to End(). True()
      // makes it permanent.
      W.GrayOutIf();
        W.True();
        W.CheckBox({STR_GREYED, 0, 0x200, kVs, 0, 0}, 0);
      W.End();
      W.SuppressIf();
        W.True();
        W.Text(STR_SUPPRESSED, 0, 0);
      W.End();
      // A second question over the Count bytes at offset 2. The conditions below test id 0x201,
      // not 0x101: 13 is rejected on entry, 99 blocks submitting, and 50 only warns.
      W.Numeric({STR_CHECKED_COUNT, STR_CHECKED_COUNT_HELP, 0x201, kVs, 2, 0},
                EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC, 0, 1000, 1, true);
        W.InconsistentIf(STR_COUNT_INCONSISTENT);
          W.EqIdVal(0x201, 13);
        W.End();
        W.NoSubmitIf(STR_COUNT_NO_SUBMIT);
          W.EqIdVal(0x201, 99);
        W.End();
        W.WarningIf(STR_COUNT_WARNING, 3);
          W.EqIdVal(0x201, 50);
        W.End();
      W.End();
      W.RefFormSet({STR_MISSING_FORM_SET, 0, 0x202, 0, 0, 0}, gFormSampleMissingFormSetGuid);
      // This form set defines forms 1 to 3, so form 9 cannot be found.
      W.Ref({STR_MISSING_FORM, 0, 0x203, 0, 0, 0}, 9);
      W.Ref({STR_MODAL, STR_MODAL_HELP, 0x204, 0, 0, 0}, 3);
      for (int Row = 0; Row < 12; Row++) {
        W.Text(STR_ROW, 0, 0);
      }
    W.End();
    W.Form(3, STR_FORM3_TITLE);
      W.ModalTag();
      W.Text(STR_MODAL_TEXT, 0, 0);
      // The callback answers this question with a request to discard changes and leave the form.
      W.Action({STR_CLOSE, STR_CLOSE_HELP, kFormSampleCloseQuestion, 0, 0, EFI_IFR_FLAG_CALLBACK}, 0);
    W.End();
  W.End();
});

constexpr auto mBannerWriter = kapu::ifr::WriteForms<512>([](auto &W) {
  W.FormSet(gFormSampleBannerFormSetGuid, STR_BANNER_TITLE, STR_EMPTY, gFormSampleFrontPageClassGuid);
    W.Form(1, STR_BANNER_TITLE);
      // The arguments after the string are the banner line and the alignment: 0 left, 1 centre, 2
      // right.
      W.Banner(STR_BANNER_LEFT, 1, 0);
      W.Banner(STR_BANNER_CENTRE, 1, 1);
      W.Banner(STR_BANNER_RIGHT, 1, 2);
      W.Banner(STR_BANNER_LINE5, 5, 0);
      W.Text(STR_BANNER_ITEM, 0, 0);
    W.End();
  W.End();
});
// clang-format on

constinit const auto mSamplePackage = kapu::ifr::FormPackage<mSampleWriter>();
constinit const auto mBannerPackage = kapu::ifr::FormPackage<mBannerWriter>();

}  // namespace

constinit const UINT8 *const gFormSampleForms = mSamplePackage.Data;
constinit const UINT8 *const gFormSampleBannerForms = mBannerPackage.Data;

// Fields not set here stay zero, so Enabled is off, Mask is 0 and the name is empty. Month and day
// start at 1 because zero is no valid date.
FORM_SAMPLE_DATA FormSampleDefaults() {
  FORM_SAMPLE_DATA Data = {};
  Data.Mode = 1;
  Data.Count = 10;
  Data.Level = 0xFF;
  for (UINT8 Index = 0; Index < 4; Index++) {
    Data.Order[Index] = UINT8(Index + 1);
  }
  Data.Year = 2026;
  Data.Month = 1;
  Data.Day = 1;
  return Data;
}
