// The stand-in's SMBIOS dump against a simulated fw_cfg: asked for or not, both entry-point
// kinds rewritten for the dump layout, a foreign anchor refused.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "library/cpu/CpuHostPorts.h"
#include "library/tables/TablesLib.h"
#include "platform/qemu/dxe-loader/FwCfg.h"
#include "platform/qemu/dxe-loader/SmbiosDump.h"

namespace {

using Bytes = std::vector<uint8_t>;

// fw_cfg with a signature, a directory of Files and their contents; port 0x404 collected.
class FakeFwCfg {
 public:
  explicit FakeFwCfg(const std::map<std::string, Bytes> &Files) {
    mItems[qemu::kFwCfgSignature] = {'Q', 'E', 'M', 'U'};
    Bytes Directory = {0, 0, 0, static_cast<uint8_t>(Files.size())};
    uint16_t Selector = 0x20;
    for (const auto &[Name, Data] : Files) {
      const uint32_t Size = static_cast<uint32_t>(Data.size());
      Bytes Entry = {uint8_t(Size >> 24),
                     uint8_t(Size >> 16),
                     uint8_t(Size >> 8),
                     uint8_t(Size),
                     uint8_t(Selector >> 8),
                     uint8_t(Selector),
                     0,
                     0};
      Entry.resize(64, 0);
      std::memcpy(Entry.data() + 8, Name.c_str(), Name.size());
      Directory.insert(Directory.end(), Entry.begin(), Entry.end());
      mItems[Selector++] = Data;
    }
    mItems[qemu::kFwCfgFileDirectory] = Directory;
    cpuhost::SetPortHandler(qemu::kFwCfgSelectorPort, nullptr, [this](uint16_t, unsigned, uint32_t Value) {
      mSelected = static_cast<uint16_t>(Value);
      mOffset = 0;
    });
    cpuhost::SetPortHandler(
        qemu::kFwCfgDataPort,
        [this](uint16_t, unsigned) -> uint32_t {
          const Bytes &Item = mItems[mSelected];
          return mOffset < Item.size() ? Item[mOffset++] : 0;
        },
        nullptr);
    cpuhost::SetPortHandler(qemu::kSmbiosDumpPort, nullptr, [this](uint16_t, unsigned, uint32_t Value) {
      Dump.push_back(static_cast<uint8_t>(Value));
    });
  }
  ~FakeFwCfg() { cpuhost::Reset(); }
  Bytes Dump;

 private:
  std::map<uint16_t, Bytes> mItems;
  uint16_t mSelected = 0;
  size_t mOffset = 0;
};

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

const Bytes kTables = {1, 5, 0, 0, 1, 'Q', 0, 0, 0};

TEST(QemuSmbiosDumpTest, NothingWithoutTheRequestFile) {
  FakeFwCfg FwCfg({{"etc/smbios/smbios-anchor", Anchor2(0xF0000)}, {"etc/smbios/smbios-tables", kTables}});
  UINTN Written = 7;
  EXPECT_EQ(qemu::WriteSmbiosDump(&Written), EFI_NOT_FOUND);
  EXPECT_EQ(Written, 0u);
  EXPECT_TRUE(FwCfg.Dump.empty());
}

TEST(QemuSmbiosDumpTest, BothEntryPointsPointAtTheTablesAfterThem) {
  for (bool Use3 : {false, true}) {
    FakeFwCfg FwCfg({{"opt/kapu/stand-in/smbios", {'1'}},
                     {"etc/smbios/smbios-anchor", Use3 ? Anchor3(0x7FFF0000) : Anchor2(0xF0000)},
                     {"etc/smbios/smbios-tables", kTables}});
    UINTN Written = 0;
    ASSERT_EQ(qemu::WriteSmbiosDump(&Written), EFI_SUCCESS);
    ASSERT_EQ(Written, 0x20 + kTables.size());
    ASSERT_EQ(FwCfg.Dump.size(), Written);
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
      EXPECT_EQ(Ep.NumberOfSmbiosStructures, 1);
      EXPECT_EQ(TableByteSum(&Ep, sizeof Ep), 0);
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
