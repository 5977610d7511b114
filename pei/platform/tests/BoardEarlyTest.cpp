// BoardEarly against simulated QEMU machines (fw_cfg, CMOS, PCI configuration space, low RAM):
// the memory layout of each machine of the matrix, S3 on, off and resuming, the fw_cfg files
// that set tokens, the sizes refused with a message, the chipset registers and the MP
// notifications.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Guid/MemoryTypeInformation.h"
#include "Pi/PiFirmwareVolume.h"
#include "Ppi/MpServices.h"
#include "library/cpu/CpuHostDevices.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/memory/MemoryLib.h"
#include "library/testing/TestSupport.h"
#include "pei/platform/Board.h"
#include "pei/platform/tests/FakePei.h"

namespace {

using cpuhost::ByteVector;
// Boots the module on simulated machines and checks what it leaves behind: HOBs, token writes,
// installed memory, registers, log lines and recorded assertions. The fixture's Boot turns a
// MachineSpec into CMOS, fw_cfg and PCI contents, lays a minimal volume header into low RAM and
// calls BoardEarlyMain. The devices stay in the fixture afterwards, so a test can inspect them
// until its next Boot. Boot does not clear assertion reports, so a test that provokes one clears
// them before booting again.
constexpr UINT64 kMiB = 1ULL << 20;
constexpr UINT64 kGiB = 1ULL << 30;

// Lowest byte first, as fw_cfg files and e820 entries store numbers: Le(0x1234, 2) gives 0x34,
// 0x12.
ByteVector Le(UINT64 Value, unsigned Bytes) {
  ByteVector Out;
  for (unsigned Index = 0; Index < Bytes; Index++) Out.push_back(static_cast<uint8_t>(Value >> (8 * Index)));
  return Out;
}

// Packs 20 bytes per entry without padding. A file of any other granularity would be refused by
// ScanOrAdd64BitE820Ram.
ByteVector E820(std::initializer_list<std::tuple<UINT64, UINT64, UINT32>> Entries) {
  ByteVector Out;
  for (const auto &[Base, Length, Type] : Entries) {
    for (ByteVector Part : {Le(Base, 8), Le(Length, 8), Le(Type, 4)}) Out.insert(Out.end(), Part.begin(), Part.end());
  }
  return Out;
}

// The defaults are a q35 machine with 512 MiB, one processor and S3. Tests name just the fields
// they change, and designated initializers must follow the order of declaration, so moving a field
// can break them.
struct MachineSpec {
  bool Q35 = true;
  UINT64 Ram = 512 * kMiB;  // split as QEMU splits it, unless Low is given
  UINT64 Low = 0;
  UINT16 Cpus = 1;
  bool S3 = true;
  bool Resume = false;
  // With 3 the module uses the DMA interface of fw_cfg, with 1 the I/O ports.
  uint32_t Revision = 3;
  bool AcpiAlreadyEnabled = false;
  UINT16 HostBridge = 0;  // 0: the machine's own
  std::vector<std::pair<std::string, ByteVector>> Files;
  ByteVector E820;          // empty: QEMU's own for the split
  UINT32 XenCpuidBase = 0;  // as if Xen's CPUID range had been found there
  bool Sev = false;
};

class BoardEarlyTest : public ::testing::Test {
 protected:
  void Boot(const MachineSpec &Spec) {
    // Devices go before new ones come: a device removes its ports when it goes.
    Pei.reset();
    LowRam.reset();
    Pci.reset();
    FwCfg.reset();
    Cmos.reset();
    BoardResetState();
    BoardForgetSevState();
    mXenCpuidBase = Spec.XenCpuidBase;
    cpuhost::Sev() = {};
    if (Spec.Sev) {
      // SEV is reported in extended CPUID leaf 0x8000001F, so the highest leaf must reach that far
      // for it to be found.
      cpuhost::Sev().MaxExtendedLeaf = 0x8000001F;
      cpuhost::Sev().SevSupported = true;
      cpuhost::Sev().SevStatusMsr = 1;
    }
    cpuhost::DebugConsoleOutput().clear();
    UINT64 Low = Spec.Low;
    if (Low == 0) {
      const UINT64 Split = Spec.Q35 ? 2 * kGiB : 3 * kGiB;
      // From this much RAM on, the part above the split moves beyond 4 GiB. A q35 with 5 GiB has 2
      // GiB low and 3 GiB high; with 2560 MiB it keeps everything low.
      const UINT64 From = Spec.Q35 ? 2816 * kMiB : 3584 * kMiB;
      Low = Spec.Ram >= From ? Split : Spec.Ram;
    }
    // RAM equal to or below Low leaves no high part, and the comparison keeps the subtraction from
    // wrapping.
    const UINT64 High = Spec.Ram > Low ? Spec.Ram - Low : 0;
    Cmos = std::make_unique<cpuhost::CmosDevice>();
    // These registers count 64 KiB blocks above 16 MiB: 512 MiB is 0x1F00 blocks, stored as 0x00
    // and 0x1F. Low must be at least 16 MiB here.
    const UINT64 LowBlocks = (Low - 16 * kMiB) / 0x10000;
    Cmos->Registers[0x34] = static_cast<uint8_t>(LowBlocks);
    Cmos->Registers[0x35] = static_cast<uint8_t>(LowBlocks >> 8);
    // 64 KiB blocks above 4 GiB in three bytes: 3 GiB is 0xC000 blocks, stored as 0x00, 0xC0,
    // 0x00.
    Cmos->Registers[0x5B] = static_cast<uint8_t>(High >> 16);
    Cmos->Registers[0x5C] = static_cast<uint8_t>(High >> 24);
    Cmos->Registers[0x5D] = static_cast<uint8_t>(High >> 32);
    // 0xFE in this register is what makes the module take the boot for an S3 resume.
    Cmos->Registers[0x0F] = Spec.Resume ? 0xFE : 0x00;
    FwCfg = std::make_unique<cpuhost::FwCfgDevice>();
    FwCfg->SetRevision(Spec.Revision);
    FwCfg->SetItem(0x05, Le(Spec.Cpus, 2));
    // Bit 7 of the fourth byte is all that differs between a machine that offers S3 and one that
    // does not.
    FwCfg->AddFile("etc/system-states", {0, 0, 0, static_cast<uint8_t>(Spec.S3 ? 0x81 : 0x01), 0, 0});
    if (!Spec.E820.empty()) {
      FwCfg->AddFile("etc/e820", Spec.E820);
    } else if (High != 0) {
      // The type 2 range ends at 1 TiB. If it were taken for RAM, the 64-bit window would move
      // above it and the address width would grow from 36 to 41.
      FwCfg->AddFile("etc/e820", E820({{0, Low, 1}, {4 * kGiB, High, 1}, {0xFD00000000ULL, 0x300000000ULL, 2}}));
    } else {
      FwCfg->AddFile("etc/e820", E820({{0, Low, 1}, {0xFD00000000ULL, 0x300000000ULL, 2}}));
    }
    for (const auto &[Name, Data] : Spec.Files) FwCfg->AddFile(Name, Data);
    Pci = std::make_unique<cpuhost::PciConfigSpace>();
    Pci->Write16(0, 0, 0, 0x02, Spec.HostBridge != 0 ? Spec.HostBridge : Spec.Q35 ? 0x29C0 : 0x1237);
    if (Spec.Q35) {
      // Bit 0 alone is a base address of 0, so a base programmed by the module stands out from
      // this starting value.
      Pci->Write32(0, 0x1F, 0, 0x40, 0x00000001);
      Pci->Write8(0, 0x1F, 0, 0x44, Spec.AcpiAlreadyEnabled ? 0x80 : 0x00);
    } else {
      Pci->Write32(0, 1, 3, 0x40, 0x00000001);
      Pci->Write8(0, 1, 3, 0x80, Spec.AcpiAlreadyEnabled ? 0x01 : 0x00);
    }
    LowRam = std::make_unique<cpuhost::PhysicalWindow>(0x800000, 0xC00000);
    // A pattern other than zero shows whether the module cleared the lock-box store or left it
    // alone.
    std::memset(LowRam->At(0x806000), 0xAA, 0x1000);
    UINT8 *Volume = LowRam->At(0x900000);
    // Just the header fields the boot looks at: the file system GUID at 0x10 and the attributes at
    // 0x2C. There are no files in the volume.
    std::memcpy(Volume + 0x10, &gEfiFirmwareFileSystem2Guid, sizeof(EFI_GUID));
    const UINT32 Attributes = 0x0004FEFF;  // alignment 16
    std::memcpy(Volume + 0x2C, &Attributes, 4);
    Pei.reset();
    Pei = std::make_unique<boardtest::FakePei>();
    // Holds for refused machines too. A boot that fails to install memory shows in the recorded
    // assertions and in InstalledMemory, not in this status.
    EXPECT_EQ(BoardEarlyMain(Pei->Services()), EFI_SUCCESS);
  }

  // Drops the carriage returns, so expected lines can be written with a plain line feed.
  std::string Log() const {
    std::string Text = cpuhost::DebugConsoleOutput();
    std::erase(Text, '\r');
    return Text;
  }
  bool Logged(const std::string &Line) const { return Log().find(Line) != std::string::npos; }
  // The last value a token was set to, with the width of the member used; width 0: never set.
  std::pair<unsigned, UINT64> TokenSet(UINTN Token) const {
    std::pair<unsigned, UINT64> Result = {0, 0};
    for (const boardtest::TokenSet &Set : Pei->Sets) {
      if (Set.Token == Token) Result = {Set.Width, Set.Value};
    }
    return Result;
  }
  // Keeps the order in which the HOBs are listed, so comparisons with a vector check the order as
  // well as the contents.
  std::vector<std::pair<UINT64, UINT64>> Spans(EFI_RESOURCE_TYPE Type) const {
    std::vector<std::pair<UINT64, UINT64>> List;
    for (const EFI_HOB_RESOURCE_DESCRIPTOR &Hob : Pei->Resources(Type))
      List.emplace_back(Hob.PhysicalStart, Hob.ResourceLength);
    return List;
  }
  std::vector<std::tuple<UINT32, UINT64, UINT64>> AllocationsOfType(EFI_MEMORY_TYPE Type) const {
    std::vector<std::tuple<UINT32, UINT64, UINT64>> List;
    for (const auto &Alloc : Pei->Allocations()) {
      if (Alloc.MemoryType == Type) List.emplace_back(Alloc.MemoryType, Alloc.MemoryBaseAddress, Alloc.MemoryLength);
    }
    return List;
  }

  // Members are destroyed from last to first, so the services go before the devices they were used
  // with, in the same order as the resets in Boot. Reordering the fields would change that.
  std::unique_ptr<cpuhost::CmosDevice> Cmos;
  std::unique_ptr<cpuhost::FwCfgDevice> FwCfg;
  std::unique_ptr<cpuhost::PciConfigSpace> Pci;
  std::unique_ptr<cpuhost::PhysicalWindow> LowRam;
  std::unique_ptr<boardtest::FakePei> Pei;
};

// Runs the normal boot over both chipsets, with and without RAM above 4 GiB and with several
// processor counts, and compares nearly everything the module publishes.
TEST_F(BoardEarlyTest, TheMatrixOfMachines) {
  struct Case {
    bool Q35;
    UINT64 Size;
    UINT16 Cpus;
    std::vector<std::pair<UINT64, UINT64>> Ram;
    UINT64 PciBase, PciSize, IoBase, IoSize;
    // Top of low RAM, less the S3 area, less the PEI memory: 0x20000000 - 0x88000 - 0x4042000 =
    // 0x1BF36000 for 512 MiB and one processor. Three more processors lower it by 3 * 0x8000, to
    // 0x1BF1E000.
    UINT64 MemoryBegin;
  };
  const std::pair<UINT64, UINT64> Legacy = {0, 0xA0000};
  // In each row the 32-bit window ends at 0xFC000000 and the I/O window at 0x10000; the base
  // depends on the chipset and, for a pc, on low RAM. The q35 window starts at 0x90000000 whatever
  // the RAM.
  const Case Cases[] = {
      {true, 512 * kMiB, 1, {Legacy, {0x100000, 0x1FF00000}}, 0x90000000, 0x6C000000, 0x6000, 0xA000, 0x1BF36000},
      {true, 512 * kMiB, 4, {Legacy, {0x100000, 0x1FF00000}}, 0x90000000, 0x6C000000, 0x6000, 0xA000, 0x1BF1E000},
      {true, 512 * kMiB, 16, {Legacy, {0x100000, 0x1FF00000}}, 0x90000000, 0x6C000000, 0x6000, 0xA000, 0x1BEBE000},
      {false, 512 * kMiB, 1, {Legacy, {0x100000, 0x1FF00000}}, 0x80000000, 0x7C000000, 0xC000, 0x4000, 0x1BF36000},
      {false, 512 * kMiB, 4, {Legacy, {0x100000, 0x1FF00000}}, 0x80000000, 0x7C000000, 0xC000, 0x4000, 0x1BF1E000},
      {true,
       5 * kGiB,
       1,
       {Legacy, {0x100000, 0x7FF00000}, {4 * kGiB, 0xC0000000}},
       0x90000000,
       0x6C000000,
       0x6000,
       0xA000,
       0x7BF36000},
      {true,
       5 * kGiB,
       4,
       {Legacy, {0x100000, 0x7FF00000}, {4 * kGiB, 0xC0000000}},
       0x90000000,
       0x6C000000,
       0x6000,
       0xA000,
       0x7BF1E000},
      {false,
       5 * kGiB,
       1,
       {Legacy, {0x100000, 0xBFF00000}, {4 * kGiB, 0x80000000}},
       0xC0000000,
       0x3C000000,
       0xC000,
       0x4000,
       0xBBF36000},
      {false,
       5 * kGiB,
       4,
       {Legacy, {0x100000, 0xBFF00000}, {4 * kGiB, 0x80000000}},
       0xC0000000,
       0x3C000000,
       0xC000,
       0x4000,
       0xBBF1E000},
  };
  for (const Case &Each : Cases) {
    const std::string Name = std::string(Each.Q35 ? "q35 " : "pc ") + std::to_string(Each.Size / kMiB) + "M " +
                             std::to_string(Each.Cpus) + " CPUs";
    Boot({.Q35 = Each.Q35, .Ram = Each.Size, .Cpus = Each.Cpus});
    // Must hold before element 0 is read, so this is an ASSERT and ends the test.
    ASSERT_EQ(Pei->InstalledMemory.size(), 1u) << Name;
    EXPECT_EQ(Pei->InstalledMemory[0].first, Each.MemoryBegin) << Name;
    // 64 MiB plus 66 page-table pages. The size is the same for every row because all of them end
    // up with a width of 36.
    EXPECT_EQ(Pei->InstalledMemory[0].second, 0x4042000u) << Name;
    EXPECT_EQ(Spans(EFI_RESOURCE_SYSTEM_MEMORY), Each.Ram) << Name;
    for (const EFI_HOB_RESOURCE_DESCRIPTOR &Hob : Pei->Resources(EFI_RESOURCE_SYSTEM_MEMORY)) {
      EXPECT_EQ(Hob.ResourceAttribute, 0x3C07u) << Name;
    }
    const auto Mmio = Spans(EFI_RESOURCE_MEMORY_MAPPED_IO);
    // More memory-mapped ranges may follow; the two checked here are the legacy hole and the PCI
    // window.
    ASSERT_GE(Mmio.size(), 2u) << Name;
    EXPECT_EQ(Mmio[0], (std::pair<UINT64, UINT64>{0xA0000, 0x60000})) << Name;
    EXPECT_EQ(Mmio[1], (std::pair<UINT64, UINT64>{Each.PciBase, Each.PciSize})) << Name;
    EXPECT_EQ(Spans(EFI_RESOURCE_IO), (std::vector<std::pair<UINT64, UINT64>>{{Each.IoBase, Each.IoSize}})) << Name;
    using T = std::pair<unsigned, UINT64>;
    // Tokens are checked by number and by the width of the setter used. 13 and 5 are base and size
    // of the 32-bit window, 3 and 12 those of the I/O window.
    EXPECT_EQ(TokenSet(13), (T{64, Each.PciBase})) << Name;
    EXPECT_EQ(TokenSet(5), (T{64, Each.PciSize})) << Name;
    EXPECT_EQ(TokenSet(3), (T{64, Each.IoBase})) << Name;
    EXPECT_EQ(TokenSet(12), (T{64, Each.IoSize})) << Name;
    // RAM ends at 7 GiB at most in these rows, so the 32 GiB window, aligned to its own size,
    // starts at 32 GiB every time.
    EXPECT_EQ(TokenSet(14), (T{64, 0x800000000ULL})) << Name;
    EXPECT_EQ(TokenSet(2), (T{64, 0x800000000ULL})) << Name;
    EXPECT_EQ(TokenSet(15), (T{32, Each.Cpus})) << Name;
    EXPECT_EQ(TokenSet(16), (T{32, 0xFFFFFFFF})) << Name;
    EXPECT_EQ(TokenSet(6), (T{1, TRUE})) << Name;
    EXPECT_EQ(TokenSet(1), (T{16, Each.Q35 ? 0x29C0u : 0x1237u})) << Name;
    EXPECT_EQ(TokenSet(10).first, 64u) << Name;
    // Width 0 means never set: without their flag files, tokens 4 and 8 keep their defaults.
    EXPECT_EQ(TokenSet(4).first, 0u) << Name;
    EXPECT_EQ(TokenSet(8).first, 0u) << Name;
    // S3 reservations: the area below the top of low RAM, then the fixed ones; the lock-box
    // store zeroed; both volumes.
    const UINT64 Top = Each.Size >= (Each.Q35 ? 2816 : 3584) * kMiB ? (Each.Q35 ? 2 : 3) * kGiB : Each.Size;
    // Repeats the sum from PublishPeiMemory, so a change to the area's size must be made in both
    // places.
    const UINT64 S3Size = Each.Cpus * 0x8000ULL + 0x80000;
    using A = std::tuple<UINT32, UINT64, UINT64>;
    // In the order of creation: the S3 area, the three fixed areas, the lock-box store and the PEI
    // volume. The volume ends at 0x900000, just where the DXE volume begins.
    EXPECT_EQ(AllocationsOfType(EfiACPIMemoryNVS), (std::vector<A>{{10, Top - S3Size, S3Size},
                                                                   {10, 0x810000, 0x10000},
                                                                   {10, 0x807000, 0x1000},
                                                                   {10, 0x800000, 0x6000},
                                                                   {10, 0x806000, 0x1000},
                                                                   {10, 0x820000, 0xE0000}}))
        << Name;
    // Boot filled this page with 0xAA, so zeros in its first and last byte show that the clearing
    // reached both ends.
    EXPECT_EQ(LowRam->At(0x806000)[0], 0) << Name;
    EXPECT_EQ(LowRam->At(0x806FFF)[0], 0) << Name;
    const auto Volumes = Pei->Hobs(EFI_HOB_TYPE_FV);
    ASSERT_EQ(Volumes.size(), 1u) << Name;
    EXPECT_EQ(Volumes[0].FirmwareVolume->BaseAddress, 0x900000u) << Name;
    EXPECT_EQ(Volumes[0].FirmwareVolume->Length, 0xB00000u) << Name;
    const EFI_HOB_GUID_TYPE *Types = Pei->GuidHob(gEfiMemoryTypeInformationGuid);
    ASSERT_NE(Types, nullptr) << Name;
    // 64 bytes are the eight entries of the table; their values are not compared here.
    EXPECT_EQ(Types->Header.HobLength, sizeof(EFI_HOB_GUID_TYPE) + 64) << Name;
    const auto Cpu = Pei->Hobs(EFI_HOB_TYPE_CPU);
    ASSERT_EQ(Cpu.size(), 1u) << Name;
    // The 64-bit window ends at 64 GiB, which is 2^36, and 36 is also the least width the module
    // reports.
    EXPECT_EQ(Cpu[0].Cpu->SizeOfMemorySpace, 36) << Name;
    EXPECT_EQ(Cpu[0].Cpu->SizeOfIoSpace, 16) << Name;
    EXPECT_EQ(Pei->BootModes, std::vector<EFI_BOOT_MODE>{0}) << Name;
    ASSERT_EQ(Pei->Notifies.size(), 1u) << Name;  // the cache clearing; no feature-control file
    for (const char *Line :
         {"QemuFwCfg interface (DMA) is supported.\n", "Platform PEIM Loaded\n", "S3 support was detected on QEMU\n",
          "PublishPeiMemory: mPhysMemAddressWidth=36 PeiMemoryCap=65800 KB\n",
          "GetFirstNonAddress: Pci64Base=0x800000000 Pci64Size=0x800000000\n",
          "Platform PEI Firmware Volume Initialization\n"}) {
      EXPECT_TRUE(Logged(Line)) << Name << ": " << Line;
    }
    EXPECT_TRUE(Logged("MaxCpuCountInitialization: QEMU reports " + std::to_string(Each.Cpus) + " processor(s)\n"))
        << Name;
    EXPECT_TRUE(testsupport::AssertDescriptions().empty()) << Name;
    testsupport::ClearAssertReports();
  }
}

TEST_F(BoardEarlyTest, WithoutS3NothingIsKeptForAResume) {
  Boot({.S3 = false});
  EXPECT_FALSE(Logged("S3 support"));
  EXPECT_TRUE(AllocationsOfType(EfiACPIMemoryNVS).empty());
  using A = std::tuple<UINT32, UINT64, UINT64>;
  const auto Data = AllocationsOfType(EfiBootServicesData);
  // The lock-box page is still allocated, but as type 4, boot services data, which the operating
  // system may reuse.
  EXPECT_NE(std::find(Data.begin(), Data.end(), A{4, 0x806000, 0x1000}), Data.end());
  ASSERT_EQ(Pei->InstalledMemory.size(), 1u);
  // Without the S3 area the PEI memory ends at the very top of low RAM: 0x20000000 - 0x4042000.
  EXPECT_EQ(Pei->InstalledMemory[0].first, 0x1BFBE000u);
  // Token 6 is set on a machine with S3, as the matrix shows, and stays untouched without it.
  EXPECT_EQ(TokenSet(6).first, 0u);
}

TEST_F(BoardEarlyTest, AResumeUsesTheReservedAreaAndKeepsTheLockBoxes) {
  Boot({.Resume = true});
  ASSERT_EQ(Pei->InstalledMemory.size(), 1u);
  // One processor: 0x80000 + 0x8000 bytes below 512 MiB. PEI runs inside the area an earlier boot
  // reserved, so the sleeping system's memory is not overwritten.
  EXPECT_EQ(Pei->InstalledMemory[0], (std::pair<EFI_PHYSICAL_ADDRESS, UINT64>{0x1FF78000, 0x88000}));
  // RAM above 1 MiB is not reported on a resume.
  EXPECT_EQ(Spans(EFI_RESOURCE_SYSTEM_MEMORY), (std::vector<std::pair<UINT64, UINT64>>{{0, 0xA0000}}));
  EXPECT_EQ(Pei->BootModes, std::vector<EFI_BOOT_MODE>{BOOT_ON_S3_RESUME});
  EXPECT_EQ(Cmos->Registers[0x0F], 0);  // counted once
  // The fill from Boot is still there, so saved lock boxes would have survived as well.
  EXPECT_EQ(LowRam->At(0x806000)[0], 0xAA);
  EXPECT_TRUE(Pei->Hobs(EFI_HOB_TYPE_FV).empty());
  EXPECT_TRUE(Pei->Allocations().empty());
  EXPECT_EQ(TokenSet(13).first, 0u);
  EXPECT_EQ(TokenSet(14).first, 0u);  // no window tokens on a resume
  EXPECT_EQ(TokenSet(1).first, 16u);  // the chipset runs on every boot
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());

  // CMOS says resume, the hypervisor offers no S3: the reserved area is empty and the boot stops.
  testsupport::ClearAssertReports();
  // Without S3, PublishPeiMemory skips the step that computes the area, so base and size are both
  // 0 and InstallPeiMemory is not reached.
  Boot({.S3 = false, .Resume = true});
  EXPECT_EQ(Pei->BootModes, std::vector<EFI_BOOT_MODE>{BOOT_ON_S3_RESUME});
  EXPECT_TRUE(Pei->InstalledMemory.empty());
  EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{"MemoryLength > 0"});
}

TEST_F(BoardEarlyTest, TheFwCfgPortInterfaceGivesTheSameMachine) {
  Boot({.Revision = 1});
  EXPECT_TRUE(Logged("QemuFwCfg interface (IO Port) is supported.\n"));
  // Shows that the files really came through the ports, not just that the log says so.
  EXPECT_EQ(FwCfg->DmaTransfers, 0u);
  ASSERT_EQ(Pei->InstalledMemory.size(), 1u);
  // The same address as the q35 row with 512 MiB and one processor in the matrix.
  EXPECT_EQ(Pei->InstalledMemory[0].first, 0x1BF36000u);
  EXPECT_EQ(TokenSet(15).second, 1u);
}

TEST_F(BoardEarlyTest, FlagFilesSetTheirTokensOnlyWhenWellFormed) {
  // A width of 0 stands for a file that was ignored, which differs from a token set to FALSE. One
  // letter may be followed by a line ending in the order CR LF; the reverse order and whole words
  // are refused.
  struct Case {
    ByteVector Bytes;
    unsigned Width;
    UINT64 Value;
  } Cases[] = {
      {{'y'}, 1, TRUE},
      {{'n', '\r', '\n'}, 1, FALSE},
      {{'y', '\n', '\r'}, 0, 0},
      {{'t', 'r', 'u', 'e'}, 0, 0},
  };
  for (const Case &Each : Cases) {
    // Both files get the same bytes, so the two tokens have to agree in every case.
    Boot({.Files = {{"opt/kapu/PcdSetNxForStack", Each.Bytes}, {"opt/kapu/PcdPropertiesTableEnable", Each.Bytes}}});
    EXPECT_EQ(TokenSet(8), (std::pair<unsigned, UINT64>{Each.Width, Each.Value}));
    EXPECT_EQ(TokenSet(4), (std::pair<unsigned, UINT64>{Each.Width, Each.Value}));
  }
}

TEST_F(BoardEarlyTest, TheSixtyFourBitWindowFromFwCfg) {
  // "0065536" has the longest length accepted, seven characters, and shows that leading zeros are
  // skipped: 65536 MiB is 64 GiB. "00032768" is one character too long, so the default of 32 GiB
  // stays, which happens to be the same number.
  struct Case {
    std::string Text;
    UINT64 Size;  // token 2 afterwards
    UINT64 Base;  // token 14, 0: not set
    const char *Line;
  } Cases[] = {
      {"0065536", 0x1000000000ULL, 0x1000000000ULL,
       "PublishPeiMemory: mPhysMemAddressWidth=37 PeiMemoryCap=66056 KB\n"},
      {" \t32768", 0x800000000ULL, 0x800000000ULL, "GetFirstNonAddress: Pci64Base=0x800000000 Pci64Size=0x800000000\n"},
      {"0", 0, 0, "GetFirstNonAddress: disabling 64-bit PCI host aperture\n"},
      {"00032768", 0x800000000ULL, 0x800000000ULL,
       "GetFirstNonAddress: ignoring malformed 64-bit PCI host aperture size from fw_cfg\n"},
  };
  for (const Case &Each : Cases) {
    // RAM ends at 9 GiB: 3 GiB low and 5 GiB moved above 4 GiB. Aligning to the window's size then
    // decides the base.
    Boot({.Q35 = false,
          .Ram = 8 * kGiB,
          .Files = {{"opt/kapu/X-PciMmio64Mb", ByteVector(Each.Text.begin(), Each.Text.end())}}});
    // Reads the stored value rather than the record of writes, so it also holds where the default
    // was kept.
    EXPECT_EQ(Pei->Tokens[2], Each.Size) << Each.Text;
    EXPECT_EQ(TokenSet(14).second, Each.Base) << Each.Text;
    EXPECT_TRUE(Logged(Each.Line)) << Each.Text << "\n" << Log();
  }
  // pc 8G with 64 GiB of window: base 64 GiB, width 37.
  Boot({.Q35 = false, .Ram = 8 * kGiB, .Files = {{"opt/kapu/X-PciMmio64Mb", {'6', '5', '5', '3', '6'}}}});
  // The window ends at 128 GiB, or 2^37. The page tables grow with it to 128 + 2 = 130 pages,
  // hence the 66056 KB in the first case.
  EXPECT_EQ(Pei->Hobs(EFI_HOB_TYPE_CPU)[0].Cpu->SizeOfMemorySpace, 37);
}

TEST_F(BoardEarlyTest, E820RamAboveFourGiBIsTrimmedToPages) {
  // The second range starts and ends inside a page; the third has type 2 and must add no HOB.
  Boot({.E820 = E820({{0, 512 * kMiB, 1}, {0x100000800ULL, 0x7FFFFC00ULL, 1}, {0x200000000ULL, kGiB, 2}})});
  const auto Ram = Spans(EFI_RESOURCE_SYSTEM_MEMORY);
  ASSERT_EQ(Ram.size(), 3u);
  // The start moves up to 0x100001000 and the end down from 0x180000400 to 0x180000000, leaving
  // 0x7FFFF000 bytes.
  EXPECT_EQ(Ram[2], (std::pair<UINT64, UINT64>{0x100001000ULL, 0x7FFFF000ULL}));
}

TEST_F(BoardEarlyTest, SizesThatCannotBootAreNamed) {
  // The DXE volume alone reaches up to 20 MiB, so nothing is left for PEI memory once the S3 area
  // is taken off.
  Boot({.Ram = 20 * kMiB});
  EXPECT_TRUE(Pei->InstalledMemory.empty());
  EXPECT_TRUE(Logged("give the machine at least 29 MiB\n")) << Log();
  EXPECT_EQ(testsupport::AssertDescriptions(),
            std::vector<std::string>{"LowerMemorySize >= PeiMemoryFloor + LeastPeiMemory"});
  testsupport::ClearAssertReports();

  // Just under 2816 MiB the RAM is not split and reaches 0xA0000000, past the PCI Express window
  // at 0x80000000.
  Boot({.Q35 = true, .Ram = 2560 * kMiB});
  EXPECT_TRUE(Logged("give a q35 machine at most 2048 MiB or at least 2816 MiB\n")) << Log();
  EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{"TopOfLowRam <= PciExBarBase"});
  testsupport::ClearAssertReports();

  // Small machines that boot: the PEI memory starts at the end of the DXE volume.
  Boot({.Ram = 32 * kMiB});
  ASSERT_EQ(Pei->InstalledMemory.size(), 1u);
  // All that lies between the volume and the S3 area, 0xB78000 bytes. This is less than the cap of
  // 0x4042000, so PublishPeiMemory takes the whole gap.
  EXPECT_EQ(Pei->InstalledMemory[0],
            (std::pair<EFI_PHYSICAL_ADDRESS, UINT64>{0x1400000, 0x2000000 - 0x88000 - 0x1400000}));
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
}

TEST_F(BoardEarlyTest, CmosMemorySizes) {
  struct Case {
    uint8_t Low[2];
    uint8_t High[3];
    UINT64 LowSize;
    UINT64 HighSize;
  } Cases[] = {
      {{0x00, 0x70}, {0, 0, 0}, 0x71000000, 0},
      {{0x00, 0x1F}, {0x00, 0xC0, 0x00}, 0x20000000, 0xC0000000},
      // All ones: 4 GiB + 15 MiB below "4 GiB", kept whole in 64 bits rather than wrapped.
      {{0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}, 0x100FF0000ULL, 0xFFFFFF0000ULL},
  };
  for (const Case &Each : Cases) {
    // A device of its own answers the CMOS ports here; the two size functions need no booted
    // machine. It goes at the end of each pass, before the next one is made.
    cpuhost::CmosDevice Device;
    Device.Registers[0x34] = Each.Low[0];
    Device.Registers[0x35] = Each.Low[1];
    Device.Registers[0x5B] = Each.High[0];
    Device.Registers[0x5C] = Each.High[1];
    Device.Registers[0x5D] = Each.High[2];
    EXPECT_EQ(CmosLowMemorySize(), Each.LowSize);
    EXPECT_EQ(CmosHighMemorySize(), Each.HighSize);
  }
}

TEST_F(BoardEarlyTest, PcWindowFollowsLowRam) {
  // The window starts at the end of low RAM but not below 2 GiB: 3584 MiB gives 0xE0000000, while
  // 1 GiB still gives 0x80000000.
  struct Case {
    UINT64 Low;
    UINT64 Base;
  } Cases[] = {{3584 * kMiB, 0xE0000000}, {kGiB, 0x80000000}};
  for (const Case &Each : Cases) {
    // Low is given as well, since Boot would otherwise split 3584 MiB at 3 GiB and the window
    // would start there.
    Boot({.Q35 = false, .Ram = Each.Low, .Low = Each.Low});
    EXPECT_EQ(TokenSet(13).second, Each.Base);
    // The upper end is fixed at 0xFC000000, so a higher base means a smaller window.
    EXPECT_EQ(TokenSet(5).second, 0xFC000000 - Each.Base);
  }
}

TEST_F(BoardEarlyTest, ChipsetRegisters) {
  Boot({.Q35 = true});
  // Base 0x600 with bit 0, which reads as set for an I/O base.
  EXPECT_EQ(Pci->Read32(0, 0x1F, 0, 0x40), 0x601u);
  EXPECT_EQ(Pci->Read8(0, 0x1F, 0, 0x04) & 1, 1);
  EXPECT_EQ(Pci->Read8(0, 0x1F, 0, 0x44) & 0x80, 0x80);
  // Bit 0 enables the range at 0xFED1C000.
  EXPECT_EQ(Pci->Read32(0, 0x1F, 0, 0xF0), 0xFED1C001u);
  // The PCI Express window is cleared, then enabled.
  std::vector<std::pair<uint32_t, uint32_t>> Window;
  for (const auto &Write : Pci->DataWrites) {
    // Addresses are in the form written to port 0xCF8, so this picks bus 0, device 0, function 0
    // and its registers 0x60 and 0x64.
    if ((Write.Address & 0xFFFFFF00u) == 0x80000000u &&
        ((Write.Address & 0xFC) == 0x60 || (Write.Address & 0xFC) == 0x64)) {
      Window.emplace_back(Write.Address & 0xFC, Write.Value);
    }
  }
  // The order matters: with the enable bit cleared first and set last, the bridge does not decode
  // a half-written 64-bit base.
  EXPECT_EQ(Window, (std::vector<std::pair<uint32_t, uint32_t>>{{0x60, 0}, {0x64, 0}, {0x60, 0x80000001}}));
  EXPECT_EQ(Pci->AddressPort(), 0u);  // restored

  Boot({.Q35 = false});
  EXPECT_EQ(Pci->Read32(0, 1, 3, 0x40), 0xB001u);
  EXPECT_EQ(Pci->Read8(0, 1, 3, 0x80) & 1, 1);

  // Already enabled by the hypervisor: the power-management base stays.
  Boot({.Q35 = false, .AcpiAlreadyEnabled = true});
  // The value Boot put there, unchanged; the 0xB000 base would otherwise have been written.
  EXPECT_EQ(Pci->Read32(0, 1, 3, 0x40), 0x1u);

  // An unknown host bridge: named, asserted, token 1 left alone.
  Boot({.Q35 = true, .HostBridge = 0x1234});
  EXPECT_TRUE(Logged("MiscInitialization: Unknown Host Bridge Device ID: 0x1234\n"));
  EXPECT_EQ(TokenSet(1).first, 0u);
  // All ones is what the simulated space returns for a register nobody wrote, so the q35 setup was
  // not run.
  EXPECT_EQ(Pci->Read32(0, 0x1F, 0, 0xF0), 0xFFFFFFFFu);
  EXPECT_FALSE(testsupport::AssertDescriptions().empty());
  testsupport::ClearAssertReports();
}

TEST_F(BoardEarlyTest, NoProcessorCountFromFwCfgReadsTheToken) {
  Boot({.Cpus = 0});
  // With a count of 0 from fw_cfg, neither processor token is written and the limit comes from the
  // value already stored.
  EXPECT_EQ(TokenSet(15).first, 0u);
  EXPECT_EQ(TokenSet(16).first, 0u);
  EXPECT_EQ(mProcessorLimit, 1u);  // the token's value
  EXPECT_FALSE(Logged("QEMU reports"));
}

// The MP services of a notification test: what StartupAllAPs was given and answers.
struct FakeMp {
  // Static, because the PPI slot takes a plain function pointer that carries no object. The values
  // outlive a call, so the test resets them before each one.
  static EFI_STATUS Answer;
  static unsigned Calls;
  static EFI_AP_PROCEDURE Procedure;
  static EFI_STATUS EFIAPI StartupAllAPs(const EFI_PEI_SERVICES **, EFI_PEI_MP_SERVICES_PPI *, EFI_AP_PROCEDURE Proc,
                                         BOOLEAN SingleThread, UINTN Timeout, VOID *) {
    Calls++;
    Procedure = Proc;
    // The procedure must start on all processors at once, not one after another.
    EXPECT_FALSE(SingleThread);
    // A timeout of 0 means waiting without limit, so the call returns after every processor has
    // finished.
    EXPECT_EQ(Timeout, 0u);
    return Answer;
  }
};
EFI_STATUS FakeMp::Answer = EFI_SUCCESS;
unsigned FakeMp::Calls = 0;
EFI_AP_PROCEDURE FakeMp::Procedure = nullptr;

TEST_F(BoardEarlyTest, MpNotificationsRunOnEveryProcessor) {
  // The file holds a 64-bit value, lowest byte first; having it is what adds the second
  // notification.
  Boot({.Files = {{"etc/msr_feature_control", Le(0x5, 8)}}});
  ASSERT_EQ(Pei->Notifies.size(), 2u);
  EXPECT_EQ(mFeatureControlSetting, 5u);
  // The other slots stay null: a callback that used one of them would crash the test.
  EFI_PEI_MP_SERVICES_PPI Mp = {};
  Mp.StartupAllAPs = FakeMp::StartupAllAPs;
  struct Case {
    EFI_STATUS Answer;
    EFI_STATUS Result;
  } Cases[] = {{EFI_SUCCESS, EFI_SUCCESS}, {EFI_NOT_STARTED, EFI_SUCCESS}, {EFI_DEVICE_ERROR, EFI_DEVICE_ERROR}};
  // Both callbacks go through all three answers, so they have to treat errors alike.
  for (const Case &Each : Cases) {
    for (const EFI_PEI_NOTIFY_DESCRIPTOR *Notify : Pei->Notifies) {
      cpuhost::DebugConsoleOutput().clear();
      FakeMp::Answer = Each.Answer;
      FakeMp::Calls = 0;
      EXPECT_TRUE(CompareGuid(Notify->Guid, &gEfiPeiMpServicesPpiGuid));
      EXPECT_EQ(Notify->Notify(const_cast<EFI_PEI_SERVICES **>(Pei->Services()),
                               const_cast<EFI_PEI_NOTIFY_DESCRIPTOR *>(Notify), &Mp),
                Each.Result);
      // A failed start is not tried again.
      EXPECT_EQ(FakeMp::Calls, 1u);
      EXPECT_EQ(Logged("StartupAllAps(): Device Error"), Each.Answer == EFI_DEVICE_ERROR) << Log();
    }
  }
  cpuhost::DebugConsoleOutput().clear();
  FakeMp::Answer = EFI_SUCCESS;
  // The null descriptor shows that this callback works without reading it.
  Pei->Notifies[0]->Notify(const_cast<EFI_PEI_SERVICES **>(Pei->Services()), nullptr, &Mp);
  EXPECT_TRUE(Logged("BoardEarly: ClearCacheOnMpServicesAvailable\n"));

  // No feature-control file: no second notification.
  Boot({});
  EXPECT_EQ(Pei->Notifies.size(), 1u);
}

TEST_F(BoardEarlyTest, SevKeepsFwCfgOffDmaAndSetsItsTokens) {
  Boot({.Sev = true});
  // The fw_cfg revision still offers DMA here. It is passed over because the hypervisor cannot
  // read a request placed in encrypted guest memory.
  EXPECT_TRUE(Logged("SEV: QemuFwCfg fallback to IO Port interface.\n"));
  EXPECT_EQ(FwCfg->DmaTransfers, 0u);
  EXPECT_TRUE(Logged("SEV is enabled (mask 0x1)\n"));  // the simulated C-bit is bit 0
  EXPECT_EQ(TokenSet(9), (std::pair<unsigned, UINT64>{64, 1}));
  EXPECT_EQ(TokenSet(7), (std::pair<unsigned, UINT64>{32, 4}));
  // A second boot without SEV shows that no state leaks over and that an ordinary machine leaves
  // both tokens alone.
  Boot({});
  EXPECT_EQ(TokenSet(9).first, 0u);
  EXPECT_EQ(TokenSet(7).first, 0u);
}

TEST_F(BoardEarlyTest, XenGivesTheMemoryMapAndItsReservedWindow) {
  // Stands for physical memory from address 0, where the module looks for the table at 0x1000. It
  // is declared outside the fixture's devices and has to last through both boots.
  cpuhost::PhysicalWindow Table(0, 0x2000);
  // Ten characters and the closing zero, the same eleven bytes that XenMemoryMap compares.
  std::memcpy(Table.At(0x1000), "XenHVMKAPU", 11);
  const UINT64 E820At = 0x1100;
  // Offset 0x1C holds the address of the e820 entries and offset 0x24 their count.
  std::memcpy(Table.At(0x101C), &E820At, 8);
  const UINT32 Count = 3;
  std::memcpy(Table.At(0x1024), &Count, 4);
  // The middle range has type 2, so two RAM HOBs are expected from three entries. Unlike under
  // QEMU, ranges below 4 GiB come from this map and not from CMOS.
  const ByteVector Map = E820({{0, 0x9F000, 1}, {0xF0000, 0x10000, 2}, {0x100000, 0x1FF00000, 1}});
  std::memcpy(Table.At(0x1100), Map.data(), Map.size());
  Boot({.Q35 = false, .XenCpuidBase = 0x40000100});
  EXPECT_TRUE(Logged("Using memory map provided by Xen\n"));
  EXPECT_TRUE(Logged("Xen was detected\n"));
  EXPECT_EQ(Spans(EFI_RESOURCE_SYSTEM_MEMORY),
            (std::vector<std::pair<UINT64, UINT64>>{{0, 0x9F000}, {0x100000, 0x1FF00000}}));
  EXPECT_EQ(Spans(EFI_RESOURCE_IO), (std::vector<std::pair<UINT64, UINT64>>{{0xC000, 0x4000}}));
  EXPECT_EQ(Spans(EFI_RESOURCE_MEMORY_MAPPED_IO), (std::vector<std::pair<UINT64, UINT64>>{{0xA0000, 0x60000}}));
  // The 16 MiB from 0xFC000000 are reserved instead of being described as device memory.
  EXPECT_EQ(Spans(EFI_RESOURCE_MEMORY_RESERVED), (std::vector<std::pair<UINT64, UINT64>>{{0xFC000000, 0x1000000}}));
  EXPECT_EQ(TokenSet(13).first, 0u);  // no 32-bit window under Xen
  EXPECT_EQ(TokenSet(17), (std::pair<unsigned, UINT64>{1, TRUE}));
  // No hypercall pages (the simulated CPUID has none): no Xen information HOB.
  EXPECT_EQ(Pei->GuidHob(gXenInfoHobGuid), nullptr);
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());

  // Without the table's signature the boot stops.
  std::memset(Table.At(0x1000), 0, 11);
  Boot({.Q35 = false, .XenCpuidBase = 0x40000100});
  EXPECT_TRUE(Logged("ASSERT_EFI_ERROR (Status = Not Found)"));
  EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{"!EFI_ERROR (Status)"});
  testsupport::ClearAssertReports();
}

TEST_F(BoardEarlyTest, WithoutFwCfgEverythingKeepsItsDefault) {
  // Built by hand, because Boot always adds a fw_cfg device and this test needs a machine without
  // one.
  BoardResetState();
  BoardForgetSevState();
  cpuhost::DebugConsoleOutput().clear();
  Cmos = std::make_unique<cpuhost::CmosDevice>();
  Cmos->Registers[0x35] = 0x1F;  // 512 MiB
  // Byte 1 of the block count: 0x4000 blocks of 64 KiB.
  Cmos->Registers[0x5C] = 0x40;  // 1 GiB above 4 GiB
  Pci = std::make_unique<cpuhost::PciConfigSpace>();
  Pci->Write16(0, 0, 0, 0x02, 0x29C0);
  LowRam = std::make_unique<cpuhost::PhysicalWindow>(0x800000, 0xC00000);
  std::memcpy(LowRam->At(0x900010), &gEfiFirmwareFileSystem2Guid, sizeof(EFI_GUID));
  Pei.reset();
  Pei = std::make_unique<boardtest::FakePei>();
  EXPECT_EQ(BoardEarlyMain(Pei->Services()), EFI_SUCCESS);
  EXPECT_TRUE(Logged("QemuFwCfg interface not supported.\n"));
  EXPECT_FALSE(mS3Capable);
  EXPECT_EQ(mProcessorLimit, 1u);
  // No e820 file can be found, so QemuInitializeRam falls back to the CMOS size for RAM above 4
  // GiB.
  EXPECT_EQ(Spans(EFI_RESOURCE_SYSTEM_MEMORY).back(), (std::pair<UINT64, UINT64>{4 * kGiB, kGiB}));
  ASSERT_EQ(Pei->InstalledMemory.size(), 1u);
  // No S3 area is taken off, and the default window still gives a width of 36, so the size is the
  // usual 0x4042000.
  EXPECT_EQ(Pei->InstalledMemory[0].first, 0x20000000u - 0x4042000u);
}

}  // namespace
