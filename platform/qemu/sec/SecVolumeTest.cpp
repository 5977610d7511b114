// The SEC stand-in's volume check and PEI-core search, on volumes made by the packer and on
// damaged copies of them.
#include "Pi/PiFirmwareFile.h"
#include "platform/qemu/sec/SecVolume.h"
#include "tools/fv/FvTestFixture.h"

namespace {

using kapu::tools::Bytes;

// Both files carry the same image, so only the file type can lead the search to the right one. The
// 64K size leaves free space behind them for the used-size test.
constexpr const char *kVolume =
    "volume MAIN\n"
    "  fv-name 0C8E4D5B-7A21-4F63-9B0E-5D1A6C3F2E48\n"
    "  size 64K\n"
    "  base 0x820000\n"
    "  file peim 6F0B3C1A-52D4-4B8E-A1C7-3E9D24F05B61 peim.efi\n"
    "    requires true\n"
    "  file pei-core 52C05B14-0B98-496C-BC3B-04B50211D680 peim.efi\n";

class SecVolumeTest : public kapu::tools::testing::FvFixture {
 protected:
  Bytes Build(const std::string &Text) {
    kapu::tools::FvBuildResult Result;
    std::string Error;
    // A packing failure is reported here but does not stop the test; the image is returned in
    // either case.
    EXPECT_TRUE(Pack(Text, Result, Error)) << Error;
    return Result.Image;
  }
  // Offset of the first file header of type Type (the packer's leading pad file comes first).
  static size_t FileOffset(const Bytes &Volume, uint8_t Type) {
    // Reads the header length from 0x30 and rounds it up to 8. The raw bytes are used so that the
    // expected offset does not depend on the search being tested.
    size_t Offset = ((Volume[0x30] | (Volume[0x31] << 8)) + 7) & ~size_t(7);
    while (Offset + 24 <= Volume.size() && Volume[Offset + 0x12] != Type) {
      uint32_t Size = Volume[Offset + 0x14] | (Volume[Offset + 0x15] << 8) | (Volume[Offset + 0x16] << 16);
      Offset = (Offset + Size + 7) & ~size_t(7);
    }
    // Without a matching file this is an offset near or past the end, so callers must ask for a
    // type the volume has.
    return Offset;
  }
};

TEST_F(SecVolumeTest, FindsTheCoreImageEntryAndNotTheFirstPeim) {
  Bytes Volume = Build(kVolume);
  UINT64 Stored = 0;
  ASSERT_EQ(qemu::CheckVolumeHeader(Volume.data(), Volume.size(), &Stored), EFI_SUCCESS);
  EXPECT_LE(Stored, Volume.size());
  EFI_PHYSICAL_ADDRESS Entry = 0;
  ASSERT_EQ(qemu::FindPeiCoreEntry(Volume.data(), Volume.size(), &Entry), EFI_SUCCESS);
  size_t Offset = size_t(Entry - EFI_PHYSICAL_ADDRESS(uintptr_t(Volume.data())));
  // The PEIM comes first in the volume, so an entry taken from it would lie below the core's
  // header.
  EXPECT_GT(Offset, FileOffset(Volume, EFI_FV_FILETYPE_PEI_CORE));
  // The test image's entry is .text + 0x10, whose byte is 0xC3 ^ 0x10.
  EXPECT_EQ(Volume[Offset], 0xC3 ^ 0x10);
  // The entry is 0x1010 bytes into the image, .text at 0x1000 plus 0x10, so going back that far
  // reaches the M of its DOS header.
  EXPECT_EQ(Volume[Offset - 0x1010], 'M');
}

TEST_F(SecVolumeTest, UsedSizeLimitsWhatComesFromFlash) {
  Bytes Volume = Build(kVolume);
  UINT64 Stored = 0;
  ASSERT_EQ(qemu::CheckVolumeHeader(Volume.data(), Volume.size(), &Stored), EFI_SUCCESS);
  EXPECT_LT(Stored, Volume.size());
  // Bytes past the used size must equal the erase value, since SEC fills that part of RAM instead
  // of copying it.
  for (size_t Offset = Stored; Offset < Volume.size(); Offset++) {
    ASSERT_EQ(Volume[Offset], 0xFF) << Offset;
  }
  // The header still fits in this space, so it is the missing 8 bytes of used data that give the
  // error.
  EXPECT_EQ(qemu::CheckVolumeHeader(Volume.data(), Stored - 8, &Stored), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(qemu::VolumeEraseByte(Volume.data()), 0xFF);
}

TEST_F(SecVolumeTest, DamagedVolumesGiveAStatus) {
  const Bytes Good = Build(kVolume);
  const size_t Core = FileOffset(Good, EFI_FV_FILETYPE_PEI_CORE);
  // Damage to the signature, or a core that is deleted or of another type, reads as not found;
  // broken sizes and checksums read as corrupted. The size byte 0x7F makes the core at least
  // 0x7F0000 bytes long, far past the 64K volume.
  struct Case {
    const char *Name;
    void (*Damage)(Bytes &, size_t Core);
    EFI_STATUS Expected;
  } Cases[] = {
      {"no signature", [](Bytes &V, size_t) { V[0x28] = 'X'; }, EFI_NOT_FOUND},
      {"header checksum", [](Bytes &V, size_t) { V[0x2C] ^= 0x01; }, EFI_VOLUME_CORRUPTED},
      {"header length past the volume", [](Bytes &V, size_t) { V[0x31] = 0xFF; }, EFI_VOLUME_CORRUPTED},
      {"core file of size 0", [](Bytes &V, size_t C) { V[C + 0x14] = V[C + 0x15] = V[C + 0x16] = 0; },
       EFI_VOLUME_CORRUPTED},
      {"core file past the end", [](Bytes &V, size_t C) { V[C + 0x16] = 0x7F; }, EFI_VOLUME_CORRUPTED},
      {"core file deleted", [](Bytes &V, size_t C) { V[C + 0x17] &= uint8_t(~EFI_FILE_DELETED); }, EFI_NOT_FOUND},
      {"core type changed", [](Bytes &V, size_t C) { V[C + 0x12] = EFI_FV_FILETYPE_FREEFORM; }, EFI_NOT_FOUND},
      {"section size 0", [](Bytes &V, size_t C) { V[C + 24] = V[C + 25] = V[C + 26] = 0; }, EFI_VOLUME_CORRUPTED},
  };
  for (const Case &Each : Cases) {
    // Each case damages its own copy, so the cases do not add up.
    Bytes Volume = Good;
    Each.Damage(Volume, Core);
    EFI_PHYSICAL_ADDRESS Entry = 0;
    // The header cases are caught here too, because the search runs CheckVolumeHeader itself.
    EXPECT_EQ(qemu::FindPeiCoreEntry(Volume.data(), Volume.size(), &Entry), Each.Expected) << Each.Name;
  }
}

TEST_F(SecVolumeTest, ImageWithoutPeHeaderIsALoadError) {
  Bytes Volume = Build(kVolume);
  EFI_PHYSICAL_ADDRESS Entry = 0;
  ASSERT_EQ(qemu::FindPeiCoreEntry(Volume.data(), Volume.size(), &Entry), EFI_SUCCESS);
  // Going back from the entry gives the start of the core's image, so the PEIM's identical copy
  // stays intact.
  size_t Image = size_t(Entry - EFI_PHYSICAL_ADDRESS(uintptr_t(Volume.data()))) - 0x1010;
  Volume[Image + 0x40] = 'Q';  // "PE\0\0" signature
  // The section is still found, so the result is a load error and not EFI_NOT_FOUND.
  EXPECT_EQ(qemu::FindPeiCoreEntry(Volume.data(), Volume.size(), &Entry), EFI_LOAD_ERROR);
}

}  // namespace
