// Command lines per second through the whole runner: "echo x > NUL" run again and again with
// RunCommandLine in the in-process shell core (real shell protocol, every command group, the
// redirection hooks). Prints the median figure of a few runs; a benchmark, not a test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "shell/core/redirect/testbed/RedirectTestBed.h"

namespace {

constexpr int kLinesPerRun = 20000;
constexpr int kRuns = 5;

double LinesPerSecond(redirecttest::RedirectBed &Bed, const std::u16string &Line) {
  auto Start = std::chrono::steady_clock::now();
  for (int Index = 0; Index < kLinesPerRun; Index++) {
    if (Bed.Run(Line) != EFI_SUCCESS) {
      std::fprintf(stderr, "bench-shell-redirect: the line failed\n");
      return 0;
    }
  }
  std::chrono::duration<double> Elapsed = std::chrono::steady_clock::now() - Start;
  return kLinesPerRun / Elapsed.count();
}

}  // namespace

int main() {
  redirecttest::RedirectBed Bed;
  const std::u16string Line = u"echo x > NUL";
  if (Bed.Run(Line) != EFI_SUCCESS || !Bed.Output().empty()) {
    std::fprintf(stderr, "bench-shell-redirect: \"echo x > NUL\" printed '%s'\n", Bed.Output().c_str());
    return 1;
  }
  LinesPerSecond(Bed, Line);  // warm-up
  std::vector<double> Figures;
  for (int Run = 0; Run < kRuns; Run++) Figures.push_back(LinesPerSecond(Bed, Line));
  std::sort(Figures.begin(), Figures.end());
  std::printf("shell runner, \"echo x > NUL\": %.0f command lines per second (median of %d runs of %d lines)\n",
              Figures[kRuns / 2], kRuns, kLinesPerRun);
  return 0;
}
