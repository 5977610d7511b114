// Prints how fast comp and dmpstore run in the in-process shell (real shell protocol over a host
// folder, kapu-host's variable store), beside cmp -l on the same files and a GetVariable /
// SetVariable loop over the same variables. A benchmark, not a test.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "library/globals/UefiGlobals.h"
#include "shell/core/redirect/testbed/RedirectTestBed.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so adjusting the system time during a run cannot distort the result.
double Seconds(Clock::time_point Start) { return std::chrono::duration<double>(Clock::now() - Start).count(); }

// Must stay equal to the GUID spelled out in the two dmpstore commands below, or they would match
// none of these variables.
constexpr EFI_GUID kBenchGuid = {0x6B3F4A0C, 0x2D11, 0x4E6A, {0x9C, 0x55, 0x1F, 0x2B, 0x7D, 0x30, 0x44, 0x81}};
constexpr int kVariables = 1000;

std::u16string Name(int Index) {
  std::u16string Text = u"BenchVar";
  for (char Digit : std::to_string(Index)) Text += (char16_t)Digit;
  return Text;
}

void Comp(redirecttest::RedirectBed &Bed) {
  std::string First(4 << 20, '\0');
  // The fixed seed gives the same file contents on each run, so runs can be compared.
  std::mt19937 Generator(7);
  for (char &Each : First) Each = (char)Generator();
  std::string Second = First;
  // Changes offsets 17, 400017 and so on up to 3600017, all within the 4194304 bytes. XOR with a
  // nonzero value is certain to alter the byte.
  for (int Index = 0; Index < 10; Index++) Second[(size_t)Index * 400000 + 17] ^= 0x5A;
  Bed.WriteHostFile("a.bin", First);
  Bed.WriteHostFile("b.bin", Second);
  Clock::time_point Start = Clock::now();
  Bed.Run(u"comp a.bin b.bin > NUL");
  const double Shell = Seconds(Start);
  const std::string Command =
      "cmp -l " + (Bed.Folder.Path / "a.bin").string() + " " + (Bed.Folder.Path / "b.bin").string() + " > /dev/null";
  Start = Clock::now();
  const int Status = std::system(Command.c_str());
  const double Cmp = Seconds(Start);
  // 4.19 is the size of one file in millions of bytes, so the rate counts one file, not both. Only
  // -1 means that no command was started; cmp exits with a nonzero status just for finding
  // differences.
  std::printf("comp of two 4 MiB files with 10 differences: %.1f MB/s; cmp -l %s %.1f MB/s\n", 4.19 / Shell,
              Status == -1 ? "(not run)" : "", 4.19 / Cmp);
}

void DmpStore(redirecttest::RedirectBed &Bed) {
  UINT8 Data[32] = {1, 2, 3};
  Clock::time_point Start = Clock::now();
  for (int Index = 0; Index < kVariables; Index++) {
    std::u16string Text = Name(Index);
    // Attributes 3 are non-volatile plus boot service access.
    gRT->SetVariable((CHAR16 *)Text.c_str(), &kBenchGuid, 3, sizeof(Data), Data);
  }
  const double Set = Seconds(Start);
  Start = Clock::now();
  for (int Index = 0; Index < kVariables; Index++) {
    std::u16string Text = Name(Index);
    // Reset on each pass, because GetVariable overwrites it with the size of the data.
    UINTN Size = sizeof(Data);
    UINT32 Attributes = 0;
    gRT->GetVariable((CHAR16 *)Text.c_str(), &kBenchGuid, &Attributes, &Size, Data);
  }
  const double Get = Seconds(Start);
  Start = Clock::now();
  // The save has to come first, as it creates the vars.bin that the load reads. The variables
  // still exist by then, so the load times rewriting them rather than creating them.
  Bed.Run(u"dmpstore -guid 6B3F4A0C-2D11-4E6A-9C55-1F2B7D304481 -s vars.bin > NUL");
  const double Save = Seconds(Start);
  Start = Clock::now();
  Bed.Run(u"dmpstore -guid 6B3F4A0C-2D11-4E6A-9C55-1F2B7D304481 -l vars.bin > NUL");
  const double Load = Seconds(Start);
  std::printf(
      "dmpstore of %d variables: -s %.0f variables/s, -l %.0f variables/s; GetVariable loop %.0f/s, "
      "SetVariable loop %.0f/s\n",
      kVariables, kVariables / Save, kVariables / Load, kVariables / Get, kVariables / Set);
}

}  // namespace

int main() {
  redirecttest::RedirectBed Bed;
  // The file names in the commands are relative, so fs0: must be the current drive before either
  // benchmark runs.
  if (Bed.Run(u"fs0:") != EFI_SUCCESS) {
    std::fprintf(stderr, "bench-shell-debug1: no FS0\n");
    return 1;
  }
  Comp(Bed);
  DmpStore(Bed);
  return 0;
}
