// edit through the runner, over kapu-host's console and a folder volume: files loaded and stored
// back byte for byte, and the edits whose results the file shows.
#include <string>

#include "Protocol/SimpleTextIn.h"
#include "library/testing/TestSupport.h"
#include "platform/host/testing/HostTesting.h"
#include "shell/commands/script-files-config-network/level2/FileCommandsTestSupport.h"
#include "shell/core/startup/ShellInfo.h"

// The shell start-up's registration of its Ctrl-C and Ctrl-S keys, as the shell main calls it.
extern "C" EFI_STATUS ShellRegisterBreakKeys(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx, UINTN FirstKey);
extern "C" VOID ShellUnregisterBreakKeys(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx);

namespace filecommandstest {
namespace {

// Writes the FF FE mark, then each unit with its low byte first: U+4E2D becomes 2D 4E.
std::string Ucs2(const std::u16string &Text) {
  std::string Bytes = "\xFF\xFE";
  for (char16_t Unit : Text) {
    Bytes.push_back((char)(Unit & 0xFF));
    Bytes.push_back((char)(Unit >> 8));
  }
  return Bytes;
}

// Gives each test a real edit run: the file is written on the host, the keys are queued, the
// command reads them, and the host file is the result to compare. The keys must include one that
// ends the editor, since KeyLoop returns only on gEditorQuit.
class EditCommandTest : public FileCommandsTest {
 protected:
  // Runs edit on f.txt holding Before with the keys typed; the file afterwards.
  std::string EditWith(const std::string &Before, const std::string &Keys) {
    Bed.WriteHostFile("f.txt", Before);
    // The keys are queued before the run because Run returns only once the editor has been left.
    kapuhost::testing::TypeKeys(Keys);
    EXPECT_EQ(Bed.Run(u"edit f.txt"), EFI_SUCCESS);
    // The last error is 0x0 however the session ends, even when the changes are thrown away.
    EXPECT_EQ(LastError(), u"0x0");
    return Bed.HostFile("f.txt");
  }
};

TEST_F(EditCommandTest, StoresWhatItLoadedByteForByte) {
  std::string AllBytes;
  // The counter is an int because a char could not reach 256 to end the loop. The 256 bytes
  // include NUL and lone CR and LF characters, and do not start with the FF FE mark.
  for (int Byte = 0; Byte < 256; Byte++) AllBytes.push_back((char)Byte);
  // 0x280000 bytes are 2.5 MiB, half a MiB more than the cache. The last case below does the same
  // with a single line of 2 MiB and 16 bytes.
  std::string ManyLines;
  while (ManyLines.size() < 0x280000) ManyLines += "a line of text that repeats\r\n";
  const struct {
    const char *Why;
    std::string Bytes;
  } Cases[] = {
      {"CR LF lines and an empty last line", "a\r\nb\r\n"},
      {"LF lines, no end after the last", "a\nb"},
      {"a lone CR", "a\rb"},
      {"LF CR", "a\n\rb\n\r"},
      {"no line end at all", "abc"},
      {"mixed ends, each kept", "p\rq\n\rr\r\ns\n"},
      {"an empty file", ""},
      {"FF FE alone: an empty UCS-2 file", "\xFF\xFE"},
      {"UCS-2 text with its ends", Ucs2(u"one\r\n\x4E2D\nthree")},
      {"every byte value", AllBytes},
      {"more than the 2 MiB cache", ManyLines},
      {"one line longer than the cache", std::string(0x200010, 'x')},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Why);
    // Enter accepts the current name, and the store leaves the document unmodified, so Ctrl-Q
    // quits without a question that would need another key.
    EXPECT_EQ(EditWith(Case.Bytes, "{CTRL-S}{ENTER}{CTRL-Q}"), Case.Bytes);
    // No temporary file may be left behind by the store.
    EXPECT_FALSE(Bed.HostFileExists("~edit00.tmp"));
  }
}

TEST_F(EditCommandTest, EditsShowInTheStoredFile) {
  // A closing "{CTRL-Q}y" saves through the question on exit, while "{CTRL-S}{ENTER}{CTRL-Q}"
  // saves first. In the replace cases the "a" after the second Enter answers All, and "xa" must
  // give "xaa", so inserted text is not searched again. The "yyyy" of the empty replacement
  // answers Replace, Find Next, Replace, Find Next. For the go-to cases, 0 and 9 are refused in a
  // file of two lines, so X lands at the unmoved cursor.
  const struct {
    const char *Why;
    std::string Before;
    std::string Keys;
    std::string After;
  } Cases[] = {
      {"a typed line takes the end of the line before it", "one\ntwo\n", "{DOWN}{END}{ENTER}three{CTRL-Q}y",
       "one\ntwo\nthree\n"},
      {"a new line in a file without line ends gets CR LF", "x", "{END}{ENTER}y{CTRL-Q}y", "x\r\ny"},
      {"joining after a NUL keeps every character", std::string("a\0b\r\nc", 6), "{DOWN}{BS}{CTRL-S}{ENTER}{CTRL-Q}",
       std::string("a\0bc", 4)},
      {"a character above 0xFF keeps the file UCS-2", Ucs2(u"\x4E2D"), "{CTRL-T}{CTRL-S}{ENTER}{CTRL-Q}",
       Ucs2(u"\x4E2D")},
      {"Ctrl-T turns plain text into UCS-2", "ab\n", "{CTRL-T}{CTRL-S}{ENTER}{CTRL-Q}", Ucs2(u"ab\n")},
      {"replace all: a by aa in xa", "xa", "{CTRL-R}a{ENTER}aa{ENTER}a{CTRL-S}{ENTER}{CTRL-Q}", "xaa"},
      {"replace all hits next to each other", "aaa", "{CTRL-R}a{ENTER}b{ENTER}a{CTRL-S}{ENTER}{CTRL-Q}", "bbb"},
      {"an empty replacement, confirmed twice, removes both hits", "aa",
       "{CTRL-R}a{ENTER}{ENTER}yyyy{CTRL-S}{ENTER}{CTRL-Q}", ""},
      {"cut the first line, paste it twice (before the current line)", "1\r\n2\r\n",
       "{CTRL-K}{CTRL-U}{CTRL-U}{CTRL-Q}y", "1\r\n1\r\n2\r\n"},
      {"cut and paste above another line", "1\r\n2\r\n3", "{CTRL-K}{DOWN}{CTRL-U}{CTRL-Q}y", "2\r\n1\r\n3"},
      {"cutting the last line leaves an empty one", "1\r\n2", "{DOWN}{CTRL-K}{CTRL-Q}y", "1\r\n"},
      {"overwrite mode replaces", "abc", "{INS}XY{CTRL-Q}y", "XYc"},
      {"Delete at a line's end joins the next", "ab\r\ncd", "{END}{DEL}{CTRL-Q}y", "abcd"},
      {"quit without saving leaves the file", "keep", "zz{CTRL-Q}n", "keep"},
      {"Escape at the question keeps editing", "keep", "z{CTRL-Q}{ESC}{CTRL-Q}y", "zkeep"},
      {"F10 is File Type, as F9", "ab", "{F10}{CTRL-S}{ENTER}{CTRL-Q}", Ucs2(u"ab")},
      {"F11 and F12 run nothing", "ab", "{F11}{F12}{CTRL-Q}", "ab"},
      {"go to line 0 or past the end moves nothing", "a\nb", "{CTRL-G}0{ENTER}{CTRL-G}9{ENTER}X{CTRL-Q}y", "Xa\nb"},
      {"go to line 2 and type there", "a\nb\nc", "{CTRL-G}2{ENTER}X{CTRL-Q}y", "a\nXb\nc"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Why);
    EXPECT_EQ(EditWith(Case.Before, Case.Keys), Case.After);
  }
}

TEST_F(EditCommandTest, RefusesWhatItCannotEditWithAMessage) {
  // The literal is split because A is a hex digit and would otherwise be read as part of the
  // escape. The file is the UCS-2 mark and half a character, three bytes in all.
  Bed.WriteHostFile("odd.txt",
                    "\xFF\xFE"
                    "A");
  kapuhost::testing::TypeKeys("");
  Check({
      {u"edit odd.txt", "edit: File Format Wrong\r\n", u"0x0"},
      {u"edit a b", "edit: Too many arguments.\r\n", u"0x2"},
  });
  // A refused file has to stay as it was on the disk.
  EXPECT_EQ(Bed.HostFile("odd.txt"),
            "\xFF\xFE"
            "A");
}

TEST_F(EditCommandTest, NewFileExistsOnlyOnceSaved) {
  // Answering n to the question on exit must not create the file, although the editor was opened
  // with its name.
  kapuhost::testing::TypeKeys("hi{CTRL-Q}n");
  EXPECT_EQ(Bed.Run(u"edit new.txt"), EFI_SUCCESS);
  EXPECT_FALSE(Bed.HostFileExists("new.txt"));
  kapuhost::testing::TypeKeys("hi{CTRL-S}{ENTER}{CTRL-Q}");
  EXPECT_EQ(Bed.Run(u"edit new.txt"), EFI_SUCCESS);
  // A new document starts as UCS-2, so two typed characters are stored as the mark and four bytes.
  EXPECT_EQ(Bed.HostFile("new.txt"), Ucs2(u"hi"));
}

TEST_F(EditCommandTest, NamesTheNewFileAndAsksBeforeOverwritingAnother) {
  kapuhost::testing::TypeKeys("x{CTRL-S}{ENTER}{CTRL-Q}");
  EXPECT_EQ(Bed.Run(u"edit"), EFI_SUCCESS);
  EXPECT_EQ(Bed.HostFile("NewFile0.txt"), Ucs2(u"x"));
  kapuhost::testing::TypeKeys("y{CTRL-S}{ENTER}{CTRL-Q}");
  EXPECT_EQ(Bed.Run(u"edit"), EFI_SUCCESS);
  // The first run has created NewFile0.txt, so the default name moves on to the next number.
  EXPECT_EQ(Bed.HostFile("NewFile1.txt"), Ucs2(u"y"));

  Bed.WriteHostFile("other.txt", "old");
  // The first save is turned down with n and the second confirmed with y. The edited f.txt keeps
  // its own text, because the store went to the other name, and Ctrl-Q then has nothing to ask.
  EXPECT_EQ(EditWith("mine", "{CTRL-S}other.txt{ENTER}n{CTRL-S}other.txt{ENTER}y{CTRL-Q}"), "mine");
  EXPECT_EQ(Bed.HostFile("other.txt"), "mine");
}

TEST_F(EditCommandTest, LeavesNoPoolBehindWithALineOnTheClipboard) {
  // The second cut replaces the line held from the first, and the paste leaves a line on the
  // clipboard. The session therefore ends with a cut line that ReleaseDocument has to free.
  const std::string Keys = "{CTRL-K}{CTRL-K}{CTRL-U}hi{CTRL-Q}n";
  EditWith("1\r\n2\r\n3", Keys);  // the first run creates what the shell keeps for good
  const size_t Before = testsupport::LivePoolBlocks();
  EXPECT_EQ(EditWith("1\r\n2\r\n3", Keys), "1\r\n2\r\n3");
  // A line, name or clipboard entry that was not freed would show as a higher count after the
  // second, identical run.
  EXPECT_EQ(testsupport::LivePoolBlocks(), Before);
}

TEST_F(EditCommandTest, CtrlSIsSaveInTheEditorAndPausesOutputAgainAfterIt) {
  auto *InEx = (EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *)kapuhost::testing::InterfaceOn(gST->ConsoleInHandle,
                                                                                   gEfiSimpleTextInputExProtocolGuid);
  ASSERT_NE(InEx, nullptr);
  // Registers the shell's keys from index 4 on, as at start-up, so that the editor has a Ctrl-S to
  // take over and give back.
  ASSERT_EQ(ShellRegisterBreakKeys(InEx, 4), EFI_SUCCESS);
  ShellInfoSetOutputHalted(FALSE);
  EXPECT_EQ(EditWith("", "ab{CTRL-S}{ENTER}{CTRL-Q}"), "ab");
  // Had the shell's handler still seen Ctrl-S during the edit, the halted flag would be set now.
  EXPECT_FALSE(ShellInfoOutputHalted());
  // The four handles from 4 to 7 must all be registered again after the editor has gone.
  for (UINTN Index = 4; Index < 8; Index++) {
    EXPECT_NE(ShellInfoObject.BreakKeyNotifyHandles[Index], nullptr) << Index;
  }
  kapuhost::testing::TypeKeys("{CTRL-S}");
  EFI_KEY_DATA Key = {};
  // Reading the key is what lets the shell's handler run, and the flag then shows that Ctrl-S
  // pauses output again.
  EXPECT_EQ(InEx->ReadKeyStrokeEx(InEx, &Key), EFI_SUCCESS);
  EXPECT_TRUE(ShellInfoOutputHalted());
  // The keys and the flag are shell-wide state, so they are put back for the tests that follow.
  ShellUnregisterBreakKeys(InEx);
  ShellInfoSetOutputHalted(FALSE);
}

}  // namespace
}  // namespace filecommandstest
