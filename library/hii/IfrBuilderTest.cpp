#include <gtest/gtest.h>

#include <vector>

#include "library/hii/IfrBuilder.h"
#include "library/hii/IfrSampleForms.h"

namespace {

uint16_t Le16(const UINT8 *Data) { return uint16_t(Data[0] | Data[1] << 8); }
uint32_t Le32(const UINT8 *Data) { return uint32_t(Le16(Data)) | uint32_t(Le16(Data + 2)) << 16; }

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
  while (Offset + 2 <= Size) {
    Op Entry{Data[Offset], UINT8(Data[Offset + 1] & 0x7F), (Data[Offset + 1] & 0x80) != 0, 0, Data + Offset};
    EXPECT_GE(Entry.Length, 2) << "at " << Offset;
    if (Entry.Length < 2 || Offset + Entry.Length > Size) {
      break;
    }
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
  EXPECT_EQ(Offset, Size);
  EXPECT_EQ(Depth, 0u);
  return Ops;
}

TEST(IfrBuilder, SampleFormSetDecodesOpCodeByOpCode) {
  ASSERT_GT(gIfrSampleFormPackageSize, 8u);
  EXPECT_EQ(Le32(gIfrSampleFormPackage), gIfrSampleFormPackageSize);
  const uint32_t Header = Le32(gIfrSampleFormPackage + 4);
  EXPECT_EQ(Header >> 24, 0x02u);
  EXPECT_EQ(Header & 0xFFFFFF, gIfrSampleFormPackageSize - 4);
  std::vector<Op> Ops = Decode(gIfrSampleFormPackage + 8, gIfrSampleFormPackageSize - 8);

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
  EXPECT_EQ(Le32(FormSet + 2), 0x3D4C2B1Au);
  EXPECT_EQ(Le16(FormSet + 18), 0x0002);  // title
  EXPECT_EQ(Le16(FormSet + 20), 0x0003);  // help
  EXPECT_EQ(FormSet[22], 1);              // one class GUID
  EXPECT_EQ(Le32(FormSet + 23), 0x93039971u);
  const UINT8 *VarStore = Ops[1].Bytes;
  EXPECT_EQ(Le16(VarStore + 18), 0x1000);
  EXPECT_EQ(Le16(VarStore + 20), sizeof(IFR_SAMPLE_CONFIG));
  EXPECT_STREQ(reinterpret_cast<const char *>(VarStore + 22), "SampleConfig");
  const UINT8 *Form = Ops[3].Bytes;
  EXPECT_EQ(Le16(Form + 2), 1);
  EXPECT_EQ(Le16(Form + 4), 0x0005);
  const UINT8 *CheckBox = Ops[5].Bytes;
  EXPECT_EQ(Le16(CheckBox + 2), 0x0007);                                 // prompt
  EXPECT_EQ(Le16(CheckBox + 6), 0x0100);                                 // question id
  EXPECT_EQ(Le16(CheckBox + 8), 0x1000);                                 // varstore
  EXPECT_EQ(Le16(CheckBox + 10), offsetof(IFR_SAMPLE_CONFIG, Enabled));  // offset
  const UINT8 *Default = Ops[6].Bytes;
  EXPECT_EQ(Le16(Default + 2), EFI_HII_DEFAULT_CLASS_STANDARD);
  EXPECT_EQ(Default[4], EFI_IFR_TYPE_BOOLEAN);
  EXPECT_EQ(Default[5], 1);
  const UINT8 *Numeric = Ops[8].Bytes;
  EXPECT_EQ(Numeric[12], EFI_IFR_FLAG_RESET_REQUIRED);
  EXPECT_EQ(Numeric[13], EFI_IFR_NUMERIC_SIZE_2 | EFI_IFR_DISPLAY_UINT_DEC);
  EXPECT_EQ(Le16(Numeric + 14), 1);
  EXPECT_EQ(Le16(Numeric + 16), 600);
  EXPECT_EQ(Le16(Numeric + 18), 1);
  const UINT8 *Option = Ops[11].Bytes;
  EXPECT_EQ(Le16(Option + 2), 0x000E);
  EXPECT_EQ(Option[5], EFI_IFR_TYPE_NUM_SIZE_8);
  EXPECT_EQ(Option[6], 1);
  const UINT8 *String = Ops[13].Bytes;
  EXPECT_EQ(String[13], 1);                // minimum
  EXPECT_EQ(String[14], 16);               // maximum
  EXPECT_EQ(Le16(Ops[14].Bytes + 13), 2);  // REF target form
  const UINT8 *Label = Ops[16].Bytes;
  EXPECT_EQ(Le32(Label + 2), 0x0F0B1735u);
  EXPECT_EQ(Label[18], EFI_IFR_EXTEND_OP_LABEL);
  EXPECT_EQ(Le16(Label + 19), EFI_IFR_LABEL_END);
  EXPECT_EQ(Ops[20].Bytes[12], EFI_IFR_FLAG_CALLBACK);  // action question flags
}

// The rules that stop a compile, checked here at run time where they record their text.
TEST(IfrBuilder, RulesNameWhatIsWrong) {
  const EFI_GUID Guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  using Writer = kapu::ifr::IfrWriter<256>;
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
         W.End();
         W.Form(1, 2);
       }},
      {"question ids must be unique",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         W.Text(1, 2, 0);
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
         W.Numeric({1, 2, 3, 0x1000, 1, 0}, EFI_IFR_NUMERIC_SIZE_2, 0, 10, 1);
       }},
      {"limit wider than the value size",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         W.Form(1, 1);
         W.Numeric({1, 2, 3, 0, 0, 0}, EFI_IFR_NUMERIC_SIZE_1, 0, 300, 1);
       }},
      {"op-code longer than 127 bytes",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         const UINT8 Data[120] = {};
         W.GuidOp(G, Data, sizeof(Data));
       }},
      {"larger than the writer's capacity",
       [](Writer &W, const EFI_GUID &G) {
         W.FormSet(G, 1, 2, G);
         for (int Index = 0; Index < 20; Index++) {
           W.Label(UINT16(Index));
         }
       }},
  };
  for (const Case &Entry : Cases) {
    Writer W;
    Entry.Write(W, Guid);
    W.Finish();
    ASSERT_NE(W.Error, nullptr) << Entry.Rule;
    EXPECT_NE(std::string(W.Error).find(Entry.Rule), std::string::npos) << Entry.Rule << " -> " << W.Error;
  }
  Writer Good;
  Good.FormSet(Guid, 1, 2, Guid);
  Good.End();
  Good.Finish();
  EXPECT_EQ(Good.Error, nullptr);
  EXPECT_EQ(Good.Length, 41u);
}

}  // namespace
