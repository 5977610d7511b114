// One statement of an if line: [not] followed by a condition function (isint, exist(s),
// available, profile) or by "item operator item", where an item is a word or one of the status
// functions efierror, pierror and oemerror.
#include "Level1Strings.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/string/StringLib.h"
#include "shell/commands/script-files-config-network/level1/Level1Internal.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/registry/CommandRegistry.h"

namespace {

enum IF_OPERATOR : UINT32 {
  OperatorGreater,
  OperatorLess,
  OperatorEqual,
  OperatorNotEqual,
  OperatorGreaterOrEqual,
  OperatorLessOrEqual,
};

struct OPERATOR_WORD {
  const CHAR16 *Word;
  IF_OPERATOR Operator;
  BOOLEAN Unsigned;
};

constexpr OPERATOR_WORD mOperators[] = {
    {u"gt", OperatorGreater, FALSE},        {u"lt", OperatorLess, FALSE},           {u"eq", OperatorEqual, FALSE},
    {u"ne", OperatorNotEqual, FALSE},       {u"ge", OperatorGreaterOrEqual, FALSE}, {u"le", OperatorLessOrEqual, FALSE},
    {u"==", OperatorEqual, FALSE},          {u"ugt", OperatorGreater, TRUE},        {u"ult", OperatorLess, TRUE},
    {u"uge", OperatorGreaterOrEqual, TRUE}, {u"ule", OperatorLessOrEqual, TRUE},
};

// The status functions and the class bits each one puts above the code.
struct STATUS_FUNCTION {
  const CHAR16 *Name;
  UINT64 ClassBits;
};

constexpr STATUS_FUNCTION mStatusFunctions[] = {
    {u"efierror", 0x8000000000000000ull},
    {u"pierror", 0xA000000000000000ull},
    {u"oemerror", 0xC000000000000000ull},
};

// Room for "0x" and eight digits of an item made by a status function.
constexpr UINTN StatusItemCharacters = 20;

// TRUE when Word is the function Name, alone or followed by its parentheses; *Rest then points
// after the name. A word that merely begins with the name ("existing") is an ordinary word.
BOOLEAN IsFunctionWord(const CHAR16 *Word, const CHAR16 *Name, const CHAR16 **Rest, EFI_STATUS *Status) {
  const CHAR16 *Walk = Word;
  BOOLEAN Found = FALSE;
  *Status = MatchNextFragment(&Walk, Name, &Found);
  if (EFI_ERROR(*Status) || !Found || (*Walk != 0 && *Walk != u'(')) {
    return FALSE;
  }
  *Rest = Walk;
  return TRUE;
}

// The text between "(" and the closing ")" that ends Rest, as a new pool string in *Inside.
// EFI_INVALID_PARAMETER when Rest is not written that way.
EFI_STATUS ParenthesizedText(const CHAR16 *Rest, CHAR16 **Inside) {
  *Inside = nullptr;
  UINTN Length = StrLen(Rest);
  if (Length < 2 || Rest[0] != u'(' || Rest[Length - 1] != u')') {
    return EFI_INVALID_PARAMETER;
  }
  *Inside = ShellCopyText(Rest + 1, Length - 2);
  return *Inside != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

BOOLEAN NameIsFile(const CHAR16 *Name) { return *Name != 0 && ShellLibIsFile(Name) == EFI_SUCCESS; }

// available(name): a file as named, or found under the current directory or along "path".
BOOLEAN FileIsAvailable(const CHAR16 *Name) {
  if (NameIsFile(Name)) {
    return TRUE;
  }
  CHAR16 *Found = *Name != 0 ? ShellLibFindFileInPath(Name) : nullptr;
  if (Found == nullptr) {
    return FALSE;
  }
  BOOLEAN Available = NameIsFile(Found);
  PoolFree(Found);
  return Available;
}

// profile(name): the name is one of the ';'-separated entries of "profiles" (";a;b;").
EFI_STATUS ProfileIsListed(const CHAR16 *Name, BOOLEAN *Listed) {
  *Listed = FALSE;
  const CHAR16 *Profiles = ShellLibGetEnv(u"profiles");
  if (Profiles == nullptr || *Name == 0) {
    return EFI_SUCCESS;
  }
  CHAR16 *Entry = ShellJoinText(u";", Name, u";");
  if (Entry == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Listed = StrStr(Profiles, Entry) != nullptr;
  PoolFree(Entry);
  return EFI_SUCCESS;
}

enum CONDITION_FUNCTION : UINT32 {
  FunctionIsInt,
  FunctionExists,
  FunctionAvailable,
  FunctionProfile
};

struct CONDITION_WORD {
  const CHAR16 *Name;
  CONDITION_FUNCTION Function;
  const CHAR16 *ReportedName;  // how a syntax error names it
};

// "exists" before "exist": both are written either way.
constexpr CONDITION_WORD mConditions[] = {
    {u"isint", FunctionIsInt, u"isint"},       {u"exists", FunctionExists, u"exist(s)"},
    {u"exist", FunctionExists, u"exist(s)"},   {u"available", FunctionAvailable, u"available"},
    {u"profile", FunctionProfile, u"profile"},
};

// Evaluates a condition function. The statement is Words[Start, End) with the function in
// Words[Start] (*Rest after its name). EFI_INVALID_PARAMETER after a syntax message.
EFI_STATUS EvaluateCondition(const CONDITION_WORD &Condition, const CHAR16 *Rest, CHAR16 *const *Words, UINTN Start,
                             UINTN End, BOOLEAN *Result) {
  CHAR16 *Name = nullptr;
  EFI_STATUS Status = EFI_INVALID_PARAMETER;
  if (*Rest == u'(') {
    // Nothing may follow the function in its statement.
    Status = End - Start == 1 ? ParenthesizedText(Rest, &Name) : EFI_INVALID_PARAMETER;
  } else if (Condition.Function == FunctionExists && End - Start == 2) {
    Name = ShellCopyText(Words[Start + 1], StrLen(Words[Start + 1]));  // "exist name"
    Status = Name != nullptr ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
  }
  if (Status == EFI_INVALID_PARAMETER) {
    CmdLibPrint(STR_SYNTAX_IN, Condition.ReportedName);
  }
  if (EFI_ERROR(Status)) {
    return Status;
  }
  Status = EFI_SUCCESS;
  switch (Condition.Function) {
    case FunctionIsInt: {
      INT64 Ignored = 0;
      *Result = Level1ReadSignedNumber(Name, &Ignored);
      break;
    }
    case FunctionExists:
      *Result = *Name != 0 && ShellLibFileExists(Name) == EFI_SUCCESS;
      break;
    case FunctionAvailable:
      *Result = FileIsAvailable(Name);
      break;
    case FunctionProfile:
      Status = ProfileIsListed(Name, Result);
      break;
  }
  PoolFree(Name);
  return Status;
}

// Maps an item word: a status function becomes "0x" and the hexadecimal digits of the low 32
// bits of its code (the form "lasterror" has), written into Buffer; any other word is itself.
EFI_STATUS MapItem(const CHAR16 *Word, CHAR16 (&Buffer)[StatusItemCharacters], const CHAR16 **Item) {
  *Item = Word;
  for (const STATUS_FUNCTION &Function : mStatusFunctions) {
    const CHAR16 *Rest = nullptr;
    EFI_STATUS Status = EFI_SUCCESS;
    if (!IsFunctionWord(Word, Function.Name, &Rest, &Status)) {
      if (EFI_ERROR(Status)) {
        return Status;
      }
      continue;
    }
    CHAR16 *Inside = nullptr;
    Status = ParenthesizedText(Rest, &Inside);
    UINT64 Code = 0;
    if (Status == EFI_SUCCESS && !Level1ReadNumber(Inside, &Code)) {
      Status = EFI_INVALID_PARAMETER;
    }
    if (Inside != nullptr) {
      PoolFree(Inside);
    }
    if (Status == EFI_INVALID_PARAMETER) {
      CmdLibPrint(STR_SYNTAX_IN, Function.Name);
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
    UnicodeBufferPrint(Buffer, sizeof(Buffer), u"0x%x", Code | Function.ClassBits);
    *Item = Buffer;
    return EFI_SUCCESS;
  }
  return EFI_SUCCESS;
}

const OPERATOR_WORD *FindOperator(const CHAR16 *Word) {
  for (const OPERATOR_WORD &Candidate : mOperators) {
    if (Level1WordIs(Word, Candidate.Word)) {
      return &Candidate;
    }
  }
  return nullptr;
}

template <typename T>
BOOLEAN Compare(T Left, T Right, IF_OPERATOR Operator) {
  switch (Operator) {
    case OperatorGreater:
      return Left > Right;
    case OperatorLess:
      return Left < Right;
    case OperatorEqual:
      return Left == Right;
    case OperatorNotEqual:
      return Left != Right;
    case OperatorGreaterOrEqual:
      return Left >= Right;
    case OperatorLessOrEqual:
      return Left <= Right;
  }
  return FALSE;
}

BOOLEAN CompareItems(const CHAR16 *Left, const CHAR16 *Right, const OPERATOR_WORD &Operator, BOOLEAN CaseInsensitive,
                     BOOLEAN ForceStrings) {
  INT64 LeftNumber = 0;
  INT64 RightNumber = 0;
  if (!ForceStrings && Level1ReadSignedNumber(Left, &LeftNumber) && Level1ReadSignedNumber(Right, &RightNumber)) {
    return Operator.Unsigned ? Compare((UINT64)LeftNumber, (UINT64)RightNumber, Operator.Operator)
                             : Compare(LeftNumber, RightNumber, Operator.Operator);
  }
  INTN Order = CaseInsensitive ? CmdLibCompareNames(Left, Right) : StrCompare(Left, Right);
  return Compare(Order, (INTN)0, Operator.Operator);
}

}  // namespace

extern "C" {

EFI_STATUS MatchNextFragment(const CHAR16 **Statement, const CHAR16 *Fragment, BOOLEAN *Found) {
  *Found = FALSE;
  UINTN Length = StrLen(Fragment);
  UINTN Available = StrLen(*Statement);
  if (Available < Length) {
    Length = Available;
  }
  EFI_STATUS Status = Level1TextEqualsNoCase(*Statement, Length, Fragment, Found);
  if (EFI_ERROR(Status) || !*Found) {
    return Status;
  }
  *Statement += Length;
  while (**Statement == u' ') {
    (*Statement)++;
  }
  return EFI_SUCCESS;
}

EFI_STATUS EvaluateIfStatement(CHAR16 *const *Words, UINTN Start, UINTN End, BOOLEAN CaseInsensitive,
                               BOOLEAN ForceStrings, BOOLEAN *Result) {
  *Result = FALSE;
  BOOLEAN Invert = FALSE;
  // "not" is a word of its own: "nothing" is an ordinary word.
  if (Start < End && Level1WordIs(Words[Start], u"not")) {
    Invert = TRUE;
    Start++;
  }
  if (Start >= End) {
    CmdLibPrint(STR_SYNTAX_IN, Words[Start - 1]);
    return EFI_INVALID_PARAMETER;
  }

  for (const CONDITION_WORD &Condition : mConditions) {
    const CHAR16 *Rest = nullptr;
    EFI_STATUS Status = EFI_SUCCESS;
    if (IsFunctionWord(Words[Start], Condition.Name, &Rest, &Status)) {
      Status = EvaluateCondition(Condition, Rest, Words, Start, End, Result);
      *Result = !EFI_ERROR(Status) && (*Result != Invert);
      return Status;
    }
    if (EFI_ERROR(Status)) {
      return Status;
    }
  }

  // item operator item
  UINTN Count = End - Start;
  if (Count < 3) {
    CmdLibPrint(STR_SYNTAX_IN, Words[End - 1]);
    return EFI_INVALID_PARAMETER;
  }
  if (Count > 3) {
    CmdLibPrint(STR_SYNTAX_AFTER, Words[Start + 2]);
    return EFI_INVALID_PARAMETER;
  }
  CHAR16 LeftBuffer[StatusItemCharacters];
  CHAR16 RightBuffer[StatusItemCharacters];
  const CHAR16 *Left = nullptr;
  const CHAR16 *Right = nullptr;
  EFI_STATUS Status = MapItem(Words[Start], LeftBuffer, &Left);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  const OPERATOR_WORD *Operator = FindOperator(Words[Start + 1]);
  if (Operator == nullptr) {
    CmdLibPrint(STR_SYNTAX_NO_OPERATOR, Words[Start + 1]);
    return EFI_INVALID_PARAMETER;
  }
  Status = MapItem(Words[Start + 2], RightBuffer, &Right);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  *Result = CompareItems(Left, Right, *Operator, CaseInsensitive, ForceStrings) != Invert;
  return EFI_SUCCESS;
}

}  // extern "C"
