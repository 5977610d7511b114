// The protocol dumpers over instances the test installs in kapu-host's handle database, and the
// PDB-name reader over crafted images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "IndustryStandard/PeImage.h"
#include "Protocol/BlockIo.h"
#include "Protocol/DebugSupport.h"
#include "Protocol/Edid.h"
#include "Protocol/FirmwareManagement.h"
#include "Protocol/PartitionInfo.h"
#include "Protocol/PciRootBridgeIo.h"
#include "Protocol/SupportedEfiSpecVersion.h"
#include "library/testing/TestSupport.h"
#include "shell/commands/drivers-handles/handle-parsing/ProtocolDumpers.h"
#include "shell/core/handle-parsing/HandleParsingFixture.h"

namespace {

using handleparsingtest::HandleParsingTest;
using testsupport::Narrow;

// The dumpers are declared weak: naming their table links them.
[[gnu::used]] const DUMP_PROTOCOL_INFO *const *const mLinkedDumpers = gProtocolDumpers;

// The text without its colour codes; "<null>" for NULL (the text is freed).
std::string Plain(CHAR16 *Text) {
  if (Text == nullptr) return "<null>";
  std::string Result = Narrow(Text);
  PoolFree(Text);
  for (const char *Code : {"%H", "%N", "%B"}) {
    // The search starts from the beginning again after each removal, until no such code is left.
    // Each code is two characters long.
    for (size_t At; (At = Result.find(Code)) != std::string::npos;) Result.erase(At, 2);
  }
  return Result;
}

// Keeps a record of what each test installs and takes it out of the handle database again at the
// end.
class ProtocolDumpersTest : public HandleParsingTest {
 protected:
  // Each call makes a new handle, so one test can install the same protocol several times with
  // different instances.
  EFI_HANDLE Install(const EFI_GUID *Guid, VOID *Interface) {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, Guid, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
    Installed.push_back({Handle, Guid, Interface});
    return Handle;
  }
  void TearDown() override {
    // The interfaces are mostly locals of the test body, which has ended by now. Their addresses
    // serve to name the installation and must not be read through.
    for (auto &Entry : Installed) Bs->UninstallProtocolInterface(Entry.Handle, Entry.Guid, Entry.Interface);
    // The base class shuts the services down, so the uninstalls above have to come first.
    HandleParsingTest::TearDown();
  }
  struct INSTALLED {
    EFI_HANDLE Handle;
    const EFI_GUID *Guid;
    VOID *Interface;
  };
  std::vector<INSTALLED> Installed;
};

TEST(ProtocolDumperHelpersTest, MemoryTypeNamesAndHexDump) {
  EXPECT_EQ(Plain(MemoryTypeText(0)), "EfiReservedMemoryType");
  EXPECT_EQ(Plain(MemoryTypeText(13)), "EfiPalCode");
  EXPECT_EQ(Plain(MemoryTypeText(15)), "EfiMaxMemoryType");
  // One byte more than a full line, so that the dump needs a second line at offset 0x10.
  UINT8 Bytes[17];
  // The first 16 values run from 0x41 to 0x50, the letters A to P.
  for (UINT8 Index = 0; Index < 17; Index++) Bytes[Index] = (UINT8)(0x41 + Index);
  Bytes[16] = 0x7F;  // past 0x7A: shown as '.'
  // The short second line is padded so that its character column stands under the one above.
  EXPECT_EQ(Plain(AppendHexDump(nullptr, sizeof(Bytes), Bytes)),
            "    00000000: 41 42 43 44 45 46 47 48-49 4A 4B 4C 4D 4E 4F 50  *ABCDEFGHIJKLMNOP*\r\n"
            "    00000010: 7F                                               *.*\r\n");
}

TEST_F(ProtocolDumpersTest, MemoryTypesWithoutANameAssert) {
  EXPECT_EQ(MemoryTypeText(14), nullptr);
  EXPECT_EQ(MemoryTypeText(16), nullptr);
  // One report for each of the two calls. They are the expected outcome, so they are cleared once
  // counted.
  EXPECT_EQ(testsupport::AssertDescriptions().size(), 2u);
  testsupport::ClearAssertReports();
}

// Device paths of exactly 30 characters stay whole; longer ones keep their last 28.
TEST_F(ProtocolDumpersTest, DevicePathShortFormsKeepTheEnd) {
  struct PATH {
    UINT8 Node[8];
    UINT8 End[4];
  };
  struct CASE {
    UINT32 Controller;
    const char *Short;
  } Cases[] = {
      {0x1, "Ctrl(0x1)"},
  };
  for (const CASE &Case : Cases) {
    // A hardware controller node: type 1, subtype 5, length 8 in two bytes, then the controller
    // number with its low byte first. Only that byte is filled from the case, so a controller
    // number must stay below 0x100. The second group is the node that ends the path.
    PATH Path = {{1, 5, 8, 0, (UINT8)Case.Controller, 0, 0, 0}, {0x7F, 0xFF, 4, 0}};
    EFI_HANDLE Handle = Install(&gEfiDevicePathProtocolGuid, &Path);
    EXPECT_EQ(Plain(DumpDevicePathInfo(Handle, FALSE)), Case.Short);
    EXPECT_EQ(Plain(DumpDevicePathInfo(Handle, TRUE)), std::string("  ") + Case.Short);
  }
  // Four Ctrl nodes make 4 x 9 + 3 = 39 characters: ".." and the last 28.
  struct LONG_PATH {
    UINT8 Nodes[4][8];
    UINT8 End[4];
  } Long = {{{1, 5, 8, 0, 1}, {1, 5, 8, 0, 2}, {1, 5, 8, 0, 3}, {1, 5, 8, 0, 4}}, {0x7F, 0xFF, 4, 0}};
  EFI_HANDLE Handle = Install(&gEfiDevicePathProtocolGuid, &Long);
  const std::string Whole = "Ctrl(0x1)/Ctrl(0x2)/Ctrl(0x3)/Ctrl(0x4)";
  // The cut falls at character 11, inside the second node, so the expected text is
  // "..trl(0x2)/Ctrl(0x3)/Ctrl(0x4)".
  EXPECT_EQ(Plain(DumpDevicePathInfo(Handle, FALSE)), ".." + Whole.substr(Whole.size() - 28));
  // Three nodes: 29 characters, whole.
  struct THREE_PATH {
    UINT8 Nodes[3][8];
    UINT8 End[4];
  } Three = {{{1, 5, 8, 0, 1}, {1, 5, 8, 0, 2}, {1, 5, 8, 0, 0x10}}, {0x7F, 0xFF, 4, 0}};
  Handle = Install(&gEfiDevicePathProtocolGuid, &Three);
  // 9 + 1 + 9 + 1 + 10 makes 30 characters, exactly the limit, so a comparison with >= in the
  // dumper would fail here.
  EXPECT_EQ(Plain(DumpDevicePathInfo(Handle, FALSE)), "Ctrl(0x1)/Ctrl(0x2)/Ctrl(0x10)");
}

TEST_F(ProtocolDumpersTest, BlockEdidSpecVersionPartitionAndDebugSupport) {
  EFI_BLOCK_IO_MEDIA Media{};
  Media.MediaId = 7;
  Media.RemovableMedia = TRUE;
  Media.MediaPresent = FALSE;
  Media.BlockSize = 0x200;
  // The last block is 0x13FFF, so there are 0x14000 blocks; times 0x200 bytes this is the
  // 41,943,040 expected below.
  Media.LastBlock = 0x13FFF;
  Media.ReadOnly = TRUE;
  EFI_BLOCK_IO_PROTOCOL BlockIo{};
  BlockIo.Media = &Media;
  // A stand-alone answer for a dumper that tries to read the medium; no disk lies behind it.
  BlockIo.ReadBlocks = [](EFI_BLOCK_IO_PROTOCOL *, UINT32, EFI_LBA, UINTN, VOID *)
                           EFIAPI -> EFI_STATUS { return EFI_NO_MEDIA; };
  EFI_HANDLE Disk = Install(&gEfiBlockIoProtocolGuid, &BlockIo);
  EXPECT_EQ(Plain(DumpBlockIoInfo(Disk, TRUE)),
            "  Removable not-present MId:7 bsize 200, lblock 13FFF (41,943,040), raw ro !cached");
  EXPECT_EQ(Plain(DumpBlockIoInfo(Disk, FALSE)), "<null>");

  // Size 0 with no data: the size line is expected, without a data heading or a dump.
  EFI_EDID_ACTIVE_PROTOCOL Empty = {0, nullptr};
  EFI_HANDLE Display = Install(&gEfiEdidActiveProtocolGuid, &Empty);
  EXPECT_EQ(Plain(DumpEdidActiveInfo(Display, TRUE)), "  EDID Active Size : 0x00000000\r\n");
  EXPECT_EQ(Plain(DumpEdidActiveInfo(Display, FALSE)), "EDIDActive");
  UINT8 Bytes[2] = {0x00, 0xFF};
  EFI_EDID_DISCOVERED_PROTOCOL Found = {2, Bytes};
  Display = Install(&gEfiEdidDiscoveredProtocolGuid, &Found);
  EXPECT_EQ(Plain(DumpEdidDiscoveredInfo(Display, TRUE)),
            "  EDID Discovered Size : 0x00000002\r\n  EDID Discovered Data :\r\n"
            "    00000000: 00 FF                                            *..*\r\n");

  // The first field is the structure's length; the dumper prints the second, padded to eight
  // digits.
  EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL Version = {8, 0x00020046};
  EFI_HANDLE Driver = Install(&gEfiDriverSupportedEfiVersionProtocolGuid, &Version);
  EXPECT_EQ(Plain(DumpSpecVersionInfo(Driver, FALSE)), "0x00020046");

  EFI_PARTITION_INFO_PROTOCOL Gpt{};
  Gpt.Type = 2;
  Gpt.System = 1;
  EFI_HANDLE Partition = Install(&gEfiPartitionInfoProtocolGuid, &Gpt);
  EXPECT_EQ(Plain(DumpPartitionInfo(Partition, TRUE)), "  Partition Type       : GPT\r\n  EFI System Partition : Yes");
  EFI_PARTITION_INFO_PROTOCOL Odd{};
  // A type the dumper has no name for gives no text at all, not a partial one.
  Odd.Type = 5;
  Partition = Install(&gEfiPartitionInfoProtocolGuid, &Odd);
  EXPECT_EQ(Plain(DumpPartitionInfo(Partition, TRUE)), "<null>");

  // One instruction set with a case of its own in the dumper and one without, which has to appear
  // as its number.
  EFI_DEBUG_SUPPORT_PROTOCOL Ia32{}, X64{};
  Ia32.Isa = IsaIa32;
  X64.Isa = IsaX64;
  EXPECT_EQ(Plain(DumpDebugSupportInfo(Install(&gEfiDebugSupportProtocolGuid, &Ia32), TRUE)), "  Isa = IA-32");
  EXPECT_EQ(Plain(DumpDebugSupportInfo(Install(&gEfiDebugSupportProtocolGuid, &X64), TRUE)), "  Unknown (0x8664)");
}

TEST_F(ProtocolDumpersTest, RootBridgeWithNoResourcesShowsOnlyItsHeader) {
  // Static, because the lambda below must convert to a plain function pointer and so cannot
  // capture a local. The list holds nothing but its end tag.
  static UINT8 EndOnly[2] = {ACPI_END_TAG_DESCRIPTOR, 0};
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL Bridge{};
  Bridge.SegmentNumber = 1;
  Bridge.GetAttributes = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, UINT64 *Supports, UINT64 *Attributes) EFIAPI {
    *Supports = 0x3;
    *Attributes = 0x1;
    return EFI_SUCCESS;
  };
  Bridge.Configuration = [](EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *, VOID **Resources) EFIAPI {
    *Resources = EndOnly;
    return EFI_SUCCESS;
  };
  EFI_HANDLE Handle = Install(&gEfiPciRootBridgeIoProtocolGuid, &Bridge);
  // The column headings appear even though no resource row follows, and the text ends without a
  // line break.
  EXPECT_EQ(Plain(DumpRootBridgeIoInfo(Handle, TRUE)),
            "  ParentHandle..: 0\r\n  Segment #.....: 1\r\n  Attributes....: 1\r\n  Supports......: 3\r\n"
            "   Type  Flag  Base              Limit             Gran\r\n"
            "   ====  ====  ================  ================  ====");
}

// A firmware-management answer as the test sets it.
struct FMP_ANSWER {
  // The defaults describe a version 3 answer without records; a test changes the fields it needs.
  std::vector<UINT8> Buffer;
  UINT32 Version = 3;
  UINT8 Count = 0;
  UINTN DescriptorSize = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
};
// Global because the protocol function is a plain function pointer with no place for test data. A
// test that changes it has to put it back.
FMP_ANSWER gFmpAnswer;

// Plays the driver's side of the two calls: the version, count and sizes are filled in both times,
// the records only when the given size is large enough.
EFI_STATUS EFIAPI GetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, UINTN *Size, EFI_FIRMWARE_IMAGE_DESCRIPTOR *Info,
                               UINT32 *Version, UINT8 *Count, UINTN *DescriptorSize, UINT32 *PackageVersion,
                               CHAR16 **PackageName) {
  *Version = gFmpAnswer.Version;
  *Count = gFmpAnswer.Count;
  *DescriptorSize = gFmpAnswer.DescriptorSize;
  *PackageVersion = 1;
  *PackageName = nullptr;
  // The dumper's first call passes a size of 1 and no buffer, so Buffer must hold more than one
  // byte for this branch to be taken.
  if (*Size < gFmpAnswer.Buffer.size()) {
    *Size = gFmpAnswer.Buffer.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Info, gFmpAnswer.Buffer.data(), gFmpAnswer.Buffer.size());
  return EFI_SUCCESS;
}

TEST_F(ProtocolDumpersTest, FirmwareManagementStaysInsideItsBuffer) {
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL Fmp{};
  Fmp.GetImageInfo = GetImageInfo;
  EFI_HANDLE Handle = Install(&gEfiFirmwareManagementProtocolGuid, &Fmp);
  EFI_FIRMWARE_IMAGE_DESCRIPTOR Two[2] = {};
  Two[0].ImageIndex = 1;
  Two[1].ImageIndex = 2;
  // Equal ids together with indexes other than zero are what bring out the notice about ids that
  // are not unique.
  Two[0].ImageId = Two[1].ImageId = 5;
  gFmpAnswer.Buffer.assign((UINT8 *)Two, (UINT8 *)(Two + 2));
  gFmpAnswer.Count = 2;
  std::string Text = Plain(DumpFirmwareManagementInfo(Handle, TRUE));
  // Records are counted from 0, so this is the second one.
  EXPECT_NE(Text.find("  ImageInfo[1]:"), std::string::npos) << Text;
  EXPECT_NE(Text.find("  The ImageId value for each Firmware Image is not unique.\r\n"), std::string::npos) << Text;
  EXPECT_EQ(Plain(DumpFirmwareManagementInfo(Handle, FALSE)), "FirmwareManagement");

  // A count beyond what the buffer holds shows the records it does hold.
  gFmpAnswer.Count = 200;
  Text = Plain(DumpFirmwareManagementInfo(Handle, TRUE));
  EXPECT_NE(Text.find("  ImageInfo[1]:"), std::string::npos);
  // Index 2 would be a third record, which the buffer does not have.
  EXPECT_EQ(Text.find("  ImageInfo[2]:"), std::string::npos) << "read past the buffer";

  // One above the highest version the dumper has a format for, so it must refuse the whole answer.
  gFmpAnswer.Version = 4;
  EXPECT_EQ(Plain(DumpFirmwareManagementInfo(Handle, TRUE)), "<null>");
  // Restores the defaults for tests that run later in the same process.
  gFmpAnswer = FMP_ANSWER{};
}

// ---- PDB names of crafted images

struct IMAGE {
  // All zero at first, so fields that are not written read as 0 and a name copied without its NUL
  // is still followed by one.
  std::vector<UINT8> Bytes = std::vector<UINT8>(0x400, 0);
  template <typename T>
  void Put(size_t Offset, const T &Value) {
    // Put does not check its range: Offset plus the size of the value must stay within the 0x400
    // bytes.
    std::memcpy(Bytes.data() + Offset, &Value, sizeof(T));
  }
};

// A PE32+ image: DOS header, PE header at 0x80, a debug directory at 0x200 with one CodeView
// entry whose RSDS record lies at 0x300 with the name.
IMAGE Pe32Plus(const char *Name, UINT32 Lfanew = 0x80, UINT32 CodeViewRva = 0x300, UINT32 CodeViewSize = 0) {
  IMAGE Image;
  Image.Put<UINT16>(0, EFI_IMAGE_DOS_SIGNATURE);
  // 0x3C is where a DOS header keeps the offset of the PE header. The PE header itself stays at
  // 0x80, so another Lfanew makes the two disagree on purpose.
  Image.Put<UINT32>(0x3C, Lfanew);
  Image.Put<UINT32>(0x80, EFI_IMAGE_NT_SIGNATURE);
  EFI_IMAGE_FILE_HEADER File{};
  File.Machine = EFI_IMAGE_MACHINE_X64;
  Image.Put(0x84, File);
  EFI_IMAGE_OPTIONAL_HEADER64 Optional{};
  Optional.Magic = EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC;
  // More than the debug index 6, so the reader accepts that slot.
  Optional.NumberOfRvaAndSizes = 16;
  const size_t OptionalAt = 0x84 + sizeof(File);
  Image.Put(OptionalAt, Optional);
  Image.Put(OptionalAt + sizeof(Optional) + 6 * sizeof(EFI_IMAGE_DATA_DIRECTORY),
            EFI_IMAGE_DATA_DIRECTORY{0x200, sizeof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY)});
  EFI_IMAGE_DEBUG_DIRECTORY_ENTRY Debug{};
  Debug.Type = EFI_IMAGE_DEBUG_TYPE_CODEVIEW;
  Debug.RVA = CodeViewRva;
  // A size of 0 asks for the natural one: the 24 bytes before the name, the name and its NUL.
  // "TestBusDriver.pdb" gives 24 + 17 + 1 = 42.
  Debug.SizeOfData = CodeViewSize != 0 ? CodeViewSize : (UINT32)(24 + std::strlen(Name) + 1);
  Image.Put(0x200, Debug);
  // The record is written only if it fits. At 0x3F0 it would run past 0x400, and the image then
  // has a directory entry without a record behind it.
  if (CodeViewRva + 24 + std::strlen(Name) < Image.Bytes.size()) {
    Image.Put<UINT32>(CodeViewRva, CODEVIEW_SIGNATURE_RSDS);
    std::memcpy(Image.Bytes.data() + CodeViewRva + 24, Name, std::strlen(Name));
  }
  return Image;
}

// A Size other than 0 presents the image as that long, while the bytes behind it stay allocated.
std::string PdbOf(const IMAGE &Image, UINT64 Size = 0) {
  CHAR8 *Name = ImagePdbFileName(Image.Bytes.data(), Size != 0 ? Size : Image.Bytes.size());
  if (Name == nullptr) return "<none>";
  std::string Result = Name;
  PoolFree(Name);
  return Result;
}

TEST(ImagePdbFileNameTest, ReadsOnlyInsideTheImage) {
  EXPECT_EQ(PdbOf(Pe32Plus("TestBusDriver.pdb")), "TestBusDriver.pdb");
  // The cases fail at different checks: a header offset of 0x7FFFFFF0 in 0x400 bytes, a record of
  // 64 bytes with 16 left, a record size far beyond the image, and an image of 0x90 bytes whose
  // file header, begun at 0x84, needs 20.
  struct CASE {
    const char *What;
    IMAGE Image;
    UINT64 Size;
    const char *Expected;
  } Cases[] = {
      {"e_lfanew past the end", Pe32Plus("a.pdb", 0x7FFFFFF0), 0, "<none>"},
      {"CodeView record past the end", Pe32Plus("a.pdb", 0x80, 0x3F0, 64), 0, "<none>"},
      {"huge CodeView size", Pe32Plus("a.pdb", 0x80, 0x300, 0xFFFFFFF0), 0, "<none>"},
      {"image cut before its headers", Pe32Plus("a.pdb"), 0x90, "<none>"},
  };
  for (const CASE &Case : Cases) {
    EXPECT_EQ(PdbOf(Case.Image, Case.Size), Case.Expected) << Case.What;
  }
  // A name without its NUL ends at the record's end.
  IMAGE Unended = Pe32Plus("abcdef", 0x80, 0x300, 24 + 3);
  // The record has 27 bytes, and 24 of them come before the name, so three characters remain.
  EXPECT_EQ(PdbOf(Unended), "abc");
  // A TE image: the debug directory's address is StrippedSize higher than its place.
  IMAGE Te;
  EFI_TE_IMAGE_HEADER Header{};
  Header.Signature = EFI_TE_IMAGE_HEADER_SIGNATURE;
  Header.StrippedSize = 0x100;
  Header.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG] = {0x200 + 0x100 - (UINT32)sizeof(Header),
                                                              sizeof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY)};
  Te.Put(0, Header);
  EFI_IMAGE_DEBUG_DIRECTORY_ENTRY Debug{};
  Debug.Type = EFI_IMAGE_DEBUG_TYPE_CODEVIEW;
  Debug.RVA = 0x300;
  // 16 bytes before the name and six for "te.pdb", without room for a NUL; the name therefore
  // starts at 0x310 and ends with the record.
  Debug.SizeOfData = 16 + 6;
  Te.Put(0x200, Debug);
  Te.Put<UINT32>(0x300, CODEVIEW_SIGNATURE_NB10);
  std::memcpy(Te.Bytes.data() + 0x310, "te.pdb", 6);
  EXPECT_EQ(PdbOf(Te), "te.pdb");
  // A null base must be refused before anything is read, even when the size is not 0.
  EXPECT_EQ(ImagePdbFileName(nullptr, 100), nullptr);
}

}  // namespace
