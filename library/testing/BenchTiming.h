// Timing for the benchmark programs (never tests): nanoseconds per call of a piece of work.
//
//   double Ns = benchtiming::NanosecondsPerCall ([] { Format (); }, 200000);
#pragma once

#include <chrono>

namespace benchtiming {

// Runs Produce a thousand times to warm up, then Calls times on the clock.
template <typename Work>
double NanosecondsPerCall(Work &&Produce, int Calls) {
  for (int Warm = 0; Warm < 1000; Warm++) {
    Produce();
  }
  auto Start = std::chrono::steady_clock::now();
  for (int Index = 0; Index < Calls; Index++) {
    Produce();
    asm volatile("" : : : "memory");
  }
  auto Elapsed = std::chrono::steady_clock::now() - Start;
  return std::chrono::duration<double, std::nano>(Elapsed).count() / Calls;
}

}  // namespace benchtiming
