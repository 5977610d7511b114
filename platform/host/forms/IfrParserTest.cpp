// The browser's IFR parser: the sample form set read back, and every way a form set is refused
// (the note names the op-code and its offset).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/hii/IfrBuilder.h"
#include "platform/host/forms/IfrFormSet.h"
#include "ui/form-renderer/sample/FormSampleForms.h"

namespace {

using namespace kapuhost::forms;

// A forms package around raw op-codes.
std::vector<uint8_t> Package(std::vector<uint8_t> Ops) {
  // The header is filled in last, when the size is known, and the length includes its four bytes.
  // Only two length bytes are written, so a test package must stay below 64 KiB.
  std::vector<uint8_t> P = {0, 0, 0, 0x02};
  P.insert(P.end(), Ops.begin(), Ops.end());
  P[0] = uint8_t(P.size());
  P[1] = uint8_t(P.size() >> 8);
  return P;
}

// FORM_SET (no class GUID) with GUID 01.., then Ops, then the END of the form set.
std::vector<uint8_t> InFormSet(std::vector<uint8_t> Ops) {
  // This FORM_SET is 23 bytes long, so Ops starts at offset 23 of the op-codes. Offsets in notes
  // do not count the package header.
  std::vector<uint8_t> B = {0x0E, 0x80 | 23, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 0};
  B.insert(B.end(), Ops.begin(), Ops.end());
  B.insert(B.end(), {0x29, 0x02});
  return Package(B);
}

// Six bytes long: what follows it inside InFormSet starts at offset 23 + 6 = 29, the offset many
// expected notes name.
const std::vector<uint8_t> kForm = {0x01, 0x86, 1, 0, 3, 0};  // FORM 1, scope
const std::vector<uint8_t> kEnd = {0x29, 0x02};

// Keeps the op-codes in argument order, so offsets are found by adding up the lengths of the
// parts.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> Parts) {
  std::vector<uint8_t> All;
  for (const auto &P : Parts) All.insert(All.end(), P.begin(), P.end());
  return All;
}

TEST(IfrParser, ReadsTheSampleFormSet) {
  const UINT8 *Raw = gFormSampleForms + 4;  // after the length prefix
  // The package's own 24-bit length serves as the size of the input.
  const size_t Size = Raw[0] | Raw[1] << 8 | Raw[2] << 16;
  IfrFormSet Set;
  std::string Note;
  // A failed ASSERT ends the test here, since the checks below index into the parsed set.
  ASSERT_TRUE(ParseFormSet(Raw, Size, &gFormSampleFormSetGuid, Set, Note)) << Note;
  ASSERT_EQ(Set.ClassGuids.size(), 1u);
  EXPECT_EQ(std::memcmp(&Set.ClassGuids[0], &gHiiPlatformSetupFormSetGuid, 16), 0);
  ASSERT_EQ(Set.VarStores.size(), 1u);
  EXPECT_EQ(Set.VarStores[0].Name, u"FormSampleData");
  EXPECT_EQ(Set.VarStores[0].Size, 64);
  ASSERT_EQ(Set.Forms.size(), 3u);
  EXPECT_TRUE(Set.Forms[2].Modal);
  EXPECT_FALSE(Set.Forms[0].Modal);
  // Form 1: the subtitle and the fourteen entries, in order.
  const uint8_t Codes[] = {0x02, 0x06, 0x07, 0x07, 0x07, 0x05, 0x23, 0x1C, 0x08, 0x1A, 0x1B, 0x03, 0x0C, 0x0F, 0x0D};
  // The count is asserted first because the loop indexes Statements by the length of Codes.
  ASSERT_EQ(Set.Forms[0].Statements.size(), std::size(Codes));
  for (size_t Index = 0; Index < std::size(Codes); Index++)
    EXPECT_EQ(Set.Forms[0].Statements[Index].Code, Codes[Index]);
  const IfrStatement &Order = Set.Forms[0].Statements[6];
  EXPECT_EQ(Order.Options.size(), 4u);
  // The width is the element count times the size of the first option's type, settled once the
  // list's scope has closed.
  EXPECT_EQ(Order.Width, 4);
  const IfrStatement &Mode = Set.Forms[0].Statements[5];
  ASSERT_EQ(Mode.Defaults.size(), 1u);  // the option with the default flag
  EXPECT_EQ(Mode.Defaults[0].Value, 1u);
  EXPECT_EQ(Set.Forms[0].Statements[11].RefreshSeconds, 1);
  // Form 2: the grey and suppressed statements carry their conditions, the count its checks.
  const IfrForm &Two = Set.Forms[1];
  EXPECT_EQ(Two.Statements[2].Conditions.size(), 1u);
  EXPECT_EQ(Two.Statements[2].Conditions[0].Kind, ConditionKind::GrayOut);
  EXPECT_EQ(Two.Statements[3].Conditions[0].Kind, ConditionKind::Suppress);
  // The checks keep their IFR order, so the last of the three can be picked out by its op-code.
  ASSERT_EQ(Two.Statements[4].Checks.size(), 3u);
  EXPECT_EQ(Two.Statements[4].Checks[2].OpCode[0], 0x63);
  EXPECT_EQ(Set.Outside.size(), 1u);  // the FORM_SET op-code; labels are left out
  EXPECT_EQ(Set.Outside[0][0], 0x0E);

  // The banner fixture keeps its banner op-codes outside the statements.
  const UINT8 *Banner = gFormSampleBannerForms + 4;
  // Reusing Set is fine because ParseFormSet empties it first. With nullptr the first form set in
  // the package is taken.
  ASSERT_TRUE(ParseFormSet(Banner, Banner[0] | Banner[1] << 8, nullptr, Set, Note)) << Note;
  // The FORM_SET op-code comes first, so the other recorded op-codes start at index 1. Byte 18
  // follows the two header bytes and the 16-byte GUID, and holds the extension op-code.
  EXPECT_EQ(Set.Outside.size(), 5u);
  EXPECT_EQ(Set.Outside[1][18], EFI_IFR_EXTEND_OP_BANNER);
}

TEST(IfrParser, ExpressionsOverQuestionValues) {
  // (Q1 > 3) AND NOT (Q1 == Q2), with Q1 = 5 and Q2 = 5 or 6; an undefined question is false.
  IfrFormSet Set;
  std::string Note;
  // Inside the SUPPRESS_IF the stack depth goes 1, 2, 1 for Q1, 3 and GREATER_THAN, then 2 for the
  // comparison of Q1 with Q2, 2 after NOT and 1 after AND. The text statement that follows ends
  // the expression. The two ENDs here close the condition and the form; InFormSet adds the one for
  // the form set.
  auto Bytes = InFormSet(Join({kForm,
                               {0x0A, 0x82, 0x40, 0x04, 1,    0,    0x42, 0x03, 3, 0x31, 0x02, 0x13, 0x06, 1, 0,
                                2,    0,    0x17, 0x02, 0x15, 0x02, 0x03, 0x08, 1, 0,    2,    0,    0,    0},
                               kEnd,
                               kEnd}));
  ASSERT_TRUE(ParseFormSet(Bytes.data(), Bytes.size(), nullptr, Set, Note)) << Note;
  ASSERT_EQ(Set.Expressions.size(), 1u);
  // With 5 and 6, 5 > 3 holds and 5 == 6 does not, so the result is true. With 3 and 6, 3 > 3
  // already fails. Defined = false makes the reader return undefined values, which gives false
  // although the numbers alone would give true.
  struct Case {
    uint64_t Q1, Q2;
    bool Defined, Expected;
  } Cases[] = {{5, 5, true, false}, {5, 6, true, true}, {3, 6, true, false}, {5, 6, false, false}};
  for (const Case &C : Cases) {
    // The lambda captures nothing, so it converts to the plain function pointer EvaluateCondition
    // takes; the case reaches it through Context.
    auto Read = [](void *Context, uint16_t Id) -> IfrValue {
      const Case &K = *static_cast<const Case *>(Context);
      if (!K.Defined) return {};
      return {IfrValue::Numeric, Id == 1 ? K.Q1 : K.Q2};
    };
    // Context is a non-const pointer, hence the cast; the reader only reads through it.
    EXPECT_EQ(EvaluateCondition(Set.Expressions[0], Read, const_cast<Case *>(&C)), C.Expected) << C.Q1 << " " << C.Q2;
  }
}

TEST(IfrParser, RefusesWhatItCannotShowWithTheOpCodeAndOffset) {
  // Note is a piece of the expected text, not the whole of it. Its offsets follow from the part
  // lengths: the question beyond its varstore starts at 23 + 24 + 6 = 53, and the END after the
  // two-value condition at 29 + 2 + 2 + 2 = 35.
  struct Case {
    const char *Name;
    std::vector<uint8_t> Bytes;
    const char *Note;
  } Cases[] = {
      {"unknown op-code", InFormSet(Join({kForm, {0x4B, 0x02}, kEnd})), "op-code 0x4B at offset 29"},
      {"varstore of another kind", InFormSet({0x26, 0x1B}), "op-code 0x26 at offset 23"},
      {"length past the end", InFormSet(Join({kForm, {0x03, 0x7F}})), "length does not fit: op-code 0x03 at offset 29"},
      {"length below 2", InFormSet(Join({kForm, {0x03, 0x01}})), "op-code 0x03 at offset 29"},
      {"too short for its fields", InFormSet(Join({kForm, {0x06, 0x05, 0, 0, 0}, kEnd})),
       "too short for its fields: op-code 0x06 at offset 29"},
      {"class GUIDs beyond the op-code",
       Package({0x0E, 0x80 | 23, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 3, 0x29, 0x02}),
       "class GUIDs: op-code 0x0E at offset 0"},
      {"scope left open", InFormSet(kForm), "scope left open"},
      {"END without a scope", Package({0x29, 0x02}), "END without an open scope: op-code 0x29 at offset 0"},
      {"statement outside a form", InFormSet({0x03, 0x08, 1, 0, 0, 0, 0, 0}),
       "outside a FORM: op-code 0x03 at offset 23"},
      {"expression outside a condition", InFormSet(Join({kForm, {0x46, 0x02}, kEnd})), "outside a condition"},
      {"condition leaving two values", InFormSet(Join({kForm, {0x0A, 0x82, 0x46, 0x02, 0x47, 0x02, 0x29, 0x02}, kEnd})),
       "does not leave one value: op-code 0x29 at offset 35"},
      {"operator without operands", InFormSet(Join({kForm, {0x0A, 0x82, 0x46, 0x02, 0x15, 0x02}})),
       "without its operands"},
      {"check outside a question", InFormSet(Join({kForm, {0x11, 0x84, 1, 0, 0x46, 0x02, 0x29, 0x02}, kEnd})),
       "check outside a question's scope"},
      {"question beyond its varstore",
       InFormSet(Join({{0x24, 24, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 1, 0x10, 2, 0, 'V', 0},
                       kForm,
                       {0x07, 17, 1, 0, 2, 0, 3, 0, 1, 0x10, 2, 0, 0, 0x00, 0, 0, 0},
                       kEnd})),
       "beyond its varstore: op-code 0x07 at offset 53"},
      {"undeclared varstore", InFormSet(Join({kForm, {0x06, 14, 1, 0, 2, 0, 3, 0, 5, 0, 0, 0, 0, 0}, kEnd})),
       "undeclared varstore"},
      {"REF of an unknown length", InFormSet(Join({kForm, {0x0F, 16, 1, 0, 2, 0, 3, 0, 0, 0, 0, 0, 0, 2, 0, 0}, kEnd})),
       "REF of a length"},
      {"option outside a one-of", InFormSet(Join({kForm, {0x09, 0x07, 1, 0, 0, 0, 5}, kEnd})), "option outside"},
  };
  for (const Case &C : Cases) {
    // A fresh set and note for each case, so text from an earlier refusal cannot satisfy the
    // search.
    IfrFormSet Set;
    std::string Note;
    EXPECT_FALSE(ParseFormSet(C.Bytes.data(), C.Bytes.size(), nullptr, Set, Note)) << C.Name;
    EXPECT_NE(Note.find(C.Note), std::string::npos) << C.Name << ": " << Note;
    // A refusal in the middle of a form must not leave the forms read so far in the set.
    EXPECT_TRUE(Set.Forms.empty()) << C.Name;
  }
  // The GUID asked for must be there.
  auto Good = InFormSet(Join({kForm, kEnd}));
  IfrFormSet Set;
  std::string Note;
  EXPECT_TRUE(ParseFormSet(Good.data(), Good.size(), nullptr, Set, Note)) << Note;
  // Differs from the form set's GUID in its first field, 2 against 1.
  const EFI_GUID Other = {2, 0, 0, {}};
  // The package is well formed, so the walk reaches its end without keeping anything and fails
  // only there. That is why the note is compared whole and names no op-code or offset.
  EXPECT_FALSE(ParseFormSet(Good.data(), Good.size(), &Other, Set, Note));
  EXPECT_EQ(Note, "no such form set in the package");
}

}  // namespace
