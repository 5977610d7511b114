/*
 * Checks that the form-set writer produces the right bytes and refuses malformed form sets. Decode
 * walks a run of op-codes by their own length and scope bits, and the tests compare the resulting
 * list with tables of code and length, then read single fields at fixed offsets inside an op-code.
 * One test takes the finished sample package, another a writer filled at compile time. The rule
 * test instead drives writers at run time, where a broken rule leaves its text in Error rather
 * than stopping the compile.
 */
#include <gtest/gtest.h>

#include <vector>

#include "library/hii/IfrBuilder.h"
#include "library/hii/IfrSampleForms.h"

namespace {

// Built byte by byte because op-codes have odd lengths and their fields can fall on any address.
// Bytes 0x34, 0x12 give 0x1234.
uint16_t Le16(const UINT8 *Data) { return uint16_t(Data[0] | Data[1] << 8); }
// The upper half is widened to uint32_t before the shift; as a promoted int, a value such as
// 0x9303 shifted by 16 would not fit.
uint32_t Le32(const UINT8 *Data) { return uint32_t(Le16(Data)) | uint32_t(Le16(Data + 2)) << 16; }

// One decoded op-code. Length counts the two header bytes too, and Bytes points into the decoded
// buffer at the op-code byte, so that buffer must outlive the list.
struct Op {
  UINT8 Code;
  UINT8 Length;
  bool Scope;
  unsigned Depth;  // scopes open around it
  const UINT8 *Bytes;
};

// Splits op-codes by their length fields and tracks scopes the way a form browser does.
std::vector<Op> Decode(const UINT8 *Data, size_t Size) {
  std::vector<Op> Ops;
  unsigned Depth = 0;
  size_t Offset = 0;
  // Two bytes are the smallest header that can be read; a single leftover byte ends the loop and
  // shows up in the offset check below.
  while (Offset + 2 <= Size) {
    // The second header byte packs the length in its low 7 bits and the scope flag in bit 7: 0xA7
    // is a length of 39 with a scope opened.
    Op Entry{Data[Offset], UINT8(Data[Offset + 1] & 0x7F), (Data[Offset + 1] & 0x80) != 0, 0, Data + Offset};
    EXPECT_GE(Entry.Length, 2) << "at " << Offset;
    // EXPECT only records a failure, so the loop must stop itself here: a length of 0 would never
    // advance, and one past the end would let later field reads leave the buffer.
    if (Entry.Length < 2 || Offset + Entry.Length > Size) {
      break;
    }
    // The depth drops before it is recorded, so an END carries the same depth as the op-code that
    // opened its scope: a FORM at depth 1 has its END at depth 1.
    if (Entry.Code == EFI_IFR_END_OP) {
      EXPECT_GT(Depth, 0u);
      Depth--;
    }
    Entry.Depth = Depth;
    if (Entry.Scope) {
      Depth++;
    }
    Ops.push_back(Entry);
    Offset += Entry.Length;
  }
  // Holds only when the op-codes fill the buffer exactly, with no gap, overlap or cut-off tail.
  EXPECT_EQ(Offset, Size);
  EXPECT_EQ(Depth, 0u);
  return Ops;
}

TEST(IfrBuilder, SampleFormSetDecodesOpCodeByOpCode) {
  // Fatal on purpose: the size minus 8 is passed to Decode below and would wrap for a smaller
  // package.
  ASSERT_GT(gIfrSampleFormPackageSize, 8u);
  EXPECT_EQ(Le32(gIfrSampleFormPackage), gIfrSampleFormPackageSize);
  // The package header read as one 32-bit value: the low 24 bits are the length, the top byte the
  // type. That length leaves out the 4-byte prefix, hence the size minus 4.
  const uint32_t Header = Le32(gIfrSampleFormPackage + 4);
  EXPECT_EQ(Header >> 24, 0x02u);
  EXPECT_EQ(Header & 0xFFFFFF, gIfrSampleFormPackageSize - 4);
  // Op-codes start after the 4-byte prefix and the 4-byte package header.
  std::vector<Op> Ops = Decode(gIfrSampleFormPackage + 8, gIfrSampleFormPackageSize - 8);

  // Lengths follow from the layouts: FORM_SET is 23 + 16 for one class GUID, VARSTORE is 22 + 12
  // characters + a terminator = 35, a two-byte NUMERIC is 14 + 3 * 2 = 20, and a one-byte ONE_OF
  // is 14 + 3 = 17.
  struct Expected {
    UINT8 Code;
    UINT8 Length;
    bool Scope;
    unsigned Depth;
  } Table[] = {
      {EFI_IFR_FORM_SET_OP, 39, true, 0},      {EFI_IFR_VARSTORE_OP, 35, false, 1},
      {EFI_IFR_DEFAULTSTORE_OP, 6, false, 1},  {EFI_IFR_FORM_OP, 6, true, 1},
      {EFI_IFR_SUBTITLE_OP, 7, false, 2},      {EFI_IFR_CHECKBOX_OP, 14, true, 2},
      {EFI_IFR_DEFAULT_OP, 6, false, 3},       {EFI_IFR_END_OP, 2, false, 2},
      {EFI_IFR_NUMERIC_OP, 20, false, 2},      {EFI_IFR_ONE_OF_OP, 17, true, 2},
      {EFI_IFR_ONE_OF_OPTION_OP, 7, false, 3}, {EFI_IFR_ONE_OF_OPTION_OP, 7, false, 3},
      {EFI_IFR_END_OP, 2, false, 2},           {EFI_IFR_STRING_OP, 16, false, 2},
      {EFI_IFR_REF_OP, 15, false, 2},          {EFI_IFR_GUID_OP, 21, false, 2},
      {EFI_IFR_GUID_OP, 21, false, 2},         {EFI_IFR_END_OP, 2, false, 1},
      {EFI_IFR_FORM_OP, 6, true, 1},           {EFI_IFR_TEXT_OP, 8, false, 2},
      {EFI_IFR_ACTION_OP, 15, false, 2},       {EFI_IFR_END_OP, 2, false, 1},
      {EFI_IFR_END_OP, 2, false, 0},
  };
  // Must be fatal, since the loop and the field checks below index Ops by position.
  ASSERT_EQ(Ops.size(), std::size(Table));
  for (size_t Index = 0; Index < Ops.size(); Index++) {
    SCOPED_TRACE(Index);
    EXPECT_EQ(Ops[Index].Code, Table[Index].Code);
    EXPECT_EQ(Ops[Index].Length, Table[Index].Length);
    EXPECT_EQ(Ops[Index].Scope, Table[Index].Scope);
    EXPECT_EQ(Ops[Index].Depth, Table[Index].Depth);
  }

  // Fields of the op-codes, at their layout offsets.
  const UINT8 *FormSet = Ops[0].Bytes;
  // The GUID follows the two header bytes, so its first field sits at 2 and the title at 2 + 16 =
  // 18.
  EXPECT_EQ(Le32(FormSet + 2), 0x3D4C2B1Au);
  EXPECT_EQ(Le16(FormSet + 18), 0x0002);  // title
  EXPECT_EQ(Le16(FormSet + 20), 0x0003);  // help
  EXPECT_EQ(FormSet[22], 1);              // one class GUID
  EXPECT_EQ(Le32(FormSet + 23), 0x93039971u);
  const UINT8 *VarStore = Ops[1].Bytes;
  EXPECT_EQ(Le16(VarStore + 18), 0x1000);
  EXPECT_EQ(Le16(VarStore + 20), sizeof(IFR_SAMPLE_CONFIG));
  // Reads up to a zero byte, so this also depends on the terminator written after the name.
  EXPECT_STREQ(reinterpret_cast<const char *>(VarStore + 22), "SampleConfig");
  const UINT8 *Form = Ops[3].Bytes;
  EXPECT_EQ(Le16(Form + 2), 1);
  EXPECT_EQ(Le16(Form + 4), 0x0005);
  const UINT8 *CheckBox = Ops[5].Bytes;
  // Questions share a 13-byte start: header, prompt at 2, help at 4, question id at 6, varstore at
  // 8, offset at 10, question flags at 12. What is particular to a question kind begins at 13.
  EXPECT_EQ(Le16(CheckBox + 2), 0x0007);                                 // prompt
  EXPECT_EQ(Le16(CheckBox + 6), 0x0100);                                 // question id
  EXPECT_EQ(Le16(CheckBox + 8), 0x1000);                                 // varstore
  EXPECT_EQ(Le16(CheckBox + 10), offsetof(IFR_SAMPLE_CONFIG, Enabled));  // offset
  const UINT8 *Default = Ops[6].Bytes;
  EXPECT_EQ(Le16(Default + 2), EFI_HII_DEFAULT_CLASS_STANDARD);
  EXPECT_EQ(Default[4], EFI_IFR_TYPE_BOOLEAN);
  EXPECT_EQ(Default[5], 1);
  const UINT8 *Numeric = Ops[8].Bytes;
  // Two flag bytes sit side by side: 12 belongs to the question, 13 to the numeric itself. The
  // size bits in the latter make minimum, maximum and step two bytes each, at 14, 16 and 18.
  EXPECT_EQ(Numeric[12], EFI_IFR_FLAG_RESET_REQUIRED);
  EXPECT_EQ(Numeric[13], EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC);
  EXPECT_EQ(Le16(Numeric + 14), 1);
  EXPECT_EQ(Le16(Numeric + 16), 600);
  EXPECT_EQ(Le16(Numeric + 18), 1);
  // Index 11 is the second option of the ONE_OF. Its value is one byte at 6, as its type says.
  const UINT8 *Option = Ops[11].Bytes;
  EXPECT_EQ(Le16(Option + 2), 0x000E);
  EXPECT_EQ(Option[5], EFI_IFR_TYPE_NUM_SIZE_8);
  EXPECT_EQ(Option[6], 1);
  const UINT8 *String = Ops[13].Bytes;
  EXPECT_EQ(String[13], 1);                // minimum
  EXPECT_EQ(String[14], 16);               // maximum
  EXPECT_EQ(Le16(Ops[14].Bytes + 13), 2);  // REF target form
  const UINT8 *Label = Ops[16].Bytes;
  // The extension GUID fills bytes 2 to 17, so the extension's own op-code is at 18 and the label
  // number at 19.
  EXPECT_EQ(Le32(Label + 2), 0x0F0B1735u);
  EXPECT_EQ(Label[18], EFI_IFR_EXTEND_OP_LABEL);
  EXPECT_EQ(Le16(Label + 19), EFI_IFR_LABEL_END);
  EXPECT_EQ(Ops[20].Bytes[12], EFI_IFR_FLAG_CALLBACK);  // action question flags
}

// The rules that stop a compile, checked here at run time where they record their text.
TEST(IfrBuilder, RulesNameWhatIsWrong) {
  const EFI_GUID Guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  using Writer = kapu::ifr::IfrWriter<256>;
  // Rule is a fragment to be found in Error, not the whole text. Write is a plain function
  // pointer, so the lambdas can't capture and get the GUID as an argument.
  struct Case {
    const char *Rule;
    void (*Write)(Writer &, const EFI_GUID &);
  } Cases[] = {
      {"END without an open scope", [](Writer &W, const EFI_GUID &) { W.End(); }},
      {"FORM must be directly inside a FORM_SET", [](Writer &W, const EFI_GUID &) { W.Form(1, 1); }},
      {"a scope is left open", [](Writer &W, const EFI_GUID &G) { W.FormSet(G, 1, 2, G); }},
      {"statements and questions must be inside a FORM",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         // The open FORM_SET is not enough: the search for an enclosing FORM finds none.
         W.CheckBox({1, 2, 3, 0, 0, 0}, 0);
       }},
      {"ONE_OF_OPTION must be directly inside",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         W.OneOfOption(1, 0, EFI_IFR_TYPE_NUM_SIZE_8, 0);
       }},
      {"DEFAULT must be directly inside a question's scope",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         W.Default(0, EFI_IFR_TYPE_BOOLEAN, 1);
       }},
      {"form ids must be unique",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         // Closing the first form brings the FORM_SET back to the top, so the second call passes
         // the nesting check and fails on its id alone.
         W.End();
         W.Form(1, 2);
       }},
      {"question ids must be unique",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         W.Text(1, 2, 0);
         // Different kinds of question share one list of ids, so the REF below clashes with this
         // ACTION. The TEXT before them takes no id.
         W.Action({1, 2, 7, 0, 0, 0}, 0);
         W.Ref({1, 2, 7, 0, 0, 0}, 1);
       }},
      {"question uses an undeclared varstore",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         W.CheckBox({1, 2, 3, 0x1000, 0, 0}, 0);
       }},
      {"question reaches beyond its varstore",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.VarStore(G, 0x1000, 2, "V");
         W.Form(1, 1);
         // Offset 1 plus a width of 2 ends at byte 3 of a 2-byte varstore.
         W.Numeric({1, 2, 3, 0x1000, 1, 0}, EFI_IFR_NUMERIC_SIZE_2, 0, 10, 1);
       }},
      {"limit wider than the value size",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         // With no display bits set the limits are signed, so a one-byte maximum must stay below
         // 128.
         W.Numeric({1, 2, 3, 0, 0, 0}, EFI_IFR_NUMERIC_SIZE_1, 0, 300, 1);
       }},
      {"op-code longer than 127 bytes",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         const UINT8 Data[120] = {};
         // 18 bytes of header and GUID plus 120 of data make 138, more than the 7-bit length can
         // hold.
         W.GuidOp(G, Data, sizeof(Data));
       }},
      {"expression op-codes belong at the start of a condition's scope",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         W.True();
       }},
      {"expression op-codes belong at the start of a condition's scope",  // after a statement
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         W.SuppressIf();
         W.True();
         // Any statement ends the condition's expression, so the constant after it comes too late.
         W.Text(1, 2, 0);
         W.False();
       }},
      {"an expression operator lacks its operands",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         W.GrayOutIf();
         W.True();
         // One value has been left so far and AND takes two.
         W.And();
       }},
      {"a condition's expression must leave exactly one value",  // two values
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         W.DisableIf();
         W.True();
         W.False();
         // Two values are accepted while the expression is being written; the count is checked
         // only when this statement ends it.
         W.Text(1, 2, 0);
       }},
      {"a condition's expression must leave exactly one value",  // none, closed at once
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         W.SuppressIf();
         // END also completes the expression, here with no value left, and returns before closing
         // the scope.
         W.End();
       }},
      {"must be directly inside a question's scope",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         W.NoSubmitIf(3);
       }},
      {"hold only their expression",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         W.Numeric({1, 2, 3, 0, 0, 0}, EFI_IFR_NUMERIC_SIZE_1, 0, 9, 1, true);
         W.InconsistentIf(4);
         W.EqIdVal(3, 1);
         // The expression is complete with one value, so this fails only because the innermost
         // scope is a check, which may not govern statements.
         W.Text(1, 2, 0);
       }},
      {"REFRESH must be inside a statement's scope",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         W.Refresh(1);
       }},
      {"MODAL_TAG must be directly inside a FORM",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.ModalTag();
       }},
      {"banner line above 5 or alignment above 2",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Banner(1, 6, 0);
       }},
      {"PASSWORD minimum size above its maximum",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         W.Password({1, 2, 3, 0, 0, 0}, 9, 8);
       }},
      {"question reaches beyond its varstore",  // a date is 4 bytes
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.VarStore(G, 0x1000, 6, "V");
         W.Form(1, 1);
         // A date at offset 3 needs bytes 3 to 6, and the varstore ends after byte 5.
         W.Date({1, 2, 3, 0x1000, 3, 0}, 0);
       }},
      {"larger than the writer's capacity",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         // The FORM_SET takes 39 bytes and each label 21, so ten labels reach 249 and the eleventh
         // would need 270 of the 256.
         for (int Index = 0; Index < 20; Index++) {
           W.Label(UINT16(Index));
         }
       }},
  };
  // Each case gets its own writer because ids, scopes and Error persist between calls. Error keeps
  // the first rule broken, so calls after it, Finish included, can't replace the text being
  // tested.
  for (const Case &Entry : Cases) {
    Writer W;
    Entry.Write(W, Guid);
    W.Finish();
    // Fatal because a null Error must not reach the std::string below.
    ASSERT_NE(W.Error, nullptr) << Entry.Rule;
    EXPECT_NE(std::string(W.Error).find(Entry.Rule), std::string::npos) << Entry.Rule << " -> " << W.Error;
  }
  // The counterpart to the cases: a minimal form set passes all checks, with 39 bytes of FORM_SET
  // and 2 of END.
  Writer Good;
  Good.FormSet(Guid, 1, 2, Guid);
  Good.End();
  Good.Finish();
  EXPECT_EQ(Good.Error, nullptr);
  EXPECT_EQ(Good.Length, 41u);
}

// Every op-code beyond the basic ones, at its layout length with its fields where the layout
// puts them; conditions nest their expression in postfix order before what they govern.
TEST(IfrBuilder, ConditionsDatesPasswordsAndFrontPageOpCodes) {
  // Static, so the lambda below can use the GUIDs without capturing them. Each has a different
  // first field, which lets the checks tell which one was written where.
  static constexpr EFI_GUID Guid = {0x11, 0x22, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}};
  static constexpr EFI_GUID Class2 = {0x44, 0x55, 0x66, {8, 7, 6, 5, 4, 3, 2, 1}};
  static constexpr EFI_GUID Class3 = {0x77, 0x88, 0x99, {9, 9, 9, 9, 9, 9, 9, 9}};
  // clang-format off
  static constexpr auto Writer = kapu::ifr::WriteForms<512>([](auto &W) {
    W.FormSet(Guid, 1, 2, Guid, Class2, Class3);
      // Sixteen bytes hold the date at 0 to 3, the time at 4 to 6 and the one-byte numeric at 8.
      W.VarStore(Guid, 0x1000, 16, "V");
      // GUID op-codes need only an enclosing FORM_SET, so these two may come before the first
      // FORM.
      W.SubClass(2);
      W.Banner(9, 5, 2);
      W.Form(1, 3);
        W.SuppressIf();
          // Values left after each op-code run 1, 2, 1, 2, 2, 1, which is the single value the
          // PASSWORD needs to find. Question ids in expressions are not looked up, so 0x10 may be
          // named before it is declared.
          W.QuestionRef1(0x10);
          W.Uint16(3);
          W.GreaterThan();
          W.EqIdId(0x10, 0x11);
          W.Not();
          W.And();
          W.Password({4, 5, 0x10, 0, 0, EFI_IFR_FLAG_CALLBACK}, 3, 8);
        W.End();
        W.GrayOutIf();
          W.True();
          W.False();
          W.Or();
          W.Date({6, 7, 0x11, 0x1000, 0, 0}, EFI_QF_DATE_DAY_SUPPRESS);
        W.End();
        W.DisableIf();
          // Three constants are folded by two operators, 3 to 2 to 1, which also covers operands
          // that wait below others.
          W.Uint8(1);
          W.Uint32(2);
          W.Uint64(3);
          W.LessThan();
          W.NotEqual();
          W.Time({8, 9, 0x12, 0x1000, 4, 0}, 0);
        W.End();
        // The scope stays open so the three checks can sit directly inside it. Each check's END
        // returns to the numeric, ready for the next one.
        W.Numeric({10, 11, 0x13, 0x1000, 8, 0}, EFI_IFR_NUMERIC_SIZE_1, 0, 9, 1, true);
          W.InconsistentIf(12);
            W.EqIdVal(0x13, 5);
          W.End();
          W.NoSubmitIf(13);
            W.One();
            W.Zero();
            W.Equal();
          W.End();
          W.WarningIf(14, 3);
            W.EqIdVal(0x13, 7);
          W.End();
        W.End();
        // Opened with a scope because REFRESH is refused when the FORM itself is innermost.
        W.Text(15, 16, 17, true);
          W.Refresh(1);
        W.End();
        W.RefFormSet({18, 19, 0x14, 0, 0, 0}, Class2);
        // The device-path string adds two bytes, making 35 where the REF above has 33.
        W.RefFormSet({18, 19, 0x15, 0, 0, 0}, Class3, 20);
        W.ResetButton(21, 22, EFI_HII_DEFAULT_CLASS_STANDARD);
      W.End();
      W.Form(2, 23);
        W.ModalTag();
      W.End();
    W.End();
  });
  // clang-format on
  ASSERT_EQ(Writer.Error, nullptr);
  // Length bounds the walk; the rest of the 512-byte array is unused zeros.
  std::vector<Op> Ops = Decode(Writer.Bytes, Writer.Length);
  // Code and length only; nesting is covered by Decode's balance checks. FORM_SET grows to 23 + 3
  // * 16 = 71, and the banner is 18 + 6 = 24. The field checks below use positions in this table.
  const UINT8 Expected[][2] = {
      {EFI_IFR_FORM_SET_OP, 71},     {EFI_IFR_VARSTORE_OP, 24},    {EFI_IFR_GUID_OP, 21},
      {EFI_IFR_GUID_OP, 24},         {EFI_IFR_FORM_OP, 6},         {EFI_IFR_SUPPRESS_IF_OP, 2},
      {EFI_IFR_QUESTION_REF1_OP, 4}, {EFI_IFR_UINT16_OP, 4},       {EFI_IFR_GREATER_THAN_OP, 2},
      {EFI_IFR_EQ_ID_ID_OP, 6},      {EFI_IFR_NOT_OP, 2},          {EFI_IFR_AND_OP, 2},
      {EFI_IFR_PASSWORD_OP, 17},     {EFI_IFR_END_OP, 2},          {EFI_IFR_GRAY_OUT_IF_OP, 2},
      {EFI_IFR_TRUE_OP, 2},          {EFI_IFR_FALSE_OP, 2},        {EFI_IFR_OR_OP, 2},
      {EFI_IFR_DATE_OP, 14},         {EFI_IFR_END_OP, 2},          {EFI_IFR_DISABLE_IF_OP, 2},
      {EFI_IFR_UINT8_OP, 3},         {EFI_IFR_UINT32_OP, 6},       {EFI_IFR_UINT64_OP, 10},
      {EFI_IFR_LESS_THAN_OP, 2},     {EFI_IFR_NOT_EQUAL_OP, 2},    {EFI_IFR_TIME_OP, 14},
      {EFI_IFR_END_OP, 2},           {EFI_IFR_NUMERIC_OP, 17},     {EFI_IFR_INCONSISTENT_IF_OP, 4},
      {EFI_IFR_EQ_ID_VAL_OP, 6},     {EFI_IFR_END_OP, 2},          {EFI_IFR_NO_SUBMIT_IF_OP, 4},
      {EFI_IFR_ONE_OP, 2},           {EFI_IFR_ZERO_OP, 2},         {EFI_IFR_EQUAL_OP, 2},
      {EFI_IFR_END_OP, 2},           {EFI_IFR_WARNING_IF_OP, 5},   {EFI_IFR_EQ_ID_VAL_OP, 6},
      {EFI_IFR_END_OP, 2},           {EFI_IFR_END_OP, 2},          {EFI_IFR_TEXT_OP, 8},
      {EFI_IFR_REFRESH_OP, 3},       {EFI_IFR_END_OP, 2},          {EFI_IFR_REF_OP, 33},
      {EFI_IFR_REF_OP, 35},          {EFI_IFR_RESET_BUTTON_OP, 8}, {EFI_IFR_END_OP, 2},
      {EFI_IFR_FORM_OP, 6},          {EFI_IFR_MODAL_TAG_OP, 2},    {EFI_IFR_END_OP, 2},
      {EFI_IFR_END_OP, 2},
  };
  ASSERT_EQ(Ops.size(), std::size(Expected));
  for (size_t Index = 0; Index < Ops.size(); Index++) {
    SCOPED_TRACE(Index);
    EXPECT_EQ(Ops[Index].Code, Expected[Index][0]);
    EXPECT_EQ(Ops[Index].Length, Expected[Index][1]);
  }
  auto At = [&Ops](size_t Index) { return Ops[Index].Bytes; };
  EXPECT_EQ(At(0)[22], 3);  // three class GUIDs
  // Class GUIDs lie back to back from offset 23, so the second starts at 39 and the third at 55.
  EXPECT_EQ(Le32(At(0) + 23 + 16), 0x44u);
  EXPECT_EQ(Le32(At(0) + 23 + 32), 0x77u);
  EXPECT_EQ(At(2)[18], EFI_IFR_EXTEND_OP_SUBCLASS);
  EXPECT_EQ(Le16(At(2) + 19), 2);
  EXPECT_EQ(At(3)[18], EFI_IFR_EXTEND_OP_BANNER);
  EXPECT_EQ(Le16(At(3) + 19), 9);  // title
  EXPECT_EQ(Le16(At(3) + 21), 5);  // line
  EXPECT_EQ(At(3)[23], 2);         // alignment
  EXPECT_TRUE(Ops[5].Scope);
  EXPECT_EQ(Le16(At(6) + 2), 0x10);
  EXPECT_EQ(Le16(At(9) + 4), 0x11);
  EXPECT_EQ(Le16(At(12) + 13), 3);  // password minimum
  EXPECT_EQ(Le16(At(12) + 15), 8);  // and maximum
  EXPECT_EQ(At(18)[13], EFI_QF_DATE_DAY_SUPPRESS);
  EXPECT_EQ(Le16(At(29) + 2), 12);  // inconsistent text
  // Index 30 is the EQ_ID_VAL inside the INCONSISTENT_IF at 29; its value follows the question id.
  EXPECT_EQ(Le16(At(31 - 1) + 4), 5);
  EXPECT_EQ(Le16(At(37) + 2), 14);  // warning text
  EXPECT_EQ(At(37)[4], 3);          // and its time-out
  EXPECT_EQ(At(42)[2], 1);          // refresh interval
  // After the 13 common bytes come a form id and a question id of two bytes each, then the form
  // set's GUID at 17 and, in the longer form, the device path at 33.
  EXPECT_EQ(Le32(At(44) + 17), 0x44u);
  EXPECT_EQ(Le16(At(45) + 33), 20);  // device-path string
  EXPECT_EQ(Le16(At(46) + 6), EFI_HII_DEFAULT_CLASS_STANDARD);
}

}  // namespace
