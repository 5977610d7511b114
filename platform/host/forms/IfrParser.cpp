// The IFR walk: one pass over the op-codes with a stack of open scopes.
#include <cstdio>
#include <cstring>

#include "Uefi/UefiInternalFormRepresentation.h"
#include "platform/host/forms/IfrFormSet.h"

namespace kapuhost::forms {

namespace {

// Turns a forms package into an IfrFormSet in one forward pass. ParseFormSet checks the package
// header and copies the op-codes into the set, then Run walks that copy, checks lengths and passes
// each op-code to Step. Step keeps a stack of open scopes and, from it, decides where an op-code
// may stand and which form, statement or expression it belongs to. Form sets that were not asked
// for are still walked for their structure, but their contents are not kept. A refusal writes a
// note, stops the walk and leaves the set empty.
constexpr uint8_t kOpCodes[] = {
    EFI_IFR_FORM_SET_OP,     EFI_IFR_FORM_OP,         EFI_IFR_SUBTITLE_OP,
    EFI_IFR_TEXT_OP,         EFI_IFR_ONE_OF_OP,       EFI_IFR_CHECKBOX_OP,
    EFI_IFR_NUMERIC_OP,      EFI_IFR_PASSWORD_OP,     EFI_IFR_ONE_OF_OPTION_OP,
    EFI_IFR_SUPPRESS_IF_OP,  EFI_IFR_ACTION_OP,       EFI_IFR_RESET_BUTTON_OP,
    EFI_IFR_REF_OP,          EFI_IFR_NO_SUBMIT_IF_OP, EFI_IFR_INCONSISTENT_IF_OP,
    EFI_IFR_GRAY_OUT_IF_OP,  EFI_IFR_DATE_OP,         EFI_IFR_TIME_OP,
    EFI_IFR_STRING_OP,       EFI_IFR_REFRESH_OP,      EFI_IFR_DISABLE_IF_OP,
    EFI_IFR_ORDERED_LIST_OP, EFI_IFR_VARSTORE_OP,     EFI_IFR_END_OP,
    EFI_IFR_DEFAULT_OP,      EFI_IFR_DEFAULTSTORE_OP, EFI_IFR_GUID_OP,
    EFI_IFR_MODAL_TAG_OP,    EFI_IFR_WARNING_IF_OP,
};

// The shortest length of each op-code the browser reads fields of.
size_t MinimumLength(uint8_t Code) {
  // Step, AddStatement and EvaluateCondition read fixed offsets without checking again, so this
  // minimum has to cover them. Parts that vary in length, such as class GUIDs, numeric limits and
  // option values, are checked where they are read.
  switch (Code) {
    case EFI_IFR_FORM_SET_OP:
      return sizeof(EFI_IFR_FORM_SET);
    case EFI_IFR_FORM_OP:
      return sizeof(EFI_IFR_FORM);
    case EFI_IFR_SUBTITLE_OP:
      return sizeof(EFI_IFR_SUBTITLE);
    case EFI_IFR_TEXT_OP:
      return sizeof(EFI_IFR_TEXT);
    case EFI_IFR_ACTION_OP:
      // Covers the question header only, which ends with the flags byte at offset 12, the last one
      // AddStatement reads for an ACTION.
      return 2 + sizeof(EFI_IFR_QUESTION_HEADER);
    case EFI_IFR_REF_OP:
      return sizeof(EFI_IFR_REF);
    case EFI_IFR_RESET_BUTTON_OP:
      return sizeof(EFI_IFR_RESET_BUTTON);
    case EFI_IFR_CHECKBOX_OP:
      return sizeof(EFI_IFR_CHECKBOX);
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_ONE_OF_OP:
      return sizeof(EFI_IFR_NUMERIC_HEADER);
    case EFI_IFR_ONE_OF_OPTION_OP:
      return sizeof(EFI_IFR_ONE_OF_OPTION_HEADER);
    case EFI_IFR_ORDERED_LIST_OP:
      return sizeof(EFI_IFR_ORDERED_LIST);
    case EFI_IFR_STRING_OP:
      return sizeof(EFI_IFR_STRING);
    case EFI_IFR_PASSWORD_OP:
      return sizeof(EFI_IFR_PASSWORD);
    case EFI_IFR_DATE_OP:
      return sizeof(EFI_IFR_DATE);
    case EFI_IFR_TIME_OP:
      return sizeof(EFI_IFR_TIME);
    case EFI_IFR_DEFAULT_OP:
      return sizeof(EFI_IFR_DEFAULT_HEADER);
    case EFI_IFR_DEFAULTSTORE_OP:
      return sizeof(EFI_IFR_DEFAULTSTORE);
    case EFI_IFR_VARSTORE_OP:
      return sizeof(EFI_IFR_VARSTORE) + 1;
    case EFI_IFR_INCONSISTENT_IF_OP:
    case EFI_IFR_NO_SUBMIT_IF_OP:
      return 4;
    case EFI_IFR_WARNING_IF_OP:
      return sizeof(EFI_IFR_WARNING_IF);
    case EFI_IFR_REFRESH_OP:
      return sizeof(EFI_IFR_REFRESH);
    case EFI_IFR_GUID_OP:
      return sizeof(EFI_IFR_GUID);
    case EFI_IFR_EQ_ID_VAL_OP:
    case EFI_IFR_EQ_ID_ID_OP:
      // Two header bytes and two 16-bit operands, at offsets 2 and 4.
      return 6;
    case EFI_IFR_QUESTION_REF1_OP:
      return 4;
    case EFI_IFR_UINT8_OP:
      return 3;
    case EFI_IFR_UINT16_OP:
      return 4;
    case EFI_IFR_UINT32_OP:
      return 6;
    case EFI_IFR_UINT64_OP:
      return 10;
    default:
      return 2;
  }
}

// These op-codes share the question header, so AddStatement reads their ids, storage and flags at
// the same offsets. A code added here needs a minimum length of at least 13.
bool IsQuestionCode(uint8_t Code) {
  switch (Code) {
    case EFI_IFR_ACTION_OP:
    case EFI_IFR_REF_OP:
    case EFI_IFR_CHECKBOX_OP:
    case EFI_IFR_NUMERIC_OP:
    case EFI_IFR_ONE_OF_OP:
    case EFI_IFR_ORDERED_LIST_OP:
    case EFI_IFR_STRING_OP:
    case EFI_IFR_PASSWORD_OP:
    case EFI_IFR_DATE_OP:
    case EFI_IFR_TIME_OP:
      return true;
    default:
      return false;
  }
}

bool IsStatementCode(uint8_t Code) {
  return IsQuestionCode(Code) || Code == EFI_IFR_SUBTITLE_OP || Code == EFI_IFR_TEXT_OP ||
         Code == EFI_IFR_RESET_BUTTON_OP;
}

uint16_t Read16(const uint8_t *At) { return uint16_t(At[0] | At[1] << 8); }

uint64_t ReadValue(const uint8_t *At, unsigned Width) {
  uint64_t Value = 0;
  for (unsigned Index = 0; Index < Width; Index++) Value |= uint64_t(At[Index]) << (8 * Index);
  return Value;
}

// Bytes an option or default value of this type takes; 0 marks a type that cannot be read, which
// the option and DEFAULT cases refuse.
unsigned TypeWidth(uint8_t Type) {
  constexpr unsigned Widths[] = {1, 2, 4, 8, 1, 3, 4, 2};
  return Type < 8 ? Widths[Type] : 0;
}

// One entry for each op-code that opened a scope, removed by its END. ExpressionOpen and Depth
// matter only for conditions and checks, whose expression comes first in the scope.
struct Scope {
  enum Kind {
    FormSet,
    Form,
    Statement,
    Condition,
    Check,
    Other
  } What;
  uint8_t Code;
  size_t Index = 0;  // form, statement or expression index
  bool ExpressionOpen = false;
  unsigned Depth = 0;  // values the open expression has left
};

// Holds the state of one walk and is meant for a single Run, since nothing resets it. The output's
// Bytes must be filled beforehand and stay unchanged, because the records point into them.
class Parser {
 public:
  Parser(IfrFormSet &Out, const EFI_GUID *Wanted) : mOut(Out), mWanted(Wanted) {}

  bool Run(std::string &Note) {
    const std::vector<uint8_t> &B = mOut.Bytes;
    size_t At = 0;
    while (At < B.size()) {
      // The header takes two bytes; without this test the read of B[At + 1] could pass the end.
      if (B.size() - At < 2) return Refuse(Note, "a truncated op-code", B[At], At);
      const uint8_t Code = B[At];
      // The second byte packs the length in its low seven bits and the scope flag in the top one:
      // 0x86 is a length of 6 that opens a scope.
      const size_t Length = B[At + 1] & 0x7F;
      const bool HasScope = (B[At + 1] & 0x80) != 0;
      // A length of 0 would also keep At from advancing, and the loop would not end.
      if (Length < 2 || Length > B.size() - At) return Refuse(Note, "an op-code whose length does not fit", Code, At);
      if (std::memchr(kOpCodes, Code, sizeof(kOpCodes)) == nullptr && !ExpressionCode(Code)) {
        return Refuse(Note, "an op-code the browser does not know", Code, At);
      }
      if (Length < MinimumLength(Code)) return Refuse(Note, "an op-code too short for its fields", Code, At);
      if (!Step(B.data() + At, Code, Length, HasScope, At, Note)) return false;
      At += Length;
    }
    if (!mScopes.empty()) return Refuse(Note, "a scope left open at the end", mScopes.back().Code, B.size());
    // A form set counts as found when its END is met, not when its FORM_SET is.
    if (!mFound) {
      Note = "no such form set in the package";
      return false;
    }
    return true;
  }

 private:
  static bool ExpressionCode(uint8_t Code) {
    unsigned Pops;
    return ExpressionOperands(Code, Pops);
  }

  // Returns false so that callers can refuse and leave in one statement.
  bool Refuse(std::string &Note, const char *What, uint8_t Code, size_t Offset) {
    char Text[160];
    std::snprintf(Text, sizeof Text, "%s: op-code 0x%02X at offset %zu", What, Code, Offset);
    Note = Text;
    return false;
  }

  // The pointer goes stale once mScopes is pushed to or popped.
  Scope *Innermost() { return mScopes.empty() ? nullptr : &mScopes.back(); }

  // The innermost statement scope, passing over conditions and other scopes.
  IfrStatement *InnermostStatement() {
    // The search stops at the form because statement indexes refer to mForm. The returned pointer
    // must not be held across an AddStatement, which can move the statements.
    for (auto It = mScopes.rbegin(); It != mScopes.rend(); ++It) {
      if (It->What == Scope::Statement) return &mForm->Statements[It->Index];
      if (It->What == Scope::Form) return nullptr;
    }
    return nullptr;
  }

  // The same search giving an index, which stays right when the statement vector grows; Parent is
  // stored this way.
  int InnermostStatementIndex() {
    for (auto It = mScopes.rbegin(); It != mScopes.rend(); ++It) {
      if (It->What == Scope::Statement) return int(It->Index);
      if (It->What == Scope::Form) return -1;
    }
    return -1;
  }

  // The order matters: expression op-codes are taken first, then the first other op-code ends an
  // open expression, then END closes a scope, and only then is a new op-code handled. Its own
  // scope is pushed last, so the cases below see Top as the enclosing scope.
  bool Step(const uint8_t *Op, uint8_t Code, size_t Length, bool HasScope, size_t At, std::string &Note) {
    Scope *Top = Innermost();
    unsigned Pops = 0;
    if (ExpressionOperands(Code, Pops)) {
      // Expression op-codes may stand only at the start of a condition or check, and may not open
      // scopes of their own.
      if (Top == nullptr || !Top->ExpressionOpen || HasScope) {
        return Refuse(Note, "an expression op-code outside a condition", Code, At);
      }
      if (Top->Depth < Pops) return Refuse(Note, "an expression operator without its operands", Code, At);
      // The operands give way to one result: TRUE takes the depth from 0 to 1, and AND takes it
      // from 2 to 1. This mirrors what EvaluateCondition does with real values.
      Top->Depth = Top->Depth - Pops + 1;
      if (mKeep) mOut.Expressions[Top->Index].OpCodes.push_back(Op);
      return true;
    }
    if (Top != nullptr && Top->ExpressionOpen) {
      // An empty expression has depth 0 here and TRUE FALSE has depth 2; both are refused.
      if (Top->Depth != 1) return Refuse(Note, "a condition whose expression does not leave one value", Code, At);
      Top->ExpressionOpen = false;
    }
    if (Top != nullptr && Top->What == Scope::Check && Code != EFI_IFR_END_OP) {
      return Refuse(Note, "a check holding more than its expression", Code, At);
    }
    if (Code == EFI_IFR_END_OP) {
      if (mScopes.empty()) return Refuse(Note, "END without an open scope", Code, At);
      // Copied because pop_back destroys the entry.
      Scope Closed = mScopes.back();
      mScopes.pop_back();
      if (Closed.What == Scope::Form) mForm = nullptr;
      // The statement's options have all been seen by now, so a width that depends on them can be
      // settled.
      if (Closed.What == Scope::Statement && !FinishStatement(mForm->Statements[Closed.Index], Note)) return false;
      if (Closed.What == Scope::FormSet) {
        if (mKeep) mFound = true;
        // Clearing mKeep stops anything after this form set from being recorded.
        mKeep = false;
      }
      // Conditions are pushed together with their scope, so the last one belongs to the scope
      // being closed. Statements that follow no longer receive it.
      if (Closed.What == Scope::Condition) mConditions.pop_back();
      if (Closed.ExpressionOpen) return Refuse(Note, "a condition closed before its expression", Code, At);
      return true;
    }
    Scope New{Scope::Other, Code};
    switch (Code) {
      case EFI_IFR_FORM_SET_OP: {
        if (!mScopes.empty()) return Refuse(Note, "a FORM_SET inside another scope", Code, At);
        // The low two bits count the class GUIDs, 16 bytes each from offset 23. With two of them
        // the op-code needs 23 + 32 = 55 bytes.
        const unsigned Classes = Op[22] & 3;
        if (Length < sizeof(EFI_IFR_FORM_SET) + 16u * Classes) {
          return Refuse(Note, "a FORM_SET too short for its class GUIDs", Code, At);
        }
        EFI_GUID Guid;
        std::memcpy(&Guid, Op + 2, 16);
        // Keeps the first match only; without a wanted GUID the first form set matches. A later
        // one with the same GUID is walked but not kept.
        mKeep = !mFound && (mWanted == nullptr || std::memcmp(&Guid, mWanted, 16) == 0);
        if (mKeep) {
          mOut.Guid = Guid;
          mOut.Title = Read16(Op + 18);
          mOut.Help = Read16(Op + 20);
          for (unsigned Index = 0; Index < Classes; Index++) {
            EFI_GUID Class;
            std::memcpy(&Class, Op + 23 + 16 * Index, 16);
            mOut.ClassGuids.push_back(Class);
          }
          mOut.Outside.push_back(Op);
        }
        New.What = Scope::FormSet;
        break;
      }
      case EFI_IFR_VARSTORE_OP:
      case EFI_IFR_DEFAULTSTORE_OP: {
        if (Top == nullptr || Top->What != Scope::FormSet) return Refuse(Note, "storage outside a FORM_SET", Code, At);
        if (!mKeep) break;
        if (Code == EFI_IFR_DEFAULTSTORE_OP) {
          mOut.DefaultStores.push_back(Read16(Op + 4));
          break;
        }
        IfrVarStore Store;
        std::memcpy(&Store.Guid, Op + 2, 16);
        Store.Id = Read16(Op + 18);
        Store.Size = Read16(Op + 20);
        size_t Index = 22;
        for (; Index < Length && Op[Index] != 0; Index++) Store.Name.push_back(char16_t(Op[Index]));
        if (Index == Length) return Refuse(Note, "a VARSTORE name without its end", Code, At);
        // Questions use id 0 to say they have no storage, and a repeated id would be hidden behind
        // the first in FindVarStore.
        if (Store.Id == 0 || mOut.FindVarStore(Store.Id) != nullptr) {
          return Refuse(Note, "a VARSTORE id of 0 or declared twice", Code, At);
        }
        // Questions look up their varstore as they are added, so it must be declared before the
        // form that uses it.
        mOut.VarStores.push_back(Store);
        break;
      }
      case EFI_IFR_FORM_OP: {
        if (Top == nullptr || Top->What != Scope::FormSet) return Refuse(Note, "a FORM outside a FORM_SET", Code, At);
        if (!mKeep) {
          // A throwaway form lets the statement and scope checks run unchanged in a form set that
          // is not kept.
          mForm = &mScratch;
          mScratch = IfrForm{};
        } else {
          if (mOut.FindForm(Read16(Op + 2)) != nullptr) return Refuse(Note, "a form id used twice", Code, At);
          mOut.Forms.push_back(IfrForm{Read16(Op + 2), Read16(Op + 4), false, {}});
          // The pointer holds while the form is open, because another FORM is accepted only
          // directly inside a FORM_SET and so cannot grow the vector meanwhile.
          mForm = &mOut.Forms.back();
        }
        New.What = Scope::Form;
        break;
      }
      case EFI_IFR_SUPPRESS_IF_OP:
      case EFI_IFR_GRAY_OUT_IF_OP:
      case EFI_IFR_DISABLE_IF_OP: {
        if (mForm == nullptr) return Refuse(Note, "a condition outside a FORM", Code, At);
        // Checked before the condition is recorded, since only the END of its scope takes it off
        // mConditions again.
        if (!HasScope) return Refuse(Note, "a condition without a scope", Code, At);
        New.What = Scope::Condition;
        New.Index = NewExpression();
        New.ExpressionOpen = true;
        mConditions.push_back({Code == EFI_IFR_SUPPRESS_IF_OP   ? ConditionKind::Suppress
                               : Code == EFI_IFR_GRAY_OUT_IF_OP ? ConditionKind::GrayOut
                                                                : ConditionKind::Disable,
                               New.Index});
        break;
      }
      case EFI_IFR_INCONSISTENT_IF_OP:
      case EFI_IFR_NO_SUBMIT_IF_OP:
      case EFI_IFR_WARNING_IF_OP: {
        // The question must be the directly enclosing scope; a check wrapped in a condition is
        // refused.
        if (Top == nullptr || Top->What != Scope::Statement || !mForm->Statements[Top->Index].IsQuestion) {
          return Refuse(Note, "a check outside a question's scope", Code, At);
        }
        if (!HasScope) return Refuse(Note, "a check without a scope", Code, At);
        New.What = Scope::Check;
        New.Index = NewExpression();
        New.ExpressionOpen = true;
        mForm->Statements[Top->Index].Checks.push_back({Op, New.Index});
        break;
      }
      case EFI_IFR_ONE_OF_OPTION_OP: {
        // Conditions may stand between the question and its option, because the search passes over
        // them.
        IfrStatement *Owner = InnermostStatement();
        if (Owner == nullptr || (Owner->Code != EFI_IFR_ONE_OF_OP && Owner->Code != EFI_IFR_ORDERED_LIST_OP)) {
          return Refuse(Note, "an option outside a ONE_OF or ORDERED_LIST", Code, At);
        }
        const uint8_t Type = Op[5];
        // The value starts at offset 6, so type 2, four bytes wide, needs a length of at least 10.
        if (TypeWidth(Type) == 0 || Length < 6 + TypeWidth(Type)) {
          return Refuse(Note, "an option whose value does not fit", Code, At);
        }
        Owner->Options.push_back(Op);
        const uint64_t Value = ReadValue(Op + 6, TypeWidth(Type));
        // An option may carry both flags and then adds two defaults with the same value.
        if (Op[4] & EFI_IFR_OPTION_DEFAULT) Owner->Defaults.push_back({EFI_HII_DEFAULT_CLASS_STANDARD, Type, Value});
        if (Op[4] & EFI_IFR_OPTION_DEFAULT_MFG) {
          Owner->Defaults.push_back({EFI_HII_DEFAULT_CLASS_MANUFACTURING, Type, Value});
        }
        break;
      }
      case EFI_IFR_DEFAULT_OP: {
        IfrStatement *Owner = InnermostStatement();
        // A non-null Owner means the scope stack is not empty, so Top can be used here without its
        // own null test.
        if (Owner == nullptr || !Owner->IsQuestion || Top->What != Scope::Statement) {
          return Refuse(Note, "a DEFAULT outside a question's scope", Code, At);
        }
        const uint8_t Type = Op[4];
        // The value must stand in the op-code itself, from offset 5; a DEFAULT that opens a scope
        // is refused.
        if (HasScope || TypeWidth(Type) == 0 || Length < 5 + TypeWidth(Type)) {
          return Refuse(Note, "a DEFAULT whose value the browser cannot read", Code, At);
        }
        Owner->Defaults.push_back({Read16(Op + 2), Type, ReadValue(Op + 5, TypeWidth(Type))});
        break;
      }
      case EFI_IFR_REFRESH_OP: {
        IfrStatement *Owner = InnermostStatement();
        if (Owner == nullptr) return Refuse(Note, "a REFRESH outside a statement's scope", Code, At);
        // The shortest non-zero interval wins: 5 followed by 2 gives 2, and a 0 changes nothing.
        if (Op[2] != 0 && (Owner->RefreshSeconds == 0 || Op[2] < Owner->RefreshSeconds)) Owner->RefreshSeconds = Op[2];
        break;
      }
      case EFI_IFR_MODAL_TAG_OP:
        if (mForm == nullptr) return Refuse(Note, "a MODAL_TAG outside a FORM", Code, At);
        mForm->Modal = true;
        break;
      case EFI_IFR_GUID_OP: {
        if (Top == nullptr) return Refuse(Note, "a GUID op-code outside a FORM_SET", Code, At);
        // The minimum length admits a bare 18-byte GUID op-code, so the length is tested before
        // Op[18] is read.
        const bool Label =
            Length >= 19 && std::memcmp(Op + 2, &gIfrExtensionGuid, 16) == 0 && Op[18] == EFI_IFR_EXTEND_OP_LABEL;
        if (!Label && mKeep) mOut.Outside.push_back(Op);
        break;
      }
      default: {
        // Catches a code that was added to kOpCodes without a case here.
        if (!IsStatementCode(Code)) return Refuse(Note, "an op-code the browser does not know", Code, At);
        if (mForm == nullptr) return Refuse(Note, "a statement outside a FORM", Code, At);
        if (!AddStatement(Op, Code, Length, At, Note)) return false;
        New.What = Scope::Statement;
        New.Index = mForm->Statements.size() - 1;
        break;
      }
    }
    if (HasScope) {
      // Limits how deep the input can make the scope stack.
      if (mScopes.size() >= 64) return Refuse(Note, "scopes nested too deep", Code, At);
      mScopes.push_back(New);
    } else if (New.What == Scope::Statement) {
      // Without a scope no END will follow, so the statement is finished at once.
      return FinishStatement(mForm->Statements[New.Index], Note);
    } else if (New.What != Scope::Other) {
      return Refuse(Note, "an op-code that needs a scope", Code, At);
    }
    return true;
  }

  // Gives an index because the vector may move as it grows. Form sets that are not kept also get
  // an entry here, but its op-codes stay empty.
  size_t NewExpression() {
    mOut.Expressions.push_back({});
    return mOut.Expressions.size() - 1;
  }

  bool AddStatement(const uint8_t *Op, uint8_t Code, size_t Length, size_t At, std::string &Note) {
    IfrStatement S;
    S.OpCode = Op;
    S.Code = Code;
    S.Offset = At;
    // The statement's own scope is not on the stack yet, so this finds the statement around it.
    S.Parent = InnermostStatementIndex();
    // A copy of the conditions open at this point, outermost first; those opened later inside the
    // statement are not part of it.
    S.Conditions = mConditions;
    S.IsQuestion = IsQuestionCode(Code);
    if (S.IsQuestion) {
      S.QuestionId = Read16(Op + 6);
      S.VarStoreId = Read16(Op + 8);
      S.VarOffset = Read16(Op + 10);
      S.Flags = Op[12];
    }
    switch (Code) {
      case EFI_IFR_CHECKBOX_OP:
        S.Width = 1;
        if (Op[13] & EFI_IFR_CHECKBOX_DEFAULT) S.Defaults.push_back({EFI_HII_DEFAULT_CLASS_STANDARD, 4, 1});
        if (Op[13] & EFI_IFR_CHECKBOX_DEFAULT_MFG) S.Defaults.push_back({EFI_HII_DEFAULT_CLASS_MANUFACTURING, 4, 1});
        break;
      case EFI_IFR_NUMERIC_OP:
      case EFI_IFR_ONE_OF_OP:
        // The size bits 0 to 3 give 1, 2, 4 or 8 bytes. Three limits of that width follow offset
        // 14, so a 4-byte numeric needs 14 + 12 = 26 bytes.
        S.Width = uint16_t(1u << (Op[13] & EFI_IFR_NUMERIC_SIZE));
        if (Length < 14u + 3u * S.Width) return Refuse(Note, "a numeric too short for its limits", Code, At);
        break;
      case EFI_IFR_STRING_OP:
        S.MaxSize = Op[14];
        S.Width = uint16_t(S.MaxSize * 2);
        break;
      case EFI_IFR_PASSWORD_OP:
        S.MaxSize = Read16(Op + 15);
        // Width is 16 bits: 0x7FFF characters give 0xFFFE bytes, while 0x8000 would wrap to 0 and
        // slip past the storage check.
        if (S.MaxSize > 0x7FFF) return Refuse(Note, "a password longer than the browser keeps", Code, At);
        S.Width = uint16_t(S.MaxSize * 2);
        break;
      case EFI_IFR_DATE_OP:
        S.Width = 4;
        break;
      case EFI_IFR_TIME_OP:
        S.Width = 3;
        break;
      case EFI_IFR_ORDERED_LIST_OP:
        S.Width = Op[13];
        break;  // elements of one byte until options say more
      case EFI_IFR_REF_OP:
        if (Length != 15 && Length != 17 && Length != 33 && Length != 35) {
          return Refuse(Note, "a REF of a length the browser does not know", Code, At);
        }
        break;
      default:
        break;
    }
    mForm->Statements.push_back(S);
    return CheckStorage(mForm->Statements.back(), Note);
  }

  // Every access to storage stays inside the varstore.
  bool CheckStorage(IfrStatement &S, std::string &Note) {
    // Varstores are recorded only for the kept form set, so elsewhere there is nothing to check
    // against.
    if (!S.IsQuestion || S.VarStoreId == 0 || !mKeep) return true;
    if ((S.Code == EFI_IFR_DATE_OP || S.Code == EFI_IFR_TIME_OP) && (S.OpCode[13] & EFI_QF_DATE_STORAGE) != 0) {
      return true;  // the clock, not a varstore
    }
    const IfrVarStore *Store = mOut.FindVarStore(S.VarStoreId);
    if (Store == nullptr) return Refuse(Note, "a question naming an undeclared varstore", S.Code, S.Offset);
    // The sum is wider than 16 bits and cannot wrap: offset 0xFFFF and width 4 give 65539, which
    // is beyond any varstore.
    if (size_t(S.VarOffset) + S.Width > Store->Size) {
      return Refuse(Note, "a question reaching beyond its varstore", S.Code, S.Offset);
    }
    return true;
  }

  // An ordered list's width follows from its element type (the first option's).
  bool FinishStatement(IfrStatement &S, std::string &Note) {
    // A list without options keeps the one-byte element width from AddStatement.
    if (S.Code != EFI_IFR_ORDERED_LIST_OP || S.Options.empty()) return true;
    const unsigned Element = TypeWidth(S.Options.front()[5]);
    // Four elements of type 1, two bytes each, make 8 bytes. The storage check runs again because
    // the width may have grown.
    S.Width = uint16_t(S.OpCode[13] * Element);
    return CheckStorage(S, Note);
  }

  IfrFormSet &mOut;
  const EFI_GUID *mWanted;
  std::vector<Scope> mScopes;
  // One entry for each open condition scope, in the same order as on mScopes.
  std::vector<IfrCondition> mConditions;
  // The open form, either in the output or mScratch; null between forms, which is how statements
  // and conditions outside a form are noticed.
  IfrForm *mForm = nullptr;
  IfrForm mScratch;  // forms of form sets that are not kept
  // True from the FORM_SET that was chosen to its END.
  bool mKeep = false;
  bool mFound = false;
};

}  // namespace

// The first match is the only one, since the parser refuses a repeated form id.
const IfrForm *IfrFormSet::FindForm(uint16_t FormId) const {
  for (const IfrForm &F : Forms) {
    if (F.FormId == FormId) return &F;
  }
  return nullptr;
}

const IfrVarStore *IfrFormSet::FindVarStore(uint16_t Id) const {
  for (const IfrVarStore &V : VarStores) {
    if (V.Id == Id) return &V;
  }
  return nullptr;
}

// Goes through the forms in IFR order. Question ids are not checked for repeats while parsing, so
// the order decides.
const IfrStatement *IfrFormSet::FindQuestion(uint16_t QuestionId) const {
  for (const IfrForm &F : Forms) {
    for (const IfrStatement &S : F.Statements) {
      if (S.IsQuestion && S.QuestionId == QuestionId) return &S;
    }
  }
  return nullptr;
}

bool ParseFormSet(const uint8_t *Package, size_t Size, const EFI_GUID *FormSetGuid, IfrFormSet &Set,
                  std::string &Note) {
  // Emptied before the first check, so an early refusal does not leave an older result behind.
  Set = IfrFormSet{};
  if (Package == nullptr || Size < 4) {
    Note = "a forms package shorter than its header";
    return false;
  }
  // The header holds a 24-bit little-endian length, itself included, and then the package type.
  // Size may be larger than Length; the bytes beyond are ignored.
  const size_t Length = Package[0] | Package[1] << 8 | Package[2] << 16;
  if (Length < 4 || Length > Size || Package[3] != 0x02) {
    Note = "not a forms package, or one whose length does not fit";
    return false;
  }
  // Filled before the walk because the records keep pointers into this buffer. For the same reason
  // a copied IfrFormSet would still point into the source's Bytes.
  Set.Bytes.assign(Package + 4, Package + Length);
  Parser P(Set, FormSetGuid);
  if (!P.Run(Note)) {
    Set = IfrFormSet{};
    return false;
  }
  return true;
}

}  // namespace kapuhost::forms
