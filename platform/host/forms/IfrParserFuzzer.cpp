// Fuzzes the browser's IFR parser and expression evaluator: any bytes either give a form set whose
// statements, options, checks and expressions all lie inside its copy of the op-codes and whose
// questions stay inside their varstores, or a refusal with a note; never a read outside the
// package (the sanitizers watch).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/host/forms/IfrFormSet.h"

namespace {

using namespace kapuhost::forms;

bool Within(const IfrFormSet &Set, const uint8_t *Op) {
  return Op >= Set.Bytes.data() && Op + 2 <= Set.Bytes.data() + Set.Bytes.size() &&
         Op + (Op[1] & 0x7F) <= Set.Bytes.data() + Set.Bytes.size();
}

IfrValue Reader(void *Context, uint16_t QuestionId) {
  if (QuestionId & 1) return {};
  return {IfrValue::Numeric, uint64_t(QuestionId) * 3};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // The input as the op-codes of a forms package; with an odd first byte the rest of it lies
  // inside a form set with a buffer varstore and a form, so that short inputs reach the statements.
  std::vector<uint8_t> Package = {0, 0, 0, 0x02};
  const bool Inside = Size > 0 && (Data[0] & 1);
  if (Inside) {
    const uint8_t Head[] = {0x0E, 0x80 | 23, 1, 0, 0, 0,    0,  0,  0, 0,   0, 0,    0,    0, 0, 0, 0, 0,
                            1,    0,         2, 0, 0, 0x24, 24, 9,  9, 9,   9, 9,    9,    9, 9, 9, 9, 9,
                            9,    9,         9, 9, 9, 1,    0,  16, 0, 'V', 0, 0x01, 0x86, 1, 0, 3, 0};
    Package.insert(Package.end(), Head, Head + sizeof Head);
    Package.insert(Package.end(), Data + 1, Data + Size);
    Package.insert(Package.end(), {0x29, 0x02, 0x29, 0x02});
  } else {
    Package.insert(Package.end(), Data, Data + Size);
  }
  const size_t Length = std::min<size_t>(Package.size(), 0xFFFFFF);
  Package[0] = uint8_t(Length);
  Package[1] = uint8_t(Length >> 8);
  Package[2] = uint8_t(Length >> 16);
  IfrFormSet Set;
  std::string Note;
  if (!ParseFormSet(Package.data(), Package.size(), nullptr, Set, Note)) {
    if (Note.empty()) abort();  // every refusal says why
    return 0;
  }
  for (const uint8_t *Op : Set.Outside) {
    if (!Within(Set, Op)) abort();
  }
  for (const IfrExpression &E : Set.Expressions) {
    for (const uint8_t *Op : E.OpCodes) {
      if (!Within(Set, Op)) abort();
    }
    EvaluateCondition(E, Reader, nullptr);
  }
  for (const IfrForm &F : Set.Forms) {
    for (const IfrStatement &S : F.Statements) {
      if (!Within(Set, S.OpCode) || S.Parent >= int(F.Statements.size())) abort();
      for (const uint8_t *Op : S.Options) {
        if (!Within(Set, Op)) abort();
      }
      for (const IfrCheck &C : S.Checks) {
        if (!Within(Set, C.OpCode) || C.Expression >= Set.Expressions.size()) abort();
      }
      for (const IfrCondition &C : S.Conditions) {
        if (C.Expression >= Set.Expressions.size()) abort();
      }
      if (S.IsQuestion && S.VarStoreId != 0 && !((S.Code == 0x1A || S.Code == 0x1B) && (S.OpCode[13] & 0x30))) {
        const IfrVarStore *V = Set.FindVarStore(S.VarStoreId);
        if (V == nullptr || size_t(S.VarOffset) + S.Width > V->Size) abort();
      }
    }
  }
  return 0;
}
