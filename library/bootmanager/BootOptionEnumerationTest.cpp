// Boot option enumeration against kapu-host's devices in-process: disk images placed on SATA
// and floppy paths, folder volumes, network load-file devices; descriptions, duplicates, and
// what a refresh adds, keeps and removes in the store.
#include <filesystem>
#include <fstream>

#include "Protocol/LoadFile.h"
#include "Protocol/VariableLock.h"
#include "library/bootmanager/BootManagerTestSupport.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/storage/HostStorage.h"

namespace {

using namespace bmtest;

// These tests describe and enumerate network devices without loading from them, so the load-file
// function just reports that there is no file.
EFI_STATUS EFIAPI NoFile(EFI_LOAD_FILE_PROTOCOL *, EFI_DEVICE_PATH_PROTOCOL *, BOOLEAN, UINTN *, VOID *) {
  return EFI_NOT_FOUND;
}
// One instance serves every network device; uninstalling must pass this same address.
EFI_LOAD_FILE_PROTOCOL mLoadFile = {NoFile};

// Adds devices to the boot manager bed on request and reads back what the library makes of them.
// Network devices are tracked here because TearDown has to uninstall them itself.
class BootOptionEnumerationTest : public BootManagerBed {
 protected:
  void TearDown() override {
    // Runs before the base TearDown, while boot services can still be called. The path pointer
    // must be the one given at installation.
    for (auto &[Handle, Path] : Network) {
      gBS->UninstallMultipleProtocolInterfaces(Handle, &gEfiDevicePathProtocolGuid, Path.data(),
                                               &gEfiLoadFileProtocolGuid, &mLoadFile, nullptr);
    }
    BootManagerBed::TearDown();
  }
  // Backs the disk with a new 64 KiB file of zeros, so it holds no file system or partition table.
  // What the tests see comes from the device path and the removable flag.
  EFI_HANDLE Disk(const std::u16string &Path, bool Removable) {
    std::string File = (Folder.Path / ("disk" + std::to_string(Disks++) + ".img")).string();
    std::ofstream(File, std::ios::binary) << std::string(1 << 16, '\0');
    return kapuhost::AddDiskImage(File, {Path, false, Removable});
  }
  // The entry goes into Network first, because the installed device path protocol points at the
  // bytes kept there. Those bytes must stay in place until TearDown. The null handle asks boot
  // services for a new one.
  EFI_HANDLE NetworkDevice(const std::u16string &Text) {
    Network.emplace_back(nullptr, PathOf(Text));
    EXPECT_EQ(gBS->InstallMultipleProtocolInterfaces(&Network.back().first, &gEfiDevicePathProtocolGuid,
                                                     Network.back().second.data(), &gEfiLoadFileProtocolGuid,
                                                     &mLoadFile, nullptr),
              EFI_SUCCESS);
    return Network.back().first;
  }
  // Turns a null description into "(none)", so a comparison fails with readable text, and frees
  // the library's string after copying it.
  static std::u16string Described(EFI_HANDLE Handle) {
    CHAR16 *Text = BuildBootDescription(Handle);
    std::u16string Result = Text == nullptr ? u"(none)" : Text;
    FreeIfSet(Text);
    return Result;
  }
  // The descriptions of the BootOrder options, in order.
  static std::vector<std::u16string> OrderedDescriptions() {
    UINTN Count = 0;
    BM_LOAD_OPTION *Options = LoadOptionsFromOrder(&Count);
    std::vector<std::u16string> Texts;
    // Each text is copied into a std::u16string, because the records are freed before the return.
    for (UINTN Index = 0; Index < Count; Index++) Texts.push_back(Options[Index].Description);
    if (Options != nullptr) FreeLoadOptions(Options, Count);
    return Texts;
  }

  kapuhost::testing::HostFolder Folder{"bm-enum"};
  // Numbers the image files, so two disks in one test never share a file.
  int Disks = 0;
  std::vector<std::pair<EFI_HANDLE, Bytes>> Network;
};

// Leading blanks vanish and inner runs shrink to one, but a single trailing blank stays, as the
// first case shows. Text of blanks alone becomes empty.
TEST(DescriptionTrimTest, LeadingBlanksGoRunsCollapse) {
  struct Case {
    std::u16string In, Out;
  } Cases[] = {{u"  QEMU   HARDDISK ", u"QEMU HARDDISK "}, {u"", u""}, {u"   ", u""}, {u"a b", u"a b"}};
  for (Case &Each : Cases) {
    DescriptionTrimSpaces(Each.In.data());
    // The trim works in place and the string object keeps its old length, so the result is read
    // through c_str() up to the new terminator.
    EXPECT_EQ(std::u16string(Each.In.c_str()), Each.Out);
  }
}

// The devices are created while the table is initialised. On the SATA path the removable flag
// alone separates DVD from hard drive. In the network cases the last nodes choose PXEv4, PXEv6 or
// HTTPv4, and a Vlan node adds its number after the MAC address.
TEST_F(BootOptionEnumerationTest, DescriptionsByDeviceKind) {
  struct Case {
    EFI_HANDLE Handle;
    std::u16string Expected;
  } Cases[] = {
      {Disk(u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", true), u"UEFI DVD/CDROM"},
      {Disk(u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)", false), u"UEFI Hard Drive"},
      {Disk(u"PciRoot(0x0)/Pci(0x1,0x0)/Acpi(PNP0604,0x0)", true), u"UEFI Floppy"},
      {Disk(u"PciRoot(0x0)/Pci(0x5,0x0)/Ctrl(0x0)", true), u"UEFI Removable Disk"},
      {Folder.AddVolumeAt("vol", u"PciRoot(0x0)/Pci(0x6,0x0)"), u"UEFI Non-Block Boot Device"},
      {NetworkDevice(u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/IPv4(0.0.0.0)"),
       u"UEFI PXEv4 (MAC:525400123456)"},
      {NetworkDevice(u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/IPv6(::)"), u"UEFI PXEv6 (MAC:525400123456)"},
      {NetworkDevice(u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)/IPv4(0.0.0.0)/Uri()"),
       u"UEFI HTTPv4 (MAC:525400123456)"},
      {NetworkDevice(u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(5254001234AB,0x1)/Vlan(20)/IPv4(0.0.0.0)"),
       u"UEFI PXEv4 (MAC:5254001234AB VLAN20)"},
  };
  for (const Case &Each : Cases) {
    // A device that could not be added stops the test under its expected name, before a null
    // handle reaches the description code.
    ASSERT_NE(Each.Handle, nullptr) << testsupport::Narrow(Each.Expected);
    EXPECT_EQ(Described(Each.Handle), Each.Expected);
  }
}

TEST_F(BootOptionEnumerationTest, RefreshFollowsTheDevicesAndLeavesUserOptionsAlone) {
  Bytes Marker((const uint8_t *)&gAutoCreatedBootOptionGuid, (const uint8_t *)&gAutoCreatedBootOptionGuid + 16);
  Bytes Gone = PathOf(u"PciRoot(0x0)/Pci(0x9,0x0)/Sata(0x0,0xFFFF,0x0)");
  // Marked as auto-created, for a device this test never adds: the refresh has to delete it.
  ASSERT_EQ(WriteVariable(u"Boot0000", LoadOptionBytes(1, u"UEFI Gone", Gone, Marker)), EFI_SUCCESS);
  // Has the same missing device but no marker, so its survival shows that the marker, and not the
  // path alone, decides what is deleted.
  ASSERT_EQ(WriteVariable(u"Boot0001", LoadOptionBytes(1, u"My disk", Gone)), EFI_SUCCESS);
  ASSERT_EQ(WriteVariable(u"BootOrder", Order({0, 1})), EFI_SUCCESS);
  // Three devices that describe alike, the fixed ones after the removable one.
  ASSERT_NE(Disk(u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", false), nullptr);
  // Added second but expected ahead of every fixed disk, which checks the removable-first pass.
  ASSERT_NE(Disk(u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x1,0xFFFF,0x0)", true), nullptr);
  ASSERT_NE(Disk(u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x2,0xFFFF,0x0)", false), nullptr);
  ASSERT_NE(Disk(u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x3,0xFFFF,0x0)", false), nullptr);

  RefreshBootOptions();
  // "My disk" keeps its place in the order and the new options follow it. The three fixed disks
  // share one description, so the second and third get 2 and 3.
  std::vector<std::u16string> Expected = {u"My disk", u"UEFI DVD/CDROM", u"UEFI Hard Drive", u"UEFI Hard Drive 2",
                                          u"UEFI Hard Drive 3"};
  EXPECT_EQ(OrderedDescriptions(), Expected);
  // The stale option's number is free again and went to the first new device; enumerated
  // options carry the marker as their whole optional data.
  std::optional<Bytes> Added = ReadVariable(u"Boot0000");
  ASSERT_TRUE(Added.has_value());
  EXPECT_NE(*Added, LoadOptionBytes(1, u"UEFI Gone", Gone, Marker));
  EXPECT_EQ(Bytes(Added->end() - 16, Added->end()), Marker);

  // Nothing changed: a second refresh leaves the store as it is.
  std::optional<Bytes> Order = ReadVariable(u"BootOrder");
  RefreshBootOptions();
  // Every device now matches a stored option, so nothing is deleted or added and the order stays
  // equal byte for byte.
  EXPECT_EQ(ReadVariable(u"BootOrder"), Order);
  EXPECT_EQ(OrderedDescriptions(), Expected);
}

TEST_F(BootOptionEnumerationTest, AStaleOptionTheStoreWillNotDeleteIsSkipped) {
  Bytes Marker((const uint8_t *)&gAutoCreatedBootOptionGuid, (const uint8_t *)&gAutoCreatedBootOptionGuid + 16);
  Bytes Gone = PathOf(u"PciRoot(0x0)/Pci(0x9,0x0)/Sata(0x0,0xFFFF,0x0)");
  Bytes Stale = LoadOptionBytes(1, u"UEFI Gone", Gone, Marker);
  // Written before the lock takes effect, since the store would refuse the write afterwards.
  ASSERT_EQ(WriteVariable(u"Boot0004", Stale), EFI_SUCCESS);
  ASSERT_EQ(WriteVariable(u"BootOrder", Order({4})), EFI_SUCCESS);
  // The variable service refuses to change Boot0004 once the DXE phase has ended.
  ASSERT_EQ(kapuhost::PlatformProtocolsInstall(), EFI_SUCCESS);
  VARIABLE_LOCK_PROTOCOL *Lock = nullptr;
  ASSERT_EQ(gBS->LocateProtocol(&gVariableLockProtocolGuid, nullptr, (VOID **)&Lock), EFI_SUCCESS);
  // The request comes before SignalEndOfDxe, which puts the lock in force.
  ASSERT_EQ(Lock->RequestToLock(Lock, u"Boot0004", &gEfiGlobalVariableGuid), EFI_SUCCESS);
  kapuhost::SignalEndOfDxe();
  ASSERT_NE(Disk(u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", false), nullptr);

  RefreshBootOptions();
  // The bytes are unchanged, so the refused delete did not alter the option either.
  EXPECT_EQ(ReadVariable(u"Boot0004"), Stale);
  // The new device is still added.
  std::vector<std::u16string> Descriptions = OrderedDescriptions();
  // Only the presence of the new option is checked, not its place beside the stale one.
  EXPECT_NE(std::find(Descriptions.begin(), Descriptions.end(), u"UEFI Hard Drive"), Descriptions.end());
}

}  // namespace
