// Random argument vectors through the parser, the package queries and the number readers.
// Input: words separated by 0xFF bytes; each other byte is one character.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "library/uefi/fakes/UefiFakes.h"
#include "shell/core/arguments/ShellArguments.h"

namespace {

// Runs each word through the number readers, then the whole vector through the parser and, if that
// succeeds, through the queries. The results are not compared with anything, so only a crash or a
// similar breakdown shows a problem. The table has at least one row of every option kind.
constinit SHELL_OPTION_ITEM mTable[] = {
    {u"-a", OptionStart}, {u"-n", OptionValue},       {u"-s", OptionMaxValue},
    {u"-r", OptionFlag},  {u"-d", OptionDoubleValue}, {u"-t", OptionTimeValue},
    {u"/q", OptionFlag},  {u"-p", OptionPosition},    {nullptr, OptionEnd},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  // Static because the bound sources hold the address of Bound, which the parser reads again at
  // every parse.
  static EFI_UNICODE_COLLATION_PROTOCOL *Bound = uefifake::Collation();
  static const SHELL_ARGUMENT_SOURCES Sources = {nullptr, nullptr, &Bound};
  ShellLibBindArgumentSources(&Sources);

  if (Size < 1) {
    return 0;
  }
  // The low bit of the first byte picks the number mode: 0x01 sets it, 0x02 clears it.
  BOOLEAN AllowNumbers = Data[0] & 1;
  std::vector<std::u16string> Words = testsupport::FuzzWords(Data, Size, 1);
  std::vector<CHAR16 *> Argv;
  for (std::u16string &Word : Words) {
    // Argv borrows the buffers of Words, so Words must stay unchanged until parsing is done.
    Argv.push_back(Word.data());
    ShellLibIsNumber(Word.c_str(), AllowNumbers);
    ShellLibStrToUintn(Word.c_str());
    UINT64 Value;
    ShellLibStrToUint64(Word.c_str(), &Value, !AllowNumbers, AllowNumbers);
    ShellLibIsHexOrDecimal(Word.c_str(), FALSE, TRUE, TRUE);
  }
  SHELL_ARG_PACKAGE *Package = nullptr;
  CHAR16 *Problem = nullptr;
  EFI_STATUS Status = ShellLibParseArgList(mTable, &Package, &Problem, TRUE, Argv.data(), Argv.size(), AllowNumbers);
  if (Status == EFI_SUCCESS) {
    for (const std::u16string &Word : Words) {
      ShellLibArgFlag(Package, Word.c_str());
      ShellLibArgValue(Package, Word.c_str());
    }
    // The bound is inclusive on purpose: n words fill positions 0 to n-1 at most, so the last turn
    // asks for one that cannot exist.
    for (UINTN Position = 0; Position <= Words.size(); Position++) {
      ShellLibArgPositional(Package, Position);
    }
    ShellLibArgCount(Package);
    ShellLibFreeArgs(Package);
  }
  // The problem word comes with a failed parse, so it is freed outside the success branch.
  if (Problem != nullptr) {
    PoolFree(Problem);
  }
  return 0;
}
