// Test helper: a small synthetic PE32+ image with .text, .data (part of it uninitialised) and
// .reloc, whose .data starts with a 64-bit pointer to .text covered by a DIR64 relocation.
#pragma once

#include "tools/common/ToolSupport.h"

namespace kapu::tools::testing {

// The defaults put .text at RVA 0x1000, .data at 0x2000 and .reloc at 0x3000, with SizeOfImage
// 0x4000.
struct TestPeLayout {
  uint32_t SectionAlignment = 0x1000;
  uint32_t TextSize = 0x180;
  uint64_t ImageBase = 0x10000000;
  uint16_t RelocationType = 10;
  bool Stripped = false;
};

constexpr uint32_t kTestDataMarker = 0x4B415055;  // at .data + 8
constexpr uint32_t kTestBssSize = 0x200;          // zero-filled tail of .data

inline Bytes MakeTestPeImage(const TestPeLayout &Layout = {}) {
  const uint32_t Alignment = Layout.SectionAlignment;
  const uint32_t FileAlignment = 0x200;
  const uint32_t TextRva = Alignment;
  const uint32_t DataRva = TextRva + uint32_t(AlignUp(Layout.TextSize, Alignment));
  const uint32_t RelocRva = DataRva + uint32_t(AlignUp(0x100 + kTestBssSize, Alignment));
  const uint32_t SizeOfImage = RelocRva + Alignment;
  // File offsets advance by FileAlignment whatever the RVAs do: with the default 0x180 bytes of
  // text, .text is at 0x200, .data at 0x400, .reloc at 0x600 and the file ends at 0x800.
  const uint32_t TextRaw = 0x200;
  const uint32_t TextRawSize = uint32_t(AlignUp(Layout.TextSize, FileAlignment));
  const uint32_t DataRaw = TextRaw + TextRawSize;
  const uint32_t RelocRaw = DataRaw + 0x200;
  Bytes Image(RelocRaw + 0x200, 0);
  Image[0] = 'M';
  Image[1] = 'Z';
  PutLe(Image, 0x3C, 0x40, 4);
  PutLe(Image, 0x40, 0x00004550, 4);
  PutLe(Image, 0x44, 0x8664, 2);
  PutLe(Image, 0x46, 3, 2);
  PutLe(Image, 0x54, 112 + 16 * 8, 2);
  // Bit 0 declares the relocations stripped. Nothing else changes, so such an image still carries
  // its .reloc section and directory entry.
  PutLe(Image, 0x56, Layout.Stripped ? 0x23 : 0x22, 2);
  const uint32_t Opt = 0x58;
  PutLe(Image, Opt, 0x20B, 2);
  PutLe(Image, Opt + 16, TextRva + 0x10, 4);
  PutLe(Image, Opt + 24, Layout.ImageBase, 8);
  PutLe(Image, Opt + 32, Alignment, 4);
  PutLe(Image, Opt + 36, FileAlignment, 4);
  PutLe(Image, Opt + 56, SizeOfImage, 4);
  PutLe(Image, Opt + 60, 0x200, 4);
  PutLe(Image, Opt + 68, 11, 2);
  PutLe(Image, Opt + 108, 16, 4);
  PutLe(Image, Opt + 112 + 5 * 8, RelocRva, 4);
  PutLe(Image, Opt + 112 + 5 * 8 + 4, 12, 4);
  // .data spans 0x300 bytes in memory but has 0x200 in the file, so a loader must zero the last
  // 0x100 itself.
  struct Section {
    const char *Name;
    uint32_t VirtualSize, Rva, RawSize, Raw;
  } Sections[] = {{".text", Layout.TextSize, TextRva, TextRawSize, TextRaw},
                  {".data", 0x100 + kTestBssSize, DataRva, 0x200, DataRaw},
                  {".reloc", 12, RelocRva, 0x200, RelocRaw}};
  for (int Index = 0; Index < 3; Index++) {
    uint32_t Header = Opt + 112 + 16 * 8 + 40 * Index;
    for (int Character = 0; Sections[Index].Name[Character] != 0; Character++) {
      Image[Header + Character] = uint8_t(Sections[Index].Name[Character]);
    }
    PutLe(Image, Header + 8, Sections[Index].VirtualSize, 4);
    PutLe(Image, Header + 12, Sections[Index].Rva, 4);
    PutLe(Image, Header + 16, Sections[Index].RawSize, 4);
    PutLe(Image, Header + 20, Sections[Index].Raw, 4);
  }
  for (uint32_t Offset = 0; Offset < Layout.TextSize; Offset++) {
    Image[TextRaw + Offset] = uint8_t(0xC3 ^ Offset);
  }
  // An absolute address, 0x10001000 by default, which holds only while the image sits at
  // ImageBase.
  PutLe(Image, DataRaw, Layout.ImageBase + TextRva, 8);
  PutLe(Image, DataRaw + 8, kTestDataMarker, 4);
  PutLe(Image, RelocRaw, DataRva, 4);
  // One 12-byte block: 8 bytes of header, one entry and a zero entry as padding. The entry keeps
  // its type in the top four bits and the offset below, so type 10 gives 0xA000, the very start of
  // .data.
  PutLe(Image, RelocRaw + 4, 12, 4);
  PutLe(Image, RelocRaw + 8, uint16_t(Layout.RelocationType << 12), 2);
  return Image;
}

}  // namespace kapu::tools::testing
