// Test helper: a scratch folder for description files and their inputs, and one call that
// parses, packs and reads back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "library/testing/TestSupport.h"
#include "tools/fv/FvBuilder.h"
#include "tools/fv/FvReader.h"
#include "tools/fv/TestPeImage.h"

namespace kapu::tools::testing {

// GoogleTest creates a new fixture object for each test, so each one gets its own folder and a
// full set of inputs.
class FvFixture : public ::testing::Test {
 public:
  // Public because the checks call it through an FvFixture reference, which protected access would
  // not allow.
  Bytes Read(const std::string &Name) {
    Bytes Data;
    std::string Error;
    EXPECT_TRUE(ReadFileBytes(mFolder + "/" + Name, Data, Error)) << Error;
    return Data;
  }

 protected:
  void SetUp() override {
    mFolder = testsupport::MakeTempFolder("fv-test");
    // Stops before the writes below, which would otherwise use paths directly under the root.
    ASSERT_FALSE(mFolder.empty());
    Write("peim.efi", MakeTestPeImage());
    TestPeLayout Big;
    Big.SectionAlignment = 0x10000;
    Write("peim64k.efi", MakeTestPeImage(Big));
    TestPeLayout Small;
    Small.SectionAlignment = 0x200;
    Write("peim512.efi", MakeTestPeImage(Small));
    Write("one.bin", Bytes{0x5A});
    Bytes Large(0x100000);
    for (size_t Index = 0; Index < Large.size(); Index++) {
      // The added Index / 256 makes neighbouring 256-byte blocks differ: byte 0 is 0, byte 256 is
      // 1. Misplaced data is then noticed.
      Large[Index] = uint8_t(Index * 7 + Index / 256);
    }
    Write("large.bin", Large);
    Write("reset.bin", Bytes(0x1000, 0x90));
  }
  void TearDown() override { std::filesystem::remove_all(mFolder); }

  void Write(const std::string &Name, const Bytes &Data) {
    std::string Error;
    ASSERT_TRUE(WriteFileBytes(mFolder + "/" + Name, Data, Error)) << Error;
  }
  // Parses and builds Text; returns false with Error on refusal.
  bool Pack(const std::string &Text, FvBuildResult &Result, std::string &Error, const std::string &Volume = "") {
    FvDescription Description;
    // Building starts only if parsing succeeded; "test.fvd" is the name that appears in messages.
    return ParseFvDescription(Text, "test.fvd", mFolder, {}, Description, Error) &&
           BuildFvOutput(Description, Volume, Result, Error);
  }

  std::string mFolder;
};

}  // namespace kapu::tools::testing
