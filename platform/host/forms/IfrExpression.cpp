// Expression evaluation: a value stack over the postfix op-codes of one expression.
#include <vector>

#include "Uefi/UefiInternalFormRepresentation.h"
#include "platform/host/forms/IfrFormSet.h"

namespace kapuhost::forms {

// Decides whether a condition or check holds by running its postfix op-codes over a value stack.
// ExpressionOperands is the shared table: it says which op-codes are supported and how many values
// they take, and leaves Pops untouched when it returns false. EvaluateCondition pops that many,
// computes one result and pushes it, asking the reader callback for question values. The parser
// uses the same table to admit op-codes and track stack depth, and it checks their lengths, which
// the evaluator relies on when it reads operand bytes.
bool ExpressionOperands(uint8_t Code, unsigned &Pops) {
  switch (Code) {
    case EFI_IFR_TRUE_OP:
    case EFI_IFR_FALSE_OP:
    case EFI_IFR_ONE_OP:
    case EFI_IFR_ZERO_OP:
    case EFI_IFR_UINT8_OP:
    case EFI_IFR_UINT16_OP:
    case EFI_IFR_UINT32_OP:
    case EFI_IFR_UINT64_OP:
    case EFI_IFR_EQ_ID_VAL_OP:
    case EFI_IFR_EQ_ID_ID_OP:
    case EFI_IFR_QUESTION_REF1_OP:
      Pops = 0;
      return true;
    case EFI_IFR_NOT_OP:
      Pops = 1;
      return true;
    case EFI_IFR_AND_OP:
    case EFI_IFR_OR_OP:
    case EFI_IFR_EQUAL_OP:
    case EFI_IFR_NOT_EQUAL_OP:
    case EFI_IFR_LESS_THAN_OP:
    case EFI_IFR_GREATER_THAN_OP:
      Pops = 2;
      return true;
    default:
      return false;
  }
}

namespace {

// Builds the value byte by byte, so At needs no alignment; bytes 34 12 with Width 2 give 0x1234.
// The cast comes before the shift because an 8-byte value shifts by up to 56 bits.
uint64_t Little(const uint8_t *At, unsigned Width) {
  uint64_t Value = 0;
  for (unsigned Index = 0; Index < Width; Index++) Value |= uint64_t(At[Index]) << (8 * Index);
  return Value;
}

IfrValue Number(uint64_t N) { return {IfrValue::Numeric, N}; }
IfrValue Boolean(bool B) { return {IfrValue::Boolean, B ? 1u : 0u}; }

}  // namespace

bool EvaluateCondition(const IfrExpression &Expression, QuestionValueReader Read, void *Context) {
  std::vector<IfrValue> Stack;
  for (const uint8_t *Op : Expression.OpCodes) {
    unsigned Pops = 0;
    if (!ExpressionOperands(Op[0], Pops) || Stack.size() < Pops) return false;
    // The right operand is on top: for 5, 3, GREATER_THAN, B is 3 and A is 5. Both are copied
    // before the resize drops them.
    IfrValue B = Pops >= 1 ? Stack.back() : IfrValue{};
    IfrValue A = Pops >= 2 ? Stack[Stack.size() - 2] : IfrValue{};
    Stack.resize(Stack.size() - Pops);
    // An undefined operand makes the result undefined even where the other would settle it, so
    // TRUE OR undefined is not true.
    const bool Undefined = (Pops >= 1 && B.Type == IfrValue::Undefined) || (Pops == 2 && A.Type == IfrValue::Undefined);
    IfrValue R;
    switch (Op[0]) {
      case EFI_IFR_TRUE_OP:
        R = Boolean(true);
        break;
      case EFI_IFR_FALSE_OP:
        R = Boolean(false);
        break;
      case EFI_IFR_ONE_OP:
        R = Number(1);
        break;
      case EFI_IFR_ZERO_OP:
        R = Number(0);
        break;
      case EFI_IFR_UINT8_OP:
        R = Number(Little(Op + 2, 1));
        break;
      case EFI_IFR_UINT16_OP:
        R = Number(Little(Op + 2, 2));
        break;
      case EFI_IFR_UINT32_OP:
        R = Number(Little(Op + 2, 4));
        break;
      case EFI_IFR_UINT64_OP:
        R = Number(Little(Op + 2, 8));
        break;
      case EFI_IFR_QUESTION_REF1_OP:
        R = Read(Context, uint16_t(Little(Op + 2, 2)));
        break;
      case EFI_IFR_EQ_ID_VAL_OP: {
        IfrValue Q = Read(Context, uint16_t(Little(Op + 2, 2)));
        // Comparisons look at Number alone and ignore Type, so a boolean true equals a numeric 1.
        R = Q.Type == IfrValue::Undefined ? IfrValue{} : Boolean(Q.Number == Little(Op + 4, 2));
        break;
      }
      case EFI_IFR_EQ_ID_ID_OP: {
        IfrValue Q1 = Read(Context, uint16_t(Little(Op + 2, 2))), Q2 = Read(Context, uint16_t(Little(Op + 4, 2)));
        R = Q1.Type == IfrValue::Undefined || Q2.Type == IfrValue::Undefined ? IfrValue{}
                                                                             : Boolean(Q1.Number == Q2.Number);
        break;
      }
      case EFI_IFR_NOT_OP:
        R = Undefined ? IfrValue{} : Boolean(B.Number == 0);
        break;
      case EFI_IFR_AND_OP:
        R = Undefined ? IfrValue{} : Boolean(A.Number != 0 && B.Number != 0);
        break;
      case EFI_IFR_OR_OP:
        R = Undefined ? IfrValue{} : Boolean(A.Number != 0 || B.Number != 0);
        break;
      case EFI_IFR_EQUAL_OP:
        R = Undefined ? IfrValue{} : Boolean(A.Number == B.Number);
        break;
      case EFI_IFR_NOT_EQUAL_OP:
        R = Undefined ? IfrValue{} : Boolean(A.Number != B.Number);
        break;
      case EFI_IFR_LESS_THAN_OP:
        R = Undefined ? IfrValue{} : Boolean(A.Number < B.Number);
        break;
      case EFI_IFR_GREATER_THAN_OP:
        R = Undefined ? IfrValue{} : Boolean(A.Number > B.Number);
        break;
      default:
        // Reached if ExpressionOperands accepts an op-code that has no case in this switch.
        return false;
    }
    Stack.push_back(R);
  }
  // An empty expression leaves no value and so counts as false.
  return Stack.size() == 1 && Stack.back().Type != IfrValue::Undefined && Stack.back().Number != 0;
}

}  // namespace kapuhost::forms
