// bcfg driver|boot OPERATION: reads the command line into one request (target, operation, its
// numbers and texts), reads the order list and carries the request out.
#include "BcfgStrings.h"
#include "library/memory/MemoryLib.h"
#include "shell/commands/script-files-config-network/bcfg/BcfgInternal.h"

namespace {

constinit const SHELL_OPTION_ITEM mBcfgOptions[] = {
    {u"-v", OptionFlag}, {u"-opt", OptionMaxValue}, {nullptr, OptionEnd}};

// A number of the operations: hexadecimal, 16 bits. A larger value is refused rather than cut to
// its low bits (10000 would be position 0).
BOOLEAN ReadNumber(const CHAR16 *Text, UINT16 *Value) {
  UINT64 Number = 0;
  if (Text == nullptr || !ShellLibIsNumber(Text, TRUE) || EFI_ERROR(ShellLibStrToUint64(Text, &Number, TRUE, FALSE)) ||
      Number > 0xFFFF) {
    return FALSE;
  }
  *Value = (UINT16)Number;
  return TRUE;
}

struct OPERATION_WORD {
  const CHAR16 *Word;
  BCFG_KIND Kind;
  UINT8 Arguments;  // words after the operation word
};

constexpr OPERATION_WORD kOperations[] = {
    {u"dump", BcfgDump, 0}, {u"add", BcfgAdd, 3},   {u"addp", BcfgAddP, 3}, {u"addh", BcfgAddH, 3},
    {u"rm", BcfgRm, 1},     {u"mv", BcfgMv, 2},     {u"mod", BcfgMod, 2},   {u"modf", BcfgModF, 2},
    {u"modp", BcfgModP, 2}, {u"modh", BcfgModH, 2},
};

// Checks that Text is a position of the order list and keeps it in *Value; reports it when not.
BOOLEAN ReadPosition(const CHAR16 *Text, UINTN OrderCount, UINT16 *Value) {
  if (!ReadNumber(Text, Value)) {
    CmdLibPrint(STR_BCFG_INVALID, kBcfg, Text);
    return FALSE;
  }
  if (*Value >= OrderCount) {
    CmdLibPrint(STR_BCFG_NUMBER_RANGE, kBcfg, (UINT32)OrderCount);
    return FALSE;
  }
  return TRUE;
}

// Reads the operation at Position and its arguments into Request. FALSE (reported) when they are
// wrong.
BOOLEAN ReadOperation(const SHELL_ARG_PACKAGE *Package, UINTN Position, const OPERATION_WORD &Operation,
                      BCFG_REQUEST *Request) {
  UINTN Count = ShellLibArgCount(Package);
  auto Word = [&](UINTN Offset) { return ShellLibArgPositional(Package, Position + Offset); };
  Request->Kind = Operation.Kind;
  if (Operation.Kind == BcfgDump) {
    if (Count > 3) {
      CmdLibPrint(STR_BCFG_TOO_MANY, kBcfg);
      return FALSE;
    }
    return TRUE;
  }
  if (Position + Operation.Arguments >= Count) {
    CmdLibPrint(STR_BCFG_TOO_FEW, kBcfg);
    return FALSE;
  }
  switch (Operation.Kind) {
    case BcfgAdd:
    case BcfgAddP:
    case BcfgAddH:
      if (!ReadNumber(Word(1), &Request->Number1)) {
        CmdLibPrint(STR_BCFG_INVALID, kBcfg, Word(1));
        return FALSE;
      }
      if (Operation.Kind == BcfgAddH) {
        if (!ReadNumber(Word(2), &Request->HandleIndex)) {
          CmdLibPrint(STR_BCFG_INVALID, kBcfg, Word(2));
          return FALSE;
        }
      } else {
        Request->FileName = Word(2);
      }
      Request->Description = Word(3);
      return TRUE;
    case BcfgRm:
      return ReadPosition(Word(1), Request->OrderCount, &Request->Number1);
    case BcfgMv:
      if (!ReadPosition(Word(1), Request->OrderCount, &Request->Number1)) {
        return FALSE;
      }
      if (!ReadNumber(Word(2), &Request->Number2)) {
        CmdLibPrint(STR_BCFG_INVALID, kBcfg, Word(2));
        return FALSE;
      }
      if (Request->Number2 == Request->Number1 || Request->Number2 >= Request->OrderCount) {
        CmdLibPrint(STR_BCFG_NUMBER_RANGE, kBcfg, (UINT32)Request->OrderCount);
        return FALSE;
      }
      return TRUE;
    default:  // mod, modf, modp, modh
      if (!ReadPosition(Word(1), Request->OrderCount, &Request->Number1)) {
        return FALSE;
      }
      if (Operation.Kind == BcfgModH) {
        if (!ReadNumber(Word(2), &Request->HandleIndex)) {
          CmdLibPrint(STR_BCFG_INVALID, kBcfg, Word(2));
          return FALSE;
        }
      } else if (Operation.Kind == BcfgMod) {
        Request->Description = Word(2);
      } else {
        Request->FileName = Word(2);
      }
      return TRUE;
  }
}

// Reads the operation words from position 2 on. Exactly one operation is taken: a second word is
// refused like any other unknown word.
BOOLEAN ReadOperations(const SHELL_ARG_PACKAGE *Package, BCFG_REQUEST *Request) {
  BOOLEAN Verbose = ShellLibArgFlag(Package, u"-v");
  UINTN Count = ShellLibArgCount(Package);
  for (UINTN Position = 2; Position < Count;) {
    const CHAR16 *Word = ShellLibArgPositional(Package, Position);
    if (Verbose && CmdLibCompareNames(Word, u"dump") != 0) {
      CmdLibPrint(STR_BCFG_INVALID, kBcfg, u"-v (without dump)");
      return FALSE;
    }
    const OPERATION_WORD *Operation = nullptr;
    for (const OPERATION_WORD &Candidate : kOperations) {
      if (CmdLibCompareNames(Word, Candidate.Word) == 0) {
        Operation = &Candidate;
      }
    }
    if (Operation == nullptr || Request->Kind != BcfgNoKind) {
      CmdLibPrint(STR_BCFG_INVALID, kBcfg, Word);
      return FALSE;
    }
    if (!ReadOperation(Package, Position, *Operation, Request)) {
      return FALSE;
    }
    Position += 1 + Operation->Arguments;
  }
  return TRUE;
}

// The order list of the target: a pool copy, or none for a missing (empty) list.
SHELL_STATUS ReadOrder(BCFG_REQUEST *Request) {
  VOID *Data = nullptr;
  UINTN Size = 0;
  EFI_STATUS Status = BcfgReadVariable(BcfgOrderName(Request->Target), &Data, &Size);
  if (Status == EFI_OUT_OF_RESOURCES) {
    return SHELL_OUT_OF_RESOURCES;
  }
  Request->Order = (UINT16 *)Data;
  Request->OrderCount = Data != nullptr ? Size / sizeof(UINT16) : 0;
  return SHELL_SUCCESS;
}

SHELL_STATUS CarryOut(const BCFG_REQUEST *Request, BOOLEAN Verbose) {
  switch (Request->Kind) {
    case BcfgDump:
      return BcfgDumpOptions(Request, Verbose);
    case BcfgAdd:
    case BcfgAddP:
    case BcfgAddH:
      return BcfgAddOption(Request);
    case BcfgRm:
      return BcfgRemoveOption(Request);
    case BcfgMv:
      return BcfgMoveOption(Request);
    case BcfgOpt:
      return BcfgSetOptionalData(Request);
    case BcfgMod:
    case BcfgModF:
    case BcfgModP:
    case BcfgModH:
      return ModifyLoadOption(Request, Request->OrderCount);
    default:
      return SHELL_SUCCESS;
  }
}

SHELL_STATUS RunBcfg(const SHELL_COMMAND_CALL *Call) {
  const SHELL_ARG_PACKAGE *Package = Call->Package;
  BCFG_REQUEST Request = {BcfgNoTarget, BcfgNoKind, 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr};
  SHELL_STATUS Pending = SHELL_SUCCESS;
  if (ShellLibArgFlag(Package, u"-opt")) {
    Request.OptData = ShellLibArgValue(Package, u"-opt");
    if (Request.OptData == nullptr) {
      CmdLibPrint(STR_BCFG_NO_VALUE, kBcfg, u"-opt");
      Pending = SHELL_INVALID_PARAMETER;
    }
    Request.Kind = BcfgOpt;
  }
  if (ShellLibArgCount(Package) < (Request.Kind == BcfgOpt ? 2u : 3u)) {
    CmdLibPrint(STR_BCFG_TOO_FEW, kBcfg);
    return SHELL_INVALID_PARAMETER;
  }
  const CHAR16 *TargetWord = ShellLibArgPositional(Package, 1);
  if (CmdLibCompareNames(TargetWord, u"driver") == 0) {
    Request.Target = BcfgDriver;
  } else if (CmdLibCompareNames(TargetWord, u"boot") == 0) {
    Request.Target = BcfgBoot;
  } else {
    CmdLibPrint(STR_BCFG_NO_TARGET, kBcfg);
    return SHELL_INVALID_PARAMETER;
  }
  if (Pending != SHELL_SUCCESS) {
    return Pending;
  }
  SHELL_STATUS Result = ReadOrder(&Request);
  if (Result == SHELL_SUCCESS) {
    Result = ReadOperations(Package, &Request) ? CarryOut(&Request, ShellLibArgFlag(Package, u"-v"))
                                               : SHELL_INVALID_PARAMETER;
  }
  FreeIfSet(Request.Order);
  return Result;
}

}  // namespace

// The frame parses the line and reports unknown flags; bcfg checks its words itself.
constinit const SHELL_COMMAND_DESCRIPTION gShellBcfgCommand = {
    kBcfg, mBcfgOptions, 0, SHELL_ANY_WORDS, SHELL_COMMAND_ATTRIBUTES_NONE, &gShellBcfgStrings, RunBcfg};
