// Fuzzes the volume reader and the tree printer. The first input byte picks the mode:
//   bit 0 clear: the rest is read as a volume and as a flash image, as it is;
//   bit 0 set:   the rest is pairs {16-bit offset, byte} XORed into a good volume (nested
//                volume, in-place PEIM with depex and name, a-priori file, raw data), and with
//                bit 1 set the checksums are recomputed afterwards, so corrupt sizes, states
//                and sections get past the checksum checks.
#include <cstddef>
#include <cstdint>

#include "Pi/PiFirmwareFile.h"
#include "tools/fv/FvBuilder.h"
#include "tools/fv/FvReader.h"
#include "tools/fv/TestPeImage.h"

using namespace kapu::tools;

namespace {

// Feeds fuzz bytes to both readers, either as they come or as edits to a known good volume, and
// prints the tree of whatever is accepted. The good volume is built and parsed once per process;
// that parse supplies the file and volume offsets used to repair checksums in an edited copy.
// Edits never change the copy's size, so those offsets stay inside it even when the bytes found
// there are corrupt. Rejected input is a normal outcome.
const Bytes &GoodVolume() {
  static const Bytes Volume = [] {
    FvDescription Description;
    FvVolumeSpec Inner;
    Inner.Name = "INNER";
    Inner.HasFvName = true;
    Inner.BlockSize = 0x200;
    FvFileSpec Raw;
    Raw.Kind = FvFileKind::Raw;
    ParseGuid("22222222-0000-0000-0000-000000000001", Raw.Name);
    Raw.Content = Bytes(40, 0x5A);
    Inner.Files.push_back(Raw);
    FvVolumeSpec Outer;
    Outer.Name = "OUTER";
    Outer.HasFvName = true;
    Outer.BlockSize = 0x200;
    Outer.Base = 0xFFF00000;
    FvFileSpec Peim;
    Peim.Kind = FvFileKind::Peim;
    ParseGuid("11111111-0000-0000-0000-000000000001", Peim.Name);
    testing::TestPeLayout Layout;
    Layout.SectionAlignment = 0x200;
    Peim.Content = testing::MakeTestPeImage(Layout);
    Peim.Ui = "Fuzz";
    Peim.HasDepex = true;
    Peim.Depex = {0x06, 0x07, 0x04, 0x05, 0x08};
    FvFileSpec Nested;
    Nested.Kind = FvFileKind::FvImage;
    ParseGuid("44444444-0000-0000-0000-000000000001", Nested.Name);
    Nested.NestedVolume = "INNER";
    Outer.HasApriori = true;
    Outer.Apriori.push_back(Peim.Name);
    Outer.Files.push_back(Peim);
    Outer.Files.push_back(Nested);
    Description.Volumes.push_back(Inner);
    Description.Volumes.push_back(Outer);
    FvBuildResult Result;
    std::string Error;
    // A failure here comes from the fixed description, not from fuzz input, so it stops the run at
    // once. An empty image would also make the modulo in the mutation loop divide by zero.
    if (!BuildFvVolume(Description, "OUTER", std::nullopt, Result, Error)) {
      __builtin_trap();
    }
    return Result.Image;
  }();
  return Volume;
}

void CollectFiles(const FvVolume &Volume, std::vector<const FvFile *> &Files);
// Recurses with CollectFiles through volumes attached directly to a section; Children is not
// walked. The collected pointers point into the parsed volume, which must outlive the list and
// stay unchanged.
void CollectSections(const std::vector<FvSection> &Sections, std::vector<const FvFile *> &Files) {
  for (const FvSection &Section : Sections) {
    for (const FvVolume &Inner : Section.Volumes) {
      CollectFiles(Inner, Files);
    }
  }
}
void CollectFiles(const FvVolume &Volume, std::vector<const FvFile *> &Files) {
  for (const FvFile &File : Volume.Files) {
    Files.push_back(&File);
    CollectSections(File.Sections, Files);
  }
}

// Recomputes the checksums of the good volume's headers and files after a mutation.
void FixChecksums(Bytes &Image, const FvVolume &Good, const std::vector<uint64_t> &Volumes) {
  for (uint64_t Offset : Volumes) {
    uint16_t Length = GetLe16(&Image[Offset + 0x30]);
    // Offset comes from the good volume, but Length is read from the mutated header and can be
    // anything. A header that runs past the image or has an odd length keeps its stale checksum.
    if (Offset + Length > Image.size() || Length % 2 != 0) {
      continue;
    }
    PutLe(Image, Offset + 0x32, 0, 2);
    uint16_t Sum = 0;
    for (uint64_t Position = 0; Position < Length; Position += 2) {
      Sum = uint16_t(Sum + GetLe16(&Image[Offset + Position]));
    }
    // The negated sum makes all the header's 16-bit words add up to zero: a sum of 0x1234 stores
    // 0xEDCC.
    PutLe(Image, Offset + 0x32, uint16_t(-Sum), 2);
  }
  std::vector<const FvFile *> Files;
  CollectFiles(Good, Files);
  for (const FvFile *File : Files) {
    uint8_t *Header = &Image[File->Offset];
    uint64_t Size = GetLe24(Header + 0x14);
    // The mutated size bounds the data loop below, so it must stay inside the image and cover at
    // least the 24-byte header.
    if (File->Offset + Size > Image.size() || Size < 24) {
      continue;
    }
    uint8_t DataSum = 0;
    for (uint64_t Index = 24; Index < Size; Index++) {
      DataSum = uint8_t(DataSum + Header[Index]);
    }
    // The attribute is read after mutation, so a flipped bit also switches between a real data sum
    // and the fixed value. A data sum of 0x30 stores 0xD0.
    Header[0x11] = (Header[0x13] & FFS_ATTRIB_CHECKSUM) != 0 ? uint8_t(-DataSum) : FFS_FIXED_CHECKSUM;
    Header[0x10] = 0;
    uint8_t Sum = 0;
    for (int Index = 0; Index < 24; Index++) {
      // The data checksum at 0x11 and the state at 0x17 count as zero in the header sum, so a
      // state change alone does not invalidate it.
      Sum = uint8_t(Sum + (Index == 0x11 || Index == 0x17 ? 0 : Header[Index]));
    }
    Header[0x10] = uint8_t(-Sum);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::string Error;
  if (Size == 0) {
    return 0;
  }
  Bytes Input;
  if ((Data[0] & 1) == 0) {
    Input.assign(Data + 1, Data + Size);
  } else {
    static const FvVolume Good = [] {
      FvVolume Volume;
      std::string ReadError;
      if (!ReadFvVolume(GoodVolume().data(), GoodVolume().size(), Volume, ReadError)) {
        __builtin_trap();
      }
      return Volume;
    }();
    // Starts with the outer volume at 0 and adds each nested one. The offsets count from the start
    // of the outermost buffer, so they index Input directly.
    static const std::vector<uint64_t> VolumeOffsets = [] {
      std::vector<uint64_t> Offsets = {0};
      std::vector<const FvFile *> Files;
      CollectFiles(Good, Files);
      for (const FvFile *File : Files) {
        for (const FvSection &Section : File->Sections) {
          for (const FvVolume &Inner : Section.Volumes) {
            Offsets.push_back(Inner.Offset);
          }
        }
      }
      return Offsets;
    }();
    Input = GoodVolume();
    // A trailing group of one or two bytes is ignored: with Size 8, the groups start at 1 and 4,
    // and byte 7 is unused. The modulo wraps offsets past the end, and two equal groups cancel
    // out.
    for (size_t Index = 1; Index + 3 <= Size; Index += 3) {
      Input[GetLe16(Data + Index) % Input.size()] ^= Data[Index + 2];
    }
    if ((Data[0] & 2) != 0) {
      FixChecksums(Input, Good, VolumeOffsets);
    }
  }
  FvVolume Volume;
  if (ReadFvVolume(Input.data(), Input.size(), Volume, Error)) {
    (void)FormatFvTree(Volume, Input.data(), Input.size());
  }
  std::vector<FvVolume> Volumes;
  if (ReadFlashImage(Input.data(), Input.size(), Volumes, Error)) {
    for (const FvVolume &Each : Volumes) {
      (void)FormatFvTree(Each, Input.data(), Input.size());
    }
  }
  return 0;
}
