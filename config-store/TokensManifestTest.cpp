// The committed manifest as the build turned it into images: the numbers, widths, defaults and
// storage the PEI modules, BootFront and BoardSettings rely on.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Guid/KapuTokenSpace.h"
#include "Uefi/GlobalVariable.h"
#include "config-store/TokenNumbers.h"
#include "config-store/database/ConfigDatabase.h"
#include "library/memory/MemoryLib.h"

namespace {

// Builds the working copy that the non-image check expects: the first Length bytes of the file
// followed by zeros. The words are 64-bit so that the header and tables start on an 8-byte
// boundary. An unreadable file gives size 0, which PcdCheckDatabase refuses in SetUp.
std::vector<uint64_t> Load(const char *Path, size_t *Size) {
  std::ifstream File(Path, std::ios::binary);
  std::vector<char> Bytes((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
  PCD_DATABASE_HEADER Header{};
  // A file shorter than the header copies nothing and leaves Length at 0, so no header is read
  // past the end of the bytes.
  std::memcpy(&Header, Bytes.data(), Bytes.size() >= sizeof(Header) ? sizeof(Header) : 0);
  *Size = std::max<size_t>(Bytes.size(), size_t(Header.Length) + Header.ZeroTailSize);
  // Rounds up to whole words, so 13 bytes take 2 words, and the zero fill supplies the tail that
  // the file does not hold.
  std::vector<uint64_t> Words((*Size + 7) / 8, 0);
  // Stops at Length because what follows it in the file is not part of the tables and would
  // otherwise land where the zero tail belongs.
  std::memcpy(Words.data(), Bytes.data(), std::min<size_t>(Bytes.size(), Header.Length));
  return Words;
}

class TokensManifest : public ::testing::Test {
 protected:
  void SetUp() override {
    mPeiWords = Load(KAPU_TOKEN_PEI_DB_PATH, &mPeiSize);
    mDxeWords = Load(KAPU_TOKEN_DXE_DB_PATH, &mDxeSize);
    // Base points into the vector, so the vector must keep its storage for as long as the database
    // is used.
    mPei = {reinterpret_cast<UINT8 *>(mPeiWords.data()), mPeiSize, 0, 0};
    // Both bases are 20, the number of PEI tokens, so entry 0 of this database is system token 21
    // and its ex-token map is checked against the same numbering.
    mDxe = {reinterpret_cast<UINT8 *>(mDxeWords.data()), mDxeSize, 20, 20};
    ASSERT_EQ(PcdCheckDatabase(&mPei, FALSE), EFI_SUCCESS);
    ASSERT_EQ(PcdCheckDatabase(&mDxe, FALSE), EFI_SUCCESS);
  }
  std::vector<uint64_t> mPeiWords, mDxeWords;
  size_t mPeiSize = 0, mDxeSize = 0;
  PCD_DATABASE mPei{}, mDxe{};
};

TEST_F(TokensManifest, PeiTokensHaveTheirWidthsAndDefaults) {
  ASSERT_EQ(PcdHeader(&mPei)->LocalTokenCount, 20);
  EXPECT_EQ(PcdHeader(&mPei)->ExTokenCount, 3);
  EXPECT_EQ(KapuToken::PeiTokenCount, 20u);
  // 1-17 with the widths the platform module's sets use; 11 is a spare.
  const EFI_PCD_TYPE kTypes[] = {EFI_PCD_TYPE_16,   EFI_PCD_TYPE_64,   EFI_PCD_TYPE_64,  EFI_PCD_TYPE_BOOL,
                                 EFI_PCD_TYPE_64,   EFI_PCD_TYPE_BOOL, EFI_PCD_TYPE_32,  EFI_PCD_TYPE_BOOL,
                                 EFI_PCD_TYPE_64,   EFI_PCD_TYPE_64,   EFI_PCD_TYPE_32,  EFI_PCD_TYPE_64,
                                 EFI_PCD_TYPE_64,   EFI_PCD_TYPE_64,   EFI_PCD_TYPE_32,  EFI_PCD_TYPE_32,
                                 EFI_PCD_TYPE_BOOL, EFI_PCD_TYPE_16,   EFI_PCD_TYPE_PTR, EFI_PCD_TYPE_64};
  for (unsigned Token = 1; Token <= 20; Token++) {
    // Tokens count from 1 and entries from 0, hence the minus 1 in both lookups.
    EXPECT_EQ(PcdTypeOfDescriptor(PcdDescriptor(&mPei, Token - 1)), kTypes[Token - 1]) << "token " << Token;
  }
  auto Value64 = [&](unsigned Token) {
    UINT64 Value = 0;
    // Copies as many bytes as the token is wide into a zeroed 64-bit value, so on a little-endian
    // machine a 16-bit or 32-bit token reads back without stray upper bytes.
    std::memcpy(&Value, PcdValueAddress(&mPei, Token - 1, 0), PcdTokenSize(&mPei, Token - 1));
    return Value;
  };
  EXPECT_EQ(Value64(KapuToken::PcdPciMmio64Size), 0x800000000ULL);
  EXPECT_EQ(Value64(KapuToken::PcdCpuMaxProcessorCount), 1u);
  EXPECT_EQ(Value64(KapuToken::PcdCpuApInitTimeoutUs), 0u);
  EXPECT_EQ(KapuToken::PcdPropertiesTableEnable, 4u);
  EXPECT_EQ(KapuToken::PcdSetNxForStack, 8u);
  // The three ex tokens take the last numbers of the database: 20 tokens less 3 leaves 17 others,
  // so they run from 18 to 20.
  EXPECT_EQ(PcdLookupExToken(&mPei, &gKapuTokenSpaceGuid, 0x30004), 18u);
  EXPECT_EQ(PcdLookupExToken(&mPei, &gKapuTokenSpaceGuid, 0x30005), 19u);
  EXPECT_EQ(PcdLookupExToken(&mPei, &gKapuTokenSpaceGuid, 0x30006), 20u);
  UINTN Maximum = 0;
  // Entry 18 is token 19, the one pointer token in kTypes.
  PcdGetPointerTokenSize(&mPei, 18, &Maximum);
  EXPECT_LE(Maximum, 16u);  // no default-store HOB
  EFI_PCD_INFO Info{};
  PcdFillTokenInfo(&mPei, KapuToken::PcdSetNxForStack - 1, &Info);
  EXPECT_STREQ(Info.PcdName, "gKapuTokenSpaceGuid.PcdSetNxForStack");
  // The name is a new pool string that belongs to the caller.
  FreeIfSet(Info.PcdName);
}

TEST_F(TokensManifest, DxeTokensFollowThePeiOnes) {
  ASSERT_EQ(PcdHeader(&mDxe)->LocalTokenCount, 16);
  EXPECT_EQ(KapuToken::PcdSetupVideoVerticalResolution, 22u);
  EXPECT_EQ(KapuToken::PcdPlatformBootTimeOut, 24u);
  EXPECT_EQ(KapuToken::PcdSetupVideoHorizontalResolution, 29u);
  EXPECT_EQ(KapuToken::PcdTestKeyUsed, 32u);
  EXPECT_EQ(KapuToken::PcdVideoHorizontalResolution, 35u);
  EXPECT_EQ(KapuToken::PcdVideoVerticalResolution, 36u);
  // Takes a system token number to its entry in the DXE database: token 22 becomes entry 1,
  // because 21 is entry 0.
  auto Entry = [](UINTN Token) { return Token - 21; };
  UINT32 Value = 0;
  std::memcpy(&Value, PcdValueAddress(&mDxe, Entry(22), 0), 4);
  EXPECT_EQ(Value, 600u);
  std::memcpy(&Value, PcdValueAddress(&mDxe, Entry(29), 0), 4);
  EXPECT_EQ(Value, 800u);
  EXPECT_EQ(PcdTypeOfDescriptor(PcdDescriptor(&mDxe, Entry(32))), EFI_PCD_TYPE_BOOL);
  EXPECT_EQ(PcdTypeOfDescriptor(PcdDescriptor(&mDxe, Entry(35))), EFI_PCD_TYPE_32);
  EXPECT_EQ(PcdTypeOfDescriptor(PcdDescriptor(&mDxe, Entry(36))), EFI_PCD_TYPE_32);
  // Token 24: 16 bits of the global variable "Timeout" at offset 0, default 5.
  EXPECT_EQ(PcdTypeOfDescriptor(PcdDescriptor(&mDxe, Entry(24))), EFI_PCD_TYPE_16);
  const CHAR16 *Name = nullptr;
  const EFI_GUID *Vendor = nullptr;
  VOID *Default = nullptr;
  // The three results point into the working copy, so there is nothing to free and they last only
  // as long as mDxeWords.
  const PCD_VARIABLE_HEADER *Variable = PcdVariableRecord(&mDxe, Entry(24), &Name, &Vendor, &Default);
  ASSERT_NE(Variable, nullptr);
  EXPECT_EQ(std::u16string(Name), u"Timeout");
  EXPECT_TRUE(CompareGuid(Vendor, &gEfiGlobalVariableGuid));
  EXPECT_EQ(UnalignedRead16(&Variable->VariableOffset), 0);
  EXPECT_EQ(UnalignedRead16(Default), 5);
}

}  // namespace
