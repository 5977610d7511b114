// The ASCII-only build of the engine: the same ASCII behaviour, no UTF-16 formats or outputs.
#include <gtest/gtest.h>

#include <string>

#include "library/print/PrintEngineCall.h"
#include "library/print/PrintLib.h"
#include "library/testing/TestSupport.h"

namespace {

// Exercises the print engine built without UTF-16 formats or output. ASCII text must come out
// through a buffer, a count and a sink, even when %s takes a UTF-16 argument, while a wide format
// or wide output must give 0 and one assertion. The tests compare the recorded assertions as well
// as the results.
TEST(PrintAsciiOnly, FormatsAsciiIncludingUtf16Arguments) {
  const EFI_GUID Guid = {0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  CHAR8 Buffer[128];
  const CHAR8 Expected[] = "ascii wide -0042 1,234,567 BEEF 01020304-0506-0708-090A-0B0C0D0E0F10 Not Found\r\n";
  EXPECT_EQ(AsciiBufferPrint(Buffer, sizeof Buffer, "%a %s %05d %,u %X %g %r\n", "ascii", u"wide", -42, 1234567u,
                             0xBEEFu, &Guid, EFI_NOT_FOUND),
            sizeof Expected - 1);
  EXPECT_STREQ(Buffer, Expected);
  EXPECT_EQ(CallPrintEngine(nullptr, 0, PRINT_COUNT_ONLY, "%8d", 1), 8u);
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
}

TEST(PrintAsciiOnly, Utf16FormatOrOutputIsRefused) {
  CHAR16 Wide[8] = {u'z'};
  CHAR8 Ascii[8] = "zzzzzzz";
  EXPECT_EQ(CallPrintEngine(Wide, 8, PRINT_WIDE_OUTPUT, "ab"), 0u);
  EXPECT_EQ(CallPrintEngine(Ascii, 8, PRINT_WIDE_FORMAT, u"ab"), 0u);
  // Both wide flags in one call raise a single assertion, so three calls leave three entries.
  EXPECT_EQ(CallPrintEngine(nullptr, 0, PRINT_COUNT_ONLY | PRINT_WIDE_FORMAT | PRINT_WIDE_OUTPUT, u"ab"), 0u);
  // A refused call does not even write a terminator, so the first characters survive.
  EXPECT_EQ(Wide[0], u'z');
  EXPECT_EQ(Ascii[0], 'z');
  EXPECT_EQ(testsupport::AssertDescriptions(),
            std::vector<std::string>(3, "UTF-16 format or output in the ASCII-only print engine"));
}

struct AsciiSink {
  // Must stay the first member: Keep casts the PRINT_SINK pointer it receives straight back to
  // AsciiSink.
  PRINT_SINK Sink;
  // Holds the capacity of 4 plus the terminator.
  CHAR8 Buffer[5];
  std::string Text;
  unsigned Flushes = 0;
  static BOOLEAN Keep(PRINT_SINK *Sink, UINTN Count) {
    AsciiSink *Self = (AsciiSink *)Sink;
    Self->Text.append(Self->Buffer, Count);
    Self->Flushes++;
    return TRUE;
  }
};

// The sink is part of this build too (the debug port's print uses it); UTF-16 output is still
// refused, as an empty text.
TEST(PrintAsciiOnly, SinkOfAsciiText) {
  AsciiSink Out{};
  Out.Sink = {Out.Buffer, 4, 100, AsciiSink::Keep, "N", FALSE};
  // N is a kept code, so %N is copied as text and takes no argument; the 7 goes to %d.
  EXPECT_EQ(CallPrintEngineToSink(&Out.Sink, 0, "%a %s %N%d\n", "ascii", u"wide", 7), 16u);
  EXPECT_EQ(Out.Text, "ascii wide %N7\r\n");
  // Sixteen characters at a capacity of 4 make four full pieces, with no empty one after them.
  EXPECT_EQ(Out.Flushes, 4u);
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());

  AsciiSink Refused{};
  CHAR16 Wide[5];
  Refused.Sink = {Wide, 4, 100, AsciiSink::Keep, nullptr, FALSE};
  EXPECT_EQ(CallPrintEngineToSink(&Refused.Sink, PRINT_WIDE_OUTPUT, "ab"), 0u);
  EXPECT_EQ(Refused.Flushes, 1u);
  EXPECT_EQ(testsupport::AssertDescriptions(),
            std::vector<std::string>{"UTF-16 format or output in the ASCII-only print engine"});
}

}  // namespace
