// kapu-smbios: writes SMBIOS test tables in the layout of `dmidecode --dump-bin`.
//
//   kapu-smbios [--version 2.3|...|3.2] [--entry 2|3] [--damage NAME] -o FILE
//   kapu-smbios --all DIR    every version under each entry point it allows, and every damaged
//                            variant of a 3.2 table: DIR/smbios-V.bin, DIR/smbios-V-ep2.bin,
//                            DIR/smbios-3.2-DAMAGE.bin
#include <cstdio>
#include <string>
#include <vector>

#include "tools/common/ToolSupport.h"
#include "tools/smbios/TestTable.h"

namespace {

using namespace kapu::smbios;

// Turns command-line options into TestTableOptions and writes the table BuildDumpFile makes from
// them, either to one file or, with --all, as a whole set in a folder. Usage reports a bad command
// line and returns 2, Write reports a failed file and returns false, and main passes these on as
// exit status 2 or 1, with 0 for success.
int Usage(const std::string &Why) {
  std::fprintf(stderr, "kapu-smbios: %s\n", Why.c_str());
  std::fprintf(stderr,
               "usage: kapu-smbios [--version 2.3..3.2] [--entry 2|3] [--damage NAME] -o FILE\n"
               "       kapu-smbios --all DIR\n"
               "damage: ");
  for (const std::string &Name : DamageNames()) std::fprintf(stderr, "%s ", Name.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}

bool Write(const std::string &Path, const TestTableOptions &Options) {
  std::string Error;
  if (!kapu::tools::WriteFileBytes(Path, BuildDumpFile(Options), Error)) {
    std::fprintf(stderr, "kapu-smbios: %s\n", Error.c_str());
    return false;
  }
  return true;
}

int WriteAll(const std::string &Folder) {
  for (const char *Name : {"2.3", "2.4", "2.5", "2.6", "2.7", "2.8", "3.0", "3.1", "3.2"}) {
    TestTableOptions Options;
    ParseVersion(Name, Options.Version);
    // The first failed write ends the run with 1; files already written stay in the folder.
    if (!Write(Folder + "/smbios-" + Name + ".bin", Options)) return 1;
    if (Options.Version.AtLeast(3, 0)) {
      // The same options are written a second time with only the entry point changed, so the two
      // files describe the same version.
      Options.Use3EntryPoint = false;
      if (!Write(Folder + "/smbios-" + Name + "-ep2.bin", Options)) return 1;
    }
  }
  for (const std::string &Name : DamageNames()) {
    TestTableOptions Options;
    // Version keeps its default here, and the file name below relies on that default being 3.2.
    ParseDamage(Name, Options.Kind);
    if (Options.Kind != Damage::None && !Write(Folder + "/smbios-3.2-" + Name + ".bin", Options)) return 1;
  }
  return 0;
}

}  // namespace

int main(int Count, char **Values) {
  const std::vector<std::string> Arguments(Values + 1, Values + Count);
  TestTableOptions Options;
  std::string Output;
  bool EntryGiven = false;
  for (size_t Index = 0; Index < Arguments.size(); Index++) {
    const std::string &Argument = Arguments[Index];
    // Options come in pairs, so a lone last argument is reported as lacking a value even when its
    // name is unknown. A repeated option overrides the earlier one.
    if (Index + 1 >= Arguments.size()) return Usage("option " + Argument + " needs a value");
    const std::string &Value = Arguments[++Index];
    if (Argument == "--all") {
      return Arguments.size() == 2 ? WriteAll(Value) : Usage("--all takes no other options");
    } else if (Argument == "--version") {
      if (!ParseVersion(Value, Options.Version)) return Usage("unknown version " + Value);
    } else if (Argument == "--entry") {
      if (Value != "2" && Value != "3") return Usage("--entry takes 2 or 3");
      Options.Use3EntryPoint = Value == "3";
      EntryGiven = true;
    } else if (Argument == "--damage") {
      if (!ParseDamage(Value, Options.Kind)) return Usage("unknown damage " + Value);
    } else if (Argument == "-o") {
      Output = Value;
    } else {
      return Usage("unknown option " + Argument);
    }
  }
  if (Output.empty()) return Usage("no output file (-o FILE)");
  // Checked after the loop so that --entry and --version may come in either order. EntryGiven
  // limits the error to an explicit request: --version 2.8 alone passes, but adding --entry 3
  // fails.
  if (EntryGiven && Options.Use3EntryPoint && !Options.Version.AtLeast(3, 0)) {
    return Usage("the 3.0 entry point needs a table of version 3.0 or later");
  }
  return Write(Output, Options) ? 0 : 1;
}
