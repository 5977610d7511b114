// Unicode collation: MetaiMatch patterns, StriColl, case mapping and FAT names.
#include <gtest/gtest.h>

#include <cstring>

#include "Protocol/UnicodeCollation.h"
#include "platform/host/text/Collation.h"

namespace kapuhost {

// Exercises the Unicode collation code against fixed expectations. Pattern matching is checked
// twice per table row, through the host function and through the protocol's function pointer, so
// the two must agree. Comparison, case mapping and FAT name conversion go only through the
// protocol interface, and the two interfaces are told apart by the language lists they report.
EFI_UNICODE_COLLATION_PROTOCOL *Collation2Interface();
EFI_UNICODE_COLLATION_PROTOCOL *Collation1Interface();

namespace {

// Covers the corners of the pattern rules: '*' may match nothing, a set without its ']' matches
// nothing, and a set closes at the first ']', so "[a]]" is the set {a} followed by a literal ']'.
// The long run of 'a' makes a matcher that retries each '*' exhaustively very slow.
TEST(Collation, MetaiMatchTable) {
  struct {
    const char16_t *String, *Pattern;
    bool Match;
  } Cases[] = {
      {u"Shell.EFI", u"*.efi", true},
      {u"shell.efi", u"S?ELL.*", true},
      {u"a.nsh", u"*.efi", false},
      {u"", u"*", true},
      {u"", u"?", false},
      {u"abc", u"abc*", true},
      {u"abc", u"a*b*c", true},
      {u"abxc", u"a*c", true},
      {u"ab", u"a*c", false},
      {u"fs0", u"fs[0-9]", true},
      {u"FS7", u"fs[0-9]", true},
      {u"fsa", u"fs[0-9]", false},
      {u"b", u"[abc]", true},
      {u"D", u"[a-c]", false},
      {u"q", u"[a-cq]", true},
      {u"x", u"[abc", false},
      {u"\x00e9t\x00e9", u"\x00c9T?", true},
      {u"abc", u"ab", false},
      {u"ab", u"abc", false},
      {u"aaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*b", true},
      {u"aaaaaaaaaaaaaaaaaaaa", u"*a*a*a*a*a*a*a*a*a*a*b", false},
      {u"x*y", u"x[*]y", true},
      {u"abc", u"**c", true},
      {u"a]", u"[a]]", true},
  };
  EFI_UNICODE_COLLATION_PROTOCOL *C = Collation2Interface();
  for (auto &Case : Cases) {
    // The pointer difference gives the row index, since a failing pattern is hard to spot
    // otherwise.
    EXPECT_EQ(MetaMatchNoCase(Case.String, Case.Pattern), Case.Match) << "case " << (&Case - Cases);
    EXPECT_EQ(C->MetaiMatch(C, const_cast<CHAR16 *>(Case.String), const_cast<CHAR16 *>(Case.Pattern)),
              Case.Match ? TRUE : FALSE);
  }
}

TEST(Collation, StriCollAndCase) {
  EFI_UNICODE_COLLATION_PROTOCOL *C = Collation2Interface();
  CHAR16 A[] = u"Readme", B[] = u"README", Z[] = u"readmez";
  EXPECT_EQ(C->StriColl(C, A, B), 0);
  EXPECT_LT(C->StriColl(C, A, Z), 0);
  EXPECT_GT(C->StriColl(C, Z, B), 0);
  CHAR16 Mixed[] = u"Mix\x00e9\x0416z";
  C->StrUpr(C, Mixed);
  EXPECT_EQ(std::u16string(Mixed), u"MIX\x00c9\x0416Z");
  C->StrLwr(C, Mixed);
  EXPECT_EQ(std::u16string(Mixed), u"mix\x00e9\x0436z");
  EXPECT_STREQ(C->SupportedLanguages, "en;en-US");
  EXPECT_STREQ(Collation1Interface()->SupportedLanguages, "eng");
}

TEST(Collation, FatNames) {
  EFI_UNICODE_COLLATION_PROTOCOL *C = Collation2Interface();
  char Fat[11];
  std::memset(Fat, ' ', sizeof(Fat));
  CHAR16 Good[] = u"read.me";
  EXPECT_FALSE(C->StrToFat(C, Good, 8, Fat));
  EXPECT_EQ(std::string(Fat, 6), "README");
  // '+' and U+4E2D both turn into '_', and the TRUE result reports that loss. The dropped '.'
  // above does not count as one.
  CHAR16 Lossy[] = u"a+b\x4e2d";
  EXPECT_TRUE(C->StrToFat(C, Lossy, 8, Fat));
  EXPECT_EQ(std::string(Fat, 4), "A_B_");
  CHAR16 Long[] = u"abcdefghij";
  EXPECT_TRUE(C->StrToFat(C, Long, 8, Fat));  // cut short
  char Raw[] = {'K', 'A', 'P', 'U', '\xE9', ' ', ' ', ' '};
  // Eight characters plus the terminator. The padding blanks are expected to survive.
  CHAR16 Text[9];
  C->FatToStr(C, 8, Raw, Text);
  EXPECT_EQ(std::u16string(Text), u"KAPU\x00e9   ");
}

}  // namespace
}  // namespace kapuhost
