// The PE32+ parser, relocations, HII resource lookup and mapping, over images built in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "platform/host/loader/HostLoader.h"
#include "platform/host/loader/TestImageBuilder.h"

namespace kapuhost {
namespace {

using testimage::Layout;
using testimage::Put16;
using testimage::Put32;

// One way to damage a valid image, with the verdict and message it must lead to.
struct Corruption {
  const char *Name;
  // Edits a private copy of the good file; the Layout tells it where the headers and sections of
  // that file start.
  std::function<void(std::vector<uint8_t> &, const Layout &)> Apply;
  PeVerdict Verdict;
  // A fragment the message must contain, which shows that the intended check refused the file and
  // not some other one.
  const char *ErrorPart;
};

// Offsets are built from the on-disk records. The file header starts 4 bytes after PeOffset, with
// the section count at +2 and the optional header size at +16. In the optional header, the entry
// point is at 16, section alignment at 32, image size at 56, headers size at 60, directory count
// at 108 and the directories from 112, 8 bytes each; 112 + 13 * 8 + 4 is thus the size of
// directory 13, the delay imports. Section headers take 40 bytes each, with the virtual size at
// +8, the address at +12 and the raw offset at +20.
const Corruption kCorruptions[] = {
    {"empty file", [](auto &F, auto &) { F.clear(); }, PeVerdict::Corrupt, "too small"},
    {"truncated DOS header", [](auto &F, auto &) { F.resize(0x30); }, PeVerdict::Corrupt, "too small"},
    {"bad MZ magic", [](auto &F, auto &) { F[0] = 'X'; }, PeVerdict::Corrupt, "MZ"},
    {"PE offset past end", [](auto &F, auto &) { Put32(F, 0x3C, 0xFFFFFFF0); }, PeVerdict::Corrupt, "past the end"},
    {"bad PE signature", [](auto &F, auto &L) { F[L.PeOffset] = 'Q'; }, PeVerdict::Corrupt, "PE signature"},
    {"i386 machine", [](auto &F, auto &L) { Put16(F, L.PeOffset + 4, 0x014C); }, PeVerdict::Unsupported, "0x14c"},
    {"ARM64 machine", [](auto &F, auto &L) { Put16(F, L.PeOffset + 4, 0xAA64); }, PeVerdict::Unsupported, "x86-64"},
    {"truncated optional header", [](auto &F, auto &L) { F.resize(L.OptionalOffset + 50); }, PeVerdict::Corrupt,
     "optional header"},
    {"optional header size too small", [](auto &F, auto &L) { Put16(F, L.PeOffset + 4 + 16, 64); }, PeVerdict::Corrupt,
     "optional header"},
    {"PE32 magic", [](auto &F, auto &L) { Put16(F, L.OptionalOffset, 0x10B); }, PeVerdict::Unsupported, "PE32+"},
    {"too many directories", [](auto &F, auto &L) { Put32(F, L.OptionalOffset + 108, 17); }, PeVerdict::Corrupt,
     "data directory count"},
    {"directories beyond optional header", [](auto &F, auto &L) { Put16(F, L.PeOffset + 4 + 16, 112 + 8); },
     PeVerdict::Corrupt, "data directory count"},
    {"section alignment below a page", [](auto &F, auto &L) { Put32(F, L.OptionalOffset + 32, 0x200); },
     PeVerdict::Corrupt, "section alignment"},
    {"section alignment not a power of two", [](auto &F, auto &L) { Put32(F, L.OptionalOffset + 32, 0x3000); },
     PeVerdict::Corrupt, "section alignment"},
    {"zero size of image", [](auto &F, auto &L) { Put32(F, L.OptionalOffset + 56, 0); }, PeVerdict::Corrupt,
     "size of image"},
    {"huge size of image", [](auto &F, auto &L) { Put32(F, L.OptionalOffset + 56, 0xFFFFF000); }, PeVerdict::Corrupt,
     "size of image"},
    {"section count past end of file", [](auto &F, auto &L) { Put16(F, L.PeOffset + 4 + 2, 0xFFFF); },
     PeVerdict::Corrupt, "section table"},
    {"no sections", [](auto &F, auto &L) { Put16(F, L.PeOffset + 4 + 2, 0); }, PeVerdict::Corrupt, "no sections"},
    {"size of headers beyond file", [](auto &F, auto &L) { Put32(F, L.OptionalOffset + 60, 0x100000); },
     PeVerdict::Corrupt, "size of headers"},
    {"size of headers smaller than the section table", [](auto &F, auto &L) { Put32(F, L.OptionalOffset + 60, 0x100); },
     PeVerdict::Corrupt, "size of headers"},
    {"import table", [](auto &F, auto &L) { Put32(F, L.OptionalOffset + 112 + 8 + 4, 40); }, PeVerdict::Unsupported,
     "import"},
    {"delay import table", [](auto &F, auto &L) { Put32(F, L.OptionalOffset + 112 + 13 * 8 + 4, 40); },
     PeVerdict::Unsupported, "import"},
    {"relocation table outside image", [](auto &F, auto &L) { Put32(F, L.OptionalOffset + 112 + 5 * 8, 0x7FFFFFF0); },
     PeVerdict::Corrupt, "relocation table"},
    {"resource table outside image", [](auto &F, auto &L) { Put32(F, L.OptionalOffset + 112 + 2 * 8 + 4, 0x100000); },
     PeVerdict::Corrupt, "resource table"},
    {"section raw data past end of file",
     [](auto &F, auto &L) { Put32(F, L.SectionTableOffset + 40 + 20, 0x7FFF0000); }, PeVerdict::Corrupt,
     "raw data past the end"},
    {"section past size of image", [](auto &F, auto &L) { Put32(F, L.SectionTableOffset + 40 * 2 + 8, 0x100000); },
     PeVerdict::Corrupt, "past the size of the image"},
    {"section misaligned", [](auto &F, auto &L) { Put32(F, L.SectionTableOffset + 40 + 12, 0x2100); },
     PeVerdict::Corrupt, "not aligned"},
    {"sections overlapping", [](auto &F, auto &L) { Put32(F, L.SectionTableOffset + 40 + 12, 0x1000); },
     PeVerdict::Corrupt, "overlaps"},
    {"section over the headers", [](auto &F, auto &L) { Put32(F, L.SectionTableOffset + 12, 0); }, PeVerdict::Corrupt,
     "overlaps"},
    {"entry outside code", [](auto &F, auto &L) { Put32(F, L.OptionalOffset + 16, 0x2008); }, PeVerdict::Corrupt,
     "entry point"},
    {"truncated in the last section", [](auto &F, auto &L) { F.resize(L.SectionRawOffset.back() + 4); },
     PeVerdict::Corrupt, "raw data past the end"},
};

// The untouched image must parse first; otherwise a refusal below would prove nothing about the
// edit that was made.
TEST(PeHeaders, RefusesEveryCorruption) {
  Layout L;
  const std::vector<uint8_t> Good = testimage::Build(testimage::ReturnsFortyTwo(), &L);
  PeImageInfo Info;
  std::string Error;
  ASSERT_EQ(ParsePeHeaders(Good.data(), Good.size(), Info, Error), PeVerdict::Valid) << Error;
  for (const Corruption &Case : kCorruptions) {
    // Each case starts from a fresh copy, so the edits do not add up.
    std::vector<uint8_t> Bad = Good;
    Case.Apply(Bad, L);
    EXPECT_EQ(ParsePeHeaders(Bad.data(), Bad.size(), Info, Error), Case.Verdict) << Case.Name;
    EXPECT_NE(Error.find(Case.ErrorPart), std::string::npos) << Case.Name << ": " << Error;
  }
}

TEST(PeHeaders, ReadsTheFieldsTheLoaderUses) {
  testimage::Recipe Plan = testimage::ReturnsFortyTwo();
  Plan.Subsystem = 11;
  // No file bytes but 0x1800 bytes of memory, to cover a section that exists only once the image
  // is loaded.
  Plan.Sections.push_back({".bss", {}, testimage::kData, 0x1800});
  const std::vector<uint8_t> File = testimage::Build(Plan);
  PeImageInfo Info;
  std::string Error;
  ASSERT_EQ(ParsePeHeaders(File.data(), File.size(), Info, Error), PeVerdict::Valid) << Error;
  EXPECT_EQ(Info.Subsystem, 11);
  EXPECT_EQ(Info.PreferredBase, Plan.PreferredBase);
  EXPECT_EQ(Info.EntryRva, 0x1000u);
  // The .bss section starts at 0x4000 and ends at 0x5800, which rounds up to 0x6000 at the section
  // alignment.
  EXPECT_EQ(Info.SizeOfImage, 0x6000u);
  ASSERT_EQ(Info.Sections.size(), 4u);
  EXPECT_EQ(Info.Sections[0].Name, ".text");
  EXPECT_EQ(Info.Sections[0].RawSize, 6u);  // raw size clamped to the virtual size
  EXPECT_EQ(Info.Sections[3].RawSize, 0u);
  EXPECT_EQ(Info.Sections[3].VirtualSize, 0x1800u);
  EXPECT_EQ(Info.Relocations.Rva, 0x3000u);
}

// Relocations over a 16-byte image: a DIR64 slot at 0 and a HIGHLOW slot at 8.
struct RelocationCase {
  const char *Name;
  // Raw bytes of the relocation table; the test copies them to offset 16 of a 64-byte image.
  std::vector<uint8_t> Table;
  bool Ok;
  // Compared only when Ok is false.
  const char *ErrorPart;
};

TEST(PeRelocations, AppliesAndBoundsChecksBlocks) {
  // An entry holds its type in the top 4 bits and the offset within the page in the low 12, so (3
  // << 12) | 8 is 0x3008: type 3 at offset 8. The closing 0 is a type 0 entry, which patches
  // nothing.
  const std::vector<uint8_t> Valid = testimage::RelocationBlock(0, {(10 << 12) | 0, (3 << 12) | 8, 0});
  std::vector<uint8_t> Overrun = Valid;
  // Offset 4 is the block's size field. The three edits make it larger than the table (0x100),
  // smaller than the 8-byte block header (4), and odd (11), which would leave half an entry at the
  // end.
  Put32(Overrun, 4, 0x100);
  std::vector<uint8_t> Tiny = Valid;
  Put32(Tiny, 4, 4);
  std::vector<uint8_t> Odd = Valid;
  Put32(Odd, 4, 11);
  // In the case with offset 60, an 8-byte slot would cover bytes 60 to 67 of a 64-byte image: the
  // start is inside, the end is not. The case with page 0x10000 starts outside altogether.
  const RelocationCase Cases[] = {
      {"valid", Valid, true, ""},
      {"block overrunning the table", Overrun, false, "overruns"},
      {"block smaller than its header", Tiny, false, "overruns"},
      {"odd block size", Odd, false, "overruns"},
      {"truncated header", {0, 0, 0, 0, 8, 0}, false, "truncated"},
      {"target past the image", testimage::RelocationBlock(0, {(10 << 12) | 60}), false, "outside the image"},
      {"page past the image", testimage::RelocationBlock(0x10000, {(10 << 12) | 0}), false, "outside the image"},
      {"unknown type", testimage::RelocationBlock(0, {(5 << 12) | 0}), false, "type 5"},
  };
  for (const RelocationCase &Case : Cases) {
    // The slots to patch sit at 0 and 8 and the table at 16, so the table shares the image with
    // its targets, and 48 bytes remain for it.
    std::vector<uint8_t> Image(64, 0);
    testimage::Put64(Image, 0, 0x1000);
    Put32(Image, 8, 0x2000);
    std::memcpy(&Image[16], Case.Table.data(), Case.Table.size() < 48 ? Case.Table.size() : 48);
    std::string Error;
    // The shift is wider than 32 bits on purpose, so that the 64-bit and 32-bit slots give visibly
    // different results.
    const bool Ok = ApplyBaseRelocations(Image.data(), 64, {16, static_cast<uint32_t>(Case.Table.size())},
                                         0x100000000ull + 0x10, Error);
    EXPECT_EQ(Ok, Case.Ok) << Case.Name;
    if (!Case.Ok) {
      EXPECT_NE(Error.find(Case.ErrorPart), std::string::npos) << Case.Name << ": " << Error;
      // The slot values are defined only for a table that was accepted.
      continue;
    }
    uint64_t Wide;
    uint32_t Narrow;
    std::memcpy(&Wide, &Image[0], 8);
    std::memcpy(&Narrow, &Image[8], 4);
    // 0x1000 + 0x100000010 keeps the high part in the 64-bit slot; the 32-bit slot takes only the
    // low half of the shift, 0x2000 + 0x10.
    EXPECT_EQ(Wide, 0x100001010ull);
    EXPECT_EQ(Narrow, 0x2010u);
  }
  std::string Error;
  std::vector<uint8_t> Image(64, 0);
  // Here the table range itself is at fault: 8 bytes from offset 60 end at 68, past the 64-byte
  // image.
  EXPECT_FALSE(ApplyBaseRelocations(Image.data(), 64, {60, 8}, 1, Error));
}

TEST(PeRelocations, AppliesTheHighAndLowHalves) {
  // Type 1 adds the high 16 bits of the shift to a 16-bit field, type 2 the low 16 bits.
  const std::vector<uint8_t> Table = testimage::RelocationBlock(0, {(1 << 12) | 0, (2 << 12) | 2});
  // Both fields start at zero, so after the call they hold just the halves that were added.
  std::vector<uint8_t> Image(64, 0);
  std::memcpy(&Image[16], Table.data(), Table.size());
  std::string Error;
  ASSERT_TRUE(ApplyBaseRelocations(Image.data(), 64, {16, static_cast<uint32_t>(Table.size())}, 0x12345678, Error))
      << Error;
  uint16_t High, Low;
  std::memcpy(&High, &Image[0], 2);
  std::memcpy(&Low, &Image[2], 2);
  EXPECT_EQ(High, 0x1234u);
  EXPECT_EQ(Low, 0x5678u);
}

TEST(PeMapping, RelocatesAtANonPreferredBaseAndRuns) {
  testimage::Recipe Plan = testimage::ReturnsFortyTwo();
  const std::vector<uint8_t> File = testimage::Build(Plan);
  PeImageInfo Info;
  std::string Error;
  ASSERT_EQ(ParsePeHeaders(File.data(), File.size(), Info, Error), PeVerdict::Valid);
  MappedImage Mapped;
  ASSERT_TRUE(MapPeImage(File.data(), File.size(), Info, Mapped, Error)) << Error;
  // At the preferred base the shift would be zero, and the pointer check below would pass even if
  // no relocation were applied.
  ASSERT_NE(reinterpret_cast<uint64_t>(Mapped.Base), Plan.PreferredBase);
  uint64_t Pointer;
  // The slot at RVA 0x2008 holds the address of the code at RVA 0x1000, so after relocation it
  // must point into this mapping.
  std::memcpy(&Pointer, Mapped.Base + 0x2008, 8);
  EXPECT_EQ(Pointer, reinterpret_cast<uint64_t>(Mapped.Base) + 0x1000);
  // The headers are mapped as well, at the very start of the image.
  EXPECT_EQ(Mapped.Base[0], 'M');
  // Calling through the relocated pointer tests two things at once: the address is right and the
  // code page is executable.
  auto Entry = reinterpret_cast<int (*)()>(Pointer);
  EXPECT_EQ(Entry(), 42);
  UnmapPeImage(Mapped);
  // Unmapping also clears the pointer, so the caller is not left with a stale address.
  EXPECT_EQ(Mapped.Base, nullptr);
}

// LoadImage lays images out in pages that may hold anything: what the file leaves out reads as
// zero, and a failed layout leaves the pages writable for their owner.
TEST(PeMapping, LaysOutIntoUsedMemory) {
  testimage::Recipe Plan = testimage::ReturnsFortyTwo();
  Plan.Sections.push_back({".bss", {}, testimage::kData, 0x1800});
  const std::vector<uint8_t> File = testimage::Build(Plan);
  PeImageInfo Info;
  std::string Error;
  ASSERT_EQ(ParsePeHeaders(File.data(), File.size(), Info, Error), PeVerdict::Valid);
  const size_t Length = ImageMemorySize(Info);
  EXPECT_EQ(Length, 0x6000u);
  MappedImage Pages;
  ASSERT_TRUE(MapPeImage(File.data(), File.size(), Info, Pages, Error));  // just for the memory
  // The mapping came with its section protections in place; they must be lifted before the whole
  // range can be overwritten.
  ClearPeImageProtections(Pages.Base, Length);
  // With every byte nonzero, a zero found later must have been written by the layout and cannot be
  // left over from a fresh page.
  std::memset(Pages.Base, 0xCC, Length);
  ASSERT_TRUE(LayOutPeImage(File.data(), File.size(), Info, Pages.Base, Error)) << Error;
  // The code is six bytes long, at 0x1000 to 0x1005, so this is the first byte after it.
  EXPECT_EQ(Pages.Base[0x1006], 0);  // after the code
  EXPECT_EQ(Pages.Base[0x4000], 0);
  // Last byte of .bss: 0x4000 + 0x1800 - 1.
  EXPECT_EQ(Pages.Base[0x57FF], 0);
  auto Entry = reinterpret_cast<int (*)()>(Pages.Base + 0x1000);
  EXPECT_EQ(Entry(), 42);

  testimage::Recipe Bad = Plan;
  // The slot starts at 0x5000 + 0xFFC = 0x5FFC and needs 8 bytes, up to 0x6004, while the image
  // ends at 0x6000.
  Bad.Sections[2].Bytes = testimage::RelocationBlock(0x5000, {(10 << 12) | 0xFFC});  // ends past the image
  const std::vector<uint8_t> BadFile = testimage::Build(Bad);
  // The header parser checks only where the relocation table lies, not its entries, so this file
  // is still Valid and the layout has to refuse it.
  ASSERT_EQ(ParsePeHeaders(BadFile.data(), BadFile.size(), Info, Error), PeVerdict::Valid);
  ClearPeImageProtections(Pages.Base, Length);
  EXPECT_FALSE(LayOutPeImage(BadFile.data(), BadFile.size(), Info, Pages.Base, Error));
  // The write is the test: on a read-only page it would fault and end the run.
  Pages.Base[0x1000] = 1;  // still writable
  UnmapPeImage(Pages);
}

TEST(PeMapping, RefusesBadRelocationsAndUnavailableFixedBase) {
  testimage::Recipe Plan = testimage::ReturnsFortyTwo();
  // Same idea with three sections: 0x3FFC plus 8 bytes crosses the end of the image at 0x4000.
  Plan.Sections[2].Bytes = testimage::RelocationBlock(0x3000, {(10 << 12) | 0xFFC});
  std::vector<uint8_t> File = testimage::Build(Plan);
  PeImageInfo Info;
  std::string Error;
  ASSERT_EQ(ParsePeHeaders(File.data(), File.size(), Info, Error), PeVerdict::Valid);
  MappedImage Mapped;
  EXPECT_FALSE(MapPeImage(File.data(), File.size(), Info, Mapped, Error));
  EXPECT_NE(Error.find("outside the image"), std::string::npos) << Error;

  // No relocations: only its preferred base will do; an address already in use is refused.
  testimage::Recipe Fixed = testimage::ReturnsFortyTwo();
  Fixed.RelocsStripped = true;
  // The page holding the file buffer is certainly in use; the mask rounds its address down to a
  // page boundary.
  Fixed.PreferredBase = reinterpret_cast<uint64_t>(File.data()) & ~0xFFFull;
  File = testimage::Build(Fixed);
  ASSERT_EQ(ParsePeHeaders(File.data(), File.size(), Info, Error), PeVerdict::Valid);
  // Build returned a new buffer, which may live elsewhere than the one used for the recipe, so the
  // base is taken again from the buffer that is alive now.
  Info.PreferredBase = reinterpret_cast<uint64_t>(File.data()) & ~0xFFFull;
  EXPECT_FALSE(MapPeImage(File.data(), File.size(), Info, Mapped, Error));
  EXPECT_NE(Error.find("preferred base"), std::string::npos) << Error;
}

TEST(PeResources, FindsTheHiiPackageList) {
  // Shaped like an HII package list: a 16-byte GUID, then the total length as a little-endian
  // 32-bit value, here 24, the size of the whole payload.
  const std::vector<uint8_t> Payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 24, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> Image(0x3000, 0);
  // Three directories of 0x18 bytes each (a 16-byte header and one 8-byte entry) start at 0x2000,
  // 0x2018 and 0x2030. The data entry follows at 0x2048, the counted name at 0x2058 and the
  // payload at 0x2060.
  std::vector<uint8_t> Section = testimage::HiiResourceSection(0x2000, Payload);
  std::memcpy(&Image[0x2000], Section.data(), Section.size());
  PeRange Found;
  std::string Error;
  const PeRange Resources{0x2000, static_cast<uint32_t>(Section.size())};
  ASSERT_TRUE(FindHiiResource(Image.data(), 0x3000, Resources, Found, Error)) << Error;
  EXPECT_EQ(Found.Rva, 0x2060u);
  EXPECT_EQ(Image[Found.Rva], 1);
  EXPECT_EQ(Found.Size, Payload.size());

  // Another name: no package list, and no error.
  std::vector<uint8_t> Other = Image;
  // The name's length is at 0x2058, so this replaces its first character and leaves the length as
  // it was.
  Put16(Other, 0x205A, 'X');
  EXPECT_FALSE(FindHiiResource(Other.data(), 0x3000, Resources, Found, Error));
  // An empty Error is what separates an image without a package list from one with a damaged
  // resource tree; the return value is false for both.
  EXPECT_TRUE(Error.empty());
  // Data entry pointing past the image; subdirectory offset out of the section.
  std::vector<uint8_t> Past = Image;
  // This is the data entry's RVA field: 0x2FF0 + 24 is 0x3008, past the image end at 0x3000.
  Put32(Past, 0x2048, 0x2FF0);
  EXPECT_FALSE(FindHiiResource(Past.data(), 0x3000, Resources, Found, Error));
  EXPECT_FALSE(Error.empty());
  std::vector<uint8_t> Loop = Image;
  // In the directory at 0x30, 20 skips its 16-byte header and the entry's 4-byte name. The high
  // bit marks a subdirectory where a data entry is expected, and the lookup must report an error
  // instead of following the tree round in a circle.
  Put32(Loop, 0x2000 + 0x30 + 20,
        0x80000000u | 0x18);  // the language level points back up  // the name directory points at itself
  EXPECT_FALSE(FindHiiResource(Loop.data(), 0x3000, Resources, Found, Error));
  EXPECT_FALSE(Error.empty());
}

}  // namespace
}  // namespace kapuhost
