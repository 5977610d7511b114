// The browser's view of one form set: the IFR of a forms package parsed into forms, statements,
// storage, defaults and the conditions and checks that govern them. Everything points into the
// form set's own copy of the op-codes (Bytes), so the records handed to the form display carry
// the op-codes as the package holds them.
//
//   IfrFormSet Set;
//   std::string Note;
//   if (!ParseFormSet(Package, Size, &Guid, Set, Note)) { ... Note: "unknown op-code 0x4B at offset 212" }
//
// Only the op-codes the form browser understands are accepted; any other op-code, an op-code too
// short for its fields, a scope that does not close or an expression that does not leave one
// value refuses the whole form set with a note naming the op-code and its offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Uefi/UefiBaseType.h"

namespace kapuhost::forms {

// A condition or a check's expression: op-codes in postfix order.
struct IfrExpression {
  std::vector<const uint8_t *> OpCodes;
};

enum class ConditionKind {
  Suppress,
  GrayOut,
  Disable
};

struct IfrCondition {
  ConditionKind Kind;
  size_t Expression;  // index into IfrFormSet::Expressions
};

// INCONSISTENT_IF, NO_SUBMIT_IF or WARNING_IF of a question.
struct IfrCheck {
  const uint8_t *OpCode;
  size_t Expression;
};

struct IfrDefault {
  uint16_t DefaultId;
  uint8_t Type;
  uint64_t Value;
};

struct IfrStatement {
  const uint8_t *OpCode = nullptr;
  uint8_t Code = 0;
  size_t Offset = 0;  // of the op-code in the package's op-codes
  int Parent = -1;    // index of the statement whose scope holds this one, -1 for none
  bool IsQuestion = false;
  uint16_t QuestionId = 0;
  uint16_t VarStoreId = 0;
  uint16_t VarOffset = 0;
  uint8_t Flags = 0;     // question flags
  uint16_t Width = 0;    // bytes of the value in its storage (0: no storage)
  uint16_t MaxSize = 0;  // strings and passwords: characters
  std::vector<const uint8_t *> Options;
  std::vector<IfrDefault> Defaults;
  std::vector<IfrCondition> Conditions;  // every condition around it
  std::vector<IfrCheck> Checks;
  uint8_t RefreshSeconds = 0;
};

struct IfrForm {
  uint16_t FormId = 0;
  uint16_t Title = 0;
  bool Modal = false;
  std::vector<IfrStatement> Statements;  // in IFR order; Parent links the nesting
};

struct IfrVarStore {
  uint16_t Id = 0;
  EFI_GUID Guid = {};
  std::u16string Name;
  uint16_t Size = 0;
};

struct IfrFormSet {
  std::vector<uint8_t> Bytes;  // the op-codes of the forms package (after its 4-byte header)
  EFI_GUID Guid = {};
  uint16_t Title = 0;
  uint16_t Help = 0;
  std::vector<EFI_GUID> ClassGuids;
  std::vector<IfrVarStore> VarStores;
  std::vector<uint16_t> DefaultStores;
  std::vector<IfrForm> Forms;
  std::vector<IfrExpression> Expressions;
  // The FORM_SET op-code and the extension GUID op-codes other than labels, in IFR order.
  std::vector<const uint8_t *> Outside;

  const IfrForm *FindForm(uint16_t FormId) const;
  const IfrVarStore *FindVarStore(uint16_t Id) const;
  // The question with QuestionId on any form (the first one met), or nullptr.
  const IfrStatement *FindQuestion(uint16_t QuestionId) const;
};

// Parses the form sets of one forms package (Package starts at its 4-byte package header, Size
// bytes) and keeps the one whose GUID is FormSetGuid, or the first when FormSetGuid is nullptr.
// False with a note when the package is refused or holds no such form set.
bool ParseFormSet(const uint8_t *Package, size_t Size, const EFI_GUID *FormSetGuid, IfrFormSet &Set, std::string &Note);

// Expression values: a number, a boolean, or undefined (a question that does not exist).
struct IfrValue {
  enum Kind {
    Numeric,
    Boolean,
    Undefined
  } Type = Undefined;
  uint64_t Number = 0;
};

// The value of a question, by its question id, as the browser holds it now.
using QuestionValueReader = IfrValue (*)(void *Context, uint16_t QuestionId);

// Evaluates an expression; an undefined result or a malformed one counts as false.
bool EvaluateCondition(const IfrExpression &Expression, QuestionValueReader Read, void *Context);

// Whether Code is an expression op-code the browser evaluates, and how many values it takes.
bool ExpressionOperands(uint8_t Code, unsigned &Pops);

}  // namespace kapuhost::forms
