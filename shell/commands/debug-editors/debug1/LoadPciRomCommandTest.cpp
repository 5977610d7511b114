// loadpcirom through the runner with kapu-host's image loader: option ROMs built here around a
// real driver image, plain and compressed, beside legacy images and damaged headers.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "library/testing/TestSupport.h"
#include "platform/host/loader/HostLoader.h"
#include "platform/host/services/decompress/UefiDecompress.h"
#include "platform/host/traps/HostTraps.h"
#include "shell/commands/debug-editors/compress/UefiCompress.h"
#include "shell/commands/script-files-config-network/level2/FileCommandsTestSupport.h"
#include "tools/option-rom/OptionRomWriter.h"

namespace filecommandstest {
namespace {

using Bytes = std::vector<uint8_t>;

using kapu::tools::RomImage;

// Each test writes ROM files to the test volume, runs command lines through Check and compares the
// printed text and the shell status. The fixture supplies what the command needs from the
// platform: the image loader, the debug-port traps and the decompress protocol. The expected text
// separates a corrupt image, which is reported by number, from one that is passed over silently.
Bytes Rom(const std::vector<RomImage> &Images) { return kapu::tools::WriteOptionRom(Images); }

Bytes Compressed(const Bytes &Data) {
  UINT32 Size = 0;
  // With no output buffer this call only yields the size; the second one fills the buffer.
  CompressBuffer(Data.data(), (UINT32)Data.size(), nullptr, &Size);
  Bytes Out(Size);
  CompressBuffer(Data.data(), (UINT32)Data.size(), Out.data(), &Size);
  return Out;
}

class LoadPciRomCommandTest : public FileCommandsTest {
 protected:
  void SetUp() override {
    FileCommandsTest::SetUp();
    std::filesystem::path Source;
    KAPU_NEED_IMAGE(Source, "HostTrapsDriver.efi");
    std::ifstream In(Source, std::ios::binary);
    Driver.assign(std::istreambuf_iterator<char>(In), {});
    kapuhost::TrapsInstall({.DebugConsolePresent = true});  // the driver writes to the debug port
    kapuhost::ImageServicesInstall(gST);
    // The images' parent, as the Shell image is when it runs.
    SavedImageHandle = gImageHandle;
    gImageHandle = kapuhost::PlatformImageHandle();
    ASSERT_EQ(gBS->InstallProtocolInterface(&DecompressHandle, &gEfiDecompressProtocolGuid, EFI_NATIVE_INTERFACE,
                                            kapuhost::decompress::Protocol()),
              EFI_SUCCESS);
    // Set after the last step, so TearDown undoes the services only when the whole setup
    // succeeded.
    Installed = true;
  }
  void TearDown() override {
    if (Installed) {
      // The protocol goes first, while the services it was installed through are still up.
      gBS->UninstallProtocolInterface(DecompressHandle, &gEfiDecompressProtocolGuid, kapuhost::decompress::Protocol());
      gImageHandle = SavedImageHandle;
      kapuhost::ImageServicesShutdown();
      kapuhost::TrapsUninstall();
    }
    FileCommandsTest::TearDown();
  }
  // The string is built from a range, so zero bytes inside the ROM do not cut it short.
  void WriteRom(const char *Name, const Bytes &Data) { Bed.WriteHostFile(Name, std::string(Data.begin(), Data.end())); }
  Bytes Driver;
  EFI_HANDLE DecompressHandle = nullptr;
  EFI_HANDLE SavedImageHandle = nullptr;
  bool Installed = false;
};

TEST_F(LoadPciRomCommandTest, LoadsTheDriversAmongTheImages) {
  // A legacy image first: skipped without a word; the driver after it is image 1.
  WriteRom("rom.bin", Rom({RomImage::LegacyImage(100), RomImage::EfiImage(Driver)}));
  WriteRom("packed.bin", Rom({RomImage::EfiImage(Compressed(Driver), 1)}));
  // The first line omits -nc and so covers the connect pass too; the second leaves it out.
  Check({{u"loadpcirom rom.bin", "Image 'FS0:\\rom.bin' load result: Success\r\n", u"0x0"},
         {u"loadpcirom -nc packed.bin", "Image 'FS0:\\packed.bin' load result: Success\r\n", u"0x0"}});
}

TEST_F(LoadPciRomCommandTest, DamagedAndForeignImagesEndCleanly) {
  Bytes NoSignature = Rom({RomImage::EfiImage(Driver)});
  // Breaks the first byte of the 0x55 0xAA signature.
  NoSignature[0] = 0;
  WriteRom("bad.bin", NoSignature);
  // An unsupported compression type is skipped without the corrupt message, but leaves no driver
  // started.
  WriteRom("type2.bin", Rom({RomImage::EfiImage(Driver, 2)}));
  RomImage ZeroLength = RomImage::EfiImage(Driver);
  ZeroLength.ZeroLength = true;
  WriteRom("zero.bin", Rom({ZeroLength}));
  // The signature is right, but four bytes cannot hold the rest of the header.
  WriteRom("short.bin", Bytes{0x55, 0xAA, 0x01, 0x00});
  // The ROMs that were read end with status 0x0 although nothing was loaded, as the load result is
  // only text. The last two lines fail earlier, at opening the file and at counting the arguments,
  // and so return an error.
  Check({
      {u"loadpcirom -nc bad.bin",
       "loadpcirom: File 'FS0:\\bad.bin' Image 0 is corrupt.\r\nImage 'FS0:\\bad.bin' load result: Not Found\r\n",
       u"0x0"},
      {u"loadpcirom -nc type2.bin", "Image 'FS0:\\type2.bin' load result: Not Found\r\n", u"0x0"},
      {u"loadpcirom -nc zero.bin",
       "loadpcirom: File 'FS0:\\zero.bin' Image 0 is corrupt.\r\nImage 'FS0:\\zero.bin' load result: Not Found\r\n",
       u"0x0"},
      {u"loadpcirom -nc short.bin",
       "loadpcirom: File 'FS0:\\short.bin' Image 0 is corrupt.\r\nImage 'FS0:\\short.bin' load result: Not Found\r\n",
       u"0x0"},
      {u"loadpcirom nosuch.bin", "loadpcirom: Cannot open file - 'nosuch.bin'\r\n", u"0xF"},
      {u"loadpcirom", "loadpcirom: Too few arguments.\r\n", u"0x2"},
  });
}

}  // namespace
}  // namespace filecommandstest
