// dmpstore's walk over the variables: every name is fetched first, then the matching variables
// are shown, saved or deleted from the last enumerated to the first.
#include "Debug1Strings.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/debug-editors/debug1/VariableCommands.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Lists the firmware's variables and applies one action to those that pass the filters.
// ProcessVariables has CollectNames fill a VARIABLE_NAMES list, then gives each matching entry to
// HandleVariable, which reads the variable and shows, saves or deletes it. Enumeration finds its
// next name from the previous one, so finishing the list first keeps deletions from disturbing it.
// Firmware errors are turned into shell results by FailureResult, and a failing variable does not
// stop the walk.
struct VARIABLE_NAME {
  CHAR16 *Name;
  EFI_GUID Guid;
};

// Owns the array and the name strings in it, and frees both when it goes out of scope. It is
// handed on by reference, because a copy would free the same memory twice.
struct VARIABLE_NAMES {
  VARIABLE_NAME *Items = nullptr;
  UINTN Count = 0;
  UINTN Capacity = 0;

  BOOLEAN Add(const CHAR16 *Name, const EFI_GUID &Guid) {
    if (Count == Capacity) {
      // Room grows 64, 128, 256 and so on, so long lists need few reallocations.
      const UINTN Grown = Capacity == 0 ? 64 : Capacity * 2;
      auto *Larger =
          (VARIABLE_NAME *)PoolReallocate(Capacity * sizeof(VARIABLE_NAME), Grown * sizeof(VARIABLE_NAME), Items);
      if (Larger == nullptr) {
        return FALSE;
      }
      // Items changes only after the allocation succeeded; on failure the old array stays in place
      // for the destructor.
      Items = Larger;
      Capacity = Grown;
    }
    Items[Count].Name = PoolCopyString(Name);
    Items[Count].Guid = Guid;
    return Items[Count++].Name != nullptr;
  }
  ~VARIABLE_NAMES() {
    for (UINTN Index = 0; Index < Count; Index++) {
      FreeIfSet(Items[Index].Name);
    }
    FreeIfSet(Items);
  }
};

// Every variable's name, in enumeration order. EFI_SUCCESS at the end of the names.
EFI_STATUS CollectNames(VARIABLE_NAMES &Names) {
  // Counts bytes, not characters: 64 bytes hold 31 characters and the terminator.
  UINTN Capacity = 64;
  // The zeroed buffer is an empty name, which is how GetNextVariableName is told to start from the
  // beginning.
  CHAR16 *Name = (CHAR16 *)PoolAllocateZeroed(Capacity);
  EFI_GUID Guid = {};
  if (Name == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_STATUS Status;
  for (;;) {
    UINTN Size = Capacity;
    Status = gRT->GetNextVariableName(&Size, Name, &Guid);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      // The old contents must be carried over, because Name is also the input that tells the
      // firmware where to continue. Size now holds the byte count it asked for, and the same step
      // is repeated.
      CHAR16 *Larger = (CHAR16 *)PoolReallocate(Capacity, Size, Name);
      if (Larger == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
      Name = Larger;
      Capacity = Size;
      continue;
    }
    if (EFI_ERROR(Status)) {
      break;
    }
    if (!Names.Add(Name, Guid)) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
  }
  PoolFree(Name);
  // EFI_NOT_FOUND is the normal end of the enumeration. After another error, Names keeps what was
  // gathered so far.
  return Status == EFI_NOT_FOUND ? EFI_SUCCESS : Status;
}

// The data as lower-case hex pairs, for the standard-format record.
CHAR16 *LowerHexText(const UINT8 *Data, UINTN Size) {
  // Four bytes for each data byte (two UTF-16 digits) and two for the terminator: 3 data bytes
  // need 14. The zeroed buffer supplies the terminator.
  CHAR16 *Text = (CHAR16 *)PoolAllocateZeroed(Size * 4 + 2);
  static constexpr CHAR16 kDigits[] = u"0123456789abcdef";
  for (UINTN Index = 0; Text != nullptr && Index < Size; Index++) {
    Text[2 * Index] = kDigits[Data[Index] >> 4];
    Text[2 * Index + 1] = kDigits[Data[Index] & 0xF];
  }
  return Text;
}

VOID ShowVariable(const VARIABLE_NAME &Variable, UINT32 Attributes, const UINT8 *Data, UINTN Size, BOOLEAN Sfo) {
  CHAR16 *AttributeText = VariableAttributesText(Attributes);
  if (Sfo) {
    CHAR16 *Hex = LowerHexText(Data, Size);
    CmdLibPrint(STR_DMPSTORE_VAR_SFO, Variable.Name, &Variable.Guid, Attributes, Size, Hex != nullptr ? Hex : u"");
    FreeIfSet(Hex);
  } else {
    const CHAR16 *GuidName = nullptr;
    // Prefers the shell's registered name for the GUID and falls back to printing the GUID itself.
    if (BoundShellProtocol != nullptr && BoundShellProtocol->GetGuidName != nullptr &&
        !EFI_ERROR(BoundShellProtocol->GetGuidName(&Variable.Guid, &GuidName)) && GuidName != nullptr) {
      CmdLibPrint(STR_DMPSTORE_HEADER_LINE2, AttributeText, GuidName, Variable.Name, Size);
    } else {
      CmdLibPrint(STR_DMPSTORE_HEADER_LINE, AttributeText, &Variable.Guid, Variable.Name, Size);
    }
    PrintHexDump(2, 0, Size, Data);
  }
  FreeIfSet(AttributeText);
}

// Reads the variable into a new pool buffer.
EFI_STATUS ReadVariable(const VARIABLE_NAME &Variable, UINT32 *Attributes, UINT8 **Data, UINTN *Size) {
  *Size = 0;
  *Data = nullptr;
  // With size 0 and no buffer, the firmware answers EFI_BUFFER_TOO_SMALL and puts the real size in
  // *Size.
  EFI_STATUS Status = gRT->GetVariable(Variable.Name, &Variable.Guid, Attributes, Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_SUCCESS;
  }
  *Data = (UINT8 *)PoolAllocateZeroed(*Size != 0 ? *Size : 1);
  if (*Data == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  // If this second read fails, *Data is still set, and the caller has to free it.
  return gRT->GetVariable(Variable.Name, &Variable.Guid, Attributes, Size, *Data);
}

// One matching variable; the status of its last read, write or delete.
EFI_STATUS HandleVariable(const VARIABLE_NAME &Variable, DMPSTORE_ACTION Action, SHELL_FILE_HANDLE File, BOOLEAN Sfo) {
  UINT32 Attributes = 0;
  UINT8 *Data = nullptr;
  UINTN Size = 0;
  // A failed read rules out showing and saving, but a delete is still tried, and its own status
  // then replaces the read's.
  EFI_STATUS Status = ReadVariable(Variable, &Attributes, &Data, &Size);
  if (Action == ActionShow && !EFI_ERROR(Status)) {
    ShowVariable(Variable, Attributes, Data, Size, Sfo);
  } else if (Action == ActionSave && !EFI_ERROR(Status)) {
    CHAR16 *AttributeText = VariableAttributesText(Attributes);
    CmdLibPrint(STR_DMPSTORE_HEADER_LINE, AttributeText, &Variable.Guid, Variable.Name, Size);
    FreeIfSet(AttributeText);
    Status = WriteVariableRecord(File, Variable.Name, &Variable.Guid, Attributes, Size, Data);
  } else if (Action == ActionDelete) {
    // Attributes that could not be read are not passed on.
    Status = gRT->SetVariable(Variable.Name, &Variable.Guid, EFI_ERROR(Status) ? 0 : Attributes, 0, nullptr);
    // The plain form reports each delete with its status; the standard format prints a record only
    // for those that succeeded.
    if (!Sfo) {
      CmdLibPrint(STR_DMPSTORE_DELETE_LINE, &Variable.Guid, Variable.Name, Status);
    } else if (!EFI_ERROR(Status)) {
      CmdLibPrint(STR_DMPSTORE_DELETE_LINE_SFO, Variable.Name, &Variable.Guid);
    }
  }
  FreeIfSet(Data);
  return Status;
}

// Errors other than these two all become SHELL_NOT_READY.
SHELL_STATUS FailureResult(EFI_STATUS Status) {
  if (Status == EFI_DEVICE_ERROR) return SHELL_DEVICE_ERROR;
  if (Status == EFI_SECURITY_VIOLATION) return SHELL_SECURITY_VIOLATION;
  return SHELL_NOT_READY;
}

}  // namespace

// *Found is only ever set to TRUE here, so the caller must clear it beforehand. A null filter lets
// everything through.
SHELL_STATUS ProcessVariables(const CHAR16 *NameFilter, const EFI_GUID *GuidFilter, DMPSTORE_ACTION Action,
                              SHELL_FILE_HANDLE File, BOOLEAN *Found, BOOLEAN Sfo) {
  VARIABLE_NAMES Names;
  const EFI_STATUS Listed = CollectNames(Names);
  // A failed listing does not end the command: the names gathered are still processed, and a later
  // variable failure can replace this result.
  SHELL_STATUS Result = EFI_ERROR(Listed) ? SHELL_DEVICE_ERROR : SHELL_SUCCESS;
  // From the last name to the first: a failure of an earlier-enumerated variable decides.
  for (UINTN Index = Names.Count; Index > 0; Index--) {
    if (ShellLibBreakRequested()) {
      // Variables already handled stay as they are; the list is freed on return.
      return SHELL_ABORTED;
    }
    const VARIABLE_NAME &Variable = Names.Items[Index - 1];
    if ((NameFilter != nullptr && !CmdLibMatchName(Variable.Name, NameFilter)) ||
        (GuidFilter != nullptr && !CompareGuid(&Variable.Guid, GuidFilter))) {
      continue;
    }
    *Found = TRUE;
    // The variable already counts as found, even if this fails.
    const EFI_STATUS Status = HandleVariable(Variable, Action, File, Sfo);
    if (EFI_ERROR(Status)) {
      Result = FailureResult(Status);
    }
  }
  return Result;
}
