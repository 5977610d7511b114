// Debug console output, level filter, assertion reports and assertion actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/cpu/CpuHostPorts.h"
#include "library/debug/DebugInternal.h"
#include "library/debug/DebugLib.h"
#include "library/print/PrintLib.h"
#include "library/testing/TestSupport.h"

namespace {

using testsupport::AssertDescriptions;
using testsupport::AssertReports;

// Checks debug messages and assertions end to end by comparing console text, port access counts
// and recorded reports. The DEBUG and ASSERT macros use the settings of the host program, while
// settings built in a test go straight to the internal functions to try other actions and the
// level filter. The console probe is kept after its first use, so a test that swaps the console
// has to do so before the first message or reset the probe.
std::string &Console() { return cpuhost::DebugConsoleOutput(); }

// Collects variable arguments into the marker DebugPortVPrint takes, so a test can pass its own
// settings; DebugPortPrint is tied to gDebugImageSettings.
EFIAPI VOID PrintWith(const DEBUG_IMAGE_SETTINGS *Settings, UINTN ErrorLevel, const CHAR8 *Format, ...) {
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  DebugPortVPrint(Settings, ErrorLevel, Format, Marker);
  PRINT_VA_END(Marker);
}

// Formats the status with the same print library as the code under test, so expectations do not
// fix the wording of %r.
std::string StatusText(EFI_STATUS Status) {
  CHAR8 Text[64];
  AsciiBufferPrint(Text, sizeof Text, "%r", Status);
  return Text;
}

// A debug console that is absent (reads 0x00) but records every byte written to its port.
struct SilentPort {
  std::string Written;
  // Has to be built before the first probe, or a kept "present" answer would let messages through.
  // The write handler captures this, so the object must not move.
  SilentPort() {
    cpuhost::SetPortHandler(
        DEBUG_PORT, [](uint16_t, unsigned) { return 0u; },
        [this](uint16_t, unsigned, uint32_t Value) { Written.push_back(static_cast<char>(Value)); });
  }
  ~SilentPort() { cpuhost::ClearPortHandler(DEBUG_PORT); }
};

TEST(DebugPortTest, ProbeReadsThePortOnceAndKeepsTheAnswer) {
  EXPECT_TRUE(DebugPortPresent());
  // The console is gone from here on, but the kept answer still says present until the probe is
  // reset.
  cpuhost::SetDebugConsolePresent(false);
  EXPECT_TRUE(DebugPortPresent());
  EXPECT_EQ(cpuhost::AccessCounts().Single, 1u);

  DebugPortResetProbe();
  EXPECT_FALSE(DebugPortPresent());
  // An "absent" answer is kept too: the two calls after the reset cost one read, which makes 2 in
  // total.
  EXPECT_FALSE(DebugPortPresent());
  EXPECT_EQ(cpuhost::AccessCounts().Single, 2u);
}

TEST(DebugPortTest, MessageIsFormattedAndWrittenInOneFifoTransfer) {
  DEBUG((DEBUG_INFO, "%a=%u, %Lu\n", "count", 42u, 1234567890123ULL));
  // The print engine turns "\n" into "\r\n" on the way to the console.
  EXPECT_EQ(Console(), "count=42, 1234567890123\r\n");
  // The probe counts as a single access, so the string count covers the message alone.
  EXPECT_EQ(cpuhost::AccessCounts().String, 1u);
}

TEST(DebugPortTest, MessageIsCutAt255Characters) {
  const std::string Long(300, 'x');
  DEBUG((DEBUG_ERROR, "%a", Long.c_str()));
  EXPECT_EQ(Console(), std::string(255, 'x'));

  Console().clear();
  // The boundary case: 255 characters fill the sink's limit exactly and nothing is lost.
  const std::string Exact(255, 'y');
  DEBUG((DEBUG_ERROR, "%a", Exact.c_str()));
  EXPECT_EQ(Console(), Exact);
}

// An empty message is still one (empty) transfer.
TEST(DebugPortTest, EmptyMessage) {
  DEBUG((DEBUG_INFO, "%a", ""));
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(cpuhost::AccessCounts().String, 1u);
}

TEST(DebugPortTest, AssertionReportIsCutAt255Characters) {
  const DEBUG_IMAGE_SETTINGS Record = {DebugAssertRECORD, FALSE, 0xFFFFFFFF};
  const std::string Long(300, 'd');
  DebugPortAssertWith(&Record, "F.cpp", 7, Long.c_str());
  // The prefix takes 17 characters, so 238 of the 300 letters fit and the closing line break is
  // cut as well. The recorder gets the description directly, not through the message buffer, and
  // so sees it whole.
  EXPECT_EQ(Console(), ("ASSERT F.cpp(7): " + Long).substr(0, 255));
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{Long});
}

TEST(DebugPortTest, WithoutConsoleNothingIsWrittenButAssertionsStillAct) {
  SilentPort Port;
  DEBUG((DEBUG_ERROR, "lost %u\n", 1u));
  // The assertion action runs outside the console check, so the report is recorded although no
  // text is written.
  ASSERT(1 + 1 == 3);
  EXPECT_EQ(Port.Written, "");
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"1 + 1 == 3"});

  const DEBUG_IMAGE_SETTINGS Shell = {DebugAssertBREAKPOINT, FALSE, 0xFFFFFFFF};
  DebugPortAssertWith(&Shell, "File.cpp", 9, "Shell");
  EXPECT_EQ(Port.Written, "");
  EXPECT_EQ(cpuhost::BreakpointCount(), 1u);
}

TEST(DebugPortTest, LevelFilterDropsLevelsOutsideTheMask) {
  // The mask holds ERROR, INFO, FS, LOAD, WARN and INIT. One shared bit is enough to print, while
  // level 0 shares none and is dropped.
  const DEBUG_IMAGE_SETTINGS Filtered = {DebugAssertRECORD, TRUE, 0x8000004F};
  const DEBUG_IMAGE_SETTINGS Unfiltered = {DebugAssertRECORD, FALSE, 0xFFFFFFFF};
  struct Case {
    UINTN Level;
    bool PrintedWhenFiltered;
  };
  const Case Cases[] = {
      {DEBUG_ERROR, true}, {DEBUG_INFO, true},      {DEBUG_WARN, true},     {DEBUG_INFO | DEBUG_LOAD, true},
      {DEBUG_INIT, true},  {DEBUG_DISPATCH, false}, {DEBUG_VERBOSE, false}, {0, false},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Level);
    // Each case needs an empty console, zero counts and a forgotten probe, since the access count
    // below must show this message's probe alone.
    cpuhost::Reset();
    DebugPortResetProbe();
    PrintWith(&Filtered, C.Level, "m");
    EXPECT_EQ(Console(), C.PrintedWhenFiltered ? "m" : "");
    // A dropped message does not even probe the console.
    EXPECT_EQ(cpuhost::AccessCounts().Single, C.PrintedWhenFiltered ? 1u : 0u);

    Console().clear();
    // With the filter off the mask is not consulted, so even level 0 prints.
    PrintWith(&Unfiltered, C.Level, "m");
    EXPECT_EQ(Console(), "m");
  }
}

TEST(DebugPortTest, AssertionReportNamesFileLineAndExpression) {
  // The assertion has to stay on the very next line, or the expected line number is wrong.
  const UINTN Line = __LINE__ + 1;
  ASSERT(sizeof(UINT32) == 8);
  const std::string Expected =
      std::string("ASSERT ") + __FILE__ + "(" + std::to_string(Line) + "): sizeof(UINT32) == 8\r\n";
  EXPECT_EQ(Console(), Expected);
  // This is the gtest macro: it leaves the test when the report is missing, so index 0 below is
  // valid.
  ASSERT_EQ(AssertReports().size(), 1u);
  EXPECT_EQ(AssertReports()[0].File, __FILE__);
  EXPECT_EQ(AssertReports()[0].Line, Line);

  Console().clear();
  ASSERT(sizeof(UINT32) == 4);
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(AssertReports().size(), 1u);
}

TEST(DebugPortTest, NullPointerAssertionUsesTheUsualText) {
  const VOID *Buffer = nullptr;
  // The macro supplies a fixed text, because turning its expression into a string would report
  // "nullptr" instead.
  ASSERT_NOT_NULL(Buffer);
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"Buffer != ((void *) 0)"});
}

TEST(DebugPortTest, FailedStatusPrintsTheStatusLineBeforeTheAssertion) {
  unsigned Calls = 0;
  // Counts its calls to show that the macro evaluates its argument once, though it tests, prints
  // and asserts the status.
  auto Failing = [&Calls]() {
    Calls++;
    return EFI_NOT_FOUND;
  };
  const UINTN Line = __LINE__ + 1;
  ASSERT_EFI_ERROR(Failing());
  EXPECT_EQ(Calls, 1u);
  // The status line itself begins with a line break, hence the leading "\r\n" before the first
  // text.
  const std::string Expected = "\r\nASSERT_EFI_ERROR (Status = " + StatusText(EFI_NOT_FOUND) + ")\r\nASSERT " +
                               __FILE__ + "(" + std::to_string(Line) + "): !EFI_ERROR (Status)\r\n";
  EXPECT_EQ(Console(), Expected);
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"!EFI_ERROR (Status)"});

  Console().clear();
  ASSERT_EFI_ERROR(EFI_SUCCESS);
  ASSERT_EFI_ERROR(EFI_WARN_STALE_DATA);  // a warning, not an error
  EXPECT_EQ(Console(), "");
  EXPECT_EQ(AssertReports().size(), 1u);
}

TEST(DebugPortTest, BreakpointActionStopsAndReturns) {
  const DEBUG_IMAGE_SETTINGS Shell = {DebugAssertBREAKPOINT, FALSE, 0xFFFFFFFF};
  DebugPortAssertWith(&Shell, "Shell.cpp", 12, "Index < Count");
  EXPECT_EQ(cpuhost::BreakpointCount(), 1u);
  EXPECT_EQ(Console(), "ASSERT Shell.cpp(12): Index < Count\r\n");
  // The breakpoint action does not go through the recorder, and getting here shows that the call
  // returned.
  EXPECT_TRUE(AssertReports().empty());
}

TEST(DebugPortTest, DeadLoopActionNeverReturns) {
  const DEBUG_IMAGE_SETTINGS Driver = {DebugAssertDEADLOOP, FALSE, 0xFFFFFFFF};
  // gtest runs the call in a child process and passes when that process dies instead of returning,
  // so the remaining tests can go on.
  EXPECT_DEATH(DebugPortAssertWith(&Driver, "Driver.cpp", 3, "FALSE"), "");
}

// Link lies behind two UINT32 fields, at offset 8, so CR has to step back from the link to reach
// the record.
struct RECORD {
  UINT32 Signature;
  UINT32 Value;
  LIST_NODE Link;
};
constexpr UINT32 kRecordSignature = SIGNATURE_32('r', 'e', 'c', 'd');

TEST(DebugPortTest, RecordSignatureIsCheckedOnce) {
  RECORD Record = {kRecordSignature, 7, {}};
  unsigned Evaluations = 0;
  auto Link = [&]() {
    Evaluations++;
    return &Record.Link;
  };
  EXPECT_EQ(CR(Link(), RECORD, Link, kRecordSignature), &Record);
  EXPECT_EQ(Evaluations, 1u);
  EXPECT_TRUE(AssertReports().empty());

  Record.Signature = SIGNATURE_32('b', 'a', 'd', '!');
  // A bad signature is reported but the record is still handed back, so under an action that
  // carries on the caller continues with it.
  EXPECT_EQ(CR(&Record.Link, RECORD, Link, kRecordSignature), &Record);
  EXPECT_EQ(AssertDescriptions(), std::vector<std::string>{"CR has Bad Signature"});
}

}  // namespace
