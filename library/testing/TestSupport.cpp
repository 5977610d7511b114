// Host support for programs linking the library: recorded assertions and a tracking pool.
#include "library/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "library/cpu/CpuHostPorts.h"
#include "library/debug/DebugLib.h"
#include "library/memory/MemoryLib.h"

// A const at namespace scope is local to its file by default; extern gives it the external linkage
// other files need to refer to it.
extern "C" const DEBUG_IMAGE_SETTINGS gDebugImageSettings = {DebugAssertRECORD, FALSE, 0xFFFFFFFF};

namespace testsupport {
namespace {
// The map is built on first use, so a pool call made during static initialisation of another file
// already finds it ready.
std::unordered_map<void *, size_t> &Blocks() {
  static std::unordered_map<void *, size_t> Map;
  return Map;
}
// How many of the coming allocations still have to fail; PoolBackendAllocate counts it down.
unsigned mFailAllocations = 0;
}  // namespace

std::vector<AssertReport> &AssertReports() {
  static std::vector<AssertReport> Reports;
  return Reports;
}

std::vector<std::string> AssertDescriptions() {
  std::vector<std::string> Out;
  for (const auto &Report : AssertReports()) {
    Out.push_back(Report.Description);
  }
  return Out;
}

void ClearAssertReports() { AssertReports().clear(); }
// ResetAll leaves the blocks alone, so a block leaked by one test still counts in the next. A leak
// check should compare with a count taken at its own start.
size_t LivePoolBlocks() { return Blocks().size(); }
// Replaces the number still pending rather than adding to it.
void FailNextAllocations(unsigned Count) { mFailAllocations = Count; }

void ResetAll() {
  ClearAssertReports();
  mFailAllocations = 0;
  cpuhost::Reset();
  DebugPortResetProbe();
}

namespace {
// GoogleTest calls this before it builds the fixture, so what a fixture sets up is not wiped.
class ResetBetweenTests : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo &) override { ResetAll(); }
};

// Append hands the listener to GoogleTest, which deletes it.
struct RegisterListener {
  RegisterListener() { ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBetweenTests); }
};
}  // namespace

std::string Narrow(std::u16string_view Text) {
  std::string Out;
  // Works unit by unit, so a surrogate pair becomes two question marks.
  for (char16_t C : Text) Out += C < 0x80 ? (char)C : '?';
  return Out;
}

// The null test comes first because a string view must not be built from a null pointer.
std::string Narrow(const char16_t *Text) { return Text == nullptr ? "(null)" : Narrow(std::u16string_view(Text)); }

std::u16string Wide(std::string_view Text) {
  std::u16string Out;
  // Without the unsigned step, a byte such as 0xE9 would become 0xFFE9 where char is signed.
  for (char C : Text) Out += (char16_t)(unsigned char)C;
  return Out;
}

std::string Utf16Bytes(std::u16string_view Text, bool WithBom) {
  std::string Bytes = WithBom ? std::string("\xFF\xFE", 2) : std::string();
  for (char16_t C : Text) {
    Bytes += (char)(C & 0xFF);
    Bytes += (char)(C >> 8);
  }
  return Bytes;
}

std::vector<std::u16string> FuzzWords(const uint8_t *Data, size_t Size, size_t First) {
  // Starting with one empty word keeps back() valid. The bytes 61 FF 62 give "a" and "b"; a final
  // FF leaves an empty last word.
  std::vector<std::u16string> Words(1);
  for (size_t Index = First; Index < Size; Index++) {
    if (Data[Index] == 0xFF) {
      Words.emplace_back();
    } else if (Data[Index] != 0) {
      Words.back() += (char16_t)Data[Index];
    }
  }
  return Words;
}

}  // namespace testsupport

extern "C" {

VOID DebugAssertRecord(const CHAR8 *FileName, UINTN LineNumber, const CHAR8 *Description) {
  // A std::string cannot be made from a null pointer, so missing texts are stored as empty ones.
  testsupport::AssertReports().push_back({FileName ? FileName : "", LineNumber, Description ? Description : ""});
}

EFI_STATUS PoolBackendAllocate(UINTN Size, VOID **Buffer) {
  // An injected failure returns before Buffer or the block map is touched.
  if (testsupport::mFailAllocations > 0) {
    testsupport::mFailAllocations--;
    return EFI_OUT_OF_RESOURCES;
  }
  // 8-byte alignment at least, as the boot services give.
  void *Block = std::aligned_alloc(16, (Size + 15) & ~size_t{15});
  if (Block == nullptr && Size != 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  // Size 0 also rounds to 0, for which the allocator may return null; asking for 16 bytes gives
  // the caller a block that can be tracked and freed.
  if (Block == nullptr) {
    Block = std::aligned_alloc(16, 16);
  }
  testsupport::Blocks()[Block] = Size;
  *Buffer = Block;
  return EFI_SUCCESS;
}

EFI_STATUS PoolBackendFree(VOID *Buffer) {
  // A block already freed is no longer in the map, so freeing it again returns an error and never
  // reaches std::free.
  auto It = testsupport::Blocks().find(Buffer);
  if (It == testsupport::Blocks().end()) {
    return EFI_INVALID_PARAMETER;
  }
  testsupport::Blocks().erase(It);
  std::free(Buffer);
  return EFI_SUCCESS;
}

}  // extern "C"

// gtest_main runs after static initialisation, so the listener is in place for every test.
static testsupport::RegisterListener mRegisterListener;
