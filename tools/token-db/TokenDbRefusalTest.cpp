// Every rule kapu-token-db refuses, each shown by a small manifest and the file:line message.
#include <gtest/gtest.h>

#include <string>

#include "tools/token-db/TokenDatabase.h"

namespace kapu::tokens {
namespace {

// Each case's body is appended to these two lines. A line added here shifts every line number the
// cases expect.
const std::string kPreamble =
    "space gSpace A1AFF049-FDEB-442A-B320-13AB4CB72BBC\n"
    "guid gVendor 8BE4DF61-93CA-11D2-AA0D-00E098032B8C\n";  // lines 1-2

// Name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. Expected is searched for inside the message and may stop early: "needs 0x10"
// matches whatever digits follow.
struct RefusalCase {
  const char *Name;
  std::string Body;  // starts at line 3
  const char *Expected;
};

// With "1," and 2999, plus the last "1" the caller adds, the list holds 3000 bytes, exactly the
// maximum of PcdSku. A count of 0 gives an empty text.
std::string Repeat(const std::string &Line, int Count) {
  std::string Text;
  for (int Index = 0; Index < Count; Index++) {
    Text += Line;
  }
  return Text;
}

// A manifest of N pointer tokens of the given maximum, named PcdBigN.
std::string PointerTokens(int Count, int Maximum, const char *Phase) {
  std::string Text;
  for (int Index = 0; Index < Count; Index++) {
    Text += "token PcdBig" + std::to_string(Index) + " gSpace - " + Phase + " ptr data {1} " + std::to_string(Maximum) +
            " - -\n";
  }
  return Text;
}

class TokenDbRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(TokenDbRefusal, NamesTheFileAndLine) {
  const RefusalCase &Case = GetParam();
  Manifest Manifest;
  Images Images;
  std::string Error;
  // The path only labels the messages; the text is passed in directly, so no such file needs to
  // exist.
  bool Parsed = ParseManifest(kPreamble + Case.Body, "dir/tokens.txt", Manifest, Error);
  // BuildImages runs only on a manifest that parsed, so Error holds the message of whichever stage
  // refused. DefaultTooWide stops in the parser, while NonExAfterEx parses and is refused when the
  // images are built.
  bool Built = Parsed && BuildImages(Manifest, Images, Error);
  EXPECT_FALSE(Built);
  // A slip in a case's text would be refused too; the message shows that the intended rule was the
  // one that fired.
  EXPECT_NE(Error.find(Case.Expected), std::string::npos) << Error;
}

// A case must reach the rule it names without breaking an earlier one, because the first refusal
// ends the work. In PeiFullLengthPastItsHob, 15 * 4000 + 3000 = 63000 bytes of values stay below
// 0xFFE0 (65504) until the 3000 bytes of SKU 1 are added, and PcdDxe gives SKU 1 a value so that
// the rule of SkuMissingInDxe does not apply.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenDbRefusal,
    ::testing::Values(RefusalCase{"NonExAfterEx",
                                  "token PcdA gSpace 0x10 pei uint8 data 0 - - -\n"
                                  "token PcdB gSpace - pei uint8 data 0 - - -\n",
                                  "dir/tokens.txt:4: PcdB has no ex number but follows the ex token PcdA (line 3)"},
                      RefusalCase{"PeiAfterDxe",
                                  "token PcdA gSpace - dxe uint8 data 0 - - -\n"
                                  "token PcdB gSpace - pei uint8 data 0 - - -\n",
                                  "dir/tokens.txt:4: PcdB is a PEI token after the DXE token PcdA (line 3)"},
                      RefusalCase{"DxeNumbersFollowPei",
                                  "token PcdA gSpace - pei uint8 data 0 - - -\n"
                                  "token PcdB gSpace - dxe uint8 data 0 - 1 -\n",
                                  "dir/tokens.txt:4: PcdB must be token 1, but its place makes it token 2"},
                      RefusalCase{"FixedNumberSkipped", "token PcdA gSpace - pei uint8 data 0 - 2 -\n",
                                  "dir/tokens.txt:3: PcdA must be token 2, but its place makes it token 1"},
                      RefusalCase{"DefaultTooWide", "token PcdA gSpace - pei uint16 data 0x10000 - - -\n",
                                  "dir/tokens.txt:3: default 0x10000 does not fit 16 bits"},
                      RefusalCase{"BoolDefault", "token PcdA gSpace - pei bool data 1 - - -\n",
                                  "dir/tokens.txt:3: default '1' does not fit a bool token"},
                      RefusalCase{"PointerDefaultPastMaximum", "token PcdA gSpace - pei ptr data \"abcd\" 4 - -\n",
                                  "dir/tokens.txt:3: default \"abcd\" (5 bytes) does not fit the maximum of 4 bytes"},
                      RefusalCase{"SkuValueTooWide",
                                  "sku 1 Small\n"
                                  "token PcdA gSpace - pei uint8 data 0 - - 1=256\n",
                                  "dir/tokens.txt:4: SKU value 256 does not fit 8 bits"},
                      RefusalCase{"SkuMissingInDxe",
                                  "sku 1 Small\n"
                                  "token PcdA gSpace - pei uint8 data 0 - - 1=2\n"
                                  "token PcdB gSpace - dxe uint8 data 0 - - -\n",
                                  "dir/tokens.txt:3: SKU 1 (Small) has no value in the DXE database"},
                      RefusalCase{"SkuMissingInPei",
                                  "sku 7 Big\n"
                                  "token PcdA gSpace - pei uint8 data 0 - - -\n"
                                  "token PcdB gSpace - dxe uint8 data 0 - - 7=1\n",
                                  "dir/tokens.txt:3: SKU 7 (Big) has no value in the PEI database"},
                      RefusalCase{"UndeclaredSku", "token PcdA gSpace - pei uint8 data 0 - - 3=1\n",
                                  "dir/tokens.txt:3: SKU 3 is not declared"},
                      // 17 pointer tokens of 4000 bytes: 68000 bytes of values pass 0xFFE0.
                      RefusalCase{"PeiDatabasePastItsHob", PointerTokens(17, 4000, "pei"),
                                  "dir/tokens.txt:19: the PEI database needs 0x10"},
                      // The same in DXE is allowed; 300 tokens of 4000 bytes put values past 1 MiB.
                      RefusalCase{"OffsetPastOneMiB", PointerTokens(300, 4000, "dxe"),
                                  "past the 1 MiB a descriptor addresses"},
                      // The working database fits, the SKU records that follow it do not.
                      RefusalCase{"PeiFullLengthPastItsHob",
                                  "sku 1 Small\n" + PointerTokens(15, 4000, "pei") +
                                      "token PcdSku gSpace - pei ptr data {1} 3000 - 1={" + Repeat("1,", 2999) +
                                      "1}\n" + "token PcdDxe gSpace - dxe uint8 data 0 - - 1=1\n",
                                  "dir/tokens.txt:3: the full PEI image (FullLength 0x1"},
                      RefusalCase{"UnknownSpace", "token PcdA gOther - pei uint8 data 0 - - -\n",
                                  "dir/tokens.txt:3: unknown token space 'gOther'"},
                      RefusalCase{"UnknownVendor", "token PcdA gSpace - dxe uint8 variable:V:gNone:0 0 - - -\n",
                                  "dir/tokens.txt:3: unknown vendor GUID 'gNone'"},
                      RefusalCase{"DuplicateEx",
                                  "token PcdA gSpace 0x5 pei uint8 data 0 - - -\n"
                                  "token PcdB gSpace 0x5 pei uint8 data 0 - - -\n",
                                  "dir/tokens.txt:4: ex number 0x5 of gSpace is taken by PcdA (line 3)"},
                      RefusalCase{"MissingField", "token PcdA gSpace - pei uint8 data 0 - -\n",
                                  "dir/tokens.txt:3: a token line has 10 fields"}),
    [](const ::testing::TestParamInfo<RefusalCase> &Info) { return std::string(Info.param.Name); });

// The accepted counterpart of the cases above: a non-ex token, an ex token and a DXE token, in the
// order the rules ask for.
TEST(TokenDbHeader, NamesEveryNumberAndExNumber) {
  Manifest Manifest;
  Images Images;
  std::string Error;
  // PcdC asks for number 3, which is also its place, so the fixed number holds. ASSERT ends the
  // test on a refusal, because the later steps need a parsed manifest.
  ASSERT_TRUE(ParseManifest(kPreamble + "token PcdA gSpace - pei uint8 data 0 - - -\n"
                                        "token PcdB gSpace 0x30004 pei uint16 data 0 - - -\n"
                                        "token PcdC gSpace - dxe uint32 data 0 - 3 -\n",
                            "config/tokens.txt", Manifest, Error))
      << Error;
  ASSERT_TRUE(BuildImages(Manifest, Images, Error)) << Error;
  std::string Header = GenerateTokenHeader(Manifest, Images);
  // Only the last part of config/tokens.txt is expected, so the header does not depend on the
  // directory.
  EXPECT_NE(Header.find("from tokens.txt:"), std::string::npos);
  EXPECT_NE(Header.find("inline constexpr UINTN PcdA = 1;\n"), std::string::npos) << Header;
  // Searching for both lines as one text also checks that the ex constant directly follows the
  // number of its token.
  EXPECT_NE(Header.find("inline constexpr UINTN PcdB = 2;\ninline constexpr UINTN PcdBEx = 0x30004;\n"),
            std::string::npos);
  EXPECT_NE(Header.find("inline constexpr UINTN PcdC = 3;\n"), std::string::npos);
  // PcdA and PcdB are counted; PcdC is a DXE token.
  EXPECT_NE(Header.find("PeiTokenCount = 2;"), std::string::npos);
}

}  // namespace
}  // namespace kapu::tokens
