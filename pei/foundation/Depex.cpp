// Dependency expressions of PEI modules, evaluated over the installed PPIs. The walk is bounded
// by the section size, so an expression without END is FALSE rather than a read past it.
#include "Foundation.h"
#include "Pi/PiDependency.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"

namespace {

// An operand is either a known value or a GUID whose lookup is put off until an operator or END
// needs it.
struct DEPEX_ENTRY {
  BOOLEAN Value;
  const UINT8 *Guid;  // unaligned GUID in the expression, or NULL once the value is known
};

// A known value is returned as it is. Otherwise the GUID is copied to an aligned local and looked
// up, with null outputs because only its presence matters.
BOOLEAN PpiGuidInstalled(FOUNDATION_INSTANCE *Record, const DEPEX_ENTRY &Entry) {
  if (Entry.Guid == nullptr) {
    return Entry.Value;
  }
  EFI_GUID Guid;
  MemCopy(&Guid, Entry.Guid, sizeof(Guid));
  return !EFI_ERROR(LocatePpiOf(Record, &Guid, 0, nullptr, nullptr));
}

// Logs the reason and returns FALSE, so every malformed expression can end in a single return
// statement.
BOOLEAN Fail(const CHAR8 *Why) {
  DEBUG((DEBUG_DISPATCH, "  RESULT = FALSE (%a)\n", Why));
  return FALSE;
}

}  // namespace

// Evaluates the postfix expression on a fixed stack. A malformed expression gives FALSE, which the
// dispatcher treats like an unmet dependency: the module waits.
BOOLEAN EvaluatePeiDepex(FOUNDATION_INSTANCE *Record, const UINT8 *Expression, UINTN Size) {
  DEPEX_ENTRY Stack[PEI_DEPEX_STACK_ENTRIES];
  UINTN Depth = 0;
  UINTN Offset = 0;
  while (Offset < Size) {
    UINT8 OpCode = Expression[Offset++];
    switch (OpCode) {
      case EFI_DEP_PUSH:
        if (Depth == PEI_DEPEX_STACK_ENTRIES) {
          return Fail("Underflow Error");
        }
        // Offset never exceeds Size here, so the subtraction cannot wrap. The check keeps the GUID
        // copy inside the section.
        if (Size - Offset < sizeof(EFI_GUID)) {
          return Fail("Invalid opcode");
        }
        // The FALSE is only a filler, because a non-null Guid makes PpiGuidInstalled ignore Value.
        Stack[Depth] = {FALSE, Expression + Offset};
        DEBUG((DEBUG_DISPATCH, "  PUSH GUID(%g) = %a\n", Expression + Offset,
               PpiGuidInstalled(Record, Stack[Depth]) ? "TRUE" : "FALSE"));
        Depth++;
        Offset += sizeof(EFI_GUID);
        break;
      case EFI_DEP_AND:
      case EFI_DEP_OR: {
        DEBUG((DEBUG_DISPATCH, OpCode == EFI_DEP_AND ? "  AND\n" : "  OR\n"));
        if (Depth < 2) {
          return Fail("Underflow Error");
        }
        // With TRUE on top, AND equals the entry below, so that entry is left alone. With FALSE on
        // top the result is FALSE whatever lies below, so it is overwritten. OR works the other
        // way round: a missing PPI below an installed one becomes a plain TRUE.
        BOOLEAN Top = PpiGuidInstalled(Record, Stack[Depth - 1]);
        DEPEX_ENTRY &Below = Stack[Depth - 2];
        // The entry below is decided by the top alone in half the cases; otherwise it stays
        // to be evaluated later.
        if (OpCode == EFI_DEP_AND && !Top) {
          Below = {FALSE, nullptr};
        } else if (OpCode == EFI_DEP_OR && Top) {
          Below = {TRUE, nullptr};
        }
        Depth--;
        break;
      }
      case EFI_DEP_NOT:
        DEBUG((DEBUG_DISPATCH, "  NOT\n"));
        if (Depth < 1) {
          return Fail("Underflow Error");
        }
        // NOT has to look the GUID up at once, because an entry cannot hold a negated GUID.
        Stack[Depth - 1] = {(BOOLEAN)!PpiGuidInstalled(Record, Stack[Depth - 1]), nullptr};
        break;
      case EFI_DEP_TRUE:
      case EFI_DEP_FALSE:
        DEBUG((DEBUG_DISPATCH, OpCode == EFI_DEP_TRUE ? "  TRUE\n" : "  FALSE\n"));
        if (Depth == PEI_DEPEX_STACK_ENTRIES) {
          return Fail("Underflow Error");
        }
        Stack[Depth++] = {(BOOLEAN)(OpCode == EFI_DEP_TRUE), nullptr};
        break;
      case EFI_DEP_END: {
        DEBUG((DEBUG_DISPATCH, "  END\n"));
        // Exactly one result must be left. TRUE, TRUE, END leaves two and is rejected, as is END
        // alone.
        if (Depth != 1) {
          return Fail("Underflow Error");
        }
        BOOLEAN Result = PpiGuidInstalled(Record, Stack[0]);
        DEBUG((DEBUG_DISPATCH, "  RESULT = %a\n", Result ? "TRUE" : "FALSE"));
        return Result;
      }
      default:
        // BEFORE, AFTER and SOR also end here, since only the op-codes above are supported.
        return Fail("Invalid opcode");
    }
  }
  return Fail("No END");
}

BOOLEAN DepexHolds(FOUNDATION_INSTANCE *Record, EFI_PEI_FILE_HANDLE FileHandle) {
  VOID *Expression = nullptr;
  UINTN Size = 0;
  UINT32 Auth = 0;
  // Any failure to find the section counts as having no dependencies, so the module may run at
  // once. The authentication value is not used here.
  if (EFI_ERROR(FindFileSection(Record, EFI_SECTION_PEI_DEPEX, 0, FileHandle, &Expression, &Size, &Auth))) {
    DEBUG((DEBUG_DISPATCH, "  RESULT = TRUE (No DEPEX)\n"));
    return TRUE;
  }
  return EvaluatePeiDepex(Record, (const UINT8 *)Expression, Size);
}
