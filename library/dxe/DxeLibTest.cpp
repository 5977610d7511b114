// The DXE helpers against kapu-host in-process: the lock's task priorities, status codes in the
// debug log, the popup on the console grid, value texts and the ASCII widening.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/cpu/CpuHostPorts.h"
#include "library/dxe/DxeLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/testing/HostTesting.h"

namespace {

// StatusCodeProtocolLocate keeps its pointer in a static that outlives one fixture, so
// DxeLibForgetProtocols runs on both sides of each test: one test may need the protocol to be
// absent, as the status-code test does at its start.
class DxeLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DxeLibForgetProtocols();
    ASSERT_NE(Bed.ImageHandle, nullptr);
  }
  void TearDown() override {
    DxeLibForgetProtocols();
    kapuhost::testing::ExpectNoAssertions();
  }
  // As a member, the bed is built before SetUp and destroyed after TearDown, so the final
  // assertion check still runs with it alive. The expected popup rows and columns below follow
  // from its 40 by 12 screen.
  kapuhost::testing::HostBed Bed{{.Columns = 40, .Rows = 12, .Strings = {{1, u"One"}}}};
};

TEST_F(DxeLibTest, LockRaisesToItsLevelAndRestoresTheOldOne) {
  TPL_LOCK Lock = TPL_LOCK_INIT(TPL_NOTIFY);
  EFI_TPL Before = kapuhost::CurrentTpl();
  TplLockAcquire(&Lock);
  EXPECT_EQ(kapuhost::CurrentTpl(), (EFI_TPL)TPL_NOTIFY);
  EXPECT_EQ(Lock.SavedTpl, Before);
  EXPECT_EQ(Lock.Lock, EfiLockAcquired);
  TplLockRelease(&Lock);
  EXPECT_EQ(kapuhost::CurrentTpl(), Before);
  EXPECT_EQ(Lock.Lock, EfiLockReleased);
}

// Type 4 fails the kind filter even with the protocol installed, so the log holds two lines for
// the three later calls. The failed lookup of the first call is not cached, which is why the same
// call succeeds after the install.
TEST_F(DxeLibTest, StatusCodesNeedTheProtocolAndAKnownKind) {
  EXPECT_EQ(StatusCodeReport(EFI_PROGRESS_CODE_TYPE, 0x03051001), EFI_UNSUPPORTED);  // not installed yet
  ASSERT_EQ(kapuhost::PlatformProtocolsInstall(), EFI_SUCCESS);
  kapuhost::DebugLogOpen("");
  EXPECT_EQ(StatusCodeReport(EFI_PROGRESS_CODE_TYPE, 0x03051001), EFI_SUCCESS);
  // The filter looks at the low byte only; the severity bit above it reaches the log unchanged, as
  // 40000002.
  EXPECT_EQ(StatusCodeReport(EFI_ERROR_CODE_TYPE | EFI_ERROR_MAJOR_SEVERITY, 0x03051002), EFI_SUCCESS);
  EXPECT_EQ(StatusCodeReport(4, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(kapuhost::DebugLogText(),
            "status code 00000001 03051001 from 462CAA21-7614-4503-836E-8AB6F4662331\n"
            "status code 40000002 03051002 from 462CAA21-7614-4503-836E-8AB6F4662331\n");
}

// The level at the call decides where the record is built. Up to TPL_NOTIFY it goes to the pool;
// above, it must fit a 512-byte local buffer, where the 20-byte header leaves 492 bytes, so 493
// fails.
TEST_F(DxeLibTest, ExtendedDataAboveNotifyFitsOnlyTheLocalBuffer) {
  ASSERT_EQ(kapuhost::PlatformProtocolsInstall(), EFI_SUCCESS);
  std::vector<UINT8> Data(STATUS_CODE_LOCAL_DATA_MAX + 1, 0x5A);
  Data[0] = 0xC3;
  struct Case {
    EFI_TPL Tpl;
    UINTN Size;
    EFI_STATUS Expected;
  } Cases[] = {
      {TPL_HIGH_LEVEL, 493, EFI_OUT_OF_RESOURCES},
      {TPL_HIGH_LEVEL, 492, EFI_SUCCESS},
      {TPL_APPLICATION, 493, EFI_SUCCESS},  // pool below notify level
      {TPL_NOTIFY, 1, EFI_SUCCESS},
  };
  for (const Case &Each : Cases) {
    kapuhost::DebugLogOpen("");
    cpuhost::DebugConsoleOutput().clear();
    EFI_TPL Old = gBS->RaiseTPL(Each.Tpl);
    EFI_STATUS Status = StatusCodeReportWithData(0x03058002, Data.data(), Each.Size);
    gBS->RestoreTPL(Old);
    EXPECT_EQ(Status, Each.Expected) << Each.Tpl << " " << Each.Size;
    const std::string &Log = kapuhost::DebugLogText();
    if (Each.Expected == EFI_SUCCESS) {
      EXPECT_EQ(Log.rfind("status code 00000002 03058002 from 462CAA21-7614-4503-836E-8AB6F4662331 data C3", 0), 0u)
          << Log;
    } else {
      EXPECT_EQ(cpuhost::DebugConsoleOutput(), "Status code extended data is too large to be reported!\r\n");
      EXPECT_EQ(Log.find("status code"), std::string::npos);
    }
  }
}

// The result is in bytes, two per column: in the first case A takes one column and B and C two
// each after the \xFFF1 marker, 5 columns or 10 bytes. The literals are split because B and C are
// hex digits and would join the escape before them.
TEST_F(DxeLibTest, DisplayWidthCountsWideCharactersTwice) {
  struct Case {
    const CHAR16 *Text;
    UINTN Bytes;
  } Cases[] = {
      {u"A\xFFF1"
       u"BC",
       10},
      {u"\xFFF1"
       u"AB\xFFF0"
       u"C",
       10},
      {u"", 0},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(ConsoleStringDisplayWidth(Each.Text, FALSE, 0, nullptr), Each.Bytes);
  }
  UINTN Offset = 99;
  // With a limit of 3 columns, A and B use 2, which is 4 bytes. The marker at index 2 has no width
  // and is passed, so the offset stops at index 3.
  EXPECT_EQ(ConsoleStringDisplayWidth(u"AB\xFFF1"
                                      u"CD",
                                      TRUE, 3, &Offset),
            4u);
  EXPECT_EQ(Offset, 3u);  // C would bring the width to 4 columns
}

// A text input whose ReadKeyStroke fails a given number of times before a key comes.
struct FlakyInput {
  // Starts as a copy of the real protocol, so members other than ReadKeyStroke, such as the key
  // event, stay the real ones.
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL Protocol;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Real;
  EFI_STATUS Failure;
  // Counts down to 0 when positive; a negative value is never changed, so the reads fail without
  // end.
  int FailuresLeft;
  int Calls;
};
FlakyInput mFlaky;

EFI_STATUS EFIAPI FlakyRead(EFI_SIMPLE_TEXT_INPUT_PROTOCOL *, EFI_INPUT_KEY *Key) {
  mFlaky.Calls++;
  if (mFlaky.FailuresLeft != 0) {
    if (mFlaky.FailuresLeft > 0) mFlaky.FailuresLeft--;
    return mFlaky.Failure;
  }
  // The real function is given its own instance, not the copy the caller passed.
  return mFlaky.Real->ReadKeyStroke(mFlaky.Real, Key);
}

TEST_F(DxeLibTest, PopupIsCentredAndCutToTheScreen) {
  Bed.Keys("y");
  EFI_INPUT_KEY Key = {};
  EXPECT_EQ(ConsoleCreatePopup(0x17, &Key, u"Hello", u"A much longer line of text that is wider than forty", nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'y');
  // 40 columns: the box is 40 wide, its text 38; rows (12 - 5) / 2 = 3 to 6.
  EXPECT_EQ(Bed.Row(3), "┌──────────────────────────────────────┐");
  EXPECT_EQ(Bed.Row(4), "│                Hello                 │");
  // The text has room for 38 columns, so 35 characters are kept and three dots fill the rest.
  EXPECT_EQ(Bed.Row(5), "│A much longer line of text that is ...│");
  EXPECT_EQ(Bed.Row(6), "└──────────────────────────────────────┘");
}

TEST_F(DxeLibTest, PopupWithMoreLinesThanRowsDrawsWhatFits) {
  std::vector<std::u16string> Lines;
  EFI_INPUT_KEY Key = {};
  Bed.Keys("{ENTER}");
  EXPECT_EQ(ConsoleCreatePopup(0x17, &Key, u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11", nullptr),
            EFI_SUCCESS);
  // 12 rows: 9 lines inside the frame, from row 0 to row 10.
  EXPECT_EQ(Bed.Row(0), std::string(18, ' ') + "┌──┐");
  // The texts 10 and 11 make the box two columns wide inside though they are not drawn: 4 with the
  // frame, and (40 - 4) / 2 = 18 columns to its left.
  EXPECT_EQ(Bed.Row(9), std::string(18, ' ') + "│9 │");
  EXPECT_EQ(Bed.Row(10), std::string(18, ' ') + "└──┘");
}

TEST_F(DxeLibTest, PopupWaitToleratesPassingErrorsButNotABrokenConsole) {
  mFlaky = {*gST->ConIn, gST->ConIn, EFI_DEVICE_ERROR, 3, 0};
  mFlaky.Protocol.ReadKeyStroke = FlakyRead;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *Saved = gST->ConIn;
  gST->ConIn = &mFlaky.Protocol;
  Bed.Keys("k");
  EFI_INPUT_KEY Key = {};
  EXPECT_EQ(ConsoleCreatePopup(0x17, &Key, u"Wait", nullptr), EFI_SUCCESS);
  EXPECT_EQ(Key.UnicodeChar, u'k');

  mFlaky.FailuresLeft = -1;  // fails for ever
  mFlaky.Calls = 0;
  EXPECT_EQ(ConsoleCreatePopup(0x17, &Key, u"Wait", nullptr), EFI_DEVICE_ERROR);
  EXPECT_EQ(Key.UnicodeChar, 0);
  EXPECT_LT(mFlaky.Calls, 100);
  // The checks above use EXPECT, not ASSERT, so the real console is put back even when one fails.
  gST->ConIn = Saved;
}

TEST_F(DxeLibTest, ValueTexts) {
  struct Case {
    UINTN Flags;
    INT64 Value;
    UINTN Width;
    const CHAR16 *Text;
  } Cases[] = {
      {0, 1234, 0, u"1234"},
      {0, -42, 0, u"-42"},
      {VALUE_TO_TEXT_ZERO_PAD, 7, 0, u"7"},  // width 0 never pads
      {VALUE_TO_TEXT_ZERO_PAD, 7, 4, u"0007"},
      {VALUE_TO_TEXT_ZERO_PAD, -7, 4, u"-007"},
      {VALUE_TO_TEXT_HEX, 0xBEEF, 0, u"BEEF"},
      {VALUE_TO_TEXT_HEX | VALUE_TO_TEXT_ZERO_PAD, 0x1A, 4, u"001A"},
      {VALUE_TO_TEXT_HEX, -1, 0, u"FFFFFFFFFFFFFFFF"},
      {0, INT64_MIN, 0, u"-9223372036854775808"},
  };
  for (const Case &Each : Cases) {
    CHAR16 Buffer[40] = {};
    ASSERT_EQ(UnicodeValueToBuffer(Buffer, sizeof(Buffer), Each.Flags, Each.Value, Each.Width), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(Buffer), std::u16string(Each.Text));
  }
  CHAR16 Small[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(UnicodeValueToBuffer(Small, sizeof(Small), 0, 1234, 0), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(UnicodeValueToBuffer(Small, sizeof(Small), 0, 123, 0), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Small, 4), std::u16string(u"123\0", 4));
  EXPECT_EQ(UnicodeValueToBuffer(nullptr, 8, 0, 1, 0), EFI_INVALID_PARAMETER);
  // One byte above the limit of 2000001; the size is refused before the buffer is written, so the
  // false figure does no harm.
  EXPECT_EQ(UnicodeValueToBuffer(Small, 2000002, 0, 1, 0), EFI_INVALID_PARAMETER);
}

TEST_F(DxeLibTest, AsciiWidening) {
  CHAR16 Buffer[6];
  EXPECT_EQ(AsciiStrToStrSafe("hello", Buffer, 6), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Buffer), u"hello");
  EXPECT_EQ(AsciiStrToStrSafe("hello!", Buffer, 6), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(AsciiStrToStrSafe("x", Buffer, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AsciiStrToStrSafe(nullptr, Buffer, 6), EFI_INVALID_PARAMETER);
  // The array is also passed as CHAR16 text, and the function asserts an even address.
  alignas(2) char Shared[16] = "abc";
  EXPECT_EQ(AsciiStrToStrSafe(Shared, (CHAR16 *)Shared, 8), EFI_ACCESS_DENIED);
}

TEST_F(DxeLibTest, MemoryAndNodeHelpers) {
  UINT8 Bytes[9] = {};
  EXPECT_TRUE(MemIsZero(Bytes, sizeof(Bytes)));
  Bytes[8] = 1;
  EXPECT_FALSE(MemIsZero(Bytes, sizeof(Bytes)));
  EXPECT_TRUE(MemIsZero(Bytes, 8));
  EXPECT_EQ(UnalignedWrite32(Bytes + 1, 0x11223344), 0x11223344u);
  EXPECT_EQ(Bytes[1], 0x44);
  EXPECT_EQ(Bytes[4], 0x11);
  // The length sits at offset 2 of the node, low byte first, so a node at Bytes + 1 has it in
  // Bytes[3] and Bytes[4].
  DevicePathNodeSetLength(Bytes + 1, 0x1234);
  EXPECT_EQ(Bytes[3], 0x34);
  EXPECT_EQ(Bytes[4], 0x12);
}

TEST_F(DxeLibTest, HiiHandleListEndsWithNull) {
  EFI_HII_HANDLE *Handles = HiiListAllHandles();
  ASSERT_NE(Handles, nullptr);  // the bed's string package
  UINTN Count = 0;
  while (Handles[Count] != nullptr) Count++;
  EXPECT_GE(Count, 1u);
  PoolFree(Handles);
}

}  // namespace
