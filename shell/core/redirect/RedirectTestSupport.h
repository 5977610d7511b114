// Shared by the redirection and pipe tests: the in-process shell core and the checks that a line
// left the standard files, the consoles and the pool as they were.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/testing/TestSupport.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/protocol/ShellProtocol.h"
#include "shell/core/redirect/ShellRedirect.h"
#include "shell/core/redirect/testbed/RedirectTestBed.h"
#include "shell/core/registry/CommandRegistry.h"

namespace redirecttest {

// A command line and what it must print and leave in "lasterror".
struct LineCase {
  std::u16string Line;
  std::string Output;
  std::u16string LastError;
};

class RedirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConOut = gST->ConOut;
    ConIn = gST->ConIn;
    StdErr = gST->StdErr;
    ConsoleOutHandle = gST->ConsoleOutHandle;
    ConsoleInHandle = gST->ConsoleInHandle;
    StandardErrorHandle = gST->StandardErrorHandle;
    // lasterror and the other variables a first line creates exist from here on.
    Bed.Run(u"say warm-up > NUL");
  }
  void TearDown() override { ExpectRestored(); }

  // Everything a line may have changed is back.
  void ExpectRestored() {
    EXPECT_EQ(Bed.Parameters.StdIn, &StdInFile);
    EXPECT_EQ(Bed.Parameters.StdOut, &StdOutFile);
    EXPECT_EQ(Bed.Parameters.StdErr, &StdErrFile);
    EXPECT_EQ(gST->ConOut, ConOut);
    EXPECT_EQ(gST->ConIn, ConIn);
    EXPECT_EQ(gST->StdErr, StdErr);
    EXPECT_EQ(gST->ConsoleOutHandle, ConsoleOutHandle);
    EXPECT_EQ(gST->ConsoleInHandle, ConsoleInHandle);
    EXPECT_EQ(gST->StandardErrorHandle, StandardErrorHandle);
    UINT32 Stored = gST->Hdr.CRC32;
    UpdateSystemTableCrc(gST);
    EXPECT_EQ(gST->Hdr.CRC32, Stored) << "the system table's checksum is current";
    EXPECT_EQ(ShellRedirectInnermostPipe(), nullptr);
    // The test bed bridges the two pools, so every assertion reported counts.
    kapuhost::testing::ExpectNoAssertions();
  }

  // Runs Line and checks that it left no pool block behind (its variables exist already).
  EFI_STATUS RunWithoutLeak(const std::u16string &Line) {
    size_t Before = testsupport::LivePoolBlocks();
    EFI_STATUS Status = Bed.Run(Line);
    EXPECT_EQ(testsupport::LivePoolBlocks(), Before) << "pool blocks left by the line";
    return Status;
  }

  // Runs each line (Prefix put before it) and checks what it printed and the "lasterror" it
  // left; with LeakCheck, also that it left the pool as it found it.
  void CheckLines(const std::vector<LineCase> &Cases, bool LeakCheck = true, const std::u16string &Prefix = u"") {
    for (const LineCase &Case : Cases) {
      SCOPED_TRACE(testsupport::Narrow(Case.Line));
      if (LeakCheck) {
        RunWithoutLeak(Prefix + Case.Line);
      } else {
        Bed.Run(Prefix + Case.Line);
      }
      EXPECT_EQ(Bed.Output(), Case.Output);
      EXPECT_EQ(Bed.Variable(u"lasterror"), Case.LastError);
    }
  }

  // The shell's built-in aliases, stored through the shell protocol (volatile) as the shell does
  // at start.
  static void StoreBuiltInAliases() {
    const LIST_NODE *Aliases = CmdLibAliasList();
    for (const LIST_NODE *Node = Aliases->ForwardLink; Node != Aliases; Node = Node->ForwardLink) {
      const SHELL_ALIAS_ENTRY *Alias = BASE_CR(Node, SHELL_ALIAS_ENTRY, Link);
      ASSERT_EQ(ShellProtocolInstance.SetAlias(Alias->CommandString, Alias->Alias, TRUE, TRUE), EFI_SUCCESS);
    }
  }

  RedirectBed Bed;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut = nullptr;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn = nullptr;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErr = nullptr;
  EFI_HANDLE ConsoleOutHandle = nullptr;
  EFI_HANDLE ConsoleInHandle = nullptr;
  EFI_HANDLE StandardErrorHandle = nullptr;
};

inline std::string Unicode(const std::u16string &Text) { return testsupport::Utf16Bytes(Text, true); }

}  // namespace redirecttest
