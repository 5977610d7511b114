// kapu-fv-pack: builds a firmware volume or a flash image from a description file (the format
// is described in FvDescription.h and README.md).
//
//   kapu-fv-pack [--define NAME=VALUE]... [--volume NAME] [--map MAPFILE] -o OUTPUT DESCRIPTION
#include <cstdio>
#include <cstring>

#include "tools/fv/FvBuilder.h"
#include "tools/fv/FvReader.h"

using namespace kapu::tools;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: kapu-fv-pack [--define NAME=VALUE]... [--volume NAME] [--map MAPFILE] -o OUTPUT DESCRIPTION\n");
  return 2;
}

// Exit code 1 means that the input or a file was refused; 2, from Usage, means that the command
// line was.
int Refuse(const std::string &Message) {
  std::fprintf(stderr, "kapu-fv-pack: %s\n", Message.c_str());
  return 1;
}

}  // namespace

int main(int Argc, char **Argv) {
  Defines Values;
  std::string VolumeName, MapPath, OutputPath, DescriptionPath;
  for (int Index = 1; Index < Argc; Index++) {
    std::string Argument = Argv[Index];
    // An option in last place has no value and falls through to Usage, because its '-' keeps it
    // from being taken as the description.
    bool HasValue = Index + 1 < Argc;
    if (Argument == "--define" && HasValue) {
      std::string Definition = Argv[++Index];
      size_t Equals = Definition.find('=');
      // A name is required, a value is not: 'A=' defines A as empty text, and in 'A=b=c' the value
      // is 'b=c'. A repeated name takes the last value.
      if (Equals == std::string::npos || Equals == 0) {
        return Usage();
      }
      Values[Definition.substr(0, Equals)] = Definition.substr(Equals + 1);
    } else if (Argument == "--volume" && HasValue) {
      VolumeName = Argv[++Index];
    } else if (Argument == "--map" && HasValue) {
      MapPath = Argv[++Index];
    } else if (Argument == "-o" && HasValue) {
      OutputPath = Argv[++Index];
    } else if (!Argument.empty() && Argument[0] != '-' && DescriptionPath.empty()) {
      DescriptionPath = Argument;
    } else {
      return Usage();
    }
  }
  if (OutputPath.empty() || DescriptionPath.empty()) {
    return Usage();
  }
  FvDescription Description;
  std::string Error;
  if (!LoadFvDescription(DescriptionPath, Values, Description, Error)) {
    return Refuse(Error);
  }
  FvBuildResult Result;
  if (!BuildFvOutput(Description, VolumeName, Result, Error)) {
    return Refuse(Error);
  }
  // What the packer writes must read back under the reader's rules.
  std::vector<FvVolume> Volumes;
  FvVolume Volume;
  // A flash image is scanned for volumes; a single volume must start at the first byte.
  bool Readable = Description.Flash && VolumeName.empty()
                      ? ReadFlashImage(Result.Image.data(), Result.Image.size(), Volumes, Error)
                      : ReadFvVolume(Result.Image.data(), Result.Image.size(), Volume, Error);
  if (!Readable) {
    return Refuse(DescriptionPath + ": internal error, the output does not read back: " + Error);
  }
  // Nothing is written until the image has read back. The image goes out before the map, so a map
  // that cannot be written leaves the new image in place.
  if (!WriteFileBytes(OutputPath, Result.Image, Error) ||
      (!MapPath.empty() && !WriteFileText(MapPath, FormatFvMap(Result.Map), Error))) {
    return Refuse(Error);
  }
  return 0;
}
