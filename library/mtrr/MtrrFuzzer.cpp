// Requests of any range and type over any starting map: whenever a request is taken, the
// effective map of the new settings is the map asked for and the firmware's share of the variable
// MTRRs suffices; when it is refused, the settings stay as they were.
#include <cstring>
#include <vector>

#include "library/mtrr/MtrrInternal.h"
#include "library/testing/TestSupport.h"

namespace {

constexpr UINT8 kWidth = 36;
constexpr UINT64 kTop = 1ULL << kWidth;
constexpr UINT32 kTypes[] = {CacheUncacheable, CacheWriteCombining, CacheWriteThrough, CacheWriteBack};

// The map asked for, as canonical ranges (sorted, merged).
struct Model {
  std::vector<MTRR_MEMORY_RANGE> Ranges;
  void Set(UINT64 Base, UINT64 Length, UINT32 Type) {
    std::vector<MTRR_MEMORY_RANGE> Next;
    const UINT64 End = Base + Length;
    auto Push = [&Next](UINT64 From, UINT64 To, UINT32 Kind) {
      if (From >= To) return;
      if (!Next.empty() && Next.back().Type == Kind && Next.back().BaseAddress + Next.back().Length == From) {
        Next.back().Length += To - From;
      } else {
        Next.push_back({From, To - From, Kind});
      }
    };
    bool Placed = false;
    for (const MTRR_MEMORY_RANGE &Range : Ranges) {
      const UINT64 RangeEnd = Range.BaseAddress + Range.Length;
      Push(Range.BaseAddress, RangeEnd < Base ? RangeEnd : Base, Range.Type);
      if (!Placed && RangeEnd > Base) {
        Push(Base, End, Type);
        Placed = true;
      }
      Push(Range.BaseAddress > End ? Range.BaseAddress : End, RangeEnd, Range.Type);
    }
    Ranges = Next;
  }
};

UINT64 Read(const uint8_t *&Data, size_t &Size, unsigned Bytes) {
  UINT64 Value = 0;
  for (unsigned Index = 0; Index < Bytes && Size > 0; Index++, Size--) Value |= UINT64(*Data++) << (8 * Index);
  return Value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  testsupport::ResetAll();
  if (Size < 1) return 0;
  const UINT32 Default = kTypes[Read(Data, Size, 1) % 4];
  MTRR_SETTINGS Settings = {};
  for (UINT64 &Fixed : Settings.Fixed.Mtrr) Fixed = 0x0101010101010101ULL * Default;
  Settings.MtrrDefType = 0xC00 | Default;
  Model Expected;
  Expected.Ranges.push_back({0, kTop, Default});
  const MTRR_MACHINE Machine = {8, kWidth};
  while (Size >= 7) {
    const UINT64 Page = Read(Data, Size, 3);
    const UINT64 Pages = Read(Data, Size, 3);
    const uint8_t Choice = static_cast<uint8_t>(Read(Data, Size, 1));
    // Pages of 4 KiB scaled by up to 2^12, so that requests span the whole address space.
    const unsigned Scale = Choice >> 4;
    const UINT64 Base = (Page << 12) << Scale;
    const UINT64 Length = ((Pages + 1) << 12) << Scale;
    const UINT32 Type = kTypes[Choice & 3];
    const MTRR_SETTINGS Before = Settings;
    MTRR_MODIFIED Modified;
    const RETURN_STATUS Status =
        MtrrCalculateAttributes(&Machine, &Settings, Base, Length, Type, (Choice & 4) ? 0 : 2, &Modified);
    if (Status != RETURN_SUCCESS) {
      if (std::memcmp(&Before, &Settings, sizeof Settings) != 0) __builtin_trap();
      continue;
    }
    if (Base + Length > kTop) __builtin_trap();
    Expected.Set(Base, Length, Type);
    MTRR_MEMORY_RANGE Map[200];
    UINTN Count = 0;
    if (MtrrEffectiveMap(&Settings, Machine.VariableCount, kWidth, Map, 200, &Count) != RETURN_SUCCESS)
      __builtin_trap();
    if (Count != Expected.Ranges.size()) __builtin_trap();
    for (UINTN Index = 0; Index < Count; Index++) {
      const MTRR_MEMORY_RANGE &Want = Expected.Ranges[Index];
      if (Map[Index].BaseAddress != Want.BaseAddress || Map[Index].Length != Want.Length ||
          Map[Index].Type != Want.Type) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
