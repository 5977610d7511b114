// The status-code router's handler table and the memory recorder's ring, over the real foundation:
// codes reported through the PEI service reach every handler and land in the ring.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "StatusCode.h"
#include "library/pei/PeiLib.h"
#include "pei/testing/PeiTestBed.h"

namespace {

// Drives the router and the recorder through their module entries on a fresh test bed. Handlers
// stamped from a template append their number to this shared list, which shows who was called and
// in what order. The fixtures start the router first and then, for the ring tests, the recorder,
// since the recorder registers through the PPI the router installs. Tests then look straight into
// the HOBs for counts, slots and records.
std::vector<int> gCalls;

// Each N gives a separate function with its own address, which the table needs because it refuses
// a callback it already holds.
template <int N>
EFI_STATUS EFIAPI Handler(const EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE, UINT32,
                          const EFI_GUID *, const EFI_STATUS_CODE_DATA *) {
  gCalls.push_back(N);
  return N % 2 == 0 ? EFI_DEVICE_ERROR : EFI_SUCCESS;  // results must not stop the dispatch
}

// Expands the index sequence into one instance per index, so kHandlers[I] is the handler that
// records I.
template <size_t... I>
constexpr std::array<EFI_PEI_RSC_HANDLER_CALLBACK, sizeof...(I)> MakeHandlers(std::index_sequence<I...>) {
  return {Handler<static_cast<int>(I)>...};
}
// 140 handlers are more than two packets of 64 slots can hold.
const auto kHandlers = MakeHandlers(std::make_index_sequence<140>());

// Collects the packets in HOB order by the same walk the router uses, so the first element is the
// packet made by the router's entry.
std::vector<RSC_HANDLER_TABLE_PACKET *> Packets() {
  std::vector<RSC_HANDLER_TABLE_PACKET *> Found;
  for (auto *P = NextHandlerTableHob(HobListFromServices()); P != nullptr;
       P = NextHandlerTableHob(reinterpret_cast<UINT8 *>(P) + P->Hob.Header.HobLength)) {
    Found.push_back(P);
  }
  return Found;
}

struct RouterTest : ::testing::Test {
  peitest::PeiTestBed Bed;
  void SetUp() override {
    ASSERT_TRUE(Bed.Started);
    // The list outlives each test, so calls left by an earlier one have to go.
    gCalls.clear();
    ASSERT_EQ(StatusCodeRouterEntry(nullptr, Bed.Services()), EFI_SUCCESS);
  }
  // Registers the half-open range From to To, so Register(0, 3) adds handlers 0, 1 and 2.
  void Register(size_t From, size_t To) {
    for (size_t Index = From; Index < To; Index++) {
      ASSERT_EQ(RscHandlerRegister(kHandlers[Index]), EFI_SUCCESS) << Index;
    }
  }
  // Goes through the service table rather than calling the dispatcher, so it also proves that the
  // entry installed the progress-code PPI.
  EFI_STATUS Report(UINT32 Value) {
    return (*Bed.Services())->ReportStatusCode(Bed.Services(), EFI_PROGRESS_CODE, Value, 0, nullptr, nullptr);
  }
};

TEST_F(RouterTest, EveryHandlerGetsEveryCodeThroughTheFoundationsService) {
  Register(0, 3);
  // Handlers 0 and 2 return EFI_DEVICE_ERROR, yet the report succeeds and handler 1 is still
  // called.
  EXPECT_EQ(Report(0x03020002), EFI_SUCCESS);
  EXPECT_EQ(gCalls, (std::vector<int>{0, 1, 2}));
}

TEST_F(RouterTest, RegistrationRules) {
  EXPECT_EQ(RscHandlerRegister(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RscHandlerUnregister(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(RscHandlerUnregister(kHandlers[7]), EFI_NOT_FOUND);
  Register(0, 1);
  EXPECT_EQ(RscHandlerRegister(kHandlers[0]), EFI_ALREADY_STARTED);
  // The refused duplicate must not have used up a slot.
  EXPECT_EQ(Packets()[0]->NumberOfEntries, 1u);
}

TEST_F(RouterTest, AHoleInAPacketWithRoomIsNotReused) {
  Register(0, 10);
  ASSERT_EQ(RscHandlerUnregister(kHandlers[3]), EFI_SUCCESS);
  Register(10, 11);
  auto *First = Packets()[0];
  EXPECT_EQ(First->Slots[3], nullptr);
  EXPECT_EQ(First->Slots[10], reinterpret_cast<VOID *>(kHandlers[10]));
  EXPECT_EQ(First->NumberOfEntries, 11u);
  gCalls.clear();
  Report(1);
  // Eleven entries are in use and slot 3 is empty, which leaves ten calls.
  EXPECT_EQ(gCalls.size(), 10u);
}

TEST_F(RouterTest, The65thHandlerOpensASecondPacketAndHolesOfFullPacketsAreReused) {
  Register(0, 65);
  auto Found = Packets();
  ASSERT_EQ(Found.size(), 2u);
  EXPECT_EQ(Found[0]->NumberOfEntries, 64u);
  EXPECT_EQ(Found[1]->NumberOfEntries, 1u);
  EXPECT_EQ(Found[1]->Slots[0], reinterpret_cast<VOID *>(kHandlers[64]));
  // A hole at slot 5 of the full first packet comes before the second packet's room.
  ASSERT_EQ(RscHandlerUnregister(kHandlers[5]), EFI_SUCCESS);
  Register(65, 66);
  EXPECT_EQ(Found[0]->Slots[5], reinterpret_cast<VOID *>(kHandlers[65]));
  EXPECT_EQ(Found[1]->NumberOfEntries, 1u);
  // A handler already in the second packet is found as a duplicate too.
  EXPECT_EQ(RscHandlerRegister(kHandlers[64]), EFI_ALREADY_STARTED);
  gCalls.clear();
  Report(2);
  // Of 66 registrations one was undone, so 64 handlers in the first packet and one in the second
  // are called.
  EXPECT_EQ(gCalls.size(), 65u);
}

struct RecorderTest : RouterTest {
  MEMORY_STATUS_CODE_RING *Ring = nullptr;
  void SetUp() override {
    RouterTest::SetUp();
    ASSERT_EQ(StatusCodeHandlerEntry(nullptr, Bed.Services()), EFI_SUCCESS);
    Ring = static_cast<MEMORY_STATUS_CODE_RING *>(Bed.FindGuidHob(&gMemoryStatusCodeRecordGuid));
    ASSERT_NE(Ring, nullptr);
  }
};

TEST_F(RecorderTest, RecordsCodesInOrderWithoutCallerOrData) {
  EXPECT_EQ(Ring->Hob.Header.HobLength, 1056);
  EXPECT_EQ(Ring->Header.RecordCapacity, 85u);
  EFI_STATUS_CODE_DATA Data = {20, 0, {}};
  const EFI_GUID Caller = {1, 2, 3, {4}};
  (*Bed.Services())->ReportStatusCode(Bed.Services(), 1, 0x03020002, 7, &Caller, &Data);
  // Report sends EFI_PROGRESS_CODE with instance 0, hence the type 1 and instance 0 expected for
  // this record.
  Report(0x03020003);
  (*Bed.Services())->ReportStatusCode(Bed.Services(), 2, 0x1234, 9, nullptr, nullptr);
  EXPECT_EQ(Ring->Header.NextRecord, 3);
  EXPECT_EQ(Ring->Header.WrapCount, 0);
  const MEMORY_STATUS_CODE_RECORD Expected[] = {{1, 0x03020002, 7}, {1, 0x03020003, 0}, {2, 0x1234, 9}};
  for (size_t Index = 0; Index < 3; Index++) {
    EXPECT_EQ(Ring->Records[Index].CodeType, Expected[Index].CodeType);
    EXPECT_EQ(Ring->Records[Index].Value, Expected[Index].Value);
    EXPECT_EQ(Ring->Records[Index].Instance, Expected[Index].Instance);
  }
}

TEST_F(RecorderTest, WrapsAfter85AndThe86thOverwritesRecordZero) {
  for (UINT32 Code = 0; Code < 85; Code++) {
    Report(0x100 + Code);
  }
  // The 85th code fills record 84; the index then reaches the capacity of 85, returns to 0 and
  // counts one wrap.
  EXPECT_EQ(Ring->Header.NextRecord, 0);
  EXPECT_EQ(Ring->Header.WrapCount, 1);
  EXPECT_EQ(Ring->Records[84].Value, 0x100u + 84);
  Report(0x999);
  EXPECT_EQ(Ring->Records[0].Value, 0x999u);
  // Record 1 still has the second code of the first round, as a wrap clears nothing.
  EXPECT_EQ(Ring->Records[1].Value, 0x101u);
  EXPECT_EQ(Ring->Header.NextRecord, 1);
}

TEST_F(RecorderTest, ADamagedIndexRestartsTheRingInsteadOfWritingPastIt) {
  // An index far beyond the 85 records must be reset before the write, so the code lands in record
  // 0.
  Ring->Header.NextRecord = 0xFFFF;
  Report(0x55);
  EXPECT_EQ(Ring->Records[0].Value, 0x55u);
  EXPECT_EQ(Ring->Header.NextRecord, 1);
}

}  // namespace
