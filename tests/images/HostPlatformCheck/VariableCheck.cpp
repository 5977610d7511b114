// Variables: the first run stores the token in a non-volatile variable (and a volatile one beside
// it); the second run finds the non-volatile one with its attributes and the token, finds the
// volatile one gone, and deletes the non-volatile one.
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "tests/images/HostPlatformCheck/CheckRun.h"

namespace {

constexpr EFI_GUID mCheckVariableGuid = {0x9A41C6E3, 0x25B7, 0x4F08, {0x8E, 0x5C, 0x13, 0xD9, 0x62, 0xA0, 0x4B, 0xF1}};
// SecondRun compares the attributes it reads with exactly this set, so a change here also changes
// what it expects from the store.
constexpr UINT32 kNonVolatileAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 kVolatileAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

CHAR16 *TokenVariable() { return const_cast<CHAR16 *>(u"HostPlatformCheckToken"); }
CHAR16 *VolatileVariable() { return const_cast<CHAR16 *>(u"HostPlatformCheckVolatile"); }

EFI_STATUS SetText(CHECK_RUN *Run, CHAR16 *Name, UINT32 Attributes, const CHAR16 *Text) {
  // StrSize counts bytes including the terminating zero, so "abc" is stored as 8 bytes. Both later
  // comparisons rely on the terminator being part of the value.
  EFI_STATUS Status =
      gRT->SetVariable(Name, &mCheckVariableGuid, Attributes, StrSize(Text), const_cast<CHAR16 *>(Text));
  return EFI_ERROR(Status) ? CheckFail(Run, Status, u"SetVariable %s: %r", Name, Status) : EFI_SUCCESS;
}

// Whether the variable exists; any other error than EFI_NOT_FOUND fails the run.
EFI_STATUS Exists(CHECK_RUN *Run, CHAR16 *Name, BOOLEAN *Found) {
  VOID *Value = nullptr;
  EFI_STATUS Status = VariableReadAlloc(Name, &mCheckVariableGuid, &Value, nullptr);
  *Found = !EFI_ERROR(Status);
  if (Value != nullptr) {
    PoolFree(Value);
  }
  // EFI_NOT_FOUND is an ordinary answer, given through *Found, and not a failure of the check.
  return EFI_ERROR(Status) && Status != EFI_NOT_FOUND ? CheckFail(Run, Status, u"GetVariable %s: %r", Name, Status)
                                                      : EFI_SUCCESS;
}

EFI_STATUS FirstRun(CHECK_RUN *Run) {
  BOOLEAN Found = FALSE;
  // A variable left by an earlier run is allowed; Found only decides between "replaced" and "new"
  // in the report.
  if (EFI_ERROR(Exists(Run, TokenVariable(), &Found))) {
    return Run->Status;
  }
  // The volatile variable is written only if the first write succeeded; SetText has recorded
  // either failure.
  if (EFI_ERROR(SetText(Run, TokenVariable(), kNonVolatileAttributes, Run->Token)) ||
      EFI_ERROR(SetText(Run, VolatileVariable(), kVolatileAttributes, Run->Token))) {
    return Run->Status;
  }
  // Read back at once: the store answers with what it was given.
  CHAR16 *Value = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = VariableReadAlloc(TokenVariable(), &mCheckVariableGuid, reinterpret_cast<VOID **>(&Value), &Size);
  if (EFI_ERROR(Status)) {
    return CheckFail(Run, Status, u"GetVariable %s after setting it: %r", TokenVariable(), Status);
  }
  // The size is compared first, so MemCompare stays within both texts; it covers the terminator
  // too.
  BOOLEAN Same = Size == StrSize(Run->Token) && MemCompare(Value, Run->Token, Size) == 0;
  PoolFree(Value);
  if (!Same) {
    return CheckFail(Run, EFI_COMPROMISED_DATA, u"%s reads back differently", TokenVariable());
  }
  CheckSay(u"variable: %s set to %s (%s)\n", TokenVariable(), Run->Token, Found ? u"replaced" : u"new");
  return EFI_SUCCESS;
}

EFI_STATUS SecondRun(CHECK_RUN *Run) {
  CHAR16 Value[64];
  // Keeps one character back for the terminator added below. The remaining 126 bytes are ample for
  // a 40-character token, which takes 82; a value that does not fit comes back as an error.
  UINTN Size = sizeof Value - sizeof(CHAR16);
  UINT32 Attributes = 0;
  EFI_STATUS Status = gRT->GetVariable(TokenVariable(), &mCheckVariableGuid, &Attributes, &Size, Value);
  if (Status == EFI_NOT_FOUND) {
    return CheckFail(Run, Status, u"variable %s not found: no first run with this store", TokenVariable());
  }
  if (EFI_ERROR(Status)) {
    return CheckFail(Run, Status, u"GetVariable %s: %r", TokenVariable(), Status);
  }
  // The stored bytes need not end in a zero, and Value is compared and printed as a string. Size
  // is at most 126, so the index is at most 63, the last element; a 40-character token gives 41.
  Value[Size / sizeof(CHAR16)] = 0;
  if (Attributes != kNonVolatileAttributes) {
    return CheckFail(Run, EFI_COMPROMISED_DATA, u"%s has attributes 0x%x", TokenVariable(), Attributes);
  }
  // The size test also rejects a value stored without its terminator, which the string comparison
  // alone would accept.
  if (Size != StrSize(Run->Token) || StrCompare(Value, Run->Token) != 0) {
    return CheckFail(Run, EFI_COMPROMISED_DATA, u"%s holds %s, not %s", TokenVariable(), Value, Run->Token);
  }
  BOOLEAN Found = FALSE;
  if (EFI_ERROR(Exists(Run, VolatileVariable(), &Found))) {
    return Run->Status;
  }
  if (Found) {
    return CheckFail(Run, EFI_COMPROMISED_DATA, u"the volatile %s outlived its run", VolatileVariable());
  }
  // A size of zero makes SetVariable delete the variable.
  Status = gRT->SetVariable(TokenVariable(), &mCheckVariableGuid, 0, 0, nullptr);
  if (EFI_ERROR(Status)) {
    return CheckFail(Run, Status, u"deleting %s: %r", TokenVariable(), Status);
  }
  // Success from SetVariable is not taken as proof: the variable is looked up again, and Found is
  // overwritten with the new answer.
  if (EFI_ERROR(Exists(Run, TokenVariable(), &Found))) {
    return Run->Status;
  }
  if (Found) {
    return CheckFail(Run, EFI_ABORTED, u"%s is still there after deleting it", TokenVariable());
  }
  // Value is a local copy, so it can still be printed after the deletion.
  CheckSay(u"variable: %s = %s (kept, now deleted)\n", TokenVariable(), Value);
  return EFI_SUCCESS;
}

}  // namespace

extern "C" EFI_STATUS CheckVariables(CHECK_RUN *Run) {
  // A passed second run leaves no token variable behind, so another second run fails until a first
  // run has stored it again.
  return Run->Mode == CheckModeFirst ? FirstRun(Run) : SecondRun(Run);
}
