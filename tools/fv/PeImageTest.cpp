/*
 * Checks the PE reader and the in-place rewrite on generated images with known contents. One test
 * reads an image before and after the rewrite and compares layout, section bytes and the relocated
 * pointer. Another requests rewrites that must be refused, and one of a stripped image that must
 * succeed. The last damages a single header field at a time and expects the reader's matching
 * message.
 */
#include <gtest/gtest.h>

#include "tools/fv/PeImage.h"
#include "tools/fv/TestPeImage.h"

namespace kapu::tools {
namespace {

using testing::MakeTestPeImage;
using testing::TestPeLayout;

TEST(PeImage, InPlaceImageHasMemoryLayoutAndIsRelocated) {
  for (uint32_t Alignment : {0x200u, 0x1000u, 0x10000u}) {
    SCOPED_TRACE(Alignment);
    TestPeLayout Layout;
    Layout.SectionAlignment = Alignment;
    Bytes Input = MakeTestPeImage(Layout);
    PeImageInfo Before;
    std::string Error;
    ASSERT_TRUE(ReadPeImage(Input, Before, Error)) << Error;
    // Makes sure the input really differs from the wanted layout, so the later checks show the
    // effect of the rewrite.
    EXPECT_FALSE(Before.LaidOutInPlace());

    // A multiple of each alignment tried: for 0x10000 it is 0xFFE40000.
    const uint64_t RunAddress = 0xFFE00000ULL + 4 * Alignment;
    Bytes Output;
    ASSERT_TRUE(MakeInPlaceImage(Input, RunAddress, Output, Error)) << Error;
    PeImageInfo After;
    ASSERT_TRUE(ReadPeImage(Output, After, Error)) << Error;
    EXPECT_EQ(Output.size(), Before.SizeOfImage);
    EXPECT_EQ(After.ImageBase, RunAddress);
    EXPECT_EQ(After.AddressOfEntryPoint, Before.AddressOfEntryPoint);
    for (const PeSection &Section : After.Sections) {
      EXPECT_EQ(Section.PointerToRawData, Section.VirtualAddress) << Section.Name;
      // The rewrite stores one rounded size in both fields.
      EXPECT_EQ(Section.SizeOfRawData, Section.VirtualSize) << Section.Name;
      EXPECT_EQ(Section.VirtualSize % Alignment, 0u) << Section.Name;
    }
    const PeSection &Text = Before.Sections[0];
    const PeSection &Data = Before.Sections[1];
    EXPECT_TRUE(std::equal(Input.begin() + Text.PointerToRawData,
                           Input.begin() + Text.PointerToRawData + Text.VirtualSize,
                           Output.begin() + Text.VirtualAddress));
    // The DIR64 pointer now points at .text of the run address; the marker is kept.
    EXPECT_EQ(GetLe64(&Output[Data.VirtualAddress]), RunAddress + Text.VirtualAddress);
    EXPECT_EQ(GetLe32(&Output[Data.VirtualAddress + 8]), testing::kTestDataMarker);
    // The uninitialised tail (beyond the raw data) is zero inside the image.
    for (uint32_t Offset = Data.SizeOfRawData; Offset < Data.VirtualSize; Offset++) {
      ASSERT_EQ(Output[Data.VirtualAddress + Offset], 0) << Offset;
    }
  }
}

TEST(PeImage, RefusesWhatCannotRunInPlace) {
  // In the written-out layouts the fourth value is the relocation type, where 10 is DIR64 and 5 is
  // one the relocation code does not support; the last marks stripped relocations. Address
  // 0xFFE00800 is 0x800 off a 0x1000 boundary.
  struct Case {
    const char *Name;
    TestPeLayout Layout;
    uint64_t RunAddress;
    const char *Message;
  } Cases[] = {
      {"unaligned run address", {}, 0xFFE00800, "not a multiple of the section alignment"},
      {"unsupported relocation type", {0x1000, 0x180, 0x10000000, 5, false}, 0xFFE00000, "type 5"},
      {"stripped relocations", {0x1000, 0x180, 0x10000000, 10, true}, 0xFFE00000, "stripped"},
  };
  for (const Case &Entry : Cases) {
    Bytes Output;
    std::string Error;
    EXPECT_FALSE(MakeInPlaceImage(MakeTestPeImage(Entry.Layout), Entry.RunAddress, Output, Error)) << Entry.Name;
    EXPECT_NE(Error.find(Entry.Message), std::string::npos) << Entry.Name << ": " << Error;
  }
  // A stripped image may stay where it was linked.
  TestPeLayout Stripped;
  Stripped.Stripped = true;
  Bytes Output;
  std::string Error;
  EXPECT_TRUE(MakeInPlaceImage(MakeTestPeImage(Stripped), Stripped.ImageBase, Output, Error)) << Error;
}

TEST(PeImage, ReaderAppliesTheLoaderHeaderChecks) {
  // Offsets are fixed by the generated image: signature at 0x40, file header at 0x44, and 20 bytes
  // later the optional header at 0x58. Within that, 60 is SizeOfHeaders and 108 the directory
  // count, where 17 is one above the limit.
  struct Case {
    const char *Name;
    size_t Offset;
    uint64_t Value;
    unsigned Width;
    const char *Message;
  } Cases[] = {
      {"DOS magic", 0, 0, 2, "no DOS header"},
      {"PE signature", 0x40, 0x4550FFFF, 4, "no PE header"},
      {"machine", 0x44, 0x014C, 2, "not x86-64"},
      {"magic", 0x58, 0x10B, 2, "not PE32+"},
      {"directory count", 0x58 + 108, 17, 4, "data-directory count"},
      {"headers beyond image", 0x58 + 60, 0x100000, 4, "inconsistent"},
  };
  for (const Case &Entry : Cases) {
    // A new image for each row, so only one field is wrong at a time and an earlier check cannot
    // hide the one meant.
    Bytes Image = MakeTestPeImage();
    PutLe(Image, Entry.Offset, Entry.Value, Entry.Width);
    PeImageInfo Info;
    std::string Error;
    EXPECT_FALSE(ReadPeImage(Image, Info, Error)) << Entry.Name;
    EXPECT_NE(Error.find(Entry.Message), std::string::npos) << Entry.Name << ": " << Error;
  }
}

}  // namespace
}  // namespace kapu::tools
