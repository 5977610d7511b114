// The stand-in's MTRR report of the settings BoardEarly leaves on a 512 MiB machine.
#include <gtest/gtest.h>

#include "library/cpu/CpuHostPorts.h"
#include "platform/qemu/dxe-loader/MtrrReport.h"

namespace {

// Fills in MTRR settings by hand, runs the report and compares the whole console text, so a
// missing, extra or reordered line fails.
TEST(MtrrReportTest, RegistersAndTheEffectiveMap) {
  MTRR_SETTINGS Settings = {};
  // Each byte is the type of one sub-range, and 6 is write-back. The first two registers cover 8 x
  // 64 KiB and 8 x 16 KiB, which is 0xA0000 bytes; the rest are set to 0, uncacheable, up to 1
  // MiB.
  for (UINT64 &Fixed : Settings.Fixed.Mtrr) Fixed = 0x0606060606060606ULL;
  for (UINTN Index = 2; Index < MTRR_NUMBER_OF_FIXED_MTRR; Index++) Settings.Fixed.Mtrr[Index] = 0;
  // Bits 11 and 10 turn on the MTRRs and the fixed ranges; the low byte makes write-back the
  // default.
  Settings.MtrrDefType = 0xC06;
  // Three uncacheable blocks of 2 GiB, 1 GiB and 512 MiB. They touch, so the map shows them as one
  // range from 0x20000000 to 4 GiB.
  Settings.Variables.Mtrr[0] = {0x80000000, 0xF80000800ULL};
  Settings.Variables.Mtrr[1] = {0x40000000, 0xFC0000800ULL};
  Settings.Variables.Mtrr[2] = {0x20000000, 0xFE0000800ULL};
  Settings.Variables.Mtrr[7] = {0x30000000, 0xFF0000000ULL};  // not valid: not reported
  cpuhost::DebugConsoleOutput().clear();
  // All 8 variable registers are looked at, so number 7 is left out by its clear valid bit and not
  // by the count. A width of 36 bits ends the map at 0x1000000000.
  qemu::WriteMtrrReport(&Settings, 8, 36);
  std::string Log = cpuhost::DebugConsoleOutput();
  std::erase(Log, '\r');
  EXPECT_EQ(Log,
            "MTRR default type 0xC06\n"
            "MTRR fixed 0x250 = 0x0606060606060606\n"
            "MTRR fixed 0x258 = 0x0606060606060606\n"
            "MTRR fixed 0x259 = 0x0000000000000000\n"
            "MTRR fixed 0x268 = 0x0000000000000000\n"
            "MTRR fixed 0x269 = 0x0000000000000000\n"
            "MTRR fixed 0x26A = 0x0000000000000000\n"
            "MTRR fixed 0x26B = 0x0000000000000000\n"
            "MTRR fixed 0x26C = 0x0000000000000000\n"
            "MTRR fixed 0x26D = 0x0000000000000000\n"
            "MTRR fixed 0x26E = 0x0000000000000000\n"
            "MTRR fixed 0x26F = 0x0000000000000000\n"
            "MTRR variable 0: base 0x80000000 mask 0xF80000800\n"
            "MTRR variable 1: base 0x40000000 mask 0xFC0000800\n"
            "MTRR variable 2: base 0x20000000 mask 0xFE0000800\n"
            "MTRR: WB [0x0, 0xA0000)\n"
            "MTRR: UC [0xA0000, 0x100000)\n"
            "MTRR: WB [0x100000, 0x20000000)\n"
            "MTRR: UC [0x20000000, 0x100000000)\n"
            "MTRR: WB [0x100000000, 0x1000000000)\n");
}

}  // namespace
