// Static HII form sets written in C++ and turned into exact IFR bytes at compile time.
// Freestanding: firmware images include it directly.
//
//   constexpr auto mFormsWriter = kapu::ifr::WriteForms<512>([](auto &W) {
//     W.FormSet(gMyFormSetGuid, STR_TITLE, STR_HELP, gClassGuid);
//       W.VarStore(gMyVarGuid, 0x1000, sizeof(MY_CONFIG), "MyConfig");
//       W.DefaultStore(STR_STANDARD, EFI_HII_DEFAULT_CLASS_STANDARD);
//       W.Form(1, STR_FORM_TITLE);
//         W.CheckBox({STR_PROMPT, STR_HELP, 0x100, 0x1000, 0}, 0, /*Scope=*/true);
//           W.Default(EFI_HII_DEFAULT_CLASS_STANDARD, EFI_IFR_TYPE_BOOLEAN, 1);
//         W.End();
//         W.Label(0x1000);
//         W.Label(EFI_IFR_LABEL_END);
//       W.End();
//     W.End();
//   });
//   constinit const auto gMyForms = kapu::ifr::FormPackage<mFormsWriter>();
//   // gMyForms.Data: 32-bit length (HiiPackagesAdd's prefix), package header (type 0x02), op-codes.
//
// Each rule broken while the form set is written stops the compile at the offending call
// (a call to IfrRuleBroken with the rule's text in the compiler's notes): op-codes longer
// than 127 bytes, END without an open scope, scopes left open, a FORM outside a FORM_SET, a
// question outside a FORM, an option outside a ONE_OF or ORDERED_LIST, a DEFAULT outside a
// question, duplicate form or question ids, an undeclared varstore, a question reaching
// beyond its buffer varstore, more bytes than the writer's capacity. Evaluated at run time
// (tests), the same rules record their text in Error instead.
#pragma once

#include "Uefi/UefiBaseType.h"
#include "Uefi/UefiInternalFormRepresentation.h"

namespace kapu::ifr {

// Not constexpr on purpose: reaching it during constant evaluation is a compile error.
inline void IfrRuleBroken(const char *Rule) { (void)Rule; }

struct Question {
  EFI_IFR_STRING_ID Prompt;
  EFI_IFR_STRING_ID Help;
  EFI_QUESTION_ID QuestionId;
  EFI_VARSTORE_ID VarStoreId;  // 0: no storage
  UINT16 VarOffset;            // byte offset in a buffer varstore, or a name string id
  UINT8 Flags = 0;
};

constexpr UINT8 ValueWidth(UINT8 Type) {
  constexpr UINT8 Widths[] = {1, 2, 4, 8, 1, 3, 4, 2};
  return Type < 8 ? Widths[Type] : 0;
}

template <UINTN Capacity>
class IfrWriter {
 public:
  static constexpr UINTN kMaxDepth = 16;
  static constexpr UINTN kMaxIds = 128;
  static constexpr UINTN kMaxVarStores = 16;

  UINT8 Bytes[Capacity] = {};
  UINTN Length = 0;
  const char *Error = nullptr;

  // One to three class GUIDs follow the form set's header.
  constexpr void FormSet(const EFI_GUID &Guid, EFI_IFR_STRING_ID Title, EFI_IFR_STRING_ID Help,
                         const EFI_GUID &ClassGuid) {
    const EFI_GUID *Classes[] = {&ClassGuid};
    FormSetWithClasses(Guid, Title, Help, Classes, 1);
  }
  constexpr void FormSet(const EFI_GUID &Guid, EFI_IFR_STRING_ID Title, EFI_IFR_STRING_ID Help,
                         const EFI_GUID &ClassGuid, const EFI_GUID &ClassGuid2) {
    const EFI_GUID *Classes[] = {&ClassGuid, &ClassGuid2};
    FormSetWithClasses(Guid, Title, Help, Classes, 2);
  }
  constexpr void FormSet(const EFI_GUID &Guid, EFI_IFR_STRING_ID Title, EFI_IFR_STRING_ID Help,
                         const EFI_GUID &ClassGuid, const EFI_GUID &ClassGuid2, const EFI_GUID &ClassGuid3) {
    const EFI_GUID *Classes[] = {&ClassGuid, &ClassGuid2, &ClassGuid3};
    FormSetWithClasses(Guid, Title, Help, Classes, 3);
  }

  constexpr void Form(EFI_FORM_ID FormId, EFI_IFR_STRING_ID Title) {
    if (Top() != EFI_IFR_FORM_SET_OP) {
      return Fail("FORM must be directly inside a FORM_SET");
    }
    if (FormId == 0 || Contains(mFormIds, mFormCount, FormId)) {
      return Fail("form ids must be unique and not 0");
    }
    Remember(mFormIds, mFormCount, FormId);
    Begin(EFI_IFR_FORM_OP, sizeof(EFI_IFR_FORM), true);
    Put(FormId, 2);
    Put(Title, 2);
  }

  constexpr void End() {
    if (mDepth == 0) {
      return Fail("END without an open scope");
    }
    if (!ConditionComplete()) {
      return;
    }
    mDepth--;
    Begin(EFI_IFR_END_OP, sizeof(EFI_IFR_END), false);
  }

  constexpr void VarStore(const EFI_GUID &Guid, EFI_VARSTORE_ID Id, UINT16 Size, const char *Name) {
    if (!DeclareVarStore(Id, Size)) {
      return;
    }
    Begin(EFI_IFR_VARSTORE_OP, sizeof(EFI_IFR_VARSTORE) + NameLength(Name) + 1, false);
    PutGuid(Guid);
    Put(Id, 2);
    Put(Size, 2);
    PutName(Name);
  }

  constexpr void VarStoreEfi(EFI_VARSTORE_ID Id, const EFI_GUID &Guid, UINT32 Attributes, UINT16 Size,
                             const char *Name) {
    if (!DeclareVarStore(Id, Size)) {
      return;
    }
    Begin(EFI_IFR_VARSTORE_EFI_OP, sizeof(EFI_IFR_VARSTORE_EFI) + NameLength(Name) + 1, false);
    Put(Id, 2);
    PutGuid(Guid);
    Put(Attributes, 4);
    Put(Size, 2);
    PutName(Name);
  }

  constexpr void VarStoreNameValue(EFI_VARSTORE_ID Id, const EFI_GUID &Guid) {
    if (!DeclareVarStore(Id, 0)) {
      return;
    }
    Begin(EFI_IFR_VARSTORE_NAME_VALUE_OP, sizeof(EFI_IFR_VARSTORE_NAME_VALUE), false);
    Put(Id, 2);
    PutGuid(Guid);
  }

  constexpr void DefaultStore(EFI_IFR_STRING_ID Name, EFI_DEFAULT_ID DefaultId) {
    if (Top() != EFI_IFR_FORM_SET_OP) {
      return Fail("DEFAULTSTORE must be directly inside a FORM_SET");
    }
    Begin(EFI_IFR_DEFAULTSTORE_OP, sizeof(EFI_IFR_DEFAULTSTORE), false);
    Put(Name, 2);
    Put(DefaultId, 2);
  }

  constexpr void Subtitle(EFI_IFR_STRING_ID Prompt, EFI_IFR_STRING_ID Help = 0, UINT8 Flags = 0, bool Scope = false) {
    if (!InForm()) {
      return;
    }
    Begin(EFI_IFR_SUBTITLE_OP, sizeof(EFI_IFR_SUBTITLE), Scope);
    Put(Prompt, 2);
    Put(Help, 2);
    Put(Flags, 1);
  }

  // With Scope, a REFRESH may follow inside it; close it with End().
  constexpr void Text(EFI_IFR_STRING_ID Prompt, EFI_IFR_STRING_ID Help, EFI_IFR_STRING_ID TextTwo, bool Scope = false) {
    if (!InForm()) {
      return;
    }
    Begin(EFI_IFR_TEXT_OP, sizeof(EFI_IFR_TEXT), Scope);
    Put(Prompt, 2);
    Put(Help, 2);
    Put(TextTwo, 2);
  }

  constexpr void CheckBox(const Question &Q, UINT8 Flags, bool Scope = false) {
    if (!QuestionStart(EFI_IFR_CHECKBOX_OP, sizeof(EFI_IFR_CHECKBOX), Scope, Q, 1)) {
      return;
    }
    Put(Flags, 1);
  }

  constexpr void Numeric(const Question &Q, UINT8 Flags, UINT64 Minimum, UINT64 Maximum, UINT64 Step,
                         bool Scope = false) {
    Ranged(EFI_IFR_NUMERIC_OP, Q, Flags, Minimum, Maximum, Step, Scope);
  }

  // Opens a scope for its options; close it with End().
  constexpr void OneOf(const Question &Q, UINT8 Flags) { Ranged(EFI_IFR_ONE_OF_OP, Q, Flags, 0, 0, 0, true); }

  constexpr void OneOfOption(EFI_IFR_STRING_ID Option, UINT8 Flags, UINT8 Type, UINT64 Value) {
    if (Top() != EFI_IFR_ONE_OF_OP && Top() != EFI_IFR_ORDERED_LIST_OP) {
      return Fail("ONE_OF_OPTION must be directly inside a ONE_OF or ORDERED_LIST");
    }
    if (ValueWidth(Type) == 0) {
      return Fail("option value type must be 0 to 7");
    }
    Begin(EFI_IFR_ONE_OF_OPTION_OP, sizeof(EFI_IFR_ONE_OF_OPTION_HEADER) + ValueWidth(Type), false);
    Put(Option, 2);
    Put(Flags, 1);
    Put(Type, 1);
    Put(Value, ValueWidth(Type));
  }

  // Opens a scope for its options; close it with End().
  constexpr void OrderedList(const Question &Q, UINT8 MaxContainers, UINT8 Flags) {
    if (!QuestionStart(EFI_IFR_ORDERED_LIST_OP, sizeof(EFI_IFR_ORDERED_LIST), true, Q, MaxContainers)) {
      return;
    }
    Put(MaxContainers, 1);
    Put(Flags, 1);
  }

  constexpr void String(const Question &Q, UINT8 MinSize, UINT8 MaxSize, UINT8 Flags, bool Scope = false) {
    if (MinSize > MaxSize) {
      return Fail("STRING minimum size above its maximum");
    }
    if (!QuestionStart(EFI_IFR_STRING_OP, sizeof(EFI_IFR_STRING), Scope, Q, UINTN(MaxSize) * 2)) {
      return;
    }
    Put(MinSize, 1);
    Put(MaxSize, 1);
    Put(Flags, 1);
  }

  // Another form set, found by its GUID; DevicePath (a string id, 0: none) names the device
  // path of its driver and makes the 35-byte form.
  constexpr void RefFormSet(const Question &Q, const EFI_GUID &FormSetGuid, EFI_IFR_STRING_ID DevicePath = 0,
                            EFI_FORM_ID FormId = 0) {
    const UINTN Size = DevicePath != 0 ? sizeof(EFI_IFR_REF4) : sizeof(EFI_IFR_REF3);
    if (!QuestionStart(EFI_IFR_REF_OP, Size, false, Q, 0)) {
      return;
    }
    Put(FormId, 2);
    Put(0, 2);  // no question to highlight there
    PutGuid(FormSetGuid);
    if (DevicePath != 0) {
      Put(DevicePath, 2);
    }
  }

  constexpr void Password(const Question &Q, UINT16 MinSize, UINT16 MaxSize, bool Scope = false) {
    if (MinSize > MaxSize) {
      return Fail("PASSWORD minimum size above its maximum");
    }
    if (!QuestionStart(EFI_IFR_PASSWORD_OP, sizeof(EFI_IFR_PASSWORD), Scope, Q, UINTN(MaxSize) * 2)) {
      return;
    }
    Put(MinSize, 2);
    Put(MaxSize, 2);
  }

  // Year (u16), month, day in a buffer varstore.
  constexpr void Date(const Question &Q, UINT8 Flags, bool Scope = false) {
    if (!QuestionStart(EFI_IFR_DATE_OP, sizeof(EFI_IFR_DATE), Scope, Q, 4)) {
      return;
    }
    Put(Flags, 1);
  }

  // Hour, minute, second in a buffer varstore.
  constexpr void Time(const Question &Q, UINT8 Flags, bool Scope = false) {
    if (!QuestionStart(EFI_IFR_TIME_OP, sizeof(EFI_IFR_TIME), Scope, Q, 3)) {
      return;
    }
    Put(Flags, 1);
  }

  constexpr void ResetButton(EFI_IFR_STRING_ID Prompt, EFI_IFR_STRING_ID Help, EFI_DEFAULT_ID DefaultId) {
    if (!InForm()) {
      return;
    }
    Begin(EFI_IFR_RESET_BUTTON_OP, sizeof(EFI_IFR_RESET_BUTTON), false);
    Put(Prompt, 2);
    Put(Help, 2);
    Put(DefaultId, 2);
  }

  // Conditions: each opens a scope that starts with one expression (the op-codes below, in
  // postfix order), then holds the statements it governs; close it with End().
  constexpr void SuppressIf() { Condition(EFI_IFR_SUPPRESS_IF_OP, sizeof(EFI_IFR_OP_HEADER)); }
  constexpr void GrayOutIf() { Condition(EFI_IFR_GRAY_OUT_IF_OP, sizeof(EFI_IFR_OP_HEADER)); }
  constexpr void DisableIf() { Condition(EFI_IFR_DISABLE_IF_OP, sizeof(EFI_IFR_OP_HEADER)); }

  // Checks of a question, directly inside its scope, holding only their expression.
  constexpr void InconsistentIf(EFI_IFR_STRING_ID Error) {
    if (Check(EFI_IFR_INCONSISTENT_IF_OP, sizeof(EFI_IFR_INCONSISTENT_IF))) {
      Put(Error, 2);
    }
  }
  constexpr void NoSubmitIf(EFI_IFR_STRING_ID Error) {
    if (Check(EFI_IFR_NO_SUBMIT_IF_OP, sizeof(EFI_IFR_NO_SUBMIT_IF))) {
      Put(Error, 2);
    }
  }
  constexpr void WarningIf(EFI_IFR_STRING_ID Warning, UINT8 TimeOutSeconds) {
    if (Check(EFI_IFR_WARNING_IF_OP, sizeof(EFI_IFR_WARNING_IF))) {
      Put(Warning, 2);
      Put(TimeOutSeconds, 1);
    }
  }

  // Expression op-codes.
  constexpr void True() { Expression(EFI_IFR_TRUE_OP, 2, 0); }
  constexpr void False() { Expression(EFI_IFR_FALSE_OP, 2, 0); }
  constexpr void One() { Expression(EFI_IFR_ONE_OP, 2, 0); }
  constexpr void Zero() { Expression(EFI_IFR_ZERO_OP, 2, 0); }
  constexpr void Uint8(UINT8 Value) { Constant(EFI_IFR_UINT8_OP, Value, 1); }
  constexpr void Uint16(UINT16 Value) { Constant(EFI_IFR_UINT16_OP, Value, 2); }
  constexpr void Uint32(UINT32 Value) { Constant(EFI_IFR_UINT32_OP, Value, 4); }
  constexpr void Uint64(UINT64 Value) { Constant(EFI_IFR_UINT64_OP, Value, 8); }
  constexpr void QuestionRef1(EFI_QUESTION_ID QuestionId) {
    if (Expression(EFI_IFR_QUESTION_REF1_OP, sizeof(EFI_IFR_QUESTION_REF1), 0)) {
      Put(QuestionId, 2);
    }
  }
  constexpr void EqIdVal(EFI_QUESTION_ID QuestionId, UINT16 Value) {
    if (Expression(EFI_IFR_EQ_ID_VAL_OP, sizeof(EFI_IFR_EQ_ID_VAL), 0)) {
      Put(QuestionId, 2);
      Put(Value, 2);
    }
  }
  constexpr void EqIdId(EFI_QUESTION_ID QuestionId1, EFI_QUESTION_ID QuestionId2) {
    if (Expression(EFI_IFR_EQ_ID_ID_OP, sizeof(EFI_IFR_EQ_ID_ID), 0)) {
      Put(QuestionId1, 2);
      Put(QuestionId2, 2);
    }
  }
  constexpr void Not() { Expression(EFI_IFR_NOT_OP, 2, 1); }
  constexpr void And() { Expression(EFI_IFR_AND_OP, 2, 2); }
  constexpr void Or() { Expression(EFI_IFR_OR_OP, 2, 2); }
  constexpr void Equal() { Expression(EFI_IFR_EQUAL_OP, 2, 2); }
  constexpr void NotEqual() { Expression(EFI_IFR_NOT_EQUAL_OP, 2, 2); }
  constexpr void LessThan() { Expression(EFI_IFR_LESS_THAN_OP, 2, 2); }
  constexpr void GreaterThan() { Expression(EFI_IFR_GREATER_THAN_OP, 2, 2); }

  // Directly inside a statement's scope: the form is refreshed every Seconds while it shows.
  constexpr void Refresh(UINT8 Seconds) {
    if (!InForm()) {
      return;
    }
    if (Top() == EFI_IFR_FORM_OP || Seconds == 0) {
      return Fail("REFRESH must be inside a statement's scope, with an interval above 0");
    }
    Begin(EFI_IFR_REFRESH_OP, sizeof(EFI_IFR_REFRESH), false);
    Put(Seconds, 1);
  }

  // Directly inside a FORM: the form is modal.
  constexpr void ModalTag() {
    if (Top() != EFI_IFR_FORM_OP) {
      return Fail("MODAL_TAG must be directly inside a FORM");
    }
    Begin(EFI_IFR_MODAL_TAG_OP, sizeof(EFI_IFR_OP_HEADER), false);
  }

  // Front-page extension op-codes: a banner string at one of 6 lines x 3 alignments, and the
  // subclass (2 marks a front page).
  constexpr void Banner(EFI_IFR_STRING_ID Title, UINT16 LineNumber, UINT8 Alignment) {
    if (LineNumber > 5 || Alignment > 2) {
      return Fail("banner line above 5 or alignment above 2");
    }
    constexpr EFI_GUID ExtensionGuid = EFI_IFR_EXTENSION_GUID;
    const UINT8 Data[6] = {EFI_IFR_EXTEND_OP_BANNER, UINT8(Title),           UINT8(Title >> 8),
                           UINT8(LineNumber),        UINT8(LineNumber >> 8), Alignment};
    GuidOp(ExtensionGuid, Data, 6);
  }
  constexpr void SubClass(UINT16 Value) {
    constexpr EFI_GUID ExtensionGuid = EFI_IFR_EXTENSION_GUID;
    const UINT8 Data[3] = {EFI_IFR_EXTEND_OP_SUBCLASS, UINT8(Value), UINT8(Value >> 8)};
    GuidOp(ExtensionGuid, Data, 3);
  }

  constexpr void Ref(const Question &Q, EFI_FORM_ID FormId) {
    if (!QuestionStart(EFI_IFR_REF_OP, sizeof(EFI_IFR_REF), false, Q, 0)) {
      return;
    }
    Put(FormId, 2);
  }

  constexpr void Action(const Question &Q, EFI_IFR_STRING_ID QuestionConfig) {
    if (!QuestionStart(EFI_IFR_ACTION_OP, sizeof(EFI_IFR_ACTION), false, Q, 0)) {
      return;
    }
    Put(QuestionConfig, 2);
  }

  constexpr void Default(EFI_DEFAULT_ID DefaultId, UINT8 Type, UINT64 Value) {
    UINT8 Scope = Top();
    if (Scope != EFI_IFR_CHECKBOX_OP && Scope != EFI_IFR_NUMERIC_OP && Scope != EFI_IFR_ONE_OF_OP &&
        Scope != EFI_IFR_STRING_OP && Scope != EFI_IFR_ORDERED_LIST_OP && Scope != EFI_IFR_DATE_OP &&
        Scope != EFI_IFR_TIME_OP) {
      return Fail("DEFAULT must be directly inside a question's scope");
    }
    if (ValueWidth(Type) == 0) {
      return Fail("default value type must be 0 to 7");
    }
    Begin(EFI_IFR_DEFAULT_OP, sizeof(EFI_IFR_DEFAULT_HEADER) + ValueWidth(Type), false);
    Put(DefaultId, 2);
    Put(Type, 1);
    Put(Value, ValueWidth(Type));
  }

  // A GUID op-code with its own data bytes.
  constexpr void GuidOp(const EFI_GUID &Guid, const UINT8 *Data, UINTN Size) {
    if (!InFormSet()) {
      return;
    }
    Begin(EFI_IFR_GUID_OP, sizeof(EFI_IFR_GUID) + Size, false);
    PutGuid(Guid);
    for (UINTN Index = 0; Index < Size; Index++) {
      Put(Data[Index], 1);
    }
  }

  // Label of dynamic content (extension op-code 0 of gIfrExtensionGuid).
  constexpr void Label(UINT16 Number) {
    constexpr EFI_GUID ExtensionGuid = EFI_IFR_EXTENSION_GUID;
    const UINT8 Data[3] = {EFI_IFR_EXTEND_OP_LABEL, UINT8(Number), UINT8(Number >> 8)};
    GuidOp(ExtensionGuid, Data, 3);
  }

  // Called by WriteForms after the form set is written.
  constexpr void Finish() {
    if (mDepth != 0) {
      return Fail("a scope is left open (END missing)");
    }
    if (Length == 0) {
      return Fail("no op-codes written");
    }
  }

 private:
  constexpr void FormSetWithClasses(const EFI_GUID &Guid, EFI_IFR_STRING_ID Title, EFI_IFR_STRING_ID Help,
                                    const EFI_GUID *const *Classes, UINTN Count) {
    if (mDepth != 0) {
      return Fail("FORM_SET must be outermost");
    }
    Begin(EFI_IFR_FORM_SET_OP, sizeof(EFI_IFR_FORM_SET) + 16 * Count, true);
    PutGuid(Guid);
    Put(Title, 2);
    Put(Help, 2);
    Put(Count, 1);
    for (UINTN Index = 0; Index < Count; Index++) {
      PutGuid(*Classes[Index]);
    }
    mFormCount = 0;
  }

  static constexpr bool IsQuestion(UINT8 OpCode) {
    return OpCode == EFI_IFR_CHECKBOX_OP || OpCode == EFI_IFR_NUMERIC_OP || OpCode == EFI_IFR_ONE_OF_OP ||
           OpCode == EFI_IFR_STRING_OP || OpCode == EFI_IFR_ORDERED_LIST_OP || OpCode == EFI_IFR_PASSWORD_OP ||
           OpCode == EFI_IFR_DATE_OP || OpCode == EFI_IFR_TIME_OP || OpCode == EFI_IFR_ACTION_OP ||
           OpCode == EFI_IFR_REF_OP;
  }

  static constexpr bool IsCheck(UINT8 OpCode) {
    return OpCode == EFI_IFR_INCONSISTENT_IF_OP || OpCode == EFI_IFR_NO_SUBMIT_IF_OP || OpCode == EFI_IFR_WARNING_IF_OP;
  }

  constexpr void Condition(UINT8 OpCode, UINTN Size) {
    if (!InForm()) {
      return;
    }
    if (Begin(OpCode, Size, true)) {
      mConditionOpen[mDepth - 1] = true;
      mOperands[mDepth - 1] = 0;
    }
  }

  constexpr bool Check(UINT8 OpCode, UINTN Size) {
    if (!IsQuestion(Top())) {
      Fail("INCONSISTENT_IF, NO_SUBMIT_IF and WARNING_IF must be directly inside a question's scope");
      return false;
    }
    if (!Begin(OpCode, Size, true)) {
      return false;
    }
    mConditionOpen[mDepth - 1] = true;
    mOperands[mDepth - 1] = 0;
    return true;
  }

  // An expression op-code that takes Pops values and leaves one.
  constexpr bool Expression(UINT8 OpCode, UINTN Size, UINTN Pops) {
    if (mDepth == 0 || !mConditionOpen[mDepth - 1]) {
      Fail("expression op-codes belong at the start of a condition's scope");
      return false;
    }
    if (mOperands[mDepth - 1] < Pops) {
      Fail("an expression operator lacks its operands");
      return false;
    }
    if (!Emit(OpCode, Size, false)) {
      return false;
    }
    mOperands[mDepth - 1] = mOperands[mDepth - 1] - Pops + 1;
    return true;
  }

  constexpr void Constant(UINT8 OpCode, UINT64 Value, UINTN Width) {
    if (Expression(OpCode, 2 + Width, 0)) {
      Put(Value, Width);
    }
  }

  // Ends the expression at the start of the innermost scope, if one is being written: it must
  // have left exactly one value.
  constexpr bool ConditionComplete() {
    if (mDepth == 0 || !mConditionOpen[mDepth - 1]) {
      return true;
    }
    if (mOperands[mDepth - 1] != 1) {
      Fail("a condition's expression must leave exactly one value");
      return false;
    }
    mConditionOpen[mDepth - 1] = false;
    return true;
  }

  constexpr void Fail(const char *Rule) {
    if (Error == nullptr) {
      Error = Rule;
    }
    if (__builtin_is_constant_evaluated()) {
      IfrRuleBroken(Rule);
    }
  }

  constexpr UINT8 Top() const { return mDepth == 0 ? 0 : mScopes[mDepth - 1]; }

  constexpr bool InFormSet() {
    if (mDepth == 0 || mScopes[0] != EFI_IFR_FORM_SET_OP) {
      Fail("op-code outside a FORM_SET");
      return false;
    }
    return true;
  }

  constexpr bool InForm() {
    for (UINTN Index = 0; Index < mDepth; Index++) {
      if (mScopes[Index] == EFI_IFR_FORM_OP) {
        return true;
      }
    }
    Fail("statements and questions must be inside a FORM");
    return false;
  }

  static constexpr bool Contains(const UINT16 *Ids, UINTN Count, UINT16 Id) {
    for (UINTN Index = 0; Index < Count; Index++) {
      if (Ids[Index] == Id) {
        return true;
      }
    }
    return false;
  }

  constexpr void Remember(UINT16 *Ids, UINTN &Count, UINT16 Id) {
    if (Count == kMaxIds) {
      return Fail("more ids than the writer tracks");
    }
    Ids[Count++] = Id;
  }

  constexpr bool DeclareVarStore(EFI_VARSTORE_ID Id, UINT16 Size) {
    if (Top() != EFI_IFR_FORM_SET_OP) {
      Fail("varstores must be directly inside a FORM_SET");
      return false;
    }
    for (UINTN Index = 0; Index < mVarStoreCount; Index++) {
      if (mVarStoreIds[Index] == Id) {
        Fail("varstore id declared twice");
        return false;
      }
    }
    if (Id == 0 || mVarStoreCount == kMaxVarStores) {
      Fail("varstore id 0, or too many varstores");
      return false;
    }
    mVarStoreIds[mVarStoreCount] = Id;
    mVarStoreSizes[mVarStoreCount++] = Size;
    return true;
  }

  // Width: bytes the question keeps in a buffer varstore (0: none).
  constexpr bool QuestionStart(UINT8 OpCode, UINTN Size, bool Scope, const Question &Q, UINTN Width) {
    if (!InForm()) {
      return false;
    }
    if (Q.QuestionId == 0 || Contains(mQuestionIds, mQuestionCount, Q.QuestionId)) {
      Fail("question ids must be unique and not 0");
      return false;
    }
    Remember(mQuestionIds, mQuestionCount, Q.QuestionId);
    if (Q.VarStoreId != 0) {
      bool Declared = false;
      for (UINTN Index = 0; Index < mVarStoreCount; Index++) {
        if (mVarStoreIds[Index] == Q.VarStoreId) {
          Declared = true;
          // Name/value varstores (size 0) name their values by string id instead of offset.
          if (mVarStoreSizes[Index] != 0 && UINTN(Q.VarOffset) + Width > mVarStoreSizes[Index]) {
            Fail("question reaches beyond its varstore");
            return false;
          }
        }
      }
      if (!Declared) {
        Fail("question uses an undeclared varstore");
        return false;
      }
    }
    Begin(OpCode, Size, Scope);
    Put(Q.Prompt, 2);
    Put(Q.Help, 2);
    Put(Q.QuestionId, 2);
    Put(Q.VarStoreId, 2);
    Put(Q.VarOffset, 2);
    Put(Q.Flags, 1);
    return true;
  }

  constexpr void Ranged(UINT8 OpCode, const Question &Q, UINT8 Flags, UINT64 Minimum, UINT64 Maximum, UINT64 Step,
                        bool Scope) {
    const UINT8 Width = UINT8(1u << (Flags & EFI_IFR_NUMERIC_SIZE));
    // A numeric shown in signed decimal (display bits 0) takes signed limits, given as INT64.
    const bool Signed = OpCode == EFI_IFR_NUMERIC_OP && (Flags & 0x30) == 0;
    if (Signed ? INT64(Minimum) > INT64(Maximum) : Minimum > Maximum) {
      return Fail("minimum above maximum");
    }
    if (Signed && Width < 8) {
      const INT64 Half = INT64(1) << (8 * Width - 1);
      if (INT64(Minimum) < -Half || INT64(Maximum) >= Half) {
        return Fail("limit wider than the value size in the flags");
      }
    } else if (Width < 8 && Maximum >> (8 * Width) != 0) {
      return Fail("limit wider than the value size in the flags");
    }
    if (!QuestionStart(OpCode, sizeof(EFI_IFR_NUMERIC_HEADER) + 3 * Width, Scope, Q, Width)) {
      return;
    }
    Put(Flags, 1);
    Put(Minimum, Width);
    Put(Maximum, Width);
    Put(Step, Width);
  }

  // Any op-code but an expression: the innermost condition's expression ends here.
  constexpr bool Begin(UINT8 OpCode, UINTN Size, bool Scope) {
    if (OpCode != EFI_IFR_END_OP) {
      if (!ConditionComplete()) {
        return false;
      }
      if (IsCheck(Top())) {
        Fail("INCONSISTENT_IF, NO_SUBMIT_IF and WARNING_IF hold only their expression");
        return false;
      }
    }
    return Emit(OpCode, Size, Scope);
  }

  constexpr bool Emit(UINT8 OpCode, UINTN Size, bool Scope) {
    mOpEnd = Length;  // nothing of a refused op-code is written
    if (Size > 0x7F) {
      Fail("op-code longer than 127 bytes");
      return false;
    }
    if (Length + Size > Capacity) {
      Fail("form set larger than the writer's capacity");
      return false;
    }
    if (Scope) {
      if (mDepth == kMaxDepth) {
        Fail("scopes nested deeper than the writer tracks");
        return false;
      }
      mConditionOpen[mDepth] = false;
      mScopes[mDepth++] = OpCode;
    }
    mOpEnd = Length + Size;
    Bytes[Length++] = OpCode;
    Bytes[Length++] = UINT8(Size | (Scope ? 0x80 : 0));
    return true;
  }

  constexpr void Put(UINT64 Value, UINTN Width) {
    for (UINTN Index = 0; Index < Width && Length < mOpEnd && Length < Capacity; Index++) {
      Bytes[Length++] = UINT8(Value >> (8 * Index));
    }
  }

  constexpr void PutGuid(const EFI_GUID &Guid) {
    Put(Guid.Data1, 4);
    Put(Guid.Data2, 2);
    Put(Guid.Data3, 2);
    for (UINTN Index = 0; Index < 8; Index++) {
      Put(Guid.Data4[Index], 1);
    }
  }

  static constexpr UINTN NameLength(const char *Name) {
    UINTN Count = 0;
    while (Name[Count] != 0) {
      Count++;
    }
    return Count;
  }

  constexpr void PutName(const char *Name) {
    for (UINTN Index = 0; Name[Index] != 0; Index++) {
      Put(UINT8(Name[Index]), 1);
    }
    Put(0, 1);
  }

  UINT8 mScopes[kMaxDepth] = {};
  bool mConditionOpen[kMaxDepth] = {};  // the scope's expression is being written
  UINTN mOperands[kMaxDepth] = {};      // values its expression has left so far
  UINTN mDepth = 0;
  UINTN mOpEnd = 0;
  UINT16 mFormIds[kMaxIds] = {};
  UINTN mFormCount = 0;
  UINT16 mQuestionIds[kMaxIds] = {};
  UINTN mQuestionCount = 0;
  EFI_VARSTORE_ID mVarStoreIds[kMaxVarStores] = {};
  UINT16 mVarStoreSizes[kMaxVarStores] = {};
  UINTN mVarStoreCount = 0;
};

template <UINTN Capacity, typename WRITE>
constexpr IfrWriter<Capacity> WriteForms(WRITE Write) {
  IfrWriter<Capacity> Writer;
  Write(Writer);
  Writer.Finish();
  return Writer;
}

// A forms package ready for HiiPackagesAdd: 32-bit length prefix (counting itself), package
// header (24-bit length, type 0x02), op-codes.
template <UINTN OpCodeBytes>
struct IfrFormPackage {
  static constexpr UINTN kSize = 8 + OpCodeBytes;
  UINT8 Data[kSize];
  constexpr const UINT8 *OpCodes() const { return Data + 8; }
};

template <const auto &Writer>
constexpr auto FormPackage() {
  static_assert(Writer.Length > 0, "the form set has no op-codes");
  IfrFormPackage<Writer.Length> Package{};
  const UINTN Size = Package.kSize;
  const UINTN PackageLength = Size - 4;
  for (UINTN Index = 0; Index < 4; Index++) {
    Package.Data[Index] = UINT8(Size >> (8 * Index));
  }
  Package.Data[4] = UINT8(PackageLength);
  Package.Data[5] = UINT8(PackageLength >> 8);
  Package.Data[6] = UINT8(PackageLength >> 16);
  Package.Data[7] = 0x02;  // forms package
  for (UINTN Index = 0; Index < Writer.Length; Index++) {
    Package.Data[8 + Index] = Writer.Bytes[Index];
  }
  return Package;
}

}  // namespace kapu::ifr
