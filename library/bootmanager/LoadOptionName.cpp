// Load-option variable names: "%s%04x" of a type's prefix and the option number.
#include "library/bootmanager/BootManagerInternal.h"
#include "library/debug/DebugLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"

namespace {

// Builds and parses option variable names such as Boot0001. Both tables are indexed by
// LoadOptionType, so their entries must keep the order of that enumeration. ParseLoadOptionName
// matches the prefix and then reads four digits, and LoadOptionVariableName goes the other way.
const CHAR16 *const kPrefix[LoadOptionTypeMax] = {u"Driver", u"SysPrep", u"Boot", u"PlatformRecovery"};
// Platform recovery options have no order variable, so callers must check for null.
const CHAR16 *const kOrderName[LoadOptionTypeMax] = {u"DriverOrder", u"SysPrepOrder", u"BootOrder", nullptr};

// Value of an upper-case hexadecimal digit, or -1.
INTN UpperHexDigit(CHAR16 Char) {
  if (Char >= u'0' && Char <= u'9') return Char - u'0';
  if (Char >= u'A' && Char <= u'F') return Char - u'A' + 10;
  return -1;
}

}  // namespace

const CHAR16 *LoadOptionPrefix(LoadOptionType Type) { return Type < LoadOptionTypeMax ? kPrefix[Type] : nullptr; }
const CHAR16 *LoadOptionOrderName(LoadOptionType Type) { return Type < LoadOptionTypeMax ? kOrderName[Type] : nullptr; }

extern "C" {

BOOLEAN ParseLoadOptionName(const CHAR16 *VariableName, LoadOptionType *Type, UINT16 *Number) {
  ASSERT_NOT_NULL(VariableName);
  UINTN Length = StrLen(VariableName);
  // Keeps Length - 4 below from wrapping and demands at least one prefix character.
  if (Length <= 4) {
    return FALSE;
  }
  UINTN Found = LoadOptionTypeMax;
  for (UINTN Candidate = 0; Candidate < LoadOptionTypeMax; Candidate++) {
    // The lengths must match too: BootOrder leaves BootO, which is no prefix, while BootNext
    // passes here and fails at the digit N.
    if (StrLen(kPrefix[Candidate]) == Length - 4 && StrnCompare(VariableName, kPrefix[Candidate], Length - 4) == 0) {
      Found = Candidate;
      break;
    }
  }
  if (Found == LoadOptionTypeMax) {
    return FALSE;
  }
  UINT16 Value = 0;
  for (UINTN Index = Length - 4; Index < Length; Index++) {
    INTN Digit = UpperHexDigit(VariableName[Index]);
    if (Digit < 0) {
      return FALSE;
    }
    // For Boot00AF the value goes 0, 0, 10, then 10 * 16 + 15 = 175. Four digits cannot exceed
    // 0xFFFF.
    Value = (UINT16)(Value * 16 + (UINT16)Digit);
  }
  // The outputs are written only once the whole name is valid, and either may be null.
  if (Type != nullptr) *Type = (LoadOptionType)Found;
  if (Number != nullptr) *Number = Value;
  return TRUE;
}

VOID LoadOptionVariableName(CHAR16 *Name, LoadOptionType Type, UINT16 Number) {
  ASSERT(Type < LoadOptionTypeMax);
  UnicodeBufferPrint(Name, LOAD_OPTION_NAME_CHARACTERS * sizeof(CHAR16), u"%s%04x", kPrefix[Type], (UINTN)Number);
}

}  // extern "C"
