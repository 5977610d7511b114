// Package, core and thread of APIC IDs under the three ways a processor describes its topology.
#include <gtest/gtest.h>

#include "library/pei-cpu/PeiCpuTestMachine.h"

namespace {

struct Location {
  UINT32 Package, Core, Thread;
};

Location Locate(UINT32 ApicId) {
  Location L{9, 9, 9};
  ApicIdToLocation(ApicId, &L.Package, &L.Core, &L.Thread);
  return L;
}

constexpr UINT32 kHtt = 1u << 28;

TEST(Topology, LeafElevenThreadAndCoreBits) {
  // Thread bits 1 (SMT level shift 1), core level shift 3: core bits 2.
  peicputest::SetUpProcessor(0, kHtt, 0x0D);
  cpuhost::SetCpuid(0x0B, 0, {1, 2, 0x100, 0});
  cpuhost::SetCpuid(0x0B, 1, {3, 8, 0x201, 0});
  const struct {
    UINT32 ApicId;
    Location Expected;
  } Cases[] = {{0x00, {0, 0, 0}}, {0x01, {0, 0, 1}}, {0x02, {0, 1, 0}}, {0x0B, {1, 1, 1}}, {0x17, {2, 3, 1}}};
  for (const auto &Case : Cases) {
    Location L = Locate(Case.ApicId);
    EXPECT_EQ(L.Package, Case.Expected.Package) << Case.ApicId;
    EXPECT_EQ(L.Core, Case.Expected.Core) << Case.ApicId;
    EXPECT_EQ(L.Thread, Case.Expected.Thread) << Case.ApicId;
  }
}

TEST(Topology, LegacyLeavesOneAndFour) {
  // 4 logical processors per package, 2 cores (leaf 4 EAX[31:26] = 1): 1 thread bit, 1 core bit.
  peicputest::SetUpProcessor(0x00040000, kHtt, 4);
  cpuhost::SetCpuid(4, 0, {1u << 26, 0, 0, 0});
  Location L = Locate(0x07);
  EXPECT_EQ(L.Package, 1u);
  EXPECT_EQ(L.Core, 1u);
  EXPECT_EQ(L.Thread, 1u);
}

TEST(Topology, AmdExtendedLeaves) {
  peicputest::SetUpProcessor(0x00080000, kHtt, 1);
  cpuhost::SetCpuidLeaf(0, {1, 0x68747541, 0x444D4163, 0x69746E65});  // "AuthenticAMD"
  cpuhost::SetCpuidLeaf(0x80000000, {0x8000001E, 0, 0, 0});
  cpuhost::SetCpuidLeaf(0x80000001, {0, 0, 1u << 22, 0});
  cpuhost::SetCpuidLeaf(0x80000008, {0, 0, 3u << 12, 0});  // 8 logical per package
  cpuhost::SetCpuidLeaf(0x8000001E, {0, 1u << 8, 0, 0});   // 2 threads per core: 4 cores
  EXPECT_TRUE(CpuIsAuthenticAmd());
  Location L = Locate(0x0D);
  EXPECT_EQ(L.Package, 1u);
  EXPECT_EQ(L.Core, 2u);
  EXPECT_EQ(L.Thread, 1u);
}

TEST(Topology, WithoutHyperThreadingEverythingIsZero) {
  peicputest::SetUpProcessor(0x00040000, 0, 4);
  Location L = Locate(0x07);
  EXPECT_EQ(L.Package, 0u);
  EXPECT_EQ(L.Core, 0u);
  EXPECT_EQ(L.Thread, 0u);
}

}  // namespace
