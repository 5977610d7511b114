// The driver itself: both interfaces on one handle, the string packages in both languages, the
// hot keys registered with the browser extension and taken back, the unload that uninstalls
// first and is refused while a call runs, and a console input that keeps failing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DisplayStrings.h"
#include "FormPainterTestBed.h"
#include "PainterStrings.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/testing/TestSupport.h"

namespace formpaintertest {
namespace {

const std::map<EFI_STRING_ID, std::u16string> kStrings = {{1, u"Title"}, {2, u"Enabled"}};

// Any lookup error becomes nullptr, so the same call serves to check that a protocol is there and,
// after an unload, that it is gone.
VOID *Located(const EFI_GUID &Guid) {
  VOID *Interface = nullptr;
  return EFI_ERROR(gBS->LocateProtocol(&Guid, nullptr, &Interface)) ? nullptr : Interface;
}

std::u16string StringIn(EFI_HII_HANDLE Handle, EFI_STRING_ID Id, const CHAR8 *Language) {
  CHAR16 Text[256] = {};
  UINTN Size = sizeof(Text);
  if (EFI_ERROR(gHiiString->GetString(gHiiString, Language, Handle, Id, Text, &Size, nullptr))) return u"<none>";
  return Text;
}

TEST(Driver, InstallsBothInterfacesOnOneHandle) {
  PainterBed Bed({.Strings = kStrings});
  // The lookups below go through this handle, so a null one ends the test here.
  ASSERT_NE(mPrivateData.Handle, nullptr);
  EXPECT_EQ(mPrivateData.Signature, FormDisplaySignature('F', 'D', 'D', 'V'));
  // Compares addresses, not contents: the handle must carry the members of mPrivateData themselves
  // and not copies of them.
  EXPECT_EQ(kapuhost::testing::InterfaceOn(mPrivateData.Handle, gFormDisplayProtocolGuid),
            &mPrivateData.DisplayInterface);
  EXPECT_EQ(kapuhost::testing::InterfaceOn(mPrivateData.Handle, gEfiHiiPopupProtocolGuid),
            &mPrivateData.PopupInterface);
  EXPECT_EQ(mPrivateData.PopupInterface.Revision, 1u);
  kapuhost::testing::ExpectNoAssertions();
}

// One expected text. Display picks the package list to look in: true for mCDLStringPackHandle,
// false for gHiiHandle, so equal ids in the two lists cannot be mixed up.
struct PackageText {
  bool Display;
  EFI_STRING_ID Id;
  const CHAR8 *Language;
  const char16_t *Text;
};

TEST(Driver, StringPackagesHoldTheTablesInBothLanguages) {
  PainterBed Bed({.Strings = kStrings});
  // Texts are compared character by character, so leading spaces and punctuation count. A change
  // to a string in either package has to be made here as well.
  const PackageText kTexts[] = {
      {true, STR_DISPLAY_LANGUAGE_NAME, "en-US", u"English"},
      {true, STR_DISPLAY_LANGUAGE_NAME, "fr-FR", u"Français"},
      {true, STR_MOVE_HIGHLIGHT, "en-US", u"=Move Highlight"},
      {true, STR_CONFIGURATION_CHANGED, "fr-FR", u"Configuration changed"},
      {true, STR_DISPLAY_EMPTY, "en-US", u""},
      {true, STR_SAVE_OR_DISCARD_AND_EXIT, "en-US",
       u"Press 'Y' to save and exit, 'N' to discard and exit, 'ESC' to cancel."},
      {false, STR_PAINTER_LANGUAGE_NAME, "en-US", u"English"},
      {false, STR_DATE_TIME_FAILED, "en-US", u" Get date/time fail, display ??."},
      {false, STR_DATE_TIME_FAILED, "fr-FR", u" Get data/time fail, display ??."},
      {false, STR_PASSWORD_UNSUPPORTED, "en-US",
       u"Unsupported! Because no interactieve flag or no ConfigAccess protocol!"},
      {false, STR_DISCARD_OR_CHECK, "en-US",
       u"Press D(d) to discard changes for this form, Press C(c) to check the error"},
      {false, STR_POPUP_INFO, "fr-FR", u"INFO"},
  };
  for (const PackageText &Entry : kTexts) {
    EXPECT_EQ(StringIn(Entry.Display ? mCDLStringPackHandle : gHiiHandle, Entry.Id, Entry.Language), Entry.Text)
        << Entry.Id << " " << Entry.Language;
  }
}

// The browser extension's hot-key slot, as the browser keeps it: its own copy of every text.
struct RegisteredKey {
  UINT16 ScanCode;
  UINT32 Action;
  UINT16 DefaultId;
  std::u16string Help;
};
// Register gets no context argument, so its calls are collected in a global. It outlives a single
// test and has to be cleared before the driver starts.
std::vector<RegisteredKey> mRegistered;

EFI_STATUS EFIAPI NoScope(BROWSER_SETTING_SCOPE) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI NoAction(UINT32, UINT16) { return EFI_UNSUPPORTED; }
// The entry copies the help text, so it can still be compared after the driver has freed its
// strings. A null Help is stored as "<null>", because building a std::u16string from a null
// pointer is undefined.
EFI_STATUS EFIAPI Register(const EFI_INPUT_KEY *Key, UINT32 Action, UINT16 DefaultId, const CHAR16 *Help) {
  mRegistered.push_back({Key->ScanCode, Action, DefaultId, Help != nullptr ? Help : u"<null>"});
  return EFI_SUCCESS;
}
BOOLEAN EFIAPI NoReset() { return FALSE; }

TEST(Driver, RegistersF10AndF9WithTheBrowserAndTakesThemBackOnUnload) {
  // Start is false because the extension has to be installed before FormPainterStart runs; the
  // test then starts the driver by hand.
  PainterBed Bed({.Strings = kStrings, .Start = false});
  FORM_BROWSER_EXTENSION2_PROTOCOL Extension = {NoScope, NoAction, Register, NoReset};
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(
      gBS->InstallProtocolInterface(&Handle, &gFormBrowserExtension2ProtocolGuid, EFI_NATIVE_INTERFACE, &Extension),
      EFI_SUCCESS);
  mRegistered.clear();
  // Counted before the start, so whatever the driver allocates from here on must be freed by the
  // release for the counts to match again.
  size_t PoolBefore = testsupport::LivePoolBlocks();
  ASSERT_EQ(FormPainterStart(Bed.Host.ImageHandle), EFI_SUCCESS);
  ASSERT_EQ(mRegistered.size(), 2u);
  EXPECT_EQ(mRegistered[0].ScanCode, SCAN_F10);
  EXPECT_EQ(mRegistered[0].Action, FORM_ACTION_SUBMIT);
  EXPECT_EQ(mRegistered[0].DefaultId, 0);
  EXPECT_EQ(mRegistered[0].Help, u"F10=Save");
  EXPECT_EQ(mRegistered[1].ScanCode, SCAN_F9);
  EXPECT_EQ(mRegistered[1].Action, FORM_ACTION_DEFAULT);
  EXPECT_EQ(mRegistered[1].Help, u"F9=Reset to Defaults");

  ASSERT_EQ(FormPainterStringsRelease(Bed.Host.ImageHandle), EFI_SUCCESS);
  // Taking a key back is another call of Register, this time with action 0. The two calls add
  // entries 2 and 3 behind the first two, again F10 before F9.
  ASSERT_EQ(mRegistered.size(), 4u);
  EXPECT_EQ(mRegistered[2].ScanCode, SCAN_F10);
  EXPECT_EQ(mRegistered[2].Action, 0u);
  EXPECT_EQ(mRegistered[3].ScanCode, SCAN_F9);
  EXPECT_EQ(Located(gFormDisplayProtocolGuid), nullptr);
  EXPECT_EQ(Located(gEfiHiiPopupProtocolGuid), nullptr);
  EXPECT_EQ(testsupport::LivePoolBlocks(), PoolBefore);  // strings, packages and buffers given back
  // Extension is a local that is destroyed before Bed, so it must leave the handle database first
  // or a dangling interface would remain there.
  gBS->UninstallProtocolInterface(Handle, &gFormBrowserExtension2ProtocolGuid, &Extension);
  kapuhost::testing::ExpectNoAssertions();
}

// Release and start run in the same process, so the driver's globals are not loaded afresh in
// between. The second start has to work with whatever the release left in them.
TEST(Driver, UnloadedAndStartedAgainServesForms) {
  PainterBed Bed({.Strings = kStrings});
  ASSERT_EQ(FormPainterStringsRelease(Bed.Host.ImageHandle), EFI_SUCCESS);
  EXPECT_EQ(Located(gFormDisplayProtocolGuid), nullptr);
  ASSERT_EQ(FormPainterStart(Bed.Host.ImageHandle), EFI_SUCCESS);
  FORM_DISPLAY_PROTOCOL *Display = (FORM_DISPLAY_PROTOCOL *)Located(gFormDisplayProtocolGuid);
  ASSERT_EQ(Display, &mPrivateData.DisplayInterface);
  TestForm Form(Bed, 1);
  Form.Add(Ifr::CheckBox(1, 2, 0), EFI_IFR_TYPE_BOOLEAN, 0);
  // Keys are queued before the call, since ShowForm is called here through the located protocol
  // and not through Bed.Show.
  Bed.Host.Keys("{ESC}");
  FORM_DISPLAY_USER_INPUT Input = {};
  EXPECT_EQ(Display->ShowForm(&Form.Form, &Input), EFI_SUCCESS);
  EXPECT_EQ(Input.Action, FORM_ACTION_FORM_EXIT);
  EXPECT_GE(Bed.RowOf(u"Enabled"), 0);
}

// An unload that comes while ShowForm waits for a key (from a timer, say) is refused.
EFI_STATUS mUnloadDuringShow = EFI_NOT_STARTED;
// Runs as the timer's notify function while ShowForm is still on the stack. The image handle
// arrives as Context, and the status is kept for the test to check once Show has returned.
VOID EFIAPI UnloadNow(EFI_EVENT, VOID *Context) { mUnloadDuringShow = FormPainterStringsRelease((EFI_HANDLE)Context); }

TEST(Driver, UnloadIsRefusedWhileShowFormRuns) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::CheckBox(1, 2, 0), EFI_IFR_TYPE_BOOLEAN, 0);
  EFI_EVENT Timer = nullptr;
  ASSERT_EQ(gBS->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, UnloadNow, Bed.Host.ImageHandle, &Timer),
            EFI_SUCCESS);
  // SetTimer counts in units of 100 ns, so 50000 is 5 ms. The {WAIT 50} before {ESC} keeps
  // ShowForm waiting so that the timer can fire during the call.
  ASSERT_EQ(gBS->SetTimer(Timer, TimerRelative, 50000), EFI_SUCCESS);
  // A value that neither a refusal nor a successful unload gives: if the timer does not fire, the
  // check for EFI_ACCESS_DENIED fails.
  mUnloadDuringShow = EFI_NOT_STARTED;
  InputRecord Result = Bed.Show(Form, "{WAIT 50}{ESC}");
  gBS->CloseEvent(Timer);
  EXPECT_EQ(mUnloadDuringShow, EFI_ACCESS_DENIED);
  EXPECT_EQ(Result.Input.Action, FORM_ACTION_FORM_EXIT);
  // The refusal must come before anything is uninstalled, so the display protocol can still be
  // located.
  EXPECT_NE(Located(gFormDisplayProtocolGuid), nullptr);
  EXPECT_EQ(FormPainterStringsRelease(Bed.Host.ImageHandle), EFI_SUCCESS);  // once the call is over
}

// A console input whose every read fails.
EFI_SIMPLE_TEXT_INPUT_PROTOCOL *mRealIn = nullptr;
UINTN mFailedReads = 0;
// Returns EFI_DEVICE_ERROR and not EFI_NOT_READY, which would only mean that no key is waiting.
EFI_STATUS EFIAPI BrokenRead(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, EFI_INPUT_KEY *) {
  mFailedReads++;
  return EFI_DEVICE_ERROR;
}

TEST(Driver, ABrokenConsoleInputEndsShowFormInsteadOfSpinning) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::CheckBox(1, 2, 0), EFI_IFR_TYPE_BOOLEAN, 0);
  mRealIn = gST->ConIn;
  // A copy of the whole protocol with one function replaced: the wait event stays the real one, so
  // waiting works and only reading fails.
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL Broken = *mRealIn;
  Broken.ReadKeyStroke = BrokenRead;
  gST->ConIn = &Broken;
  mFailedReads = 0;
  Bed.Host.Keys("x");  // the wait event is signalled, every read fails
  InputRecord Result = Bed.Show(Form, "");
  // Put back before the checks and before Broken goes out of scope, as Bed is torn down after it.
  gST->ConIn = mRealIn;
  EXPECT_EQ(Result.Status, EFI_DEVICE_ERROR);
  // At least two reads show that one failure does not end the form; the limit of 16 shows that the
  // retries are bounded.
  EXPECT_GE(mFailedReads, 2u);
  EXPECT_LE(mFailedReads, 16u);
}

TEST(Driver, ShowFormRefusesMissingRecords) {
  PainterBed Bed({.Strings = kStrings});
  FORM_DISPLAY_USER_INPUT Input = {};
  // Input is valid here, so the status can only come from the null form.
  EXPECT_EQ(ShowForm(nullptr, &Input), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace formpaintertest
