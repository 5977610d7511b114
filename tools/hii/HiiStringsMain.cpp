// kapu-hii-strings: turns a string table (format in StringTable.h) into a generated C++
// source holding the HII string packages and a header of named string ids.
//
//   kapu-hii-strings --name NAME --source OUT.cpp --header OUT.h INPUT
#include <cstdio>

#include "tools/hii/StringPackage.h"

using namespace kapu::tools;

int main(int Argc, char **Argv) {
  std::string Name, SourcePath, HeaderPath, InputPath;
  for (int Index = 1; Index < Argc; Index++) {
    std::string Argument = Argv[Index];
    bool HasValue = Index + 1 < Argc;
    if (Argument == "--name" && HasValue) {
      Name = Argv[++Index];
    } else if (Argument == "--source" && HasValue) {
      SourcePath = Argv[++Index];
    } else if (Argument == "--header" && HasValue) {
      HeaderPath = Argv[++Index];
    } else if (InputPath.empty() && !Argument.empty() && Argument[0] != '-') {
      InputPath = Argument;
    } else {
      InputPath.clear();
      break;
    }
  }
  if (Name.empty() || SourcePath.empty() || HeaderPath.empty() || InputPath.empty()) {
    std::fprintf(stderr, "usage: kapu-hii-strings --name NAME --source OUT.cpp --header OUT.h INPUT\n");
    return 2;
  }
  std::string Text, Error;
  StringTable Table;
  if (!ReadFileText(InputPath, Text, Error) || !ParseStringTable(Text, InputPath, Table, Error)) {
    std::fprintf(stderr, "%s\n", Error.c_str());
    return 1;
  }
  auto BaseName = [](const std::string &Path) {
    size_t Slash = Path.rfind('/');
    return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
  };
  // Only base names go into the generated text, so a build elsewhere gives the same files.
  const std::string InputName = BaseName(InputPath);
  if (!WriteFileText(SourcePath, GenerateStringSource(Table, Name, BaseName(HeaderPath), InputName), Error) ||
      !WriteFileText(HeaderPath, GenerateStringHeader(Table, Name, InputName), Error)) {
    std::fprintf(stderr, "kapu-hii-strings: %s\n", Error.c_str());
    return 1;
  }
  return 0;
}
