// The fronts around the engine: UTF-16 buffers, pool strings, the console, and the digit, fill
// and decimal helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Protocol/SimpleTextOut.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/testing/TestSupport.h"

namespace {

// The formatted text would be "abc-12", six characters. The odd size leaves a spare byte that is
// never used, so Buffer[4] keeps its 'z', and neither the odd size nor the cut is reported as an
// assertion.
TEST(UnicodeBufferPrint, SizeIsInBytes) {
  CHAR16 Buffer[8];
  for (CHAR16 &C : Buffer) C = u'z';
  // 9 bytes are four characters: three and the terminator.
  EXPECT_EQ(UnicodeBufferPrint(Buffer, 9, u"%s-%d", u"abc", 12), 3u);
  EXPECT_EQ(std::u16string(Buffer), u"abc");
  EXPECT_EQ(Buffer[4], u'z');
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
}

TEST(UnicodeBufferPrint, OddAddressesAreAssertions) {
  alignas(4) UINT8 Storage[32] = {};
  // Storage is aligned to 4, so adding 1 guarantees an odd address. The format gets the same
  // treatment below, and each of the two pointers yields its own assertion, the buffer's first.
  CHAR16 *OddBuffer = (CHAR16 *)(Storage + 1);
  alignas(4) UINT8 FormatStorage[8] = {};
  CHAR16 Format[] = u"ab";
  memcpy(FormatStorage + 1, Format, sizeof Format);
  UnicodeBufferPrint(OddBuffer, 16, (const CHAR16 *)(FormatStorage + 1));
  EXPECT_EQ(testsupport::AssertDescriptions(), (std::vector<std::string>{"(((UINTN) (StartOfBuffer)) & 0x01) == 0",
                                                                         "(((UINTN) (FormatString)) & 0x01) == 0"}));
  // The engine itself reads and writes bytes, so the text still comes out whole.
  EXPECT_EQ(Storage[1], 'a');
  EXPECT_EQ(Storage[3], 'b');
}

TEST(PoolAppendPrint, WithoutAString) {
  CHAR16 *Text = PoolAppendPrint(nullptr, u"%d:%s", 7, u"seven");
  ASSERT_NE(Text, nullptr);
  EXPECT_EQ(std::u16string(Text), u"7:seven");
  PoolFree(Text);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
}

TEST(PoolAppendPrint, AppendsWithoutTouchingTheString) {
  CHAR16 Head[] = u"Head ";
  CHAR16 *Text = PoolAppendPrint(Head, u"%a\n", "tail");
  ASSERT_NE(Text, nullptr);
  // The engine turns "\n" into "\r\n", so the result is one character longer than the format
  // suggests.
  EXPECT_EQ(std::u16string(Text), u"Head tail\r\n");
  EXPECT_EQ(std::u16string(Head), u"Head ");
  // The result of one call can be the string of the next. The call neither frees nor reuses it, so
  // Text and Again are two blocks and both must be freed.
  CHAR16 *Again = PoolAppendPrint(Text, u"%r", EFI_SUCCESS);
  EXPECT_EQ(std::u16string(Again), u"Head tail\r\nSuccess");
  PoolFree(Text);
  PoolFree(Again);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
}

TEST(PoolAppendPrint, OutOfMemoryGivesNull) {
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(PoolAppendPrint(nullptr, u"x"), nullptr);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST(PoolAppendPrint, TextBeyondTheStringLimitGivesNull) {
  // The width comes from the argument list and pads the number to 1,000,000 characters, one more
  // than a string may hold. The call then gives no string at all, not a shortened one.
  EXPECT_EQ(PoolAppendPrint(nullptr, u"%*d", (UINTN)1000000, 1), nullptr);
  EXPECT_EQ(testsupport::AssertDescriptions().size(), 1u);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

// The limit is on the whole result: the string's characters and the new ones, terminator apart.
TEST(PoolAppendPrint, TheLimitCountsTheString) {
  CHAR16 Head[] = u"0123456789";
  // Ten characters of Head plus 999,989 new ones make 999,999, the longest result allowed. The
  // number is padded on the left, so a blank follows Head directly and the 7 comes last.
  CHAR16 *Longest = PoolAppendPrint(Head, u"%*d", (UINTN)999989, 7);
  ASSERT_NE(Longest, nullptr);
  std::u16string Text(Longest);
  EXPECT_EQ(Text.size(), 999999u);
  EXPECT_EQ(Text.substr(0, 11), u"0123456789 ");
  EXPECT_EQ(Text.back(), u'7');
  PoolFree(Longest);
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
  // One more column makes 10 + 999,990 = 1,000,000, which fails the strict "less than" in the
  // asserted condition.
  EXPECT_EQ(PoolAppendPrint(Head, u"%*d", (UINTN)999990, 7), nullptr);
  EXPECT_EQ(testsupport::AssertDescriptions(),
            std::vector<std::string>{"(StrLen (String) + Count < (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))"});
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

TEST(PoolAppendPrint, LongStringAndLongText) {
  std::u16string Head(3000, u'h');
  std::u16string Tail(5000, u'w');
  CHAR16 *Text = PoolAppendPrint(Head.data(), u"%s|%d\n", Tail.c_str(), 42);
  ASSERT_NE(Text, nullptr);
  // 3,000 + 5,000 + 5 characters, the five being "|42" and the two of the line end.
  EXPECT_EQ(std::u16string(Text), Head + Tail + u"|42\r\n");
  PoolFree(Text);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

// Nothing to append still gives a new string of its own.
TEST(PoolAppendPrint, EmptyText) {
  CHAR16 Head[] = u"Head";
  CHAR16 *Empty = PoolAppendPrint(nullptr, u"");
  CHAR16 *Copy = PoolAppendPrint(Head, u"%a", "");
  ASSERT_NE(Empty, nullptr);
  ASSERT_NE(Copy, nullptr);
  EXPECT_EQ(std::u16string(Empty), u"");
  EXPECT_EQ(std::u16string(Copy), u"Head");
  EXPECT_NE(Copy, Head);
  PoolFree(Empty);
  PoolFree(Copy);
  EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
}

// A console that records what it is given.
struct FakeConsole {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL Protocol{};
  // Each entry is a copy made during the call, so it stays valid if the caller reuses its buffer
  // afterwards.
  std::vector<std::u16string> Calls;
  EFI_STATUS Answer = EFI_SUCCESS;
  size_t AnswerFrom = 0;  // calls before this one succeed
};
// OutputString is a plain function pointer and cannot carry the fixture, so RecordOutput finds the
// current console here. It is set only between SetUp and TearDown.
FakeConsole *mConsole = nullptr;

EFIAPI EFI_STATUS RecordOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *This, CHAR16 *String) {
  EXPECT_EQ(This, &mConsole->Protocol);
  mConsole->Calls.push_back(String);
  // The call has already been recorded, so the size counts it. With AnswerFrom 1, the first call
  // gives 1 > 1, false, and succeeds; the second gives 2 > 1 and gets Answer. With the default 0,
  // every call gets Answer.
  return mConsole->Calls.size() > mConsole->AnswerFrom ? mConsole->Answer : EFI_SUCCESS;
}

// Installs a system table whose console is the fake one, so ConsolePrint can be observed through
// Console.Calls.
class ConsolePrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mConsole = &Console;
    Console.Protocol.OutputString = RecordOutput;
    Table.ConOut = &Console.Protocol;
    gST = &Table;
  }
  void TearDown() override {
    // The table and console are members of the fixture and die with it, so the globals must not
    // keep pointing at them.
    gST = nullptr;
    mConsole = nullptr;
    EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
  }
  FakeConsole Console;
  EFI_SYSTEM_TABLE Table{};
};

TEST_F(ConsolePrintTest, WritesTheText) {
  // The count covers what reached the console, including the added '\r': six characters of text
  // and two of line end.
  EXPECT_EQ(ConsolePrint(u"%s %d\n", u"line", 1), 8u);
  EXPECT_EQ(Console.Calls, (std::vector<std::u16string>{u"line 1\r\n"}));
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
}

// Text beyond 8,000 characters reaches the console whole, in pieces of at most 8,000.
TEST_F(ConsolePrintTest, LongTextArrivesWholeInPieces) {
  std::string Long(20000, 'x');
  // The two marks sit on either side of the 8,000 boundary, so a character lost, repeated or
  // swapped where pieces join would show in the joined text.
  Long[7999] = 'A';
  Long[8000] = 'B';
  EXPECT_EQ(ConsolePrint(u"%a!", Long.c_str()), 20001u);
  std::u16string Joined;
  for (const auto &Call : Console.Calls) {
    EXPECT_LE(Call.size(), (size_t)CONSOLE_PRINT_MAX_CHARACTERS);
    Joined += Call;
  }
  EXPECT_EQ(Joined, std::u16string(Long.begin(), Long.end()) + u"!");
}

TEST_F(ConsolePrintTest, RejectedOutputGivesZero) {
  Console.Answer = EFI_DEVICE_ERROR;
  EXPECT_EQ(ConsolePrint(u"abc"), 0u);
  // A warning status is not an error, so the text counts as printed.
  Console.Answer = EFI_WARN_UNKNOWN_GLYPH;
  EXPECT_EQ(ConsolePrint(u"abc"), 3u);
}

// A piece the console rejects ends the output: nothing after it is offered.
TEST_F(ConsolePrintTest, RejectedPieceEndsTheOutput) {
  std::string Long(20000, 'x');
  Console.Answer = EFI_DEVICE_ERROR;
  // 20,000 characters need at least three pieces. The first is accepted and the second rejected,
  // so two calls are recorded, and the result is 0 even though one piece was shown.
  Console.AnswerFrom = 1;
  EXPECT_EQ(ConsolePrint(u"%a", Long.c_str()), 0u);
  EXPECT_EQ(Console.Calls.size(), 2u);
}

// Text longer than any string may be is cut at the last character a string may hold.
TEST_F(ConsolePrintTest, TextBeyondTheStringLimitIsCut) {
  // The full text is 999,999 blanks and then the digit 1. Cutting it to 999,999 characters drops
  // just the digit, which is why only blanks may arrive.
  EXPECT_EQ(ConsolePrint(u"%*d", (UINTN)1000000, 1), 999999u);
  size_t Shown = 0;
  bool OnlyBlanks = true;
  for (const auto &Call : Console.Calls) {
    Shown += Call.size();
    OnlyBlanks = OnlyBlanks && Call.find_first_not_of(u' ') == std::u16string::npos;
  }
  EXPECT_EQ(Shown, 999999u);
  EXPECT_TRUE(OnlyBlanks);
  EXPECT_EQ(testsupport::AssertDescriptions(),
            std::vector<std::string>{"(Length < (_gPcd_FixedAtBuild_PcdMaximumUnicodeStringLength))"});
}

TEST_F(ConsolePrintTest, WithoutAConsoleItOnlyFormats) {
  Table.ConOut = nullptr;
  // The missing console is asserted, yet the count is still that of the formatted text.
  EXPECT_EQ(ConsolePrint(u"%d", 12345), 5u);
  EXPECT_EQ(testsupport::AssertDescriptions(), (std::vector<std::string>{"Console != ((void *) 0)"}));
}

// Printing takes nothing from the pool: with every allocation failing the text still arrives.
TEST_F(ConsolePrintTest, PrintsWhenEveryAllocationFails) {
  std::string Long(3000, 'x');
  testsupport::FailNextAllocations(~0u);
  // 3,000 + 3 for " 12" + 2 for the line end.
  EXPECT_EQ(ConsolePrint(u"%a %d\n", Long.c_str(), 12), 3005u);
  testsupport::FailNextAllocations(0);
  std::u16string Joined;
  for (const auto &Call : Console.Calls) Joined += Call;
  EXPECT_EQ(Joined, std::u16string(Long.begin(), Long.end()) + u" 12\r\n");
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
}

TEST_F(ConsolePrintTest, NullFormat) {
  EXPECT_EQ(ConsolePrint(nullptr), 0u);
  EXPECT_TRUE(Console.Calls.empty());
  EXPECT_EQ(testsupport::AssertDescriptions(), (std::vector<std::string>{"Format != ((void *) 0)"}));
}

TEST(DecimalValueToBuffer, TwoCharactersAtMost) {
  struct {
    INT64 Value;
    const CHAR16 *Expected;
  } const Fits[] = {{0, u"0"}, {7, u"7"}, {42, u"42"}, {99, u"99"}, {-9, u"-9"}};
  for (const auto &Case : Fits) {
    // Room for two characters and the terminator. A minus sign takes one of the two, so -9 fits
    // and -10 does not.
    CHAR16 Buffer[3] = {u'z', u'z', u'z'};
    EXPECT_EQ(DecimalValueToBuffer(Buffer, Case.Value), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(Buffer), Case.Expected);
  }
  // The last value is the most negative INT64, which has no positive counterpart. A value that
  // does not fit leaves the first character untouched and raises one assertion, hence three in
  // all.
  for (INT64 Value : {(INT64)100, (INT64)-10, (INT64)0x8000000000000000ull}) {
    CHAR16 Buffer[3] = {u'z', u'z', u'z'};
    EXPECT_EQ(DecimalValueToBuffer(Buffer, Value), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(Buffer[0], u'z');
  }
  EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>(3, "(BufferSize >= (Width + 1) * Increment)"));
}

TEST(ValueToDigits, LeastSignificantFirstAfterAZero) {
  CHAR8 Scratch[PRINT_NESTED_BUFFER_SIZE];
  memset(Scratch, 'z', sizeof Scratch);
  // The zero goes to Scratch[0] and the digits B, 2, A, 1 to Scratch[1] to Scratch[4]. The
  // returned pointer is on the most significant digit, so reading backwards from it gives 1A2B.
  CHAR8 *Last = ValueToDigits(Scratch, 0x1A2B, 16);
  EXPECT_EQ(Last, Scratch + 4);
  // The length is given explicitly because the text begins with a zero character, which would
  // otherwise end it.
  EXPECT_EQ(std::string(Scratch, 5), std::string("\0B2A1", 5));
  EXPECT_EQ(ValueToDigits(Scratch, 0, 10), Scratch + 1);
  EXPECT_EQ(Scratch[1], '0');
  // The value is taken as unsigned: -1 becomes 18446744073709551615, whose 20 digits appear
  // reversed.
  EXPECT_EQ(ValueToDigits(Scratch, -1, 10), Scratch + 20);
  EXPECT_EQ(std::string(Scratch + 1, 20), "51615590737044764481");
}

TEST(PrintFillChars, NeverReachesTheEnd) {
  CHAR8 Buffer[8];
  memset(Buffer, 'z', sizeof Buffer);
  // Ten are asked for, but only three fit before the end. The result points just past the last one
  // written.
  EXPECT_EQ(PrintFillChars(Buffer, Buffer + 3, 10, 'a', 1), Buffer + 3);
  EXPECT_EQ(std::string(Buffer, 4), "aaaz");
  EXPECT_EQ(PrintFillChars(Buffer, Buffer + 8, 0, 'b', 1), Buffer);
  // A negative length writes nothing, as zero does, so a caller may pass a padding difference that
  // fell below zero.
  EXPECT_EQ(PrintFillChars(Buffer, Buffer + 8, -5, 'b', 1), Buffer);
  // The length counts characters, not bytes: two of two bytes each advance by 4 and stop before
  // the end at 6. The low byte of each is stored first.
  EXPECT_EQ(PrintFillChars(Buffer, Buffer + 6, 2, 0x20AC, 2), Buffer + 4);
  EXPECT_EQ((UINT8)Buffer[0], 0xAC);
  EXPECT_EQ((UINT8)Buffer[1], 0x20);
  EXPECT_EQ((UINT8)Buffer[4], 'z');
}

}  // namespace
