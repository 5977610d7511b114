/*
 * Checks the table parser from source text to StringTable: id assignment, escapes, UTF-8 decoding,
 * the reserved range and the wording of errors. The good tables are compared field by field. The
 * bad ones run through one loop that expects failure and a message with the right file and line.
 */
#include <gtest/gtest.h>

#include "tools/hii/StringTable.h"

namespace kapu::tools {
namespace {

TEST(StringTable, ParsesIdsEscapesAndLineEnds) {
  StringTable Table;
  std::string Error;
  ASSERT_TRUE(
      ParseStringTable("language en-US \"English\"\n"
                       "string A\n  en-US \"a\\r\\n\\t\\\"\\\\\"\n"
                       "string B = 0x20\n  en-US \"\xC3\xA9\xE2\x82\xAC\" CR LF\n"
                       "string C\n",
                       "t.uni", Table, Error))
      << Error;
  // Fatal on a mismatch, since the entries are indexed below.
  ASSERT_EQ(Table.Strings.size(), 3u);
  EXPECT_EQ(Table.Strings[0].Id, 1);
  EXPECT_EQ(Table.Strings[0].Text["en-US"], u"a\r\n\t\"\\");
  EXPECT_EQ(Table.Strings[1].Id, 0x20);
  // C3 A9 decodes to U+00E9 and E2 82 AC to U+20AC; the CR LF after the quote supplies the line
  // end.
  EXPECT_EQ(Table.Strings[1].Text["en-US"], u"\u00E9\u20AC\r\n");
  // Numbering resumes after the explicit 0x20 rather than after the first string's 1.
  EXPECT_EQ(Table.Strings[2].Id, 0x21);
  // A string without any text is accepted and still uses up its id.
  EXPECT_TRUE(Table.Strings[2].Text.empty());
  EXPECT_EQ(Table.MaxId(), 0x21);
}

TEST(StringTable, ReservedIdsPushTheLanguageNameAboveThem) {
  StringTable Table;
  std::string Error;
  ASSERT_TRUE(
      ParseStringTable("language en-US \"English\"\nreserve-ids-to 0x31D\nstring A = 0x311\n", "t.uni", Table, Error))
      << Error;
  // The string's 0x311 lies inside the reserved range, so the range decides the maximum.
  EXPECT_EQ(Table.MaxId(), 0x31D);
  // Parses into the same table again: were the old contents kept, en-US would count as declared
  // twice. Here the string's 9 exceeds the reserved 4 and wins.
  ASSERT_TRUE(ParseStringTable("language en-US \"English\"\nreserve-ids-to 4\nstring A = 9\n", "t.uni", Table, Error))
      << Error;
  EXPECT_EQ(Table.MaxId(), 9);
}

TEST(StringTable, BuildErrorsNameFileAndLine) {
  const std::string Head = "language en-US \"English\"\n";
  struct Case {
    std::string Text;
    const char *Message;
  } Cases[] = {
      {Head + "string A\n  en-US \"\xF0\x9F\x98\x80\"\n", "t.uni:3: U+1F600 lies outside the basic multilingual plane"},
      {Head + "explicit-ids\nstring A\n", "t.uni:3: string A has no id"},
      {Head + "string A = 5\nstring B = 5\n", "t.uni:3: string id 0x0005 of B is already taken by A"},
      {Head + "string A = 5\nstring B = 4\nstring C\n", "t.uni:4: string id 0x0005 of C is already taken by A"},
      {Head + "string A\nstring A\n", "t.uni:3: string A is defined twice"},
      {Head + "string A\n  en-US \"a\\qb\"\n", "t.uni:3: malformed escape '\\q'"},
      {Head + "string A\n  en-US \"abc\\\"\n", "t.uni:3: text without its closing quote"},
      {Head + "  en-US \"orphan\"\n", "t.uni:2: text for en-US before any string statement"},
      {Head + "string A\n  en-US \"a\" CR\n", "t.uni:3: unexpected 'CR'"},
      {Head + "string A\n  fr-FR \"a\"\n", "t.uni:3: unknown statement or undeclared language 'fr-FR'"},
      {Head + "string A\n  en-US \"a\"\n  en-US \"b\"\n", "t.uni:4: A has a second en-US text"},
      {Head + "string A = 0\n", "t.uni:2: string id '0'"},
      {Head + "reserve-ids-to zz\n", "t.uni:2: expected 'reserve-ids-to ID'"},
      {Head + "string 9A\n", "t.uni:2: string name '9A' is not a C++ identifier"},
      {Head + "string A\n  en-US \"\xC3\"\n", "t.uni:3: invalid UTF-8"},
      {Head + "string A\n  en-US \"\xED\xA0\x80\"\n", "t.uni:3: invalid UTF-8"},
      {"string A\n", "t.uni:0: no language statement"},
  };
  for (const Case &Entry : Cases) {
    StringTable Table;
    std::string Error;
    EXPECT_FALSE(ParseStringTable(Entry.Text, "t.uni", Table, Error)) << Entry.Text;
    // Looks for a part of the message, so a case may leave out the ending. The file and line are
    // included, which catches a right complaint about the wrong line.
    EXPECT_NE(Error.find(Entry.Message), std::string::npos) << Entry.Text << "-> " << Error;
  }
}

}  // namespace
}  // namespace kapu::tools
