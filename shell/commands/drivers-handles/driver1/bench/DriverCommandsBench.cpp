// bench-driver-commands: devices, drivers, devtree and dh -d of bus A in Shell.efi under
// kapu-host, with TestBusDriver (3 devices) against TestBusDriverMany (500 devices): the
// milliseconds per command, the handle counts and both ratios, to show whether the commands grow
// faster than the handle count. A figure is the run with the command typed Repeats times less the
// run without it, over Repeats: kapu-host's and the shell's start cost the same in both. The
// commands' output goes to a file on FS0, as a user's redirection would send it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kHost = KAPU_HOST_PROGRAM;
const std::string kImages = KAPU_IMAGES_DIR;

struct FIXTURE {
  const char *Image;
  int Repeats;
};

// One kapu-host run of the shell with Driver loaded and Keys typed; the seconds it took, or a
// negative figure when it failed.
double RunShell(const fs::path &Folder, const std::string &Driver, const std::string &Keys) {
  std::ofstream(Folder / "keys") << "{ESC}" << Keys << "exit{ENTER}";
  const std::string Command = "'" + kHost + "' --fs '" + (Folder / "fs0").string() + "' --driver '" +
                              (Folder / "fs0" / Driver).string() + "' --keys '" + (Folder / "keys").string() +
                              "' --timeout 600 '" + kImages + "/Shell.efi' >/dev/null 2>&1";
  const Clock::time_point Start = Clock::now();
  const int Status = std::system(Command.c_str());
  const double Seconds = std::chrono::duration<double>(Clock::now() - Start).count();
  return Status == 0 ? Seconds : -1;
}

// A UTF-16 file the shell wrote, as ASCII text (other characters as '?').
std::string ShellText(const fs::path &File) {
  std::ifstream In(File, std::ios::binary);
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  std::string Text;
  for (size_t At = 0; At + 1 < Bytes.size(); At += 2) {
    const unsigned Unit = static_cast<unsigned char>(Bytes[At]) | static_cast<unsigned char>(Bytes[At + 1]) << 8;
    if (Unit != 0xFEFF && Unit != '\r') Text.push_back(Unit < 0x80 ? static_cast<char>(Unit) : '?');
  }
  return Text;
}

struct MEASURED {
  bool Ok = false;
  unsigned Handles = 0;
  std::vector<double> Milliseconds;  // per command, in the order of the command list
};

MEASURED Measure(const FIXTURE &Fixture, const std::vector<std::string> &Commands) {
  MEASURED Result;
  char Template[] = "/tmp/bench-driver-commands.XXXXXX";
  if (mkdtemp(Template) == nullptr) return Result;
  const fs::path Folder = Template;
  fs::create_directories(Folder / "fs0");
  std::error_code Error;
  fs::copy_file(kImages + "/tests/" + Fixture.Image, Folder / "fs0" / Fixture.Image, Error);
  if (!Error && RunShell(Folder, Fixture.Image, "dh > fs0:\\dh.txt{ENTER}devtree > fs0:\\tree.txt{ENTER}") >= 0) {
    std::istringstream Lines(ShellText(Folder / "fs0" / "dh.txt"));
    for (std::string Line; std::getline(Lines, Line);) {
      if (std::regex_search(Line, std::regex("^ *[0-9A-F]+: "))) Result.Handles++;
    }
    std::smatch Bus;
    const std::string Tree = ShellText(Folder / "fs0" / "tree.txt");
    if (std::regex_search(Tree, Bus, std::regex("Ctrl\\[([0-9A-F]+)\\] Kapu Test Bus A\n"))) {
      const double Floor = RunShell(Folder, Fixture.Image, "");
      Result.Ok = Floor >= 0;
      for (std::string Command : Commands) {
        if (const size_t At = Command.find("BUS"); At != std::string::npos) Command.replace(At, 3, Bus[1].str());
        std::string Keys;
        for (int Index = 0; Index < Fixture.Repeats; Index++) Keys += Command + " > fs0:\\out.txt{ENTER}";
        const double Seconds = RunShell(Folder, Fixture.Image, Keys);
        Result.Ok = Result.Ok && Seconds >= 0;
        Result.Milliseconds.push_back((Seconds - Floor) * 1000 / Fixture.Repeats);
      }
    }
  }
  fs::remove_all(Folder, Error);
  return Result;
}

}  // namespace

int main() {
  const std::vector<std::string> Commands = {"devices", "drivers", "devtree", "dh -d BUS"};
  const FIXTURE Small = {"TestBusDriver.efi", 20}, Many = {"TestBusDriverMany.efi", 3};
  const MEASURED A = Measure(Small, Commands), B = Measure(Many, Commands);
  if (!A.Ok || !B.Ok) {
    std::fprintf(stderr, "bench-driver-commands: a run of %s failed (./kapu build makes the images)\n",
                 !A.Ok ? Small.Image : Many.Image);
    return 1;
  }
  std::printf("Driver commands in Shell.efi under kapu-host, ms per command (output to a file on FS0)\n");
  std::printf("%-12s %14s %18s %8s\n", "", "TestBusDriver", "TestBusDriverMany", "ratio");
  std::printf("%-12s %14u %18u %8.1f\n", "handles", A.Handles, B.Handles, double(B.Handles) / A.Handles);
  for (size_t Index = 0; Index < Commands.size(); Index++) {
    const double Small = A.Milliseconds[Index], Large = B.Milliseconds[Index];
    std::printf("%-12s %14.2f %18.2f %8.1f\n", Commands[Index].c_str(), Small, Large, Small > 0 ? Large / Small : 0.0);
  }
  std::printf("A time ratio above the handle ratio is growth beyond linear.\n");
  return 0;
}
