// kapu-option-rom OUT IMAGE...: writes a PCI option-ROM file for tests. Each IMAGE is one of
//   legacy:BYTES          a legacy image of that many payload bytes
//   efi:FILE              an EFI driver image as it is
//   efi-compressed:FILE   an EFI driver already in the UEFI compression format (type 1)
//   efi-type2:FILE        an EFI image with compression type 2, which loaders skip
//   efi-zero-length:FILE  an EFI image whose PCI data structure gives length 0 (damaged)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/option-rom/OptionRomWriter.h"

namespace {

bool ReadFile(const std::string &Path, std::vector<uint8_t> &Bytes) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) return false;
  Bytes.assign(std::istreambuf_iterator<char>(In), {});
  return true;
}

int Usage(const std::string &Why) {
  std::fprintf(stderr,
               "kapu-option-rom: %s\nusage: kapu-option-rom OUT legacy:BYTES|efi:FILE|efi-compressed:FILE|"
               "efi-type2:FILE|efi-zero-length:FILE...\n",
               Why.c_str());
  return 2;
}

}  // namespace

int main(int Argc, char **Argv) {
  if (Argc < 3) return Usage("an output file and at least one image are needed");
  std::vector<kapu::tools::RomImage> Images;
  for (int Index = 2; Index < Argc; Index++) {
    const std::string Item = Argv[Index];
    const size_t Colon = Item.find(':');
    if (Colon == std::string::npos) return Usage("'" + Item + "' is no KIND:VALUE item");
    const std::string Kind = Item.substr(0, Colon), Value = Item.substr(Colon + 1);
    if (Kind == "legacy") {
      char *End = nullptr;
      const unsigned long Bytes = std::strtoul(Value.c_str(), &End, 0);
      if (Value.empty() || *End != 0 || Bytes > 0x10000) return Usage("'" + Value + "' is no payload size");
      Images.push_back(kapu::tools::RomImage::LegacyImage(Bytes));
      continue;
    }
    std::vector<uint8_t> Payload;
    if (!ReadFile(Value, Payload)) return Usage("cannot read " + Value);
    kapu::tools::RomImage Image = kapu::tools::RomImage::EfiImage(std::move(Payload));
    if (Kind == "efi-compressed") {
      Image.CompressionType = 1;
    } else if (Kind == "efi-type2") {
      Image.CompressionType = 2;
    } else if (Kind == "efi-zero-length") {
      Image.ZeroLength = true;
    } else if (Kind != "efi") {
      return Usage("unknown image kind '" + Kind + "'");
    }
    Images.push_back(std::move(Image));
  }
  const std::vector<uint8_t> Rom = kapu::tools::WriteOptionRom(Images);
  std::ofstream Out(Argv[1], std::ios::binary);
  if (!Out.write(reinterpret_cast<const char *>(Rom.data()), static_cast<std::streamsize>(Rom.size()))) {
    return Usage(std::string("cannot write ") + Argv[1]);
  }
  return 0;
}
