// The argument parser: matches an argument vector against an option table and builds the package.
#include "library/debug/DebugLib.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/core/arguments/ArgumentsInternal.h"

namespace {

// Values an option still expects; Unlimited for OptionMaxValue.
constexpr INTN Unlimited = -1;

// An option still collecting its value words.
struct PENDING_OPTION {
  SHELL_ARG_ENTRY *Entry;  // NULL when nothing is pending
  INTN Expected;
  UINTN ValueSize;  // bytes of Entry->Value's buffer
};

BOOLEAN IsAlwaysAccepted(const CHAR16 *Word) { return StrCompare(Word, u"-?") == 0 || StrCompare(Word, u"-b") == 0; }

// The kind of the option Word names, or FALSE when it names none.
BOOLEAN FindOptionKind(const SHELL_OPTION_ITEM *CheckList, const CHAR16 *Word, SHELL_OPTION_TYPE *Kind) {
  if (IsAlwaysAccepted(Word)) {
    *Kind = OptionFlag;
    return TRUE;
  }
  for (const SHELL_OPTION_ITEM *Row = CheckList; Row != nullptr && Row->Name != nullptr; Row++) {
    BOOLEAN Matches =
        Row->Type == OptionStart ? ArgWordStartsWith(Word, Row->Name) : ArgWordEqualsNoCase(Word, Row->Name);
    if (Matches) {
      *Kind = Row->Type;
      return TRUE;
    }
  }
  return FALSE;
}

INTN ExpectedValues(SHELL_OPTION_TYPE Kind) {
  switch (Kind) {
    case OptionValue:
    case OptionTimeValue:
      return 1;
    case OptionDoubleValue:
      return 2;
    case OptionMaxValue:
      return Unlimited;
    default:
      return 0;
  }
}

SHELL_ARG_ENTRY *NewEntry(const CHAR16 *Name, SHELL_OPTION_TYPE Type, const CHAR16 *Value, INT64 Position) {
  SHELL_ARG_ENTRY *Entry = (SHELL_ARG_ENTRY *)PoolAllocateZeroed(sizeof(SHELL_ARG_ENTRY));
  if (Entry == nullptr) {
    return nullptr;
  }
  Entry->Type = Type;
  Entry->Position = Position;
  if (Name != nullptr) {
    Entry->Name = (CHAR16 *)PoolAllocateCopy(StrSize(Name), Name);
  }
  if (Value != nullptr) {
    Entry->Value = (CHAR16 *)PoolAllocateCopy(StrSize(Value), Value);
  }
  if ((Name != nullptr && Entry->Name == nullptr) || (Value != nullptr && Entry->Value == nullptr)) {
    ArgFreeEntry(Entry);
    return nullptr;
  }
  return Entry;
}

// New entries go right after the head, so a walk meets the words last to first.
VOID Insert(SHELL_ARG_PACKAGE *Package, SHELL_ARG_ENTRY *Entry) { PrependListEntry(Package, &Entry->Link); }

VOID InsertPending(SHELL_ARG_PACKAGE *Package, PENDING_OPTION *Pending) {
  if (Pending->Entry != nullptr) {
    Insert(Package, Pending->Entry);
  }
  *Pending = {nullptr, 0, 0};
}

// Appends Word to the pending option's value (one blank between words).
EFI_STATUS AddValueWord(PENDING_OPTION *Pending, const CHAR16 *Word) {
  UINTN NewSize = Pending->ValueSize + StrSize(Word) + sizeof(CHAR16);
  CHAR16 *Value = (CHAR16 *)PoolReallocate(Pending->ValueSize, NewSize, Pending->Entry->Value);
  if (Value == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  BOOLEAN First = Pending->Entry->Value == nullptr;
  Pending->Entry->Value = Value;
  Pending->ValueSize = NewSize;
  UINTN Capacity = NewSize / sizeof(CHAR16);
  if (!First) {
    StrAppendSafe(Value, Capacity, u" ");
  }
  StrAppendSafe(Value, Capacity, Word);
  if (Pending->Expected > 0) {
    Pending->Expected--;
  }
  return EFI_SUCCESS;
}

// A word that is no option: "^-x", "^+x" and "^/x" lose their caret.
const CHAR16 *PositionalText(const CHAR16 *Word) {
  if (Word[0] == u'^' && (Word[1] == u'-' || Word[1] == u'+' || Word[1] == u'/')) {
    return Word + 1;
  }
  return Word;
}

VOID SwitchPageBreakOn() {
  EFI_SHELL_PROTOCOL *Shell = ArgumentsShell();
  if (Shell != nullptr && Shell->EnablePageBreak != nullptr) {
    Shell->EnablePageBreak();
  }
}

// Frees whatever the parse built and reports Status with no package.
EFI_STATUS Abandon(SHELL_ARG_PACKAGE *Package, PENDING_OPTION *Pending, SHELL_ARG_PACKAGE **PackageOut,
                   EFI_STATUS Status) {
  if (Pending->Entry != nullptr) {
    ArgFreeEntry(Pending->Entry);
  }
  ShellLibFreeArgs(Package);
  *PackageOut = nullptr;
  return Status;
}

}  // namespace

extern "C" {

EFI_STATUS ShellLibParseArgList(const SHELL_OPTION_ITEM *CheckList, SHELL_ARG_PACKAGE **PackageOut,
                                CHAR16 **ProblemWord, BOOLEAN AutoPageBreak, CHAR16 *const *Argv, UINTN Count,
                                BOOLEAN AlwaysAllowNumbers) {
  ASSERT_TEXT(Argv != nullptr, "Argv != ((void *) 0)");
  ASSERT_NOT_NULL(PackageOut);
  if (ProblemWord != nullptr) {
    *ProblemWord = nullptr;
  }
  if (PackageOut == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *PackageOut = nullptr;
  if (Argv == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  SHELL_ARG_PACKAGE *Package = (SHELL_ARG_PACKAGE *)PoolAllocate(sizeof(SHELL_ARG_PACKAGE));
  if (Package == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  InitListHead(Package);

  PENDING_OPTION Pending = {nullptr, 0, 0};
  INT64 NextPosition = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    const CHAR16 *Word = Argv[Index];
    if (Word == nullptr) {
      continue;
    }
    SHELL_OPTION_TYPE Kind;
    if (FindOptionKind(CheckList, Word, &Kind)) {
      // A word naming an option always starts a new one, also while another collects values.
      InsertPending(Package, &Pending);
      SHELL_ARG_ENTRY *Entry = NewEntry(Word, Kind, nullptr, -1);
      if (Entry == nullptr) {
        return Abandon(Package, &Pending, PackageOut, EFI_OUT_OF_RESOURCES);
      }
      INTN Expected = ExpectedValues(Kind);
      if (Expected == 0) {
        Insert(Package, Entry);
      } else {
        Pending = {Entry, Expected, 0};
      }
      continue;
    }
    BOOLEAN TimeNumbers = Pending.Entry != nullptr && Pending.Entry->Type == OptionTimeValue;
    if (Pending.Entry != nullptr && !ShellLibLooksLikeOption(Word, AlwaysAllowNumbers, TimeNumbers)) {
      if (EFI_ERROR(AddValueWord(&Pending, Word))) {
        return Abandon(Package, &Pending, PackageOut, EFI_OUT_OF_RESOURCES);
      }
      if (Pending.Expected == 0) {
        InsertPending(Package, &Pending);
      }
      continue;
    }
    if (!ShellLibLooksLikeOption(Word, AlwaysAllowNumbers, FALSE)) {
      SHELL_ARG_ENTRY *Entry = NewEntry(nullptr, OptionPosition, PositionalText(Word), NextPosition);
      if (Entry == nullptr) {
        return Abandon(Package, &Pending, PackageOut, EFI_OUT_OF_RESOURCES);
      }
      NextPosition++;
      Insert(Package, Entry);
      continue;
    }
    // An option word that the table does not know.
    EFI_STATUS Status = EFI_VOLUME_CORRUPTED;
    if (ProblemWord != nullptr) {
      *ProblemWord = (CHAR16 *)PoolAllocateCopy(StrSize(Word), Word);
      if (*ProblemWord == nullptr) {
        Status = EFI_OUT_OF_RESOURCES;
      }
    }
    return Abandon(Package, &Pending, PackageOut, Status);
  }
  InsertPending(Package, &Pending);

  if (AutoPageBreak && ShellLibArgFlag(Package, u"-b")) {
    SwitchPageBreakOn();
  }
  *PackageOut = Package;
  return EFI_SUCCESS;
}

EFI_STATUS ShellLibParseCommandArgs(const SHELL_OPTION_ITEM *CheckList, SHELL_ARG_PACKAGE **Package,
                                    CHAR16 **ProblemWord, BOOLEAN AlwaysAllowNumbers) {
  if (ProblemWord != nullptr) {
    *ProblemWord = nullptr;
  }
  if (Package != nullptr) {
    *Package = nullptr;
  }
  EFI_SHELL_PARAMETERS_PROTOCOL *Parameters = ArgumentsParameters();
  if (Parameters == nullptr) {
    // Only the UEFI Shell parameters protocol is served; without it there is nothing to parse.
    ASSERT_TEXT(Parameters != nullptr, "BoundShellParameters != ((void *) 0)");
    return EFI_NOT_READY;
  }
  if (Parameters->Argc == 0) {
    return EFI_SUCCESS;
  }
  return ShellLibParseArgList(CheckList, Package, ProblemWord, TRUE, Parameters->Argv, Parameters->Argc,
                              AlwaysAllowNumbers);
}

}  // extern "C"
