// CMOS memory sizes and the permanent memory the test PEIM picks from them.
#include <gtest/gtest.h>

#include <map>

#include "platform/qemu/test-memory-peim/CmosMemory.h"

namespace {

// Feeds register values from a table of simulated machines to the size functions and to the choice
// of permanent memory. A CMOS_READER is a plain function pointer without room for state, so the
// active row is shared with ReadFake through this global. Registers a row leaves out read as zero.
// ChoosePermanentMemory gets the row's expected Low, not the computed one, so a wrong size does
// not disturb its check.
std::map<UINT8, UINT8> gCmos;
UINT8 ReadFake(UINT8 Register) { return gCmos[Register]; }

TEST(CmosMemoryTest, SizesAndChoice) {
  struct Case {
    const char *Name;
    std::map<UINT8, UINT8> Cmos;
    UINT32 Low;
    UINT64 High;
    BOOLEAN Chosen;
    EFI_PHYSICAL_ADDRESS Base;
    UINT64 Length;
  } Cases[] = {
      // -m 512: (512 - 16) MiB in 64 KiB blocks = 0x1F00.
      {"512 MiB", {{0x34, 0x00}, {0x35, 0x1F}}, 0x20000000, 0, TRUE, 0x1C000000, 0x4000000},
      // -m 5G on q35: 2 GiB below 4 GiB, 3 GiB above (0xC000 blocks).
      {"5 GiB",
       {{0x34, 0x00}, {0x35, 0x7F}, {0x5B, 0x00}, {0x5C, 0xC0}, {0x5D, 0x00}},
       0x80000000,
       0xC0000000ULL,
       TRUE,
       0x7C000000,
       0x4000000},
      {"40 MiB: capped at the end of the DXE volume",
       {{0x34, 0x80}, {0x35, 0x01}},
       0x2800000,
       0,
       TRUE,
       0x1400000,
       0x1400000},
      {"16 MiB: too little", {}, 0x1000000, 0, FALSE, 0, 0},
      {"all ones: 32-bit wrap stays below 4 GiB", {{0x34, 0xFF}, {0x35, 0xFF}}, 0x00FF0000, 0, FALSE, 0, 0},
  };
  for (const Case &Each : Cases) {
    // Replaces the whole map, so no register of the previous row remains.
    gCmos = Each.Cmos;
    EXPECT_EQ(qemu::CmosLowMemorySize(ReadFake), Each.Low) << Each.Name;
    EXPECT_EQ(qemu::CmosHighMemorySize(ReadFake), Each.High) << Each.Name;
    EFI_PHYSICAL_ADDRESS Base = 0;
    UINT64 Length = 0;
    EXPECT_EQ(qemu::ChoosePermanentMemory(Each.Low, &Base, &Length), Each.Chosen) << Each.Name;
    // Rows that expect FALSE hold zeros as Base and Length, which are not compared.
    if (Each.Chosen) {
      EXPECT_EQ(Base, Each.Base) << Each.Name;
      EXPECT_EQ(Length, Each.Length) << Each.Name;
    }
  }
}

}  // namespace
