// Fuzzes the PE32+ parser, the mapper (relocations, protections) and the HII resource lookup.
// Inputs that start with "MZ" are taken as whole files; any other input is a list of
// (offset, byte) patches over a valid image with relocations and an HII resource, so the
// fuzzer reaches the deeper checks at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/loader/HostLoader.h"
#include "platform/host/loader/TestImageBuilder.h"

namespace {

std::vector<uint8_t> Template() {
  kapuhost::testimage::Recipe Plan = kapuhost::testimage::ReturnsFortyTwo();
  const std::vector<uint8_t> Payload(24, 0x5A);
  const std::vector<uint8_t> Resources = kapuhost::testimage::HiiResourceSection(0x4000, Payload);
  Plan.Sections.push_back({".rsrc", Resources, kapuhost::testimage::kReadOnly});
  Plan.Directories.push_back({2, 0x4000, static_cast<uint32_t>(Resources.size())});
  return kapuhost::testimage::Build(Plan);
}

void Exercise(const uint8_t *Data, size_t Size) {
  kapuhost::PeImageInfo Info;
  std::string Error;
  if (kapuhost::ParsePeHeaders(Data, Size, Info, Error) != kapuhost::PeVerdict::Valid) {
    return;
  }
  kapuhost::MappedImage Mapped;
  if (!kapuhost::MapPeImage(Data, Size, Info, Mapped, Error)) {
    return;
  }
  kapuhost::PeRange Hii;
  kapuhost::FindHiiResource(Mapped.Base, Info.SizeOfImage, Info.Resources, Hii, Error);
  kapuhost::UnmapPeImage(Mapped);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size >= 2 && Data[0] == 'M' && Data[1] == 'Z') {
    Exercise(Data, Size);
    return 0;
  }
  static const std::vector<uint8_t> Base = Template();
  std::vector<uint8_t> Image = Base;
  for (size_t Index = 0; Index + 3 <= Size; Index += 3) {
    const size_t Offset = (Data[Index] | (Data[Index + 1] << 8)) % Image.size();
    Image[Offset] = Data[Index + 2];
  }
  if (Size % 3 == 1) {
    Image.resize(Image.size() - Data[Size - 1] * 8 % Image.size());  // sometimes truncated
  }
  Exercise(Image.data(), Image.size());
  return 0;
}
