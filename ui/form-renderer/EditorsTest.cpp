// The string, password and option editors: the string box bounded by the stored buffer, the
// password exchange with the browser's check (and the handed-over password blanked afterwards),
// the option popup with its reordering, and the check box toggle.
#include <gtest/gtest.h>

#include <string>

#include "FormPainterTestBed.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "platform/host/common/Utf8Text.h"

namespace formpaintertest {
namespace {

const std::map<EFI_STRING_ID, std::u16string> kStrings = {
    {1, u"Title"}, {2, u"Name"}, {3, u"Fast"}, {4, u"Safe"}, {5, u"Quiet"}, {6, u"Admin password"}, {7, u"Order"},
};

// Turns a returned buffer into text. BufferLen is in bytes, so 42 allows at most 21 characters;
// reading stops at the first zero or at the end of the buffer, whichever comes first. A null
// buffer gives an empty text.
std::u16string BufferText(const QUESTION_VALUE &Value) {
  std::u16string Text;
  const CHAR16 *Chars = (const CHAR16 *)Value.Buffer;
  for (UINTN Index = 0; Chars != nullptr && Index < Value.BufferLen / 2 && Chars[Index] != 0; Index++) {
    Text += Chars[Index];
  }
  return Text;
}

std::u16string FormString(EFI_HII_HANDLE Handle, EFI_STRING_ID Id) {
  CHAR16 *Text = HiiStringFetch(Handle, Id, "en-US");
  std::u16string Out = Text != nullptr ? Text : u"<none>";
  FreeIfSet(Text);
  return Out;
}

// MinSize and MaxSize count characters, BufferBytes counts bytes: 42 bytes hold 20 characters of
// two bytes and the terminator.
struct StringCase {
  const char *Name;
  uint8_t MinSize, MaxSize;
  size_t BufferBytes;
  const char *Keys;
  const char16_t *Stored;  // nullptr: nothing stored, the form was left with Esc
};

class StringEntry : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringEntry, StoresAtMostTheBuffer) {
  const StringCase &Case = GetParam();
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  FORM_DISPLAY_STATEMENT *Name =
      Form.AddBuffer(Ifr::String(1, 2, 0, Case.MinSize, Case.MaxSize), EFI_IFR_TYPE_STRING, Bytes(Case.BufferBytes, 0));
  InputRecord Result = Bed.Show(Form, Case.Keys);
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  // Nothing was stored, so there is no value to compare and no buffer to free.
  if (Case.Stored == nullptr) {
    EXPECT_EQ(Result.Input.Action, FORM_ACTION_FORM_EXIT) << Case.Name;
    return;
  }
  // Action 0 means that a changed value came back, not a form action. The screen is added to the
  // message because a wrong key sequence is easiest to see there.
  ASSERT_EQ(Result.Input.Action, 0u) << Case.Name << "\n" << Bed.Dump();
  EXPECT_EQ(Result.Input.SelectedStatement, Name);
  // The length handed back is that of the whole stored buffer, however short the typed text is.
  EXPECT_EQ(Result.Input.InputValue.BufferLen, Case.BufferBytes);
  EXPECT_EQ(BufferText(Result.Input.InputValue), Case.Stored) << Case.Name;
  // The text is also a string of the form's package, under the id handed back.
  ASSERT_NE(Result.Input.InputValue.Value.string, 0);
  EXPECT_EQ(FormString(Bed.Strings, Result.Input.InputValue.Value.string), Case.Stored);
  // The returned buffer is the caller's to free.
  FreeIfSet(Result.Input.InputValue.Buffer);
}

// In "editing keys", abc and {LEFT} put the cursor before c, {BS} removes b, X makes aXc, {LEFT}
// steps before X and {DEL} removes it, which leaves ac. In "too short" the second {ENTER} submits
// ab, the third closes the message and {ESC} leaves the form. In "esc" the first {ESC} closes the
// box and the second the form.
INSTANTIATE_TEST_SUITE_P(
    Texts, StringEntry,
    ::testing::Values(StringCase{"typed", 0, 20, 42, "{ENTER}Kapu{ENTER}", u"Kapu"},
                      StringCase{"editing keys", 0, 20, 42, "{ENTER}abc{LEFT}{BS}X{LEFT}{DEL}{ENTER}", u"ac"},
                      StringCase{"no more than MaxSize", 0, 3, 42, "{ENTER}abcdef{ENTER}", u"abc"},
                      // The stored buffer holds two characters: the edit box still takes ten, one goes back.
                      StringCase{"buffer shorter than MaxSize", 0, 10, 4, "{ENTER}abcdefghij{ENTER}", u"a"},
                      StringCase{"too short", 3, 20, 42, "{ENTER}ab{ENTER}{ENTER}{ESC}", nullptr},
                      StringCase{"esc", 0, 20, 42, "{ENTER}ab{ESC}{ESC}", nullptr}),
    [](const ::testing::TestParamInfo<StringCase> &Info) {
      std::string Name = Info.param.Name;
      // Test names may hold only letters, digits and underscores, so "editing keys" becomes
      // editing_keys. The cast is needed because isalnum is undefined for negative values.
      for (char &C : Name) C = isalnum((unsigned char)C) ? C : '_';
      return Name;
    });

TEST(StringEntryScreen, AsksForTheDataAndNamesTooShortTexts) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.AddBuffer(Ifr::String(1, 2, 0, 3, 20), EFI_IFR_TYPE_STRING, Bytes(42, 0));
  kapuhost::testing::HostFolder Folder("painter-string");
  std::string Box = (Folder.Path / "box.txt").string();
  std::string Short = (Folder.Path / "short.txt").string();
  // The first dump is taken with ab in the open box. {ENTER} then submits two characters where
  // three are required, so the second dump catches the message.
  Bed.Show(Form, "{ENTER}ab{DUMP " + Box + "}{ENTER}{DUMP " + Short + "}{ENTER}{ESC}");
  EXPECT_NE(Folder.Read("box.txt").find("Please type in your data"), std::string::npos) << Folder.Read("box.txt");
  EXPECT_NE(Folder.Read("box.txt").find("│ ab"), std::string::npos);
  EXPECT_NE(Folder.Read("short.txt").find("Please enter enough characters"), std::string::npos);
  EXPECT_NE(Folder.Read("short.txt").find("Press ENTER to continue"), std::string::npos);
}

// The browser's password check for one question: what it answers and what it was asked.
struct PasswordOwner {
  std::u16string Current;  // empty: no password set
  // Any value but EFI_SUCCESS is given as the answer to the empty password, whatever Current
  // holds.
  EFI_STATUS Availability = EFI_SUCCESS;
  // Every password passed in, in order, including the empty one that only asks whether a password
  // is set.
  std::vector<std::u16string> Asked;
  unsigned Ended = 0;
};
// The check has no context argument, so it finds its owner here. It must be set before a form with
// a password is shown.
PasswordOwner *mOwner = nullptr;

// The argument decides what is asked. Null ends the attempt, an empty string asks whether a
// password is set, and other text is compared with it. With "oldpw" set, the empty string gives
// EFI_ALREADY_STARTED, "oldpw" gives EFI_SUCCESS and "nope1" gives EFI_NOT_READY.
EFI_STATUS EFIAPI CheckPassword(FORM_DISPLAY_FORM *, FORM_DISPLAY_STATEMENT *, EFI_STRING Password) {
  if (Password == nullptr) {
    mOwner->Ended++;
    return EFI_SUCCESS;
  }
  mOwner->Asked.push_back(Password);
  if (Password[0] == 0) {
    if (mOwner->Availability != EFI_SUCCESS) return mOwner->Availability;
    return mOwner->Current.empty() ? EFI_SUCCESS : EFI_ALREADY_STARTED;
  }
  // Current is a std::u16string, so this compares the characters and not the pointers.
  return Password == mOwner->Current ? EFI_SUCCESS : EFI_NOT_READY;
}

// One key sequence against one state of the owner. A case with Shown needs an '@' in its keys,
// since the text is looked for in the dump written there.
struct PasswordCase {
  const char *Name;
  const char16_t *Current;
  EFI_STATUS Availability;
  const char *Keys;
  const char16_t *Stored;  // nullptr: nothing stored
  const char16_t *Shown;   // a text on the screen at the end, or nullptr
  UINT32 Action;
};

class PasswordEntry : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordEntry, AsksTheBrowsersCheckAndConfirmsNewOnes) {
  const PasswordCase &Case = GetParam();
  PasswordOwner Owner;
  Owner.Current = Case.Current;
  Owner.Availability = Case.Availability;
  mOwner = &Owner;
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  // Three to eight characters are allowed; 18 bytes hold eight of them and the terminator.
  FORM_DISPLAY_STATEMENT *Password = Form.AddBuffer(Ifr::Password(1, 6, 0, 3, 8), EFI_IFR_TYPE_STRING, Bytes(18, 0));
  Password->CheckPassword = CheckPassword;
  // '@' in the keys: the screen is written out there (while a dialog shows).
  kapuhost::testing::HostFolder Folder("painter-password-flow");
  std::string Keys = Case.Keys;
  size_t At = Keys.find('@');
  // The folder's path is known only at run time, so the table holds a one-character mark. Only the
  // first '@' is replaced.
  if (At != std::string::npos) Keys.replace(At, 1, "{DUMP " + (Folder.Path / "dialog.txt").string() + "}");
  InputRecord Result = Bed.Show(Form, Keys);
  ASSERT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_EQ(Result.Input.Action, Case.Action) << Case.Name << "\n" << Bed.Dump();
  if (Case.Shown != nullptr) {
    std::string Screen = Folder.Read("dialog.txt");
    EXPECT_NE(Screen.find(kapuhost::Utf16ToUtf8(Case.Shown)), std::string::npos) << Case.Name << "\n" << Screen;
  }
  if (Case.Stored == nullptr) {
    EXPECT_TRUE(Result.Input.InputValue.Buffer == nullptr) << Case.Name;
    return;
  }
  ASSERT_EQ(Result.Input.SelectedStatement, Password);
  EXPECT_EQ(BufferText(Result.Input.InputValue), Case.Stored);
  EFI_STRING_ID Id = Result.Input.InputValue.Value.string;
  ASSERT_NE(Id, 0);
  EXPECT_EQ(FormString(Bed.Strings, Id), Case.Stored);  // handed over to the owner through the package
  // The buffer holds the password in plain text, so it is cleared before it goes back to the pool;
  // after the free it could no longer be reached.
  MemZero(Result.Input.InputValue.Buffer, Result.Input.InputValue.BufferLen);
  FreeIfSet(Result.Input.InputValue.Buffer);
  // Once the browser is back, the password is blanked in the package.
  Bed.Show(Form, "{ESC}");
  // The blanked string keeps its length, one space for each character: "secret" becomes six spaces
  // under the same id.
  EXPECT_EQ(FormString(Bed.Strings, Id), std::u16string(std::u16string(Case.Stored).size(), u' '));
  mOwner = nullptr;
}

// A new password is typed twice. With "oldpw" set, that password comes first, so three entries are
// needed. Where a message appears, {ENTER} closes it and {ESC} leaves the form. "not available
// yet" needs no further key: the single {ENTER} returns FORM_ACTION_NONE without a value.
INSTANTIATE_TEST_SUITE_P(
    Flows, PasswordEntry,
    ::testing::Values(
        PasswordCase{"new password", u"", EFI_SUCCESS, "{ENTER}secret{ENTER}secret{ENTER}", u"secret", nullptr, 0},
        PasswordCase{"confirmation differs", u"", EFI_SUCCESS, "{ENTER}secret{ENTER}secreX{ENTER}@{ENTER}{ESC}",
                     nullptr, u"Passwords are not the same", FORM_ACTION_FORM_EXIT},
        PasswordCase{"too short", u"", EFI_SUCCESS, "{ENTER}ab{ENTER}@{ENTER}{ESC}", nullptr,
                     u"Please enter enough characters", FORM_ACTION_FORM_EXIT},
        PasswordCase{"old password first", u"oldpw", EFI_SUCCESS, "{ENTER}oldpw{ENTER}newpw{ENTER}newpw{ENTER}",
                     u"newpw", nullptr, 0},
        PasswordCase{"wrong old password", u"oldpw", EFI_SUCCESS, "{ENTER}nope1{ENTER}@{ENTER}{ESC}", nullptr,
                     u"Incorrect password", FORM_ACTION_FORM_EXIT},
        PasswordCase{"unsupported", u"", EFI_UNSUPPORTED, "{ENTER}@x{ENTER}{ESC}", nullptr,
                     u"Unsupported! Because no interactieve flag or no ConfigAccess protocol!", FORM_ACTION_FORM_EXIT},
        PasswordCase{"not available yet", u"", EFI_NOT_AVAILABLE_YET, "{ENTER}", nullptr, nullptr, FORM_ACTION_NONE}),
    [](const ::testing::TestParamInfo<PasswordCase> &Info) {
      std::string Name = Info.param.Name;
      for (char &C : Name) C = isalnum((unsigned char)C) ? C : '_';
      return Name;
    });

// Owner has no password set, so {ENTER} leads straight to the box for a new one.
TEST(PasswordScreen, EchoesStarsAndEndsAFailedAttempt) {
  PasswordOwner Owner;
  mOwner = &Owner;
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  FORM_DISPLAY_STATEMENT *Password = Form.AddBuffer(Ifr::Password(1, 6, 0, 3, 8), EFI_IFR_TYPE_STRING, Bytes(18, 0));
  Password->CheckPassword = CheckPassword;
  kapuhost::testing::HostFolder Folder("painter-password");
  std::string Typed = (Folder.Path / "typed.txt").string();
  Bed.Show(Form, "{ENTER}abcd{DUMP " + Typed + "}{ESC}{ESC}");
  std::string Screen = Folder.Read("typed.txt");
  EXPECT_NE(Screen.find("Please type in your new password"), std::string::npos) << Screen;
  EXPECT_NE(Screen.find("****"), std::string::npos);
  // The typed characters must not appear anywhere on the screen, not just be missing from the box.
  EXPECT_EQ(Screen.find("abcd"), std::string::npos);
  EXPECT_EQ(Owner.Ended, 1u);  // Esc in the new password box ends the attempt
  // Owner is a local, so the pointer must not outlive the test.
  mOwner = nullptr;
}

TEST(OptionPopup, ChoosesMovesAndLeavesAnUnchangedChoiceAlone) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  // The current value is 1, which is the second option, Safe; the options carry the values 0, 1
  // and 2.
  FORM_DISPLAY_STATEMENT *Mode = Form.Add(Ifr::OneOf(1, 2, 0), EFI_IFR_TYPE_NUM_SIZE_8, 1);
  Form.AddOption(Mode, Ifr::OneOfOption(3, EFI_IFR_TYPE_NUM_SIZE_8, 0));
  Form.AddOption(Mode, Ifr::OneOfOption(4, EFI_IFR_TYPE_NUM_SIZE_8, 1, EFI_IFR_OPTION_DEFAULT));
  Form.AddOption(Mode, Ifr::OneOfOption(5, EFI_IFR_TYPE_NUM_SIZE_8, 2));
  // From Safe, {DOWN} reaches Quiet, so 2 comes back. Show does not write the choice into the
  // statement, which is why the next runs start at 1 again.
  InputRecord Result = Bed.Show(Form, "{ENTER}{DOWN}{ENTER}");
  EXPECT_EQ(Result.Input.Action, 0u);
  EXPECT_EQ(Result.Input.InputValue.Type, EFI_IFR_TYPE_NUM_SIZE_8);
  EXPECT_EQ(Result.Input.InputValue.Value.u8, 2);
  // The highlight starts on the current value; choosing it again changes nothing.
  Result = Bed.Show(Form, "{ENTER}{DOWN}{UP}{ENTER}{ESC}");
  EXPECT_EQ(Result.Input.Action, FORM_ACTION_FORM_EXIT);
  // The popup: centred, the highlighted entry white on cyan.
  kapuhost::testing::HostFolder Folder("painter-popup");
  std::string Open = (Folder.Path / "open.txt").string();
  // Two steps up from the second of three entries: the first reaches Fast, the second has nowhere
  // to go. Wrapping round would give 2 instead of 0.
  Result = Bed.Show(Form, "{ENTER}{UP}{UP}{DUMP " + Open + "}{ENTER}");
  EXPECT_EQ(Result.Input.InputValue.Value.u8, 0);  // no wrap past the first entry
  std::string Screen = Folder.Read("open.txt");
  EXPECT_NE(Screen.find("│ Fast"), std::string::npos) << Screen;
  EXPECT_NE(Screen.find("│ Quiet"), std::string::npos);
}

TEST(OptionPopup, ReordersAnOrderedListAndEscKeepsTheOrder) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  // The buffer has room for four values and holds three; the 0 marks the unused end and has to
  // stay last through every reordering.
  FORM_DISPLAY_STATEMENT *Order = Form.AddBuffer(Ifr::OrderedList(1, 7, 0, 4), EFI_IFR_TYPE_NUM_SIZE_8, {1, 2, 3, 0});
  Form.AddOption(Order, Ifr::OneOfOption(3, EFI_IFR_TYPE_NUM_SIZE_8, 1));
  Form.AddOption(Order, Ifr::OneOfOption(4, EFI_IFR_TYPE_NUM_SIZE_8, 2));
  Form.AddOption(Order, Ifr::OneOfOption(5, EFI_IFR_TYPE_NUM_SIZE_8, 3));
  // {DOWN} goes to the second entry and + moves it up one place, so 1, 2, 3 becomes 2, 1, 3.
  InputRecord Result = Bed.Show(Form, "{ENTER}{DOWN}+{ENTER}");
  ASSERT_EQ(Result.Input.Action, 0u) << Bed.Dump();
  ASSERT_EQ(Result.Input.InputValue.BufferLen, 4);
  EXPECT_EQ(Bytes(Result.Input.InputValue.Buffer, Result.Input.InputValue.Buffer + 4), (Bytes{2, 1, 3, 0}));
  FreeIfSet(Result.Input.InputValue.Buffer);
  // The highlight follows the entry it moves: the first - gives 2, 1, 3 and the second gives 2, 3,
  // 1. The run starts from the old order again, since the earlier result was only handed back.
  Result = Bed.Show(Form, "{ENTER}--{ENTER}");
  ASSERT_EQ(Result.Input.InputValue.BufferLen, 4);
  EXPECT_EQ(Bytes(Result.Input.InputValue.Buffer, Result.Input.InputValue.Buffer + 4), (Bytes{2, 3, 1, 0}));
  FreeIfSet(Result.Input.InputValue.Buffer);
  // The first {ESC} closes the popup and drops the move, the second leaves the form. The form must
  // then still list Fast before Safe.
  Result = Bed.Show(Form, "{ENTER}-{ESC}{ESC}");
  EXPECT_EQ(Result.Input.Action, FORM_ACTION_FORM_EXIT);
  EXPECT_EQ(Bed.Text(4, 30, 6), u"<Fast>");
  EXPECT_EQ(Bed.Text(5, 30, 6), u"<Safe>");
}

TEST(CheckBoxToggle, SpaceAndEnterBothToggle) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::CheckBox(1, 2, 0), EFI_IFR_TYPE_BOOLEAN, 0);
  // Both runs start from the stored 0, as the result is not written back, so each key has to give
  // TRUE.
  for (const char *Keys : {" ", "{ENTER}"}) {
    InputRecord Result = Bed.Show(Form, Keys);
    EXPECT_EQ(Result.Input.Action, 0u);
    EXPECT_EQ(Result.Input.InputValue.Type, EFI_IFR_TYPE_BOOLEAN);
    EXPECT_EQ(Result.Input.InputValue.Value.b, TRUE);
  }
}

}  // namespace
}  // namespace formpaintertest
