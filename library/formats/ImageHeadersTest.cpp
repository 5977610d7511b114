// The image-header walkers against good PE32+, PE32 and TE headers and against damaged copies:
// each damage is one field changed or the data cut short.
#include <gtest/gtest.h>

#include <functional>

#include "library/formats/FormatsTestBytes.h"

namespace {

using formatstest::Bytes;
using formatstest::MakePeImage;
using formatstest::MakeTeImage;
using formatstest::PeLayout;
using formatstest::Put;

// The expected location fields are checked for failing inputs too, because PeLocateHeaders fills
// Location as far as the bytes go. A case that fails after the DOS header was read must still
// expect HasDosHeader TRUE and the stored offset.
struct LocateCase {
  const char *Name;
  Bytes Image;
  EFI_STATUS Status;
  BOOLEAN HasDosHeader;
  BOOLEAN IsTe;
  UINT32 PeOffset;
};

// Runs PeLocateHeaders alone, which needs less data than PeReadImageHeaders. Two bytes "VZ" are
// enough for a TE result, and four signature bytes for a PE one.
TEST(ImageHeaders, LocatesTePeAndPeWithoutDosHeader) {
  Bytes FarOffset = MakePeImage();
  // 0x3C is where the DOS header keeps NewHeaderOffset. The value is the largest a UINT32 holds,
  // so a bounds check that added the signature size in 32 bits would wrap to a small number and
  // pass.
  Put(FarOffset, 0x3C, 0xFFFFFFFF, 4);
  Bytes BadSignature = MakePeImage();
  BadSignature[PeLayout::kPeOffset + 1] = 'X';
  Bytes SignatureCut = MakePeImage();
  // Leaves three of the four signature bytes, so the DOS header reads whole and the failure comes
  // from the signature read.
  SignatureCut.resize(PeLayout::kPeOffset + 3);
  // No "MZ" means the PE offset stays 0, where the signature stands. The two bytes behind it are
  // only the start of a file header, which locating does not read.
  const Bytes BarePe = {'P', 'E', 0, 0, 0x64, 0x86};
  const LocateCase Cases[] = {
      {"PE behind a DOS header", MakePeImage(), EFI_SUCCESS, TRUE, FALSE, 0x80},
      {"PE without a DOS header", BarePe, EFI_SUCCESS, FALSE, FALSE, 0},
      {"TE", MakeTeImage(), EFI_SUCCESS, FALSE, TRUE, 0},
      {"TE signature only", {'V', 'Z'}, EFI_SUCCESS, FALSE, TRUE, 0},
      {"empty", {}, EFI_BUFFER_TOO_SMALL, FALSE, FALSE, 0},
      {"one byte", {'M'}, EFI_BUFFER_TOO_SMALL, FALSE, FALSE, 0},
      {"DOS header cut short", {'M', 'Z', 0, 0}, EFI_BUFFER_TOO_SMALL, FALSE, FALSE, 0},
      {"PE offset at the top of the address range", FarOffset, EFI_BUFFER_TOO_SMALL, TRUE, FALSE, 0xFFFFFFFF},
      {"signature cut short", SignatureCut, EFI_BUFFER_TOO_SMALL, TRUE, FALSE, 0x80},
      {"bad signature", BadSignature, EFI_NOT_FOUND, TRUE, FALSE, 0x80},
      {"neither", Bytes(0x100, 0x11), EFI_NOT_FOUND, FALSE, FALSE, 0},
  };
  for (const LocateCase &Case : Cases) {
    // Needs no initial value: PeLocateHeaders clears it before its first check, so the fields
    // below are defined for every status.
    IMAGE_LOCATION Location;
    EXPECT_EQ(PeLocateHeaders(Case.Image.data(), Case.Image.size(), &Location), Case.Status) << Case.Name;
    EXPECT_EQ(Location.HasDosHeader, Case.HasDosHeader) << Case.Name;
    EXPECT_EQ(Location.IsTe, Case.IsTe) << Case.Name;
    EXPECT_EQ(Location.PeOffset, Case.PeOffset) << Case.Name;
  }
}

TEST(ImageHeaders, ReadsBothOptionalHeaderKindsIntoTheSameFields) {
  for (bool Pe32 : {false, true}) {
    SCOPED_TRACE(Pe32 ? "PE32" : "PE32+");
    PeLayout Layout;
    Layout.Pe32 = Pe32;
    const Bytes Image = MakePeImage(Layout);
    IMAGE_HEADERS Headers;
    ASSERT_EQ(PeReadImageHeaders(Image.data(), Image.size(), &Headers), EFI_SUCCESS);
    const PE_HEADERS &Pe = Headers.Pe;
    EXPECT_EQ(Pe.File.Machine, EFI_IMAGE_MACHINE_X64);
    EXPECT_EQ(Pe.Magic, Pe32 ? EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC : EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC);
    // The PE32+ base does not fit in 32 bits, so a read or copy that narrowed it would show here.
    EXPECT_EQ(Pe.ImageBase, Pe32 ? 0x400000u : 0x180000000ull);
    // PE32 has one more 4-byte field, BaseOfData, in front of ImageBase, which moves it from 24 to
    // 28.
    EXPECT_EQ(Pe.ImageBaseOffset, PeLayout::kOptional + (Pe32 ? 28 : 24));
    EXPECT_EQ(Pe.AddressOfEntryPoint, 0x1010u);
    EXPECT_EQ(Pe.SectionAlignment, 0x1000u);
    EXPECT_EQ(Pe.FileAlignment, 0x200u);
    EXPECT_EQ(Pe.SizeOfImage, 0x3000u);
    EXPECT_EQ(Pe.SizeOfHeaders, 0x200u);
    EXPECT_EQ(Pe.Subsystem, 11);
    EXPECT_EQ(Pe.NumberOfRvaAndSizes, 16u);
    EXPECT_EQ(Pe.DirectoryOffset, Layout.Directories());
    // The table's offset comes from SizeOfOptionalHeader, not from the magic. MakePeImage stores
    // the fixed size plus 16 * 8 there, so both routes must meet at the same place.
    EXPECT_EQ(Headers.SectionTable.Offset, Layout.SectionTable());
    EXPECT_EQ(Headers.SectionTable.Size, 2 * sizeof(EFI_IMAGE_SECTION_HEADER));

    EFI_IMAGE_DATA_DIRECTORY Relocations;
    ASSERT_EQ(PeReadDirectory(Image.data(), Image.size(), &Pe, EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC, &Relocations),
              EFI_SUCCESS);
    EXPECT_EQ(Relocations.VirtualAddress, 0x2000u);
    EXPECT_EQ(Relocations.Size, 12u);
    EFI_IMAGE_SECTION_HEADER Second;
    // Index 1 is the second header, which MakePeImage names ".b" and puts at 0x1000 * (1 + 1) =
    // 0x2000.
    ASSERT_EQ(PeReadSectionHeader(Image.data(), Image.size(), Headers.SectionTable, 1, &Second), EFI_SUCCESS);
    EXPECT_EQ(Second.Name[1], 'b');
    EXPECT_EQ(Second.VirtualAddress, 0x2000u);
  }
}

// Damage edits a good PE32+ image in place, either cutting it or overwriting one field.
struct HeaderCase {
  const char *Name;
  std::function<void(Bytes &)> Damage;
  EFI_STATUS Status;
};

TEST(ImageHeaders, DamagedPeHeadersGiveTheirStatus) {
  const uint64_t Optional = PeLayout::kOptional;
  // The cuts fall inside successive reads: 10 bytes of the file header, 1 of the 2 magic bytes,
  // 100 of the 112 bytes of the PE32+ fixed part. The signature case changes only the fourth byte,
  // so a check of just "PE" would miss it; PeLocateHeaders already returns that status.
  const HeaderCase Cases[] = {
      {"file header cut short", [](Bytes &B) { B.resize(PeLayout::kFileHeader + 10); }, EFI_BUFFER_TOO_SMALL},
      {"magic cut short", [&](Bytes &B) { B.resize(Optional + 1); }, EFI_BUFFER_TOO_SMALL},
      {"PE32+ fixed part cut short", [&](Bytes &B) { B.resize(Optional + 100); }, EFI_BUFFER_TOO_SMALL},
      {"unknown magic", [&](Bytes &B) { Put(B, Optional, 0x30B, 2); }, EFI_UNSUPPORTED},
      {"ROM magic", [&](Bytes &B) { Put(B, Optional, 0x107, 2); }, EFI_UNSUPPORTED},
      {"no PE signature", [](Bytes &B) { Put(B, PeLayout::kPeOffset, 0x4550 | 0x01000000, 4); }, EFI_NOT_FOUND},
  };
  for (const HeaderCase &Case : Cases) {
    // Built anew in each round so that one case's damage does not reach the next.
    Bytes Image = MakePeImage();
    Case.Damage(Image);
    IMAGE_HEADERS Headers;
    EXPECT_EQ(PeReadImageHeaders(Image.data(), Image.size(), &Headers), Case.Status) << Case.Name;
  }
}

TEST(ImageHeaders, DirectoriesAndSectionHeadersStayInsideTheirTablesAndTheData) {
  Bytes Image = MakePeImage();
  IMAGE_HEADERS Headers;
  ASSERT_EQ(PeReadImageHeaders(Image.data(), Image.size(), &Headers), EFI_SUCCESS);
  // A copy, so the directory count can change while the image bytes and Headers stay as they were
  // read.
  PE_HEADERS Pe = Headers.Pe;
  EFI_IMAGE_DATA_DIRECTORY Directory;
  EXPECT_EQ(PeReadDirectory(Image.data(), Image.size(), &Pe, 16, &Directory), EFI_NOT_FOUND);
  // With five directories counted, index 5 is the first one outside, although its bytes are still
  // in the image.
  Pe.NumberOfRvaAndSizes = 5;
  EXPECT_EQ(PeReadDirectory(Image.data(), Image.size(), &Pe, EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC, &Directory),
            EFI_NOT_FOUND);
  EXPECT_EQ(Directory.VirtualAddress, 0u);
  EXPECT_EQ(Directory.Size, 0u);
  // Counted, but the data ends first.
  Pe.NumberOfRvaAndSizes = 16;
  // The data ends 4 bytes into the 8-byte entry, behind VirtualAddress and before Size.
  EXPECT_EQ(PeReadDirectory(Image.data(), Pe.DirectoryOffset + 5 * 8 + 4, &Pe, 5, &Directory), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Directory.Size, 0u);

  EFI_IMAGE_SECTION_HEADER Section;
  EXPECT_EQ(PeReadSectionHeader(Image.data(), Image.size(), Headers.SectionTable, 2, &Section), EFI_NOT_FOUND);
  // Header 1 takes bytes 40 to 79 of the table, so a cut at 60 splits it.
  EXPECT_EQ(PeReadSectionHeader(Image.data(), Headers.SectionTable.Offset + 60, Headers.SectionTable, 1, &Section),
            EFI_BUFFER_TOO_SMALL);
  // A section table far behind the headers (a huge SizeOfOptionalHeader, many sections).
  Put(Image, PeLayout::kFileHeader + offsetof(EFI_IMAGE_FILE_HEADER, SizeOfOptionalHeader), 0xFFFF, 2);
  Put(Image, PeLayout::kFileHeader + offsetof(EFI_IMAGE_FILE_HEADER, NumberOfSections), 0xFFFF, 2);
  // Still succeeds: the magic decides how much of the optional header is read, and the section
  // table's range is computed without being checked against the data.
  ASSERT_EQ(PeReadImageHeaders(Image.data(), Image.size(), &Headers), EFI_SUCCESS);
  EXPECT_EQ(Headers.SectionTable.Size, 0xFFFFu * sizeof(EFI_IMAGE_SECTION_HEADER));
  // 0xFFFE is the last counted header, so it passes the count check and fails on the data instead.
  EXPECT_EQ(PeReadSectionHeader(Image.data(), Image.size(), Headers.SectionTable, 0xFFFE, &Section),
            EFI_BUFFER_TOO_SMALL);
}

TEST(ImageHeaders, TeHeaderAndItsSectionTable) {
  Bytes Image = MakeTeImage();
  IMAGE_HEADERS Headers;
  ASSERT_EQ(PeReadImageHeaders(Image.data(), Image.size(), &Headers), EFI_SUCCESS);
  EXPECT_TRUE(Headers.Location.IsTe);
  EXPECT_EQ(Headers.Te.StrippedSize, 0x148);
  EXPECT_EQ(Headers.Te.ImageBase, 0x10000000u);
  EXPECT_EQ(Headers.SectionTable.Offset, sizeof(EFI_TE_IMAGE_HEADER));
  EXPECT_EQ(Headers.SectionTable.Size, 2 * sizeof(EFI_IMAGE_SECTION_HEADER));
  // One byte short of a header, "VZ" still locates as TE, so the status comes from the
  // PeReadTeHeader call that follows.
  Image.resize(sizeof(EFI_TE_IMAGE_HEADER) - 1);
  EXPECT_EQ(PeReadImageHeaders(Image.data(), Image.size(), &Headers), EFI_BUFFER_TOO_SMALL);
  EFI_TE_IMAGE_HEADER Te;
  // The temporary image lives until the whole statement ends, so its pointer holds during the
  // call; 0x400 must match the size MakePeImage gives.
  EXPECT_EQ(PeReadTeHeader(MakePeImage().data(), 0x400, &Te), EFI_NOT_FOUND);
}

TEST(ImageHeaders, CodeViewNames) {
  struct Case {
    const char *Name;
    Bytes Record;
    EFI_STATUS Status;
    BYTE_RANGE FileName;
  };
  // Builds a record without the closing NUL, which each case adds if it wants one. The bytes
  // between signature and name are zero, so a search that began before NameOffset would stop too
  // early.
  auto Record = [](UINT32 Signature, size_t NameOffset, const char *Text) {
    Bytes Data(NameOffset, 0);
    Put(Data, 0, Signature, 4);
    for (const char *Character = Text; *Character != 0; Character++) {
      Data.push_back(uint8_t(*Character));
    }
    return Data;
  };
  Bytes Terminated = Record(CODEVIEW_SIGNATURE_RSDS, 24, "a.dll");
  Terminated.push_back(0);
  Bytes Nb10 = Record(CODEVIEW_SIGNATURE_NB10, 16, "bc");
  Nb10.push_back(0);
  // The search ends at the first NUL, so this byte must not count: "bc" and its NUL give size 3.
  Nb10.push_back('x');
  // An empty name with its NUL is a valid range of size 1. Without the NUL the record would end at
  // NameOffset and be unsupported.
  Bytes Mtoc = Record(CODEVIEW_SIGNATURE_MTOC, 20, "");
  Mtoc.push_back(0);
  const Case Cases[] = {
      {"RSDS", Terminated, EFI_SUCCESS, {24, 6}},
      {"NB10, bytes behind the NUL", Nb10, EFI_SUCCESS, {16, 3}},
      {"MTOC, empty name", Mtoc, EFI_SUCCESS, {20, 1}},
      {"name without NUL", Record(CODEVIEW_SIGNATURE_RSDS, 24, "a.dll"), EFI_NOT_FOUND, {}},
      {"record ends where the name starts", Record(CODEVIEW_SIGNATURE_RSDS, 24, ""), EFI_UNSUPPORTED, {}},
      {"unknown signature", Record(SIGNATURE_32('X', 'X', 'X', 'X'), 24, "a"), EFI_UNSUPPORTED, {}},
      {"shorter than a signature", {'R', 'S', 'D'}, EFI_BUFFER_TOO_SMALL, {}},
  };
  for (const Case &Each : Cases) {
    // Cleared in each round because PeReadCodeViewName writes the range only on success; the
    // failing cases expect it to remain zero.
    BYTE_RANGE Name = {};
    EXPECT_EQ(PeReadCodeViewName(Each.Record.data(), Each.Record.size(), &Name), Each.Status) << Each.Name;
    EXPECT_EQ(Name.Offset, Each.FileName.Offset) << Each.Name;
    EXPECT_EQ(Name.Size, Each.FileName.Size) << Each.Name;
  }
}

}  // namespace
