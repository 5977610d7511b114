// kapu-token-db: turns the token manifest into the PEI and DXE database images and the header of
// token numbers; a broken rule is refused with the manifest's file and line, and nothing is
// written.
//
//   kapu-token-db --pei pei.db --dxe dxe.db --header TokenNumbers.h tokens.txt
#include <cstdio>

#include "tools/common/ToolSupport.h"
#include "tools/token-db/TokenDatabase.h"

using namespace kapu::tools;

int main(int Argc, char **Argv) {
  std::string PeiPath, DxePath, HeaderPath, InputPath;
  bool Usable = true;
  for (int Index = 1; Index < Argc; Index++) {
    std::string Argument = Argv[Index];
    bool HasValue = Index + 1 < Argc;
    if (Argument == "--pei" && HasValue) {
      PeiPath = Argv[++Index];
    } else if (Argument == "--dxe" && HasValue) {
      DxePath = Argv[++Index];
    } else if (Argument == "--header" && HasValue) {
      HeaderPath = Argv[++Index];
    } else if (InputPath.empty() && !Argument.empty() && Argument[0] != '-') {
      InputPath = Argument;
    } else {
      Usable = false;
    }
  }
  if (!Usable || InputPath.empty() || (PeiPath.empty() && DxePath.empty() && HeaderPath.empty())) {
    std::fprintf(stderr, "usage: kapu-token-db [--pei PEI.db] [--dxe DXE.db] [--header TOKENS.h] MANIFEST\n");
    return 2;
  }
  std::string Text, Error;
  kapu::tokens::Manifest Manifest;
  kapu::tokens::Images Images;
  if (!ReadFileText(InputPath, Text, Error) || !kapu::tokens::ParseManifest(Text, InputPath, Manifest, Error) ||
      !kapu::tokens::BuildImages(Manifest, Images, Error)) {
    std::fprintf(stderr, "kapu-token-db: %s\n", Error.c_str());
    return 1;
  }
  if ((!PeiPath.empty() && !WriteFileBytes(PeiPath, Images.Pei, Error)) ||
      (!DxePath.empty() && !WriteFileBytes(DxePath, Images.Dxe, Error)) ||
      (!HeaderPath.empty() && !WriteFileText(HeaderPath, kapu::tokens::GenerateTokenHeader(Manifest, Images), Error))) {
    std::fprintf(stderr, "kapu-token-db: %s\n", Error.c_str());
    return 1;
  }
  return 0;
}
