// The console protocols as an image sees them: text output modes and grid, input from a key script,
// wait events and key notifications, the screen dump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "Protocol/DevicePath.h"
#include "Protocol/SimplePointer.h"
#include "Protocol/SimpleTextIn.h"
#include "Protocol/SimpleTextOut.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/console/HostConsole.h"
#include "platform/host/testing/HostTesting.h"

namespace kapuhost {
namespace {

// Each test installs a console over device tables made for it and talks to it through the
// protocols found in the system table, with no terminal attached. TearDown closes the console
// before the tables, so a test may call ConsoleShutdown itself and leave the rest to it.
class ConsoleTest : public ::testing::Test {
 protected:
  void Install(const std::string &Keys = "", unsigned Columns = 80, unsigned Rows = 25, bool Mouse = false,
               bool ScreenAttributes = false) {
    // Kept across calls, since a test may shut the console down and install another on the same
    // tables.
    if (!St) St = testing::DeviceTablesInit();
    ASSERT_NE(St, nullptr);
    ConsoleOptions Options;
    Options.Terminal = false;
    Options.Columns = Columns;
    Options.Rows = Rows;
    Options.Mouse = Mouse;
    Options.ScreenAttributes = ScreenAttributes;
    if (!Keys.empty()) {
      ScriptPath = ::testing::TempDir() + "keys-" + std::to_string(::getpid()) + ".txt";
      std::ofstream(ScriptPath) << Keys;
      Options.KeyScriptPath = ScriptPath;
    }
    ConsoleInstall(Options);
    Out = St->ConOut;
    In = St->ConIn;
    InEx = static_cast<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *>(
        testing::InterfaceOn(St->ConsoleInHandle, gEfiSimpleTextInputExProtocolGuid));
    // Null when Mouse is false, because the protocol is then not on the handle.
    Pointer = static_cast<EFI_SIMPLE_POINTER_PROTOCOL *>(
        testing::InterfaceOn(St->ConsoleInHandle, gEfiSimplePointerProtocolGuid));
  }
  std::string TempPath(const std::string &Name) {
    return ::testing::TempDir() + Name + "-" + std::to_string(::getpid());
  }
  static std::string FileText(const std::string &Path) {
    std::ifstream File(Path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  }
  void TearDown() override {
    // Does nothing when the test has already shut down. The pool count must come after it, and
    // before the tables go.
    ConsoleShutdown();
    EXPECT_EQ(testing::LivePool(), 0u);
    testing::DeviceTablesShutdown();
    if (!ScriptPath.empty()) std::remove(ScriptPath.c_str());
  }
  // Returns row N without its trailing blanks, found by skipping N line ends, so N must be below
  // the row count. For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, which
  // yields an empty string.
  std::string Row(unsigned N) {
    std::string Text = ScreenText();
    size_t Start = 0;
    for (unsigned I = 0; I < N; I++) Start = Text.find('\n', Start) + 1;
    std::string Line = Text.substr(Start, Text.find('\n', Start) - Start);
    return Line.substr(0, Line.find_last_not_of(' ') + 1);
  }

  EFI_SYSTEM_TABLE *St = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = nullptr;
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *InEx = nullptr;
  EFI_SIMPLE_POINTER_PROTOCOL *Pointer = nullptr;
  std::string ScriptPath;
};

TEST_F(ConsoleTest, ModesAndModeRecord) {
  Install();
  ASSERT_NE(Out, nullptr);
  EXPECT_EQ(Out->Mode->MaxMode, 4);
  struct {
    UINTN Mode;
    EFI_STATUS Status;
    UINTN Columns, Rows;
  } Cases[] = {{0, EFI_SUCCESS, 80, 25},
               {1, EFI_SUCCESS, 80, 50},
               {2, EFI_SUCCESS, 100, 31},
               {3, EFI_UNSUPPORTED, 0, 0},
               {4, EFI_UNSUPPORTED, 0, 0}};
  // Mode 3 is listed but unusable and mode 4 is past the list; both must leave the zeros in
  // Columns and Rows alone.
  for (auto &C : Cases) {
    UINTN Columns = 0, Rows = 0;
    EXPECT_EQ(Out->QueryMode(Out, C.Mode, &Columns, &Rows), C.Status) << C.Mode;
    EXPECT_EQ(Columns, C.Columns);
    EXPECT_EQ(Rows, C.Rows);
  }
  EXPECT_EQ(Out->SetMode(Out, 3), EFI_UNSUPPORTED);
  Out->OutputString(Out, const_cast<CHAR16 *>(u"abc"));
  // The text written before must be gone: a mode change blanks the grid and homes the cursor.
  ASSERT_EQ(Out->SetMode(Out, 2), EFI_SUCCESS);
  EXPECT_EQ(Out->Mode->Mode, 2);
  EXPECT_EQ(Out->Mode->CursorColumn, 0);
  EXPECT_EQ(ScreenText().find('\n'), 100u);  // rows of the new width, cleared
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(Out->SetCursorPosition(Out, 100, 0), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->SetCursorPosition(Out, 99, 30), EFI_SUCCESS);
  EXPECT_EQ(Out->Mode->CursorRow, 30);
  EXPECT_EQ(Out->SetAttribute(Out, 0x80), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE)), EFI_SUCCESS);
  // Yellow is 14 and blue is 1 in bits 4 to 6: 14 + 16 = 0x1E.
  EXPECT_EQ(Out->Mode->Attribute, 0x1E);
  EXPECT_EQ(Out->EnableCursor(Out, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Out->Mode->CursorVisible, FALSE);
  EXPECT_EQ(Out->Reset(Out, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Out->Mode->Mode, 0);
  EXPECT_EQ(Out->Mode->Attribute, 0x07);
  EXPECT_EQ(Out->Mode->CursorVisible, TRUE);
}

TEST_F(ConsoleTest, OutputFollowsTheGridRules) {
  Install("", 10, 3);
  // The screen is 10 wide, so the eleventh character wraps: "ab" lands on row 1, and the line end
  // takes "xy" to row 2, the last one.
  EXPECT_EQ(Out->OutputString(Out, const_cast<CHAR16 *>(u"0123456789ab\r\nxy")), EFI_SUCCESS);
  EXPECT_EQ(Row(0), "0123456789");
  EXPECT_EQ(Row(1), "ab");
  EXPECT_EQ(Row(2), "xy");
  EXPECT_EQ(Out->Mode->CursorColumn, 2);
  EXPECT_EQ(Out->Mode->CursorRow, 2);
  Out->OutputString(Out, const_cast<CHAR16 *>(u"\r\n"));  // scrolls
  EXPECT_EQ(Row(0), "ab");
  EXPECT_EQ(Out->Mode->CursorRow, 2);
  EXPECT_EQ(Out->TestString(Out, const_cast<CHAR16 *>(u"ok\x2500")), EFI_SUCCESS);
  // An unpaired low surrogate is no character, so TestString refuses it, while OutputString takes
  // the same text and only warns.
  EXPECT_EQ(Out->TestString(Out, const_cast<CHAR16 *>(u"\xDC00")), EFI_UNSUPPORTED);
  EXPECT_EQ(Out->OutputString(Out, const_cast<CHAR16 *>(u"\xDC00")), EFI_WARN_UNKNOWN_GLYPH);
  EXPECT_EQ(Out->OutputString(Out, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Out->ClearScreen(Out), EFI_SUCCESS);
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(Out->Mode->CursorRow, 0);
}

TEST_F(ConsoleTest, StandardErrorIsItsOwnDevice) {
  Install("", 10, 3);
  ASSERT_NE(St->StdErr, nullptr);
  EXPECT_NE(St->StdErr, St->ConOut);
  EXPECT_NE(St->StandardErrorHandle, St->ConsoleOutHandle);
  EXPECT_EQ(St->StdErr->OutputString(St->StdErr, const_cast<CHAR16 *>(u"oops\r\n")), EFI_SUCCESS);
  EXPECT_EQ(Row(0), "");  // not on the screen but in the debug log
  EXPECT_NE(DebugLogText().find("oops\n"), std::string::npos);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Stranger = *St->ConOut;  // a copy is not a console
  // The copy holds the same function pointers, but its address is not among the live devices.
  EXPECT_EQ(Stranger.OutputString(&Stranger, const_cast<CHAR16 *>(u"x")), EFI_INVALID_PARAMETER);
  EXPECT_NE(testing::InterfaceOn(St->StandardErrorHandle, gEfiDevicePathProtocolGuid), nullptr);
}

TEST_F(ConsoleTest, KeysFromTheScriptComeOneByOne) {
  Install("ab{ESC}{CTRL-C}{CTRL-S}{U+0013}");
  ASSERT_NE(In, nullptr);
  ASSERT_NE(InEx, nullptr);
  EFI_INPUT_KEY Key;
  // A script key is queued only when the queue is empty, so after this read "b" is still in the
  // script, out of reach of the Reset below.
  ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'a');
  EXPECT_EQ(In->Reset(In, FALSE), EFI_SUCCESS);  // a reset does not lose keys not yet typed
  ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'b');
  ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, SCAN_ESC);
  EFI_KEY_DATA Data;
  // The extended read keeps the letter and the Ctrl state apart; the plain read of {CTRL-S} below
  // folds them into 19, S being the 19th letter.
  ASSERT_EQ(InEx->ReadKeyStrokeEx(InEx, &Data), EFI_SUCCESS);
  EXPECT_EQ(Data.Key.UnicodeChar, u'c');
  EXPECT_EQ(Data.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED);
  ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);  // the plain input reads the control character
  EXPECT_EQ(Key.UnicodeChar, 19);
  ASSERT_EQ(InEx->ReadKeyStrokeEx(InEx, &Data), EFI_SUCCESS);
  EXPECT_EQ(Data.Key.UnicodeChar, 19);  // U+0013: that character, no Ctrl
  EXPECT_EQ(Data.KeyState.KeyShiftState, EFI_SHIFT_STATE_VALID);
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_NOT_READY);
  EXPECT_EQ(InEx->ReadKeyStrokeEx(InEx, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ConsoleTest, WaitForKeyAndScriptPauses) {
  Install("x{WAIT 500}y");
  EFI_BOOT_SERVICES *Bs = St->BootServices;
  EXPECT_EQ(Bs->CheckEvent(In->WaitForKey), EFI_SUCCESS);
  EFI_INPUT_KEY Key;
  ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'x');
  // This read meets {WAIT 500} and starts the pause, which runs from the first poll that reaches
  // it and not from the start of the script.
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_NOT_READY);
  EXPECT_NE(Bs->CheckEvent(InEx->WaitForKeyEx), EFI_SUCCESS);
  testing::AdvanceClockMs(499);
  EXPECT_EQ(In->ReadKeyStroke(In, &Key), EFI_NOT_READY);
  // At exactly 500 ms Now equals WaitUntilNs, and PollScript counts the pause as over.
  testing::AdvanceClockMs(1);
  EXPECT_EQ(Bs->CheckEvent(InEx->WaitForKeyEx), EFI_SUCCESS);
  ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'y');
}

// A dump is taken when the image next asks for a key, with the screen as the last key left it:
// output written meanwhile polls the input but takes no dump.
TEST_F(ConsoleTest, ScriptDumpsWhenTheImageAsksForTheNextKey) {
  std::string Dump = TempPath("dump"), Second = TempPath("dump-second");
  Install("a{DUMP " + Dump + "}b{DUMP " + Second + "}", 6, 2, false, true);
  EFI_INPUT_KEY Key;
  ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'a');
  Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE));
  Out->OutputString(Out, const_cast<CHAR16 *>(u"one"));
  // Polls with Reading false, as OutputString does, so the dump stays the next item of the script.
  testing::Poll();
  EXPECT_FALSE(std::ifstream(Dump).good()) << "dumped half-way through the output";
  Out->OutputString(Out, const_cast<CHAR16 *>(u"\r\ntwo"));
  // This read takes the dump first and then goes on to queue b in the same poll.
  ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'b');
  EXPECT_EQ(FileText(Dump), "one   \ntwo   \n");
  // Three cells of each row were written with 0x1E; the other three keep the 0x07 they got at
  // install.
  EXPECT_EQ(FileText(Dump + ".attr"), "1E1E1E070707\n1E1E1E070707\n");
  // No key is left, yet testing the event polls with Reading true and so takes the second dump.
  EXPECT_EQ(St->BootServices->CheckEvent(In->WaitForKey), EFI_NOT_READY);  // a wait asks for a key too
  EXPECT_EQ(FileText(Second), "one   \ntwo   \n");
  for (const std::string &Path : {Dump, Dump + ".attr", Second, Second + ".attr"}) std::remove(Path.c_str());
}

// A dump after the last key the image reads is taken when the console shuts down.
TEST_F(ConsoleTest, ScriptDumpAfterTheLastKeyIsTakenAtTheEnd) {
  std::string Dump = TempPath("dump-last");
  Install("q{DUMP " + Dump + "}z", 4, 1);
  EFI_INPUT_KEY Key;
  ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
  Out->OutputString(Out, const_cast<CHAR16 *>(u"bye"));
  // The dump is the next item and the queue is empty, so TextInTakeLastDumps takes it; z is never
  // delivered.
  ConsoleShutdown();
  EXPECT_EQ(FileText(Dump), "bye \n");
  std::remove(Dump.c_str());
}

TEST_F(ConsoleTest, PointerMovesByTextCellsOneStateEachStep) {
  struct Size {
    unsigned Columns, Rows;
    INT32 PerColumn, PerRow;  // 248 * 50 / cells, whole for these sizes
  } Sizes[] = {{80, 25, 155, 496}, {40, 12, 310, 1033}, {100, 31, 124, 400}, {80, 50, 155, 248}};
  for (const Size &S : Sizes) {
    // PointerStep refuses a step while the last one is unread, so the first three steps give three
    // states instead of one sum.
    Install("{MOUSE 3,0}{MOUSE-DOWN 0,1}{MOUSE-UP -1,-1}x{MOUSE 2,2}", S.Columns, S.Rows, true);
    ASSERT_NE(Pointer, nullptr);
    ASSERT_NE(Pointer->Mode, nullptr);
    EXPECT_EQ(Pointer->Mode->ResolutionX, 248u);
    EXPECT_EQ(Pointer->Mode->ResolutionY, 248u);
    EXPECT_EQ(Pointer->Mode->ResolutionZ, 0u);
    EXPECT_TRUE(Pointer->Mode->LeftButton && Pointer->Mode->RightButton);
    struct {
      INT32 X, Y;
      BOOLEAN Left;
    } Want[] = {{3 * S.PerColumn, 0, FALSE}, {0, S.PerRow, TRUE}, {-S.PerColumn, -S.PerRow, FALSE}};
    // On 80 by 25 the states are 465,0, then 0,496 with the button down, then -155,-496 with it
    // up. Testing the event first shows that it brings the step in without a GetState.
    for (auto &W : Want) {
      EXPECT_EQ(St->BootServices->CheckEvent(Pointer->WaitForInput), EFI_SUCCESS) << S.Columns;
      EFI_SIMPLE_POINTER_STATE State;
      ASSERT_EQ(Pointer->GetState(Pointer, &State), EFI_SUCCESS) << S.Columns;
      EXPECT_EQ(State.RelativeMovementX, W.X) << S.Columns;
      EXPECT_EQ(State.RelativeMovementY, W.Y) << S.Columns;
      EXPECT_EQ(State.RelativeMovementZ, 0);
      EXPECT_EQ(State.LeftButton, W.Left) << S.Columns;
      EXPECT_EQ(State.RightButton, FALSE);
    }
    EFI_SIMPLE_POINTER_STATE State;
    // x is now queued and the script goes no further until it is read, so {MOUSE 2,2} has not
    // arrived.
    EXPECT_EQ(Pointer->GetState(Pointer, &State), EFI_NOT_READY);  // the key comes first
    EFI_INPUT_KEY Key;
    ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
    EXPECT_EQ(Key.UnicodeChar, u'x');
    // Brings in {MOUSE 2,2}, so that Reset has a pending change to drop.
    testing::Poll();
    EXPECT_EQ(Pointer->Reset(Pointer, FALSE), EFI_SUCCESS);  // drops the step that was waiting
    EXPECT_EQ(Pointer->GetState(Pointer, &State), EFI_NOT_READY);
    EXPECT_NE(St->BootServices->CheckEvent(Pointer->WaitForInput), EFI_SUCCESS);
    EXPECT_EQ(Pointer->GetState(Pointer, nullptr), EFI_INVALID_PARAMETER);
    ConsoleShutdown();
  }
}

TEST_F(ConsoleTest, WithoutMouseThereIsNoPointerAndMouseStepsAreSkipped) {
  Install("{MOUSE 1,1}a");
  EXPECT_EQ(Pointer, nullptr);
  EFI_INPUT_KEY Key;
  // The skipped step does not end the poll, so this one read already gets the key behind it.
  ASSERT_EQ(In->ReadKeyStroke(In, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'a');
}

EFI_KEY_DATA mNotified[8];
int mNotifyCount = 0;
// Keeps the first 8 keys but goes on counting, so a test sees surplus notifications without a
// write past the array.
EFI_STATUS EFIAPI RecordKey(EFI_KEY_DATA *Key) {
  if (mNotifyCount < 8) mNotified[mNotifyCount] = *Key;
  mNotifyCount++;
  return EFI_SUCCESS;
}

TEST_F(ConsoleTest, KeyNotificationsMatchKeyAndShiftState) {
  Install("c{CTRL-C}{CTRL-S}");
  mNotifyCount = 0;
  EFI_KEY_DATA CtrlC{}, CtrlCRight{};
  CtrlC.Key.UnicodeChar = u'c';
  // With the valid bit set, the shift state must match exactly. KeyToggleState is left 0, without
  // its valid bit, so toggles are not compared.
  CtrlC.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED;
  CtrlCRight = CtrlC;
  CtrlCRight.KeyState.KeyShiftState = EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED;
  VOID *Handle1 = nullptr, *Handle2 = nullptr, *Again = nullptr;
  ASSERT_EQ(InEx->RegisterKeyNotify(InEx, &CtrlC, RecordKey, &Handle1), EFI_SUCCESS);
  ASSERT_EQ(InEx->RegisterKeyNotify(InEx, &CtrlCRight, RecordKey, &Handle2), EFI_SUCCESS);
  EXPECT_EQ(InEx->RegisterKeyNotify(InEx, &CtrlC, RecordKey, &Again), EFI_SUCCESS);
  EXPECT_EQ(Again, Handle1);  // the same registration is not added twice
  EFI_KEY_DATA Data;
  ASSERT_EQ(InEx->ReadKeyStrokeEx(InEx, &Data), EFI_SUCCESS);  // 'c' alone: no notification
  EXPECT_EQ(mNotifyCount, 0);
  ASSERT_EQ(InEx->ReadKeyStrokeEx(InEx, &Data), EFI_SUCCESS);  // Ctrl-C: notified, and still read
  // {CTRL-C} in the script presses the left Ctrl, so the right-Ctrl registration stays silent and
  // the count is 1, not 2.
  EXPECT_EQ(mNotifyCount, 1);
  EXPECT_EQ(mNotified[0].Key.UnicodeChar, u'c');
  EXPECT_EQ(mNotified[0].KeyState.KeyShiftState, 0x80000008u);
  EXPECT_EQ(Data.Key.UnicodeChar, u'c');
  EXPECT_EQ(InEx->UnregisterKeyNotify(InEx, Handle1), EFI_SUCCESS);
  // The handle is the address of a list record; once that record is erased, the search finds no
  // match.
  EXPECT_EQ(InEx->UnregisterKeyNotify(InEx, Handle1), EFI_INVALID_PARAMETER);
  ASSERT_EQ(InEx->ReadKeyStrokeEx(InEx, &Data), EFI_SUCCESS);
  EXPECT_EQ(Data.Key.UnicodeChar, u's');
  EXPECT_EQ(mNotifyCount, 1);
  EXPECT_EQ(InEx->RegisterKeyNotify(InEx, nullptr, RecordKey, &Handle1), EFI_INVALID_PARAMETER);
  EFI_KEY_TOGGLE_STATE Toggle = EFI_TOGGLE_STATE_VALID | EFI_CAPS_LOCK_ACTIVE;
  EXPECT_EQ(InEx->SetState(InEx, &Toggle), EFI_SUCCESS);
  Toggle = EFI_CAPS_LOCK_ACTIVE;
  EXPECT_EQ(InEx->SetState(InEx, &Toggle), EFI_UNSUPPORTED);
}

TEST_F(ConsoleTest, QueuedKeysAndScreenDump) {
  // Set up by hand because Install has no parameter for ScreenDumpPath.
  St = testing::DeviceTablesInit();
  std::string Dump = ::testing::TempDir() + "screen-" + std::to_string(::getpid()) + ".txt";
  ConsoleOptions Options;
  Options.Terminal = false;
  Options.Columns = 8;
  Options.Rows = 2;
  Options.ScreenDumpPath = Dump;
  ConsoleInstall(Options);
  // Adds to the script of the running console, so no script file is needed.
  ConsoleQueueKeys("{F7}");
  EFI_INPUT_KEY Key;
  ASSERT_EQ(St->ConIn->ReadKeyStroke(St->ConIn, &Key), EFI_SUCCESS);
  EXPECT_EQ(Key.ScanCode, SCAN_F7);
  St->ConOut->OutputString(St->ConOut, const_cast<CHAR16 *>(u"hi\x00e9"));
  ConsoleShutdown();
  EXPECT_EQ(St->ConOut, nullptr);
  std::ifstream File(Dump);
  std::string Text((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  // The first row has 8 cells but 9 bytes: U+00E9 takes two bytes in UTF-8 and is followed by five
  // blanks.
  EXPECT_EQ(Text, "hi\xC3\xA9     \n        \n");
  std::remove(Dump.c_str());
}

}  // namespace
}  // namespace kapuhost
