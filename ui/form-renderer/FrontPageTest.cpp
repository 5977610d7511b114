// The front page (its banner in place of the title box, Esc ignored) and the help column's pages.
#include <gtest/gtest.h>

#include "FormPainterTestBed.h"

namespace formpaintertest {
namespace {

const std::map<EFI_STRING_ID, std::u16string> kStrings = {
    {1, u"Title"},        {2, u"Continue"}, {3, u"Left banner"}, {4, u"Centre banner"},
    {5, u"Right banner"}, {6, u"Bottom"},   {7, u"Stray"},
};

const EFI_GUID kFrontPage = {0x9E0C30BC, 0x3F06, 0x4BA6, {0x82, 0x88, 0x09, 0x17, 0x9B, 0x85, 0x5D, 0xBE}};
const EFI_GUID kOther = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};

enum class Marker {
  ClassGuid,
  FormSetGuid,
  SubClass,
  None,
  AfterBanner
};

class FrontPage : public ::testing::TestWithParam<Marker> {};

TEST_P(FrontPage, ShowsTheBannerOnlyAfterItsMarker) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  switch (GetParam()) {
    case Marker::ClassGuid:
      Form.AddOutside(Ifr::FormSet(kOther, 1, 0, {kOther, kFrontPage}));
      break;
    case Marker::FormSetGuid:
      Form.AddOutside(Ifr::FormSet(kFrontPage, 1, 0, {}));
      break;
    case Marker::SubClass:
      Form.AddOutside(Ifr::FormSet(kOther, 1, 0, {kOther}));
      Form.AddOutside(Ifr::SubClass(2));
      break;
    default:
      Form.AddOutside(Ifr::FormSet(kOther, 1, 0, {kOther}));
      break;
  }
  Form.AddOutside(Ifr::Banner(3, 1, 0));
  Form.AddOutside(Ifr::Banner(4, 2, 1));
  Form.AddOutside(Ifr::Banner(5, 3, 2));
  Form.AddOutside(Ifr::Banner(6, 5, 0));
  Form.AddOutside(Ifr::Banner(7, 6, 0));  // no such line: skipped
  Form.AddOutside(Ifr::Banner(7, 0, 3));  // no such alignment: skipped
  if (GetParam() == Marker::AfterBanner) {
    Form.AddOutside(Ifr::SubClass(2));
  }
  Form.Add(Ifr::Action(1, 2, 0));
  InputRecord Result = Bed.Show(Form, "{ESC}{ENTER}");
  bool Front = GetParam() != Marker::None;
  if (!Front) {
    EXPECT_EQ(Result.Input.Action, FORM_ACTION_FORM_EXIT);
    EXPECT_EQ(Bed.Text(0, 0, 1), u"┌");
    EXPECT_EQ(Bed.RowOf(u"Left banner"), -1);
    return;
  }
  // Esc does nothing on the front page; Enter chooses the action.
  EXPECT_EQ(Result.Input.Action, 0u) << Bed.Dump();
  EXPECT_NE(Result.Input.SelectedStatement, nullptr);
  EXPECT_EQ(Bed.Find(0, u"┌"), -1);
  if (GetParam() == Marker::AfterBanner) {
    // The marker came after the banner op-codes: a front page, but an empty banner.
    EXPECT_EQ(Bed.RowOf(u"Left banner"), -1) << Bed.Dump();
    return;
  }
  EXPECT_EQ(Bed.Find(1, u"Left banner"), 1) << Bed.Dump();
  EXPECT_EQ(Bed.Find(2, u"Centre banner"), 26);
  EXPECT_EQ(Bed.Find(3, u"Right banner"), 53);
  EXPECT_EQ(Bed.Find(5, u"Bottom"), 1);
  EXPECT_EQ(Bed.RowOf(u"Stray"), -1);
  EXPECT_EQ(Bed.AttributeAt(1, 1), 0x71);
  EXPECT_EQ(Bed.Find(7, u"Continue"), 3);  // statements from the banner's end on
  EXPECT_EQ(Bed.RowOf(u"Esc=Exit"), -1);
}

INSTANTIATE_TEST_SUITE_P(Markers, FrontPage,
                         ::testing::Values(Marker::ClassGuid, Marker::FormSetGuid, Marker::SubClass, Marker::None,
                                           Marker::AfterBanner));

TEST(FrontPageOpCodes, ShortOpCodesAreReadOnlyAsFarAsTheyGo) {
  PainterBed Bed({.Strings = kStrings});
  TestForm Form(Bed, 1);
  // A form set claiming three class GUIDs but carrying one, and a banner cut short.
  Bytes FormSet = Ifr::FormSet(kOther, 1, 0, {kOther});
  FormSet[22] = 3;
  Form.AddOutside(FormSet);
  Bytes Banner = Ifr::Banner(3, 1, 0);
  Banner.resize(21);
  Banner[1] = 21;
  Form.AddOutside(Banner);
  Bytes Check = Ifr::CheckBox(1, 2, 0);
  Form.Add(Check, EFI_IFR_TYPE_BOOLEAN, 0);
  Bytes Cut = Ifr::Text(2, 0);
  Cut.resize(4);
  Cut[1] = 4;  // a TEXT without its help and second text
  Form.Add(Cut);
  InputRecord Result = Bed.Show(Form, "{DOWN}{ESC}");
  EXPECT_EQ(Result.Status, EFI_SUCCESS);
  EXPECT_EQ(Bed.Text(0, 0, 1), u"┌");  // an ordinary form
  EXPECT_EQ(Bed.Find(5, u"Continue"), 3) << Bed.Dump();
}

std::u16string Lines(int Count) {
  std::u16string Text;
  for (int Index = 0; Index < Count; Index++) {
    Text += u"line" + std::u16string(1, char16_t(u'A' + Index % 26)) + u"\n";
  }
  return Text;
}

struct PageCase {
  int Lines;
  const char *Keys;
  const char16_t *First;  // the text on the help column's first row
  bool MoreUp, MoreDown;
};

class HelpPages : public ::testing::TestWithParam<PageCase> {};

// Fifteen option rows: pages of 14, 13 ... lines with the markers.
TEST_P(HelpPages, PageWithDAndU) {
  const PageCase &Case = GetParam();
  std::map<EFI_STRING_ID, std::u16string> Strings = kStrings;
  Strings[8] = Lines(Case.Lines);
  PainterBed Bed({.Strings = Strings});
  TestForm Form(Bed, 1);
  Form.Add(Ifr::CheckBox(1, 2, 8), EFI_IFR_TYPE_BOOLEAN, 0);
  kapuhost::testing::HostFolder Folder("painter-help");
  std::string Path = (Folder.Path / "help.txt").string();
  Bed.Show(Form, std::string(Case.Keys) + "{DUMP " + Path + "}{ESC}");
  std::string Screen = Folder.Read("help.txt");
  std::vector<std::string> Rows;
  for (size_t Start = 0, End; (End = Screen.find('\n', Start)) != std::string::npos; Start = End + 1) {
    Rows.push_back(Screen.substr(Start, End - Start));
  }
  ASSERT_GE(Rows.size(), 20u);
  std::string First(Case.First, Case.First + std::u16string(Case.First).size());
  EXPECT_NE(Rows[4].find(First), std::string::npos) << Screen;
  EXPECT_EQ(Rows[4].find("More (U/u)") != std::string::npos, Case.MoreUp) << Screen;
  EXPECT_EQ(Rows[18].find("More (D/d)") != std::string::npos, Case.MoreDown) << Screen;
  if (Case.MoreDown) {
    EXPECT_EQ(Rows[18].find("More (D/d)"), 69u);  // ends at column 78 (no wide characters before it)
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HelpPages,
    ::testing::Values(PageCase{15, "", u"lineA", false, false}, PageCase{16, "", u"lineA", false, true},
                      PageCase{16, "d", u"More (U/u)", true, false}, PageCase{16, "dd", u"More (U/u)", true, false},
                      PageCase{16, "du", u"lineA", false, true}, PageCase{40, "d", u"More (U/u)", true, true},
                      PageCase{40, "ddd", u"More (U/u)", true, false}));

}  // namespace
}  // namespace formpaintertest
