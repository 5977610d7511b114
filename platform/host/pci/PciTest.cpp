// The PCI configuration space in-process: the sources (own functions above placed devices, an
// image folder, a host tree), the three address encodings agreeing, every width and form, absent
// functions, CPU I/O 2's ranges and ports, and files left as they were after writes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Protocol/CpuIo2.h"
#include "Protocol/PciIo.h"
#include "Protocol/PciRootBridgeIo.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/testing/TestSupport.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/pci/HostPci.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/testing/HostTesting.h"
#include "platform/host/text/DevicePathText.h"

namespace kapuhost {
namespace {

namespace fs = std::filesystem;

// A config image: vendor, device, class code, header type and the secondary bus of a bridge.
std::string Image(size_t Size, uint16_t Vendor, uint16_t Device, uint32_t Class, uint8_t HeaderType = 0,
                  uint8_t SecondaryBus = 0) {
  // Bytes from 0x40 up carry the low byte of Index * 7, so a read from a wrong offset shows. The
  // first four are C0, C7, CE and D5.
  std::string Bytes(Size, '\0');
  for (size_t Index = 0x40; Index < Size; Index++) Bytes[Index] = char(Index * 7);  // recognisable
  Bytes[0] = char(Vendor), Bytes[1] = char(Vendor >> 8);
  Bytes[2] = char(Device), Bytes[3] = char(Device >> 8);
  // The class code goes in low byte first, and revision byte 8 stays zero: class 0x020000 makes
  // the dword at 8 read 0x02000000.
  Bytes[9] = char(Class), Bytes[10] = char(Class >> 8), Bytes[11] = char(Class >> 16);
  Bytes[0x0E] = char(HeaderType);
  // The primary, secondary and subordinate bus numbers. PCI I/O places functions below a bridge by
  // the secondary one at 0x19.
  if (HeaderType == 1) Bytes[0x18] = 0, Bytes[0x19] = char(SecondaryBus), Bytes[0x1A] = char(SecondaryBus);
  return Bytes;
}

// Creates the parent folders too, so a test can name a file anywhere below its base.
void WriteFile(const fs::path &Path, const std::string &Bytes) {
  fs::create_directories(Path.parent_path());
  std::ofstream(Path, std::ios::binary) << Bytes;
}

std::string ReadFile(const fs::path &Path) {
  std::ifstream File(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

// Takes the first handle with the protocol. The nullptr for none is also used by tests to show
// that a failed install left nothing behind.
template <typename T>
T *Only(const EFI_GUID &Guid) {
  for (EFI_HANDLE Handle : testing::AllHandles()) {
    if (void *Interface = testing::InterfaceOn(Handle, Guid)) return static_cast<T *>(Interface);
  }
  return nullptr;
}

EFI_PCI_IO_PROTOCOL *PciIoAt(std::u16string_view Text) {
  dp::Bytes Path = TextToDevicePath(Text);
  EFI_DEVICE_PATH_PROTOCOL *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path.data());
  EFI_HANDLE Handle = nullptr;
  // LocateDevicePath accepts the longest matching prefix and moves Remaining past it. Only a
  // remainder that is just the end node means an exact match; without that check, a missing
  // function behind a bridge would come back as the bridge.
  if (BootServices()->LocateDevicePath(&gEfiPciIoProtocolGuid, &Remaining, &Handle) != EFI_SUCCESS ||
      !dp::IsEndEntire(Remaining)) {
    return nullptr;
  }
  return static_cast<EFI_PCI_IO_PROTOCOL *>(testing::InterfaceOn(Handle, gEfiPciIoProtocolGuid));
}

// Gives each test its own folder of images, a host tree and fresh device tables. SetUp installs no
// PCI functions: a test calls InstallAll for the usual set or Install for sources of its choice.
class PciTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Base = testsupport::MakeTempFolder("pci");
    ASSERT_FALSE(Base.empty());
    WriteFile(Base / "images/0000:00:0b.0", Image(256, 0x1234, 0x5678, 0x020000));
    WriteFile(Base / "images/0000:00:1C.0", Image(4096, 0x8086, 0x1111, 0x060400, 1, 2));
    WriteFile(Base / "images/0000:02:00.0", Image(64, 0x1AF4, 0x1041, 0x010802));
    // A host tree: 00:0b.0 is taken by the image and skipped; 00:1d.0 is an unprivileged 64-byte copy.
    WriteFile(Base / "host/0000:00:0b.0/config", Image(256, 0xDEAD, 0xBEEF, 0xFF0000));
    WriteFile(Base / "host/0000:00:1d.0/config", Image(64, 0x8086, 0x2222, 0x0C0320));
    fs::create_directories(Base / "volume");
    testing::DeviceTablesInit();
    // Counted after the tables are set up and before anything is installed, so TearDown can tell
    // whether the shutdowns removed all the handles a test added.
    Baseline = testing::AllHandles().size();
    cpuhost::Reset();
  }
  void TearDown() override {
    PciShutdown();
    StorageShutdown();
    // Checked while the device tables still exist, after PCI and storage have both shut down.
    EXPECT_EQ(testing::AllHandles().size(), Baseline);
    testing::DeviceTablesShutdown();
    cpuhost::Reset();
    fs::remove_all(Base);
  }
  // The word "host" is passed on as it is, since PciInstall treats it specially; other names
  // become folders below Base. HostRoot points at the prepared tree, so the machine's own sysfs is
  // not read.
  bool Install(std::vector<std::string> Sources, std::string &Error) {
    PciOptions Options;
    for (std::string &Source : Sources) Options.Sources.push_back(Source == "host" ? Source : (Base / Source).string());
    Options.HostRoot = (Base / "host").string();
    return PciInstall(Options, Error);
  }
  void InstallAll() {
    // The volume must exist before the install, because AddOwnFunctions finds controllers in the
    // device paths present at that moment. This one yields 00:1f.2.
    ASSERT_NE(AddFolderVolumeAt((Base / "volume").string(), u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)"),
              nullptr);
    std::string Error;
    ASSERT_TRUE(Install({"images", "host"}, Error)) << Error;
    // Looked up anew for each install; the pointers are of no use after PciShutdown.
    Bridge = Only<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL>(gEfiPciRootBridgeIoProtocolGuid);
    CpuIo = Only<EFI_CPU_IO2_PROTOCOL>(gEfiCpuIo2ProtocolGuid);
    ASSERT_NE(Bridge, nullptr);
    ASSERT_NE(CpuIo, nullptr);
  }
  uint32_t RootBridgeDword(uint8_t Bus, uint8_t Device, uint8_t Function, uint16_t Register) {
    uint32_t Value = 0;
    // The low byte of the address holds registers up to 0xFF. A larger one goes into bits 63:32
    // with the low byte zero, so register 0x100 adds 0x100 shifted left by 32.
    const UINT64 Address = Register > 0xFF ? EFI_PCI_ADDRESS(Bus, Device, Function, 0) | (UINT64(Register) << 32)
                                           : EFI_PCI_ADDRESS(Bus, Device, Function, Register);
    EXPECT_EQ(Bridge->Pci.Read(Bridge, EfiPciWidthUint32, Address, 1, &Value), EFI_SUCCESS);
    return Value;
  }
  uint32_t EcamDword(uint8_t Bus, uint8_t Device, uint8_t Function, uint16_t Register) {
    uint32_t Value = 0;
    // Bus, device and function at 20, 15 and 12 bits, with room for a 12-bit register. Register
    // 0x40 of 00:0b.0 lies 0x58040 into the window.
    const UINT64 Address =
        PciEcamWindow().Base + (UINT64(Bus) << 20 | UINT64(Device) << 15 | UINT64(Function) << 12 | Register);
    EXPECT_EQ(CpuIo->Mem.Read(CpuIo, EfiCpuIoWidthUint32, Address, 1, &Value), EFI_SUCCESS);
    return Value;
  }
  uint32_t PortDword(uint8_t Bus, uint8_t Device, uint8_t Function, uint8_t Register) {
    // Bit 31 enables the access, and bus, device and function sit at bits 16, 11 and 8: register 4
    // of 00:0b.0 is 0x80005804. The register has 8 bits, so extended space is out of reach here.
    uint32_t Address = 0x80000000u | Bus << 16 | Device << 11 | Function << 8 | Register, Value = 0;
    // The address has to be latched at 0xCF8 before the data port is read.
    EXPECT_EQ(CpuIo->Io.Write(CpuIo, EfiCpuIoWidthUint32, 0xCF8, 1, &Address), EFI_SUCCESS);
    EXPECT_EQ(CpuIo->Io.Read(CpuIo, EfiCpuIoWidthUint32, 0xCFC, 1, &Value), EFI_SUCCESS);
    return Value;
  }

  fs::path Base;
  size_t Baseline = 0;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge = nullptr;
  EFI_CPU_IO2_PROTOCOL *CpuIo = nullptr;
};

TEST_F(PciTest, EachSourceGivesItsFunctionsAndTheThreeEncodingsAgree) {
  InstallAll();
  // Id is the dword at 0 with the device in its upper half; ClassRevision is the dword at 8. An
  // own function has revision 1 there, the prepared images 0.
  struct Case {
    uint8_t Bus, Device, Function;
    uint32_t Id, ClassRevision;
  } Cases[] = {
      {0, 0x0B, 0, 0x56781234, 0x02000000},  // the image, not the host copy at the same address
      {0, 0x1C, 0, 0x11118086, 0x06040000},  // a bridge to bus 2
      {2, 0x00, 0, 0x10411AF4, 0x01080200},  // behind it
      {0, 0x1D, 0, 0x22228086, 0x0C032000},  // a host copy
      {0, 0x1F, 2, 0x00024B50, 0x01060101},  // kapu-host's own SATA controller
      {0, 0x03, 0, 0xFFFFFFFF, 0xFFFFFFFF},  // nothing there
      {7, 0x1F, 7, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(::testing::Message() << int(C.Bus) << ":" << int(C.Device) << "." << int(C.Function));
    EXPECT_EQ(RootBridgeDword(C.Bus, C.Device, C.Function, 0), C.Id);
    EXPECT_EQ(RootBridgeDword(C.Bus, C.Device, C.Function, 8), C.ClassRevision);
    // These registers lie in the first 256 bytes, the part that all three encodings can address.
    // The root bridge's answer serves as the reference for the other two.
    for (uint16_t Register : {0, 8, 0x40, 0xFC}) {
      const uint32_t Expected = RootBridgeDword(C.Bus, C.Device, C.Function, uint8_t(Register));
      EXPECT_EQ(EcamDword(C.Bus, C.Device, C.Function, Register), Expected) << Register;
      EXPECT_EQ(PortDword(C.Bus, C.Device, C.Function, uint8_t(Register)), Expected) << Register;
    }
    // Extended registers: in bits 63:32 of the root-bridge address, and ECAM.
    EXPECT_EQ(RootBridgeDword(C.Bus, C.Device, C.Function, 0x100), EcamDword(C.Bus, C.Device, C.Function, 0x100));
  }
  // Extended space exists only in the 4096-byte image; past a 256-byte one it reads all ones.
  uint32_t Extended = 0;
  // Builds the expected dword from the Index * 7 pattern: bytes 00, 07, 0E and 15 at 0x100 to
  // 0x103 give 0x150E0700.
  for (unsigned Index = 0; Index < 4; Index++) Extended |= uint32_t(uint8_t((0x100 + Index) * 7)) << (8 * Index);
  EXPECT_EQ(RootBridgeDword(0, 0x1C, 0, 0x100), Extended);
  EXPECT_EQ(RootBridgeDword(0, 0x0B, 0, 0x100), 0xFFFFFFFFu);
  EXPECT_EQ(RootBridgeDword(2, 0, 0, 0x40), 0xFFFFFFFFu);  // a 64-byte image ends at 0x3F
}

TEST_F(PciTest, WidthsAndFormsOfEveryProtocol) {
  InstallAll();
  // Bytes 0x40.. of 00:0b.0 are Index * 7.
  auto Byte = [](unsigned Index) { return uint8_t(Index * 7); };
  // Computes the bytes a read must return. Width / 4 is the form (0 plain, 1 FIFO, 2 fill) and
  // Width % 4 the element size as a power of two. Width 9 is a 16-bit fill: with a count of 3 only
  // the element at 0x44 remains, bytes DC and E3.
  auto Expected = [&](unsigned Width, unsigned Count) {
    std::vector<uint8_t> Out;
    const unsigned Bytes = 1u << (Width % 4);
    for (unsigned Element = 0; Element < (Width / 4 == 2 ? 1 : Count); Element++) {
      // Fill: the buffer keeps the last element; FIFO: every element from the same address.
      const unsigned First = 0x40 + (Width / 4 == 1 ? 0 : (Width / 4 == 2 ? Count - 1 : Element) * Bytes);
      for (unsigned Index = 0; Index < Bytes; Index++) Out.push_back(Byte(First + Index));
    }
    return Out;
  };
  // The same function seen through its own handle, where offsets are relative to the function and
  // no bus or device is given.
  EFI_PCI_IO_PROTOCOL *Io = PciIoAt(u"PciRoot(0x0)/Pci(0xB,0x0)");
  ASSERT_NE(Io, nullptr);
  const UINT64 Ecam = PciEcamWindow().Base + (0x0Bull << 15) + 0x40;
  // Twelve widths: four sizes in each of the three forms.
  for (UINT32 Width = 0; Width < 12; Width++) {
    SCOPED_TRACE(Width);
    const unsigned Count = 3;
    const std::vector<uint8_t> Want = Expected(Width, Count);
    // Sized like the expected result, so a fill read has room for just one element. It is zeroed
    // before each protocol is tried, so that one cannot pass on bytes left by another.
    std::vector<uint8_t> Got(Want.size(), 0);
    ASSERT_EQ(Bridge->Pci.Read(Bridge, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH(Width), EFI_PCI_ADDRESS(0, 0x0B, 0, 0x40),
                               Count, Got.data()),
              EFI_SUCCESS);
    EXPECT_EQ(Got, Want) << "root bridge";
    std::fill(Got.begin(), Got.end(), 0);
    ASSERT_EQ(Io->Pci.Read(Io, EFI_PCI_IO_PROTOCOL_WIDTH(Width), 0x40, Count, Got.data()), EFI_SUCCESS);
    EXPECT_EQ(Got, Want) << "PCI I/O";
    std::fill(Got.begin(), Got.end(), 0);
    ASSERT_EQ(CpuIo->Mem.Read(CpuIo, EFI_CPU_IO_PROTOCOL_WIDTH(Width), Ecam, Count, Got.data()), EFI_SUCCESS);
    EXPECT_EQ(Got, Want) << "CPU I/O 2 over ECAM";
    std::fill(Got.begin(), Got.end(), 0);
    ASSERT_EQ(Bridge->Mem.Read(Bridge, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH(Width), Ecam, Count, Got.data()),
              EFI_SUCCESS);
    EXPECT_EQ(Got, Want) << "root bridge Mem over ECAM";
  }
  // Writes by form: plain writes three words, FIFO leaves the last at one address, fill repeats one.
  const uint16_t Words[3] = {0x1111, 0x2222, 0x3333};
  // The rows depend on their order. The FIFO row writes only at 0x40, so it expects 0x2222 and
  // 0x3333 still in place from the plain row before it.
  struct WriteCase {
    EFI_PCI_IO_PROTOCOL_WIDTH Width;
    uint16_t At40, At42, At44;
  } Writes[] = {{EfiPciIoWidthUint16, 0x1111, 0x2222, 0x3333},
                {EfiPciIoWidthFifoUint16, 0x3333, 0x2222, 0x3333},
                {EfiPciIoWidthFillUint16, 0x1111, 0x1111, 0x1111}};
  for (const WriteCase &W : Writes) {
    // The protocol takes a non-const buffer even for writes, hence the cast.
    ASSERT_EQ(Io->Pci.Write(Io, W.Width, 0x40, 3, const_cast<uint16_t *>(Words)), EFI_SUCCESS);
    uint16_t Back[3] = {};
    // Read back through the root bridge, which also shows that both protocols work on the same
    // copy.
    ASSERT_EQ(Bridge->Pci.Read(Bridge, EfiPciWidthUint16, EFI_PCI_ADDRESS(0, 0x0B, 0, 0x40), 3, Back), EFI_SUCCESS);
    EXPECT_EQ(Back[0], W.At40) << W.Width;
    EXPECT_EQ(Back[1], W.At42) << W.Width;
    EXPECT_EQ(Back[2], W.At44) << W.Width;
  }
  // Refusals: unknown widths, no buffer, past the function's 4 KiB, 64-bit ports.
  uint64_t Value = 0;
  EXPECT_EQ(Io->Pci.Read(Io, EfiPciIoWidthMaximum, 0, 1, &Value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Io->Pci.Read(Io, EfiPciIoWidthUint32, 0, 1, nullptr), EFI_INVALID_PARAMETER);
  // Four bytes from 0xFFE would end at 0x1002, two past the function's space.
  EXPECT_EQ(Io->Pci.Read(Io, EfiPciIoWidthUint32, 0xFFE, 1, &Value), EFI_UNSUPPORTED);
  // Allowed because both FIFO elements come from 0xFFC, so the access ends exactly at 0x1000. The
  // buffer does advance and the two dwords fill the 8 bytes of Value.
  EXPECT_EQ(Io->Pci.Read(Io, EfiPciIoWidthFifoUint32, 0xFFC, 2, &Value), EFI_SUCCESS);
  EXPECT_EQ(Bridge->Pci.Read(Bridge, EfiPciWidthMaximum, 0, 1, &Value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(CpuIo->Io.Read(CpuIo, EfiCpuIoWidthUint64, 0x80, 1, &Value), EFI_INVALID_PARAMETER);
  // The last byte would be port 0x10001, beyond the 16-bit port range.
  EXPECT_EQ(CpuIo->Io.Read(CpuIo, EfiCpuIoWidthUint32, 0xFFFE, 1, &Value), EFI_UNSUPPORTED);
}

TEST_F(PciTest, WritesChangeTheCopiesOnlyAndAbsentFunctionsDropThem) {
  InstallAll();
  // The files as they are before any write, compared again at the end of the test.
  const std::string Before = ReadFile(Base / "images/0000:00:0b.0");
  const std::string HostBefore = ReadFile(Base / "host/0000:00:1d.0/config");
  uint16_t Command = 0x0007;
  EFI_PCI_IO_PROTOCOL *Io = PciIoAt(u"PciRoot(0x0)/Pci(0xB,0x0)");
  ASSERT_NE(Io, nullptr);
  ASSERT_EQ(Io->Pci.Write(Io, EfiPciIoWidthUint16, 4, 1, &Command), EFI_SUCCESS);
  // A write through PCI I/O is looked for through each of the three encodings.
  EXPECT_EQ(RootBridgeDword(0, 0x0B, 0, 4) & 0xFFFF, 7u);
  EXPECT_EQ(EcamDword(0, 0x0B, 0, 4) & 0xFFFF, 7u);
  EXPECT_EQ(PortDword(0, 0x0B, 0, 4) & 0xFFFF, 7u);
  // Through the ports, with a 16-bit data access at 0xCFE.
  uint32_t Address = 0x80000000u | 0x1D << 11 | 0x04;
  // The latched address selects register 4, and port 0xCFE is two bytes into the data dword. The
  // value therefore lands in register 6, the upper half of the dword read back.
  uint16_t Status = 0xABCD;
  ASSERT_EQ(CpuIo->Io.Write(CpuIo, EfiCpuIoWidthUint32, 0xCF8, 1, &Address), EFI_SUCCESS);
  ASSERT_EQ(CpuIo->Io.Write(CpuIo, EfiCpuIoWidthUint16, 0xCFE, 1, &Status), EFI_SUCCESS);
  EXPECT_EQ(RootBridgeDword(0, 0x1D, 0, 4) >> 16, 0xABCDu);
  // Nothing there: the write is dropped. The address latch off: data reads all ones.
  uint32_t Ones = 0;
  ASSERT_EQ(Bridge->Pci.Write(Bridge, EfiPciWidthUint32, EFI_PCI_ADDRESS(0, 3, 0, 0), 1, &Ones), EFI_SUCCESS);
  // Ones was still zero when it was written, so a write that had been kept would read back as 0
  // here.
  EXPECT_EQ(RootBridgeDword(0, 3, 0, 0), 0xFFFFFFFFu);
  // The address of 00:0b.0 without bit 31. A function does exist there, so all ones can only come
  // from the disabled latch.
  Address = 0x0B << 11;
  ASSERT_EQ(CpuIo->Io.Write(CpuIo, EfiCpuIoWidthUint32, 0xCF8, 1, &Address), EFI_SUCCESS);
  ASSERT_EQ(CpuIo->Io.Read(CpuIo, EfiCpuIoWidthUint32, 0xCFC, 1, &Ones), EFI_SUCCESS);
  EXPECT_EQ(Ones, 0xFFFFFFFFu);
  EXPECT_EQ(ReadFile(Base / "images/0000:00:0b.0"), Before);
  EXPECT_EQ(ReadFile(Base / "host/0000:00:1d.0/config"), HostBefore);
}

TEST_F(PciTest, HandlesLocationsAndResources) {
  InstallAll();
  // The second path has two Pci nodes: 00:1c.0 is the bridge whose secondary bus is 2, and the
  // function behind it is reached through the bridge's path.
  struct Case {
    const char16_t *Path;
    UINTN Bus, Device, Function;
  } Cases[] = {{u"PciRoot(0x0)/Pci(0xB,0x0)", 0, 0x0B, 0},
               {u"PciRoot(0x0)/Pci(0x1C,0x0)/Pci(0x0,0x0)", 2, 0, 0},
               {u"PciRoot(0x0)/Pci(0x1F,0x2)", 0, 0x1F, 2}};
  for (const Case &C : Cases) {
    EFI_PCI_IO_PROTOCOL *Io = PciIoAt(C.Path);
    ASSERT_NE(Io, nullptr) << std::string(C.Path, C.Path + std::char_traits<char16_t>::length(C.Path));
    // Starting values that match none of the expected ones, so an output left unwritten makes the
    // test fail.
    UINTN Segment = 9, Bus = 9, Device = 9, Function = 9;
    ASSERT_EQ(Io->GetLocation(Io, &Segment, &Bus, &Device, &Function), EFI_SUCCESS);
    EXPECT_EQ(Segment, 0u);
    EXPECT_EQ(Bus, C.Bus);
    EXPECT_EQ(Device, C.Device);
    EXPECT_EQ(Function, C.Function);
    EXPECT_EQ(Io->RomSize, 0u);
    UINT64 Attributes = 1;
    // Attributes start at 0 on install, so after enabling the memory bit a Get must return that
    // bit alone.
    EXPECT_EQ(Io->Attributes(Io, EfiPciIoAttributeOperationEnable, EFI_PCI_IO_ATTRIBUTE_MEMORY, nullptr), EFI_SUCCESS);
    EXPECT_EQ(Io->Attributes(Io, EfiPciIoAttributeOperationGet, 0, &Attributes), EFI_SUCCESS);
    EXPECT_EQ(Attributes, UINT64(EFI_PCI_IO_ATTRIBUTE_MEMORY));
    // Bit 0 is not among the supported attributes, and the request is refused instead of being
    // partly applied.
    EXPECT_EQ(Io->Attributes(Io, EfiPciIoAttributeOperationEnable, 1, nullptr), EFI_UNSUPPORTED);
    // The functions have no BARs, so memory access through PCI I/O has nothing to reach.
    EXPECT_EQ(Io->Mem.Read(Io, EfiPciIoWidthUint32, 0, 0, 1, &Attributes), EFI_UNSUPPORTED);
  }
  EXPECT_EQ(Bridge->SegmentNumber, 0u);
  VOID *Resources = nullptr;
  // Returns a run of address space descriptors closed by an end tag. The loop below expects bus,
  // I/O and memory in that order.
  ASSERT_EQ(Bridge->Configuration(Bridge, &Resources), EFI_SUCCESS);
  const auto *Descriptor = static_cast<const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR *>(Resources);
  struct Range {
    uint8_t Type;
    uint64_t Min, Max;
  } Ranges[] = {{ACPI_ADDRESS_SPACE_TYPE_BUS, 0, 0xFF},
                {ACPI_ADDRESS_SPACE_TYPE_IO, 0, 0xFFFF},
                {ACPI_ADDRESS_SPACE_TYPE_MEM, PciEcamWindow().Base, PciEcamWindow().Base + (256ull << 20) - 1}};
  // Packed fields are copied out before they are compared.
  for (const Range &R : Ranges) {
    EXPECT_EQ(UINT8(Descriptor->Desc), ACPI_ADDRESS_SPACE_DESCRIPTOR);
    // The length leaves out the descriptor's first three bytes: 0x2B is 43, and 43 + 3 makes the
    // 46 bytes that Descriptor++ steps over.
    EXPECT_EQ(UINT16(Descriptor->Len), 0x2B);
    EXPECT_EQ(UINT8(Descriptor->ResType), R.Type);
    EXPECT_EQ(UINT64(Descriptor->AddrRangeMin), R.Min);
    EXPECT_EQ(UINT64(Descriptor->AddrRangeMax), R.Max);
    // The maximum is inclusive, hence the + 1: buses 0 to 0xFF have length 256.
    EXPECT_EQ(UINT64(Descriptor->AddrLen), R.Max - R.Min + 1);
    Descriptor++;
  }
  // After three steps the pointer stands on the end tag, so a fourth descriptor would be noticed
  // here.
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(Descriptor)[0], ACPI_END_TAG_DESCRIPTOR);
}

TEST_F(PciTest, OwnFunctionsAreClassedByTheDeviceBelow) {
  // One path for each kind of node below the function, VenHw standing for those no case names. The
  // lowest byte of ClassRevision is the revision, 1 for own functions.
  struct Case {
    const char16_t *Path;
    uint8_t Device, Function;
    uint32_t ClassRevision;
  } Cases[] = {{u"PciRoot(0x0)/Pci(0x1,0x1)/Ata(Primary,Master,0x0)", 1, 1, 0x01018001},
               {u"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)", 0x1F, 2, 0x01060101},
               {u"PciRoot(0x0)/Pci(0x14,0x0)/USB(0x1,0x0)", 0x14, 0, 0x0C033001},
               {u"PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)", 0x1F, 0, 0x06010001},
               {u"PciRoot(0x0)/Pci(0x3,0x0)/MAC(525400123456,0x1)", 3, 0, 0x02000001},
               {u"PciRoot(0x0)/Pci(0x4,0x0)/VenHw(12345678-1234-1234-1234-123456789ABC)", 4, 0, 0x01800001}};
  unsigned Index = 0;
  for (const Case &C : Cases) {
    // A separate folder for each volume, all of them added before the install so that their paths
    // are found.
    const fs::path Folder = Base / ("volume" + std::to_string(Index++));
    fs::create_directories(Folder);
    ASSERT_NE(AddFolderVolumeAt(Folder.string(), C.Path), nullptr);
  }
  std::string Error;
  // With no sources, the configuration space holds only kapu-host's own functions.
  ASSERT_TRUE(Install({}, Error)) << Error;
  Bridge = Only<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL>(gEfiPciRootBridgeIoProtocolGuid);
  ASSERT_NE(Bridge, nullptr);
  for (const Case &C : Cases) {
    SCOPED_TRACE(int(C.Device));
    // & binds tighter than |, so the read's own upper half is merged into the expected value and
    // only the vendor is compared.
    EXPECT_EQ(RootBridgeDword(0, C.Device, C.Function, 0),
              0x4B50u | RootBridgeDword(0, C.Device, C.Function, 0) & 0xFFFF0000u);
    EXPECT_EQ(RootBridgeDword(0, C.Device, C.Function, 8), C.ClassRevision);
    EXPECT_EQ(RootBridgeDword(0, C.Device, C.Function, 0x10), 0u);  // no BARs
  }
  // 00:1f.0 shares its device with 00:1f.2: both say so in the header type.
  EXPECT_EQ(RootBridgeDword(0, 0x1F, 0, 0x0C) >> 16 & 0xFF, 0x80u);
  // Byte 0x0E is the third byte of the dword at 0x0C. 00:04.0 is alone at its device, so bit 7
  // stays clear.
  EXPECT_EQ(RootBridgeDword(0, 0x4, 0, 0x0C) >> 16 & 0xFF, 0x00u);
}

TEST_F(PciTest, BadSourcesAreRefusedWithNothingLeftInstalled) {
  // Puts an own function at 00:0b.0, the address of a file in the images folder, to provoke the
  // clash expected for that source.
  ASSERT_NE(AddFolderVolumeAt((Base / "volume").string(), u"PciRoot(0x0)/Pci(0xB,0x0)/Sata(0x0,0xFFFF,0x0)"), nullptr);
  // One size between the accepted ones and one just above the largest.
  WriteFile(Base / "short/0000:00:05.0", std::string(100, '\0'));
  WriteFile(Base / "long/0000:00:05.0", std::string(4097, '\0'));
  // The segment is left out here, and the next name carries a suffix; both must fail as names
  // before their contents matter.
  WriteFile(Base / "name/00:05.0", std::string(64, '\0'));
  WriteFile(Base / "twice/0000:00:05.0-copy", std::string(64, '\0'));
  // Two names that differ only in letter case are the same address, so one folder can clash with
  // itself. This needs a case-sensitive file system for the temporary folder.
  WriteFile(Base / "both/0000:00:0c.0", std::string(64, '\0'));
  WriteFile(Base / "both/0000:00:0C.0", std::string(64, '\0'));
  // The same clash spread over two folders: the first loads and the second is refused.
  WriteFile(Base / "case/0000:00:0a.0", std::string(64, '\0'));
  WriteFile(Base / "case2/0000:00:0A.0", std::string(64, '\0'));
  struct Case {
    std::vector<std::string> Sources;
    const char *Says;
  } Cases[] = {{{"short"}, "not 64, 256 or 4096"},
               {{"long"}, "not 64, 256 or 4096"},
               {{"name"}, "is not named SSSS:BB:DD.F"},
               {{"twice"}, "is not named SSSS:BB:DD.F"},
               {{"both"}, "two PCI functions at 0000:00:0c.0"},
               {{"case", "case2"}, "two PCI functions at 0000:00:0a.0"},
               {{"images"}, "two PCI functions at 0000:00:0b.0 (kapu-host"},  // kapu-host's own SATA there
               {{"missing"}, "cannot read the PCI folder"}};
  // Each install begins by shutting the previous one down, so the cases do not affect one another.
  for (const Case &C : Cases) {
    std::string Error;
    EXPECT_FALSE(Install(C.Sources, Error)) << C.Says;
    EXPECT_NE(Error.find(C.Says), std::string::npos) << Error;
    // Both lookups must find nothing after a failure, whichever step it came from.
    EXPECT_EQ(Only<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL>(gEfiPciRootBridgeIoProtocolGuid), nullptr);
    EXPECT_EQ(Only<EFI_CPU_IO2_PROTOCOL>(gEfiCpuIo2ProtocolGuid), nullptr);
  }
}

TEST_F(PciTest, CpuIo2ReachesTheArenaEcamAndPortsOnly) {
  InstallAll();
  // Page-arena memory, read and written in place.
  EFI_PHYSICAL_ADDRESS Page = 0;
  ASSERT_EQ(BootServices()->AllocatePages(AllocateAnyPages, EfiBootServicesData, 1, &Page), EFI_SUCCESS);
  const uint64_t Pattern = 0x1122334455667788ull;
  // Written as one 64-bit element and read back as eight single bytes. In little-endian order byte
  // 0 is 0x88 and byte 7 is 0x11.
  ASSERT_EQ(CpuIo->Mem.Write(CpuIo, EfiCpuIoWidthUint64, Page, 1, const_cast<uint64_t *>(&Pattern)), EFI_SUCCESS);
  EXPECT_EQ(*reinterpret_cast<const uint64_t *>(Page), Pattern);
  uint8_t Bytes[8] = {};
  ASSERT_EQ(CpuIo->Mem.Read(CpuIo, EfiCpuIoWidthUint8, Page, 8, Bytes), EFI_SUCCESS);
  EXPECT_EQ(Bytes[0], 0x88);
  EXPECT_EQ(Bytes[7], 0x11);
  BootServices()->FreePages(Page, 1);
  // Elsewhere: refused, never followed (kapu-host's own memory, page 0, a range leaving ECAM).
  uint64_t Value = 0;
  // A variable on the test's own stack: readable memory in this process, yet outside all the
  // ranges the protocol covers.
  const uint64_t Own = reinterpret_cast<uint64_t>(&Value);
  EXPECT_EQ(CpuIo->Mem.Read(CpuIo, EfiCpuIoWidthUint64, Own, 1, &Value), EFI_UNSUPPORTED);
  EXPECT_EQ(CpuIo->Mem.Read(CpuIo, EfiCpuIoWidthUint32, 0, 1, &Value), EFI_UNSUPPORTED);
  // Starts 4 bytes before the window's end, so half of the 8-byte element falls outside.
  EXPECT_EQ(CpuIo->Mem.Read(CpuIo, EfiCpuIoWidthUint64, PciEcamWindow().Base + (256ull << 20) - 4, 1, &Value),
            EFI_UNSUPPORTED);
  // Two dwords from this address run past the top of the 64-bit space and the end wraps round to
  // 4. The range check has to catch that instead of comparing the wrapped end.
  EXPECT_EQ(CpuIo->Mem.Write(CpuIo, EfiCpuIoWidthUint32, 0xFFFFFFFFFFFFFFFCull, 2, &Value), EFI_UNSUPPORTED);
  // The latch at 0x80 keeps and logs its writes; an unclaimed port reads all ones; 0x402 the debug console.
  DebugLogOpen("");
  uint8_t Post = 0x5A, Back = 0;
  ASSERT_EQ(CpuIo->Io.Write(CpuIo, EfiCpuIoWidthUint8, 0x80, 1, &Post), EFI_SUCCESS);
  // Back starts at 0, so 0x5A can only come from the latch.
  ASSERT_EQ(CpuIo->Io.Read(CpuIo, EfiCpuIoWidthUint8, 0x80, 1, &Back), EFI_SUCCESS);
  EXPECT_EQ(Back, 0x5A);
  EXPECT_NE(DebugLogText().find("port 0x80 0x5a"), std::string::npos) << DebugLogText();
  uint16_t Unclaimed = 0;
  ASSERT_EQ(CpuIo->Io.Read(CpuIo, EfiCpuIoWidthUint16, 0x1234, 1, &Unclaimed), EFI_SUCCESS);
  EXPECT_EQ(Unclaimed, 0xFFFF);
  ASSERT_EQ(CpuIo->Io.Read(CpuIo, EfiCpuIoWidthUint8, 0x402, 1, &Back), EFI_SUCCESS);
  EXPECT_EQ(Back, 0xE9);
}

std::vector<EFI_MEMORY_DESCRIPTOR> MemoryMap() {
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  // The first call passes no buffer and fails on purpose, reporting the size needed and the size
  // of a descriptor.
  BootServices()->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version);
  // Room for eight more descriptors, in case the map grows between the two calls.
  std::vector<uint8_t> Bytes(Size + 8 * DescriptorSize);
  Size = Bytes.size();
  EXPECT_EQ(BootServices()->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Bytes.data()), &Key,
                                         &DescriptorSize, &Version),
            EFI_SUCCESS);
  std::vector<EFI_MEMORY_DESCRIPTOR> Map;
  // Steps by the reported DescriptorSize, which may be larger than the structure; only the known
  // part of each entry is copied.
  for (UINTN Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
    EFI_MEMORY_DESCRIPTOR Each;
    std::memcpy(&Each, Bytes.data() + Offset, sizeof Each);
    Map.push_back(Each);
  }
  return Map;
}

// Asks for one entry with exactly this type, start and length; a larger entry that contains the
// range does not count.
bool Listed(UINT32 Type, UINT64 Start, UINT64 Pages) {
  for (const EFI_MEMORY_DESCRIPTOR &Each : MemoryMap()) {
    if (Each.Type == Type && Each.PhysicalStart == Start && Each.NumberOfPages == Pages) return true;
  }
  return false;
}

// Reads through the mapping itself, without a protocol. The volatile makes each call a real load,
// since writes through the other paths change this memory.
uint32_t DirectDword(uint64_t Address) { return *reinterpret_cast<volatile const uint32_t *>(Address); }

// The window is memory an image can dereference, and it is the copy: direct reads and writes meet
// the protocols' and the ports' in both directions; the memory map lists it as MMIO.
TEST_F(PciTest, TheEcamWindowIsMappedAsTheCopy) {
  InstallAll();
  ASSERT_TRUE(PciEcamWindow().Mapped);
  const uint64_t Ecam = PciEcamWindow().Base;
  // Includes an absent function, 00:03.0, and the last one possible, ff:1f.7, whose page at offset
  // 0xFFFF000 ends the window.
  struct Case {
    uint8_t Bus, Device, Function;
  } Cases[] = {{0, 0x0B, 0}, {0, 0x1C, 0}, {2, 0, 0}, {0, 0x1F, 2}, {0, 3, 0}, {255, 0x1F, 7}};
  for (const Case &C : Cases) {
    SCOPED_TRACE(::testing::Message() << int(C.Bus) << ":" << int(C.Device) << "." << int(C.Function));
    const uint64_t Function = Ecam + (UINT64(C.Bus) << 20 | UINT64(C.Device) << 15 | UINT64(C.Function) << 12);
    for (uint16_t Register : {0, 8, 0x40, 0xFC, 0x100, 0xFFC}) {
      EXPECT_EQ(DirectDword(Function + Register), EcamDword(C.Bus, C.Device, C.Function, Register)) << Register;
    }
  }
  // Checked against the constant, because the loop above only shows that two paths agree.
  EXPECT_EQ(DirectDword(Ecam + (3 << 15)), 0xFFFFFFFFu);
  // A direct write, seen by the root bridge and the ports; a root-bridge write, seen directly.
  *reinterpret_cast<volatile uint16_t *>(Ecam + (0x0B << 15) + 4) = 0x0406;
  EXPECT_EQ(RootBridgeDword(0, 0x0B, 0, 4) & 0xFFFF, 0x0406u);
  EXPECT_EQ(PortDword(0, 0x0B, 0, 4) & 0xFFFF, 0x0406u);
  uint32_t Value = 0xA5A5F00D;
  ASSERT_EQ(Bridge->Pci.Write(Bridge, EfiPciWidthUint32, EFI_PCI_ADDRESS(2, 0, 0, 0x3C), 1, &Value), EFI_SUCCESS);
  // Register 0x3C is still inside the 64-byte image behind the bridge, so the write is kept and
  // not dropped.
  EXPECT_EQ(DirectDword(Ecam + (2 << 20) + 0x3C), 0xA5A5F00Du);
  // A stray direct write where no function is: every path reads what it left, not a copy of its own.
  *reinterpret_cast<volatile uint32_t *>(Ecam + (0x11 << 15) + 0x40) = 0x12345678;
  EXPECT_EQ(RootBridgeDword(0, 0x11, 0, 0x40), 0x12345678u);
  EXPECT_EQ(PortDword(0, 0x11, 0, 0x40), 0x12345678u);
  // The stray write changed its own dword only; the vendor at 0 still says that no function is
  // there.
  EXPECT_EQ(RootBridgeDword(0, 0x11, 0, 0), 0xFFFFFFFFu);
  EXPECT_TRUE(Listed(EfiMemoryMappedIO, Ecam, (256ull << 20) / EFI_PAGE_SIZE));
}

// A range that is taken moves the window to the next free place; every path follows it.
TEST_F(PciTest, TheEcamWindowMovesWhenItsPlaceIsTaken) {
  // Asking for the window decides its place, so this is where it would go with nothing in the way.
  const uint64_t Usual = PciEcamWindow().Base;
  PciShutdown();  // gives the place back
  // A single page 16 MiB into the range is enough to make it unusable. MAP_FIXED_NOREPLACE fails
  // if something is mapped there already, instead of replacing it.
  void *Taken = mmap(reinterpret_cast<void *>(Usual + (16ull << 20)), 4096, PROT_READ,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  ASSERT_EQ(Taken, reinterpret_cast<void *>(Usual + (16ull << 20)));
  InstallAll();
  const uint64_t Ecam = PciEcamWindow().Base;
  ASSERT_TRUE(PciEcamWindow().Mapped);
  EXPECT_NE(Ecam, Usual);
  // The new place must still end below 4 GiB.
  EXPECT_LT(Ecam + (256ull << 20), 1ull << 32);
  EXPECT_EQ(DirectDword(Ecam + (0x0B << 15)), 0x56781234u);
  EXPECT_EQ(EcamDword(0, 0x0B, 0, 0), 0x56781234u);
  uint64_t Value = 0;
  // The former address is no longer part of the window, so the protocol refuses it.
  EXPECT_EQ(CpuIo->Mem.Read(CpuIo, EfiCpuIoWidthUint32, Usual + (0x0B << 15), 1, &Value), EFI_UNSUPPORTED);
  PciShutdown();
  munmap(Taken, 4096);
}

TEST_F(PciTest, RamWindowsAreTheirFilesTranslated) {
  const fs::path File = Base / "ram.bin";
  // Two pages, which is the length expected in the memory map below.
  WriteFile(File, std::string(8192, '\x5A'));
  PciOptions Options;
  Options.RamWindows = {{File.string(), 0xD0000000ull}};
  std::string Error;
  ASSERT_TRUE(PciInstall(Options, Error)) << Error;
  CpuIo = Only<EFI_CPU_IO2_PROTOCOL>(gEfiCpuIo2ProtocolGuid);
  ASSERT_NE(CpuIo, nullptr);
  EXPECT_TRUE(Listed(EfiReservedMemoryType, 0xD0000000ull, 2));  // in the map, never handed out
  uint32_t Words[2] = {0x11223344, 0x55667788}, Back[2] = {};
  // The two dwords lie on either side of a page boundary: the first ends at offset 0xFFF and the
  // second starts at 0x1000.
  ASSERT_EQ(CpuIo->Mem.Write(CpuIo, EfiCpuIoWidthUint32, 0xD0000FFCull, 2, Words), EFI_SUCCESS);
  ASSERT_EQ(CpuIo->Mem.Read(CpuIo, EfiCpuIoWidthUint32, 0xD0000FFCull, 2, Back), EFI_SUCCESS);
  EXPECT_EQ(Back[1], 0x55667788u);
  const std::string Bytes = ReadFile(File);
  // Read from the file while the window is still open, low byte first within each dword.
  EXPECT_EQ(Bytes.substr(0xFFC, 8), std::string("\x44\x33\x22\x11\x88\x77\x66\x55", 8));  // in the file at once
  EXPECT_EQ(Bytes[0], '\x5A');
  uint64_t Value = 0;
  // Starts 4 bytes before the end at 0xD0002000, so the element is only half inside.
  EXPECT_EQ(CpuIo->Mem.Read(CpuIo, EfiCpuIoWidthUint64, 0xD0001FFCull, 1, &Value), EFI_UNSUPPORTED);  // past its end
  // Ends exactly where the window begins, touching it without overlapping.
  EXPECT_EQ(CpuIo->Mem.Read(CpuIo, EfiCpuIoWidthUint64, 0xCFFFFFF8ull, 1, &Value), EFI_UNSUPPORTED);
  // The file shrank under the run: the part it cannot give back is a device error.
  fs::resize_file(File, 4096);
  // Offset 0x1000 is now the end of the file. The window still covers the address, so the answer
  // is a device error and not EFI_UNSUPPORTED.
  EXPECT_EQ(CpuIo->Mem.Read(CpuIo, EfiCpuIoWidthUint32, 0xD0001000ull, 1, &Value), EFI_DEVICE_ERROR);
  PciShutdown();
  // Refused: past 4 GiB, over the ECAM window, over another window, no file.
  const std::vector<std::vector<RamWindow>> Refused = {{{File.string(), 0xFFFFF800ull}},
                                                       {{File.string(), PciEcamWindow().Base + 0x1000}},
                                                       {{File.string(), 0xD0000000ull}, {File.string(), 0xD0000800ull}},
                                                       {{(Base / "none.bin").string(), 0xD0000000ull}}};
  // The file now has 4096 bytes. From 0xFFFFF800 it would end at 0x100000800, past 4 GiB, and two
  // copies 0x800 apart overlap by half.
  for (const auto &Windows : Refused) {
    Options.RamWindows = Windows;
    EXPECT_FALSE(PciInstall(Options, Error)) << Windows.back().Address;
    EXPECT_NE(Error.find("--ram"), std::string::npos) << Error;
    // The windows are opened before the protocols are installed, so a refused window must leave no
    // CPU I/O 2 behind.
    EXPECT_EQ(Only<EFI_CPU_IO2_PROTOCOL>(gEfiCpuIo2ProtocolGuid), nullptr);
  }
}

}  // namespace
}  // namespace kapuhost
