// The volume, file and section walkers on a small volume built here field by field (erase
// polarity 1, an extension header with a used size, one file of three sections) and on damaged
// copies of it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "library/formats/FormatsTestBytes.h"

namespace {

using formatstest::Bytes;
using formatstest::Put;

// Builds one well-formed 512-byte volume in memory and runs the header, file and section readers
// over it, then over copies with a few bytes changed. MakeVolume writes the fields and then the
// checksums over them, so a test that changes a field afterwards leaves the checksums stale. The
// tests follow the nesting of the data: volume header, extension header and its entries, file,
// sections, and the section inside a GUID-defined one. The damaged cases also check what a reader
// reports beside its status, such as the bad entry or the declared size.
constexpr uint64_t kVolumeLength = 0x200;
// The extension header directly follows the 0x48-byte volume header.
constexpr uint64_t kExt = 0x48;
// 0x48 + 28 is 0x64, which rounds up to 0x68.
constexpr uint64_t kFile = 0x68;  // 8-byte aligned behind the 28-byte extension header
constexpr uint64_t kSections = kFile + 24;
// The last 12 bytes are a 10-byte section and 2 bytes of padding. The sum is 72, so the file ends
// at 0xB0.
constexpr uint64_t kFileSize = 24 + 8 + 28 + 12;  // a raw section, a GUID-defined one holding a raw one, a raw one

void PutGuid(Bytes &Data, uint64_t Offset, const EFI_GUID &Guid) { std::memcpy(&Data[Offset], &Guid, sizeof(Guid)); }

// The field is cleared first because it lies inside the summed bytes. Storing the negated sum then
// brings the 16-bit sum of all 0x48 bytes to 0, so this has to run after the other header fields
// are set.
void FixHeaderChecksum(Bytes &Volume) {
  Put(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum), 0, 2);
  Put(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, Checksum), uint16_t(-FvHeaderSum(Volume.data(), 0x48)), 2);
}

// The header sum is taken with both checksum bytes and the state byte at 0, and the state is put
// back afterwards. The file checksum gets the fixed value, which fits a file without
// FFS_ATTRIB_CHECKSUM.
void FixFileChecksums(Bytes &Volume, uint64_t File) {
  Volume[File + 0x10] = 0;
  Volume[File + 0x11] = 0;
  uint8_t State = Volume[File + 0x17];
  Volume[File + 0x17] = 0;
  uint8_t Sum = 0;
  for (uint64_t Index = 0; Index < 24; Index++) {
    Sum = uint8_t(Sum + Volume[File + Index]);
  }
  Volume[File + 0x10] = uint8_t(-Sum);
  Volume[File + 0x11] = FFS_FIXED_CHECKSUM;
  Volume[File + 0x17] = State;
}

Bytes MakeVolume() {
  // Starting from 0xFF makes everything not written below look erased under polarity 1, including
  // the space behind the file.
  Bytes Volume(kVolumeLength, 0xFF);
  std::fill(Volume.begin(), Volume.begin() + 0x48, 0);
  PutGuid(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid), gEfiFirmwareFileSystem2Guid);
  Put(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength), kVolumeLength, 8);
  Put(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature), EFI_FVH_SIGNATURE, 4);
  Put(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes), EFI_FVB2_ERASE_POLARITY, 4);
  Put(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength), 0x48, 2);
  Put(Volume, offsetof(EFI_FIRMWARE_VOLUME_HEADER, ExtHeaderOffset), kExt, 2);
  Volume[offsetof(EFI_FIRMWARE_VOLUME_HEADER, Revision)] = EFI_FVH_REVISION;
  // The block map has one entry, 1 block of 0x200 bytes. The zeros left at 0x40 to 0x47 end the
  // map, which is why the header length is 0x48.
  Put(Volume, 0x38, 1, 4);
  Put(Volume, 0x3C, kVolumeLength, 4);
  FixHeaderChecksum(Volume);
  // Extension header: name, size 28, one used-size entry.
  Put(Volume, kExt, 0x12345678, 8);
  Put(Volume, kExt + 8, 0, 8);
  // 28 is the 20-byte fixed part plus one 8-byte entry, itself a 4-byte entry header and a 4-byte
  // used size.
  Put(Volume, kExt + 16, 28, 4);
  Put(Volume, kExt + 20, 8, 2);
  Put(Volume, kExt + 22, EFI_FV_EXT_TYPE_USED_SIZE_TYPE, 2);
  // The used size counts from the start of the volume to the end of the file: 0x68 + 0x48 = 0xB0.
  Put(Volume, kExt + 24, kFile + kFileSize, 4);
  Put(Volume, kExt + 28, 0xFFFFFFFF, 4);  // the alignment gap stays erased
  // The file: valid under erase polarity 1 (state bits stored inverted).
  Put(Volume, kFile, 0xAB, 8);
  Put(Volume, kFile + 8, 0, 8);
  Volume[kFile + 0x12] = EFI_FV_FILETYPE_FREEFORM;
  Volume[kFile + 0x13] = 0;
  // The size field is 3 bytes wide; the next byte, at 0x17, is the state.
  Put(Volume, kFile + 0x14, kFileSize, 3);
  Volume[kFile + 0x17] = uint8_t(~(EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID));
  // A raw section of 8 bytes.
  Put(Volume, kSections, 8, 3);
  Volume[kSections + 3] = EFI_SECTION_RAW;
  Put(Volume, kSections + 4, 0x11111111, 4);
  // A GUID-defined section of 28 bytes whose data (from 24) is a raw section of 4 bytes.
  const uint64_t Guided = kSections + 8;
  Put(Volume, Guided, 28, 3);
  Volume[Guided + 3] = EFI_SECTION_GUID_DEFINED;
  Put(Volume, Guided + 4, 0x77, 8);
  Put(Volume, Guided + 12, 0, 8);
  // The data offset counts from the section's start: 4 bytes of common header, 16 of GUID, 2 for
  // this field and 2 for the attributes.
  Put(Volume, Guided + 20, 24, 2);
  Put(Volume, Guided + 22, EFI_GUIDED_SECTION_AUTH_STATUS_VALID, 2);
  // A size of 4 covers only the section header, so the inner section is valid but has no data.
  Put(Volume, Guided + 24, 4, 3);
  Volume[Guided + 27] = EFI_SECTION_RAW;
  // A raw section of 10 bytes, then two bytes of padding to the file's end.
  Put(Volume, Guided + 28, 10, 3);
  Volume[Guided + 31] = EFI_SECTION_RAW;
  // These 8 bytes are the section's 6 data bytes and the 2 padding bytes, ending exactly at the
  // file's end, 0xB0.
  Put(Volume, Guided + 32, 0, 8);
  // Runs last because the sum covers the file header's type, attributes and size.
  FixFileChecksums(Volume, kFile);
  return Volume;
}

TEST(VolumeHeaders, ReadsTheHeaderTheExtensionAndTheUsedSize) {
  const Bytes Volume = MakeVolume();
  EFI_FIRMWARE_VOLUME_HEADER Header;
  ASSERT_EQ(FvReadVolumeHeader(Volume.data(), Volume.size(), &Header), EFI_SUCCESS);
  EXPECT_EQ(Header.FvLength, kVolumeLength);
  // The stored checksum is part of the sum, so a correct header adds up to 0.
  EXPECT_EQ(FvHeaderSum(Volume.data(), Header.HeaderLength), 0);
  EXPECT_FALSE(FvIsFfs3(&Header));
  EXPECT_EQ(FvEraseByte(&Header), 0xFF);
  EFI_FIRMWARE_VOLUME_EXT_HEADER Ext;
  BYTE_RANGE Range;
  ASSERT_EQ(FvReadExtHeader(Volume.data(), Header.FvLength, Header.ExtHeaderOffset, &Ext, &Range), EFI_SUCCESS);
  EXPECT_EQ(Range.Offset, kExt);
  EXPECT_EQ(Range.Size, 28u);
  EXPECT_EQ(Ext.FvName.Data1, 0x12345678u);
  EXPECT_EQ(FvFirstFileOffset(&Header, &Range), kFile);
  // Without an extension header the first file is expected right behind the volume header.
  EXPECT_EQ(FvFirstFileOffset(&Header, nullptr), 0x48u);
  UINT32 Used = 0;
  BYTE_RANGE Bad;
  ASSERT_EQ(FvReadUsedSize(Volume.data(), Range, &Used, &Bad), EFI_SUCCESS);
  EXPECT_EQ(Used, kFile + kFileSize);
}

TEST(VolumeHeaders, DamagedHeadersGiveTheirStatus) {
  struct Case {
    const char *Name;
    std::function<void(Bytes &)> Damage;
    EFI_STATUS Header;
    EFI_STATUS Ext;
    EFI_STATUS UsedSize;
    BYTE_RANGE Bad;
  };
  // Statuses behind the first failing step are never compared, so 0 fills them. The limits are
  // missed by one where possible: 0x3F bytes for a 0x40-byte header, 19 bytes left for a 20-byte
  // fixed part. The 12-byte entry at kExt + 20 would end at kExt + 32, past the extension header's
  // end at kExt + 28.
  const Case Cases[] = {
      {"cut inside the header", [](Bytes &V) { V.resize(0x3F); }, EFI_BUFFER_TOO_SMALL, 0, 0, {}},
      {"no signature", [](Bytes &V) { V[0x28] = 'X'; }, EFI_NOT_FOUND, 0, 0, {}},
      {"extension header past the volume",
       [](Bytes &V) { Put(V, 0x34, kVolumeLength - 19, 2); },
       EFI_SUCCESS,
       EFI_BUFFER_TOO_SMALL,
       0,
       {}},
      {"extension size below its fixed part",
       [](Bytes &V) { Put(V, kExt + 16, 19, 4); },
       EFI_SUCCESS,
       EFI_VOLUME_CORRUPTED,
       0,
       {}},
      {"extension size past the volume",
       [](Bytes &V) { Put(V, kExt + 16, 0xFFFFFFFF, 4); },
       EFI_SUCCESS,
       EFI_VOLUME_CORRUPTED,
       0,
       {}},
      {"entry smaller than its header",
       [](Bytes &V) { Put(V, kExt + 20, 3, 2); },
       EFI_SUCCESS,
       EFI_SUCCESS,
       EFI_VOLUME_CORRUPTED,
       {kExt + 20, 3}},
      {"entry past the extension header",
       [](Bytes &V) { Put(V, kExt + 20, 12, 2); },
       EFI_SUCCESS,
       EFI_SUCCESS,
       EFI_VOLUME_CORRUPTED,
       {kExt + 20, 12}},
      {"entry of another type",
       [](Bytes &V) { Put(V, kExt + 22, EFI_FV_EXT_TYPE_OEM_TYPE, 2); },
       EFI_SUCCESS,
       EFI_SUCCESS,
       EFI_NOT_FOUND,
       {}},
      {"used-size entry too short for the size",
       [](Bytes &V) {
         Put(V, kExt + 20, 4, 2);
         // The extension header must shrink along with the entry. At 28 bytes, the walk would go
         // on at kExt + 24 and take the used size 0xB0 for the size of another entry, giving
         // EFI_VOLUME_CORRUPTED instead of EFI_NOT_FOUND.
         Put(V, kExt + 16, 24, 4);
       },
       EFI_SUCCESS,
       EFI_SUCCESS,
       EFI_NOT_FOUND,
       {}},
  };
  for (const Case &Each : Cases) {
    Bytes Volume = MakeVolume();
    // The header checksum is left as it was; FvReadVolumeHeader looks only at the length and the
    // signature.
    Each.Damage(Volume);
    EFI_FIRMWARE_VOLUME_HEADER Header;
    ASSERT_EQ(FvReadVolumeHeader(Volume.data(), Volume.size(), &Header), Each.Header) << Each.Name;
    if (Each.Header != EFI_SUCCESS) {
      continue;
    }
    EFI_FIRMWARE_VOLUME_EXT_HEADER Ext;
    BYTE_RANGE Range;
    ASSERT_EQ(FvReadExtHeader(Volume.data(), Header.FvLength, Header.ExtHeaderOffset, &Ext, &Range), Each.Ext)
        << Each.Name;
    if (Each.Ext != EFI_SUCCESS) {
      continue;
    }
    UINT32 Used = 0;
    // FvReadUsedSize writes Bad only for a corrupted entry, so it starts zeroed to compare equal
    // in the other cases.
    BYTE_RANGE Bad = {};
    EXPECT_EQ(FvReadUsedSize(Volume.data(), Range, &Used, &Bad), Each.UsedSize) << Each.Name;
    EXPECT_EQ(Bad.Offset, Each.Bad.Offset) << Each.Name;
    EXPECT_EQ(Bad.Size, Each.Bad.Size) << Each.Name;
  }
}

TEST(VolumeHeaders, TheLastOfTwoUsedSizesCounts) {
  Bytes Volume = MakeVolume();
  // 36 is 20 + 8 + 8, room for a second entry at kExt + 28. That entry covers the gap and the
  // first 4 bytes of the file, which does not matter here since no file is read.
  Put(Volume, kExt + 16, 36, 4);
  Put(Volume, kExt + 28, 8, 2);
  Put(Volume, kExt + 30, EFI_FV_EXT_TYPE_USED_SIZE_TYPE, 2);
  Put(Volume, kExt + 32, 0x180, 4);
  UINT32 Used = 0;
  BYTE_RANGE Bad;
  ASSERT_EQ(FvReadUsedSize(Volume.data(), {kExt, 36}, &Used, &Bad), EFI_SUCCESS);
  // The walk stores 0xB0 from the first entry and then overwrites it with 0x180.
  EXPECT_EQ(Used, 0x180u);
}

TEST(FfsFiles, ReadsTheFileItsStateAndItsChecksums) {
  const Bytes Volume = MakeVolume();
  FFS_FILE_ENTRY File;
  ASSERT_EQ(FfsReadFile(Volume.data(), kVolumeLength, kFile, &File), EFI_SUCCESS);
  EXPECT_EQ(File.Header.Type, EFI_FV_FILETYPE_FREEFORM);
  EXPECT_FALSE(File.Large);
  EXPECT_EQ(File.HeaderSize, 24u);
  EXPECT_EQ(File.Size, kFileSize);
  EXPECT_EQ(File.Data.Offset, kSections);
  EXPECT_EQ(File.Data.Size, kFileSize - 24);
  EXPECT_EQ(FfsFileState(File.Header.State, TRUE), EFI_FILE_DATA_VALID);
  EXPECT_TRUE(FfsHeaderChecksumValid(Volume.data(), &File));
  // Without FFS_ATTRIB_CHECKSUM the expected value is the fixed one that FixFileChecksums stored.
  EXPECT_EQ(FfsExpectedFileChecksum(Volume.data(), &File), File.Header.IntegrityCheck.Checksum.File);
  // Behind it the volume is erased: the state of free space is 0.
  FFS_FILE_ENTRY Free;
  const uint64_t Next = AlignUp64(kFile + File.Size, 8);
  // The bytes at 0xB0 are all 0xFF, so no valid size can be read. The header is still filled in,
  // and its state is what tells free space from a damaged file.
  EXPECT_EQ(FfsReadFile(Volume.data(), kVolumeLength, Next, &Free), EFI_VOLUME_CORRUPTED);
  EXPECT_EQ(FfsFileState(Free.Header.State, TRUE), 0);
  // Only 23 bytes remain, one fewer than a file header, which counts as the end of the walk and
  // not as damage.
  EXPECT_EQ(FfsReadFile(Volume.data(), kVolumeLength, kVolumeLength - 23, &Free), EFI_NOT_FOUND);
}

TEST(FfsFiles, StatesChecksumsAndAlignments) {
  struct StateCase {
    UINT8 Stored;
    BOOLEAN Polarity;
    UINT8 State;
  };
  // The state is the highest bit set once the polarity is undone: 0x17 has bits 0, 1, 2 and 4 and
  // gives 0x10, and 0xF0 under polarity 1 becomes 0x0F and gives 0x08.
  const StateCase States[] = {{0x00, FALSE, 0},
                              {0xFF, TRUE, 0},
                              {0x07, FALSE, EFI_FILE_DATA_VALID},
                              {0x17, FALSE, EFI_FILE_DELETED},
                              {uint8_t(~0x0F), TRUE, EFI_FILE_MARKED_FOR_UPDATE},
                              {0x41, FALSE, 0x40}};
  for (const StateCase &Case : States) {
    EXPECT_EQ(FfsFileState(Case.Stored, Case.Polarity), Case.State) << int(Case.Stored);
  }
  struct AlignmentCase {
    UINT8 Attributes;
    UINT32 Shift;
  };
  // The bits in 0x38 form a number that selects the shift on an uneven scale: 1 gives 4, 5 gives
  // 12, 7 gives 16. With 0x02 set a higher scale applies, where 0 gives 17 and 7 gives 24.
  const AlignmentCase Alignments[] = {{0x00, 0}, {0x08, 4}, {0x38, 16}, {0x02, 17}, {0x3A, 24}, {0x28, 12}};
  for (const AlignmentCase &Case : Alignments) {
    EXPECT_EQ(FfsDataAlignmentShift(Case.Attributes), Case.Shift) << int(Case.Attributes);
  }
  Bytes Volume = MakeVolume();
  // Setting the attribute after the checksums were made does two things: the header no longer sums
  // to 0, and the file checksum now has to be computed from the data.
  Volume[kFile + 0x13] = FFS_ATTRIB_CHECKSUM;
  FFS_FILE_ENTRY File;
  ASSERT_EQ(FfsReadFile(Volume.data(), kVolumeLength, kFile, &File), EFI_SUCCESS);
  EXPECT_FALSE(FfsHeaderChecksumValid(Volume.data(), &File));
  uint8_t DataSum = 0;
  // The sum starts behind the 24-byte header and includes the padding up to the file's end.
  for (uint64_t Index = kSections; Index < kFile + kFileSize; Index++) {
    DataSum = uint8_t(DataSum + Volume[Index]);
  }
  EXPECT_EQ(FfsExpectedFileChecksum(Volume.data(), &File), uint8_t(-DataSum));
}

TEST(FfsFiles, DamagedSizesGiveTheirStatus) {
  struct Case {
    const char *Name;
    std::function<void(Bytes &)> Damage;
    uint64_t Length;
    EFI_STATUS Status;
    UINT64 Size;
  };
  // 0x68 + 0x199 is 0x201, one byte past the volume. A large header needs 32 bytes, so a length of
  // kFile + 30 cuts it short, and the reported size is then 0 and not the 72 in the 3-byte field.
  const Case Cases[] = {
      {"size 0", [](Bytes &V) { Put(V, kFile + 0x14, 0, 3); }, kVolumeLength, EFI_VOLUME_CORRUPTED, 0},
      {"size below the header", [](Bytes &V) { Put(V, kFile + 0x14, 23, 3); }, kVolumeLength, EFI_VOLUME_CORRUPTED, 23},
      {"size past the volume", [](Bytes &V) { Put(V, kFile + 0x14, 0x199, 3); }, kVolumeLength, EFI_VOLUME_CORRUPTED,
       0x199},
      {"large header past the volume", [](Bytes &V) { V[kFile + 0x13] = FFS_ATTRIB_LARGE_FILE; }, kFile + 30,
       EFI_BUFFER_TOO_SMALL, 0},
      {"large size of 2^64 - 1",
       [](Bytes &V) {
         V[kFile + 0x13] = FFS_ATTRIB_LARGE_FILE;
         // Added to the file's offset this size wraps to 0x67, which lies inside the volume, so
         // the bounds check must not rely on the plain sum.
         Put(V, kFile + 24, ~0ull, 8);
       },
       kVolumeLength, EFI_VOLUME_CORRUPTED, ~0ull},
  };
  for (const Case &Each : Cases) {
    Bytes Volume = MakeVolume();
    Each.Damage(Volume);
    FFS_FILE_ENTRY File;
    EXPECT_EQ(FfsReadFile(Volume.data(), Each.Length, kFile, &File), Each.Status) << Each.Name;
    EXPECT_EQ(File.Size, Each.Size) << Each.Name;
    EXPECT_EQ(File.Header.Type, EFI_FV_FILETYPE_FREEFORM) << Each.Name;  // the header is read all the same
  }
  // A large file reads its size from the second header.
  Bytes Volume = MakeVolume();
  Volume[kFile + 0x13] = FFS_ATTRIB_LARGE_FILE;
  // 0x100 ends the file at 0x168, inside the volume, while the 3-byte field still says 72. The
  // second header overwrites the first section, which this check does not read.
  Put(Volume, kFile + 24, 0x100, 8);
  FFS_FILE_ENTRY File;
  ASSERT_EQ(FfsReadFile(Volume.data(), kVolumeLength, kFile, &File), EFI_SUCCESS);
  EXPECT_TRUE(File.Large);
  EXPECT_EQ(File.HeaderSize, 32u);
  EXPECT_EQ(File.Data.Offset, kFile + 32);
}

TEST(FfsSections, WalksTheSectionsOfAFileAndIntoAGuidedOne) {
  const Bytes Volume = MakeVolume();
  const UINT8 *Area = Volume.data() + kSections;
  const uint64_t AreaSize = kFileSize - 24;
  FFS_SECTION_ENTRY Section;
  std::vector<uint64_t> Sizes;
  uint64_t Offset = 0;
  // Section offsets count from Area, not from the volume. The walk visits 0, 8 and 36 and stops
  // when the reader returns anything but success.
  for (; FfsReadSection(Area, AreaSize, Offset, &Section) == EFI_SUCCESS; Offset = FfsNextSectionOffset(&Section)) {
    Sizes.push_back(Section.Size);
    if (Section.Type == EFI_SECTION_GUID_DEFINED) {
      FFS_GUIDED_SECTION_FIELDS Fields;
      ASSERT_EQ(FfsReadGuidedSection(Area, &Section, &Fields), EFI_SUCCESS);
      EXPECT_EQ(Fields.DataOffset, 24);
      EXPECT_EQ(Fields.Attributes, EFI_GUIDED_SECTION_AUTH_STATUS_VALID);
      FFS_SECTION_ENTRY Inner;
      // The inner area is what remains of the guided section behind its data offset, 28 - 24 = 4
      // bytes, and the walk starts again at offset 0 in it.
      ASSERT_EQ(FfsReadSection(Area + Section.Offset + Fields.DataOffset, Section.Size - Fields.DataOffset, 0, &Inner),
                EFI_SUCCESS);
      EXPECT_EQ(Inner.Type, EFI_SECTION_RAW);
      EXPECT_EQ(Inner.Data.Size, 0u);
    }
  }
  EXPECT_EQ(Sizes, (std::vector<uint64_t>{8, 28, 10}));
  EXPECT_EQ(Offset, 48u);  // the last section ends at 46; the next would start 4-byte aligned
  // The area is 48 bytes, so aligning 46 up steps over the padding and lands exactly on the end.
  EXPECT_EQ(FfsReadSection(Area, AreaSize, Offset, &Section), EFI_NOT_FOUND);
}

TEST(FfsSections, DamagedSectionsGiveTheirStatus) {
  struct Case {
    const char *Name;
    Bytes Area;
    EFI_STATUS Status;
    BOOLEAN Large;
    UINT64 Size;
  };
  // A 3-byte size of 0xFFFFFF means that the real size is in the next 4 bytes, making the header 8
  // bytes long. A declared 7 is therefore too small and 8 is an empty section.
  const Case Cases[] = {
      {"no room for a header", {1, 0, 0}, EFI_NOT_FOUND, FALSE, 0},
      {"size 0", {0, 0, 0, EFI_SECTION_RAW, 9, 9}, EFI_VOLUME_CORRUPTED, FALSE, 0},
      {"size past the area", {8, 0, 0, EFI_SECTION_RAW, 9, 9}, EFI_VOLUME_CORRUPTED, FALSE, 8},
      {"large header cut short", {0xFF, 0xFF, 0xFF, EFI_SECTION_RAW, 8, 0}, EFI_BUFFER_TOO_SMALL, TRUE, 0xFFFFFF},
      {"large size below its header", {0xFF, 0xFF, 0xFF, EFI_SECTION_RAW, 7, 0, 0, 0}, EFI_VOLUME_CORRUPTED, TRUE, 7},
      {"large size of 2^32 - 1",
       {0xFF, 0xFF, 0xFF, EFI_SECTION_RAW, 0xFF, 0xFF, 0xFF, 0xFF},
       EFI_VOLUME_CORRUPTED,
       TRUE,
       0xFFFFFFFF},
      {"large section that fits", {0xFF, 0xFF, 0xFF, EFI_SECTION_RAW, 8, 0, 0, 0}, EFI_SUCCESS, TRUE, 8},
  };
  for (const Case &Each : Cases) {
    FFS_SECTION_ENTRY Section;
    // Large and Size are compared after failures too, so the reader has to give them defined
    // values whatever its status.
    EXPECT_EQ(FfsReadSection(Each.Area.data(), Each.Area.size(), 0, &Section), Each.Status) << Each.Name;
    EXPECT_EQ(Section.Large, Each.Large) << Each.Name;
    EXPECT_EQ(Section.Size, Each.Size) << Each.Name;
  }
  // Encapsulation fields must lie inside their section.
  const Bytes Short = {23, 0, 0, EFI_SECTION_GUID_DEFINED};
  Bytes Area = Short;
  // The area holds all 24 bytes the guided fields need but the section claims only 23, so the
  // check must use the section's size and not the area's.
  Area.resize(24, 0);
  FFS_SECTION_ENTRY Section;
  ASSERT_EQ(FfsReadSection(Area.data(), Area.size(), 0, &Section), EFI_SUCCESS);
  FFS_GUIDED_SECTION_FIELDS Guided;
  EXPECT_EQ(FfsReadGuidedSection(Area.data(), &Section, &Guided), EFI_BUFFER_TOO_SMALL);
  // The compression fields end at byte 9: a 4-byte header, a 4-byte length and a 1-byte type. The
  // section claims 8 although the ninth byte is there.
  Area = {8, 0, 0, EFI_SECTION_COMPRESSION, 0, 0, 0, 0, 0};
  ASSERT_EQ(FfsReadSection(Area.data(), Area.size(), 0, &Section), EFI_SUCCESS);
  FFS_COMPRESSION_SECTION_FIELDS Compression;
  EXPECT_EQ(FfsReadCompressionSection(Area.data(), &Section, &Compression), EFI_BUFFER_TOO_SMALL);
  // Raising the size to 9 takes in the type byte and leaves the section type at offset 3
  // untouched.
  Put(Area, 0, 9, 3);
  ASSERT_EQ(FfsReadSection(Area.data(), Area.size(), 0, &Section), EFI_SUCCESS);
  EXPECT_EQ(FfsReadCompressionSection(Area.data(), &Section, &Compression), EFI_SUCCESS);
  EXPECT_EQ(Compression.CompressionType, EFI_NOT_COMPRESSED);
}

}  // namespace
