// Folder volumes at chosen device paths: the bus handles above them, shared between volumes,
// linked to their parents, a USB device's USB I/O, the refusals and a clean shutdown.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Protocol/DevicePath.h"
#include "Protocol/SimpleFileSystem.h"
#include "Protocol/UsbIo.h"
#include "library/testing/TestSupport.h"
#include "platform/host/common/Utf8Text.h"
#include "platform/host/console/TextGrid.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/testing/HostTesting.h"
#include "platform/host/text/DevicePathText.h"

namespace kapuhost {
namespace {

namespace fs = std::filesystem;

// Exercises folder volumes placed at device paths through the same boot services a UEFI program
// would use. The fixture makes two small folders and counts the handles; the tests place volumes
// with Place, then look at the outcome through path lookups, child links and file reads. TearDown
// shuts storage down and compares handles and pool with the start, so each test also checks for
// leaks. The cases go from shared bus handles and whole-disk volumes to refused paths and the
// answers of emulated USB devices.
constexpr char16_t kSata[] = u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)";
const std::u16string kPartition1 = std::u16string(kSata) + u"/HD(1,MBR,0x4B415055,0x800,0x8000)";
// Starts at 0x800 + 0x8000 = 0x8800, directly behind the first partition, on a disk with the same
// signature; the two paths differ only in their last node.
const std::u16string kPartition2 = std::u16string(kSata) + u"/HD(2,MBR,0x4B415055,0x8800,0x8000)";

// Holds the temporary folders and the handle count that a test must return to. The static helpers
// query the handle database, so expectations rest on what is published there and not on storage
// internals.
class PlacedVolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Base = testsupport::MakeTempFolder("placed");
    ASSERT_FALSE(Base.empty());
    // Each folder holds one file named after it whose text is that same name, so reading a file
    // shows which folder a volume serves.
    for (const char *Name : {"one", "two"}) {
      fs::create_directories(Base + "/" + Name);
      std::ofstream(Base + "/" + Name + "/" + Name + ".txt") << Name;
    }
    testing::DeviceTablesInit();
    // Counted after the tables are set up, so the handles they create themselves are not taken for
    // leaks.
    Baseline = testing::AllHandles().size();
  }
  void TearDown() override {
    // Storage has to go first, while the tables still exist to be counted; the tables are taken
    // down after the checks, and the folders last.
    StorageShutdown();
    EXPECT_EQ(testing::AllHandles().size(), Baseline);
    EXPECT_EQ(testing::LivePool(), 0u);
    testing::DeviceTablesShutdown();
    fs::remove_all(Base);
  }
  // Takes a folder name below Base, which need not exist: the refusal test passes a missing one.
  // Null means the volume was refused.
  EFI_HANDLE Place(const char *Folder, std::u16string_view Path) {
    return AddFolderVolumeAt(Base + "/" + Folder, Path);
  }

  // Device-path text of every handle that has one, with the number of handles showing it.
  static std::map<std::u16string, int> PathsOfHandles() {
    // The count makes duplicates visible: two handles with the same path would show as 2, where a
    // plain set would hide them.
    std::map<std::u16string, int> Paths;
    for (EFI_HANDLE Handle : testing::AllHandles()) {
      auto *Path = static_cast<EFI_DEVICE_PATH_PROTOCOL *>(testing::InterfaceOn(Handle, gEfiDevicePathProtocolGuid));
      if (Path) Paths[DevicePathToText(Path, false, false)]++;
    }
    return Paths;
  }
  // Finds the handle at exactly this path that carries Protocol, or null.
  static EFI_HANDLE HandleOf(std::u16string_view Text, const EFI_GUID &Protocol) {
    // LocateDevicePath moves Remaining along inside this buffer, so the buffer must live until the
    // end check.
    dp::Bytes Path = TextToDevicePath(Text);
    EFI_DEVICE_PATH_PROTOCOL *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
    EFI_HANDLE Handle = nullptr;
    // The lookup also succeeds for the nearest parent, leaving the unmatched nodes in Remaining.
    // Asking for a partition when just its disk exists would return the disk, so a match counts
    // only when nothing but the end node is left.
    if (BootServices()->LocateDevicePath(&Protocol, &Remaining, &Handle) != EFI_SUCCESS ||
        !dp::IsEndEntire(Remaining)) {
      return nullptr;
    }
    return Handle;
  }
  // The handles that opened Parent's device path as its children.
  static std::vector<EFI_HANDLE> ChildrenOf(EFI_HANDLE Parent) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN Count = 0;
    std::vector<EFI_HANDLE> Children;
    if (BootServices()->OpenProtocolInformation(Parent, &gEfiDevicePathProtocolGuid, &Entries, &Count) != EFI_SUCCESS) {
      return Children;
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      // The list has an entry for each kind of open, including plain ones by drivers or
      // applications; this attribute marks the parent and child links.
      if (Entries[Index].Attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER)
        Children.push_back(Entries[Index].ControllerHandle);
    }
    // The entries come from the pool and belong to the caller; keeping them would fail the pool
    // check in TearDown.
    testing::FreePool(Entries);
    return Children;
  }
  // Returns the file's text, or a marker that tells a missing file system from a missing file, so
  // that a failed comparison shows which step went wrong.
  static std::string ReadFile(EFI_HANDLE Volume, const char16_t *Name) {
    auto *Sfs =
        static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL *>(testing::InterfaceOn(Volume, gEfiSimpleFileSystemProtocolGuid));
    EFI_FILE_PROTOCOL *Root = nullptr, *File = nullptr;
    if (!Sfs || Sfs->OpenVolume(Sfs, &Root) != EFI_SUCCESS) return "<no volume>";
    std::string Text = "<no file>";
    if (Root->Open(Root, &File, const_cast<CHAR16 *>(Name), EFI_FILE_MODE_READ, 0) == EFI_SUCCESS) {
      char Buffer[32] = {};
      // Size goes in as the room available and comes back as the bytes read. At most 31 bytes are
      // returned, enough for the short texts that SetUp writes.
      UINTN Size = sizeof(Buffer) - 1;
      File->Read(File, &Size, Buffer);
      Text.assign(Buffer, Size);
      File->Close(File);
    }
    Root->Close(Root);
    return Text;
  }

  std::string Base;
  size_t Baseline = 0;
};

// Two partitions with a common prefix must yield five handles: root, controller, disk and the two
// volumes.
TEST_F(PlacedVolumeTest, PartitionsOfOneDiskShareTheBusHandlesAboveThem) {
  EFI_HANDLE One = Place("one", kPartition1);
  EFI_HANDLE Two = Place("two", kPartition2);
  ASSERT_NE(One, nullptr);
  ASSERT_NE(Two, nullptr);
  // Comparing the whole map also proves that no other handle has a device path, and that the
  // shared prefix was not built twice.
  EXPECT_EQ(
      PathsOfHandles(),
      (std::map<std::u16string, int>{
          {u"PciRoot(0x0)", 1}, {u"PciRoot(0x0)/Pci(0x1F,0x2)", 1}, {kSata, 1}, {kPartition1, 1}, {kPartition2, 1}}));
  // Each volume is found at its own path, and reads its own folder.
  EXPECT_EQ(HandleOf(kPartition1, gEfiSimpleFileSystemProtocolGuid), One);
  EXPECT_EQ(HandleOf(kPartition2, gEfiSimpleFileSystemProtocolGuid), Two);
  EXPECT_EQ(ReadFile(One, u"one.txt"), "one");
  EXPECT_EQ(ReadFile(Two, u"two.txt"), "two");
  // Only the volumes have a file system; the bus handles carry their device path alone.
  EXPECT_EQ(testing::InterfaceOn(HandleOf(kSata, gEfiDevicePathProtocolGuid), gEfiSimpleFileSystemProtocolGuid),
            nullptr);

  // The tree, as a bus driver leaves it: every handle is a child of the one a node above.
  EFI_HANDLE Root = HandleOf(u"PciRoot(0x0)", gEfiDevicePathProtocolGuid);
  EFI_HANDLE Controller = HandleOf(u"PciRoot(0x0)/Pci(0x1F,0x2)", gEfiDevicePathProtocolGuid);
  EFI_HANDLE Port = HandleOf(kSata, gEfiDevicePathProtocolGuid);
  // Comparing with a list of exactly one child also catches a link recorded twice, as the second
  // partition could do by opening its parents again.
  EXPECT_EQ(ChildrenOf(Root), std::vector<EFI_HANDLE>{Controller});
  EXPECT_EQ(ChildrenOf(Controller), std::vector<EFI_HANDLE>{Port});
  std::vector<EFI_HANDLE> Partitions = ChildrenOf(Port);
  // The order of the links is not part of what is tested, so both lists are sorted by handle
  // before they are compared.
  std::sort(Partitions.begin(), Partitions.end());
  std::vector<EFI_HANDLE> Expected = {One, Two};
  std::sort(Expected.begin(), Expected.end());
  EXPECT_EQ(Partitions, Expected);
  // A volume is a leaf here; nothing may hang below it.
  EXPECT_TRUE(ChildrenOf(One).empty());
}

// The disk's volume and its partition must end up as parent and child whichever of them is placed
// first.
TEST_F(PlacedVolumeTest, AWholeDiskVolumeAndItsPartitionsInEitherOrder) {
  // A file system on the whole disk takes the bus handle its partition made...
  EFI_HANDLE Partition = Place("one", kPartition1);
  EFI_HANDLE Disk = Place("two", kSata);
  ASSERT_NE(Disk, nullptr);
  EXPECT_NE(Disk, Partition);
  EXPECT_EQ(HandleOf(kSata, gEfiSimpleFileSystemProtocolGuid), Disk);
  EXPECT_EQ(ChildrenOf(Disk), std::vector<EFI_HANDLE>{Partition});
  // Still one handle at the disk's path: the file system was added to the existing bus handle
  // instead of a second handle being made for it.
  EXPECT_EQ(PathsOfHandles()[kSata], 1);
  // Clears the first arrangement so that the second order starts from nothing; the count shows
  // that the shutdown was complete and that storage can be used again after it.
  StorageShutdown();
  EXPECT_EQ(testing::AllHandles().size(), Baseline);

  // ...and the partition placed after it hangs below the disk's volume.
  Disk = Place("two", kSata);
  Partition = Place("one", kPartition1);
  ASSERT_NE(Partition, nullptr);
  EXPECT_EQ(ChildrenOf(Disk), std::vector<EFI_HANDLE>{Partition});
  // Both are read to show that parent and child keep serving their own folders although one path
  // is a prefix of the other.
  EXPECT_EQ(ReadFile(Disk, u"two.txt"), "two");
  EXPECT_EQ(ReadFile(Partition, u"one.txt"), "one");
}

// The valid volumes come first, because two of the cases need a path that is already taken.
TEST_F(PlacedVolumeTest, RefusesPathsThatCannotHoldAVolume) {
  ASSERT_NE(Place("one", kPartition1), nullptr);
  EFI_HANDLE Plain = AddFolderVolume(Base + "/two");
  ASSERT_NE(Plain, nullptr);
  // The path of an ordinary folder volume is chosen by the storage code, so it is read back from
  // the handle instead of being written out here.
  std::u16string PlainPath = DevicePathToText(
      static_cast<EFI_DEVICE_PATH_PROTOCOL *>(testing::InterfaceOn(Plain, gEfiDevicePathProtocolGuid)), false, false);
  // Taken after both valid volumes exist, so that any difference at the end comes from a refused
  // call, such as bus handles made before the refusal.
  std::map<std::u16string, int> Before = PathsOfHandles();
  struct Case {
    const char *Folder;
    std::u16string Path;
    const char *Why;
  } Cases[] = {
      {"two", u"PciRoot(0x0)/Pcie(0x1F,0x2)", "an unknown node"},
      {"two", u"", "no path at all"},
      {"two", kPartition1, "a path that has a volume already"},
      {"two", PlainPath, "the path of a device made elsewhere"},
      {"two", u"PciRoot(0x0)/Pci(0x2,0x0),PciRoot(0x0)/Pci(0x3,0x0)", "two instances"},
      {"two", std::u16string(kSata) + u"/HD(3,MBR,0x4B415055,0x800,0x8000)/\\efi", "a file path node"},
      {"missing", u"PciRoot(0x0)/Pci(0x2,0x0)", "a folder that does not exist"},
  };
  for (const Case &Each : Cases) {
    // The reason is printed on failure, since the loop would otherwise not show which case was
    // accepted.
    EXPECT_EQ(Place(Each.Folder, Each.Path), nullptr) << Each.Why;
  }
  // Nothing was left behind by the refusals that got as far as looking at the path.
  EXPECT_EQ(PathsOfHandles(), Before);
}

// A USB node in the middle of a path must give its handle USB I/O, although the volume itself sits
// on the partition below it.
TEST_F(PlacedVolumeTest, AUsbDeviceAnswersAsMassStorage) {
  // The USB node names port 3 and interface 1; a nonzero interface shows that the descriptor takes
  // it from the path and not from a default.
  const std::u16string Stick = u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x1)/HD(1,MBR,0x1,0x800,0x8000)";
  ASSERT_NE(Place("one", Stick), nullptr);
  EFI_HANDLE Device = HandleOf(u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x1)", gEfiDevicePathProtocolGuid);
  // The device of the path, as the naming of USB media looks it up.
  EXPECT_EQ(HandleOf(u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x1)", gEfiUsbIoProtocolGuid), Device);
  auto *UsbIo = static_cast<EFI_USB_IO_PROTOCOL *>(testing::InterfaceOn(Device, gEfiUsbIoProtocolGuid));
  ASSERT_NE(UsbIo, nullptr);
  EFI_USB_INTERFACE_DESCRIPTOR Interface = {};
  ASSERT_EQ(UsbIo->UsbGetInterfaceDescriptor(UsbIo, &Interface), EFI_SUCCESS);
  // The length is the descriptor's own first field, so it must equal the size of the structure.
  EXPECT_EQ(Interface.Length, sizeof(Interface));
  EXPECT_EQ(Interface.InterfaceNumber, 1);  // the node's interface
  EXPECT_EQ(Interface.InterfaceClass, USB_CLASS_MASS_STORAGE);
  EXPECT_EQ(Interface.InterfaceSubClass, 6);  // SCSI: a disk
  // A null result pointer must be answered with an error and not written through.
  EXPECT_EQ(UsbIo->UsbGetInterfaceDescriptor(UsbIo, nullptr), EFI_INVALID_PARAMETER);
  // Transfers are not emulated, and say so.
  using Reset = EFI_STATUS(EFIAPI *)(EFI_USB_IO_PROTOCOL *);
  // The cast gives the member the one-argument signature that the call needs.
  EXPECT_EQ(reinterpret_cast<Reset>(UsbIo->UsbPortReset)(UsbIo), EFI_UNSUPPORTED);
  // Only USB nodes are USB devices.
  EXPECT_EQ(
      testing::InterfaceOn(HandleOf(u"PciRoot(0x0)/Pci(0x14,0x0)", gEfiDevicePathProtocolGuid), gEfiUsbIoProtocolGuid),
      nullptr);
}

// Two sticks on one controller must be told apart by product id and serial number, while the
// vendor and names are the same for both.
TEST_F(PlacedVolumeTest, UsbDevicesAnswerTheirDescriptorsAndStrings) {
  ASSERT_NE(Place("one", u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)/HD(1,MBR,0x1,0x800,0x8000)"), nullptr);
  ASSERT_NE(Place("two", u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x4,0x0)/HD(1,MBR,0x2,0x800,0x8000)"), nullptr);
  struct Case {
    const char16_t *Path;
    uint16_t Product;
    const char16_t *Serial;
  } Cases[] = {
      {u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x3,0x0)", 1, u"KAPU0001"},
      {u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x4,0x0)", 2, u"KAPU0002"},
  };
  for (const Case &C : Cases) {
    // Adds the path to any failure inside the loop, as both devices run through the same checks.
    SCOPED_TRACE(Utf16ToUtf8(C.Path));
    auto *UsbIo = static_cast<EFI_USB_IO_PROTOCOL *>(
        testing::InterfaceOn(HandleOf(C.Path, gEfiUsbIoProtocolGuid), gEfiUsbIoProtocolGuid));
    ASSERT_NE(UsbIo, nullptr);
    EFI_USB_DEVICE_DESCRIPTOR Device = {};
    ASSERT_EQ(UsbIo->UsbGetDeviceDescriptor(UsbIo, &Device), EFI_SUCCESS);
    EXPECT_EQ(Device.Length, sizeof(Device));
    // 1 is the standard USB type code of a device descriptor.
    EXPECT_EQ(Device.DescriptorType, 1);
    EXPECT_EQ(Device.IdVendor, 0x4B50);
    EXPECT_EQ(Device.IdProduct, C.Product);
    EXPECT_EQ(UsbIo->UsbGetDeviceDescriptor(UsbIo, nullptr), EFI_INVALID_PARAMETER);
    UINT16 *Languages = nullptr;
    UINT16 TableSize = 0;
    ASSERT_EQ(UsbIo->UsbGetSupportedLanguages(UsbIo, &Languages, &TableSize), EFI_SUCCESS);
    // The size is in bytes, so 2 means a single 16-bit language id and Languages[0] is the one
    // valid element.
    ASSERT_EQ(TableSize, 2);
    EXPECT_EQ(Languages[0], 0x0409);
    // Copies the string out and frees the pool buffer on success, so the checks below cannot leak.
    // On failure Text keeps its former value, and only the status may be relied on.
    auto String = [&](UINT16 Language, UINT8 Index, std::u16string &Text) {
      CHAR16 *Value = nullptr;
      EFI_STATUS Status = UsbIo->UsbGetStringDescriptor(UsbIo, Language, Index, &Value);
      if (Status == EFI_SUCCESS) {
        Text = Value;
        testing::FreePool(Value);
      }
      return Status;
    };
    std::u16string Text;
    // The indices come from the device descriptor, as a real client would take them, so the test
    // does not fix which number each string has.
    ASSERT_EQ(String(0x0409, Device.StrManufacturer, Text), EFI_SUCCESS);
    EXPECT_EQ(Text, u"Kapu");
    ASSERT_EQ(String(0x0409, Device.StrProduct, Text), EFI_SUCCESS);
    EXPECT_EQ(Text, u"USB Disk");
    ASSERT_EQ(String(0x0409, Device.StrSerialNumber, Text), EFI_SUCCESS);
    EXPECT_EQ(Text, C.Serial);
    // An index without a string must be refused.
    EXPECT_EQ(String(0x0409, 0x40, Text), EFI_NOT_FOUND);
    EXPECT_EQ(String(0x0407, Device.StrProduct, Text), EFI_NOT_FOUND);  // only US English
  }
}

}  // namespace
}  // namespace kapuhost
