// The reader against corrupt volumes: each corruption of a good volume gives its own error.
#include "Pi/PiFirmwareFile.h"
#include "tools/fv/FvTestFixture.h"

namespace kapu::tools {
namespace {

using testing::FvFixture;

// Packs a small volume, parses it, and checks how the reader treats damaged or re-stated copies
// and what the tree printer shows. SetUp keeps both the image and its parse; tests take byte
// positions from the parse and change only copies of the image, so the offsets stay right. A
// failed assertion in SetUp keeps the test body from running, which is why the accessors can index
// the file list unchecked.
class FvReaderTest : public FvFixture {
 protected:
  void SetUp() override {
    FvFixture::SetUp();
    FvBuildResult Result;
    std::string Error;
    ASSERT_TRUE(
        Pack("volume MAIN\n  fv-name 55555555-0000-0000-0000-000000000001\n  base 0xFFF00000\n"
             "  file raw 22222222-0000-0000-0000-000000000001 one.bin\n"
             "  file peim 11111111-0000-0000-0000-000000000001 peim.efi\n    depex TRUE END\n"
             "  file raw 22222222-0000-0000-0000-000000000002 one.bin\n",
             Result, Error))
        << Error;
    mGood = Result.Image;
    ASSERT_TRUE(ReadFvVolume(mGood.data(), mGood.size(), mVolume, Error)) << Error;
    ASSERT_EQ(mVolume.Files.size(), 3u);  // the extension-header pad lies before the first file
  }

  // The indexes follow the order of the files in the packed description, so reordering that text
  // breaks both accessors.
  const FvFile &Raw() const { return mVolume.Files[0]; }
  const FvFile &Peim() const { return mVolume.Files[1]; }

  Bytes mGood;
  FvVolume mVolume;
};

// Lets a changed header field get past the checksum test, so the reader reaches the check that a
// case is about. The field is zeroed first because it lies within the summed header.
void FixVolumeChecksum(Bytes &Image) {
  PutLe(Image, 0x32, 0, 2);
  uint16_t Sum = 0;
  for (size_t Offset = 0; Offset < GetLe16(&Image[0x30]); Offset += 2) {
    Sum = uint16_t(Sum + GetLe16(&Image[Offset]));
  }
  PutLe(Image, 0x32, uint16_t(-Sum), 2);
}

TEST_F(FvReaderTest, EachCorruptionGivesAClearError) {
  const FvSection &Depex = Peim().Sections.back();
  ASSERT_EQ(Depex.Type, EFI_SECTION_PEI_DEPEX);
  // A case that changes checksummed bytes also repairs the checksum, unless the checksum error is
  // what it expects. The state byte is outside the file header sum, so changing it needs no
  // repair.
  struct Case {
    const char *Name;
    std::function<void(Bytes &)> Corrupt;
    const char *Message;
  } Cases[] = {
      {"signature", [](Bytes &Image) { Image[0x28] = 'X'; }, "no volume signature"},
      {"header checksum", [](Bytes &Image) { Image[0x2C] ^= 1; }, "header checksum"},
      {"length past the buffer",
       [](Bytes &Image) {
         PutLe(Image, 0x20, Image.size() * 2, 8);
         FixVolumeChecksum(Image);
       },
       "does not fit"},
      {"block map",
       [](Bytes &Image) {
         // Sets the block count of the first map entry to 1, so the map no longer adds up to the
         // volume length.
         PutLe(Image, 0x38, 1, 4);
         FixVolumeChecksum(Image);
       },
       "block map covers"},
      {"extension header outside",
       [](Bytes &Image) {
         PutLe(Image, 0x34, 0xFFF0, 2);
         FixVolumeChecksum(Image);
       },
       "extension header offset"},
      {"file header checksum", [this](Bytes &Image) { Image[Raw().Offset + 0x12] ^= 0x10; }, "file header checksum"},
      {"file data checksum", [this](Bytes &Image) { Image[Raw().DataOffset()] ^= 1; }, "file data checksum"},
      {"zero file size",
       [this](Bytes &Image) {
         PutLe(Image, Raw().Offset + 0x14, 0, 3);
         // Clearing the size bytes lowers the header sum by 25, and the checksum byte takes it
         // back up. The number holds while the raw file is 24 header bytes plus one data byte;
         // other content for it needs another value.
         Image[Raw().Offset + 0x10] = uint8_t(Image[Raw().Offset + 0x10] + 25);
       },
       "file size 0x0 does not fit"},
      {"zero section size",
       [this](Bytes &Image) {
         // The PEIM runs in place, so it carries no data checksum to keep in step.
         PutLe(Image, Peim().Sections[0].Offset, 0, 3);
       },
       "section size 0x0"},
      {"depex op-code the dispatcher refuses", [&Depex](Bytes &Image) { Image[Depex.DataOffset()] = 0x09; },
       "not evaluated by the PEI dispatcher"},
      {"large file outside FFS3",
       [this](Bytes &Image) {
         Image[Raw().Offset + 0x13] |= FFS_ATTRIB_LARGE_FILE;
         // Setting the attribute bit raises the header sum by the bit's value, so the checksum
         // drops by the same amount. This relies on the bit being clear before.
         Image[Raw().Offset + 0x10] = uint8_t(Image[Raw().Offset + 0x10] - FFS_ATTRIB_LARGE_FILE);
       },
       "large file in a volume that is not FFS3"},
      {"data in free space", [](Bytes &Image) { Image[Image.size() - 1] = 0; }, "free space is not erased"},
      {"state that ends the list", [this](Bytes &Image) { Image[Raw().Offset + 0x17] = uint8_t(~0x03); },
       "ends the file list"},
  };
  for (const Case &Entry : Cases) {
    // Each case starts from a fresh copy, so corruptions do not add up.
    Bytes Image = mGood;
    Entry.Corrupt(Image);
    FvVolume Volume;
    std::string Error;
    EXPECT_FALSE(ReadFvVolume(Image.data(), Image.size(), Volume, Error)) << Entry.Name;
    // Matching the message proves that the intended check fired, not an earlier one that also
    // rejects the image.
    EXPECT_NE(Error.find(Entry.Message), std::string::npos) << Entry.Name << ": " << Error;
  }
}

TEST_F(FvReaderTest, DeletedFilesAreSkippedAndUpdatedOnesRead) {
  Bytes Image = mGood;
  // Under erase polarity 1 a state bit is set by clearing it.
  Image[Raw().Offset + 0x17] &= uint8_t(~EFI_FILE_DELETED);
  // A valid file's state byte of 0xF8 becomes 0xF0 here. The lower state bits stay set, and the
  // reader is expected to report the highest one.
  Image[Peim().Offset + 0x17] &= uint8_t(~EFI_FILE_MARKED_FOR_UPDATE);
  Image[Raw().DataOffset()] ^= 0xFF;  // a deleted file's data is not checked
  FvVolume Volume;
  std::string Error;
  ASSERT_TRUE(ReadFvVolume(Image.data(), Image.size(), Volume, Error)) << Error;
  // The deleted file stays in the list, so the indexes below match those of the good volume.
  ASSERT_EQ(Volume.Files.size(), 3u);
  EXPECT_EQ(Volume.Files[0].State, EFI_FILE_DELETED);
  EXPECT_EQ(Volume.Files[1].State, EFI_FILE_MARKED_FOR_UPDATE);
  // A file marked for update still counts as live, so its sections must be parsed.
  EXPECT_FALSE(Volume.Files[1].Sections.empty());
  EXPECT_EQ(Volume.Files[2].State, EFI_FILE_DATA_VALID);
}

TEST_F(FvReaderTest, TreeShowsFilesSectionsAndImages) {
  std::string Tree = FormatFvTree(mVolume, mGood.data(), mGood.size());
  EXPECT_NE(Tree.find("file 0x"), std::string::npos);
  EXPECT_NE(Tree.find("peim 11111111-0000-0000-0000-000000000001"), std::string::npos);
  // Size 0x6 is the 4-byte section header plus one byte each for TRUE and END.
  EXPECT_NE(Tree.find("pei-depex size 0x6 \"TRUE END\""), std::string::npos) << Tree;
  EXPECT_NE(Tree.find("in-place layout"), std::string::npos) << Tree;
  EXPECT_NE(Tree.find("name 55555555-0000-0000-0000-000000000001"), std::string::npos) << Tree;
}

}  // namespace
}  // namespace kapu::tools
