/*
 * Turns manifest text into PEI and DXE database images for the tests, and reads or patches their
 * bytes. BuildFixture feeds the fixed manifest to BuildImages, and a test then wraps one image in
 * a Working copy or edits the image with Put32. HeaderOf supplies the lengths that size the copy,
 * and DescriptorOf reads from raw database memory such as Working::Data().
 */
#include "config-store/testing/ConfigStoreFixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tools/token-db/TokenDatabase.h"

namespace configtest {

// The column before the last holds the system numbers 1 to 20, which the constants in
// configtest::token repeat; change both together. A last column such as 5=0x34 is the value under
// SKU 5.
std::string FixtureManifest() {
  return R"(space gSpace A1AFF049-FDEB-442A-B320-13AB4CB72BBC
space gOther 11111111-2222-3333-4444-555555555555
guid gVendor 8BE4DF61-93CA-11D2-AA0D-00E098032B8C
sku 5 Small
token PcdU8        gSpace -       pei uint8  data 0x12 - 1 5=0x34
token PcdU16       gSpace -       pei uint16 data 0x1234 - 2 -
token PcdU32       gSpace -       pei uint32 data 0 - 3 -
token PcdU64       gSpace -       pei uint64 data 0x1122334455667788 - 4 -
token PcdBool      gSpace -       pei bool   data TRUE - 5 -
token PcdBuffer    gSpace -       pei ptr    data "abc" 8 6 5="wxyz"
token PcdString    gSpace -       pei ptr    string "hello" 16 7 -
token PcdPeiVar    gSpace -       pei uint32 variable:PeiVar:gVendor:4 7 - 8 -
token PcdVpd       gSpace -       pei uint32 vpd:0x10 0 - 9 -
token PcdDefaultStoreId gSpace 0x30004 pei uint16 data 0 - 10 -
token PcdOtherA    gOther 0x1     pei uint8  data 0xA1 - 11 -
token PcdDefaultStoreBuffer gSpace 0x30005 pei ptr data {0} 128 12 -
token PcdOtherB    gOther 0x2     pei uint32 data 0xB2 - 13 -
token PcdVpdBase   gSpace 0x30006 pei uint64 data 0 - 14 -
token PcdD8        gSpace -       dxe uint8  data 1 - 15 5=2
token PcdDVar16    gSpace -       dxe uint16 variable:DxeVar:gVendor:0:attributes=0x3 5 - 16 -
token PcdDVarBuf   gSpace -       dxe ptr    variable:DxeVar:gVendor:2 "ab" 6 17 -
token PcdDReadOnly gSpace -       dxe uint8  variable:RoVar:gVendor:0:ro 1 - 18 -
token PcdDString   gSpace -       dxe ptr    string "s" 4 19 -
token PcdDEx       gOther 0x3     dxe uint16 data 0xD3 - 20 -
)";
}

Images BuildImages(const std::string &Text) {
  kapu::tokens::Manifest Manifest;
  kapu::tokens::Images Built;
  std::string Error;
  Images Result;
  if (!kapu::tokens::ParseManifest(Text, "fixture.txt", Manifest, Error) ||
      !kapu::tokens::BuildImages(Manifest, Built, Error)) {
    // ADD_FAILURE marks the test failed without stopping it, so the caller goes on with two empty
    // images.
    ADD_FAILURE() << Error;
    return Result;
  }
  Result.Pei = Built.Pei;
  Result.Dxe = Built.Dxe;
  return Result;
}

Images BuildFixture() { return BuildImages(FixtureManifest()); }

PCD_DATABASE_HEADER HeaderOf(const Bytes &Image) {
  PCD_DATABASE_HEADER Header{};
  std::memcpy(&Header, Image.data(), sizeof(Header));
  return Header;
}

Working::Working(const Bytes &Image) {
  PCD_DATABASE_HEADER Header = HeaderOf(Image);
  // Bytes past Length, such as the SKU delta records, are left out. Storage rounds up to whole
  // 8-byte words: a Size of 13 takes 2 words.
  Size = size_t(Header.Length) + Header.ZeroTailSize;
  Storage.assign((Size + 7) / 8, 0);
  std::memcpy(Data(), Image.data(), Header.Length);
}

uint32_t DescriptorOf(const uint8_t *Database, unsigned Entry) {
  PCD_DATABASE_HEADER Header;
  std::memcpy(&Header, Database, sizeof(Header));
  uint32_t Descriptor;
  // Entry counts from 0, four bytes each: with the table at offset 80, entry 2 is read at 88.
  std::memcpy(&Descriptor, Database + Header.TokenTableOffset + 4 * Entry, 4);
  return Descriptor;
}

// The image is not grown, so Offset + 4 must lie within it.
void Put32(Bytes &Image, size_t Offset, uint32_t Value) { std::memcpy(Image.data() + Offset, &Value, 4); }

}  // namespace configtest
