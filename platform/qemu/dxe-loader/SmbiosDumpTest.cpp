// The stand-in's SMBIOS dump against a simulated fw_cfg: asked for or not, both entry-point
// kinds rewritten for the dump layout, a foreign anchor refused.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "library/cpu/CpuHostDevices.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/fw-cfg/FwCfgLib.h"
#include "library/tables/TablesLib.h"
#include "platform/qemu/dxe-loader/SmbiosDump.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The simulated fw_cfg with Files, probed, and port 0x404 collected.
class FakeFwCfg {
 public:
  // The port handler keeps a pointer to this object, so the object has to stay at its address for
  // as long as the handler is set.
  explicit FakeFwCfg(const std::map<std::string, Bytes> &Files) {
    for (const auto &[Name, Data] : Files) mDevice.AddFile(Name, Data);
    FwCfgProbe(FALSE, FALSE);
    cpuhost::SetPortHandler(qemu::kSmbiosDumpPort, nullptr, [this](uint16_t, unsigned, uint32_t Value) {
      Dump.push_back(static_cast<uint8_t>(Value));
    });
  }
  // Without this, a later write to the port would call a handler whose object is gone.
  ~FakeFwCfg() { cpuhost::ClearPortHandler(qemu::kSmbiosDumpPort); }
  Bytes Dump;

 private:
  cpuhost::FwCfgDevice mDevice;
};

// The structure is returned as raw bytes, the form in which fw_cfg serves it. The tests pass an
// Address other than 0x20, so that an entry point left unchanged would be noticed.
Bytes Anchor2(uint32_t Address) {
  SMBIOS_TABLE_ENTRY_POINT Ep;
  SmbiosFillEntryPoint(&Ep, 2, 8, Address, 9, 1, 9);
  return Bytes(reinterpret_cast<uint8_t *>(&Ep), reinterpret_cast<uint8_t *>(&Ep) + sizeof Ep);
}

Bytes Anchor3(uint64_t Address) {
  SMBIOS_TABLE_3_0_ENTRY_POINT Ep;
  SmbiosFillEntryPoint3(&Ep, 3, 0, 0, Address, 9);
  return Bytes(reinterpret_cast<uint8_t *>(&Ep), reinterpret_cast<uint8_t *>(&Ep) + sizeof Ep);
}

// Nine bytes, so a complete dump is 0x20 + 9 = 41 bytes long.
const Bytes kTables = {1, 5, 0, 0, 1, 'Q', 0, 0, 0};

TEST(QemuSmbiosDumpTest, NothingWithoutTheRequestFile) {
  FakeFwCfg FwCfg({{"etc/smbios/smbios-anchor", Anchor2(0xF0000)}, {"etc/smbios/smbios-tables", kTables}});
  // Starts at a value other than zero, to show that the call clears it even when it writes
  // nothing.
  UINTN Written = 7;
  EXPECT_EQ(qemu::WriteSmbiosDump(&Written), EFI_NOT_FOUND);
  EXPECT_EQ(Written, 0u);
  EXPECT_TRUE(FwCfg.Dump.empty());
}

TEST(QemuSmbiosDumpTest, BothEntryPointsPointAtTheTablesAfterThem) {
  for (bool Use3 : {false, true}) {
    // A new device for each round, so the second dump does not follow the first in the same
    // vector.
    FakeFwCfg FwCfg({{"opt/kapu/stand-in/smbios", {'1'}},
                     {"etc/smbios/smbios-anchor", Use3 ? Anchor3(0x7FFF0000) : Anchor2(0xF0000)},
                     {"etc/smbios/smbios-tables", kTables}});
    UINTN Written = 0;
    ASSERT_EQ(qemu::WriteSmbiosDump(&Written), EFI_SUCCESS);
    ASSERT_EQ(Written, 0x20 + kTables.size());
    ASSERT_EQ(FwCfg.Dump.size(), Written);
    // The tables have to arrive byte for byte; only the entry point is rewritten.
    EXPECT_EQ(Bytes(FwCfg.Dump.begin() + 0x20, FwCfg.Dump.end()), kTables);
    if (Use3) {
      SMBIOS_TABLE_3_0_ENTRY_POINT Ep;
      std::memcpy(&Ep, FwCfg.Dump.data(), sizeof Ep);
      EXPECT_EQ(Ep.TableAddress, 0x20u);
      EXPECT_EQ(TableByteSum(&Ep, sizeof Ep), 0);
    } else {
      SMBIOS_TABLE_ENTRY_POINT Ep;
      std::memcpy(&Ep, FwCfg.Dump.data(), sizeof Ep);
      EXPECT_EQ(Ep.TableAddress, 0x20u);
      // A field the rewrite has no business with keeps the count given in Anchor2.
      EXPECT_EQ(Ep.NumberOfSmbiosStructures, 1);
      EXPECT_EQ(TableByteSum(&Ep, sizeof Ep), 0);
      // The intermediate part of a 2.x entry point runs from 0x10 to 0x1E, 15 bytes, and must sum
      // to zero by itself as well as within the whole.
      EXPECT_EQ(TableByteSum(FwCfg.Dump.data() + 0x10, 0x0F), 0);
    }
  }
}

TEST(QemuSmbiosDumpTest, AForeignAnchorIsRefused) {
  FakeFwCfg FwCfg({{"opt/kapu/stand-in/smbios", {'1'}},
                   {"etc/smbios/smbios-anchor", Bytes(0x1F, 'x')},
                   {"etc/smbios/smbios-tables", kTables}});
  UINTN Written = 0;
  EXPECT_EQ(qemu::WriteSmbiosDump(&Written), EFI_VOLUME_CORRUPTED);
  EXPECT_TRUE(FwCfg.Dump.empty());
}

}  // namespace
