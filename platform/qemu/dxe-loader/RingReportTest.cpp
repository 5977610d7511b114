// The ring report's order: records oldest first, before and after the recorder's ring wrapped.
#include <gtest/gtest.h>

#include <vector>

#include "platform/qemu/dxe-loader/RingReport.h"

namespace {

// Gives RingRecordsInOrder rings in different states and checks how many records come out and in
// what order. Each case sets only the wrap count and the next index; the slots are filled the same
// way throughout.
struct RingCase {
  const char *Name;
  UINT16 WrapCount;
  UINT16 NextRecord;
  std::vector<UINT32> ExpectedValues;  // first few, then the count check
  size_t ExpectedCount;
};

TEST(RingReport, RecordsComeOldestFirst) {
  // With no wrap the count is the next index; after a wrap it is all 85 slots. Index 200 is out of
  // range and taken as 0, so that ring reads as empty.
  const RingCase Cases[] = {
      {"empty", 0, 0, {}, 0},
      {"three codes", 0, 3, {0, 1, 2}, 3},
      {"wrapped once, next is 5", 1, 5, {5, 6, 7}, 85},
      {"wrapped exactly", 1, 0, {0, 1, 2}, 85},
      {"damaged index starts over", 0, 200, {}, 0},
  };
  for (const RingCase &Case : Cases) {
    MEMORY_STATUS_CODE_RING Ring{};
    Ring.Header = {Case.WrapCount, Case.NextRecord, kMemoryStatusCodeRecords};
    for (UINT32 Index = 0; Index < kMemoryStatusCodeRecords; Index++) {
      // The value is the slot number, so the expected values name the slots read.
      Ring.Records[Index] = {1, Index, 0};
    }
    MEMORY_STATUS_CODE_RECORD Out[kMemoryStatusCodeRecords];
    size_t Count = qemu::RingRecordsInOrder(&Ring, Out, kMemoryStatusCodeRecords);
    EXPECT_EQ(Count, Case.ExpectedCount) << Case.Name;
    for (size_t Index = 0; Index < Case.ExpectedValues.size() && Index < Count; Index++) {
      EXPECT_EQ(Out[Index].Value, Case.ExpectedValues[Index]) << Case.Name << " #" << Index;
    }
    if (Case.WrapCount != 0) {
      // The newest record sits just before the next index: for 5 that is 89 % 85 = 4, and for 0 it
      // is 84.
      EXPECT_EQ(Out[Count - 1].Value, (Case.NextRecord + 84u) % 85) << Case.Name << ": newest last";
    }
  }
}

}  // namespace
