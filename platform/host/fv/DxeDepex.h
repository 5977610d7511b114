// DXE dependency expressions (the op-codes of a file's DXE depex section): their form and their
// value, as the DXE dispatcher evaluates them.
//
//   DXE_DEPEX_FORM Form;
//   if (!ReadDxeDepexForm(Data, Size, Form)) { ... malformed: the driver never starts ... }
//   if (Form.Kind == DxeDepexKind::Expression &&
//       EvaluateDxeDepex(Data, Size, IsInstalled) == DxeDepexValue::True) { ... start it ... }
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "Uefi/UefiBaseType.h"

namespace kapuhost::fv {

enum class DxeDepexKind {
  Expression,  // a boolean expression over installed protocols
  Before,      // BEFORE <file> END: runs just before that file's driver
  After,       // AFTER <file> END: runs just after it
};

struct DXE_DEPEX_FORM {
  DxeDepexKind Kind = DxeDepexKind::Expression;
  EFI_GUID Target = {};            // the file of BEFORE or AFTER
  bool ScheduleOnRequest = false;  // SOR first: held until a schedule request
};

// Checks the whole expression: BEFORE and AFTER only as "BEFORE <guid> END", SOR only as the
// first op-code of an expression, known op-codes, whole GUIDs, no stack underflow, exactly one
// value at END and nothing behind it. False for anything else.
bool ReadDxeDepexForm(const uint8_t *Data, size_t Size, DXE_DEPEX_FORM &Form);

enum class DxeDepexValue {
  True,
  False,
  Malformed
};

// The value of an expression (a leading SOR is skipped): PUSH is whether Installed says the
// protocol is there. BEFORE and AFTER forms are Malformed here: they are orders, not values.
DxeDepexValue EvaluateDxeDepex(const uint8_t *Data, size_t Size,
                               const std::function<bool(const EFI_GUID &Protocol)> &Installed);

}  // namespace kapuhost::fv
