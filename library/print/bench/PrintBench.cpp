// Print engine against glibc snprintf on the same lines, in one run.
//
// For each format the engine's line and snprintf's equivalent line are produced many times and
// timed; the program prints nanoseconds per line for both and their ratio (engine / snprintf).
// %a, %g and %r have no snprintf conversion of their own: snprintf is given the equivalent
// work (%s of the text, the GUID's fields, %s of the status text).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "library/print/PrintLib.h"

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
double NanosecondsPerLine(Line &&Produce) {
  for (int Warm = 0; Warm < 1000; Warm++) {
    Produce();
  }
  auto Start = std::chrono::steady_clock::now();
  for (int Index = 0; Index < kLines; Index++) {
    Produce();
    asm volatile("" : : "r"(mSink) : "memory");
  }
  auto Elapsed = std::chrono::steady_clock::now() - Start;
  return std::chrono::duration<double, std::nano>(Elapsed).count() / kLines;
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
  return Out.Differ == 0 ? 0 : 1;
}
