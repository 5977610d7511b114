// setvar name [-guid guid] [-bs] [-rt] [-nv] [=data ...]: shows one variable as bytes, sets it
// from data items, or deletes it with an empty "=".
#include "Debug1Strings.h"
#include "library/globals/UefiGlobals.h"
#include "library/list/ListLib.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/debug-editors/debug1/Debug1Commands.h"
#include "shell/commands/debug-editors/debug1/VariableCommands.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

// Shows, sets or deletes one firmware variable. RunSetVar rejects repeated options, settles the
// GUID and then chooses by the second word: without one the variable is printed, with one the data
// words are turned into bytes and written. Both paths first read the variable through ReadWhole,
// for its bytes in one case and for its attributes in the other. Buffers belong to the caller of
// the function that filled them, and are freed after failures too.
constexpr CHAR16 kSetVar[] = u"setvar";
// Only -guid takes a value; the entry with a null name ends the table.
constinit const SHELL_OPTION_ITEM mSetVarOptions[] = {
    {u"-guid", OptionValue}, {u"-bs", OptionFlag}, {u"-rt", OptionFlag}, {u"-nv", OptionFlag}, {nullptr, OptionEnd}};

// The first option of the package that is given twice; NULL when none is.
const CHAR16 *RepeatedOption(const SHELL_ARG_PACKAGE *Package) {
  for (const LIST_NODE *Node = GetFirstNode(Package); !IsListEnd(Package, Node); Node = GetNodeAfter(Package, Node)) {
    const auto *Entry = (const SHELL_ARG_ENTRY *)Node;
    // Entries without a name are not options, so they cannot repeat one.
    if (Entry->Name == nullptr) {
      continue;
    }
    // Looking only at later entries compares each pair once and keeps an option from matching
    // itself.
    for (const LIST_NODE *Later = GetNodeAfter(Package, Node); !IsListEnd(Package, Later);
         Later = GetNodeAfter(Package, Later)) {
      const auto *Other = (const SHELL_ARG_ENTRY *)Later;
      if (Other->Name != nullptr && CmdLibCompareNames(Entry->Name, Other->Name) == 0) {
        return Entry->Name;
      }
    }
  }
  return nullptr;
}

// The variable into a new pool buffer (at least one byte).
EFI_STATUS ReadWhole(const CHAR16 *Name, const EFI_GUID &Guid, UINT32 *Attributes, UINT8 **Data, UINTN *Size) {
  *Size = 0;
  *Data = nullptr;
  // Called with size 0 to learn the length. EFI_BUFFER_TOO_SMALL is the expected answer, and Size
  // then holds the bytes needed.
  EFI_STATUS Status = gRT->GetVariable((CHAR16 *)Name, &Guid, Attributes, Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return EFI_ERROR(Status) ? Status : EFI_SUCCESS;
  }
  *Data = (UINT8 *)PoolAllocateZeroed(*Size != 0 ? *Size : 1);
  // If this second read fails, the buffer is still handed back through Data, so callers free it on
  // failure as well.
  return *Data == nullptr ? EFI_OUT_OF_RESOURCES : gRT->GetVariable((CHAR16 *)Name, &Guid, Attributes, Size, *Data);
}

SHELL_STATUS ShowVariable(const CHAR16 *Name, const EFI_GUID &Guid) {
  UINT32 Attributes = 0;
  UINT8 *Data = nullptr;
  UINTN Size = 0;
  if (EFI_ERROR(ReadWhole(Name, Guid, &Attributes, &Data, &Size))) {
    FreeIfSet(Data);
    CmdLibPrint(STR_SETVAR_ERROR_GET, kSetVar, &Guid, Name);
    return SHELL_ACCESS_DENIED;
  }
  CmdLibPrint(STR_SETVAR_PRINT, &Guid, Name, Size);
  // Size is the length from the last read, so the spare byte allocated for an empty variable is
  // not printed.
  for (UINTN Index = 0; Index < Size; Index++) {
    ShellLibPrintAt(-1, -1, u"%02x ", Data[Index]);
  }
  ShellLibPrintAt(-1, -1, u"\r\n");
  FreeIfSet(Data);
  return SHELL_SUCCESS;
}

// The bytes of every data word; FALSE after the message naming a bad one.
BOOLEAN BuildData(const SHELL_ARG_PACKAGE *Package, UINT8 **Buffer, UINTN *Total) {
  *Total = 0;
  const CHAR16 *Word;
  // The first pass only measures: every word is checked and its size added up before anything is
  // allocated, so a bad word late in the line costs no buffer.
  for (UINTN Position = 2; (Word = ShellLibArgPositional(Package, Position)) != nullptr; Position++) {
    if (Word[0] != u'=') {
      CmdLibPrint(STR_GEN_PARAM_INV, kSetVar, Word);
      return FALSE;
    }
    UINTN Size = 0;
    const EFI_STATUS Status = ParseVariableData(Word + 1, nullptr, &Size);
    if (Status == EFI_INVALID_PARAMETER) {
      CmdLibPrint(STR_GEN_PARAM_INV, kSetVar, Word + 1);
      return FALSE;
    }
    if (Status != EFI_BUFFER_TOO_SMALL) {
      return FALSE;
    }
    *Total += Size;
  }
  *Buffer = (UINT8 *)PoolAllocateZeroed(*Total != 0 ? *Total : 1);
  if (*Buffer == nullptr) {
    return FALSE;
  }
  UINTN Offset = 0;
  // The second pass fills the buffer. Size goes in as the room left and comes back as the bytes
  // used: for words of 2 and 4 bytes the first is offered 6 and the second 4, at offset 2.
  for (UINTN Position = 2; (Word = ShellLibArgPositional(Package, Position)) != nullptr; Position++) {
    UINTN Size = *Total - Offset;
    if (EFI_ERROR(ParseVariableData(Word + 1, *Buffer + Offset, &Size))) {
      return FALSE;
    }
    Offset += Size;
  }
  return TRUE;
}

// An existing variable keeps its attributes, and -bs, -rt and -nv count only when it could not be
// read.
SHELL_STATUS SetFromData(const SHELL_ARG_PACKAGE *Package, const CHAR16 *Name, const EFI_GUID &Guid) {
  UINT32 Attributes = 0;
  UINT8 *Old = nullptr;
  UINTN OldSize = 0;
  if (EFI_ERROR(ReadWhole(Name, Guid, &Attributes, &Old, &OldSize))) {
    // A new variable: its attributes come from the options.
    Attributes = 0;
    if (ShellLibArgFlag(Package, u"-bs")) Attributes |= EFI_VARIABLE_BOOTSERVICE_ACCESS;
    // Runtime access brings boot service access with it, since UEFI does not allow the first
    // without the second.
    if (ShellLibArgFlag(Package, u"-rt")) Attributes |= EFI_VARIABLE_RUNTIME_ACCESS | EFI_VARIABLE_BOOTSERVICE_ACCESS;
    if (ShellLibArgFlag(Package, u"-nv")) Attributes |= EFI_VARIABLE_NON_VOLATILE;
  }
  // Only the attributes were wanted from the old variable, not its bytes.
  FreeIfSet(Old);
  UINT8 *Data = nullptr;
  UINTN Size = 0;
  const BOOLEAN Built = BuildData(Package, &Data, &Size);
  // When the data could not be built, the variable is left untouched. A size of 0 makes
  // SetVariable delete it.
  const EFI_STATUS Status =
      Built ? gRT->SetVariable((CHAR16 *)Name, &Guid, Attributes, Size, Data) : EFI_INVALID_PARAMETER;
  // BuildData can fail after it allocated, so this runs whether or not it succeeded.
  FreeIfSet(Data);
  if (EFI_ERROR(Status)) {
    CmdLibPrint(STR_SETVAR_ERROR_SET, kSetVar, &Guid, Name);
    return SHELL_ACCESS_DENIED;
  }
  return SHELL_SUCCESS;
}

SHELL_STATUS RunSetVar(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  if (const CHAR16 *Repeated = RepeatedOption(Package)) {
    CmdLibPrint(STR_GEN_DUPLICATE, kSetVar, Repeated);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *Name = ShellLibArgPositional(Package, 1);
  // The global variable GUID applies unless -guid replaces it.
  EFI_GUID Guid = gEfiGlobalVariableGuid;
  // The flag is tested apart from the value, so a -guid with nothing after it is an error and does
  // not fall back to the default.
  if (ShellLibArgFlag(Package, u"-guid")) {
    const CHAR16 *GuidText = ShellLibArgValue(Package, u"-guid");
    if (GuidText == nullptr) {
      CmdLibPrint(STR_GEN_NO_VALUE, kSetVar, u"-guid");
      return SHELL_INVALID_PARAMETER;
    }
    if (!ReadVariableGuid(kSetVar, GuidText, &Guid)) {
      return SHELL_INVALID_PARAMETER;
    }
  }
  if (ShellLibArgPositional(Package, 2) == nullptr) {
    return ShowVariable(Name, Guid);
  }
  return SetFromData(Package, Name, Guid);
}

}  // namespace

// The minimum of one word guarantees a variable name, which RunSetVar uses without a test.
constinit const SHELL_COMMAND_DESCRIPTION gShellSetVarCommand = {
    kSetVar, mSetVarOptions, 1, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellDebug1Strings, RunSetVar};
