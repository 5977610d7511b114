// comp through the runner over a folder volume: blocks of differing bytes, the options, and the
// files' ends.
#include "shell/commands/script-files-config-network/level2/FileCommandsTestSupport.h"

namespace filecommandstest {
namespace {

using CompCommandTest = FileCommandsTest;

// One run of comp on files a and b; Why names the case when a check fails.
struct CompCase {
  const char *Why;
  std::string First;
  std::string Second;
  std::u16string Line;
  std::string Output;
  std::u16string LastError;
};

TEST_F(CompCommandTest, ShowsEachDifferenceAsABlockFromBothFiles) {
  const std::string Ten = "0123456789";
  // In the case with "01234x", the sixth byte differs and the second file ends right after it. The
  // first file's block goes on to fill with "5678", which triggers the output, and the short block
  // is marked <EOF>. The first file's "9" is then not reported, since the second file has ended.
  // With -s 100 the size becomes 20; the ten equal leading bytes after the first pair are dropped,
  // so block 2 starts at 1 + 10 = 0xB.
  const CompCase Cases[] = {
      {"equal files", Ten, Ten, u"comp a b", "[no differences encountered]\r\n", u"0x0"},
      {"two empty files", "", "", u"comp a b", "[no differences encountered]\r\n", u"0x0"},
      {"the first byte differs: offsets count from 1, four bytes a block", Ten, "x123456789", u"comp a b",
       "Difference # 1:\r\n"
       "File1: a\r\n  00000001: 30 31 32 33    *0123*\r\n"
       "File2: b\r\n  00000001: 78 31 32 33    *x123*\r\n"
       "[difference(s) encountered] \r\n",
       u"0x1B"},
      {"two differences, and -n 1 stops after the first", Ten, "0x2345678y", u"comp -n 1 a b",
       "Difference # 1:\r\n"
       "File1: a\r\n  00000002: 31 32 33 34    *1234*\r\n"
       "File2: b\r\n  00000002: 78 32 33 34    *x234*\r\n"
       "[difference(s) encountered] \r\n",
       u"0x1B"},
      {"a difference running into the shorter file's end", Ten, "01234x", u"comp a b",
       "Difference # 1:\r\n"
       "File1: a\r\n  00000006: 35 36 37 38    *5678*\r\n"
       "File2: b\r\n  00000006: 78 <EOF>    *x*\r\n"
       "[difference(s) encountered] \r\n",
       u"0x1B"},
      {"a block size above the larger file's size becomes that size", Ten, std::string("x123456789") + Ten,
       u"comp -s 100 a b",
       "Difference # 1:\r\n"
       "File1: a\r\n  00000001: 30 31 32 33 34 35 36 37 38 39 <EOF>    *0123456789*\r\n"
       "File2: b\r\n  00000001: 78 31 32 33 34 35 36 37 38 39 30 31 32 33 34 35 36 37 38 39    "
       "*x1234567890123456789*\r\n"
       // The longer file's last ten bytes, which the shorter one lacks.
       "Difference # 2:\r\n"
       "File1: a\r\n  0000000B: <EOF>    **\r\n"
       "File2: b\r\n  0000000B: 30 31 32 33 34 35 36 37 38 39 <EOF>    *0123456789*\r\n"
       "[difference(s) encountered] \r\n",
       u"0x1B"},
      {"bytes outside 0x20-0x7E show as dots",
       std::string("\x01\x7F"
                   "ab",
                   4),
       "zzab", u"comp -s 2 a b",
       "Difference # 1:\r\n"
       "File1: a\r\n  00000001: 01 7F    *..*\r\n"
       "File2: b\r\n  00000001: 7A 7A    *zz*\r\n"
       "[difference(s) encountered] \r\n",
       u"0x1B"},
  };
  for (const CompCase &Case : Cases) {
    SCOPED_TRACE(Case.Why);
    // Each case overwrites both files, so no case depends on the one before.
    Bed.WriteHostFile("a", Case.First);
    Bed.WriteHostFile("b", Case.Second);
    Check({{Case.Line, Case.Output, Case.LastError}});
  }
}

TEST_F(CompCommandTest, AllReportsEveryBlockPastTwoHundredAndFiftySix) {
  // 300 single-byte differences, each followed by equal bytes.
  std::string First, Second;
  // Each group is six bytes long. With -s 1 a block is just the differing byte, after which comp
  // waits for an equal pair; the first dash provides it, so the next group counts as a new
  // difference.
  for (int Index = 0; Index < 300; Index++) {
    First += "a-----";
    Second += "b-----";
  }
  Bed.WriteHostFile("a", First);
  Bed.WriteHostFile("b", Second);
  // More lines than the screen holds: the listing goes to a file.
  RunWithoutLeak(u"comp -n all -s 1 a b >a out.txt");
  const std::string Output = Bed.HostFile("out.txt");
  // Together these two checks pin the count at exactly 300.
  EXPECT_NE(Output.find("Difference # 300:\r\n"), std::string::npos);
  EXPECT_EQ(Output.find("Difference # 301:"), std::string::npos);
  // 1 + 299 * 6 is 1795, or 0x703, and 61 is the "a" of the first file.
  EXPECT_NE(Output.find("  00000703: 61"), std::string::npos) << "the 300th difference lies at offset 1 + 299 * 6";
  EXPECT_EQ(LastError(), u"0x1B");
  // Without -n the default limit applies: the same files stop after ten blocks.
  RunWithoutLeak(u"comp -s 1 a b >a out.txt");
  EXPECT_NE(Bed.HostFile("out.txt").find("Difference # 10:\r\n"), std::string::npos);
  EXPECT_EQ(Bed.HostFile("out.txt").find("Difference # 11:"), std::string::npos);
}

TEST_F(CompCommandTest, BadNamesAndOptionsAreReported) {
  // Only a exists, so the rows about options compare it with itself and can fail only because of
  // the option.
  Bed.WriteHostFile("a", "abc");
  // The rows with two missing names and with two bad values expect two messages each: comp goes on
  // checking after the first failure. The last row shows that "all" is accepted for -n only; for
  // -s it is read as a number and refused.
  Check({
      {u"comp a", "comp: Too few arguments.\r\n", u"0x2"},
      {u"comp a b c", "comp: Too many arguments.\r\n", u"0x2"},
      {u"comp -x a a", "comp: Unknown flag - '-x'\r\n", u"0x2"},
      {u"comp a nosuch", "comp: File not found - 'nosuch'\r\n", u"0xE"},
      {u"comp nope nosuch", "comp: File not found - 'nope'\r\ncomp: File not found - 'nosuch'\r\n", u"0xE"},
      {u"comp -n 0 a a", "comp: Bad value - '0' for flag - '-n'\r\n", u"0x2"},
      {u"comp -n x -s 0 a a", "comp: Bad value - 'x' for flag - '-n'\r\ncomp: Bad value - '0' for flag - '-s'\r\n",
       u"0x2"},
      {u"comp -s all a a", "comp: Bad value - 'all' for flag - '-s'\r\n", u"0x2"},
  });
}

}  // namespace
}  // namespace filecommandstest
