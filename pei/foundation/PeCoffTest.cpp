/*
 * Checks reading, loading, relocating and running in place for small PE and TE images built in
 * memory, then the PEIM loader that places whole modules. The usual path is to read the headers
 * into a context, set ImageAddress, load the sections and apply the relocations, with later steps
 * relying on what the read left in the context. Refusal cases compare both the returned status and
 * the LoadError in the context, since one status covers several causes. Many offsets are fixed
 * numbers that match the layout of the generated image, so the two must change together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "FoundationTestSupport.h"
#include "PeCoff.h"
#include "tools/fv/TestPeImage.h"

using kapu::tools::testing::kTestBssSize;
using kapu::tools::testing::kTestDataMarker;
using kapu::tools::testing::MakeTestPeImage;
using kapu::tools::testing::TestPeLayout;

namespace {

// The PE signature sits at 0x40; its 4 bytes and the 20-byte COFF header put the optional header
// at 0x58.
constexpr size_t kOptional = 0x58;
// The PE32+ optional header has 112 fixed bytes and 16 directories of 8 bytes, so the section
// table starts at 0x58 + 0x70 + 0x80 = 0x148.
constexpr size_t kSections = kOptional + 112 + 16 * 8;

// Keeps an image, its source and its context together. The context points at the Source member of
// this same object, so a copied or moved Loader would refer to the old one until Read is called.
struct Loader {
  explicit Loader(const kapu::tools::Bytes &Image) : Bytes(Image) {
    Source = {Bytes.data(), Bytes.size()};
    Context.ReadCallback = ReadImageFromSource;
    Context.ReadHandle = &Source;
  }
  // Sets the source up again because a test may have resized Bytes since construction, which
  // changes the length and can move the data.
  EFI_STATUS Read() {
    Source = {Bytes.data(), Bytes.size()};
    Context.ReadCallback = ReadImageFromSource;
    Context.ReadHandle = &Source;
    return PeCoffReadImageInfo(&Context);
  }
  kapu::tools::Bytes Bytes;
  IMAGE_SOURCE Source{};
  IMAGE_LOAD_CONTEXT Context{};
};

// Copies the bytes rather than casting, so the field may lie at an unaligned address.
uint32_t Get32(const uint8_t *Data) {
  uint32_t Value;
  std::memcpy(&Value, Data, 4);
  return Value;
}

TEST(PeCoffTest, ReadsLoadsAndRelocates) {
  Loader Image(MakeTestPeImage());
  ASSERT_EQ(Image.Read(), EFI_SUCCESS);
  EXPECT_EQ(Image.Context.Machine, 0x8664);
  EXPECT_FALSE(Image.Context.NotRelocatable);
  EXPECT_EQ(Image.Context.PreferredBase, 0x10000000u);
  EXPECT_EQ(Image.Context.LoadedSize, 0x4000u);

  foundationtest::Arena Memory(0x4000, 0x1000);
  // The filler makes stale memory visible: a byte that later reads as zero must have been written
  // by the loader.
  std::memset(Memory.Data, 0xEE, 0x4000);
  Image.Context.ImageAddress = (UINTN)Memory.Data;
  ASSERT_EQ(PeCoffLoadImage(&Image.Context, 0x4000, FALSE), EFI_SUCCESS);
  ASSERT_EQ(PeCoffRelocateImage(&Image.Context, FALSE), EFI_SUCCESS);
  uint8_t *Data = Memory.Data + 0x2000;
  uint64_t Pointer;
  std::memcpy(&Pointer, Data, 8);
  // The pointer at the start of the section at 0x2000 targets RVA 0x1000, so after relocation it
  // must equal the real load address plus 0x1000.
  EXPECT_EQ(Pointer, (UINTN)Memory.Data + 0x1000);
  EXPECT_EQ(Get32(Data + 8), kTestDataMarker);
  // This tail must be zero in spite of the 0xEE filler, which shows that the loader clears the
  // zero-initialised part of the section.
  for (size_t Offset = 0x200; Offset < 0x100 + kTestBssSize; Offset++) {
    ASSERT_EQ(Data[Offset], 0) << Offset;
  }
  uint64_t Base;
  // ImageBase is at offset 24 of the PE32+ optional header; relocation must update it in the
  // loaded copy, not just the pointers.
  std::memcpy(&Base, Memory.Data + kOptional + 24, 8);
  EXPECT_EQ(Base, (UINTN)Memory.Data);
  EXPECT_EQ(Image.Context.EntryPoint, (UINTN)Memory.Data + 0x1010);
}

// One way to break a good image, with the status and the context error that reading it must then
// give.
struct Refusal {
  const char *Name;
  std::function<void(kapu::tools::Bytes &)> Damage;
  EFI_STATUS Status;
  uint32_t LoadError;
};

TEST(PeCoffTest, MalformedHeadersAreRefused) {
  // The damage goes to raw header fields: 0x44 is the machine, 0x46 the section count, 0x54 the
  // optional header size and 0x3C e_lfanew. In a 40-byte section header, offset 20 is the raw data
  // pointer, so kSections + 40 + 20 is that of the second section. The last two cases share
  // IMAGE_ERROR_READ but differ in status, so both values need checking.
  const Refusal Cases[] = {
      {"no signature", [](auto &B) { B[0x40] = 'X'; }, EFI_UNSUPPORTED, IMAGE_ERROR_FORMAT},
      {"bad magic", [](auto &B) { B[kOptional] = 0x55; }, EFI_UNSUPPORTED, IMAGE_ERROR_FORMAT},
      {"17 directories", [](auto &B) { B[kOptional + 108] = 17; }, EFI_UNSUPPORTED, IMAGE_ERROR_FORMAT},
      {"optional size mismatch", [](auto &B) { B[0x54] = 0x10; }, EFI_UNSUPPORTED, IMAGE_ERROR_FORMAT},
      {"headers past image", [](auto &B) { kapu::tools::PutLe(B, kOptional + 60, 0x10000, 4); }, EFI_UNSUPPORTED,
       IMAGE_ERROR_FORMAT},
      {"too many sections", [](auto &B) { kapu::tools::PutLe(B, 0x46, 40, 2); }, EFI_UNSUPPORTED, IMAGE_ERROR_FORMAT},
      {"unknown machine", [](auto &B) { kapu::tools::PutLe(B, 0x44, 0x1234, 2); }, EFI_UNSUPPORTED, IMAGE_ERROR_FORMAT},
      {"raw data past file", [](auto &B) { kapu::tools::PutLe(B, kSections + 40 + 20, 0x100000, 4); }, EFI_UNSUPPORTED,
       IMAGE_ERROR_SECTION},
      {"raw data inside headers", [](auto &B) { kapu::tools::PutLe(B, kSections + 20, 0x10, 4); }, EFI_UNSUPPORTED,
       IMAGE_ERROR_SECTION},
      {"truncated", [](auto &B) { B.resize(0x100); }, EFI_UNSUPPORTED, IMAGE_ERROR_READ},
      {"e_lfanew past file", [](auto &B) { kapu::tools::PutLe(B, 0x3C, 0x7FFFFFF0, 4); }, EFI_LOAD_ERROR,
       IMAGE_ERROR_READ},
  };
  for (const Refusal &Case : Cases) {
    // A fresh image for each case keeps one case's damage out of the next.
    Loader Image(MakeTestPeImage());
    Case.Damage(Image.Bytes);
    EXPECT_EQ(Image.Read(), Case.Status) << Case.Name;
    EXPECT_EQ(Image.Context.LoadError, Case.LoadError) << Case.Name;
  }
}

TEST(PeCoffTest, LoadRefusals) {
  struct LoadCase {
    const char *Name;
    TestPeLayout Layout;
    UINTN AddressOffset;
    UINT64 AreaSize;
    EFI_STATUS Status;
    uint32_t LoadError;
  };
  // Without relocations the image can run at its preferred base of 0x10000000 alone, so loading it
  // into the arena must fail.
  TestPeLayout Stripped;
  Stripped.Stripped = true;
  TestPeLayout HighAdjust;
  HighAdjust.RelocationType = 5;
  // The intact image needs 0x4000 bytes at a 0x1000-aligned address. An area of 0x3000 is
  // therefore too small, and an offset of 0x200 breaks the alignment even though the size is
  // right.
  const LoadCase Cases[] = {
      {"area too small", {}, 0, 0x3000, EFI_BUFFER_TOO_SMALL, IMAGE_ERROR_TOO_SMALL},
      {"misaligned", {}, 0x200, 0x4000, EFI_INVALID_PARAMETER, IMAGE_ERROR_ALIGNMENT},
      {"stripped elsewhere", Stripped, 0, 0x4000, EFI_INVALID_PARAMETER, IMAGE_ERROR_ADDRESS},
      {"relocation type 5", HighAdjust, 0, 0x4000, EFI_UNSUPPORTED, IMAGE_ERROR_RELOCATION},
  };
  for (const LoadCase &Case : Cases) {
    Loader Image(MakeTestPeImage(Case.Layout));
    ASSERT_EQ(Image.Read(), EFI_SUCCESS) << Case.Name;
    // The extra page keeps the misaligned case inside the arena: 0x200 + 0x4000 ends at 0x4200,
    // below 0x5000.
    foundationtest::Arena Memory(0x5000, 0x1000);
    Image.Context.ImageAddress = (UINTN)Memory.Data + Case.AddressOffset;
    EFI_STATUS Status = PeCoffLoadImage(&Image.Context, Case.AreaSize, FALSE);
    // Relocation runs only after a successful load, so Status holds the first failure from either
    // step.
    if (!EFI_ERROR(Status)) {
      Status = PeCoffRelocateImage(&Image.Context, FALSE);
    }
    EXPECT_EQ(Status, Case.Status) << Case.Name;
    EXPECT_EQ(Image.Context.LoadError, Case.LoadError) << Case.Name;
  }
}

TEST(PeCoffTest, InPlaceOnlyWhenTheFileIsLaidOutAsLoaded) {
  // The file layout differs from the memory layout: running it in place would need writes.
  Loader Packed(MakeTestPeImage());
  ASSERT_EQ(Packed.Read(), EFI_SUCCESS);
  EXPECT_FALSE(PeCoffRunsInPlace(&Packed.Context));

  // Lay the image out as loaded at its own address, then run it there without any write.
  foundationtest::Arena Memory(0x4000, 0x1000);
  Packed.Context.ImageAddress = (UINTN)Memory.Data;
  ASSERT_EQ(PeCoffLoadImage(&Packed.Context, 0x4000, FALSE), EFI_SUCCESS);
  ASSERT_EQ(PeCoffRelocateImage(&Packed.Context, FALSE), EFI_SUCCESS);
  // Rewrites the loaded section headers so that each raw data pointer equals the RVA and each raw
  // size is the virtual size rounded up to 0x1000. File offsets and memory offsets then agree,
  // which is what PeCoffRunsInPlace looks for here.
  for (int Index = 0; Index < 3; Index++) {
    uint8_t *Header = Memory.Data + kSections + 40 * Index;
    uint32_t Rva = Get32(Header + 12);
    uint32_t Size = Get32(Header + 8);
    std::memcpy(Header + 20, &Rva, 4);
    uint32_t Raw = (Size + 0xFFF) & ~0xFFFu;
    std::memcpy(Header + 16, &Raw, 4);
  }
  // The snapshot is taken after the header edits above, so a later difference can only come from
  // the in-place load or relocation.
  kapu::tools::Bytes Before(Memory.Data, Memory.Data + 0x4000);
  IMAGE_SOURCE Source = {Memory.Data, 0x4000};
  IMAGE_LOAD_CONTEXT Context{};
  Context.ReadCallback = ReadImageFromSource;
  Context.ReadHandle = &Source;
  ASSERT_EQ(PeCoffReadImageInfo(&Context), EFI_SUCCESS);
  EXPECT_TRUE(PeCoffRunsInPlace(&Context));
  Context.ImageAddress = (UINTN)Memory.Data;
  ASSERT_EQ(PeCoffLoadImage(&Context, 0x4000, TRUE), EFI_SUCCESS);
  // The first relocation already set the image base to this address, so nothing needs adjusting
  // and the in-place pass can succeed without a write.
  ASSERT_EQ(PeCoffRelocateImage(&Context, TRUE), EFI_SUCCESS);
  EXPECT_EQ(kapu::tools::Bytes(Memory.Data, Memory.Data + 0x4000), Before);
  EXPECT_EQ(Context.EntryPoint, (UINTN)Memory.Data + 0x1010);

  // The same image in place at another address would need fix-ups inside the volume.
  foundationtest::Arena Other(0x4000, 0x1000);
  // The copied bytes still carry the base of the first arena, so the load succeeds but relocation
  // finds a non-zero distance and must refuse.
  std::memcpy(Other.Data, Memory.Data, 0x4000);
  IMAGE_SOURCE OtherSource = {Other.Data, 0x4000};
  Context = {};
  Context.ReadCallback = ReadImageFromSource;
  Context.ReadHandle = &OtherSource;
  ASSERT_EQ(PeCoffReadImageInfo(&Context), EFI_SUCCESS);
  Context.ImageAddress = (UINTN)Other.Data;
  ASSERT_EQ(PeCoffLoadImage(&Context, 0x4000, TRUE), EFI_SUCCESS);
  EXPECT_EQ(PeCoffRelocateImage(&Context, TRUE), EFI_LOAD_ERROR);
}

}  // namespace

namespace {

// The test image as a TE image: the DOS and PE headers stripped down to a 40-byte TE header.
kapu::tools::Bytes MakeTeImage() {
  kapu::tools::Bytes Pe = MakeTestPeImage();
  constexpr uint32_t kStripped = 0x148;  // where the section table begins in the PE file
  kapu::tools::Bytes Te(40, 0);
  Te[0] = 'V';
  Te[1] = 'Z';
  kapu::tools::PutLe(Te, 2, 0x8664, 2);
  // The section count must match the three section headers copied from the PE image below.
  Te[4] = 3;
  Te[5] = 11;
  kapu::tools::PutLe(Te, 6, kStripped, 2);
  kapu::tools::PutLe(Te, 8, 0x1010, 4);
  kapu::tools::PutLe(Te, 12, 0x1000, 4);
  kapu::tools::PutLe(Te, 16, 0x10000000, 8);
  kapu::tools::PutLe(Te, 24, 0x3000, 4);  // base relocations
  kapu::tools::PutLe(Te, 28, 12, 4);
  // The copy starts at the section table, whose raw data pointers still count from the start of
  // the PE file. A reader has to correct them by the stripped offset.
  Te.insert(Te.end(), Pe.begin() + kStripped, Pe.end());
  return Te;
}

TEST(PeCoffTest, TeImageLoadsAndRelocates) {
  Loader Image(MakeTeImage());
  ASSERT_EQ(Image.Read(), EFI_SUCCESS) << Image.Context.LoadError;
  EXPECT_TRUE(Image.Context.IsTe);
  // The 0x148 bytes removed less the 40-byte (0x28) TE header leave 0x120, the distance between a
  // PE offset and its place in the TE file.
  EXPECT_EQ(Image.Context.TeStrippedOffset, 0x120u);
  EXPECT_EQ(Image.Context.PreferredBase, 0x10000120u);
  foundationtest::Arena Memory(0x4000, 0x1000);
  // Starting 0x120 into the arena puts RVA 0x1000 exactly at Memory.Data + 0x1000, so the sections
  // keep their page alignment. The area passed to the loader shrinks by the same amount.
  Image.Context.ImageAddress = (UINTN)Memory.Data + 0x120;
  ASSERT_EQ(PeCoffLoadImage(&Image.Context, 0x4000 - 0x120, FALSE), EFI_SUCCESS);
  ASSERT_EQ(PeCoffRelocateImage(&Image.Context, FALSE), EFI_SUCCESS);
  uint64_t Pointer;
  std::memcpy(&Pointer, Memory.Data + 0x2000, 8);
  EXPECT_EQ(Pointer, (UINTN)Memory.Data + 0x1000);
  EXPECT_EQ(Get32(Memory.Data + 0x2008), kTestDataMarker);
  EXPECT_EQ(Image.Context.EntryPoint, (UINTN)Memory.Data + 0x1010);
  uint64_t Base;
  // ImageBase is at offset 16 of the TE header and is expected without the 0x120, unlike
  // PreferredBase.
  std::memcpy(&Base, Memory.Data + 0x120 + 16, 8);
  EXPECT_EQ(Base, (UINTN)Memory.Data);
}

}  // namespace

namespace {

using foundationtest::Bytes;

// A volume with one module whose PE32 data starts 0x200-aligned, laid out to run in place.
struct InPlaceModule {
  InPlaceModule() {
    TestPeLayout Small;
    // With 0x200 alignment .text lands at RVA 0x200 and .data at 0x400, so the module can run from
    // a 0x200-aligned place in the volume.
    Small.SectionAlignment = 0x200;
    kapu::tools::Bytes Packed = MakeTestPeImage(Small);
    // Lay it out as loaded: raw data at the virtual addresses.
    Loader Reader(Packed);
    EXPECT_EQ(Reader.Read(), EFI_SUCCESS);
    Image.assign(Reader.Context.LoadedSize, 0);
    foundationtest::Arena Scratch(Image.size(), 0x1000);
    Reader.Context.ImageAddress = (UINTN)Scratch.Data;
    // Loaded but not relocated: the pointers keep their link-time values, and the test rebases
    // them once the volume's address is known.
    EXPECT_EQ(PeCoffLoadImage(&Reader.Context, Image.size(), FALSE), EFI_SUCCESS);
    std::memcpy(Image.data(), Scratch.Data, Image.size());
    for (int Index = 0; Index < 3; Index++) {
      uint8_t *Header = Image.data() + kSections + 40 * Index;
      std::memcpy(Header + 20, Header + 12, 4);
      uint32_t Size = (Get32(Header + 8) + 0x1FF) & ~0x1FFu;
      std::memcpy(Header + 16, &Size, 4);
    }
    // Padding that aligns the PE32 data: file at 0x48, 0x18 of file header, 0x19C of RAW section
    // with its 4-byte header, then the 4-byte PE32 section header, which ends at 0x200.
    Bytes Pad(0x19C - 4, 0);
    foundationtest::VolumeSpec Spec;
    Spec.Files = {
        {foundationtest::MakeGuid(0x31), EFI_FV_FILETYPE_PEIM,
         foundationtest::Sections({foundationtest::Section(EFI_SECTION_RAW, Pad),
                                   foundationtest::Section(EFI_SECTION_PE32, Bytes(Image.begin(), Image.end()))})}};
    Volume = foundationtest::BuildVolume(Spec);
  }
  kapu::tools::Bytes Image;
  Bytes Volume;
};

TEST(LoadFileTest, InPlaceBeforeMemoryCopiedAfterAndInPlaceOnS3) {
  InPlaceModule Module;
  foundationtest::Foundation Boot(Module.Volume, nullptr, 0x20000);
  ASSERT_TRUE(Boot.Started);
  EFI_PEI_FILE_HANDLE File = Boot.Volume() + 0x48;
  uint8_t *Data = Boot.Volume() + 0x200;
  // The module was rebased for where it runs, as the packer does: image base and fix-ups.
  uint64_t RunAddress = (UINTN)Data;
  std::memcpy(Data + kOptional + 24, &RunAddress, 8);
  uint64_t TextAddress = RunAddress + 0x200;
  std::memcpy(Data + 0x400, &TextAddress, 8);
  kapu::tools::Bytes Before(Data, Data + Module.Image.size());

  EFI_PHYSICAL_ADDRESS Address = 0, Entry = 0;
  UINT64 Size = 0;
  UINT32 Auth = 0;
  ASSERT_EQ(LoadAndRelocatePeim(&Boot.Record, File, &Address, &Size, &Entry, &Auth), EFI_SUCCESS);
  EXPECT_EQ(Address, (UINTN)Data);
  EXPECT_EQ(Entry, (UINTN)Data + 0x210);
  EXPECT_EQ(kapu::tools::Bytes(Data, Data + Module.Image.size()), Before);  // nothing written in place

  // With permanent memory in place the same call must copy the module and relocate the copy, so
  // the address changes.
  Boot.Record.PeiMemoryInstalled = TRUE;
  ASSERT_EQ(LoadAndRelocatePeim(&Boot.Record, File, &Address, &Size, &Entry, &Auth), EFI_SUCCESS);
  EXPECT_NE(Address, (UINTN)Data);
  EXPECT_EQ(Entry, Address + 0x210);
  uint64_t Pointer;
  std::memcpy(&Pointer, (uint8_t *)(UINTN)Address + 0x400, 8);
  EXPECT_EQ(Pointer, Address + 0x200);  // .data's pointer to .text follows the copy

  // On S3 resume the loader must go back to running in place although memory is still marked as
  // installed.
  Boot.Record.HobList->BootMode = BOOT_ON_S3_RESUME;
  ASSERT_EQ(LoadAndRelocatePeim(&Boot.Record, File, &Address, &Size, &Entry, &Auth), EFI_SUCCESS);
  EXPECT_EQ(Address, (UINTN)Data);
}

}  // namespace
