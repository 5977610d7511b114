// Host tests of the configuration store: database images made by kapu-token-db's own library
// from a small manifest that holds every storage type, both phases, two interleaved token spaces
// and one SKU, and helpers to take them apart.
//
//   configtest::Images Images = configtest::BuildFixture();   // Images.Pei, Images.Dxe
//   configtest::Working Pei(Images.Pei);                      // Length + ZeroTailSize, zeroed tail
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Guid/PcdDatabase.h"

namespace configtest {

using Bytes = std::vector<uint8_t>;

// The fixture's tokens (system numbers) and ex numbers.
namespace token {
inline constexpr unsigned U8 = 1, U16 = 2, U32 = 3, U64 = 4, Bool = 5, Buffer = 6, String = 7, PeiVariable = 8, Vpd = 9,
                          DefaultStoreId = 10, OtherA = 11, DefaultStoreBuffer = 12, OtherB = 13, VpdBase = 14;
inline constexpr unsigned PeiCount = 14, PeiNonEx = 9;
inline constexpr unsigned D8 = 15, DxeVariable16 = 16, DxeVariableBuffer = 17, ReadOnly = 18, DxeString = 19,
                          DxeEx = 20;
inline constexpr unsigned Total = 20, DxeNonEx = 5;
}  // namespace token
inline constexpr unsigned kSku = 5;
// gOther of the fixture; the other space is gKapuTokenSpaceGuid.
inline constexpr EFI_GUID gOtherSpaceGuid = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
inline constexpr EFI_GUID gVendorGuid = {0x8BE4DF61, 0x93CA, 0x11D2, {0xAA, 0x0D, 0x00, 0xE0, 0x98, 0x03, 0x2B, 0x8C}};

struct Images {
  Bytes Pei;
  Bytes Dxe;
};

// The fixture manifest's text, and its images (the test fails when they cannot be built).
std::string FixtureManifest();
Images BuildFixture();
Images BuildImages(const std::string &Manifest);

// A working copy: Length bytes of an image and its zero tail, 8-byte aligned.
struct Working {
  explicit Working(const Bytes &Image);
  std::vector<uint64_t> Storage;
  uint8_t *Data() { return reinterpret_cast<uint8_t *>(Storage.data()); }
  size_t Size;
};

PCD_DATABASE_HEADER HeaderOf(const Bytes &Image);
uint32_t DescriptorOf(const uint8_t *Database, unsigned Entry);
void Put32(Bytes &Image, size_t Offset, uint32_t Value);

}  // namespace configtest
