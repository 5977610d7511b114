// The MTRR calculation over settings records: the fixed and variable parts, which registers a
// change touches, the refusals, and, for sequences of requests, that the effective map is the
// map asked for within the registers the firmware may use.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "library/mtrr/MtrrInternal.h"
#include "library/testing/TestSupport.h"

namespace {

// Checks MtrrCalculateAttributes and MtrrCalculateHole on settings records for a given machine
// description. The usual start is WriteBackMachine; a test then passes a request and looks at the
// changed record, the Modified flags, or the registers decoded by ValidVariables. Sequences of
// requests are checked against MapModel, which keeps the type asked for in each 1 MiB block and
// compares it with the result of MtrrEffectiveMap. That second path matters because different
// register sets can give the same map.
constexpr UINT64 kGiB = 1ULL << 30;
constexpr UINT64 kMiB = 1ULL << 20;
constexpr UINT64 kAllWriteBack = 0x0606060606060606ULL;
constexpr MTRR_MACHINE kTcg = {8, 36};  // QEMU's TCG: VCNT 8, 36 address bits for these tests

MTRR_SETTINGS WriteBackMachine() {
  MTRR_SETTINGS Settings = {};
  for (UINT64 &Fixed : Settings.Fixed.Mtrr) Fixed = kAllWriteBack;
  // 0xC06 is write-back (6) as the default type, with the fixed registers (bit 10) and the MTRRs
  // as a whole (bit 11) enabled.
  Settings.MtrrDefType = 0xC06;
  return Settings;
}

struct Variable {
  UINT64 Base;
  UINT64 Length;
  UINT32 Type;
  bool operator==(const Variable &) const = default;
};

// Turns each valid register back into base, length and type, in slot order, so a test can state
// sizes instead of masks. Slots past the machine's count are not looked at.
std::vector<Variable> ValidVariables(const MTRR_SETTINGS &Settings, const MTRR_MACHINE &Machine) {
  std::vector<Variable> List;
  const UINT64 Mask = (1ULL << Machine.Width) - 1;
  for (UINT32 Index = 0; Index < Machine.VariableCount; Index++) {
    const MTRR_VARIABLE_SETTING &Mtrr = Settings.Variables.Mtrr[Index];
    if ((Mtrr.Mask & MTRR_MASK_VALID) == 0) continue;
    List.push_back({Mtrr.Base & Mask & ~0xFFFULL, (~(Mtrr.Mask & Mask & ~0xFFFULL) & Mask) + 1,
                    static_cast<UINT32>(Mtrr.Base & 0xFF)});
  }
  return List;
}

// The span [0xA0000, 0x100000) fills nine whole fixed registers, index 2 to 10, so it needs no
// variable register at all.
TEST(MtrrTest, BelowOneMegabyteOnlyTheFixedByteRangesChange) {
  MTRR_SETTINGS Settings = WriteBackMachine();
  MTRR_MODIFIED Modified;
  ASSERT_EQ(MtrrCalculateAttributes(&kTcg, &Settings, 0xA0000, 0x60000, CacheUncacheable, 2, &Modified),
            RETURN_SUCCESS);
  for (UINTN Index = 0; Index < MTRR_NUMBER_OF_FIXED_MTRR; Index++) {
    const bool Touched = Index >= 2;  // 0x259 and 0x268-0x26F
    EXPECT_EQ(Modified.Fixed[Index], Touched) << Index;
    EXPECT_EQ(Settings.Fixed.Mtrr[Index], Touched ? 0 : kAllWriteBack) << Index;
  }
  for (BOOLEAN Each : Modified.Variable) EXPECT_FALSE(Each);

  // Part of one MSR: [0xA4000, 0xAC000) is bytes 1 and 2 of 0x259.
  Settings = WriteBackMachine();
  ASSERT_EQ(MtrrCalculateAttributes(&kTcg, &Settings, 0xA4000, 0x8000, CacheWriteCombining, 2, &Modified),
            RETURN_SUCCESS);
  // Byte 0 covers [0xA0000, 0xA4000) and keeps 06; bytes 1 and 2 become 01, write-combining. The
  // lowest byte holds the lowest address.
  EXPECT_EQ(Settings.Fixed.Mtrr[2], 0x0606060606010106ULL);
}

// Each cover consists of blocks that are a power of two in size and aligned to it: the 3.5 GiB
// above 512 MiB split into 2 GiB, 1 GiB and 512 MiB. The expected lists also fix the order,
// largest block first.
TEST(MtrrTest, VariableMtrrsForTheHolesBelowFourGiB) {
  struct Case {
    const char *Name;
    UINT64 Base;
    std::vector<Variable> Expected;  // in slot order
  } Cases[] = {
      {"2 GiB hole: one MTRR", 0x80000000, {{0x80000000, 2 * kGiB, 0}}},
      {"3 GiB low RAM: one MTRR", 0xC0000000, {{0xC0000000, kGiB, 0}}},
      {"512 MiB low RAM: three",
       0x20000000,
       {{0x80000000, 2 * kGiB, 0}, {0x40000000, kGiB, 0}, {0x20000000, 512 * kMiB, 0}}},
      {"16 MiB below 2 GiB: the big block first", 0x7F000000, {{0x80000000, 2 * kGiB, 0}, {0x7F000000, 16 * kMiB, 0}}},
  };
  for (const Case &Each : Cases) {
    MTRR_SETTINGS Settings = WriteBackMachine();
    MTRR_MODIFIED Modified;
    ASSERT_EQ(
        MtrrCalculateAttributes(&kTcg, &Settings, Each.Base, 4 * kGiB - Each.Base, CacheUncacheable, 2, &Modified),
        RETURN_SUCCESS)
        << Each.Name;
    EXPECT_EQ(ValidVariables(Settings, kTcg), Each.Expected) << Each.Name;
    for (BOOLEAN Fixed : Modified.Fixed) EXPECT_FALSE(Fixed) << Each.Name;
    // The new registers must fill the slots from 0 up, and the slots after them must stay
    // unflagged.
    for (UINTN Slot = 0; Slot < 8; Slot++) EXPECT_EQ(Modified.Variable[Slot], Slot < Each.Expected.size()) << Each.Name;
  }
  // The register values themselves.
  MTRR_SETTINGS Settings = WriteBackMachine();
  MTRR_MODIFIED Modified;
  ASSERT_EQ(MtrrCalculateAttributes(&kTcg, &Settings, 0x80000000, 2 * kGiB, CacheUncacheable, 2, &Modified),
            RETURN_SUCCESS);
  EXPECT_EQ(Settings.Variables.Mtrr[0].Base, 0x80000000u);
  // 2 GiB in 36 bits leaves the bits of 0xF80000000 set, and 0x800 is the valid bit. The type in
  // the low byte of Base is 0, uncacheable, so Base is the plain address.
  EXPECT_EQ(Settings.Variables.Mtrr[0].Mask, 0xF80000800ULL);
}

TEST(MtrrTest, AnMtrrThatStaysTheSameIsNotRewritten) {
  MTRR_SETTINGS Settings = WriteBackMachine();
  // Slot 3 already holds the uncacheable 2 GiB block at 0x80000000. The request below ends at 4
  // GiB and needs that block plus 16 MiB at 0x7F000000, so just the small one is new, and it goes
  // to the first free slot, 0.
  Settings.Variables.Mtrr[3] = {0x80000000, 0xF80000800ULL};
  MTRR_MODIFIED Modified;
  ASSERT_EQ(MtrrCalculateAttributes(&kTcg, &Settings, 0x7F000000, 0x81000000, CacheUncacheable, 2, &Modified),
            RETURN_SUCCESS);
  EXPECT_FALSE(Modified.Variable[3]);
  EXPECT_TRUE(Modified.Variable[0]);
  EXPECT_EQ(Settings.Variables.Mtrr[3].Base, 0x80000000u);
  EXPECT_EQ(Settings.Variables.Mtrr[0].Base, 0x7F000000u);
  // Asking again for what is there already changes nothing.
  ASSERT_EQ(MtrrCalculateAttributes(&kTcg, &Settings, 0x80000000, 2 * kGiB, CacheUncacheable, 2, &Modified),
            RETURN_SUCCESS);
  for (BOOLEAN Each : Modified.Variable) EXPECT_FALSE(Each);
}

TEST(MtrrTest, RefusalsLeaveTheSettingsAlone) {
  struct Case {
    const char *Name;
    UINT64 Base;
    UINT64 Length;
    UINT32 Type;
    UINT32 Reserved;
    RETURN_STATUS Status;
  } Cases[] = {
      {"fixed request off its byte-range", 0x10000, 0x2000, CacheUncacheable, 2, RETURN_UNSUPPORTED},
      {"fixed request of part of a byte-range", 0xC0000, 0x800, CacheUncacheable, 2, RETURN_UNSUPPORTED},
      {"write-protect is not accepted", 0x80000000, kGiB, CacheWriteProtected, 2, RETURN_INVALID_PARAMETER},
      {"type 2", 0x80000000, kGiB, 2, 2, RETURN_INVALID_PARAMETER},
      {"length 0", 0x80000000, 0, CacheUncacheable, 2, RETURN_INVALID_PARAMETER},
      {"base not page-aligned", 0x80000800, kGiB, CacheUncacheable, 2, RETURN_UNSUPPORTED},
      {"end past the address width", 0xF80000000ULL, 4 * kGiB, CacheUncacheable, 2, RETURN_UNSUPPORTED},
      // -m 100: an exact cover needs eight MTRRs, six are the firmware's.
      {"100 MiB low RAM within six", 0x6400000, 4 * kGiB - 0x6400000, CacheUncacheable, 2, RETURN_OUT_OF_RESOURCES},
  };
  for (const Case &Each : Cases) {
    MTRR_SETTINGS Settings = WriteBackMachine();
    // A register already in use, write-back for the 4 GiB from 4 GiB up, makes the comparison
    // below cover more than an empty variable part.
    Settings.Variables.Mtrr[5] = {0x100000000ULL | 6, 0xF00000800ULL};
    const MTRR_SETTINGS Before = Settings;
    MTRR_MODIFIED Modified;
    EXPECT_EQ(MtrrCalculateAttributes(&kTcg, &Settings, Each.Base, Each.Length, Each.Type, Each.Reserved, &Modified),
              Each.Status)
        << Each.Name;
    // A byte comparison works because the record holds nothing but UINT64 fields and so has no
    // padding.
    EXPECT_EQ(std::memcmp(&Settings, &Before, sizeof Settings), 0) << Each.Name;
  }
  // An end exactly at the top of the address space is allowed.
  MTRR_SETTINGS Settings = WriteBackMachine();
  MTRR_MODIFIED Modified;
  // 0x800000000 twice is 0x1000000000, exactly 2^36, so the limit itself is a valid exclusive end.
  EXPECT_EQ(MtrrCalculateAttributes(&kTcg, &Settings, 0x800000000ULL, 0x800000000ULL, CacheUncacheable, 2, &Modified),
            RETURN_SUCCESS);
}

// With nothing reserved, all eight registers may be used. From 100 MiB the blocks are 4, 8, 16,
// 128, 256, 512, 1024 and 2048 MiB, eight in all; from 32 MiB they double from 32 to 2048 MiB,
// which makes seven.
TEST(MtrrTest, TheReservedPairsHoldExactCoversOfSmallMemories) {
  struct Case {
    UINT64 Low;
    size_t Mtrrs;
  } Cases[] = {{0x6400000, 8}, {0x2000000, 7}};
  for (const Case &Each : Cases) {
    MTRR_SETTINGS Settings = WriteBackMachine();
    MTRR_MODIFIED Modified;
    ASSERT_EQ(MtrrCalculateAttributes(&kTcg, &Settings, Each.Low, 4 * kGiB - Each.Low, CacheUncacheable, 0, &Modified),
              RETURN_SUCCESS)
        << Each.Low;
    EXPECT_EQ(ValidVariables(Settings, kTcg).size(), Each.Mtrrs) << Each.Low;
  }
}

// A model of the map at 1 MiB granularity above 1 MiB, against the effective map of the settings.
class MapModel {
 public:
  MapModel(UINT8 Width, UINT32 DefaultType) : mTypes((1ULL << Width) / kMiB, DefaultType) {}
  void Set(UINT64 Base, UINT64 Length, UINT32 Type) {
    // Division drops any part below 1 MiB, so requests have to start and end on whole MiB for the
    // model to be exact.
    for (UINT64 Block = Base / kMiB; Block < (Base + Length) / kMiB; Block++) mTypes[Block] = Type;
  }
  ::testing::AssertionResult Matches(const MTRR_SETTINGS &Settings, const MTRR_MACHINE &Machine) const {
    MTRR_MEMORY_RANGE Ranges[200];
    UINTN Count = 0;
    if (MtrrEffectiveMap(&Settings, Machine.VariableCount, Machine.Width, Ranges, 200, &Count) != RETURN_SUCCESS) {
      return ::testing::AssertionFailure() << "no map";
    }
    for (UINTN Index = 0; Index < Count; Index++) {
      for (UINT64 Address = Ranges[Index].BaseAddress; Address < Ranges[Index].BaseAddress + Ranges[Index].Length;
           Address += kMiB) {
        // The first MiB is left out because the fixed byte-ranges decide there and the model does
        // not follow them.
        if (Address >= kMiB && mTypes[Address / kMiB] != Ranges[Index].Type) {
          return ::testing::AssertionFailure() << "type " << Ranges[Index].Type << " at 0x" << std::hex << Address
                                               << ", asked for " << mTypes[Address / kMiB];
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

 private:
  std::vector<UINT32> mTypes;
};

// The map is compared after each step, not just at the end, so a mistake that a later request
// would cover up still shows. The cases use both a write-back and an uncached default.
TEST(MtrrTest, SequencesOfRequestsGiveTheMapAskedFor) {
  struct Request {
    UINT64 Base;
    UINT64 Length;
    UINT32 Type;
  };
  struct Case {
    const char *Name;
    UINT64 DefType;
    std::vector<Request> Requests;
  } Cases[] = {
      {"UC hole, then WC inside it", 0xC06, {{0x20000000, 4 * kGiB - 0x20000000, 0}, {0xE0000000, 0x10000000, 1}}},
      {"three types: UC, WT, WC over WB",
       0xC06,
       {{0x80000000, 2 * kGiB, 0}, {0x40000000, 0x20000000, 4}, {0xC0000000, 0x10000000, 1}}},
      {"WB RAM over an uncached default",
       0xC00,
       {{kMiB, 0x7FF00000, 6}, {0x100000000ULL, 4 * kGiB, 6}, {0x70000000, 0x10000000, 0}}},
      {"WT below WB, carved", 0xC00, {{0, 2 * kGiB, 6}, {0x10000000, 0x8000000, 4}, {0x30000000, 0x1000000, 0}}},
      {"undo: back to the default", 0xC06, {{0x80000000, 2 * kGiB, 0}, {0x80000000, 2 * kGiB, 6}}},
  };
  for (const Case &Each : Cases) {
    MTRR_SETTINGS Settings = WriteBackMachine();
    Settings.MtrrDefType = Each.DefType;
    MapModel Model(kTcg.Width, static_cast<UINT32>(Each.DefType & 7));
    for (const Request &Step : Each.Requests) {
      MTRR_MODIFIED Modified;
      ASSERT_EQ(MtrrCalculateAttributes(&kTcg, &Settings, Step.Base, Step.Length, Step.Type, 2, &Modified),
                RETURN_SUCCESS)
          << Each.Name << " at 0x" << std::hex << Step.Base;
      Model.Set(Step.Base, Step.Length, Step.Type);
      EXPECT_TRUE(Model.Matches(Settings, kTcg)) << Each.Name << " after 0x" << std::hex << Step.Base;
      // Eight registers less the two reserved in each request leave six.
      EXPECT_LE(ValidVariables(Settings, kTcg).size(), 6u) << Each.Name;
    }
  }
  EXPECT_TRUE(testsupport::AssertDescriptions().empty());
}

TEST(MtrrTest, EffectiveMapOfTheFirmwareSettings) {
  MTRR_SETTINGS Settings = WriteBackMachine();
  MTRR_MODIFIED Modified;
  ASSERT_EQ(MtrrCalculateAttributes(&kTcg, &Settings, 0xA0000, 0x60000, 0, 2, &Modified), RETURN_SUCCESS);
  ASSERT_EQ(MtrrCalculateAttributes(&kTcg, &Settings, 0x20000000, 4 * kGiB - 0x20000000, 0, 2, &Modified),
            RETURN_SUCCESS);
  MTRR_MEMORY_RANGE Ranges[20];
  UINTN Count = 0;
  ASSERT_EQ(MtrrEffectiveMap(&Settings, 8, 36, Ranges, 20, &Count), RETURN_SUCCESS);
  // The fixed registers cut the first MiB at 0xA0000, so write-back memory appears in two pieces
  // below the hole, the second ending at 0x100000 + 0x1FF00000 = 0x20000000. The last range ends
  // at 2^36.
  const MTRR_MEMORY_RANGE Expected[] = {{0, 0xA0000, 6},
                                        {0xA0000, 0x60000, 0},
                                        {0x100000, 0x1FF00000, 6},
                                        {0x20000000, 0xE0000000, 0},
                                        {0x100000000ULL, 0xF00000000ULL, 6}};
  ASSERT_EQ(Count, 5u);
  for (UINTN Index = 0; Index < Count; Index++) {
    EXPECT_EQ(Ranges[Index].BaseAddress, Expected[Index].BaseAddress) << Index;
    EXPECT_EQ(Ranges[Index].Length, Expected[Index].Length) << Index;
    EXPECT_EQ(Ranges[Index].Type, Expected[Index].Type) << Index;
  }
  // Too small a list is refused, not overrun.
  EXPECT_EQ(MtrrEffectiveMap(&Settings, 8, 36, Ranges, 3, &Count), RETURN_BUFFER_TOO_SMALL);
}

}  // namespace

namespace {

// Goes through the three outcomes of the hole calculation: covered within six registers, covered
// with more than six, and moved down. For 0x6401000 the start moves to 0x6400000, the 100 MiB
// boundary whose exact cover takes eight registers.
TEST(MtrrTest, TheLowHoleTakesTheReservedPairsOrALowerBoundary) {
  struct Case {
    UINT64 Low;
    UINT64 From;
    BOOLEAN ReservedUsed;
    size_t Mtrrs;
  } Cases[] = {
      {0x20000000, 0x20000000, FALSE, 3}, {0x80000000, 0x80000000, FALSE, 1},
      {0x6400000, 0x6400000, TRUE, 8},  // -m 100
      {0x2000000, 0x2000000, TRUE, 7},  // -m 32
      {0x6401000, 0x6400000, TRUE, 8},  // no exact cover fits: one page more is uncached
  };
  for (const Case &Each : Cases) {
    MTRR_SETTINGS Settings = WriteBackMachine();
    MTRR_HOLE Hole;
    MTRR_MODIFIED Modified;
    ASSERT_EQ(MtrrCalculateHole(&kTcg, &Settings, Each.Low, &Hole, &Modified), RETURN_SUCCESS) << Each.Low;
    EXPECT_EQ(Hole.From, Each.From) << Each.Low;
    EXPECT_EQ(Hole.ReservedUsed, Each.ReservedUsed) << Each.Low;
    EXPECT_EQ(ValidVariables(Settings, kTcg).size(), Each.Mtrrs) << Each.Low;
    MapModel Model(kTcg.Width, CacheWriteBack);
    // Built from the expected start and not from Low, so the page given up below 0x6401000 has to
    // be uncacheable too, and the memory under it still write-back.
    Model.Set(Each.From, 4 * kGiB - Each.From, CacheUncacheable);
    EXPECT_TRUE(Model.Matches(Settings, kTcg)) << Each.Low;
  }
}

}  // namespace

namespace {

// A sequence the fuzzer found: a carve inside a three-type cover starts at the cover's own first
// vertex, and the walk back through the outer path must still end (it once lost its way there).
TEST(MtrrTest, NestedCarvesStartingAtTheCoverEnd) {
  struct Request {
    UINT64 Base;
    UINT64 Length;
    UINT32 Type;
    UINT32 Reserved;
  } Requests[] = {
      {0x0, 0x100001000, 4, 2},         {0x25f400000, 0xb000c000, 0, 2}, {0x1f0001000, 0x6020000, 0, 2},
      {0x18000000, 0x7c7c80000, 6, 0},  {0x2b011f000, 0xc0001000, 0, 2}, {0x2f01000, 0x32e000, 0, 2},
      {0x100000000, 0x2000, 0, 2},      {0xf4000a000, 0xb26000, 6, 2},   {0x100000, 0x601f20000, 0, 2},
      {0xc00000000, 0x3e3e02000, 6, 0}, {0x11f27000, 0x2c000, 0, 0},     {0x2f0100000, 0x32d01000, 0, 2},
  };
  MTRR_SETTINGS Settings = {};
  for (UINT64 &Fixed : Settings.Fixed.Mtrr) Fixed = 0x0404040404040404ULL;
  Settings.MtrrDefType = 0xC04;
  unsigned Taken = 0;
  for (const Request &Step : Requests) {
    MTRR_MODIFIED Modified;
    // A refusal is an accepted outcome here. What counts is that the call returns and the record
    // still gives a map; Taken guards against a run in which all requests were refused.
    if (MtrrCalculateAttributes(&kTcg, &Settings, Step.Base, Step.Length, Step.Type, Step.Reserved, &Modified) !=
        RETURN_SUCCESS) {
      continue;
    }
    Taken++;
    // Eight and not six, because requests with Reserved 0 may use the last two registers.
    EXPECT_LE(ValidVariables(Settings, kTcg).size(), 8u);
    MTRR_MEMORY_RANGE Map[200];
    UINTN Count = 0;
    EXPECT_EQ(MtrrEffectiveMap(&Settings, 8, 36, Map, 200, &Count), RETURN_SUCCESS);
  }
  EXPECT_GT(Taken, 0u);
}

}  // namespace
