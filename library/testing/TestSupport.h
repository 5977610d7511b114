// Host programs only: what the library's host build needs below it, and what tests inspect.
//
// - Assertions are recorded (action DebugAssertRECORD) and execution carries on, so a test can
//   check which assertions fired, in order.
// - The pool is a tracking allocator: live blocks are counted and freeing an unknown block fails.
// - Every test starts from a clean slate (reports, ports, debug console, probe), through a
//   GoogleTest listener installed by the support library.
// - Text for assertions: EXPECT_EQ(testsupport::Narrow(Name), "FS0:") compares UTF-16 results
//   with plain strings, and testsupport::Wide("a b") builds UTF-16 arguments from them.
// - Tests that run the firmware build's images find them with KAPU_NEED_IMAGE (below).
// - Tests that need files make their folder with MakeTempFolder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct AssertReport {
  std::string File;
  uint64_t Line;
  std::string Description;
};

std::vector<AssertReport> &AssertReports();
// The descriptions only, in order.
std::vector<std::string> AssertDescriptions();
void ClearAssertReports();

// Pool tracking.
size_t LivePoolBlocks();
// Makes the next N allocations fail (0 = none).
void FailNextAllocations(unsigned Count);

// UTF-16 text as ASCII for assertions and messages: '?' for every unit above 0x7F, "(null)" for no
// text at all.
std::string Narrow(std::u16string_view Text);
std::string Narrow(const char16_t *Text);
// ASCII text as UTF-16, each byte one unit.
std::u16string Wide(std::string_view Text);
// The bytes of a UTF-16LE file holding Text, after the byte-order mark when WithBom.
std::string Utf16Bytes(std::u16string_view Text, bool WithBom);

// Fuzzers: the bytes of Data from First on as words of text, a byte 0xFF ending each word (NUL
// bytes are dropped); there is always at least one word.
std::vector<std::u16string> FuzzWords(const uint8_t *Data, size_t Size, size_t First);

// Clears reports, pool failure injection, the simulated machine (ports, debug console, SEV
// answers, and the answer the FIFO routines keep) and the debug-port probe.
void ResetAll();

// A fresh, empty folder for a test: $TMPDIR (else /tmp) + "/kapu-TAG-XXXXXX", made with mkdtemp.
// Empty when it cannot be made (check it: a test must not write beside other folders). The
// caller removes it.
std::filesystem::path MakeTempFolder(std::string_view Tag);

// Images of the firmware build: the path of the image Name, a deliverable in the images folder or
// a test image in its tests/ folder; empty when it is not built.
std::filesystem::path FindImage(const std::string &Name);
// Whether a missing image fails a test (under ./kapu test, which sets KAPU_REQUIRE_IMAGES=1)
// rather than skipping it.
bool ImagesRequired();
// The message for a missing image.
std::string MissingImage(const std::string &Name);

}  // namespace testsupport

// KAPU_NEED_IMAGE(Path, Name): sets the std::filesystem::path Path to the image Name, or ends the
// test (or its SetUp): skipped when it runs on its own, failed under ./kapu test.
#define KAPU_NEED_IMAGE(Path, Name)                    \
  do {                                                 \
    (Path) = testsupport::FindImage(Name);             \
    if ((Path).empty()) {                              \
      if (testsupport::ImagesRequired()) {             \
        FAIL() << testsupport::MissingImage(Name);     \
      }                                                \
      GTEST_SKIP() << testsupport::MissingImage(Name); \
    }                                                  \
  } while (0)
