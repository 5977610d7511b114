// Sections inside encapsulations, in-process: compressed sections expanded for ReadSection, the
// dispatcher and the loader; GUID-defined ones opened when they need no processing and answered
// EFI_PROTOCOL_ERROR when what is asked may sit inside one that does; streams that do not expand
// refused. The files are hand-made section streams in a volume packed by tools/fv.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Pi/PiDependency.h"
#include "Pi/PiDxeServices.h"
#include "Pi/PiFirmwareFile.h"
#include "Protocol/FirmwareVolume2.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/fv/HostFv.h"
#include "platform/host/loader/HostLoader.h"
#include "platform/host/loader/TestImageBuilder.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/services/decompress/TestCompressor.h"
#include "platform/host/traps/HostTraps.h"
#include "tools/fv/FvBuilder.h"
#include "tools/fv/FvDescription.h"
#include "tools/fv/FvReader.h"

namespace kapuhost {
namespace {

using Bytes = std::vector<uint8_t>;

// The files of the volume: the last GUID byte tells them apart.
EFI_GUID FileGuid(uint8_t Tag) { return EFI_GUID{0x5A1E0000, 0x7C3B, 0x4E21, {0x9A, 0x44, 0x1B, 0x6D, 0, 0, 0, Tag}}; }
// Goes into each GUID-defined section built here. The section search never compares it: the
// attribute bits alone decide whether such a section is opened or passed over.
constexpr EFI_GUID kExtractionGuid = {0x0C0FFEE0, 0x1234, 0x4567, {0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67}};
// Each tag is both the key in Files and the last byte of the file's GUID, so the map's key order
// is also the file order in the volume. kHeld never enters the map: its file is described
// separately and comes last.
constexpr uint8_t kPacked = 1, kNeedsExtraction = 2, kOpenGuided = 3, kCorrupt = 4, kStored = 5, kWrongLength = 6,
                  kHeld = 7;

// Driver bodies run in this process as bare entry points with no context to record into, so they
// append here. The order of the entries is the order of the starts, and SetUp clears what an
// earlier test left.
std::vector<std::string> gStarted;

EFI_STATUS EFIAPI PackedBody(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  gStarted.push_back("packed");
  return EFI_SUCCESS;
}
EFI_STATUS EFIAPI HeldBody(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  gStarted.push_back("held");
  return EFI_SUCCESS;
}

// One section: the common header, then Data; the next one starts 4-byte aligned.
void Append(Bytes &Stream, uint8_t Type, const Bytes &Data) {
  // Padding goes in front of a new section, not behind the last one, so a finished stream ends
  // with its last data byte. A stream of 45 bytes becomes (45 + 3) & ~3 = 48 before the next
  // header.
  Stream.resize((Stream.size() + 3) & ~size_t{3}, 0);
  // The size counts the 4 header bytes and is stored in 24 bits, low byte first: 40 data bytes
  // give 44, stored as 2C 00 00. Data must therefore stay below 16 MiB less the header.
  const size_t Size = 4 + Data.size();
  Stream.insert(Stream.end(), {uint8_t(Size), uint8_t(Size >> 8), uint8_t(Size >> 16), Type});
  Stream.insert(Stream.end(), Data.begin(), Data.end());
}
// UTF-16, low byte first, with a two-byte terminator: "Packed" becomes 14 bytes. The expected data
// of the name cases is built with it too, so the terminator is part of the comparison.
Bytes Ui(const std::u16string &Text) {
  Bytes Data;
  for (char16_t C : Text) Data.insert(Data.end(), {uint8_t(C), uint8_t(C >> 8)});
  Data.insert(Data.end(), {0, 0});
  return Data;
}
// The fields of a compression section, then the stream.
Bytes Compression(uint32_t Length, uint8_t Type, const Bytes &Stream) {
  // Length is written as given and not compared with the stream, which lets a file state a length
  // its stream does not expand to.
  Bytes Data{uint8_t(Length), uint8_t(Length >> 8), uint8_t(Length >> 16), uint8_t(Length >> 24), Type};
  Data.insert(Data.end(), Stream.begin(), Stream.end());
  return Data;
}
// The fields of a GUID-defined section (data right behind them), then the inner sections.
Bytes Guided(uint16_t Attributes, const Bytes &Inner) {
  Bytes Data(16);
  std::memcpy(Data.data(), &kExtractionGuid, 16);
  // The data offset counts from the start of the section: 4 bytes of common header, 16 of GUID, 2
  // of offset and 2 of attributes make 24. The search refuses a smaller offset as corrupt.
  Data.insert(Data.end(), {24, 0, uint8_t(Attributes), uint8_t(Attributes >> 8)});
  Data.insert(Data.end(), Inner.begin(), Inner.end());
  return Data;
}
Bytes Filled(size_t Size, uint8_t Seed) {
  Bytes Data(Size);
  // The values wrap at 256. Different seeds give the raw sections different contents, so a read
  // that lands in the wrong one does not compare equal.
  for (size_t Index = 0; Index < Size; Index++) Data[Index] = uint8_t(Seed + Index * 7);
  return Data;
}

// Sets the type of a packed file and its header checksum (the state and file checksum count as 0).
void Retype(Bytes &Volume, const EFI_GUID &Name, uint8_t Type) {
  // The tree is read only to find the file's offset; the edit is made in the volume's own bytes. A
  // failed assertion here ends Retype but not the SetUp that called it.
  kapu::tools::FvVolume Tree;
  std::string Error;
  ASSERT_TRUE(kapu::tools::ReadFvVolume(Volume.data(), Volume.size(), Tree, Error)) << Error;
  for (const kapu::tools::FvFile &File : Tree.Files) {
    if (std::memcmp(&File.Name, &Name, sizeof Name) != 0) continue;
    uint8_t *Header = Volume.data() + File.Offset;
    Header[18] = Type;
    // The old checksum must not count towards the new one, so it is cleared before the sum is
    // taken.
    Header[16] = 0;
    unsigned Sum = 0;
    for (unsigned Index = 0; Index < 24; Index++) {
      if (Index != 17 && Index != 23) Sum += Header[Index];
    }
    // Makes the counted header bytes add up to 0 modulo 256. A sum of 0x1A5 has the low byte 0xA5
    // and gives 0x5B; a low byte of 0 gives 0x100, which the cast cuts to 0.
    Header[16] = uint8_t(0x100 - (Sum & 0xFF));
    return;
  }
  FAIL() << "no such file";
}

class EncapsulatedSectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gStarted.clear();
    TrapsInstall({});
    ServicesOptions Options;
    Options.VirtualClock = true;
    mSt = ServicesInit(Options);
    ASSERT_NE(mSt, nullptr);
    ImageServicesInstall(mSt);
    DebugLogOpen("");
    // The process id keeps test processes that run at the same time out of each other's folders,
    // which TearDown removes whole.
    mFolder = std::filesystem::temp_directory_path() / ("kapu-fv-sections-" + std::to_string(getpid()));
    std::filesystem::create_directories(mFolder);
    // The image's entry jumps to a function of this test program, so starting the driver shows up
    // in gStarted.
    mImage = testimage::Build(testimage::JumpsTo(reinterpret_cast<const void *>(PackedBody), 11));
    mRaw = Filled(40, 3);

    // The order matters to the cases that ask for any section: instance 0 is the compression
    // section itself and instance 1 is the first section inside it, the image.
    Bytes Inner;
    Append(Inner, EFI_SECTION_PE32, mImage);
    Append(Inner, EFI_SECTION_DXE_DEPEX, {EFI_DEP_TRUE, EFI_DEP_END});
    Append(Inner, EFI_SECTION_USER_INTERFACE, Ui(u"Packed"));
    Append(Inner, EFI_SECTION_RAW, mRaw);
    Files[kPacked] = {};
    Append(Files[kPacked], EFI_SECTION_COMPRESSION,
           Compression(uint32_t(Inner.size()), EFI_STANDARD_COMPRESSION, decompress::testing::Compress(Inner)));

    // The raw section exists only behind the section that needs extraction, while the name follows
    // outside it. The search can thus answer the name but must report that a raw section may be
    // hidden.
    Bytes Hidden;
    Append(Hidden, EFI_SECTION_RAW, Filled(8, 9));
    Append(Files[kNeedsExtraction], EFI_SECTION_GUID_DEFINED, Guided(EFI_GUIDED_SECTION_PROCESSING_REQUIRED, Hidden));
    Append(Files[kNeedsExtraction], EFI_SECTION_USER_INTERFACE, Ui(u"Guided"));

    Bytes Open;
    Append(Open, EFI_SECTION_RAW, Filled(12, 5));
    Append(Files[kOpenGuided], EFI_SECTION_GUID_DEFINED, Guided(EFI_GUIDED_SECTION_AUTH_STATUS_VALID, Open));

    // The stated length below is the right one for Inner, so only the damaged stream can cause the
    // refusal.
    Bytes Stream = decompress::testing::Compress(Inner);
    Stream[Stream.size() / 2] ^= 0xFF;
    Stream.resize(Stream.size() - 20);  // a stream that ends early whatever the flip did
    Append(Files[kCorrupt], EFI_SECTION_COMPRESSION,
           Compression(uint32_t(Inner.size()), EFI_STANDARD_COMPRESSION, Stream));

    // Plain is 10 bytes, a 4-byte header and 6 of data, and follows the fields uncompressed.
    Bytes Plain;
    Append(Plain, EFI_SECTION_RAW, Filled(6, 1));
    Append(Files[kStored], EFI_SECTION_COMPRESSION, Compression(uint32_t(Plain.size()), EFI_NOT_COMPRESSED, Plain));

    // The stream itself is good; only the stated length is 4 too high. The search compares it with
    // the length the stream declares and refuses before expanding anything.
    Append(Files[kWrongLength], EFI_SECTION_COMPRESSION,
           Compression(uint32_t(Inner.size() + 4), EFI_STANDARD_COMPRESSION, decompress::testing::Compress(Inner)));

    std::string Text = "volume SECTIONS\n  fv-name 5A1E0000-7C3B-4E21-9A44-1B6D000000FF\n";
    for (const auto &[Tag, Stream] : Files) {
      const std::string Name = "file" + std::to_string(Tag) + ".bin";
      std::string Error;
      ASSERT_TRUE(kapu::tools::WriteFileBytes(mFolder / Name, Stream, Error)) << Error;
      Text += "  file raw " + kapu::tools::FormatGuid(FileGuid(Tag)) + " " + Name + "\n";
    }
    std::string Error;
    ASSERT_TRUE(kapu::tools::WriteFileBytes(
        mFolder / "held.efi", testimage::Build(testimage::JumpsTo(reinterpret_cast<const void *>(HeldBody), 11)),
        Error));
    // Added after the loop so that it is the last file of the description: the schedule request is
    // put into Files.back() after parsing, and would reach another driver if a file followed.
    Text += "  file dxe-driver " + kapu::tools::FormatGuid(FileGuid(kHeld)) + " held.efi\n    depex TRUE END\n";
    kapu::tools::FvDescription Description;
    ASSERT_TRUE(kapu::tools::ParseFvDescription(Text, "sections.fvd", mFolder, {}, Description, Error)) << Error;
    // The packer writes no schedule requests; the description is given one after parsing.
    Description.Volumes[0].Files.back().Depex = {EFI_DEP_SOR, EFI_DEP_TRUE, EFI_DEP_END};
    kapu::tools::FvBuildResult Built;
    ASSERT_TRUE(kapu::tools::BuildFvOutput(Description, "", Built, Error)) << Error;
    mVolume = Built.Image;
    // The driver behind a section that needs extraction cannot have its expression read.
    Retype(mVolume, FileGuid(kPacked), EFI_FV_FILETYPE_DRIVER);
    Retype(mVolume, FileGuid(kNeedsExtraction), EFI_FV_FILETYPE_DRIVER);
    // Freeform files are never queued as drivers, so the damaged streams matter to ReadSection and
    // leave the dispatcher tests alone.
    for (uint8_t Tag : {kOpenGuided, kCorrupt, kStored, kWrongLength}) {
      Retype(mVolume, FileGuid(Tag), EFI_FV_FILETYPE_FREEFORM);
    }
  }
  // Undoes SetUp from the top down: the volumes go while the services they were installed with
  // still run, and the traps go after the services.
  void TearDown() override {
    FirmwareVolumesShutdown();
    ImageServicesShutdown();
    ServicesShutdown();
    TrapsUninstall();
    std::filesystem::remove_all(mFolder);
  }
  // Passes a copy of mVolume and keeps the handle for Schedule and Trust. Fatal assertions cannot
  // be used in a function that returns a value, so callers assert on the returned pointer.
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Serve() {
    std::string Error;
    mHandle = AddFirmwareVolume(mVolume, "sections.fv", Error);
    EXPECT_NE(mHandle, nullptr) << Error;
    EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = nullptr;
    mSt->BootServices->HandleProtocol(mHandle, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Fv));
    return Fv;
  }
  // Finds the table by GUID in the configuration table, as a driver would; nullptr when it is not
  // there.
  EFI_DXE_SERVICES *DxeServices() {
    for (UINTN Index = 0; Index < mSt->NumberOfTableEntries; Index++) {
      if (std::memcmp(&mSt->ConfigurationTable[Index].VendorGuid, &gEfiDxeServicesTableGuid, sizeof(EFI_GUID)) == 0) {
        return static_cast<EFI_DXE_SERVICES *>(mSt->ConfigurationTable[Index].VendorTable);
      }
    }
    return nullptr;
  }

  std::map<uint8_t, Bytes> Files;
  EFI_SYSTEM_TABLE *mSt = nullptr;
  EFI_HANDLE mHandle = nullptr;
  std::filesystem::path mFolder;
  Bytes mVolume, mImage, mRaw;
};

TEST_F(EncapsulatedSectionTest, ReadSectionLooksInsideEncapsulations) {
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Fv = Serve();
  ASSERT_NE(Fv, nullptr);
  struct Case {
    const char *Name;
    uint8_t File;
    EFI_SECTION_TYPE Type;
    UINTN Instance;
    EFI_STATUS Status;
    Bytes Data;  // checked when not empty
  };
  // Instances are counted across all depths of one search. For a second raw section in the packed
  // file, the single one inside lowers the count from 1 to 0, the walk then runs out of sections
  // and the answer is EFI_NOT_FOUND.
  const Case Cases[] = {
      {"raw in a compressed section", kPacked, EFI_SECTION_RAW, 0, EFI_SUCCESS, mRaw},
      {"the image in a compressed section", kPacked, EFI_SECTION_PE32, 0, EFI_SUCCESS, mImage},
      {"the name in a compressed section", kPacked, EFI_SECTION_USER_INTERFACE, 0, EFI_SUCCESS, Ui(u"Packed")},
      {"any section: the compression section first", kPacked, EFI_SECTION_ALL, 0, EFI_SUCCESS, {}},
      {"any section: then the image inside it", kPacked, EFI_SECTION_ALL, 1, EFI_SUCCESS, mImage},
      {"no second raw section", kPacked, EFI_SECTION_RAW, 1, EFI_NOT_FOUND, {}},
      {"raw only inside a section that needs extraction", kNeedsExtraction, EFI_SECTION_RAW, 0, EFI_PROTOCOL_ERROR, {}},
      {"a name beside it", kNeedsExtraction, EFI_SECTION_USER_INTERFACE, 0, EFI_SUCCESS, Ui(u"Guided")},
      {"the GUID-defined section itself", kNeedsExtraction, EFI_SECTION_GUID_DEFINED, 0, EFI_SUCCESS, {}},
      {"raw in a GUID-defined section needing no processing", kOpenGuided, EFI_SECTION_RAW, 0, EFI_SUCCESS,
       Filled(12, 5)},
      {"a stream that does not expand", kCorrupt, EFI_SECTION_RAW, 0, EFI_VOLUME_CORRUPTED, {}},
      {"sections stored in a compression section", kStored, EFI_SECTION_RAW, 0, EFI_SUCCESS, Filled(6, 1)},
      {"an expansion shorter than the stated length", kWrongLength, EFI_SECTION_RAW, 0, EFI_VOLUME_CORRUPTED, {}},
  };
  for (const Case &Each : Cases) {
    const EFI_GUID Name = FileGuid(Each.File);
    // A null pointer asks ReadSection for a pool copy, freed below once compared. On failure it
    // has to come back still null.
    VOID *Buffer = nullptr;
    UINTN Size = 0;
    // Starts at a value other than 0 so that the check after a success proves ReadSection wrote
    // it.
    UINT32 Authentication = 5;
    EXPECT_EQ(Fv->ReadSection(Fv, &Name, Each.Type, Each.Instance, &Buffer, &Size, &Authentication), Each.Status)
        << Each.Name;
    if (Each.Status == EFI_SUCCESS) {
      EXPECT_EQ(Authentication, 0u) << Each.Name;
      if (!Each.Data.empty()) {
        EXPECT_EQ(Bytes(static_cast<uint8_t *>(Buffer), static_cast<uint8_t *>(Buffer) + Size), Each.Data) << Each.Name;
      }
      mSt->BootServices->FreePool(Buffer);
    } else {
      EXPECT_EQ(Buffer, nullptr) << Each.Name;
    }
  }
}

TEST_F(EncapsulatedSectionTest, ACompressedDriverIsDispatchedAndLoaded) {
  ASSERT_NE(Serve(), nullptr);
  ASSERT_EQ(DispatchFirmwareVolumes(), EFI_SUCCESS);
  // One of three drivers starts: the held one waits for its request, and the expression of the
  // other cannot be read.
  EXPECT_EQ(gStarted, std::vector<std::string>{"packed"});
  ReportWaitingDrivers();
  // The held file has no user interface section, so its label ends with the GUID; the next one
  // carries the name Guided, readable beside the closed section.
  EXPECT_NE(DebugLogText().find("not started: FvFile(" + kapu::tools::FormatGuid(FileGuid(kHeld)) +
                                "): held for a schedule request"),
            std::string::npos)
      << DebugLogText();
  EXPECT_NE(DebugLogText().find("not started: FvFile(" + kapu::tools::FormatGuid(FileGuid(kNeedsExtraction)) +
                                ") Guided: its dependency expression cannot be read"),
            std::string::npos)
      << DebugLogText();
  // A driver that has started must leave no waiting line; its label would end in the name,
  // followed by the colon.
  EXPECT_EQ(DebugLogText().find("Packed:"), std::string::npos) << DebugLogText();
}

TEST_F(EncapsulatedSectionTest, ScheduleReleasesAHeldDriverAndTrustFindsNothingUntrusted) {
  ASSERT_NE(Serve(), nullptr);
  EFI_DXE_SERVICES *Dxe = DxeServices();
  ASSERT_NE(Dxe, nullptr);
  ASSERT_EQ(Dxe->Dispatch(), EFI_SUCCESS);  // the compressed driver, not the held one
  EXPECT_EQ(gStarted, std::vector<std::string>{"packed"});
  const EFI_GUID Held = FileGuid(kHeld), Packed = FileGuid(kPacked);
  // Nothing new can start: the packed driver has already run and the held one still lacks its
  // request.
  EXPECT_EQ(Dxe->Dispatch(), EFI_NOT_FOUND);
  EXPECT_EQ(Dxe->Trust(mHandle, &Held), EFI_NOT_FOUND);
  EXPECT_EQ(Dxe->Schedule(nullptr, &Held), EFI_NOT_FOUND);
  EXPECT_EQ(Dxe->Schedule(mHandle, &Packed), EFI_NOT_FOUND);  // no schedule request in its expression
  EXPECT_EQ(Dxe->Schedule(mHandle, nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(Dxe->Schedule(mHandle, &Held), EFI_SUCCESS);
  EXPECT_EQ(Dxe->Schedule(mHandle, &Held), EFI_NOT_FOUND);  // cleared already
  EXPECT_EQ(gStarted, std::vector<std::string>{"packed"});  // Schedule itself starts nothing
  // With the request cleared, what is left of the expression is TRUE END, so this dispatch starts
  // the driver.
  ASSERT_EQ(Dxe->Dispatch(), EFI_SUCCESS);
  EXPECT_EQ(gStarted, (std::vector<std::string>{"packed", "held"}));
}

}  // namespace
}  // namespace kapuhost
