// The form browser in-process: a form owner written as firmware code (forms, storage, callbacks
// that record what they were asked) and a scripted form display that answers each ShowForm with a
// chosen user input and records the form it was given. FormPainter's own behaviour is not played
// here: the double only stands where the real display cannot run inside a unit test.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Protocol/DevicePath.h"
#include "Protocol/FormBrowser2.h"
#include "Protocol/FormBrowserExtension2.h"
#include "Protocol/FormDisplay.h"
#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/hii/IfrBuilder.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "platform/host/forms/HostForms.h"
#include "platform/host/hii/HiiStringPackage.h"
#include "platform/host/testing/HostTesting.h"
#include "ui/form-renderer/sample/FormSampleDriver.h"
#include "ui/form-renderer/sample/FormSampleForms.h"

namespace {

// ---- the form owner

constexpr EFI_GUID kOwnerFormSet = {0x6A1B2C3D, 0x4E5F, 0x4061, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
// Serves twice: as the id of the variable store and as the vendor id in the owner's device path.
constexpr EFI_GUID kOwnerData = {0x7B2C3D4E, 0x5F60, 0x4172, {0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9, 0x0A}};
// Belongs to no form set here; used wherever a lookup has to fail.
constexpr EFI_GUID kNowhere = {0x11111111, 0x2222, 0x4333, {0x84, 0x44, 0x55, 0x55, 0x66, 0x66, 0x77, 0x77}};
constexpr UINT16 kVs = 0x10;

// Question ids as they appear in callbacks and scripts. Counting from 1 gives kReset 9; the later
// two are set explicitly.
enum : UINT16 {
  kCheck = 1,
  kNumber,
  kHidden,
  kToForm2,
  kToMissingForm,
  kToMissingSet,
  kPassword,
  kText,
  kReset,
  kForm2Action = 10,
  kPlain = 11
};

// clang-format off
template <bool Updated>
constexpr auto OwnerForms() {
  return kapu::ifr::WriteForms<1024>([](auto &W) {
    W.FormSet(kOwnerFormSet, 1, 2, kOwnerFormSet);
      // The eight bytes are the check box at 0, the number at 1, a string of two characters at 2
      // to 5 and the reset question at 6. Owner::Data has to follow the same layout.
      W.VarStore(kOwnerData, kVs, 8, "OwnerData");
      W.DefaultStore(3, EFI_HII_DEFAULT_CLASS_STANDARD);
      W.Form(1, 4);
        W.CheckBox({5, 6, kCheck, kVs, 0, EFI_IFR_FLAG_CALLBACK}, EFI_IFR_CHECKBOX_DEFAULT);
        W.Numeric({7, 6, kNumber, kVs, 1, 0}, EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_DEC, 0, 100, 1, true);
          // Differs from the 5 in Owner::Data, so a test can tell a loaded default from a value
          // read from the owner.
          W.Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_NUM_SIZE_8, 7);
          // Each check reacts to a number of its own (13, 99 and 50), so a script triggers exactly
          // the one it wants.
          W.InconsistentIf(8);
            W.EqIdVal(kNumber, 13);
          W.End();
          W.NoSubmitIf(9);
            W.EqIdVal(kNumber, 99);
          W.End();
          W.WarningIf(10, 3);
            W.EqIdVal(kNumber, 50);
          W.End();
        W.End();
        // The condition always holds, so the action is never displayed, yet its callback flag
        // still makes the browser announce it on open and close.
        W.SuppressIf();
          W.True();
          W.Action({11, 6, kHidden, 0, 0, EFI_IFR_FLAG_CALLBACK}, 0);
        W.End();
        W.GrayOutIf();
          W.EqIdVal(kCheck, 1);
          W.Text(12, 6, 0);
        W.End();
        W.Ref({13, 6, kToForm2, 0, 0, EFI_IFR_FLAG_CALLBACK}, 2);
        // There is no form 9 in this form set, and the next reference names a form set that does
        // not exist; both must end in a status and not in navigation.
        W.Ref({14, 6, kToMissingForm, 0, 0, 0}, 9);
        W.RefFormSet({15, 6, kToMissingSet, 0, 0, 0}, kNowhere);
        // The password has no variable store, so its value comes from the owner's callback.
        W.Password({16, 6, kPassword, 0, 0, EFI_IFR_FLAG_CALLBACK}, 3, 8);
        W.String({17, 6, kText, kVs, 2, 0}, 0, 2, 0);
        W.Numeric({18, 6, kReset, kVs, 6, EFI_IFR_FLAG_RESET_REQUIRED}, EFI_IFR_NUMERIC_SIZE_1 | EFI_IFR_DISPLAY_UINT_DEC,
                  0, 9, 1);
        // The last argument opens a scope, which the refresh op-code fills and the End below
        // closes.
        W.Text(19, 6, 0, true);
          W.Refresh(2);
        W.End();
        // Has no callback flag, so it must not turn up in the recorded calls.
        W.Action({20, 6, kPlain, 0, 0, 0}, 0);
      W.End();
      W.Form(2, 21);
        W.Action({22, 6, kForm2Action, 0, 0, EFI_IFR_FLAG_CALLBACK}, 0);
        // The extra text is the only difference between the two packages, and it shows whether the
        // browser parsed the new one.
        if (Updated) W.Text(23, 6, 0);
      W.End();
    W.End();
  });
}
// clang-format on
constexpr auto mFormsWriter = OwnerForms<false>();
constexpr auto mUpdatedWriter = OwnerForms<true>();
// Data starts with a 4-byte length before the package itself, which is what HiiPackagesAdd is
// given; code that needs the bare package skips it.
constinit const auto mForms = kapu::ifr::FormPackage<mFormsWriter>();
constinit const auto mUpdatedForms = kapu::ifr::FormPackage<mUpdatedWriter>();

#pragma pack(push, 1)
// Packed because device path nodes follow one another without gaps, each found by the length in
// the node before it.
struct VENDOR_PATH {
  EFI_DEVICE_PATH_PROTOCOL Vendor;
  EFI_GUID Guid;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
// The first length, 20, is the 4-byte node header plus the 16-byte GUID. The end node is a header
// alone.
VENDOR_PATH mPath = {{HARDWARE_DEVICE_PATH, HW_VENDOR_DP, {20, 0}}, kOwnerData, {0x7F, 0xFF, {4, 0}}};

// Compares by value, so a whole call sequence can be checked against an expected vector at once.
struct CallRecord {
  EFI_BROWSER_ACTION Action;
  EFI_QUESTION_ID Question;
  bool operator==(const CallRecord &) const = default;
};

struct Owner {
  // Matches the store's layout: check box 0, number 5, then "hi" in UTF-16, with the reset
  // question at 0.
  UINT8 Data[8] = {0, 5, 'h', 0, 'i', 0, 0, 0};
  bool FailRoute = false;
  // Counts attempts, including those that FailRoute turns away.
  int Routes = 0;
  std::vector<CallRecord> Calls;
  std::map<EFI_QUESTION_ID, EFI_STATUS> Answers;                   // Callback statuses (else EFI_SUCCESS)
  std::map<EFI_QUESTION_ID, EFI_BROWSER_ACTION_REQUEST> Requests;  // asked on CHANGED
  // Runs after the call is recorded and before the answer is looked up, so a hook may open forms
  // again or change the answers.
  std::function<void(EFI_BROWSER_ACTION, EFI_QUESTION_ID, EFI_IFR_TYPE_VALUE *)> Hook;
  std::u16string SeenPassword;
  EFI_HANDLE Handle = nullptr;
  EFI_HII_HANDLE Hii = nullptr;
};
// The protocol functions get no context they could find the fixture by, so SetUp points this at
// the running test's owner.
Owner *mOwner = nullptr;

EFI_STATUS EFIAPI OwnerExtract(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING Request, EFI_STRING *Progress,
                               EFI_STRING *Results) {
  return gHiiConfigRouting->BlockToConfig(gHiiConfigRouting, Request, mOwner->Data, 8, Results, Progress);
}
EFI_STATUS EFIAPI OwnerRoute(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, const EFI_STRING Configuration,
                             EFI_STRING *Progress) {
  mOwner->Routes++;
  // Fails before the data is touched, which lets tests check that the owner's bytes are unchanged.
  if (mOwner->FailRoute) return EFI_DEVICE_ERROR;
  UINTN Size = 8;
  return gHiiConfigRouting->ConfigToBlock(gHiiConfigRouting, Configuration, mOwner->Data, &Size, Progress);
}
EFI_STATUS EFIAPI OwnerCallback(const EFI_HII_CONFIG_ACCESS_PROTOCOL *, EFI_BROWSER_ACTION Action,
                                EFI_QUESTION_ID Question, UINT8 Type, EFI_IFR_TYPE_VALUE *Value,
                                EFI_BROWSER_ACTION_REQUEST *Request) {
  mOwner->Calls.push_back({Action, Question});
  // The text must be fetched during the callback, because the browser blanks the string once the
  // callback has returned. Id 0 means no text and leaves SeenPassword as it was.
  if (Question == kPassword && Action == EFI_BROWSER_ACTION_CHANGING && Value->string != 0) {
    CHAR16 *Text = HiiStringFetch(mOwner->Hii, Value->string, nullptr);
    mOwner->SeenPassword = Text ? Text : u"<none>";
    if (Text) PoolFree(Text);
  }
  if (mOwner->Hook) mOwner->Hook(Action, Question, Value);
  // The request is written only for questions a test has listed; otherwise it keeps what the
  // browser put there.
  if (Action == EFI_BROWSER_ACTION_CHANGED && mOwner->Requests.count(Question)) *Request = mOwner->Requests[Question];
  auto It = mOwner->Answers.find(Question);
  // Questions without a scripted status succeed.
  return It == mOwner->Answers.end() ? EFI_SUCCESS : It->second;
}
EFI_HII_CONFIG_ACCESS_PROTOCOL mAccess = {OwnerExtract, OwnerRoute, OwnerCallback};

std::vector<uint8_t> StringArgument() {
  kapuhost::StringPackage Package;
  Package.Language = "en-US";
  // Gives every string token the form set uses, 1 to 23, a text of its own: 1 becomes "sb" and 23
  // becomes "sx".
  for (EFI_STRING_ID Id = 1; Id <= 23; Id++) Package.Strings[Id] = u"s" + std::u16string(1, char16_t('a' + Id));
  Package.LastId = 23;
  std::vector<uint8_t> Bytes = kapuhost::BuildStringPackage(Package);
  // The length in front counts its own four bytes, as in the forms package.
  std::vector<uint8_t> Argument(4 + Bytes.size());
  UINT32 Length = UINT32(Argument.size());
  std::memcpy(Argument.data(), &Length, 4);
  std::memcpy(Argument.data() + 4, Bytes.data(), Bytes.size());
  return Argument;
}

// ---- the scripted display

struct Shown {
  // A copy of what matters in one ShowForm, taken because the records themselves do not outlive
  // the display's answer.
  UINT16 FormId;
  std::vector<UINT8> OpCodes;                // top-level statements
  std::map<EFI_QUESTION_ID, UINT64> Values;  // numbers and booleans by question id
  std::map<EFI_QUESTION_ID, UINT32> Attributes;
  std::vector<std::u16string> HotKeyHelp;
  BOOLEAN HasChanges;
  UINT32 Status;
  UINT8 StatusOpCode;  // the op-code FocusStatement names with a status
  BOOLEAN Refresh;
};

using Step = std::function<void(FORM_DISPLAY_FORM *, FORM_DISPLAY_USER_INPUT *)>;

struct Script {
  // Each ShowForm takes one step from the front, nested form sets included, so the steps are
  // written in the order the screens appear.
  std::deque<Step> Steps;
  std::vector<Shown> Seen;
  std::deque<UINTN> Confirms;  // answers of ConfirmDataChanges
  int Clears = 0;
};
Script *mScript = nullptr;

// Reads the question id from bytes 6 and 7 of the op-code, low byte first, after the header,
// prompt and help. The high bit of the length byte is the scope flag and is masked off. Short
// op-codes, subtitles, texts and reset buttons have no question id there and give 0.
UINT16 QuestionOf(const FORM_DISPLAY_STATEMENT *S) {
  const UINT8 *Op = reinterpret_cast<const UINT8 *>(S->OpCode);
  return (Op[1] & 0x7F) >= 8 && Op[0] != EFI_IFR_SUBTITLE_OP && Op[0] != EFI_IFR_TEXT_OP &&
                 Op[0] != EFI_IFR_RESET_BUTTON_OP
             ? UINT16(Op[6] | Op[7] << 8)
             : 0;
}

template <typename Visit>
void EachStatement(LIST_NODE &Head, Visit V) {
  // Ends when the walk is back at the head, so an empty list visits nothing. Nested statements
  // hang on their own lists and are not reached.
  for (LIST_NODE *Node = Head.ForwardLink; Node != &Head; Node = Node->ForwardLink) {
    // The list node lies 0x10 bytes into the record; stepping back gives its start, and the
    // signature check below confirms it.
    auto *S = reinterpret_cast<FORM_DISPLAY_STATEMENT *>(reinterpret_cast<UINT8 *>(Node) - 0x10);
    EXPECT_EQ(S->Signature, FORM_DISPLAY_STATEMENT_SIGNATURE);
    V(S);
  }
}

// Gives null for a question that is hidden or on another form, which the steps treat as a test
// failure.
FORM_DISPLAY_STATEMENT *Find(FORM_DISPLAY_FORM *F, EFI_QUESTION_ID Id) {
  FORM_DISPLAY_STATEMENT *Found = nullptr;
  EachStatement(F->Statements, [&](FORM_DISPLAY_STATEMENT *S) {
    if (QuestionOf(S) == Id) Found = S;
  });
  return Found;
}

EFI_STATUS EFIAPI ShowForm(FORM_DISPLAY_FORM *F, FORM_DISPLAY_USER_INPUT *In) {
  // Braces fill the fields in order: the empty ones are collected below, and StatusOpCode stays 0
  // unless a status names a check.
  Shown R{F->FormId, {}, {}, {}, {}, F->HasChanges, F->BrowserStatus, 0, F->FormRefreshEvent != nullptr};
  EachStatement(F->Statements, [&R](FORM_DISPLAY_STATEMENT *S) {
    R.OpCodes.push_back(S->OpCode->OpCode);
    // Statements without a question id are listed in OpCodes but have no entry in Values or
    // Attributes.
    if (UINT16 Id = QuestionOf(S)) {
      UINT64 Value = 0;
      std::memcpy(&Value, &S->CurrentValue.Value, 8);
      R.Values[Id] = Value;
      R.Attributes[Id] = S->Attribute;
    }
  });
  for (LIST_NODE *Node = F->HotKeys.ForwardLink; Node != &F->HotKeys; Node = Node->ForwardLink) {
    // The hot key's list node follows its 8-byte signature.
    auto *H = reinterpret_cast<FORM_DISPLAY_HOTKEY *>(reinterpret_cast<UINT8 *>(Node) - 0x08);
    R.HotKeyHelp.push_back(H->HelpString);
  }
  // Without a status the focus is just the selected row, so its op-code is not recorded.
  if (F->BrowserStatus != 0 && F->FocusStatement != nullptr) R.StatusOpCode = F->FocusStatement->OpCode->OpCode;
  // Recorded before the step runs: Seen[n] is the form that step n answers, and the effect of step
  // n shows in Seen[n + 1].
  mScript->Seen.push_back(R);
  // The limit of 60 also ends a browser that keeps showing forms, so a faulty loop fails the test
  // and does not hang it.
  if (mScript->Steps.empty() || mScript->Seen.size() > 60) return EFI_DEVICE_ERROR;  // a script that ran out
  Step Next = mScript->Steps.front();
  // Taken off the queue before it runs, so a form shown from within the step gets the next one.
  mScript->Steps.pop_front();
  Next(F, In);
  return EFI_SUCCESS;
}
VOID EFIAPI ClearFormDisplay() { mScript->Clears++; }
UINTN EFIAPI ConfirmDataChanges() {
  // An unscripted question gets no decision; tests that leave with unsaved changes must therefore
  // script an answer.
  if (mScript->Confirms.empty()) return FORM_ACTION_NONE;
  UINTN Answer = mScript->Confirms.front();
  mScript->Confirms.pop_front();
  return Answer;
}
FORM_DISPLAY_PROTOCOL mDisplay = {ShowForm, ClearFormDisplay, ConfirmDataChanges};

// An answer that selects no statement, like a hot key or a dialog's button.
Step Action(UINT32 Bits, UINT16 DefaultId = 0) {
  return [Bits, DefaultId](FORM_DISPLAY_FORM *, FORM_DISPLAY_USER_INPUT *In) {
    In->Action = Bits;
    In->DefaultId = DefaultId;
  };
}
Step Choose(EFI_QUESTION_ID Id) {
  return [Id](FORM_DISPLAY_FORM *F, FORM_DISPLAY_USER_INPUT *In) {
    // The lookup waits until the step runs, because each ShowForm brings new records and an
    // earlier pointer would be stale.
    In->SelectedStatement = Find(F, Id);
    // A fatal assertion in a lambda ends only that step; the browser then goes on with an answer
    // that selects nothing.
    ASSERT_NE(In->SelectedStatement, nullptr) << Id;
  };
}
Step Set(EFI_QUESTION_ID Id, UINT64 Value) {
  return [Id, Value](FORM_DISPLAY_FORM *F, FORM_DISPLAY_USER_INPUT *In) {
    In->SelectedStatement = Find(F, Id);
    ASSERT_NE(In->SelectedStatement, nullptr) << Id;
    // The type is taken from the shown value, so one helper serves check boxes, numbers and option
    // lists.
    In->InputValue.Type = In->SelectedStatement->CurrentValue.Type;
    std::memcpy(&In->InputValue.Value, &Value, 8);
  };
}
const Step kLeave = Action(FORM_ACTION_FORM_EXIT);

// ---- the fixture

class FormBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    Bed = std::make_unique<kapuhost::testing::HostBed>(kapuhost::testing::HostBedOptions{.Console = false});
    // Needs the bed's boot services, so it comes after the bed is made.
    kapuhost::FormsInstall();
    mOwner = &O;
    mScript = &Sc;
    // The handle has to carry path and config access before the packages are added under it,
    // because the browser finds the owner through the package list's driver handle.
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&O.Handle, &gEfiDevicePathProtocolGuid, &mPath,
                                                     &gEfiHiiConfigAccessProtocolGuid, &mAccess, nullptr),
              EFI_SUCCESS);
    std::vector<uint8_t> Strings = StringArgument();
    O.Hii = HiiPackagesAdd(&kOwnerFormSet, O.Handle, mForms.Data, Strings.data(), nullptr);
    ASSERT_NE(O.Hii, nullptr);
    // The scripted display takes the place of a real one; without it SendForm returns
    // EFI_UNSUPPORTED.
    ASSERT_EQ(gBS->InstallProtocolInterface(&DisplayHandle, &gFormDisplayProtocolGuid, EFI_NATIVE_INTERFACE, &mDisplay),
              EFI_SUCCESS);
    ASSERT_EQ(gBS->LocateProtocol(&gEfiFormBrowser2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Browser)),
              EFI_SUCCESS);
  }
  // Undoes SetUp in reverse, and the bed goes last because every step before it still calls boot
  // services.
  void TearDown() override {
    gBS->UninstallProtocolInterface(DisplayHandle, &gFormDisplayProtocolGuid, &mDisplay);
    HiiPackagesRemove(O.Hii);
    gBS->UninstallMultipleProtocolInterfaces(O.Handle, &gEfiDevicePathProtocolGuid, &mPath,
                                             &gEfiHiiConfigAccessProtocolGuid, &mAccess, nullptr);
    // Clears the hot keys and the reset flag, which are globals and would otherwise carry over
    // into the next test.
    kapuhost::FormsShutdown();
    Bed.reset();
    kapuhost::testing::ExpectNoAssertions();
  }

  // Form id 0 leaves the choice to the browser, which opens form 1 in these tests.
  EFI_STATUS Send(EFI_BROWSER_ACTION_REQUEST *Request = nullptr, EFI_FORM_ID FormId = 0) {
    EFI_GUID Guid = kOwnerFormSet;
    return Browser->SendForm(Browser, &O.Hii, 1, &Guid, FormId, nullptr, Request);
  }

  std::unique_ptr<kapuhost::testing::HostBed> Bed;
  Owner O;
  Script Sc;
  EFI_HANDLE DisplayHandle = nullptr;
  EFI_FORM_BROWSER2_PROTOCOL *Browser = nullptr;
};

TEST_F(FormBrowser, StorageIsReadEditedSubmittedDiscardedAndDefaulted) {
  Sc.Steps = {Set(kNumber, 42),
              Action(FORM_ACTION_SUBMIT),
              Set(kNumber, 43),
              Action(FORM_ACTION_DISCARD),
              Action(FORM_ACTION_DEFAULT, EFI_HII_DEFAULT_CLASS_STANDARD),
              kLeave};
  // The loaded defaults count as unsaved changes, so leaving asks once, and here they are thrown
  // away.
  Sc.Confirms = {FORM_ACTION_DISCARD};
  ASSERT_EQ(Send(), EFI_SUCCESS);
  // Six steps, six screens: nothing is shown after the last one leaves.
  ASSERT_EQ(Sc.Seen.size(), 6u);
  EXPECT_EQ(Sc.Seen[0].Values[kNumber], 5u);  // read from the owner
  EXPECT_EQ(Sc.Seen[0].Values[kCheck], 0u);
  EXPECT_FALSE(Sc.Seen[0].HasChanges);
  EXPECT_EQ(Sc.Seen[1].Values[kNumber], 42u);
  EXPECT_TRUE(Sc.Seen[1].HasChanges);
  EXPECT_EQ(O.Data[1], 42);  // submitted
  EXPECT_FALSE(Sc.Seen[2].HasChanges);
  EXPECT_EQ(Sc.Seen[4].Values[kNumber], 42u);  // 43 discarded
  EXPECT_EQ(Sc.Seen[5].Values[kNumber], 7u);   // defaults of the standard store
  EXPECT_EQ(Sc.Seen[5].Values[kCheck], 1u);
  EXPECT_TRUE(Sc.Seen[5].HasChanges);
  EXPECT_EQ(O.Data[1], 42);  // the defaults were discarded on the way out
  // The submit alone reached the owner; neither discard nor loading the defaults did.
  EXPECT_EQ(O.Routes, 1);
}

TEST_F(FormBrowser, RecordsCarryVisibilityGreyRefreshAndHotKeys) {
  FORM_BROWSER_EXTENSION2_PROTOCOL *Extension = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gFormBrowserExtension2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Extension)),
            EFI_SUCCESS);
  EXPECT_EQ(Extension->SetScope(FORM_SET_LEVEL), EFI_UNSUPPORTED);
  EXPECT_EQ(Extension->ExecuteAction(FORM_ACTION_SUBMIT, 0), EFI_UNSUPPORTED);
  EFI_INPUT_KEY F10 = {0x14, 0};
  std::u16string Help = u"F10=Save";
  ASSERT_EQ(Extension->RegisterHotKey(&F10, FORM_ACTION_SUBMIT, 0, Help.data()), EFI_SUCCESS);
  Help.assign(Help.size(), u'x');  // the browser keeps its own copy
  // Checking the box is what makes the gray-out condition of the text hold on the second screen.
  Sc.Steps = {Set(kCheck, 1), kLeave};
  Sc.Confirms = {FORM_ACTION_DISCARD};
  ASSERT_EQ(Send(), EFI_SUCCESS);
  const Shown &First = Sc.Seen[0];
  // Form order without the suppressed action, which would stand between the first number (0x07)
  // and the text (0x03).
  EXPECT_EQ(First.OpCodes, (std::vector<UINT8>{0x06, 0x07, 0x03, 0x0F, 0x0F, 0x0F, 0x08, 0x1C, 0x07, 0x03, 0x0C}));
  EXPECT_EQ(First.Values.count(kHidden), 0u);  // suppressed
  EXPECT_TRUE(First.Refresh);
  EXPECT_EQ(First.HotKeyHelp, std::vector<std::u16string>{u"F10=Save"});
  // The text greys out once the check box holds 1.
  EXPECT_EQ(Sc.Seen[1].OpCodes[2], 0x03);
  EXPECT_EQ(Sc.Seen[0].Attributes.size(), Sc.Seen[1].Attributes.size());
  ASSERT_EQ(Extension->RegisterHotKey(&F10, 0, 0, nullptr), EFI_SUCCESS);  // removed again
}

TEST_F(FormBrowser, CallbacksComeInOrderAndTheirRequestsAreObeyed) {
  O.Answers[kCheck] = EFI_UNSUPPORTED;  // raises no objection
  O.Requests[kForm2Action] = EFI_BROWSER_ACTION_REQUEST_FORM_SUBMIT_EXIT;
  // FORM_ACTION_NONE stands for a refresh: the same form comes back after its values are fetched
  // again. The last step needs no scripted confirmation, because the submit requested on form 2
  // has already saved the check box.
  Sc.Steps = {Set(kCheck, 1), Choose(kToForm2), Choose(kForm2Action), Action(FORM_ACTION_NONE), kLeave};
  ASSERT_EQ(Send(), EFI_SUCCESS);
  const EFI_BROWSER_ACTION Open = EFI_BROWSER_ACTION_FORM_OPEN, Close = EFI_BROWSER_ACTION_FORM_CLOSE,
                           Changing = EFI_BROWSER_ACTION_CHANGING, Changed = EFI_BROWSER_ACTION_CHANGED,
                           Retrieve = EFI_BROWSER_ACTION_RETRIEVE;
  // The order for a reference matters: the owner may object at CHANGING, then the old form closes,
  // CHANGED follows, and only then does the next form open.
  const std::vector<CallRecord> Expected = {
      // form 1 opens: every callback question, the suppressed one too; then the password's value
      {Open, kCheck},        {Open, kHidden},          {Open, kToForm2},        {Open, kPassword},
      {Retrieve, kPassword}, {Changing, kCheck},       {Changed, kCheck},  // the check box
      {Changing, kToForm2},  {Close, kCheck},          {Close, kHidden},        {Close, kToForm2},
      {Close, kPassword},    {Changed, kToForm2},  // to form 2
      {Open, kForm2Action},  {Changing, kForm2Action}, {Changed, kForm2Action}, {Close, kForm2Action},
      {Open, kCheck},        {Open, kHidden},          {Open, kToForm2},        {Open, kPassword},
      {Retrieve, kPassword},  // back
      {Retrieve, kPassword},  // refresh
      {Close, kCheck},       {Close, kHidden},         {Close, kToForm2},       {Close, kPassword},
  };
  EXPECT_EQ(O.Calls, Expected);
  EXPECT_EQ(Sc.Seen[2].FormId, 2);
  EXPECT_EQ(Sc.Seen[3].FormId, 1);  // FORM_SUBMIT_EXIT: back, after the submit
  // The check box changed on form 1 was saved by a request made on form 2, so a submit covers more
  // than the form showing.
  EXPECT_EQ(O.Data[0], 1);
  EXPECT_GT(Sc.Clears, 0);  // after callbacks that answered
}

// A string comes back in a pool block of the display's (its type left 0, its length the
// statement's): the browser stores the text up to its terminator, inside the question's bytes,
// and frees the block.
TEST_F(FormBrowser, AStringComesBackInAPoolBlockTheBrowserTakesOver) {
  Sc.Steps = {[](FORM_DISPLAY_FORM *F, FORM_DISPLAY_USER_INPUT *In) {
                In->SelectedStatement = Find(F, kText);
                ASSERT_NE(In->SelectedStatement, nullptr);
                EXPECT_EQ(In->SelectedStatement->CurrentValue.BufferLen, 6);  // 2 characters and the terminator
                EXPECT_EQ(std::u16string(reinterpret_cast<CHAR16 *>(In->SelectedStatement->CurrentValue.Buffer)),
                          u"hi");
                VOID *Block = nullptr;
                ASSERT_EQ(gBS->AllocatePool(EfiBootServicesData, 6, &Block), EFI_SUCCESS);
                // Copies the letter and its terminator, 4 of the 6 bytes. The last two are left
                // unset on purpose: the result below shows they are not stored.
                std::memcpy(Block, u"o", 4);
                In->InputValue.Buffer = static_cast<UINT8 *>(Block);
                In->InputValue.BufferLen = 6;
              },
              Action(FORM_ACTION_SUBMIT), kLeave};
  // The step allocates one block, so an equal count afterwards means the browser freed it, along
  // with everything of its own.
  const size_t Before = testsupport::LivePoolBlocks();
  ASSERT_EQ(Send(), EFI_SUCCESS);
  EXPECT_EQ(testsupport::LivePoolBlocks(), Before);
  // The new text is shorter than "hi", and the rest of the question's bytes are cleared, so no "i"
  // remains.
  const UINT8 Expected[8] = {0, 5, 'o', 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(O.Data, Expected, 8), 0);
}

TEST_F(FormBrowser, AnOwnerThatRefusesAChangeKeepsTheOldValue) {
  // A refusal at CHANGING, unlike EFI_UNSUPPORTED, undoes the change.
  O.Answers[kCheck] = EFI_ACCESS_DENIED;
  Sc.Steps = {Set(kCheck, 1), kLeave};
  ASSERT_EQ(Send(), EFI_SUCCESS);
  EXPECT_EQ(Sc.Seen[1].Values[kCheck], 0u);
  // With nothing changed, the last step leaves without a confirmation, and none is scripted.
  EXPECT_FALSE(Sc.Seen[1].HasChanges);
}

TEST_F(FormBrowser, ChecksAndMissingTargetsBecomeBrowserStatuses) {
  struct Case {
    const char *Name;
    std::vector<Step> Steps;
    std::deque<UINTN> Confirms;
    // Status and OpCode describe the screen right after the case's own steps; OpCode 0 means that
    // no check is named.
    UINT32 Status;
    UINT8 OpCode;
    // An inconsistent 13 is taken back to 5, while 50 with a warning and 99 that merely blocks the
    // submit stay in the edit copy.
    UINT64 NumberAfter;
  } Cases[] = {
      {"inconsistent value", {Set(kNumber, 13)}, {}, BROWSER_INCONSISTENT_IF, EFI_IFR_INCONSISTENT_IF_OP, 5},
      {"warning", {Set(kNumber, 50)}, {}, BROWSER_WARNING_IF, EFI_IFR_WARNING_IF_OP, 50},
      {"no submit",
       {Set(kNumber, 99), Action(FORM_ACTION_SUBMIT)},
       {},
       BROWSER_NO_SUBMIT_IF,
       EFI_IFR_NO_SUBMIT_IF_OP,
       99},
      {"save asked for while leaving",
       {Set(kNumber, 99), kLeave},
       {FORM_ACTION_SUBMIT},
       BROWSER_SUBMIT_FAIL_NO_SUBMIT_IF,
       0,
       99},
      {"missing form", {Choose(kToMissingForm)}, {}, BROWSER_FORM_NOT_FOUND, 0, 5},
      {"missing form set", {Choose(kToMissingSet)}, {}, BROWSER_FORM_NOT_FOUND, 0, 5},
  };
  for (const Case &C : Cases) {
    // A fresh script for each case, or the screens seen earlier would shift the index used below.
    Sc = Script{};
    Sc.Steps.assign(C.Steps.begin(), C.Steps.end());
    // After the status: the answer of the dialog, then out.
    Sc.Steps.push_back(Action(0));
    // Drops an edit such as 50 or 99, so the step after it can leave without being asked.
    Sc.Steps.push_back(Action(FORM_ACTION_DISCARD));
    Sc.Steps.push_back(kLeave);
    Sc.Confirms = C.Confirms;
    ASSERT_EQ(Send(), EFI_SUCCESS) << C.Name;
    ASSERT_GT(Sc.Seen.size(), C.Steps.size()) << C.Name;
    // One step puts the status in Seen[1], two steps in Seen[2].
    Shown Status = Sc.Seen[C.Steps.size()];
    EXPECT_EQ(Status.Status, C.Status) << C.Name;
    if (C.OpCode != 0) {
      EXPECT_EQ(Status.StatusOpCode, C.OpCode) << C.Name;
    } else {  // no check to name: the focus is an ordinary statement
      EXPECT_TRUE(Status.StatusOpCode != EFI_IFR_NO_SUBMIT_IF_OP && Status.StatusOpCode != EFI_IFR_INCONSISTENT_IF_OP &&
                  Status.StatusOpCode != EFI_IFR_WARNING_IF_OP)
          << C.Name;
    }
    EXPECT_EQ(Status.Values[kNumber], C.NumberAfter) << C.Name;
    EXPECT_EQ(Sc.Seen.back().Status, 0u) << C.Name;  // reported once
    EXPECT_EQ(O.Data[1], 5) << C.Name;               // nothing stored
  }
}

TEST_F(FormBrowser, AFailingRouteConfigIsReportedAndDiscardLeaves) {
  O.FailRoute = true;
  Sc.Steps = {Set(kNumber, 20), kLeave, Action(FORM_ACTION_DISCARD)};
  // Saving is chosen at the confirmation, which leads to the failing route.
  Sc.Confirms = {FORM_ACTION_SUBMIT};
  ASSERT_EQ(Send(), EFI_SUCCESS);
  // There is no fourth screen: discarding in answer to this failure also completes the exit that
  // was under way.
  ASSERT_EQ(Sc.Seen.size(), 3u);
  EXPECT_EQ(Sc.Seen[2].Status, BROWSER_SUBMIT_FAIL);
  EXPECT_EQ(O.Data[1], 5);
}

TEST_F(FormBrowser, AResetRequiredQuestionSubmittedAsksForAReset) {
  FORM_BROWSER_EXTENSION2_PROTOCOL *Extension = nullptr;
  gBS->LocateProtocol(&gFormBrowserExtension2ProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Extension));
  EXPECT_FALSE(Extension->IsResetRequired());
  // The first submit changes only the plain number, the second the question with the reset flag.
  Sc.Steps = {Set(kNumber, 6), Action(FORM_ACTION_SUBMIT), Set(kReset, 3), Action(FORM_ACTION_SUBMIT), kLeave};
  // A value the browser has to overwrite, so an untouched request cannot pass for an answer.
  EFI_BROWSER_ACTION_REQUEST Request = 99;
  ASSERT_EQ(Send(&Request), EFI_SUCCESS);
  EXPECT_EQ(Request, EFI_BROWSER_ACTION_REQUEST_RESET);
  // The flag outlasts the SendForm that raised it; a driver may ask later.
  EXPECT_TRUE(Extension->IsResetRequired());
}

TEST_F(FormBrowser, NestedSendFormHasItsOwnCopyAndBrowserCallbackReachesTheInnermost) {
  int Depth = 0;
  std::u16string Read;
  EFI_STATUS TooSmall = EFI_SUCCESS;
  UINTN Needed = 0;
  O.Hook = [&](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, EFI_IFR_TYPE_VALUE *) {
    if (Action != EFI_BROWSER_ACTION_CHANGED || Id != kForm2Action) return;
    // Guards against repeating: only the first CHANGED of this action opens the nested form set.
    if (Depth++ == 0) {
      // The owner shows its own form set again from inside its callback.
      ASSERT_EQ(Send(nullptr, 1), EFI_SUCCESS);
      // Then edits the outer copy through the browser.
      CHAR16 Scratch = 0;
      UINTN Size = 0;
      // A size of 0 asks how much room is needed; the answer comes back in Size, in bytes.
      TooSmall = Browser->BrowserCallback(Browser, &Size, &Scratch, TRUE, &kOwnerData, u"OwnerData");
      Needed = Size;
      // Halved because Size counts bytes and the buffer counts 2-byte characters.
      std::vector<CHAR16> Text(Size / 2);
      ASSERT_EQ(Browser->BrowserCallback(Browser, &Size, Text.data(), TRUE, &kOwnerData, u"OwnerData"), EFI_SUCCESS);
      Read = Text.data();
      // Writes one byte at offset 1, the number. The value is hexadecimal, so the form later shows
      // 0x21.
      std::u16string Write = u"OFFSET=1&WIDTH=1&VALUE=21";
      ASSERT_EQ(Browser->BrowserCallback(Browser, &Size, Write.data(), FALSE, &kOwnerData, u"OwnerData"), EFI_SUCCESS);
    }
  };
  Sc.Steps = {Choose(kToForm2), Choose(kForm2Action),
              // the nested SendForm: a change there, then out without saving
              Set(kNumber, 77), kLeave,
              // the outer one again, on form 2, then back to form 1
              kLeave, kLeave};
  // One answer for the nested copy's 77 and one for the outer copy's 0x21.
  Sc.Confirms = {FORM_ACTION_DISCARD, FORM_ACTION_DISCARD};
  const int ClearsBefore = Sc.Clears;
  ASSERT_EQ(Send(), EFI_SUCCESS);
  ASSERT_EQ(Sc.Seen.size(), 6u);
  EXPECT_EQ(Sc.Seen[2].FormId, 1);
  // The nested session reads the owner anew and does not see the outer session's edit copy.
  EXPECT_EQ(Sc.Seen[2].Values[kNumber], 5u);  // the nested copy starts from the owner's bytes
  EXPECT_EQ(Sc.Seen[4].FormId, 2);
  EXPECT_TRUE(Sc.Seen[4].HasChanges);  // the BrowserCallback write
  EXPECT_EQ(Sc.Seen[5].Values[kNumber], 0x21u);
  EXPECT_EQ(TooSmall, EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Needed, (Read.size() + 1) * 2);
  // The value lists the bytes from last to first, so the number 05 and the check box 00 stand at
  // the end.
  EXPECT_EQ(Read, u"OFFSET=0&WIDTH=0008&VALUE=0000006900680500");
  EXPECT_GT(Sc.Clears, ClearsBefore);
  EXPECT_EQ(O.Data[1], 5);
  // Unknown storage.
  UINTN Size = 0;
  CHAR16 Scratch = 0;
  // After SendForm has returned no session is running, so even the name that worked inside the
  // callback is not found.
  EXPECT_EQ(Browser->BrowserCallback(Browser, &Size, &Scratch, TRUE, &kOwnerData, u"OwnerData"), EFI_NOT_FOUND);
}

// A callback that opens its form set again on every FORM_OPEN would recurse without end: the
// browser refuses at a fixed depth and every level unwinds.
TEST_F(FormBrowser, SendFormNestedWithoutEndIsRefused) {
  std::vector<EFI_STATUS> Statuses;
  O.Hook = [&](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, EFI_IFR_TYPE_VALUE *) {
    // Runs in every session as form 1 opens, so each level starts the next before it shows
    // anything.
    if (Action == EFI_BROWSER_ACTION_FORM_OPEN && Id == kCheck) Statuses.push_back(Send());
  };
  // More steps than levels, so the script cannot run out before the depth limit takes effect.
  for (int Level = 0; Level < 40; Level++) Sc.Steps.push_back(kLeave);
  ASSERT_EQ(Send(), EFI_SUCCESS);
  // Sixteen sessions run at most: the outer call and 15 nested ones. Each of them makes one
  // further call, and the 16th of those is refused.
  ASSERT_EQ(Statuses.size(), 16u);
  EXPECT_EQ(Statuses.front(), EFI_OUT_OF_RESOURCES);  // the innermost returns first
  for (size_t Index = 1; Index < Statuses.size(); Index++) EXPECT_EQ(Statuses[Index], EFI_SUCCESS) << Index;
}

TEST_F(FormBrowser, CheckPasswordHandsTheTextToTheOwnerAndBlanksIt) {
  EFI_STATUS Status[3] = {};
  EFI_STRING_ID Id = 0;
  O.Hook = [&Id](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Q, EFI_IFR_TYPE_VALUE *Value) {
    // Keeps the id of the latest attempt, so after the null attempt it has to be 0 again.
    if (Q == kPassword && Action == EFI_BROWSER_ACTION_CHANGING) Id = Value->string;
  };
  // A status the browser has no use for itself, so seeing it in the result proves the owner's
  // answer is passed through.
  O.Answers[kPassword] = EFI_NOT_READY;
  Sc.Steps = {[&](FORM_DISPLAY_FORM *F, FORM_DISPLAY_USER_INPUT *In) {
    FORM_DISPLAY_STATEMENT *P = Find(F, kPassword);
    ASSERT_NE(P, nullptr);
    ASSERT_NE(P->CheckPassword, nullptr);
    // Called while the form is showing, as a display would do it, because the browser needs a
    // running session.
    Status[0] = P->CheckPassword(F, P, const_cast<CHAR16 *>(u"secret"));
    Status[1] = P->CheckPassword(F, Find(F, kNumber), const_cast<CHAR16 *>(u"x"));  // no callback flag
    Status[2] = P->CheckPassword(F, P, nullptr);
    In->Action = FORM_ACTION_FORM_EXIT;
  }};
  ASSERT_EQ(Send(), EFI_SUCCESS);
  EXPECT_EQ(Status[0], EFI_NOT_READY);  // the owner's answer
  EXPECT_EQ(Status[1], EFI_UNSUPPORTED);
  EXPECT_EQ(Status[2], EFI_NOT_READY);
  EXPECT_EQ(Id, 0);  // NULL ends the attempt with string id 0
  // Still the first text: the null attempt carries id 0, which the owner's recorder skips.
  EXPECT_EQ(O.SeenPassword, u"secret");
  // Whatever id the owner got, no string of the package list still holds the text.
  for (EFI_STRING_ID Each = 1; Each < 64; Each++) {
    CHAR16 *Text = HiiStringFetch(O.Hii, Each, nullptr);
    if (Text == nullptr) continue;
    EXPECT_NE(std::u16string(Text), u"secret") << Each;
    PoolFree(Text);
  }
}

TEST_F(FormBrowser, APackageListChangedByACallbackIsParsedAgain) {
  O.Hook = [](EFI_BROWSER_ACTION Action, EFI_QUESTION_ID Id, EFI_IFR_TYPE_VALUE *) {
    // CHANGING comes before the move to form 2, so the package is replaced while the old parsed
    // form is still in use.
    if (Action == EFI_BROWSER_ACTION_CHANGING && Id == kToForm2) {
      // Replace the forms package (a text more on form 2).
      std::vector<uint8_t> List(sizeof(EFI_HII_PACKAGE_LIST_HEADER));
      // Skips the length prefix; a package list wants the bare package.
      const UINT8 *Package = mUpdatedForms.Data + 4;
      List.insert(List.end(), Package, Package + sizeof(mUpdatedForms.Data) - 4);
      // The end package: a length of 4, its own header, and the end type.
      List.insert(List.end(), {4, 0, 0, 0xDF});
      // Built last because its length covers the header, the forms and the end package; the zeroed
      // bytes at the front were kept for it.
      EFI_HII_PACKAGE_LIST_HEADER Header{kOwnerFormSet, UINT32(List.size())};
      std::memcpy(List.data(), &Header, sizeof Header);
      ASSERT_EQ(gHiiDatabase->UpdatePackageList(gHiiDatabase, mOwner->Hii,
                                                reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(List.data())),
                EFI_SUCCESS);
    }
  };
  // The number is edited before the replacement, to see whether the edit survives it.
  Sc.Steps = {Set(kNumber, 9), Choose(kToForm2), kLeave, kLeave};
  Sc.Confirms = {FORM_ACTION_DISCARD};
  ASSERT_EQ(Send(), EFI_SUCCESS);
  ASSERT_GE(Sc.Seen.size(), 3u);
  EXPECT_EQ(Sc.Seen[2].FormId, 2);
  // The action followed by the text that only the updated package has.
  EXPECT_EQ(Sc.Seen[2].OpCodes, (std::vector<UINT8>{0x0C, 0x03}));
  EXPECT_TRUE(Sc.Seen[2].HasChanges);  // the edit copy survived the new package
}

TEST_F(FormBrowser, SendFormFindsOnlyFormSetsThatExist) {
  EFI_GUID Guid = kNowhere;
  // The package list is real and only the form set id is wrong, so this tests the match and not
  // the handle.
  EXPECT_EQ(Browser->SendForm(Browser, &O.Hii, 1, &Guid, 0, nullptr, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Browser->SendForm(Browser, nullptr, 1, &Guid, 0, nullptr, nullptr), EFI_INVALID_PARAMETER);
  // The form set opens, but the form asked for is not in it.
  EXPECT_EQ(Send(nullptr, 7), EFI_NOT_FOUND);  // no form 7
  // A form set with an op-code the browser does not know is refused, not shown.
  const UINT8 Refused[] = {4 + 4 + 23 + 6 + 2 + 2 + 2,
                           0,
                           0,
                           0,  // length prefix
                           4 + 23 + 6 + 2 + 2 + 2,
                           0,
                           0,
                           0x02,  // forms package header
                           0x0E,
                           0x80 | 23,
                           0x44,
                           0x33,
                           0x22,
                           0x11,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           1,
                           0,
                           2,
                           0,
                           0,
                           0x01,
                           0x86,
                           1,
                           0,
                           3,
                           0,
                           0x4B,
                           0x02,
                           0x29,
                           0x02,
                           0x29,
                           0x02};
  // Spells the id as the package's bytes do: 0x44, 0x33, 0x22, 0x11 is 0x11223344 with the low
  // byte first.
  EFI_GUID RefusedGuid = {0x11223344, 0, 0, {}};
  EFI_HII_HANDLE Bad = HiiPackagesAdd(&RefusedGuid, Bed->ImageHandle, Refused, nullptr);
  // The database accepts the package list, so the refusal below comes from the browser's own
  // parser.
  ASSERT_NE(Bad, nullptr);
  EXPECT_EQ(Browser->SendForm(Browser, &Bad, 1, &RefusedGuid, 0, nullptr, nullptr), EFI_NOT_FOUND);
  HiiPackagesRemove(Bad);
  // None of the attempts may have reached the display.
  EXPECT_TRUE(Sc.Seen.empty());
}

// The sample form set through the browser: defaults while no variable is stored, a submit
// stores "FormSampleData" with its attributes, and the next SendForm reads it back.
TEST_F(FormBrowser, TheSampleFormSetSavesIntoItsVariable) {
  ASSERT_EQ(FormSampleStart(Bed->ImageHandle), EFI_SUCCESS);
  EFI_HII_HANDLE Sample = FormSampleHiiHandle();
  EFI_GUID Guid = gFormSampleFormSetGuid;
  Sc.Steps = {Set(0x100, 1), Action(FORM_ACTION_SUBMIT), kLeave};
  ASSERT_EQ(Browser->SendForm(Browser, &Sample, 1, &Guid, 0, nullptr, nullptr), EFI_SUCCESS);
  ASSERT_EQ(Sc.Seen.size(), 3u);
  EXPECT_EQ(Sc.Seen[0].Values[0x100], 0u);     // Enabled
  EXPECT_EQ(Sc.Seen[0].Values[0x101], 10u);    // Count
  // One byte holds -1 as 0xFF, and it arrives without sign extension.
  EXPECT_EQ(Sc.Seen[0].Values[0x102], 0xFFu);  // Level -1
  EXPECT_EQ(Sc.Seen[0].Values[0x104], 1u);     // Mode Safe
  EXPECT_TRUE(Sc.Seen[1].HasChanges);
  // The submit makes the saved bytes the new reference for comparing, so the same values no longer
  // count as changed.
  EXPECT_FALSE(Sc.Seen[2].HasChanges);
  FORM_SAMPLE_DATA Stored = {};
  UINTN Size = sizeof(Stored);
  UINT32 Attributes = 0;
  ASSERT_EQ(
      gRT->GetVariable(const_cast<CHAR16 *>(kFormSampleDataName), &gFormSampleDataGuid, &Attributes, &Size, &Stored),
      EFI_SUCCESS);
  EXPECT_EQ(Size, 64u);
  EXPECT_EQ(Attributes, 7u);
  EXPECT_EQ(Stored.Enabled, 1);
  // Not edited in this test: the submit stores the whole structure, defaults included.
  EXPECT_EQ(Stored.Count, 10);
  // Empties Seen as well, so index 0 below is the first screen of the second SendForm.
  Sc = Script{};
  Sc.Steps = {kLeave};
  ASSERT_EQ(Browser->SendForm(Browser, &Sample, 1, &Guid, 0, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Sc.Seen[0].Values[0x100], 1u);
  // Stops the sample while the bed still exists, before TearDown takes it away.
  FormSampleStop();
}

// The sample's "Defaults" (a RESET_BUTTON) loads the default of every question; a callback's
// EXIT request ends SendForm at once, unsaved changes dropped.
TEST_F(FormBrowser, AResetButtonLoadsDefaultsAndAnExitRequestLeaves) {
  ASSERT_EQ(FormSampleStart(Bed->ImageHandle), EFI_SUCCESS);
  EFI_HII_HANDLE Sample = FormSampleHiiHandle();
  EFI_GUID Guid = gFormSampleFormSetGuid;
  Step ChooseDefaults = [](FORM_DISPLAY_FORM *F, FORM_DISPLAY_USER_INPUT *In) {
    EachStatement(F->Statements, [In](FORM_DISPLAY_STATEMENT *S) {
      // Searched by op-code, because a reset button has no question id and Find could not name it.
      if (S->OpCode->OpCode == EFI_IFR_RESET_BUTTON_OP) In->SelectedStatement = S;
    });
    ASSERT_NE(In->SelectedStatement, nullptr);
  };
  // Two questions are changed first, so the button has both a number and an option list to bring
  // back.
  Sc.Steps = {Set(0x101, 42), Set(0x104, 2), ChooseDefaults, kLeave};
  ASSERT_EQ(Browser->SendForm(Browser, &Sample, 1, &Guid, 0, nullptr, nullptr), EFI_SUCCESS);
  ASSERT_EQ(Sc.Seen.size(), 4u);
  EXPECT_EQ(Sc.Seen[2].Values[0x101], 42u);
  EXPECT_EQ(Sc.Seen[2].Values[0x104], 2u);
  EXPECT_EQ(Sc.Seen[3].Values[0x101], 10u);
  EXPECT_EQ(Sc.Seen[3].Values[0x104], 1u);  // the option with the default flag
  EXPECT_FALSE(Sc.Seen[3].HasChanges);      // the defaults are what the owner gave
  FormSampleStop();

  // The second half uses the test's own form set, where the owner's request can be scripted.
  Sc = Script{};
  O.Requests[kForm2Action] = EFI_BROWSER_ACTION_REQUEST_EXIT;
  Sc.Steps = {Set(kNumber, 30), Choose(kToForm2), Choose(kForm2Action)};
  ASSERT_EQ(Send(), EFI_SUCCESS);
  // One screen for each step; a confirmation or a return to form 1 would have called the display
  // again.
  EXPECT_EQ(Sc.Seen.size(), 3u);  // no save-changes question, no further form
  EXPECT_EQ(O.Data[1], 5);
}

// The sample's admin password: none at first, then set through the value the display hands
// back, then checked; the typed texts do not stay in the package list.
TEST_F(FormBrowser, TheSamplePasswordIsSetAndChecked) {
  ASSERT_EQ(FormSampleStart(Bed->ImageHandle), EFI_SUCCESS);
  EFI_HII_HANDLE Sample = FormSampleHiiHandle();
  EFI_GUID Guid = gFormSampleFormSetGuid;
  std::vector<EFI_STATUS> Seen;
  // Builds a step that records one check and then asks for a refresh, so the form comes back for
  // the next step. The texts are literals, so keeping the pointer is enough.
  auto Check = [&Seen](const CHAR16 *Text) {
    return [&Seen, Text](FORM_DISPLAY_FORM *F, FORM_DISPLAY_USER_INPUT *In) {
      FORM_DISPLAY_STATEMENT *P = Find(F, kFormSamplePasswordQuestion);
      ASSERT_NE(P, nullptr);
      Seen.push_back(P->CheckPassword(F, P, const_cast<CHAR16 *>(Text)));
      In->Action = FORM_ACTION_NONE;
    };
  };
  Step SetNew = [Sample](FORM_DISPLAY_FORM *F, FORM_DISPLAY_USER_INPUT *In) {
    In->SelectedStatement = Find(F, kFormSamplePasswordQuestion);
    EFI_STRING_ID Id = 0;
    // A display returns a new password as a string id, so the step first adds the text to the
    // sample's package list.
    ASSERT_EQ(gHiiString->NewString(gHiiString, Sample, &Id, "en-US", nullptr, const_cast<CHAR16 *>(u"abc1"), nullptr),
              EFI_SUCCESS);
    In->InputValue.Type = EFI_IFR_TYPE_STRING;
    In->InputValue.Value.string = Id;
  };
  // The empty text is checked before and after setting the password, since its answer tells
  // whether one exists. Setting it goes through the normal value path and adds nothing to Seen.
  Sc.Steps = {Check(u""), SetNew, Check(u""), Check(u"wrong"), Check(u"abc1"), Check(nullptr), kLeave};
  ASSERT_EQ(Browser->SendForm(Browser, &Sample, 1, &Guid, 0, nullptr, nullptr), EFI_SUCCESS);
  // No password yet, one exists now, wrong, right, and the null that ends the attempt.
  EXPECT_EQ(Seen, (std::vector<EFI_STATUS>{EFI_SUCCESS, EFI_ALREADY_STARTED, EFI_NOT_READY, EFI_SUCCESS, EFI_SUCCESS}));
  // Covers the id the script added itself as well as those made for the checks.
  for (EFI_STRING_ID Each = 1; Each < 200; Each++) {
    CHAR16 *Text = HiiStringFetch(Sample, Each, nullptr);
    if (Text == nullptr) continue;
    EXPECT_NE(std::u16string(Text), u"abc1") << Each;
    EXPECT_NE(std::u16string(Text), u"wrong") << Each;
    PoolFree(Text);
  }
  FormSampleStop();
}

}  // namespace
