// The shell's print (colour codes turned into attribute changes, standard output through a
// stand-in shell) timed per call; each line's text is checked once before it is timed.
#include <cstdio>
#include <string>

#include "Protocol/Shell.h"
#include "Protocol/ShellParameters.h"
#include "Protocol/SimpleTextOut.h"
#include "library/globals/UefiGlobals.h"
#include "library/testing/BenchTiming.h"
#include "library/testing/TestSupport.h"
#include "shell/core/shelllib/ShellLib.h"

namespace {

constexpr int kCalls = 50000;
constexpr CHAR16 kWideText[] = u"BootFront front page";
bool mCapture = false;
std::u16string mCaptured;

// A single mode with light gray text and a visible cursor at the origin. BenchSetAttribute keeps
// Attribute current, so code that reads the colour back sees the last one set.
EFI_SIMPLE_TEXT_OUTPUT_MODE mMode = {1, 0, EFI_LIGHTGRAY, 0, 0, TRUE};

EFIAPI EFI_STATUS BenchSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Attribute) {
  mMode.Attribute = (INT32)Attribute;
  return EFI_SUCCESS;
}

EFIAPI EFI_STATUS BenchWriteFile(SHELL_FILE_HANDLE, UINTN *Size, VOID *Buffer) {
  if (mCapture) {
    // Size is in bytes and is halved to count characters, so the buffer needs no terminator.
    mCaptured.append((const CHAR16 *)Buffer, *Size / sizeof(CHAR16));
  }
  return EFI_SUCCESS;
}

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL mConsole;
EFI_SYSTEM_TABLE mTable;
EFI_SHELL_PROTOCOL mShell;
EFI_SHELL_PARAMETERS_PROTOCOL mShellParameters;
// Only its address matters, as a non-null standard output handle; BenchWriteFile ignores the
// handle it gets.
int mStdOut;

void StandUp() {
  mConsole.SetAttribute = BenchSetAttribute;
  mConsole.Mode = &mMode;
  mTable.ConOut = &mConsole;
  gST = &mTable;
  mShell.WriteFile = BenchWriteFile;
  mShellParameters.StdOut = (SHELL_FILE_HANDLE)&mStdOut;
  BoundShellProtocol = &mShell;
  BoundShellParameters = &mShellParameters;
}

// Times one line after checking that standard output received Expected; false when it did not
// or pool was left behind.
template <typename Call>
bool Line(const char *Name, const std::string &Expected, Call &&Produce) {
  mCapture = true;
  mCaptured.clear();
  Produce();
  mCapture = false;
  // Narrows each character to one byte, which holds only for ASCII text such as the lines below.
  std::string Text(mCaptured.begin(), mCaptured.end());
  double Ns = benchtiming::NanosecondsPerCall(Produce, kCalls);
  // The pool is checked after the timed calls, so a block leaked by any of them counts too.
  bool Good = Text == Expected && testsupport::LivePoolBlocks() == 0;
  printf("  %-36s %9.1f%s\n", Name, Ns, Good ? "" : "  (text differs or pool left behind)");
  return Good;
}

}  // namespace

int main() {
  StandUp();
  static const std::string Long(2000, 'x');
  // Static storage lets the captureless lambda below use the string, and building it here keeps
  // the conversion out of the timing.
  static const std::u16string WideLong(Long.begin(), Long.end());
  printf("bench-shell-print: ns per call, %d calls each\n", kCalls);
  bool Good = Line("shell print, plain line", "Directory of: FS0:\\\r\n",
                   [] { ShellLibPrintAt(-1, -1, u"Directory of: %s\n", u"FS0:\\"); });
  // %H, %N and %E change the colour and add no characters to the expected text. Using &= instead
  // of && lets the later lines run after a failure.
  Good &= Line("shell print, colour codes", "BootFront front page: 42 files\r\n",
               [] { ShellLibPrintAt(-1, -1, u"%H%s%N: %E%d%N files\n", kWideText, 42); });
  Good &=
      Line("shell print, 2,000 characters", Long + "\r\n", [] { ShellLibPrintAt(-1, -1, u"%s\n", WideLong.c_str()); });
  return Good ? 0 : 1;
}
