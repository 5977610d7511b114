// DXE dependency expressions: one walk over the op-codes serves both the form check and the
// evaluation, so the two can never disagree on what is well formed.
#include "platform/host/fv/DxeDepex.h"

#include <cstring>
#include <vector>

#include "Pi/PiDependency.h"

namespace kapuhost::fv {
namespace {

constexpr size_t kGuidSize = sizeof(EFI_GUID);

// Copies instead of casting, because a GUID behind an op-code can sit at an unaligned address. The
// caller must have made sure that 16 bytes are there.
EFI_GUID GuidAt(const uint8_t *Data) {
  EFI_GUID Guid;
  std::memcpy(&Guid, Data, kGuidSize);
  return Guid;
}

// Walks an expression from Start; Installed == nullptr only checks it.
DxeDepexValue Walk(const uint8_t *Data, size_t Size, size_t Start,
                   const std::function<bool(const EFI_GUID &)> *Installed) {
  // Operands come before their operator, so the values still waiting for one are kept here.
  std::vector<bool> Stack;
  size_t At = Start;
  while (At < Size) {
    const uint8_t Op = Data[At++];
    switch (Op) {
      case EFI_DEP_PUSH:
        // At is at most Size here, so the subtraction cannot wrap.
        if (Size - At < kGuidSize) {
          return DxeDepexValue::Malformed;
        }
        // The check-only walk pushes false for each GUID. That does no harm, since form depends on
        // how many values are on the stack and not on what they are.
        Stack.push_back(Installed != nullptr && (*Installed)(GuidAt(Data + At)));
        At += kGuidSize;
        break;
      case EFI_DEP_AND:
      case EFI_DEP_OR: {
        if (Stack.size() < 2) {
          return DxeDepexValue::Malformed;
        }
        const bool Right = Stack.back();
        Stack.pop_back();
        // The left operand is now on top and is replaced by the result, so two values become one.
        Stack.back() = Op == EFI_DEP_AND ? (Stack.back() && Right) : (Stack.back() || Right);
        break;
      }
      case EFI_DEP_NOT:
        if (Stack.empty()) {
          return DxeDepexValue::Malformed;
        }
        Stack.back() = !Stack.back();
        break;
      case EFI_DEP_TRUE:
      case EFI_DEP_FALSE:
        Stack.push_back(Op == EFI_DEP_TRUE);
        break;
      case EFI_DEP_END:
        // TRUE TRUE END fails with two values left; TRUE END TRUE fails because At is 2 and Size
        // is 3.
        if (Stack.size() != 1 || At != Size) {
          return DxeDepexValue::Malformed;
        }
        return Stack.back() ? DxeDepexValue::True : DxeDepexValue::False;
      default:  // BEFORE, AFTER and SOR inside an expression, unknown op-codes
        return DxeDepexValue::Malformed;
    }
  }
  return DxeDepexValue::Malformed;  // no END
}

}  // namespace

bool ReadDxeDepexForm(const uint8_t *Data, size_t Size, DXE_DEPEX_FORM &Form) {
  // Resets first, so a reused Form keeps nothing from an earlier expression.
  Form = DXE_DEPEX_FORM{};
  if (Data == nullptr || Size == 0) {
    return false;
  }
  if (Data[0] == EFI_DEP_BEFORE || Data[0] == EFI_DEP_AFTER) {
    // The length is compared first, which keeps the read of the last byte, index 17, inside the
    // data.
    if (Size != 1 + kGuidSize + 1 || Data[1 + kGuidSize] != EFI_DEP_END) {
      return false;
    }
    Form.Kind = Data[0] == EFI_DEP_BEFORE ? DxeDepexKind::Before : DxeDepexKind::After;
    Form.Target = GuidAt(Data + 1);
    return true;
  }
  size_t Start = 0;
  if (Data[0] == EFI_DEP_SOR) {
    Form.ScheduleOnRequest = true;
    Start = 1;
  }
  // True and False both mean well formed; with no protocols to ask, the value itself says nothing
  // here.
  return Walk(Data, Size, Start, nullptr) != DxeDepexValue::Malformed;
}

DxeDepexValue EvaluateDxeDepex(const uint8_t *Data, size_t Size,
                               const std::function<bool(const EFI_GUID &Protocol)> &Installed) {
  // The null and size tests must stay ahead of the reads of Data[0].
  if (Data == nullptr || Size == 0 || Data[0] == EFI_DEP_BEFORE || Data[0] == EFI_DEP_AFTER) {
    return DxeDepexValue::Malformed;
  }
  return Walk(Data, Size, Data[0] == EFI_DEP_SOR ? 1 : 0, &Installed);
}

}  // namespace kapuhost::fv
