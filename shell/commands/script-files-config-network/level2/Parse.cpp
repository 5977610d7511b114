// parse [filename] tablename column [-i instance] [-s instance]: prints one column of the
// standard-format records (-sfo output) read from a file or from standard input.
//
// A record is one line: its name, then for each field a comma and the field in double quotes.
// The records of each command follow a "ShellCommand," line; -s picks that block (1 = first),
// -i one record of the table within it (all of them without it).
#include "Level2Strings.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level2/Level2Internal.h"
#include "shell/core/files/ShellFiles.h"

namespace {

constinit const SHELL_OPTION_ITEM mParseOptions[] = {{u"-i", OptionValue}, {u"-s", OptionValue}, {nullptr, OptionEnd}};

constexpr CHAR16 kParse[] = u"parse";
constexpr CHAR16 kCommandRecord[] = u"ShellCommand,";
constexpr CHAR16 kFieldStart[] = u",\"";

// Where the records come from: the command's standard input, or a file opened here.
struct RECORD_SOURCE {
  SHELL_FILE_HANDLE File;
  BOOLEAN FromStdIn;  // not ours to close
  BOOLEAN Ascii;
};

// Standard input carries records when at least two bytes can be read from it; the position is put
// back. The console's own input is never probed: reading it would wait for a typed line.
BOOLEAN StdInHasRecords(SHELL_FILE_HANDLE *StdIn) {
  *StdIn = nullptr;
  if (BoundShellParameters == nullptr || BoundShellParameters->StdIn == &StdInFile) {
    return FALSE;
  }
  SHELL_FILE_HANDLE File = nullptr;
  if (EFI_ERROR(ShellLibOpenFileByName(u">i", &File, EFI_FILE_MODE_READ, 0)) || File == nullptr) {
    return FALSE;
  }
  UINT64 Position = 0;
  if (ShellLibFileOps.GetFilePosition == nullptr || EFI_ERROR(ShellLibFileOps.GetFilePosition(File, &Position))) {
    return FALSE;
  }
  UINT8 Probe[2];
  UINTN Size = sizeof(Probe);
  EFI_STATUS Status = ShellLibReadFile(File, &Size, Probe);
  if (EFI_ERROR(Status) || Size != sizeof(Probe)) {
    ShellLibFileOps.SetFilePosition(File, Position);
    return FALSE;
  }
  if (EFI_ERROR(ShellLibFileOps.SetFilePosition(File, Position))) {
    return FALSE;
  }
  *StdIn = File;
  return TRUE;
}

BOOLEAN StartsWith(const CHAR16 *Line, const CHAR16 *Prefix) { return StrnCompare(Line, Prefix, StrLen(Prefix)) == 0; }

// The first comma + double quote at or after Text, or NULL.
CHAR16 *NextFieldStart(CHAR16 *Text) { return StrStr(Text, kFieldStart); }

// Prints column ColumnIndex (1 = the record name) of Line; Line is cut in place.
// SHELL_INVALID_PARAMETER (reported) when the record ends right before that column.
SHELL_STATUS PrintColumn(CHAR16 *Line, UINTN ColumnIndex) {
  CHAR16 *Column = Line;
  for (UINTN Move = 1; Move < ColumnIndex; Move++) {
    CHAR16 *Next = NextFieldStart(Column);
    if (Next == nullptr) {
      if (Move + 1 == ColumnIndex) {
        CmdLibPrint(STR_GEN_NO_VALUE, kParse, u"Column Index");
        return SHELL_INVALID_PARAMETER;
      }
      return SHELL_SUCCESS;  // a shorter record of the same table: nothing to show
    }
    Column = Next + 1;
  }
  CHAR16 *End = NextFieldStart(Column);
  if (End != nullptr) {
    *End = 0;
  }
  while (*Column == u' ' || *Column == u'\t') {
    Column++;
  }
  if (*Column == u'"') {
    Column++;
  }
  UINTN Length = StrLen(Column);
  if (Length > 0 && Column[Length - 1] == u'"') {
    Column[--Length] = 0;
  }
  // "^^" stands for '^' and "^" + double quote for a double quote; decoded in place.
  CHAR16 *Write = Column;
  for (const CHAR16 *Read = Column; *Read != 0; Read++) {
    if (*Read == u'^' && (Read[1] == u'^' || Read[1] == u'"')) {
      Read++;
    }
    *Write++ = *Read;
  }
  *Write = 0;
  // Written as it is: a field's text is never taken for colour codes.
  ShellLibWriteToStdOut(Column);
  ShellLibWriteToStdOut(u"\r\n");
  return SHELL_SUCCESS;
}

// The next line of the source as a new pool string, NULL at its end.
CHAR16 *NextLine(RECORD_SOURCE *Source) { return ShellLibReadLineAlloc(Source->File, &Source->Ascii); }

SHELL_STATUS PrintTableColumn(RECORD_SOURCE *Source, const CHAR16 *TableName, UINTN ColumnIndex, UINTN Instance,
                              UINTN CommandInstance) {
  // Up to the CommandInstance-th command's records.
  UINTN CommandsSeen = 0;
  while (CommandsSeen < CommandInstance) {
    CHAR16 *Line = NextLine(Source);
    if (Line == nullptr) {
      return SHELL_SUCCESS;
    }
    BOOLEAN EndOfInput = Source->FromStdIn && *Line == 0;
    if (StartsWith(Line, kCommandRecord)) {
      CommandsSeen++;
    }
    PoolFree(Line);
    if (EndOfInput) {
      return SHELL_SUCCESS;
    }
  }

  SHELL_STATUS Result = SHELL_SUCCESS;
  UINTN InstancesSeen = 0;
  for (CHAR16 *Line; (Line = NextLine(Source)) != nullptr; PoolFree(Line)) {
    if (*Line == 0 || StartsWith(Line, kCommandRecord)) {
      PoolFree(Line);
      break;
    }
    if (!StartsWith(Line, TableName)) {
      continue;
    }
    InstancesSeen++;
    if (Instance != 0 && InstancesSeen != Instance) {
      continue;
    }
    SHELL_STATUS LineResult = PrintColumn(Line, ColumnIndex);
    if (LineResult != SHELL_SUCCESS) {
      Result = LineResult;
    }
  }
  return Result;
}

// A positive number from Text into *Value; FALSE (reported) when Text is none.
BOOLEAN ReadCount(const CHAR16 *Text, UINTN *Value) {
  UINT64 Number = 0;
  if (EFI_ERROR(ShellLibStrToUint64(Text, &Number, FALSE, FALSE)) || Number == 0) {
    CmdLibPrint(STR_GEN_PARAM_INV, kParse, Text);
    return FALSE;
  }
  *Value = (UINTN)Number;
  return TRUE;
}

SHELL_STATUS RunParse(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  RECORD_SOURCE Source = {nullptr, FALSE, FALSE};
  Source.FromStdIn = StdInHasRecords(&Source.File);
  // The words needed depend on whether records come in on standard input, so they are counted
  // here rather than by the frame.
  UINTN Needed = Source.FromStdIn ? 3 : 4;  // positional words, the command name included
  UINTN Count = ShellLibArgCount(Package);
  if (Count > Needed) {
    CmdLibPrint(STR_GEN_TOO_MANY, kParse);
    return SHELL_INVALID_PARAMETER;
  }
  if (Count < Needed) {
    CmdLibPrint(STR_GEN_TOO_FEW, kParse);
    return SHELL_INVALID_PARAMETER;
  }
  UINTN First = Source.FromStdIn ? 1 : 2;
  const CHAR16 *FileName = Source.FromStdIn ? u">i" : ShellLibArgPositional(Package, 1);
  const CHAR16 *TableName = ShellLibArgPositional(Package, First);
  UINTN ColumnIndex = 0;
  UINTN Instance = 0;  // every instance
  UINTN CommandInstance = 1;
  if (!ReadCount(ShellLibArgPositional(Package, First + 1), &ColumnIndex)) {
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *const Flags[] = {u"-i", u"-s"};
  for (const CHAR16 *Flag : Flags) {
    if (!ShellLibArgFlag(Package, Flag)) {
      continue;
    }
    const CHAR16 *Value = ShellLibArgValue(Package, Flag);
    if (Value == nullptr) {
      CmdLibPrint(STR_GEN_NO_VALUE, kParse, Flag);
      return SHELL_INVALID_PARAMETER;
    }
    if (!ReadCount(Value, Flag[1] == u'i' ? &Instance : &CommandInstance)) {
      return SHELL_INVALID_PARAMETER;
    }
  }

  if (!Source.FromStdIn) {
    if (EFI_ERROR(ShellLibOpenFileByName(FileName, &Source.File, EFI_FILE_MODE_READ, 0)) || Source.File == nullptr) {
      CmdLibPrint(STR_GEN_FILE_OPEN_FAIL, kParse, FileName);
      return SHELL_NOT_FOUND;
    }
    EFI_FILE_INFO *Info = ShellLibGetFileInfo(Source.File);
    BOOLEAN Directory = Info != nullptr && (Info->Attribute & EFI_FILE_DIRECTORY) != 0;
    if (Info != nullptr) {
      PoolFree(Info);
    }
    if (Directory) {
      CmdLibPrint(STR_GEN_NOT_FILE, kParse, FileName);
      ShellLibCloseFile(&Source.File);
      return SHELL_NOT_FOUND;
    }
  }
  SHELL_STATUS Result = PrintTableColumn(&Source, TableName, ColumnIndex, Instance, CommandInstance);
  if (!Source.FromStdIn) {
    ShellLibCloseFile(&Source.File);
  }
  return Result;
}

}  // namespace

constinit const SHELL_COMMAND_DESCRIPTION gShellParseCommand = {
    kParse, mParseOptions, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellLevel2Strings, RunParse};
