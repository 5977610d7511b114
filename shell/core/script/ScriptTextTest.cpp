// A script's text: the reader (which lines are kept, their numbers, both encodings) and the
// preparation of a line (comments, %0..%9, the limit of the line buffer).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/file/FileLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/files/ShellFilesTestSupport.h"
#include "shell/core/script/ShellScript.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

using testsupport::Narrow;

// A script record with these arguments (nullptr entries stay NULL, as past the tenth).
struct ScriptFixture {
  SHELL_SCRIPT_STATE State{};
  std::vector<std::u16string> Storage;
  std::vector<CHAR16 *> Pointers;

  explicit ScriptFixture(const std::vector<const char16_t *> &Arguments) {
    Storage.reserve(Arguments.size());
    for (const char16_t *Argument : Arguments) {
      if (Argument == nullptr) {
        Pointers.push_back(nullptr);
      } else {
        Storage.emplace_back(Argument);
        Pointers.push_back(Storage.back().data());
      }
    }
    State.Argv = Pointers.empty() ? nullptr : Pointers.data();
    State.Argc = Pointers.size();
  }
};

std::u16string Prepare(const SHELL_SCRIPT_STATE *Script, const std::u16string &Text, EFI_STATUS *Status = nullptr,
                       UINTN BufferSize = 16000) {
  std::vector<CHAR16> Buffer(BufferSize / sizeof(CHAR16) + 1, u'?');
  EFI_STATUS Result = ShellScriptPrepareLine(Script, Text.c_str(), Buffer.data(), BufferSize);
  if (Status != nullptr) *Status = Result;
  return std::u16string(Buffer.data());
}

struct PrepareCase {
  const char16_t *Line;
  const char16_t *Prepared;
};

TEST(ScriptLinePreparation, ArgumentsAndComments) {
  ScriptFixture Script({u"FS0:\\t.nsh", u"a", u"b"});
  const PrepareCase Cases[] = {
      {u"echo %1 and %2", u"echo a and b"},
      {u"echo %0", u"echo FS0:\\t.nsh"},
      {u"echo %3 %9", u"echo \"\" \"\""},  // missing arguments become a pair of quotes
      {u"echo x%1y%2z", u"echo xaybz"},
      {u"echo %10", u"echo a0"},             // one digit only
      {u"echo ^%1", u"echo ^a"},             // a caret does not protect an argument
      {u"echo 50% %x %", u"echo 50% %x %"},  // anything else with a percent sign stays
      {u"echo a # note", u"echo a "},
      {u"echo a^#b # note", u"echo a^#b "},  // the runner drops the caret later
      {u"^:label", u":label"},
      {u"echo ^:x^y", u"echo :x^y"},
      {u"#only a comment", u""},
      {u"echo %1#%2", u"echo a"},
  };
  for (const PrepareCase &Case : Cases) {
    SCOPED_TRACE(Narrow(Case.Line));
    EFI_STATUS Status = EFI_DEVICE_ERROR;
    EXPECT_EQ(Prepare(&Script.State, Case.Line, &Status), Case.Prepared);
    EXPECT_EQ(Status, EFI_SUCCESS);
  }
}

TEST(ScriptLinePreparation, ArgumentTextKeepsTheLinesStructure) {
  // Values come from the line that ran the script, quotes kept and carets already removed.
  ScriptFixture Script({u"t.nsh", u"a|b", u"\"x | y\"", u"%1", u"#c"});
  const PrepareCase Cases[] = {
      {u"echo %1", u"echo a^|b"},  // no pipe: the command still receives a|b
      {u"echo %2", u"echo \"x ^| y\""},
      {u"echo %3", u"echo %1"},            // substituted text is not substituted again
      {u"echo %4 more", u"echo #c more"},  // an argument's '#' is not this line's comment
  };
  for (const PrepareCase &Case : Cases) {
    SCOPED_TRACE(Narrow(Case.Line));
    EXPECT_EQ(Prepare(&Script.State, Case.Line), Case.Prepared);
  }
}

TEST(ScriptLinePreparation, ArgumentsPastTheTenthAndAfterShift) {
  // Twelve arguments: only %0..%9 are kept, the rest are NULL.
  ScriptFixture Many({u"t.nsh", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", nullptr, nullptr});
  EXPECT_EQ(Prepare(&Many.State, u"echo %8 %9"), u"echo 8 9");
  // After two shifts the NULL entries have moved into %8 and %9: they read as missing.
  ScriptFixture Shifted({u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", nullptr, nullptr});
  EXPECT_EQ(Prepare(&Shifted.State, u"echo %7 %8 %9"), u"echo 9 \"\" \"\"");
  // No argument array at all (a script run from an empty line): %0 stays as written.
  SHELL_SCRIPT_STATE Bare{};
  EXPECT_EQ(Prepare(&Bare, u"echo %0 %1"), u"echo %0 \"\"");
  EXPECT_EQ(Prepare(nullptr, u"echo %0 %1"), u"echo %0 \"\"");
}

TEST(ScriptLinePreparation, LinesThatDoNotFitFailInsteadOfBeingCut) {
  std::u16string Long(5000, u'x');
  ScriptFixture Script({u"t.nsh", Long.c_str()});
  EFI_STATUS Status = EFI_SUCCESS;
  Prepare(&Script.State, u"echo %1", &Status);
  EXPECT_EQ(Status, EFI_SUCCESS);
  Prepare(&Script.State, u"echo %1 %1", &Status);
  EXPECT_EQ(Status, EFI_BUFFER_TOO_SMALL);

  // 7,999 characters fit the 16,000-byte buffer with its terminator; one more does not.
  std::u16string Fits(7999, u'y');
  EXPECT_EQ(Prepare(&Script.State, Fits, &Status), Fits);
  EXPECT_EQ(Status, EFI_SUCCESS);
  Prepare(&Script.State, Fits + u"y", &Status);
  EXPECT_EQ(Status, EFI_BUFFER_TOO_SMALL);
  // A comment past the limit does not count.
  EXPECT_EQ(Prepare(&Script.State, Fits + u"#" + std::u16string(100, u'z'), &Status), Fits);
  EXPECT_EQ(Status, EFI_SUCCESS);
  // A '|' that gains a caret counts with it.
  ScriptFixture Pipes({u"t.nsh", u"|"});
  Prepare(&Pipes.State, std::u16string(7998, u'y') + u"%1", &Status);
  EXPECT_EQ(Status, EFI_BUFFER_TOO_SMALL);
}

// Script files as bytes, read through the shell library's file operations.
class ScriptReading : public ::testing::Test {
 protected:
  void SetUp() override {
    ShellLibFileOps.ReadFile = [](SHELL_FILE_HANDLE F, UINTN *S, VOID *B) EFIAPI { return FileOpRead(F, S, B); };
    ShellLibFileOps.GetFilePosition = [](SHELL_FILE_HANDLE F, UINT64 *P) EFIAPI { return FileOpGetPosition(F, P); };
    ShellLibFileOps.SetFilePosition = [](SHELL_FILE_HANDLE F, UINT64 P) EFIAPI { return FileOpSetPosition(F, P); };
    ShellLibFileOps.GetFileInfo = [](SHELL_FILE_HANDLE F) EFIAPI { return FileOpGetInfo(F); };
    InitListHead(&Lines);
  }
  void TearDown() override {
    ShellScriptFreeLines(&Lines);
    EXPECT_TRUE(IsListEmpty(&Lines));
    EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
  }

  // "number:text" of every stored line.
  std::vector<std::string> Read(const std::string &Bytes, EFI_STATUS *Status = nullptr) {
    shellfilestest::ByteFile File(Bytes);
    EFI_STATUS Result = ShellScriptReadLines(&File.Protocol, &Lines);
    if (Status != nullptr) *Status = Result;
    std::vector<std::string> Stored;
    for (LIST_NODE *Node = GetFirstNode(&Lines); !IsListEnd(&Lines, Node); Node = GetNodeAfter(&Lines, Node)) {
      auto *Line = BASE_CR(Node, SHELL_SCRIPT_LINE, Link);
      EXPECT_EQ(Line->FlowData, nullptr);
      EXPECT_FALSE(Line->FreshEntry);
      Stored.push_back(std::to_string(Line->LineNumber) + ":" + Narrow(Line->CommandText));
    }
    ShellScriptFreeLines(&Lines);
    return Stored;
  }

  LIST_NODE Lines{};
};

TEST_F(ScriptReading, BlankAndCommentLinesAreSkippedButCounted) {
  const std::vector<std::string> Expected = {"2:echo %1 and %2", "3:@echo quiet", "4::here", "6:  # indented",
                                             "7:goto nowhere"};
  const std::string Ascii = "# comment\r\necho %1 and %2\r\n@echo quiet\r\n:here\r\n\r\n  # indented\ngoto nowhere";
  EFI_STATUS Status = EFI_DEVICE_ERROR;
  EXPECT_EQ(Read(Ascii, &Status), Expected);
  EXPECT_EQ(Status, EFI_SUCCESS);
  EXPECT_EQ(
      Read(testsupport::Utf16Bytes(
               u"# comment\r\necho %1 and %2\r\n@echo quiet\r\n:here\r\n\r\n  # indented\ngoto nowhere\r\n", true),
           &Status),
      Expected);
  EXPECT_EQ(Status, EFI_SUCCESS);
}

TEST_F(ScriptReading, EdgesOfTheFile) {
  struct Case {
    std::string Bytes;
    std::vector<std::string> Stored;
  };
  const Case Cases[] = {
      {"", {}},
      {"\r\n\r\n", {}},
      {"echo a\n\r", {"1:echo a"}},  // a last line of carriage returns only
      {"echo a\r\r\n#\necho b", {"1:echo a", "3:echo b"}},
      {std::string("x\0y\n\0z\nw", 9), {"1:x", "3:w"}},  // a NUL ends a line's text
      {"\xFF\xFE", {}},                                  // UTF-16 with nothing after the mark
      {std::string("\xFF\xFE"
                   "a\0\n\0b",
                   7),
       {"1:a", "2:b"}},  // an odd last byte still reads
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Bytes);
    EFI_STATUS Status = EFI_DEVICE_ERROR;
    EXPECT_EQ(Read(C.Bytes, &Status), C.Stored);
    EXPECT_EQ(Status, EFI_SUCCESS);
  }
}

TEST_F(ScriptReading, MemoryRunningOutIsReportedWithTheLinesSoFar) {
  const std::string Bytes = "echo a\necho b\necho c\n";
  bool SawFailure = false;
  for (unsigned Failing = 1; Failing < 8; ++Failing) {
    shellfilestest::ByteFile File(Bytes);
    testsupport::FailNextAllocations(Failing);
    EFI_STATUS Status = ShellScriptReadLines(&File.Protocol, &Lines);
    testsupport::FailNextAllocations(0);
    EXPECT_TRUE(Status == EFI_SUCCESS || Status == EFI_OUT_OF_RESOURCES) << Status;
    if (Status == EFI_OUT_OF_RESOURCES) SawFailure = true;
    ShellScriptFreeLines(&Lines);
  }
  EXPECT_TRUE(SawFailure);
}

}  // namespace
