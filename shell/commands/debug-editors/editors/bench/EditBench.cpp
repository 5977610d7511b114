// Prints how fast edit loads and stores a 16 MiB file (ASCII with CR LF lines, and its UCS-2
// form) in the in-process shell over a host folder, beside the host's cp of the same file and a
// floor that reads and writes the same bytes through the same shell files in one call each.
// A benchmark, not a test.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Protocol/SimpleFileSystem.h"
#include "library/memory/MemoryLib.h"
#include "platform/host/testing/HostTesting.h"
#include "shell/core/files/ShellFiles.h"
#include "shell/core/redirect/testbed/RedirectTestBed.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point Start) { return std::chrono::duration<double>(Clock::now() - Start).count(); }

std::string TextFile(size_t Size) {
  std::string Text;
  Text.reserve(Size + 64);
  for (unsigned Line = 0; Text.size() < Size; Line++) {
    Text += "line " + std::to_string(Line) + " of the benchmark text, with some words in it\r\n";
  }
  Text.resize(Size);
  return Text;
}

std::string Ucs2(const std::string &Ascii) {
  std::string Bytes = "\xFF\xFE";
  Bytes.reserve(2 + Ascii.size() * 2);
  for (char Each : Ascii) {
    Bytes.push_back(Each);
    Bytes.push_back('\0');
  }
  return Bytes;
}

// Reads the whole file and writes it to a second one, one call each.
double Floor(const std::u16string &From, const std::u16string &To, size_t Size) {
  Clock::time_point Start = Clock::now();
  SHELL_FILE_HANDLE In = nullptr, Out = nullptr;
  VOID *Buffer = PoolAllocate(Size);
  UINTN Read = Size, Written = Size;
  if (Buffer == nullptr || EFI_ERROR(ShellLibOpenFileByName(From.c_str(), &In, EFI_FILE_MODE_READ, 0)) ||
      EFI_ERROR(ShellLibReadFile(In, &Read, Buffer)) ||
      EFI_ERROR(ShellLibOpenFileByName(To.c_str(), &Out,
                                       EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0)) ||
      EFI_ERROR(ShellLibWriteFile(Out, &Written, Buffer))) {
    std::printf("floor: the shell files failed\n");
  }
  if (In != nullptr) ShellLibCloseFile(&In);
  if (Out != nullptr) ShellLibCloseFile(&Out);
  FreeIfSet(Buffer);
  return Seconds(Start);
}

void LoadAndStore(redirecttest::RedirectBed &Bed, const char *What, const std::string &Bytes) {
  const double Megabytes = Bytes.size() / 1e6;
  Bed.WriteHostFile("bench.txt", Bytes);
  kapuhost::testing::TypeKeys("{CTRL-S}{ENTER}{CTRL-Q}");
  Clock::time_point Start = Clock::now();
  Bed.Run(u"edit bench.txt");
  const double Edit = Seconds(Start);
  if (Bed.HostFile("bench.txt") != Bytes) std::printf("%s: the stored file differs\n", What);
  const std::string Copy =
      "cp " + (Bed.Folder.Path / "bench.txt").string() + " " + (Bed.Folder.Path / "copy.txt").string();
  Start = Clock::now();
  const int Status = std::system(Copy.c_str());
  const double Cp = Seconds(Start);
  const double Least = Floor(u"fs0:\\bench.txt", u"fs0:\\floor.txt", Bytes.size());
  std::printf("edit load and store of %s (%.1f MB): %.1f MB/s; host cp %s%.1f MB/s; one read and one write %.1f MB/s\n",
              What, Megabytes, Megabytes / Edit, Status == 0 ? "" : "(failed) ", Megabytes / Cp, Megabytes / Least);
}

}  // namespace

int main() {
  redirecttest::RedirectBed Bed;
  Bed.Run(u"fs0:");
  const std::string Ascii = TextFile(16 << 20);
  LoadAndStore(Bed, "a 16 MiB ASCII file with CR LF lines", Ascii);
  LoadAndStore(Bed, "its UCS-2 form", Ucs2(Ascii));
  return 0;
}
