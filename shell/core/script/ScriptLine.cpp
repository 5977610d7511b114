// One script line made ready to run: its comment removed and its %0..%9 substituted, in one walk
// so that substituted text is never scanned again.
#include "shell/core/script/ShellScript.h"

namespace {

// Appends characters to a bounded buffer; remembers when one did not fit.
struct LINE_WRITER {
  CHAR16 *Buffer;
  UINTN Capacity;  // characters, the terminating NUL included
  UINTN Length;
  BOOLEAN Overflow;

  VOID Put(CHAR16 Character) {
    if (Length + 1 >= Capacity) {
      Overflow = TRUE;
      return;
    }
    Buffer[Length++] = Character;
  }
};

constexpr UINTN kLastArgumentDigit = 9;  // %0 .. %9

// An argument's text; a '|' in it gets a caret so that it reaches the command as a character
// instead of splitting the line into a pipe.
VOID PutArgument(LINE_WRITER *Writer, const CHAR16 *Argument) {
  for (const CHAR16 *Walk = Argument; *Walk != 0 && !Writer->Overflow; ++Walk) {
    if (*Walk == u'|') {
      Writer->Put(u'^');
    }
    Writer->Put(*Walk);
  }
}

}  // namespace

extern "C" EFI_STATUS ShellScriptPrepareLine(const SHELL_SCRIPT_STATE *Script, const CHAR16 *CommandText,
                                             CHAR16 *Buffer, UINTN BufferSize) {
  if (CommandText == nullptr || Buffer == nullptr || BufferSize < sizeof(CHAR16)) {
    return EFI_INVALID_PARAMETER;
  }
  LINE_WRITER Writer = {Buffer, BufferSize / sizeof(CHAR16), 0, FALSE};
  CHAR16 *const *Argv = Script != nullptr ? Script->Argv : nullptr;
  UINTN Argc = Script != nullptr ? Script->Argc : 0;

  for (const CHAR16 *Walk = CommandText; *Walk != 0 && !Writer.Overflow; ++Walk) {
    CHAR16 Character = *Walk;
    if (Character == u'^' && Walk[1] == u':') {
      continue;  // "^:" is a plain colon (so "^:label" is a label too)
    }
    if (Character == u'^' && Walk[1] == u'#') {
      Writer.Put(u'^');  // the runner drops the caret when it runs the line
      Writer.Put(u'#');
      ++Walk;
      continue;
    }
    if (Character == u'#') {
      break;
    }
    if (Character == u'%' && Walk[1] >= u'0' && Walk[1] <= u'0' + kLastArgumentDigit) {
      UINTN Index = static_cast<UINTN>(Walk[1] - u'0');
      if (Argv != nullptr && Index < Argc) {
        // Entries past the tenth are never copied; shift can bring such a NULL into %1..%9.
        PutArgument(&Writer, Argv[Index] != nullptr ? Argv[Index] : u"\"\"");
        ++Walk;
        continue;
      }
      if (Index != 0) {
        PutArgument(&Writer, u"\"\"");
        ++Walk;
        continue;
      }
    }
    Writer.Put(Character);
  }
  Buffer[Writer.Length] = 0;
  return Writer.Overflow ? EFI_BUFFER_TOO_SMALL : EFI_SUCCESS;
}
