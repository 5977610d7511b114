// fw_cfg against the simulated device: the probe's three outcomes, port and DMA reads that agree,
// a failed DMA that ends, the directory's name rules, and boolean files.
#include <gtest/gtest.h>

#include <string>

#include "library/cpu/CpuHostDevices.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/fw-cfg/FwCfgLib.h"
#include "library/testing/TestSupport.h"

namespace {

// Works on a copy, so the captured console text stays and one case can search it twice; without
// its carriage returns the expected lines can end in a bare "\n".
std::string Log() {
  std::string Text = cpuhost::DebugConsoleOutput();
  std::erase(Text, '\r');
  return Text;
}

// The signature gates everything, then revision 3 offers DMA, 1 leaves the port and 0 counts as no
// device; Sev turns an offered DMA back into port access.
TEST(FwCfgTest, ProbeDecidesBetweenNoDevicePortAndDma) {
  struct Case {
    const char *Name;
    uint32_t Signature;
    uint32_t Revision;
    bool Sev;
    bool Present;
    bool Dma;
    const char *Line;
  } Cases[] = {
      {"DMA offered", 0x554D4551, 3, false, true, true, "QemuFwCfg interface (DMA) is supported.\n"},
      {"port only", 0x554D4551, 1, false, true, false, "QemuFwCfg interface (IO Port) is supported.\n"},
      {"SEV keeps the port", 0x554D4551, 3, true, true, false, "SEV: QemuFwCfg fallback to IO Port interface.\n"},
      {"revision 0 counts as absent", 0x554D4551, 0, false, false, false, "QemuFwCfg interface not supported.\n"},
      {"wrong signature", 0x12345678, 3, false, false, false, "QemuFwCfg interface not supported.\n"},
  };
  for (const Case &Each : Cases) {
    // Without this a line logged for an earlier case could satisfy the searches below.
    cpuhost::DebugConsoleOutput().clear();
    cpuhost::FwCfgDevice Device;
    Device.SetSignature(Each.Signature);
    Device.SetRevision(Each.Revision);
    Device.AddFile("etc/e820", {1, 2, 3});
    FwCfgProbe(Each.Sev, TRUE);
    EXPECT_EQ(FwCfgPresent(), Each.Present) << Each.Name;
    EXPECT_EQ(FwCfgDmaAvailable(), Each.Dma) << Each.Name;
    EXPECT_NE(Log().find(Each.Line), std::string::npos) << Each.Name << "\n" << Log();
    // Expected for the wrong signature too, so the probe has to select item 1 even when the
    // signature alone already rules the device out.
    EXPECT_NE(Log().find("Select Item: 0x1\n"), std::string::npos) << Each.Name;
    UINT16 Item = 0;
    UINTN Size = 0;
    EXPECT_EQ(FwCfgFindFile("etc/e820", &Item, &Size), Each.Present ? EFI_SUCCESS : EFI_UNSUPPORTED) << Each.Name;
    if (!Each.Present) {
      // Without a device reads give zeros and never touch the data port.
      UINT8 Bytes[4] = {9, 9, 9, 9};
      const unsigned Before = Device.PortReads;
      FwCfgReadBytes(sizeof Bytes, Bytes);
      // The OR is zero when all four bytes are, and the 9s put there beforehand show that the
      // zeros were written.
      EXPECT_EQ(Bytes[0] | Bytes[1] | Bytes[2] | Bytes[3], 0) << Each.Name;
      EXPECT_EQ(Device.PortReads, Before) << Each.Name;
    }
  }
}

TEST(FwCfgTest, PortAndDmaReadTheSameBytesAndDmaUsesNoDataPort) {
  cpuhost::ByteVector Data;
  // Since 7 is odd, the values modulo 256 repeat only after 256 bytes (index 37 gives 259, stored
  // as 3), so a read shifted by a few bytes would show.
  for (unsigned Index = 0; Index < 300; Index++) Data.push_back(static_cast<uint8_t>(Index * 7));
  for (uint32_t Revision : {1u, 3u}) {
    cpuhost::FwCfgDevice Device;
    Device.SetRevision(Revision);
    Device.AddFile("opt/data", Data);
    FwCfgProbe(FALSE, FALSE);
    UINT16 Item = 0;
    UINTN Size = 0;
    ASSERT_EQ(FwCfgFindFile("opt/data", &Item, &Size), EFI_SUCCESS);
    EXPECT_EQ(Size, Data.size());
    FwCfgSelect(Item);
    // Counted from here, so that the traffic of the probe and the directory search stays out of
    // the differences below.
    const unsigned PortsBefore = Device.PortReads;
    const unsigned DmaBefore = Device.DmaTransfers;
    cpuhost::ByteVector Read(Size);
    FwCfgReadBytes(10, Read.data());  // reads continue where the last one stopped
    // The second call reads the remaining 290 of 300 bytes without selecting again, which would
    // restart the item.
    FwCfgReadBytes(Size - 10, Read.data() + 10);
    EXPECT_EQ(Read, Data) << "revision " << Revision;
    if (Revision == 3) {
      EXPECT_EQ(Device.DmaTransfers - DmaBefore, 2u);
      EXPECT_EQ(Device.PortReads, PortsBefore);
    } else {
      EXPECT_EQ(Device.DmaTransfers, 0u);
      EXPECT_EQ(Device.PortReads - PortsBefore, Data.size());
    }
    // A zero-length read starts no transfer.
    FwCfgReadBytes(0, Read.data());
    EXPECT_EQ(Device.DmaTransfers - DmaBefore, Revision == 3 ? 2u : 0u);
  }
}

TEST(FwCfgTest, AFailedDmaEndsWithTheAssertionAndZeros) {
  cpuhost::FwCfgDevice Device;
  Device.AddFile("opt/data", {1, 2, 3, 4});
  FwCfgProbe(FALSE, FALSE);
  ASSERT_TRUE(FwCfgDmaAvailable());
  Device.FailDma = true;
  // Files get items from 0x20 upwards in the order they were added, so this is opt/data without a
  // directory search.
  FwCfgSelect(0x20);
  UINT8 Bytes[4] = {9, 9, 9, 9};
  FwCfgReadBytes(sizeof Bytes, Bytes);  // returns: the wait ends on the error bit
  EXPECT_EQ(Bytes[0] | Bytes[1] | Bytes[2] | Bytes[3], 0);
  EXPECT_EQ(testsupport::AssertDescriptions(), std::vector<std::string>{"(Status & 0x00000001) == 0"});
}

TEST(FwCfgTest, DirectoryNamesMatchWholeAndWithinTheirEntry) {
  // The directory's name field has 56 bytes: 55 characters and a NUL just fit, 56 characters leave
  // no room for the NUL.
  const std::string Long55(55, 'a');
  const std::string Long56(56, 'b');
  cpuhost::FwCfgDevice Device;
  Device.AddFile("etc/first", {1});
  Device.AddFile("etc/twice", {2});
  // Two bytes rather than one, so a lookup that took this later entry would show by its size as
  // well as its item.
  Device.AddFile("etc/twice", {3, 3});
  Device.AddFile(Long55, {4});
  Device.AddFile(Long56, {5});  // its entry has no NUL
  FwCfgProbe(FALSE, FALSE);
  struct Case {
    std::string Name;
    EFI_STATUS Status;
    UINT16 Item;
    UINTN Size;
  } Cases[] = {
      {"etc/first", EFI_SUCCESS, 0x20, 1},    {"etc/twice", EFI_SUCCESS, 0x21, 1},  // the first of equal names
      {"etc/firs", EFI_NOT_FOUND, 0, 0},                                            // a prefix is not the name
      {"etc/first/", EFI_NOT_FOUND, 0, 0},    {Long55, EFI_SUCCESS, 0x23, 1},
      {Long56, EFI_NOT_FOUND, 0, 0},  // cannot end inside 56 bytes
      {Long56 + "more", EFI_NOT_FOUND, 0, 0}, {"", EFI_NOT_FOUND, 0, 0},
  };
  for (const Case &Each : Cases) {
    UINT16 Item = 0;
    UINTN Size = 0;
    EXPECT_EQ(FwCfgFindFile(Each.Name.c_str(), &Item, &Size), Each.Status) << Each.Name;
    EXPECT_EQ(Item, Each.Item) << Each.Name;
    EXPECT_EQ(Size, Each.Size) << Each.Name;
  }
}

TEST(FwCfgTest, AGarbageDirectoryCountIsBounded) {
  cpuhost::FwCfgDevice Device;
  // With port access each byte read counts, so the size of the directory walk can be checked
  // exactly.
  Device.SetRevision(1);
  Device.SetItem(0x19, {0xFF, 0xFF, 0xFF, 0xFF});  // four billion entries, all zeros
  FwCfgProbe(FALSE, FALSE);
  UINT16 Item = 0;
  UINTN Size = 0;
  EXPECT_EQ(FwCfgFindFile("etc/e820", &Item, &Size), EFI_NOT_FOUND);
  // Four signature and four revision bytes, the four-byte count, then 4096 entries of 64 bytes:
  // 262156 reads, after which the search gives up.
  EXPECT_EQ(Device.PortReads, 8u + 4u + 4096u * 64u);
}

// A file holds one of y, Y, 1, n, N or 0, with an optional LF or CR LF after it, so three bytes
// are the longest valid content and the four of "true" fail by size.
TEST(FwCfgTest, BooleanFiles) {
  struct Case {
    const char *Name;
    cpuhost::ByteVector Bytes;
    EFI_STATUS Status;
    BOOLEAN Value;
  } Cases[] = {
      {"y", {'y'}, EFI_SUCCESS, TRUE},
      {"Y LF", {'Y', '\n'}, EFI_SUCCESS, TRUE},
      {"1 CR LF", {'1', '\r', '\n'}, EFI_SUCCESS, TRUE},
      {"n CR LF", {'n', '\r', '\n'}, EFI_SUCCESS, FALSE},
      {"N", {'N'}, EFI_SUCCESS, FALSE},
      {"0 LF", {'0', '\n'}, EFI_SUCCESS, FALSE},
      {"y LF CR", {'y', '\n', '\r'}, EFI_PROTOCOL_ERROR, 7},
      {"y CR", {'y', '\r'}, EFI_PROTOCOL_ERROR, 7},
      {"true", {'t', 'r', 'u', 'e'}, EFI_BAD_BUFFER_SIZE, 7},
      {"empty", {}, EFI_PROTOCOL_ERROR, 7},
      {"x", {'x'}, EFI_PROTOCOL_ERROR, 7},
  };
  for (uint32_t Revision : {1u, 3u}) {
    for (const Case &Each : Cases) {
      cpuhost::FwCfgDevice Device;
      Device.SetRevision(Revision);
      Device.AddFile("opt/kapu/Flag", Each.Bytes);
      FwCfgProbe(FALSE, FALSE);
      // 7 is neither TRUE nor FALSE, so finding it afterwards shows that a failed read left the
      // caller's value alone.
      BOOLEAN Value = 7;
      EXPECT_EQ(FwCfgReadBoolFile("opt/kapu/Flag", &Value), Each.Status) << Each.Name;
      EXPECT_EQ(Value, Each.Value) << Each.Name;
      EXPECT_EQ(FwCfgReadBoolFile("opt/kapu/Other", &Value), EFI_NOT_FOUND) << Each.Name;
    }
  }
}

}  // namespace
