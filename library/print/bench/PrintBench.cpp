// Print engine against glibc snprintf on the same lines, then the outputs built on the engine.
//
// For each format the engine's line and snprintf's equivalent line are produced many times and
// timed; the program prints nanoseconds per line for both and their ratio (engine / snprintf).
// %a, %g and %r have no snprintf conversion of their own: snprintf is given the equivalent
// work (%s of the text, the GUID's fields, %s of the status text).
//
// The second table times the fronts that write somewhere: ConsolePrint to a console that keeps
// nothing, PoolAppendPrint (the string freed again) and the debug-port print. Each front's text
// is checked once before it is timed. (The shell's print has its own benchmark beside it.)
#include <cstdio>
#include <cstring>
#include <string>

#include "Protocol/SimpleTextOut.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/debug/DebugLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/print/PrintLib.h"
#include "library/testing/BenchTiming.h"
#include "library/testing/TestSupport.h"

namespace {

constexpr int kLines = 200000;
constexpr EFI_GUID kGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};
constexpr CHAR16 kWideText[] = u"BootFront front page";
char mSink[256];

// Keeps the compiler from seeing the format, so neither side is turned into a plain copy.
const char *Opaque(const char *Format) {
  asm volatile("" : "+r"(Format));
  return Format;
}

EFIAPI UINTN Engine(const CHAR8 *Format, ...) {
  PRINT_VA_LIST Marker;
  PRINT_VA_START(Marker, Format);
  UINTN Count = PrintEngine(mSink, sizeof mSink, 0, Format, Marker);
  PRINT_VA_END(Marker);
  return Count;
}

template <typename Line>
double NanosecondsPerLine(Line &&Produce, int Lines = kLines) {
  return benchtiming::NanosecondsPerCall(Produce, Lines);
}

struct Figures {
  int Printed = 0;
  int Differ = 0;
};

template <typename EngineLine, typename LibcLine>
void Compare(Figures &Out, const char *Name, EngineLine &&EngineProduce, LibcLine &&LibcProduce) {
  EngineProduce();
  std::string EngineText = mSink;
  LibcProduce();
  std::string LibcText = mSink;
  double EngineNs = NanosecondsPerLine(EngineProduce);
  double LibcNs = NanosecondsPerLine(LibcProduce);
  printf("  %-26s %9.1f %9.1f %7.2f%s\n", Name, EngineNs, LibcNs, EngineNs / LibcNs,
         EngineText == LibcText ? "" : "  (texts differ)");
  Out.Printed++;
  Out.Differ += EngineText == LibcText ? 0 : 1;
}

// ---- the outputs: a console and the debug console, keeping text only while a front is checked.

constexpr int kFrontLines = 50000;
bool mCapture = false;
std::u16string mCaptured;

void Keep(const CHAR16 *Text, UINTN Length) {
  if (mCapture) {
    mCaptured.append(Text, Length);
  }
}

EFI_SIMPLE_TEXT_OUTPUT_MODE mMode = {1, 0, EFI_LIGHTGRAY, 0, 0, TRUE};

EFIAPI EFI_STATUS BenchOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, CHAR16 *String) {
  UINTN Length = 0;
  while (String[Length] != 0) {
    Length++;
  }
  Keep(String, Length);
  return EFI_SUCCESS;
}

EFIAPI EFI_STATUS BenchSetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *, UINTN Attribute) {
  mMode.Attribute = (INT32)Attribute;
  return EFI_SUCCESS;
}

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL mConsole;
EFI_SYSTEM_TABLE mTable;

void StandUp() {
  mConsole.OutputString = BenchOutputString;
  mConsole.SetAttribute = BenchSetAttribute;
  mConsole.Mode = &mMode;
  mTable.ConOut = &mConsole;
  gST = &mTable;
}

std::u16string Wide(const std::string &Text) { return std::u16string(Text.begin(), Text.end()); }

// Times one front after checking that its output (console, standard output or debug console)
// is Expected.
template <typename FrontCall>
void Front(Figures &Out, const char *Name, const std::string &Expected, FrontCall &&Produce) {
  mCapture = true;
  mCaptured.clear();
  cpuhost::DebugConsoleOutput().clear();
  Produce();
  mCapture = false;
  std::string Text = cpuhost::DebugConsoleOutput();
  for (CHAR16 Character : mCaptured) {
    Text.push_back((char)Character);
  }
  double Ns = NanosecondsPerLine(
      [&] {
        Produce();
        cpuhost::DebugConsoleOutput().clear();
      },
      kFrontLines);
  printf("  %-36s %9.1f%s\n", Name, Ns, Text == Expected ? "" : "  (text differs)");
  Out.Printed++;
  Out.Differ += Text == Expected ? 0 : 1;
  if (testsupport::LivePoolBlocks() != 0) {
    printf("  %s leaves pool blocks behind\n", Name);
    Out.Differ++;
  }
}

void Fronts(Figures &Out) {
  StandUp();
  static const std::string Long(2000, 'x');
  static const std::u16string WideLong = Wide(Long);
  static const CHAR16 Head[] = u"FS0:\\efi\\tools\\";
  printf("bench-print: ns per call of the fronts, %d calls each\n", kFrontLines);
  Front(Out, "ConsolePrint line", "BootFront front page: 42 files\r\n",
        [] { ConsolePrint(u"%s: %d files\n", kWideText, 42); });
  Front(Out, "ConsolePrint 2,000 characters", Long + "\r\n", [] { ConsolePrint(u"%s\n", WideLong.c_str()); });
  Front(Out, "PoolAppendPrint line", "", [] { PoolFree(PoolAppendPrint((CHAR16 *)Head, u"%s;%d", kWideText, 7)); });
  Front(Out, "PoolAppendPrint 2,000 characters", "",
        [] { PoolFree(PoolAppendPrint((CHAR16 *)Head, u"%s", WideLong.c_str())); });
  Front(Out, "debug-port line", "BootFront front page: slot 3 at 000000007FFE1000 -> Success\r\n", [] {
    DebugPortPrint(DEBUG_INFO, "%a: slot %d at %016lX -> %r\n", "BootFront front page", 3, 0x7FFE1000ull, EFI_SUCCESS);
  });
}

}  // namespace

int main() {
  const char *Ascii = "BootFront front page";
  Figures Out;
  printf("bench-print: ns per line, %d lines each\n", kLines);
  printf("  %-26s %9s %9s %7s\n", "format", "engine", "snprintf", "ratio");
  Compare(
      Out, "%d", [] { Engine(Opaque("%d"), 123456789); },
      [] { snprintf(mSink, sizeof mSink, Opaque("%d"), 123456789); });
  Compare(
      Out, "%08x / %08X", [] { Engine(Opaque("%08x"), 0xBEEFu); },
      [] { snprintf(mSink, sizeof mSink, Opaque("%08X"), 0xBEEFu); });
  Compare(
      Out, "%-6d|%10x|", [] { Engine(Opaque("%-6d|%10x|"), -42, 0xABCDu); },
      [] { snprintf(mSink, sizeof mSink, Opaque("%-6d|%10X|"), -42, 0xABCDu); });
  Compare(
      Out, "%a / %s", [&] { Engine(Opaque("%a"), Ascii); },
      [&] { snprintf(mSink, sizeof mSink, Opaque("%s"), Ascii); });
  Compare(
      Out, "%s (UTF-16) / %s", [] { Engine(Opaque("%s"), kWideText); },
      [&] { snprintf(mSink, sizeof mSink, Opaque("%s"), Ascii); });
  Compare(
      Out, "%g / GUID fields", [] { Engine(Opaque("%g"), &kGuid); },
      [] {
        snprintf(mSink, sizeof mSink, Opaque("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"), kGuid.Data1,
                 kGuid.Data2, kGuid.Data3, kGuid.Data4[0], kGuid.Data4[1], kGuid.Data4[2], kGuid.Data4[3],
                 kGuid.Data4[4], kGuid.Data4[5], kGuid.Data4[6], kGuid.Data4[7]);
      });
  Compare(
      Out, "%r / %s", [] { Engine(Opaque("%r"), EFI_NOT_FOUND); },
      [] { snprintf(mSink, sizeof mSink, Opaque("%s"), "Not Found"); });
  Compare(
      Out, "debug line", [&] { Engine(Opaque("%a: slot %d at %016lX -> %r"), Ascii, 3, 0x7FFE1000ull, EFI_SUCCESS); },
      [&] {
        snprintf(mSink, sizeof mSink, Opaque("%s: slot %d at %016llX -> %s"), Ascii, 3, 0x7FFE1000ull, "Success");
      });
  Fronts(Out);
  return Out.Differ == 0 ? 0 : 1;
}
