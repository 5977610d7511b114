// Prints the compressor's ratio and speed and kapu-host's decoder speed on a small corpus, beside
// gzip -6, gzip -d and xz -6 on the same files in the same run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/host/services/decompress/UefiDecompress.h"
#include "shell/commands/debug-editors/compress/UefiCompress.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point Start) { return std::chrono::duration<double>(Clock::now() - Start).count(); }

Bytes ReadFile(const std::filesystem::path &Path) {
  std::ifstream In(Path, std::ios::binary);
  // A path that cannot be opened gives an empty buffer, because the stream iterator then equals
  // the end iterator at once.
  return Bytes(std::istreambuf_iterator<char>(In), {});
}

void WriteFile(const std::filesystem::path &Path, const Bytes &Data) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement; the tools
  // started afterwards find the whole file on disk.
  std::ofstream(Path, std::ios::binary).write((const char *)Data.data(), (std::streamsize)Data.size());
}

struct Input {
  std::string Name;
  Bytes Data;
};

std::vector<Input> Corpus() {
  std::vector<Input> Inputs;
  // The fixed seed makes the generated inputs the same on each run, so ratios from different runs
  // can be compared.
  std::mt19937 Generator(1);
  Bytes Random(1 << 20);
  for (uint8_t &Each : Random) {
    Each = (uint8_t)Generator();
  }
  Inputs.push_back({"random 1 MiB", Random});
  Inputs.push_back({"zeros 1 MiB", Bytes(1 << 20, 0)});
  Bytes Text;
  static const char kWords[] = "driver binding start stop supported handle protocol volume section file ";
  // Each pass adds one character and, about one time in five, a 40-byte copy of earlier text. The
  // size is tested only between passes, so the text can end up to 40 bytes above 1 MiB.
  while (Text.size() < (1 << 20)) {
    // Picks single characters, not words, so the matches come mainly from the copies below. The
    // subtraction keeps the terminating zero of the array out of the draw.
    Text.push_back((uint8_t)kWords[Generator() % (sizeof(kWords) - 1)]);
    if (Generator() % 5 == 0) {
      // From 1 to the smaller of 4000 and the current size, so the source lies inside the text and
      // within the compressor's 8 KiB window.
      const size_t Back = 1 + Generator() % (Text.size() < 4000 ? Text.size() : 4000);
      for (int Index = 0; Index < 40; ++Index) {
        // The size grows with each push, so the source moves along by one byte too. With Back at 1
        // the last byte is repeated 40 times; below 40 the copy reads bytes it has just written.
        Text.push_back(Text[Text.size() - Back]);
      }
    }
  }
  Inputs.push_back({"text 1 MiB", Text});
  const char *Images = std::getenv("KAPU_IMAGES_DIR");
  // The fallback folder is relative to the working directory. When the image is not there, its
  // rows are left out and the generated inputs still run.
  const std::filesystem::path Shell = std::filesystem::path(Images ? Images : "build/images") / "Shell.efi";
  if (std::filesystem::exists(Shell)) {
    Inputs.push_back({"Shell.efi", ReadFile(Shell)});
  }
  return Inputs;
}

// Runs a shell command Repeat times; seconds per run, or a negative value when it fails.
double TimeCommand(const std::string &Command, int Repeat) {
  const Clock::time_point Start = Clock::now();
  for (int Index = 0; Index < Repeat; ++Index) {
    if (std::system(Command.c_str()) != 0) {
      return -1;
    }
  }
  // The mean over all runs, including the start of a shell and of the tool each time.
  return Seconds(Start) / Repeat;
}

void PrintTool(const char *Name, const std::string &Command, const std::filesystem::path &Output, size_t InputSize) {
  // Three runs, each overwriting the same output, so the size read below is that of the last one.
  const double Time = TimeCommand(Command, 3);
  if (Time < 0) {
    std::printf("  %-14s not available\n", Name);
    return;
  }
  // An empty Output path does not exist, so Size stays 0 and no ratio is printed; the
  // decompression row uses this.
  const uintmax_t Size = std::filesystem::exists(Output) ? std::filesystem::file_size(Output) : 0;
  // InputSize is the uncompressed size for decompression as well, which keeps the speeds of both
  // directions on one scale.
  std::printf("  %-14s %7.1f MB/s", Name, (double)InputSize / Time / 1e6);
  if (Size != 0) {
    std::printf("  ratio %.3f", (double)Size / (double)InputSize);
  }
  std::printf("\n");
}

}  // namespace

int main() {
  const std::filesystem::path Folder = std::filesystem::temp_directory_path() / "kapu-compress-bench";
  std::filesystem::create_directories(Folder);
  std::printf("UEFI compression: ratio (output / input) and MB/s of input\n");
  for (const Input &Each : Corpus()) {
    UINT32 Size = 0;
    const Clock::time_point Start = Clock::now();
    // With size 0 and no destination this call only counts, yet it does the full compression work.
    // The second call stores the result in a buffer of exactly that size.
    CompressBuffer(Each.Data.data(), (UINT32)Each.Data.size(), nullptr, &Size);
    Bytes Packed(Size);
    CompressBuffer(Each.Data.data(), (UINT32)Each.Data.size(), Packed.data(), &Size);
    // Halved because the interval covers two complete compressions.
    const double CompressTime = Seconds(Start) / 2;

    UINT32 Original = 0, Scratch = 0;
    // Reads both sizes from the header, so the buffers are allocated before the decoder's clock
    // starts.
    kapuhost::decompress::GetInfo(Packed.data(), Size, &Original, &Scratch);
    Bytes Out(Original), Work(Scratch);
    const Clock::time_point ExpandStart = Clock::now();
    const EFI_STATUS Status =
        kapuhost::decompress::Decompress(Packed.data(), Size, Out.data(), Original, Work.data(), Scratch);
    const double ExpandTime = Seconds(ExpandStart);

    std::printf("%s (%zu bytes)\n", Each.Name.c_str(), Each.Data.size());
    std::printf("  %-14s %7.1f MB/s  ratio %.3f\n", "eficompress", (double)Each.Data.size() / CompressTime / 1e6,
                (double)Size / (double)Each.Data.size());
    std::printf("  %-14s %7.1f MB/s  %s\n", "decompress", (double)Each.Data.size() / ExpandTime / 1e6,
                Status == EFI_SUCCESS && Out == Each.Data ? "round trip ok" : "ROUND TRIP FAILED");

    const std::filesystem::path File = Folder / "input";
    WriteFile(File, Each.Data);
    const std::string Path = File.string();
    // The order matters: this command writes the .gz file that the next one expands.
    PrintTool("gzip -6", "gzip -6 -c " + Path + " > " + Path + ".gz", Path + ".gz", Each.Data.size());
    PrintTool("gzip -d", "gzip -d -c " + Path + ".gz > /dev/null", "", Each.Data.size());
    PrintTool("xz -6", "xz -6 -c " + Path + " > " + Path + ".xz 2>/dev/null", Path + ".xz", Each.Data.size());
  }
  std::filesystem::remove_all(Folder);
  return 0;
}
