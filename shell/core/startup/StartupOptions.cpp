// The shell's own command-line options.
#include "library/file/FileLib.h"
#include "library/memory/MemoryLib.h"
#include "library/sort/SortLib.h"
#include "library/string/StringLib.h"
#include "shell/core/arguments/ShellArguments.h"
#include "shell/core/shelllib/ShellLib.h"
#include "shell/core/startup/StartupInternal.h"

namespace {

// Turns the shell's argument words into option bits, a countdown delay and two pool strings. The
// parser first resets the settings, then walks the words from left to right: each is tried against
// the option table, then rejected if it starts with a dash, and otherwise taken as the start file.
// The start file ends option reading, so all later words are joined unchecked into its argument
// text. Both strings belong to the settings record until it is freed or parsed again.
struct STARTUP_OPTION {
  const CHAR16 *Name;
  UINT16 Bit;
};

// Compared in this order.
constexpr STARTUP_OPTION mStartupOptions[] = {
    {u"-startup", SHELL_OPT_STARTUP},
    {u"-nostartup", SHELL_OPT_NO_STARTUP},
    {u"-noconsoleout", SHELL_OPT_NO_CONSOLE_OUT},
    {u"-noconsolein", SHELL_OPT_NO_CONSOLE_IN},
    {u"-nointerrupt", SHELL_OPT_NO_INTERRUPT},
    {u"-nomap", SHELL_OPT_NO_MAP},
    {u"-noversion", SHELL_OPT_NO_VERSION},
    {u"-nonest", SHELL_OPT_NO_NEST},
    {u"-delay", SHELL_OPT_DELAY},
    {u"-exit", SHELL_OPT_EXIT},
};

BOOLEAN SameOption(EFI_UNICODE_COLLATION_PROTOCOL *Collation, const CHAR16 *Word, const CHAR16 *Option) {
  if (Collation != nullptr) {
    return Collation->StriColl(Collation, const_cast<CHAR16 *>(Word), const_cast<CHAR16 *>(Option)) == 0;
  }
  return CompareStrNoCase(&Word, &Option) == 0;
}

// Appends Word to *Text (growing it), enclosed in double quotes when it holds a blank.
BOOLEAN AppendWord(CHAR16 **Text, UINTN *Size, const CHAR16 *Word) {
  // Quoting keeps a word with blanks whole in the joined text: the word a b becomes "a b", while
  // ab stays bare.
  BOOLEAN Quote = TextHoldsBlank(Word);
  if (Quote && AppendStringGrow(Text, Size, u"\"", 0) == nullptr) {
    return FALSE;
  }
  if (AppendStringGrow(Text, Size, Word, 0) == nullptr) {
    return FALSE;
  }
  return !Quote || AppendStringGrow(Text, Size, u"\"", 0) != nullptr;
}

// "-delay N" / "-delay :N": TRUE when Word is such a number (stored in *Seconds).
BOOLEAN ReadDelay(const CHAR16 *Word, UINTN *Seconds) {
  if (*Word == u':') {
    ++Word;
  }
  UINT64 Value = 0;
  // Both checks must pass before *Seconds is written, so a word that is no number leaves the
  // caller's delay as it was.
  if (!ShellLibIsHexOrDecimal(Word, FALSE, FALSE, FALSE) ||
      EFI_ERROR(ShellLibStrToUint64(Word, &Value, FALSE, FALSE))) {
    return FALSE;
  }
  *Seconds = static_cast<UINTN>(Value);
  return TRUE;
}

}  // namespace

extern "C" VOID ShellFreeStartupSettings(SHELL_INIT_SETTINGS *Settings) {
  FreeIfSet(Settings->StartFileName);
  FreeIfSet(Settings->FileOptions);
  Settings->StartFileName = nullptr;
  Settings->FileOptions = nullptr;
}

extern "C" EFI_STATUS ShellParseStartupOptions(UINTN Argc, CHAR16 *const *Argv,
                                               EFI_UNICODE_COLLATION_PROTOCOL *Collation, SHELL_INIT_SETTINGS *Settings,
                                               UINTN *BadIndex) {
  // Both pointers must be NULL or pool strings on entry; they end up NULL, so the appends below
  // start from nothing with Size 0.
  ShellFreeStartupSettings(Settings);
  Settings->StartupOptionBits &= static_cast<UINT16>(~SHELL_OPT_KNOWN_BITS);
  Settings->StartupDelay = SHELL_DEFAULT_STARTUP_DELAY;

  EFI_STATUS Status = EFI_SUCCESS;
  for (UINTN Index = 0; Index < Argc && Argv != nullptr; ++Index) {
    const CHAR16 *Word = Argv[Index];
    if (Word == nullptr) {
      continue;
    }
    UINT16 Bit = 0;
    for (const STARTUP_OPTION &Option : mStartupOptions) {
      if (SameOption(Collation, Word, Option.Name)) {
        Bit = Option.Bit;
        break;
      }
    }
    if (Bit != 0) {
      Settings->StartupOptionBits |= Bit;
      // The next word is consumed only if it reads as a number: "-delay 3" sets 3 and skips a
      // word, while "-delay -exit" keeps 5 and handles "-exit" next.
      if (Bit == SHELL_OPT_DELAY && Index + 1 < Argc && Argv[Index + 1] != nullptr &&
          ReadDelay(Argv[Index + 1], &Settings->StartupDelay)) {
        ++Index;
      }
      continue;
    }
    if (Word[0] == u'-') {
      if (BadIndex != nullptr) {
        *BadIndex = Index;
      }
      Status = EFI_INVALID_PARAMETER;
      break;
    }
    if (Index == 0) {
      continue;  // the image name
    }
    // The start file; everything after it belongs to the file.
    UINTN Size = 0;
    if (!AppendWord(&Settings->StartFileName, &Size, Word)) {
      Status = EFI_OUT_OF_RESOURCES;
      break;
    }
    Settings->StartupOptionBits |= SHELL_OPT_NO_STARTUP;
    Size = 0;
    for (UINTN Next = Index + 1; Next < Argc; ++Next) {
      if (Argv[Next] == nullptr) {
        continue;
      }
      // FileOptions is still NULL before the first argument, so blanks go only between words.
      if ((Settings->FileOptions != nullptr && AppendStringGrow(&Settings->FileOptions, &Size, u" ", 0) == nullptr) ||
          !AppendWord(&Settings->FileOptions, &Size, Argv[Next])) {
        Status = EFI_OUT_OF_RESOURCES;
        break;
      }
    }
    break;
  }
  // No half-built string survives a failed append; after an unknown option, the bits read before
  // it stay set.
  if (Status == EFI_OUT_OF_RESOURCES) {
    ShellFreeStartupSettings(Settings);
  }
  // Done after the loop so that word order does not matter: "-nointerrupt -delay 9" also ends with
  // 0.
  if ((Settings->StartupOptionBits & SHELL_OPT_NO_INTERRUPT) != 0) {
    Settings->StartupDelay = 0;
  }
  return Status;
}
