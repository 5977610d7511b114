// Consistent map names over device paths installed in kapu-host: the name of each kind of
// device, the table of controllers and its order, and names that stay put when handles come in
// another order.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Protocol/BlockIo.h"
#include "Protocol/UsbIo.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/string/StringLib.h"
#include "library/uefi/UefiLib.h"
#include "platform/host/text/DevicePathBytes.h"
#include "shell/core/files/ShellFilesTestSupport.h"
#include "shell/core/maps/ConsistentInternal.h"

using namespace shellfilestest;
namespace dp = kapuhost::dp;

namespace {

template <typename T>
dp::Bytes Fields(uint8_t Type, uint8_t SubType, const T &Data) {
  return dp::Node(Type, SubType, &Data, sizeof(Data));
}

#pragma pack(push, 1)
struct Sata {
  uint16_t Port, Multiplier, Lun;
};
struct Atapi {
  uint8_t Channel, Drive;
  uint16_t Lun;
};
struct Scsi {
  uint16_t Target, Lun;
};
struct Fibre {
  uint32_t Reserved;
  uint64_t Wwn, Lun;
};
struct Usb {
  uint8_t Port, Interface;
};
struct Acpi {
  uint32_t Hid, Uid;
};
struct Cdrom {
  uint32_t Entry;
  uint64_t Start, Size;
};
struct Mac {
  uint8_t Address[32];
  uint8_t Type;
};
#pragma pack(pop)

dp::Bytes SataNode(uint16_t Port, uint16_t Multiplier, uint16_t Lun) {
  return Fields(3, 18, Sata{Port, Multiplier, Lun});
}
dp::Bytes AtapiNode(uint8_t Channel, uint8_t Drive) { return Fields(3, 1, Atapi{Channel, Drive, 0}); }
dp::Bytes ScsiNode(uint16_t Target, uint16_t Lun) { return Fields(3, 2, Scsi{Target, Lun}); }
dp::Bytes FibreNode(uint64_t Wwn, uint64_t Lun) { return Fields(3, 3, Fibre{0, Wwn, Lun}); }
dp::Bytes UsbNode(uint8_t Port, uint8_t Interface) { return Fields(3, 5, Usb{Port, Interface}); }
dp::Bytes LunNode(uint8_t Lun) { return Fields(3, 17, Lun); }
dp::Bytes I2oNode(uint32_t Tid) { return Fields(3, 6, Tid); }
dp::Bytes AcpiNode(uint32_t Hid, uint32_t Uid) { return Fields(2, 1, Acpi{Hid, Uid}); }
dp::Bytes CdromNode(uint32_t Entry) { return Fields(4, 2, Cdrom{Entry, 0, 0}); }
dp::Bytes MediaVendorNode(const EFI_GUID &Guid) { return Fields(4, 3, Guid); }
dp::Bytes MacNode(std::vector<uint8_t> Address, uint8_t Type) {
  Mac Node{};
  std::memcpy(Node.Address, Address.data(), Address.size());
  Node.Type = Type;
  return Fields(3, 11, Node);
}
dp::Bytes Partition(uint32_t Number) {
  const uint8_t Signature[16] = {1, 2, 3, 4};
  return dp::HardDrive(Number, 2048, 4096, Signature, 1, 1);
}
dp::Bytes Root() { return dp::PciRoot(0); }

std::u16string Text(const CHAR16 *Name) { return Name != nullptr ? std::u16string(Name) : u"<none>"; }

EFI_DEVICE_PATH_PROTOCOL *AsMutable(const dp::Bytes &Path) {
  return const_cast<EFI_DEVICE_PATH_PROTOCOL *>(dp::AsPath(Path));
}

// A USB I/O stand-in answering one interface descriptor.
struct FakeUsbIo {
  EFI_USB_IO_PROTOCOL Protocol{};
  EFI_USB_INTERFACE_DESCRIPTOR Descriptor{};
  FakeUsbIo(uint8_t Class, uint8_t SubClass) {
    Descriptor.InterfaceClass = Class;
    Descriptor.InterfaceSubClass = SubClass;
    Protocol.UsbGetInterfaceDescriptor = [](EFI_USB_IO_PROTOCOL *This, EFI_USB_INTERFACE_DESCRIPTOR *Out)
                                             EFIAPI -> EFI_STATUS {
      *Out = reinterpret_cast<FakeUsbIo *>(This)->Descriptor;
      return EFI_SUCCESS;
    };
  }
};
static_assert(offsetof(FakeUsbIo, Protocol) == 0);

class ConsistentNamesTest : public HostShellTest {
 protected:
  void SetUp() override { HostShellTest::SetUp(); }
  void TearDown() override {
    TearDownHandles();
    UefiLibForgetProtocols();
    kapuhost::testing::ExpectNoAssertions();
    EXPECT_EQ(testsupport::LivePoolBlocks(), 0u);
    HostShellTest::TearDown();
  }
  // A handle with a device path and a block I/O (or other) interface; returns its path.
  EFI_DEVICE_PATH_PROTOCOL *AddDevice(const dp::Bytes &Path, const EFI_GUID *Protocol = &gEfiBlockIoProtocolGuid) {
    Handles.push_back({nullptr, Protocol, std::make_unique<dp::Bytes>(Path)});
    EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&Handles.back().Handle, Handles.back().Protocol, &Dummy,
                                                     &gEfiDevicePathProtocolGuid, Handles.back().Path->data(), nullptr),
              EFI_SUCCESS);
    return AsMutable(*Handles.back().Path);
  }
  void RemoveDevices() {
    TearDownHandles();
    Handles.clear();
  }
  void TearDownHandles() {
    for (auto &Installed : Handles) {
      gBS->UninstallMultipleProtocolInterfaces(Installed.Handle, Installed.Protocol, &Dummy,
                                               &gEfiDevicePathProtocolGuid, Installed.Path->data(), nullptr);
    }
  }
  // The names of Paths, with every one of them installed.
  std::vector<std::u16string> NamesOf(const std::vector<dp::Bytes> &Paths) {
    EFI_DEVICE_PATH_PROTOCOL **Table = nullptr;
    EXPECT_EQ(ConsistMappingBuildTable(&Table), EFI_SUCCESS);
    std::vector<std::u16string> Names;
    for (const dp::Bytes &Path : Paths) {
      CHAR16 *Name = ConsistMappingMakeName(AsMutable(Path), Table);
      Names.push_back(Text(Name));
      if (Name != nullptr) PoolFree(Name);
    }
    ConsistMappingFreeTable(Table);
    return Names;
  }
  std::u16string NameOfOnly(const dp::Bytes &Path) {
    AddDevice(Path);
    return NamesOf({Path})[0];
  }

  struct Installed {
    EFI_HANDLE Handle;
    const EFI_GUID *Protocol;
    std::unique_ptr<dp::Bytes> Path;
  };
  std::vector<Installed> Handles;
  UINT64 Dummy = 0;
};

TEST_F(ConsistentNamesTest, EachKindOfDeviceGetsItsName) {
  const EFI_GUID Vendor = {0x1A000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xF0}};
  struct Case {
    const char *What;
    dp::Bytes Path;
    std::u16string Name;
  } Cases[] = {
      {"partition 1 of a disk on SATA port 0",
       dp::Path({Root(), dp::Pci(0x1F, 2), SataNode(0, 0xFFFF, 0), Partition(1)}), u"HD0a65535a1:"},
      // The first value is always written in letters.
      {"a partition right below its PCI node", dp::Path({Root(), dp::Pci(3, 0), Partition(1)}), u"HD0b:"},
      {"a SCSI disk", dp::Path({Root(), dp::Pci(3, 0), ScsiNode(2, 3), Partition(1)}), u"HD0c3b:"},
      {"a CD on the secondary master", dp::Path({Root(), dp::Pci(1, 1), AtapiNode(1, 0), CdromNode(0)}), u"CD0c0:"},
      {"a floppy (its ACPI node is not part of the controller)", dp::Path({Root(), AcpiNode(0x060441D0, 1)}), u"FP0b:"},
      // Letters count in base 25: 25 is "ba".
      {"an I2O device", dp::Path({Root(), dp::Pci(2, 0), I2oNode(25)}), u"F0ba:"},
      // Digits of a text in letter mode: 0 to 9 are a to j, hexadecimal letters k to p.
      {"a MAC address", dp::Path({Root(), dp::Pci(2, 0), MacNode({0x52, 0x54, 0x00, 0x12, 0x34, 0x56}, 1)}),
       u"F0fcfeaabcdefg:"},
      // In digit mode '1' is "16" and 'A' to 'F' are 10 to 15; a GUID's '-' are dropped.
      {"a vendor medium after a LUN", dp::Path({Root(), dp::Pci(2, 0), LunNode(5), MediaVendorNode(Vendor)}),
       u"F0f1610" + std::u16string(28, u'0') + u"150:"},
      // Values with the top bit set come out as negative numbers in digit mode.
      {"a Fibre Channel LUN of all ones", dp::Path({Root(), dp::Pci(2, 0), FibreNode(1, ~0ULL), Partition(2)}),
       u"HD0b-1c:"},
      {"a SATA node too short for its fields",
       dp::Path({Root(), dp::Pci(2, 0), dp::Node(3, 18, "\1\0", 2), Partition(1)}), u"HD0b:"},
  };
  for (Case &C : Cases) {
    EXPECT_EQ(NameOfOnly(C.Path), C.Name) << C.What;
    RemoveDevices();
  }
}

TEST_F(ConsistentNamesTest, TheSameDevicesInAnotherOrderGetTheSameNames) {
  std::vector<dp::Bytes> Paths = {
      dp::Path({Root(), dp::Pci(0x1F, 2), SataNode(1, 0xFFFF, 0), Partition(2)}),
      dp::Path({Root(), dp::Pci(0x1F, 2), SataNode(0, 0xFFFF, 0), Partition(1)}),
      dp::Path({Root(), dp::Pci(0x1F, 2), SataNode(0, 0xFFFF, 0)}),
      dp::Path({Root(), dp::Pci(4, 0), Partition(1)}),
      dp::Path({Root(), dp::Pci(1, 1), AtapiNode(0, 1), CdromNode(0)}),
  };
  for (const dp::Bytes &Path : Paths) AddDevice(Path);
  std::vector<std::u16string> First = NamesOf(Paths);
  // Controllers sort by their text: Pci(0x1,0x1) < Pci(0x1F,0x2) < Pci(0x4,0x0); the SATA disk
  // itself has no medium node, so it is an F name beside its partitions.
  EXPECT_EQ(First, (std::vector<std::u16string>{u"HD1b65535a2:", u"HD1a65535a1:", u"F1a65535a:", u"HD2b:", u"CD0b0:"}));

  RemoveDevices();
  for (auto Path = Paths.rbegin(); Path != Paths.rend(); ++Path) AddDevice(*Path);
  EXPECT_EQ(NamesOf(Paths), First);
}

TEST_F(ConsistentNamesTest, TheTableHoldsEachStorageControllerOnceInTextOrder) {
  AddDevice(dp::Path({Root(), dp::Pci(5, 0), Partition(1)}));
  AddDevice(dp::Path({Root(), dp::Pci(5, 0), Partition(2)}));
  AddDevice(dp::Path({Root(), dp::Pci(2, 0)}), &gEfiSimpleFileSystemProtocolGuid);
  // Neither a block device nor a file system: not in the table, and so without a name.
  static EFI_GUID Other = {0x12345678, 0, 0, {1}};
  dp::Bytes Network = dp::Path({Root(), dp::Pci(9, 0)});
  AddDevice(Network, &Other);
  // Only non-identity nodes: the identity path is the end node alone.
  AddDevice(dp::Path({LunNode(0)}));

  EFI_DEVICE_PATH_PROTOCOL **Table = nullptr;
  ASSERT_EQ(ConsistMappingBuildTable(&Table), EFI_SUCCESS);
  std::vector<std::u16string> Texts;
  for (UINTN Index = 0; Table[Index] != nullptr; Index++) {
    CHAR16 *Entry = DevicePathToTextAlloc(Table[Index], FALSE, FALSE);
    Texts.push_back(Text(Entry));
    if (Entry != nullptr) PoolFree(Entry);
  }
  EXPECT_EQ(Texts, (std::vector<std::u16string>{u"", u"PciRoot(0x0)/Pci(0x2,0x0)", u"PciRoot(0x0)/Pci(0x5,0x0)"}));
  CHAR16 *Name = ConsistMappingMakeName(AsMutable(Network), Table);
  EXPECT_EQ(Name, nullptr);
  ConsistMappingFreeTable(Table);
}

TEST_F(ConsistentNamesTest, IdentityPathsKeepControllersAtDifferentDepthsApart) {
  // Two non-identity nodes before the second PCI node leave two end-of-instance nodes before
  // it; the serial port's ACPI node (PNP0501) is not an identity node, PciRoot (PNP0A03) is.
  dp::Bytes Path = dp::Path({Root(), LunNode(0), AcpiNode(0x050141D0, 0), dp::Pci(2, 0), LunNode(1)});
  EFI_DEVICE_PATH_PROTOCOL *Identity = BuildHardwareIdentityPath(dp::AsPath(Path));
  ASSERT_NE(Identity, nullptr);
  dp::Bytes Separator = dp::Node(END_DEVICE_PATH_TYPE, END_INSTANCE_DEVICE_PATH_SUBTYPE);
  dp::Bytes Expected = Root();
  for (const dp::Bytes &Part : {Separator, Separator, dp::Pci(2, 0)}) {
    Expected.insert(Expected.end(), Part.begin(), Part.end());
  }
  dp::Bytes End = dp::Path({});
  Expected.insert(Expected.end(), End.begin(), End.end());
  EXPECT_EQ(dp::Bytes((UINT8 *)Identity, (UINT8 *)Identity + DevicePathSize(Identity)), Expected);
  PoolFree(Identity);
}

TEST_F(ConsistentNamesTest, UsbMassStorageNamesItsMediumThroughUsbIo) {
  dp::Bytes Device = dp::Path({Root(), dp::Pci(0x1D, 0), UsbNode(2, 0)});
  dp::Bytes Disk = dp::Path({Root(), dp::Pci(0x1D, 0), UsbNode(2, 0), Partition(1)});
  dp::Bytes Stick = dp::Path({Root(), dp::Pci(0x1D, 0), UsbNode(2, 0)});
  AddDevice(Disk);
  // No USB I/O interface for the device: no name.
  EXPECT_EQ(NamesOf({Disk, Stick}), (std::vector<std::u16string>{u"<none>", u"<none>"}));

  struct Case {
    uint8_t Class, SubClass;
    std::u16string DiskName, DeviceName;
  } Cases[] = {
      {8, 6, u"HD0c0b:", u"HD0c0:"},
      // The USB node comes before the partition node, so its medium wins.
      {8, 2, u"CD0c0b:", u"CD0c0:"},
      {8, 4, u"FP0c0b:", u"FP0c0:"},
      {3, 6, u"HD0c0b:", u"F0c0:"},  // not mass storage
  };
  for (Case &C : Cases) {
    FakeUsbIo UsbIo(C.Class, C.SubClass);
    EFI_HANDLE UsbHandle = nullptr;
    ASSERT_EQ(gBS->InstallMultipleProtocolInterfaces(&UsbHandle, &gEfiUsbIoProtocolGuid, &UsbIo.Protocol,
                                                     &gEfiDevicePathProtocolGuid, Device.data(), nullptr),
              EFI_SUCCESS);
    EXPECT_EQ(NamesOf({Disk, Stick}), (std::vector<std::u16string>{C.DiskName, C.DeviceName}))
        << int(C.Class) << "/" << int(C.SubClass);
    gBS->UninstallMultipleProtocolInterfaces(UsbHandle, &gEfiUsbIoProtocolGuid, &UsbIo.Protocol,
                                             &gEfiDevicePathProtocolGuid, Device.data(), nullptr);
  }
}

TEST_F(ConsistentNamesTest, LongIdentityTextsAreKeptWhole) {
  // Forty 32-byte MAC addresses: far more than 2047 characters of identity text. Two devices that
  // differ only in the last byte of the last address must keep different names.
  std::vector<dp::Bytes> Nodes = {Root(), dp::Pci(2, 0)};
  std::vector<uint8_t> Address(32, 0xAB);
  for (int Index = 0; Index < 40; Index++) Nodes.push_back(MacNode(Address, 7));
  auto PathOf = [](const std::vector<dp::Bytes> &Parts) {
    dp::Bytes Path;
    for (const dp::Bytes &Part : Parts) Path.insert(Path.end(), Part.begin(), Part.end());
    dp::Bytes End = dp::Path({});
    Path.insert(Path.end(), End.begin(), End.end());
    return Path;
  };
  dp::Bytes One = PathOf(Nodes);
  Address[31] = 0xAC;
  Nodes.back() = MacNode(Address, 7);
  dp::Bytes Two = PathOf(Nodes);
  AddDevice(One);
  AddDevice(Two);
  std::vector<std::u16string> Names = NamesOf({One, Two});
  EXPECT_GT(Names[0].size(), 2047u);
  EXPECT_NE(Names[0], Names[1]);
}

TEST_F(ConsistentNamesTest, OutOfMemoryGivesNoNameAndLeavesNothingBehind) {
  dp::Bytes Path = dp::Path({Root(), dp::Pci(0x1F, 2), SataNode(0, 0xFFFF, 0), Partition(1)});
  AddDevice(Path);
  EFI_DEVICE_PATH_PROTOCOL **Table = nullptr;
  ASSERT_EQ(ConsistMappingBuildTable(&Table), EFI_SUCCESS);
  size_t Live = testsupport::LivePoolBlocks();
  testsupport::FailNextAllocations(1);
  EXPECT_EQ(ConsistMappingMakeName(AsMutable(Path), Table), nullptr);
  testsupport::FailNextAllocations(0);
  EXPECT_EQ(testsupport::LivePoolBlocks(), Live);
  CHAR16 *Name = ConsistMappingMakeName(AsMutable(Path), Table);
  EXPECT_EQ(Text(Name), u"HD0a65535a1:");
  PoolFree(Name);
  ConsistMappingFreeTable(Table);

  testsupport::FailNextAllocations(1);
  EFI_DEVICE_PATH_PROTOCOL **Untouched = nullptr;
  EXPECT_EQ(ConsistMappingBuildTable(&Untouched), EFI_OUT_OF_RESOURCES);
  testsupport::FailNextAllocations(0);
  EXPECT_EQ(Untouched, nullptr);
}

TEST_F(ConsistentNamesTest, WithoutAnyDevicePathTheTableIsEmpty) {
  // Listing the handles fails (there are none with a device path): an empty table, not garbage.
  EFI_DEVICE_PATH_PROTOCOL **Table = nullptr;
  ASSERT_EQ(ConsistMappingBuildTable(&Table), EFI_SUCCESS);
  ASSERT_NE(Table, nullptr);
  EXPECT_EQ(Table[0], nullptr);
  EXPECT_EQ(testsupport::AssertDescriptions().size(), 1u);
  testsupport::ClearAssertReports();
  dp::Bytes Path = dp::Path({Root(), dp::Pci(2, 0)});
  EXPECT_EQ(ConsistMappingMakeName(AsMutable(Path), Table), nullptr);
  ConsistMappingFreeTable(Table);
}

TEST_F(ConsistentNamesTest, LettersCountInBase25) {
  struct Case {
    UINT64 Value;
    const char16_t *Letters;
  } Cases[] = {{0, u"a"}, {24, u"y"}, {25, u"ba"}, {624, u"yy"}, {625, u"baa"}};
  for (Case &C : Cases) {
    POOL_TEXT Text = {nullptr, 0};
    ASSERT_EQ(AppendIdentityLetters(&Text, C.Value), EFI_SUCCESS);
    EXPECT_EQ(std::u16string(Text.Text), C.Letters) << C.Value;
    EXPECT_EQ(Text.Size, StrSize(Text.Text));
    PoolFree(Text.Text);
  }
}

TEST_F(ConsistentNamesTest, NodeComparators) {
  dp::Bytes PciA = dp::Pci(2, 1), PciB = dp::Pci(2, 3), PciC = dp::Pci(3, 0);
  EXPECT_EQ(ConsistComparePci(dp::AsPath(PciA), dp::AsPath(PciB)), -1);  // same device: by function
  EXPECT_EQ(ConsistComparePci(dp::AsPath(PciC), dp::AsPath(PciB)), 1);   // device first
  EXPECT_EQ(ConsistComparePci(dp::AsPath(PciA), dp::AsPath(PciA)), 0);
  dp::Bytes AcpiA = AcpiNode(0x0A0341D0, 1), AcpiB = AcpiNode(0x0A0341D0, 0);
  EXPECT_EQ(ConsistCompareAcpi(dp::AsPath(AcpiA), dp::AsPath(AcpiB)), 1);
  EXPECT_EQ(ConsistCompareAcpi(nullptr, dp::AsPath(AcpiB)), -2);
  dp::Bytes Short = LunNode(9), Long = ScsiNode(0, 0);
  EXPECT_EQ(ConsistCompareDefault(dp::AsPath(Short), dp::AsPath(Long)), -1);  // the longer node is greater
  EXPECT_EQ(ConsistCompareDefault(dp::AsPath(LunNode(1)), dp::AsPath(LunNode(2))), -1);
}

}  // namespace
