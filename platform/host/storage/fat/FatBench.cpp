// Benchmark, not a test: the FAT driver writing and reading 32 MiB and creating 2,000 files, beside
// mcopy and mtype doing the same on the same image in the same run. Prints MiB/s, files/s and the
// driver's figures as ratios of mtools' (above 1: the driver is faster).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/services/HostServices.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/storage/fat/FatTestSupport.h"
#include "platform/host/storage/fat/HostFat.h"

namespace {

using namespace kapuhost;
using namespace kapuhost::fattest;

// Formats one FAT32 image, times the in-process driver on it, then times mtools on the same image
// and prints both sets of figures with their ratios. main runs DriverRun before MtoolsRun, each
// filling its own Figures, so mtools starts on a volume that already holds the driver's files.
// DriverRun starts the services, the driver and the mount and shuts them down again before mtools
// opens the image from outside. A failed step skips the timed work after it through Ok, and
// figures are printed only when both runs succeed.
constexpr size_t kBytes = 32u << 20;
constexpr size_t kChunk = 1u << 20;
constexpr int kFiles = 2000;

// The steady clock never goes backwards, so a change of the wall time during a run cannot distort
// a figure.
double Seconds(std::chrono::steady_clock::time_point Since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Since).count();
}

// 8.3 names in lower case: neither side needs numeric tails (mtools' search for free tails makes
// long names in a big directory slow beyond measuring).
std::string FileName(int Number) {
  char Name[16];
  std::snprintf(Name, sizeof(Name), "f%04d.txt", Number);
  return Name;
}

struct Figures {
  double WriteMiBs = 0, ReadMiBs = 0, FilesPerSecond = 0;
};

bool DriverRun(const FatImage &Image, Figures &Out) {
  ServicesOptions Options;
  if (!ServicesInit(Options) || !FatDriverInstall()) return false;
  EFI_FILE_PROTOCOL *Root = OpenRoot(MountImage(Image.Path));
  if (!Root) return false;
  std::vector<uint8_t> Chunk(kChunk, 0x5A);
  EFI_FILE_PROTOCOL *File = nullptr;
  std::u16string Name = u"driver.bin";
  bool Ok = Root->Open(Root, &File, Name.data(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE, 0) ==
            EFI_SUCCESS;
  auto Start = std::chrono::steady_clock::now();
  for (size_t Done = 0; Ok && Done < kBytes; Done += kChunk) {
    // Size is in and out: the call replaces it with the count it moved, so it is set afresh for
    // each chunk.
    UINTN Size = kChunk;
    Ok = File->Write(File, &Size, Chunk.data()) == EFI_SUCCESS;
  }
  // The 32 is kBytes in MiB and has to change with it.
  Out.WriteMiBs = 32 / Seconds(Start);
  // The writes left the position at the end of the file, where a read would return no bytes.
  Ok = Ok && File->SetPosition(File, 0) == EFI_SUCCESS;
  Start = std::chrono::steady_clock::now();
  for (size_t Done = 0; Ok && Done < kBytes; Done += kChunk) {
    UINTN Size = kChunk;
    // A read that meets the end of the file succeeds with a smaller Size, so success alone does
    // not prove that the whole chunk came back.
    Ok = File->Read(File, &Size, Chunk.data()) == EFI_SUCCESS && Size == kChunk;
  }
  Out.ReadMiBs = 32 / Seconds(Start);
  if (File) File->Close(File);
  EFI_FILE_PROTOCOL *Directory = nullptr;
  Name = u"driver-files";
  Ok = Ok && Root->Open(Root, &Directory, Name.data(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE,
                        EFI_FILE_DIRECTORY) == EFI_SUCCESS;
  char Contents[100] = "a small file";  // 100 bytes
  Start = std::chrono::steady_clock::now();
  for (int I = 0; Ok && I < kFiles; I++) {
    std::string Text = FileName(I);
    // Widening char by char is right only because FileName gives plain ASCII.
    std::u16string Wide(Text.begin(), Text.end());
    EFI_FILE_PROTOCOL *Each = nullptr;
    Ok = Directory->Open(Directory, &Each, Wide.data(), EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE,
                         0) == EFI_SUCCESS;
    UINTN Size = sizeof(Contents);
    Ok = Ok && Each->Write(Each, &Size, Contents) == EFI_SUCCESS;
    // Closing inside the timed loop makes the rate cover create, write and close of each file.
    if (Each) Each->Close(Each);
  }
  Out.FilesPerSecond = kFiles / Seconds(Start);
  if (Directory) Directory->Close(Directory);
  Root->Close(Root);
  FatDriverShutdown();
  StorageShutdown();
  ServicesShutdown();
  return Ok;
}

bool MtoolsRun(const FatImage &Image, const std::string &Folder, Figures &Out) {
  // The source files are made before the clock starts, so creating them on the host does not count
  // against mtools.
  std::string Big = Folder + "/mtools.bin";
  std::ofstream(Big, std::ios::binary) << std::string(kBytes, 'M');
  RunCommand("mkdir -p " + Quote(Folder + "/mtools-files"));
  for (int I = 0; I < kFiles; I++) {
    std::ofstream(Folder + "/mtools-files/" + FileName(I)) << std::string(100, 'm');
  }
  const std::string Mtools = "MTOOLS_SKIP_CHECK=1 ";
  auto Start = std::chrono::steady_clock::now();
  bool Ok = Mcopy(Image, Big, "mtools.bin");
  Out.WriteMiBs = 32 / Seconds(Start);
  Start = std::chrono::steady_clock::now();
  Ok = Ok && RunCommand(Mtools + "mtype " + Image.Drive() + " ::mtools.bin >/dev/null") == 0;
  Out.ReadMiBs = 32 / Seconds(Start);
  Start = std::chrono::steady_clock::now();
  // One recursive copy moves the whole folder, so the cost of starting a process is spread over
  // 2,000 files instead of being paid for each.
  Ok = Ok && RunCommand(Mtools + "mcopy -s " + Image.Drive() + " " + Quote(Folder + "/mtools-files") + " ::") == 0;
  Out.FilesPerSecond = kFiles / Seconds(Start);
  return Ok;
}

}  // namespace

int main() {
  if (!HaveTools()) {
    std::printf("bench-fat: mkfs.fat, mtools or fsck.fat missing; nothing measured\n");
    return 0;
  }
  std::string Folder = NewFolder("bench");
  // Eight sectors of 512 bytes make the 4 KiB clusters the report names. FAT32 needs at least
  // 65525 clusters, so at this cluster size the image must stay above about 256 MiB.
  FatImage Image = MakeSuperfloppy(Folder, "bench.img", 32, 320 * 1024, "BENCH", "-s 8");
  Figures Driver, Mtools;
  bool Ok = !Image.Path.empty() && DriverRun(Image, Driver) && MtoolsRun(Image, Folder, Mtools);
  std::string Report;
  // The check has to come before the folder holding the image is deleted, and it covers what both
  // programs wrote.
  bool Clean = Ok && FsckClean(Image, &Report);
  RunCommand("rm -rf " + Quote(Folder));
  if (!Ok) {
    std::printf("bench-fat: a run failed; no figures\n");
    return 1;
  }
  std::printf("bench-fat: FAT32, 4 KiB clusters, 32 MiB in 1 MiB writes and reads, %d files of 100 bytes\n", kFiles);
  std::printf("  %-24s %12s %12s %12s\n", "", "write MiB/s", "read MiB/s", "files/s");
  std::printf("  %-24s %12.1f %12.1f %12.0f\n", "FAT driver (in-process)", Driver.WriteMiBs, Driver.ReadMiBs,
              Driver.FilesPerSecond);
  std::printf("  %-24s %12.1f %12.1f %12.0f\n", "mcopy / mtype", Mtools.WriteMiBs, Mtools.ReadMiBs,
              Mtools.FilesPerSecond);
  std::printf("  %-24s %12.2f %12.2f %12.2f\n", "driver / mtools", Driver.WriteMiBs / Mtools.WriteMiBs,
              Driver.ReadMiBs / Mtools.ReadMiBs, Driver.FilesPerSecond / Mtools.FilesPerSecond);
  std::printf("  fsck.fat -n afterwards: %s\n", Clean ? "clean" : "errors");
  return Clean ? 0 : 1;
}
