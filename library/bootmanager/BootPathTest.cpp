// Pieces of booting that are plain arithmetic or byte checks: the memory-type plan, the image
// check before LoadImage, the "HDDP" cache's shape and order, partition matching, and the
// expansion through load-file devices.
#include "Protocol/LoadFile.h"
#include "Protocol/VariableLock.h"
#include "library/bootmanager/BootManagerInternal.h"
#include "library/bootmanager/BootManagerTestSupport.h"
#include "library/bootmanager/BootPathInternal.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "library/uefi/UefiLib.h"
#include "platform/host/loader/TestImageBuilder.h"
#include "platform/host/services/HostServices.h"

namespace {

using namespace bmtest;

// A variable is found by name and GUID together, and the tests below read and write "HDDP"
// directly, so this has to be the GUID the cache functions use.
constexpr EFI_GUID kHddpGuid = {0xFAB7E9E1, 0x39DD, 0x4F2B, {0x84, 0x08, 0xE2, 0x0E, 0x90, 0x6C, 0xB6, 0xDE}};

// The quarter is added to Current: 0x200 + 0x80 = 0x280, and in boot mode 4 0x100 + 0x40 = 0x140.
// For 0x0C0 the sum is 0xF0, still below the plan of 0x100, which therefore stays. The last row
// shows that the minimum of 4 pages does not apply to a type with no pages at all.
TEST(MemoryTypePlanTest, NextPages) {
  struct Case {
    UINT32 Previous, Current, BootMode, Next;
  } Cases[] = {
      {0x100, 0x200, 0, 0x280},  // grown: a quarter more than used
      {0x400, 0x100, 0, 0x400},  // far below the plan: kept
      {0x400, 0x100, 4, 0x140},  // ... unless booting with default settings
      {0x100, 0x0C0, 0, 0x100},  // a little below: kept
      {0x001, 0x002, 0, 0x004},  // tiny plans are at least 4 pages
      {0x000, 0x000, 0, 0x000},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(MemoryTypeNextPages(Each.Previous, Each.Current, Each.BootMode), Each.Next)
        << Each.Previous << " " << Each.Current << " " << Each.BootMode;
  }
}

TEST(BootableImageTest, OnlyEfiApplicationsForThisMachine) {
  std::vector<uint8_t> Good = kapuhost::testimage::Build(kapuhost::testimage::JumpsTo(nullptr));
  // The DOS header keeps the offset of the PE signature at 0x3C. The cases patch relative to it:
  // the machine type follows the 4 signature bytes, and the optional header's magic comes after
  // the 20-byte file header, at 4 + 20 = 24.
  UINT32 Pe = UnalignedRead32(Good.data() + 0x3C);
  // Each call patches a fresh copy, so a case differs from the good image in one place only and
  // its result can be put down to that change.
  auto With = [&](size_t Offset, std::initializer_list<uint8_t> Bytes) {
    std::vector<uint8_t> Copy = Good;
    for (uint8_t Byte : Bytes) Copy[Offset++] = Byte;
    return Copy;
  };
  // Patched values are little-endian: 0x64, 0xAA is machine 0xAA64. The offset 0x7FFFFFFF would
  // overflow a signed 32-bit sum if a header size were added to it carelessly. The last image has
  // 63 bytes, one less than a DOS header.
  struct Case {
    const char *What;
    std::vector<uint8_t> Image;
    bool Bootable;
  } Cases[] = {
      {"application", Good, true},
      {"driver", kapuhost::testimage::Build(kapuhost::testimage::JumpsTo(nullptr, 11)), false},
      {"no MZ", With(0, {'Z', 'M'}), false},
      {"PE offset past the end", With(0x3C, {0xFF, 0xFF, 0xFF, 0x7F}), false},
      {"no PE signature", With(Pe, {'P', 'F'}), false},
      {"ARM64", With(Pe + 4, {0x64, 0xAA}), false},
      {"EFI byte code", With(Pe + 4, {0xBC, 0x0E}), true},
      {"bad magic", With(Pe + 24, {0x07, 0x01}), false},
      {"too short", std::vector<uint8_t>(Good.begin(), Good.begin() + 63), false},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(IsBootableImage(Each.Image.data(), Each.Image.size()), Each.Bootable) << Each.What;
  }
}

TEST(PartitionCacheShapeTest, WellFormedOnly) {
  // Bytes 2 and 3 of a node are its length, low byte first; here 6, the 4-byte header and two
  // bytes of data.
  const Bytes Node = {0x01, 0x01, 0x06, 0x00, 0x00, 0x01};  // Pci(1,0)
  auto Join = [](std::initializer_list<Bytes> Parts) {
    Bytes All;
    for (const Bytes &Part : Parts) All.insert(All.end(), Part.begin(), Part.end());
    return All;
  };
  // The subtype tells the two apart: 0xFF ends the whole path, 0x01 only one instance, after which
  // another follows.
  const Bytes End = {0x7F, 0xFF, 0x04, 0x00}, EndInstance = {0x7F, 0x01, 0x04, 0x00};
  // In "node runs into the end" the node claims 8 bytes, but with 10 bytes in all only 10 - 4 = 6
  // lie before the final end node. Bytes after the end are accepted, because the walk stops at the
  // first end node that closes the whole path.
  struct Case {
    const char *What;
    Bytes Value;
    bool Usable;
  } Cases[] = {
      {"one instance", Join({Node, End}), true},
      {"two instances", Join({Node, EndInstance, Node, End}), true},
      {"end only", End, true},
      {"three bytes", Bytes{0x7F, 0xFF, 0x04}, false},
      {"no end", Join({Node, Node}), false},
      {"end node of 5 bytes", Join({Node, Bytes{0x7F, 0xFF, 0x05, 0x00, 0x00}}), false},
      {"node of length 2", Join({Bytes{0x01, 0x01, 0x02, 0x00}, End}), false},
      {"node runs into the end", Join({Bytes{0x01, 0x01, 0x08, 0x00, 0, 0}, End}), false},
      {"bytes after the end", Join({Node, End, Node}), true},
  };
  for (const Case &Each : Cases) {
    EXPECT_EQ(PartitionCacheWellFormed(Each.Value.data(), Each.Value.size()), Each.Usable) << Each.What;
  }
}

class BootPathTest : public BootManagerBed {
 protected:
  // Both numbers are turned into one character by adding them to '0', so they have to stay within
  // 0 to 9.
  static Bytes Partition(unsigned Number, uint8_t SignatureByte) {
    std::u16string Text = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(" +
                          std::u16string(1, char16_t(u'0' + Number)) + u",MBR,0x" +
                          std::u16string(1, char16_t(u'0' + SignatureByte)) + u",0x800,0x8000)";
    return PathOf(Text);
  }
  // The copy includes the end node, as the bytes from PathOf do, so the two can be compared
  // directly.
  static Bytes PathBytes(const EFI_DEVICE_PATH_PROTOCOL *Path) {
    return Bytes((const uint8_t *)Path, (const uint8_t *)Path + DevicePathSize(Path));
  }
};

// The first argument is a full path whose partition node sits behind the disk's nodes, the second
// is the bare short form. A path with no partition node at all must not match either.
TEST_F(BootPathTest, PartitionsMatchByNumberAndSignatureOnly) {
  Bytes Disk = Partition(1, 5);
  Bytes Short = PathOf(u"HD(1,MBR,0x5,0x1000,0x10)");  // start and size differ
  EXPECT_TRUE(MatchPartitionNode(AsPath(Disk), AsPath(Short)));
  EXPECT_FALSE(MatchPartitionNode(AsPath(Disk), AsPath(PathOf(u"HD(2,MBR,0x5,0x800,0x8000)"))));
  EXPECT_FALSE(MatchPartitionNode(AsPath(Disk), AsPath(PathOf(u"HD(1,MBR,0x6,0x800,0x8000)"))));
  EXPECT_FALSE(MatchPartitionNode(AsPath(PathOf(u"PciRoot(0x0)")), AsPath(Short)));
}

TEST_F(BootPathTest, CacheKeepsTwelveMostRecentFirst) {
  EFI_DEVICE_PATH_PROTOCOL *Cache = nullptr;
  for (unsigned Index = 0; Index < 14; Index++) {
    // Makes 14 different partitions: numbers 1 to 7 with signature 0, then 1 to 7 with signature
    // 1. Index 13 is (7, 1) and ends up in front. With room for twelve, (1, 0) and (2, 0) drop
    // out, so the oldest one kept is (3, 0).
    Bytes Path = Partition(1 + Index % 7, uint8_t(Index / 7));
    CachePartitionDevicePath(&Cache, AsPath(Path));
  }
  auto Instances = [](EFI_DEVICE_PATH_PROTOCOL *Multi) {
    std::vector<Bytes> All;
    auto *Walk = Multi;
    UINTN Size = 0;
    while (Walk != nullptr) {
      // Each instance comes back as a separate copy with its size, so it is freed here while the
      // cache itself stays whole.
      EFI_DEVICE_PATH_PROTOCOL *One = DevicePathNextInstance(&Walk, &Size);
      if (One == nullptr) break;
      All.push_back(Bytes((uint8_t *)One, (uint8_t *)One + Size));
      PoolFree(One);
    }
    return All;
  };
  std::vector<Bytes> Kept = Instances(Cache);
  ASSERT_EQ(Kept.size(), 12u);
  EXPECT_EQ(Kept[0], Partition(7, 1));  // the last one put in
  EXPECT_EQ(Kept[11], Partition(3, 0));

  // A cached partition used again moves to the front; nothing is duplicated.
  Bytes Again = Partition(5, 0);
  // (5, 0) was put in at index 4 and so stands at position 13 - 4 = 9. Using it again has to take
  // it out there, or the count below would be 2.
  CachePartitionDevicePath(&Cache, AsPath(Again));
  Kept = Instances(Cache);
  ASSERT_EQ(Kept.size(), 12u);
  EXPECT_EQ(Kept[0], Again);
  EXPECT_EQ(std::count(Kept.begin(), Kept.end(), Again), 1);
  PoolFree(Cache);
}

// Three bytes cannot even hold an end node. Reading the cache has to remove the variable as well
// as answer NULL, which the missing value afterwards shows.
TEST_F(BootPathTest, MalformedCacheIsDeletedAndIgnored) {
  ASSERT_EQ(WriteVariable(u"HDDP", Bytes{0x7F, 0xFF, 0x04}, 3, kHddpGuid), EFI_SUCCESS);
  EXPECT_EQ(PartitionCacheRead(), nullptr);
  EXPECT_FALSE(ReadVariable(u"HDDP", nullptr, kHddpGuid).has_value());
  Bytes Good = Partition(1, 1);
  PartitionCacheWrite(AsPath(Good));
  UINT32 Attributes = 0;
  EXPECT_EQ(ReadVariable(u"HDDP", &Attributes, kHddpGuid), Good);
  // 3 is non-volatile plus boot-service access, so the cache outlives a restart but is not visible
  // to the running system.
  EXPECT_EQ(Attributes, 3u);
  EFI_DEVICE_PATH_PROTOCOL *Read = PartitionCacheRead();
  ASSERT_NE(Read, nullptr);
  EXPECT_EQ(PathBytes(Read), Good);
  PoolFree(Read);
}

TEST_F(BootPathTest, MalformedCacheTheStoreWillNotDeleteIsIgnored) {
  // The first node claims a length of 2, less than its own 4-byte header; a walk that trusted it
  // would not step over the header.
  Bytes Broken = {0x01, 0x01, 0x02, 0x00, 0x7F, 0xFF, 0x04, 0x00};
  ASSERT_EQ(WriteVariable(u"HDDP", Broken, 3, kHddpGuid), EFI_SUCCESS);
  ASSERT_EQ(kapuhost::PlatformProtocolsInstall(), EFI_SUCCESS);
  VARIABLE_LOCK_PROTOCOL *Lock = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gVariableLockProtocolGuid, nullptr, (VOID **)&Lock), EFI_SUCCESS);
  // The order matters: the broken value is written while the variable is still open, then the lock
  // is requested, and the end of DXE is signalled last.
  ASSERT_EQ(Lock->RequestToLock(Lock, u"HDDP", &kHddpGuid), EFI_SUCCESS);
  kapuhost::SignalEndOfDxe();
  EXPECT_EQ(PartitionCacheRead(), nullptr);  // no assertion: the cache is only ignored
  // The value is still there, so the delete was refused and NULL came from the check of its shape
  // alone.
  EXPECT_EQ(ReadVariable(u"HDDP", nullptr, kHddpGuid), Broken);
}

// A network boot device that serves one plain image: the load-file protocol on a MAC/IPv4 path.
struct NetworkBoot {
  EFI_LOAD_FILE_PROTOCOL Protocol;
  std::vector<uint8_t> Image;
  int Calls = 0;
} gNetwork;

// Follows the two-call way of LoadFile: without a buffer, or with one too small, it reports the
// size needed, and the next call gets the bytes. The path and the boot policy are ignored, so it
// serves the same image for whatever option is asked.
EFI_STATUS EFIAPI NetworkLoadFile(EFI_LOAD_FILE_PROTOCOL *, EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN, UINTN *Size,
                                  VOID *Buffer) {
  gNetwork.Calls++;
  if (Buffer == nullptr || *Size < gNetwork.Image.size()) {
    *Size = gNetwork.Image.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  MemCopy(Buffer, gNetwork.Image.data(), gNetwork.Image.size());
  *Size = gNetwork.Image.size();
  return EFI_SUCCESS;
}

TEST_F(BootPathTest, LoadFileDevicesMatchDespiteOtherAddresses) {
  gNetwork = {{NetworkLoadFile}, std::vector<uint8_t>(100, 0x5A), 0};
  Bytes Device = PathOf(u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/IPv4(0.0.0.0)");
  EFI_HANDLE Handle = nullptr;
  // The handle keeps the pointers it is given, not copies. Device and gNetwork therefore have to
  // live until the protocols are uninstalled at the end of the test.
  ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&Handle, &gEfiDevicePathProtocolGuid, Device.data(),
                                                   &gEfiLoadFileProtocolGuid, &gNetwork.Protocol, nullptr),
            EFI_SUCCESS);
  struct Case {
    const char *What;
    std::u16string Option;
    bool Found;
  } Cases[] = {
      {"the device itself", u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/IPv4(0.0.0.0)", true},
      {"another local address",
       u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/IPv4(192.168.1.2,TCP,Static,192.168.1.9)", true},
      {"IPv6 against IPv4", u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/IPv6(::)", false},
      {"another card", u"PciRoot(0x0)/Pci(0x4,0x0)/MAC(525400123456,0x1)/IPv4(0.0.0.0)", false},
  };
  for (const Case &Each : Cases) {
    Bytes Option = PathOf(Each.Option);
    EFI_DEVICE_PATH_PROTOCOL *Full = ExpandBootDevicePath(AsPath(Option), nullptr);
    EXPECT_EQ(Full != nullptr, Each.Found) << Each.What;
    if (Full != nullptr) {
      // An option with another local address still gives the path the device was installed with,
      // not the address from the option.
      EXPECT_EQ(PathBytes(Full), Device) << Each.What;
      EXPECT_EQ(ExpandBootDevicePath(AsPath(Option), Full), nullptr) << Each.What;  // one path only
      UINTN Size = 0;
      VOID *Read = ReadFileByDevicePath(Full, TRUE, &Size);
      ASSERT_NE(Read, nullptr);
      EXPECT_EQ(Bytes((uint8_t *)Read, (uint8_t *)Read + Size), gNetwork.Image);
      PoolFree(Read);
      PoolFree(Full);
    }
  }
  // A URI option asks every load-file device; after the only one there is none.
  Bytes Uri = PathOf(u"Uri(http://192.168.1.9/boot.efi)");
  // The path starts with a URI node, so the load-file devices are asked in turn. The image served
  // is no RAM disk, and the answer is the device's own path.
  EFI_DEVICE_PATH_PROTOCOL *First = ExpandBootDevicePath(AsPath(Uri), nullptr);
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(PathBytes(First), Device);
  // Passing First back skips the only device there is, and the search runs out.
  EXPECT_EQ(ExpandBootDevicePath(AsPath(Uri), First), nullptr);
  PoolFree(First);
  // Device is a local and goes away with the test, so a handle left behind would point at freed
  // bytes.
  gBS->UninstallMultipleProtocolInterfaces(Handle, &gEfiDevicePathProtocolGuid, Device.data(),
                                           &gEfiLoadFileProtocolGuid, &gNetwork.Protocol, nullptr);
}

// A bare file name is put behind the path of a volume. The test puts no boot file in the folder,
// because expansion only appends the name and does not open it. With a single volume the second
// call has nothing left to offer.
TEST_F(BootPathTest, FileNamesPreferRemovableThenFixedThenOtherVolumes) {
  kapuhost::testing::HostFolder Plain("bm-path-plain");
  ASSERT_NE(Plain.AddVolumeAt("", u"PciRoot(0x0)/Pci(0x2,0x0)"), nullptr);
  Bytes Name = PathOf(u"\\EFI\\BOOT\\BOOTX64.EFI");
  EFI_DEVICE_PATH_PROTOCOL *First = ExpandBootDevicePath(AsPath(Name), nullptr);
  ASSERT_NE(First, nullptr);
  EXPECT_EQ(PathBytes(First), PathOf(u"PciRoot(0x0)/Pci(0x2,0x0)/\\EFI\\BOOT\\BOOTX64.EFI"));
  EXPECT_EQ(ExpandBootDevicePath(AsPath(Name), First), nullptr);
  PoolFree(First);
}

TEST_F(BootPathTest, UsbShortFormsFindTheUsbDisk) {
  kapuhost::testing::HostFolder Stick("bm-path-usb");
  EFI_HANDLE Volume = Stick.AddVolumeAt("", u"PciRoot(0x0)/Pci(0x1D,0x0)/USB(0x1,0x0)");
  ASSERT_NE(Volume, nullptr);
  Bytes Expected = PathOf(u"PciRoot(0x0)/Pci(0x1D,0x0)/USB(0x1,0x0)/\\EFI\\BOOT\\BOOTX64.EFI");
  // 0xFFFF and 0xFF in a UsbClass node stand for any value, so the first row fits every USB
  // device. Class 0x3 and vendor 0x1234 each fail on one field. The row with Pci(0x1E,0x0) has a
  // class node that would fit, but the stick is not below that parent.
  struct Case {
    std::u16string Option;
    bool Found;
  } Cases[] = {
      {u"UsbClass(0xFFFF,0xFFFF,0xFF,0xFF,0xFF)", true},
      {u"UsbClass(0x4B50,0xFFFF,0x8,0x6,0x50)", true},  // the mass-storage interface
      {u"UsbClass(0xFFFF,0xFFFF,0x3,0xFF,0xFF)", false},
      {u"UsbClass(0x1234,0xFFFF,0xFF,0xFF,0xFF)", false},
      {u"PciRoot(0x0)/Pci(0x1D,0x0)/UsbClass(0xFFFF,0xFFFF,0xFF,0xFF,0xFF)", true},
      {u"PciRoot(0x0)/Pci(0x1E,0x0)/UsbClass(0xFFFF,0xFFFF,0xFF,0xFF,0xFF)", false},  // another parent
      {u"UsbWwid(0x4B50,0x1,0x0,\"KAPU0001\")", true},
      {u"UsbWwid(0x4B50,0x1,0x0,\"0001\")", true},  // the serial number ends with it
      {u"UsbWwid(0x4B50,0x1,0x0,\"KAPU0002\")", false},
  };
  for (const Case &Each : Cases) {
    Bytes Option = PathOf(Each.Option);
    // Without this check, an option text that could not be turned into a path would pass unnoticed
    // in the rows that expect nothing to be found.
    ASSERT_FALSE(Option.empty()) << testsupport::Narrow(Each.Option);
    EFI_DEVICE_PATH_PROTOCOL *Full = ExpandBootDevicePath(AsPath(Option), nullptr);
    EXPECT_EQ(Full != nullptr, Each.Found) << testsupport::Narrow(Each.Option);
    if (Full != nullptr) {
      // Whatever the short form, the result carries the stick's real USB node and the default boot
      // file, since nothing follows the short-form node in these options.
      EXPECT_EQ(PathBytes(Full), Expected) << testsupport::Narrow(Each.Option);
      EXPECT_EQ(ExpandBootDevicePath(AsPath(Option), Full), nullptr);
      PoolFree(Full);
    }
  }
  // The description ends with the same serial number that the UsbWwid rows are matched against.
  CHAR16 *Description = BuildBootDescription(Volume);
  ASSERT_NE(Description, nullptr);
  EXPECT_EQ(std::u16string(Description), u"UEFI Kapu USB Disk KAPU0001");
  PoolFree(Description);
}

}  // namespace
