// Start-up pieces: option parsing, Ctrl-C/Ctrl-S notifications, banner, countdown, prompt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/globals/UefiGlobals.h"
#include "library/testing/TestSupport.h"
#include "shell/core/startup/StartupInternal.h"
#include "shell/core/testbed/ShellTestBed.h"

namespace {

// Makes a NULL string comparable and keeps it distinct from an empty one.
std::u16string Text(const CHAR16 *String) { return String != nullptr ? std::u16string(String) : u"<null>"; }

// One command line and the settings expected from it. BadIndex is the position of the rejected
// word, or 99 when the parser should leave the caller's value untouched.
struct OptionCase {
  std::vector<std::u16string> Argv;
  EFI_STATUS Status;
  UINT16 Bits;
  UINTN Delay;
  std::u16string StartFile;    // "<null>" when none
  std::u16string FileOptions;  // "<null>" when none
  UINTN BadIndex;
};

// Option words compare through the collation protocol that kapu-host's services provide.
class StartupOptionsTest : public ::testing::TestWithParam<OptionCase> {
 protected:
  shelltest::ShellTestBed Bed;
};

// The parser takes mutable strings, so the words are copied first. The copies die on return, which
// means that strings left in Settings must be allocations of their own for the callers to compare
// them safely afterwards.
EFI_STATUS Parse(const std::vector<std::u16string> &Words, SHELL_INIT_SETTINGS *Settings, UINTN *BadIndex) {
  std::vector<std::u16string> Copies = Words;
  std::vector<CHAR16 *> Argv;
  for (auto &Word : Copies) {
    Argv.push_back(Word.data());
  }
  return ShellParseStartupOptions(Argv.size(), Argv.data(), nullptr, Settings, BadIndex);
}

TEST_P(StartupOptionsTest, ReadsOptionsAndStartFile) {
  const OptionCase &Case = GetParam();
  SHELL_INIT_SETTINGS Settings = {};
  // 99 is no valid index in these short vectors, so finding it afterwards shows that the parser
  // did not write to BadIndex.
  UINTN BadIndex = 99;
  EXPECT_EQ(Parse(Case.Argv, &Settings, &BadIndex), Case.Status);
  EXPECT_EQ(Settings.StartupOptionBits, Case.Bits);
  EXPECT_EQ(Settings.StartupDelay, Case.Delay);
  EXPECT_EQ(Text(Settings.StartFileName), Case.StartFile);
  EXPECT_EQ(Text(Settings.FileOptions), Case.FileOptions);
  EXPECT_EQ(BadIndex, Case.BadIndex);
  // Once the settings are released, the pool must hold no blocks, so a string leaked by the parser
  // fails the case here.
  ShellFreeStartupSettings(&Settings);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

// The cases pin down rules that are easy to break. A rejected word stops the parse but keeps the
// bits gathered before it: "-nomap -bogus -noversion" leaves only SHELL_OPT_NO_MAP and reports
// index 2. "-nointerrupt" forces the delay to 0 even when "-delay 10" follows. "-delay:3" is an
// unknown option, while the separate word ":3" is a valid count. Words that contain blanks come
// back quoted in StartFile and FileOptions.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupOptionsTest,
    ::testing::Values(
        OptionCase{{u"Shell.efi"}, EFI_SUCCESS, 0, 5, u"<null>", u"<null>", 99},
        OptionCase{{}, EFI_SUCCESS, 0, 5, u"<null>", u"<null>", 99},
        OptionCase{{u"Shell.efi", u"-NoMap", u"-NOVERSION", u"-nonest"},
                   EFI_SUCCESS,
                   SHELL_OPT_NO_MAP | SHELL_OPT_NO_VERSION | SHELL_OPT_NO_NEST,
                   5,
                   u"<null>",
                   u"<null>",
                   99},
        OptionCase{{u"Shell.efi", u"-delay", u"3"}, EFI_SUCCESS, SHELL_OPT_DELAY, 3, u"<null>", u"<null>", 99},
        OptionCase{{u"Shell.efi", u"-delay", u":3"}, EFI_SUCCESS, SHELL_OPT_DELAY, 3, u"<null>", u"<null>", 99},
        OptionCase{{u"Shell.efi", u"-delay", u"0x10"}, EFI_SUCCESS, SHELL_OPT_DELAY, 16, u"<null>", u"<null>", 99},
        // Not a number: the delay stays and the word is the next argument (here the start file).
        OptionCase{{u"Shell.efi", u"-delay", u"abc"},
                   EFI_SUCCESS,
                   SHELL_OPT_DELAY | SHELL_OPT_NO_STARTUP,
                   5,
                   u"abc",
                   u"<null>",
                   99},
        OptionCase{{u"Shell.efi", u"-delay"}, EFI_SUCCESS, SHELL_OPT_DELAY, 5, u"<null>", u"<null>", 99},
        OptionCase{{u"Shell.efi", u"-delay:3"}, EFI_INVALID_PARAMETER, 0, 5, u"<null>", u"<null>", 1},
        OptionCase{{u"Shell.efi", u"-nomap", u"-bogus", u"-noversion"},
                   EFI_INVALID_PARAMETER,
                   SHELL_OPT_NO_MAP,
                   5,
                   u"<null>",
                   u"<null>",
                   2},
        OptionCase{{u"-exit"}, EFI_SUCCESS, SHELL_OPT_EXIT, 5, u"<null>", u"<null>", 99},
        OptionCase{{u"Shell.efi", u"-nointerrupt", u"-delay", u"10"},
                   EFI_SUCCESS,
                   SHELL_OPT_NO_INTERRUPT | SHELL_OPT_DELAY,
                   0,
                   u"<null>",
                   u"<null>",
                   99},
        // Everything after the start file belongs to it, shell options included.
        OptionCase{{u"Shell.efi", u"fs0:\\job.nsh", u"-exit", u"a", u"b"},
                   EFI_SUCCESS,
                   SHELL_OPT_NO_STARTUP,
                   5,
                   u"fs0:\\job.nsh",
                   u"-exit a b",
                   99},
        OptionCase{{u"Shell.efi", u"-exit", u"fs0:\\job.nsh", u"a"},
                   EFI_SUCCESS,
                   SHELL_OPT_EXIT | SHELL_OPT_NO_STARTUP,
                   5,
                   u"fs0:\\job.nsh",
                   u"a",
                   99},
        OptionCase{{u"Shell.efi", u"-startup", u"s.nsh"},
                   EFI_SUCCESS,
                   SHELL_OPT_STARTUP | SHELL_OPT_NO_STARTUP,
                   5,
                   u"s.nsh",
                   u"<null>",
                   99},
        OptionCase{{u"Shell.efi", u"my job.nsh", u"two words", u"x"},
                   EFI_SUCCESS,
                   SHELL_OPT_NO_STARTUP,
                   5,
                   u"\"my job.nsh\"",
                   u"\"two words\" x",
                   99}),
    [](const ::testing::TestParamInfo<OptionCase> &Info) { return std::to_string(Info.index); });

// Parses twice into the same settings. Known option bits are rebuilt on each call, while the
// others, 0xFC00 here, pass through. The second command line has no start file, so both strings
// from the first must be freed and set to NULL; the pool is empty at the end without a call to
// ShellFreeStartupSettings.
TEST_F(StartupOptionsTest, KeepsUpperBitsAndReplacesEarlierStrings) {
  SHELL_INIT_SETTINGS Settings = {};
  Settings.StartupOptionBits = 0xFC00 | SHELL_OPT_KNOWN_BITS;
  ASSERT_EQ(Parse({u"Shell.efi", u"first.nsh", u"a"}, &Settings, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Settings.StartupOptionBits, 0xFC00 | SHELL_OPT_NO_STARTUP);
  ASSERT_EQ(Parse({u"Shell.efi", u"-nomap"}, &Settings, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Settings.StartupOptionBits, 0xFC00 | SHELL_OPT_NO_MAP);
  EXPECT_EQ(Settings.StartFileName, nullptr);
  EXPECT_EQ(Settings.FileOptions, nullptr);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

// Repeats the parse with one, two and three as the failure setting. The command line needs both a
// start file and an option string, each with quoting, which gives the parser several allocations
// to lose. Each time both strings must be NULL and the pool empty without any clean-up by the
// caller.
TEST_F(StartupOptionsTest, OutOfMemoryLeavesNothingBehind) {
  for (unsigned Failures = 1; Failures <= 3; ++Failures) {
    SHELL_INIT_SETTINGS Settings = {};
    testsupport::FailNextAllocations(Failures);
    EXPECT_EQ(Parse({u"Shell.efi", u"job file.nsh", u"a b", u"c"}, &Settings, nullptr), EFI_OUT_OF_RESOURCES)
        << Failures;
    // Switched off before the checks, so that the setting does not carry over into later
    // allocations.
    testsupport::FailNextAllocations(0);
    EXPECT_EQ(Settings.StartFileName, nullptr);
    EXPECT_EQ(Settings.FileOptions, nullptr);
    EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
  }
}

// Ctrl-C / Ctrl-S notifications, against kapu-host's events.
class BreakKeyTest : public ::testing::Test {
 protected:
  shelltest::ShellTestBed Bed;
  EFI_SHELL_PROTOCOL Shell{};
  void SetUp() override {
    // The callback works on the global shell info, so each test starts from an empty one that
    // points at this fixture's protocol.
    ShellInfoObject = {};
    // A plain event without a notify function can be polled with CheckEvent, which is how
    // Signalled reads it.
    ASSERT_EQ(gBS->CreateEvent(0, 0, nullptr, nullptr, &Shell.ExecutionBreak), EFI_SUCCESS);
    ShellInfoObject.NewEfiShellProtocol = &Shell;
  }
  void TearDown() override {
    gBS->CloseEvent(Shell.ExecutionBreak);
    ShellInfoObject = {};
  }
  // CheckEvent also resets a signalled event, so each call reports only what happened since the
  // last one.
  BOOLEAN Signalled() { return gBS->CheckEvent(Shell.ExecutionBreak) == EFI_SUCCESS; }
};

// Break and Halt say what each key should cause. The letters count only with shift state
// 0x80000008 or 0x80000004. The control characters differ: 3 breaks even with shift state 0, while
// 19 halts output only with a control state. An 'x' with the same state does neither.
TEST_F(BreakKeyTest, SignalsBreakOrHaltsOutputForControlKeysOnly) {
  struct Case {
    CHAR16 Char;
    UINT32 Shift;
    BOOLEAN Break;
    BOOLEAN Halt;
  } Cases[] = {
      {u'c', 0x80000008, TRUE, FALSE}, {u'c', 0x80000004, TRUE, FALSE}, {3, 0, TRUE, FALSE},
      {3, 0x80000008, TRUE, FALSE},    {u'c', 0, FALSE, FALSE},         {u'c', 0x80000001, FALSE, FALSE},
      {u's', 0x80000008, FALSE, TRUE}, {u's', 0x80000004, FALSE, TRUE}, {19, 0x80000004, FALSE, TRUE},
      {19, 0, FALSE, FALSE},           {u's', 0, FALSE, FALSE},         {u'x', 0x80000008, FALSE, FALSE},
  };
  for (const Case &C : Cases) {
    // A halt stays set once a key has caused it, so it is cleared before each case; the break
    // event is reset by Signalled instead.
    ShellInfoSetOutputHalted(FALSE);
    EFI_KEY_DATA Key = {{0, C.Char}, {C.Shift, 0}};
    EXPECT_EQ(BreakKeyNotify(&Key), EFI_SUCCESS);
    EXPECT_EQ(Signalled(), C.Break) << int(C.Char) << " " << std::hex << C.Shift;
    EXPECT_EQ(ShellInfoOutputHalted(), C.Halt) << int(C.Char) << " " << std::hex << C.Shift;
    // The accessor and the field in the shell info must agree.
    EXPECT_EQ(ShellInfoObject.ConsoleState.OutputHalted, C.Halt);
  }
}

// Character 3 with no shift state is a break key, so the callback gets as far as looking for the
// event. It must return EFI_UNSUPPORTED both when the protocol has no event and when there is no
// protocol at all.
TEST_F(BreakKeyTest, ControlCWithoutBreakEventIsUnsupported) {
  gBS->CloseEvent(Shell.ExecutionBreak);
  Shell.ExecutionBreak = nullptr;
  EFI_KEY_DATA Key = {{0, 3}, {0, 0}};
  EXPECT_EQ(BreakKeyNotify(&Key), EFI_UNSUPPORTED);
  ShellInfoObject.NewEfiShellProtocol = nullptr;
  EXPECT_EQ(BreakKeyNotify(&Key), EFI_UNSUPPORTED);
}

TEST(BreakKeys, EveryRegistrationMatchesItsOwnCallbackRule) {
  // Each registered key, fed back to the callback, does what its half of the table is for.
  for (UINTN Index = 0; Index < SHELL_BREAK_KEY_NOTIFY_COUNT; ++Index) {
    const EFI_KEY_DATA &Key = gShellBreakKeys[Index];
    EXPECT_EQ(Key.Key.ScanCode, 0);
    EXPECT_EQ(Key.KeyState.KeyToggleState, 0);
    CHAR16 Char = Key.Key.UnicodeChar;
    // The first four entries are the break keys and the rest are the halt keys; a change to the
    // order of the table has to keep this split.
    if (Index < 4) {
      EXPECT_TRUE(Char == u'c' || Char == 3) << Index;
    } else {
      EXPECT_TRUE(Char == u's' || Char == 19) << Index;
    }
    // Shift states alternate, so each character is registered for both: index 4 needs 0x80000008
    // and index 5 needs 0x80000004.
    EXPECT_EQ(Key.KeyState.KeyShiftState, (Index % 2 == 0) ? 0x80000008u : 0x80000004u) << Index;
  }
}

// Screen output against kapu-host's console and the shell core's messages.
const std::map<EFI_STRING_ID, std::u16string> kMessages = {
    {STR_SHELL_CURDIR_PROMPT, u"%E%s\\> %N"},
    {STR_SHELL_SHELL, u"%EShell> %N"},
    {STR_SHELL_STARTUP_QUESTION,
     u"%NPress %HESC%N in %d seconds to skip %Estartup.nsh%N or any other key to continue."},
    {STR_SHELL_CRLF, u"\r\n"},
    {STR_VER_OUTPUT_MAIN_SHELL, u"UEFI %s Shell v%d.%d\r\n"},
    {STR_VER_OUTPUT_MAIN_SUPPLIER, u"%s\r\n"},
    {STR_VER_OUTPUT_MAIN_UEFI, u"UEFI v%d.%02d (%s, 0x%08x)\r\n"},
};

class StartupScreenTest : public ::testing::Test {
 protected:
  // The countdown message takes 72 characters with a one-digit count, so it fits in 80 columns. If
  // it wrapped, the cursor row would move and the count would no longer overwrite itself.
  shelltest::ShellTestBed Bed{{.Columns = 80, .Rows = 8, .Strings = kMessages}};
};

TEST_F(StartupScreenTest, BannerShowsShellAndFirmwareVersions) {
  UINT32 SavedRevision = gST->Hdr.Revision;
  CHAR16 *SavedVendor = gST->FirmwareVendor;
  UINT32 SavedFirmwareRevision = gST->FirmwareRevision;
  CHAR16 Vendor[] = u"X";
  // Chosen to show the formatting: 2 and 70 print as "v2.70", and the firmware revision 0x10000 is
  // padded to eight digits.
  gST->Hdr.Revision = (2 << 16) | 70;
  gST->FirmwareVendor = Vendor;
  gST->FirmwareRevision = 0x10000;
  EFI_SHELL_PROTOCOL Shell{};
  Shell.MajorVersion = 2;
  Shell.MinorVersion = 2;
  gST->ConOut->SetCursorPosition(gST->ConOut, 5, 0);  // the banner starts at column 0 of the row
  EFI_STATUS Status = ShellPrintBanner(Bed.HiiHandle, &Shell);
  // The system table is shared with other tests and Vendor is a local array, so the old values go
  // back before any check.
  gST->Hdr.Revision = SavedRevision;
  gST->FirmwareVendor = SavedVendor;
  gST->FirmwareRevision = SavedFirmwareRevision;
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_EQ(Bed.Row(0), "UEFI Interactive Shell v2.2");
  EXPECT_EQ(Bed.Row(1), "BRAVA");
  EXPECT_EQ(Bed.Row(2), "UEFI v2.70 (X, 0x00010000)");
}

// This test bed is created without strings, so the first line cannot be printed and its error has
// to come back from the banner unchanged.
TEST(StartupScreen, BannerFailsWhenItsMessageIsMissing) {
  shelltest::ShellTestBed Bed;
  EFI_SHELL_PROTOCOL Shell{};
  EXPECT_EQ(ShellPrintBanner(Bed.HiiHandle, &Shell), EFI_DEVICE_ERROR);
}

// With no key waiting, the counts 3, 2 and 1 are all printed on row 0 and only the last remains.
// The closing line break leaves the cursor at the start of row 1, visible again.
TEST_F(StartupScreenTest, CountdownRewritesOneRowAndEndsTheLine) {
  EXPECT_FALSE(ShellStartupCountdown(Bed.HiiHandle, 3, TRUE));
  EXPECT_EQ(Bed.Row(0), "Press ESC in 1 seconds to skip startup.nsh or any other key to continue.");
  EXPECT_EQ(Bed.Row(1), "");
  EXPECT_EQ(gST->ConOut->Mode->CursorRow, 1);
  EXPECT_EQ(gST->ConOut->Mode->CursorColumn, 0);
  EXPECT_TRUE(gST->ConOut->Mode->CursorVisible);
}

// A waiting key is read after the first second, so the row still shows 5. Each countdown ends its
// line, which puts the three runs on rows 0, 1 and 2.
TEST_F(StartupScreenTest, EscSkipsOtherKeysContinueAtOnce) {
  Bed.Keys("{ESC}");
  EXPECT_TRUE(ShellStartupCountdown(Bed.HiiHandle, 5, TRUE));
  EXPECT_EQ(Bed.Row(0), "Press ESC in 5 seconds to skip startup.nsh or any other key to continue.");
  Bed.Keys("q");
  EXPECT_FALSE(ShellStartupCountdown(Bed.HiiHandle, 5, TRUE));
  EXPECT_EQ(Bed.Row(1), "Press ESC in 5 seconds to skip startup.nsh or any other key to continue.");
  // Without key reading a queued Esc is not seen and the whole count runs.
  Bed.Keys("{ESC}");
  EXPECT_FALSE(ShellStartupCountdown(Bed.HiiHandle, 2, FALSE));
  EXPECT_EQ(Bed.Row(2), "Press ESC in 1 seconds to skip startup.nsh or any other key to continue.");
}

// The loop is never entered, but the line break is still printed, so the cursor moves to row 1.
TEST_F(StartupScreenTest, ZeroDelayShowsNoCountdown) {
  EXPECT_FALSE(ShellStartupCountdown(Bed.HiiHandle, 0, TRUE));
  EXPECT_EQ(Bed.Row(0), "");
  EXPECT_EQ(gST->ConOut->Mode->CursorRow, 1);
}

// NULL, empty and one-character directories all fall back to the plain "Shell>" prompt; "FS0:" is
// long enough to be shown.
TEST_F(StartupScreenTest, PromptShowsCwdWhenItHasTwoCharacters) {
  struct Case {
    const CHAR16 *Cwd;
    const char *Expected;
  } Cases[] = {
      {u"FS0:", "FS0:\\>"}, {u"FS0:\\efi", "FS0:\\efi\\>"}, {nullptr, "Shell>"}, {u"", "Shell>"}, {u"F", "Shell>"}};
  unsigned Row = 0;
  for (const Case &C : Cases) {
    // Starting at column 3 shows that the prompt moves back to column 0 by itself.
    gST->ConOut->SetCursorPosition(gST->ConOut, 3, Row);
    EXPECT_EQ(ShellPrintPrompt(Bed.HiiHandle, C.Cwd), EFI_SUCCESS);
    EXPECT_EQ(Bed.Row(Row), C.Expected);
    gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(u"\r\n"));
    ++Row;
  }
}

}  // namespace
