// Pack-then-read round trips over a table of volumes, and every refusal of the packer.
#include <functional>

#include "Pi/PiFirmwareFile.h"
#include "tools/fv/FvTestFixture.h"
#include "tools/fv/PeImage.h"

namespace kapu::tools {
namespace {

using testing::FvFixture;

// Non-owning pointers into the tree of volumes the reader filled. They stay valid only while that
// tree is neither resized nor destroyed, so a list of these is built after reading is complete.
struct Placed {
  const FvFile *File;
  const FvVolume *Volume;
};

// Declared ahead because the two walkers call each other: a volume holds files, a file holds
// sections, and a section can hold further volumes.
void Collect(const FvVolume &Volume, std::vector<Placed> &Out);
// For each section, visits the volumes inside it first and then its child sections, so files at
// any nesting depth reach Out. An empty list ends the recursion.
void CollectSections(const std::vector<FvSection> &Sections, std::vector<Placed> &Out) {
  for (const FvSection &Section : Sections) {
    for (const FvVolume &Inner : Section.Volumes) {
      Collect(Inner, Out);
    }
    CollectSections(Section.Children, Out);
  }
}
// A file is appended before whatever its sections contain, so Out lists an outer file ahead of the
// files nested in it. Each entry keeps the volume that directly holds the file, which the
// alignment checks need.
void Collect(const FvVolume &Volume, std::vector<Placed> &Out) {
  for (const FvFile &File : Volume.Files) {
    Out.push_back({&File, &Volume});
    CollectSections(File.Sections, Out);
  }
}

// Returns the first match in the order Collect produced, or null when no file has the name. The
// pointer leads into the volume tree, not into the list.
const FvFile *FindFile(const std::vector<Placed> &Files, const char *Guid) {
  EFI_GUID Name;
  ParseGuid(Guid, Name);
  for (const Placed &Entry : Files) {
    if (SameGuid(Entry.File->Name, Name)) {
      return Entry.File;
    }
  }
  return nullptr;
}

// Looks at the file's direct sections only and does not descend into Children. The first section
// of the type wins, and null means there is none.
const FvSection *FindSection(const FvFile &File, uint8_t Type) {
  for (const FvSection &Section : File.Sections) {
    if (Section.Type == Type) {
      return &Section;
    }
  }
  return nullptr;
}

// Everything a case's check may look at. All members but RunBase are references to locals of the
// loop in the test, so a Context must not outlive its iteration.
struct Context {
  const Bytes &Image;
  const std::vector<FvVolume> &Volumes;
  const std::vector<Placed> &Files;
  uint64_t RunBase;  // address of Image[0]
  FvFixture &Fixture;
};

// What holds for every packed output: the map agrees with the reader, and every image that
// runs in place is laid out, aligned and relocated for the address it sits at.
void CheckCommon(const Context &Ctx, const std::vector<FvMapEntry> &Map) {
  for (const FvMapEntry &Entry : Map) {
    // Entries labelled "flash" are not looked up among the files; the rest must each match a file
    // the reader found.
    if (Entry.Volume == "flash") {
      continue;
    }
    bool Found = false;
    for (const Placed &Item : Ctx.Files) {
      // The name alone is not enough: the entry must also agree on the offset, which counts from
      // the start of the whole image, for nested files too.
      if (SameGuid(Item.File->Name, Entry.Name) && Item.File->Offset == Entry.Offset) {
        EXPECT_EQ(Item.File->Size, Entry.Size) << Entry.Label;
        EXPECT_EQ(Item.File->Type, Entry.Type) << Entry.Label;
        Found = true;
      }
    }
    EXPECT_TRUE(Found) << "map entry " << Entry.Label << " at " << Hex(Entry.Offset);
  }
  for (const Placed &Item : Ctx.Files) {
    const FvFile &File = *Item.File;
    const FvSection *Pe = FindSection(File, EFI_SECTION_PE32);
    // Only PEIMs and the PEI core are rewritten to run in place. Drivers and applications also
    // carry a PE32 section but are stored as they came, so the address checks below would not hold
    // for them.
    if (Pe == nullptr || (File.Type != EFI_FV_FILETYPE_PEIM && File.Type != EFI_FV_FILETYPE_PEI_CORE)) {
      continue;
    }
    // Padding put in front of the image to align it must use some other section type. The loop
    // stops at the PE32 section, so RAW sections after it are allowed.
    for (const FvSection &Section : File.Sections) {
      if (&Section == Pe) {
        break;
      }
      EXPECT_NE(Section.Type, EFI_SECTION_RAW) << "a RAW section precedes the PE32 section";
    }
    // Copies out just the section's data, so that offsets inside the PE image start at zero and
    // the PE reader can parse it like a separate file.
    Bytes Image(Ctx.Image.begin() + Pe->DataOffset(), Ctx.Image.begin() + Pe->DataOffset() + Pe->DataSize());
    PeImageInfo Info;
    std::string Error;
    // A failed ASSERT leaves only this function; the caller still goes on to the case's own check.
    ASSERT_TRUE(ReadPeImage(Image, Info, Error)) << Error;
    // The address at which the image's first byte is executed. With RunBase 0xFFF00000 and section
    // data at offset 0x1000 it is 0xFFF01000, and that must also be the ImageBase in the header.
    const uint64_t Address = Ctx.RunBase + Pe->DataOffset();
    EXPECT_EQ(Address % Info.SectionAlignment, 0u) << FormatGuid(File.Name);
    EXPECT_EQ(Info.ImageBase, Address);
    EXPECT_TRUE(Info.LaidOutInPlace());
    // The module writes its own data when it runs: a data checksum would stop matching.
    EXPECT_EQ(File.Attributes & FFS_ATTRIB_CHECKSUM, 0) << FormatGuid(File.Name);
    // Guards the two indexed accesses below, which need a code and a data section.
    ASSERT_GE(Info.Sections.size(), 2u);
    // The second section of the test image starts with a 64-bit pointer to the first section. It
    // equals run address plus that section's virtual address only if the base relocations were
    // applied for this very address.
    EXPECT_EQ(GetLe64(&Image[Info.Sections[1].VirtualAddress]), Address + Info.Sections[0].VirtualAddress);
    // Bits 16 to 20 of the volume attributes hold the alignment as a power of two: a value of 12
    // means 4 KiB and 16 means 64 KiB. An image inside is aligned at run time only if its volume
    // promises at least the same alignment and really sits on such an address.
    uint64_t VolumeAlignment = 1ULL << ((Item.Volume->Attributes >> 16) & 0x1F);
    EXPECT_GE(VolumeAlignment, Info.SectionAlignment);
    EXPECT_EQ((Ctx.RunBase + Item.Volume->Offset) % VolumeAlignment, 0u);
  }
}

// These are also compared as text, with FormatGuid's result and with an error message, so they
// must keep the form in which the tools print a GUID.
const char *const kPeim = "11111111-0000-0000-0000-000000000001";
const char *const kPeim2 = "11111111-0000-0000-0000-000000000002";
const char *const kRaw = "22222222-0000-0000-0000-000000000001";
const char *const kRaw2 = "22222222-0000-0000-0000-000000000002";
const char *const kDriver = "33333333-0000-0000-0000-000000000001";
const char *const kFvFile = "44444444-0000-0000-0000-000000000001";

// One table row: the description to pack, the address its first image byte will have at run time,
// and the checks special to it. RunBase must agree with the base in the description; rows without
// a base use 0.
struct RoundTrip {
  const char *Name;
  std::string Description;
  uint64_t RunBase;
  std::function<void(const Context &)> Check;
};

// Emits two lines, the volume statement and its fv-name, and then Extra, which must bring its own
// line breaks. Statements that belong to the volume follow directly after the returned text.
std::string Volume(const char *Name, const std::string &Extra = "") {
  return std::string("volume ") + Name + "\n  fv-name 55555555-0000-0000-0000-000000000001\n" + Extra;
}

// The first volume of a description, with the GUID names the cases use.
std::string Header(const char *Name = "MAIN", const std::string &Extra = "") {
  return "guid gPpiA 99999999-0000-0000-0000-00000000000A\n" + Volume(Name, Extra);
}

// Packs each description, reads the result back with the independent reader entry points, flattens
// all nested files into one list, and then runs the common checks followed by the row's own.
TEST_F(FvFixture, PackThenReadRoundTrips) {
  const RoundTrip Cases[] = {
      {"PEIM in place with name and dependency expression",
       Header("MAIN", "  base 0xFFF00000\n") + "  file peim " + kPeim + " peim.efi\n    ui \"First\"\n" +
           "    requires gPpiA and not (false)\n",
       0xFFF00000,
       [](const Context &Ctx) {
         const FvFile *File = FindFile(Ctx.Files, kPeim);
         ASSERT_NE(File, nullptr);
         EXPECT_EQ(File->Type, EFI_FV_FILETYPE_PEIM);
         const FvSection *Ui = FindSection(*File, EFI_SECTION_USER_INTERFACE);
         ASSERT_NE(Ui, nullptr);
         EXPECT_EQ(Ui->Text, "First");
         const FvSection *Depex = FindSection(*File, EFI_SECTION_PEI_DEPEX);
         ASSERT_NE(Depex, nullptr);
         // The infix source "gPpiA and not (false)" comes back in postfix order: push the GUID,
         // push FALSE, NOT acts on the FALSE, AND joins both, END closes. The symbolic name has
         // been replaced by its GUID.
         EXPECT_EQ(Depex->Text, "PUSH 99999999-0000-0000-0000-00000000000A FALSE NOT AND END");
         EXPECT_TRUE(Ctx.Volumes[0].HasName);
         EXPECT_TRUE(Ctx.Volumes[0].HasUsedSize);
         // No size is given in this description, so the packer picks the length: whole 4 KiB
         // blocks, with the used part ending on an 8-byte boundary.
         EXPECT_EQ(Ctx.Volumes[0].UsedSize % 8, 0u);
         EXPECT_EQ(Ctx.Volumes[0].Length % 0x1000, 0u);
         EXPECT_TRUE(Ctx.Volumes[0].ErasePolarity());
       }},
      {"64 KiB section alignment raises the volume alignment",
       Header("MAIN", "  base 0xFFE00000\n") + "  file pei-core " + kPeim + " peim64k.efi\n", 0xFFE00000,
       [](const Context &Ctx) {
         // 2 to the power 16 is 64 KiB, the section alignment of peim64k.efi, so the exponent must
         // be at least 16 although the description asks for no alignment.
         EXPECT_GE((Ctx.Volumes[0].Attributes >> 16) & 0x1F, 16u);
         const FvFile *File = FindFile(Ctx.Files, kPeim);
         ASSERT_NE(File, nullptr);
         EXPECT_EQ(File->Type, EFI_FV_FILETYPE_PEI_CORE);
         // No name to pad with: the pad is a freeform-subtype section.
         EXPECT_EQ(File->Sections[0].Type, EFI_SECTION_FREEFORM_SUBTYPE_GUID);
       }},
      {"small section alignment and two PEIMs back to back",
       Header("MAIN", "  base 0xFFF00000\n") + "  file peim " + kPeim + " peim512.efi\n  ui \"A\"\n" + "  file peim " +
           kPeim2 + " peim512.efi\n  ui \"A much longer user-interface name than the pad\"\n",
       0xFFF00000,
       [](const Context &Ctx) {
         // That both images sit on 0x200 boundaries is left to the common checks. Here the point
         // is that the second file's long name survives whole beside the alignment padding.
         ASSERT_NE(FindFile(Ctx.Files, kPeim2), nullptr);
         const FvSection *Ui = FindSection(*FindFile(Ctx.Files, kPeim2), EFI_SECTION_USER_INTERFACE);
         ASSERT_NE(Ui, nullptr);
         EXPECT_EQ(Ui->Text, "A much longer user-interface name than the pad");
       }},
      {"data alignment of raw files with pad files",
       Header() + "  file raw " + kRaw + " one.bin\n    align 4K\n  file raw " + kRaw2 + " one.bin\n    align 16\n", 0,
       [](const Context &Ctx) {
         const FvFile *File = FindFile(Ctx.Files, kRaw);
         ASSERT_NE(File, nullptr);
         // It is the file's data, not its header, that has to land on the 4 KiB boundary.
         EXPECT_EQ(File->DataOffset() % 0x1000, 0u);
         // A 24-byte file header plus the single byte of one.bin.
         EXPECT_EQ(File->Size, 25u);
         EXPECT_EQ(Ctx.Image[File->DataOffset()], 0x5A);
         EXPECT_EQ(FindFile(Ctx.Files, kRaw2)->DataOffset() % 16, 0u);
         int Pads = 0;
         for (const Placed &Item : Ctx.Files) {
           // The comparison yields 0 or 1, so the sum is the number of pad files.
           Pads += Item.File->Type == EFI_FV_FILETYPE_FFS_PAD;
         }
         EXPECT_GE(Pads, 1);  // an alignment gap (the extension-header pad lies before the first file)
       }},
      {"large and small files",
       Header() + "  file raw " + kRaw + " large.bin\n  file freeform " + kRaw2 +
           "\n    raw-section one.bin\n    raw-section large.bin\n    ui \"Blobs\"\n",
       0,
       [](const Context &Ctx) {
         const FvFile *Large = FindFile(Ctx.Files, kRaw);
         ASSERT_NE(Large, nullptr);
         Bytes Expected = Ctx.Fixture.Read("large.bin");
         EXPECT_TRUE(std::equal(Expected.begin(), Expected.end(), Ctx.Image.begin() + Large->DataOffset()));
         const FvFile *Freeform = FindFile(Ctx.Files, kRaw2);
         // The description gives the name last, yet it is read back first: the packer puts the
         // user-interface section ahead of the raw ones, which keep their own order.
         ASSERT_EQ(Freeform->Sections.size(), 3u);
         EXPECT_EQ(Freeform->Sections[0].Text, "Blobs");
         EXPECT_EQ(Freeform->Sections[1].DataSize(), 1u);
         EXPECT_EQ(Freeform->Sections[2].DataSize(), Expected.size());
         // The one-byte section before it takes 4 header bytes plus 1, so 3 bytes of padding are
         // needed to reach the next 4-byte boundary.
         EXPECT_EQ(Freeform->Sections[2].Offset % 4, 0u);
       }},
      {"nested volume built from the description, images relocated inside it",
       Header("INNER") + "  file peim " + kPeim + " peim.efi\n" + Volume("OUTER", "  base 0xFFC00000\n") +
           "  file raw " + kRaw + " one.bin\n  file fv-image " + kFvFile + " volume:INNER\n    ui \"Inner\"\n",
       0xFFC00000,
       [](const Context &Ctx) {
         const FvFile *Outer = FindFile(Ctx.Files, kFvFile);
         ASSERT_NE(Outer, nullptr);
         const FvSection *Section = FindSection(*Outer, EFI_SECTION_FIRMWARE_VOLUME_IMAGE);
         ASSERT_NE(Section, nullptr);
         ASSERT_EQ(Section->Volumes.size(), 1u);
         // The PEIM inside needs 4 KiB alignment, so the inner volume must itself start on a 4 KiB
         // boundary of the outer one. The small raw file ahead of it keeps this from coming out
         // right by chance.
         EXPECT_EQ(Section->DataOffset() % 0x1000, 0u);
         // Proves that the walk reached the nested PEIM. Without this, the common checks on its
         // run address could pass simply because they never saw it.
         ASSERT_NE(FindFile(Ctx.Files, kPeim), nullptr);
       }},
      {"a-priori file lists modules in order",
       Header("MAIN", "  base 0xFFF00000\n  apriori ") + kPeim2 + " " + kPeim + "\n  file peim " + kPeim +
           " peim.efi\n  file peim " + kPeim2 + " peim.efi\n",
       0xFFF00000,
       [](const Context &Ctx) {
         // The name by which the PEI a-priori file is known. The description never declares this
         // file; the packer makes it from the apriori statement.
         const FvFile *Apriori = FindFile(Ctx.Files, "1B45CC0A-156A-428A-AF62-49864DA0E6E6");
         ASSERT_NE(Apriori, nullptr);
         EXPECT_EQ(Apriori->Type, EFI_FV_FILETYPE_FREEFORM);
         ASSERT_EQ(Apriori->Sections.size(), 1u);
         EXPECT_EQ(Apriori->Sections[0].Type, EFI_SECTION_RAW);
         // The dispatcher counts names from the file data size: nothing but the section.
         EXPECT_EQ(Apriori->Size - Apriori->HeaderSize, 4u + 32u);
         // The 32 bytes after the 4-byte section header are two 16-byte GUIDs.
         ASSERT_EQ(Apriori->Apriori.size(), 2u);
         // The apriori statement names the second PEIM first, while the file statements come the
         // other way round. The list must follow the statement, not the file order.
         EXPECT_EQ(FormatGuid(Apriori->Apriori[0]), kPeim2);
         EXPECT_EQ(FormatGuid(Apriori->Apriori[1]), kPeim);
       }},
      {"erase polarity 0",
       Header("MAIN", "  erase-polarity 0\n  size 64K\n") + "  file raw " + kRaw + " one.bin\n  align 4K\n", 0,
       [](const Context &Ctx) {
         EXPECT_FALSE(Ctx.Volumes[0].ErasePolarity());
         EXPECT_EQ(Ctx.Image.size(), 0x10000u);
         // With polarity 0 the erased state is all zero bits, so the free space at the end of the
         // volume reads 0x00 instead of 0xFF.
         EXPECT_EQ(Ctx.Image.back(), 0x00);
         const FvFile *File = FindFile(Ctx.Files, kRaw);
         // The state byte is the last of the 24 header bytes, at 0x17. Header construction, header
         // valid and data valid are bits 0, 1 and 2, together 0x07. Under polarity 1 the same
         // state is stored inverted, as 0xF8.
         EXPECT_EQ(Ctx.Image[File->Offset + 0x17], 0x07);
       }},
      {"drivers and applications are stored unchanged",
       Header() + "  file dxe-driver " + kDriver + " peim.efi\n    depex PUSH gPpiA END\n  file application " + kRaw +
           " peim.efi\n",
       0,
       [](const Context &Ctx) {
         // This description has no base, and none is needed because these file types are not
         // relocated. The input file is thus the exact expected content.
         Bytes Original = Ctx.Fixture.Read("peim.efi");
         for (const char *Name : {kDriver, kRaw}) {
           const FvSection *Pe = FindSection(*FindFile(Ctx.Files, Name), EFI_SECTION_PE32);
           ASSERT_NE(Pe, nullptr);
           // The sizes are compared first, so std::equal runs only when both ranges have the same
           // length.
           EXPECT_TRUE(Pe->DataSize() == Original.size() &&
                       std::equal(Original.begin(), Original.end(), Ctx.Image.begin() + Pe->DataOffset()));
         }
         // The same kind of expression is stored under a different section type for a driver than
         // for a PEIM.
         EXPECT_NE(FindSection(*FindFile(Ctx.Files, kDriver), EFI_SECTION_DXE_DEPEX), nullptr);
       }},
      {"flash image with a volume and a block against the top",
       Header() + "  file peim " + kPeim + " peim.efi\n  ui \"Flashed\"\nflash 2M\n  place MAIN 0x100000\n" +
           "  block reset.bin end\n",
       0xFFE00000,
       [](const Context &Ctx) {
         // A 2 MiB flash ends at 4 GiB, so its first byte is at 0x100000000 - 0x200000 =
         // 0xFFE00000, the run base of this row.
         EXPECT_EQ(Ctx.Image.size(), 0x200000u);
         ASSERT_EQ(Ctx.Volumes.size(), 1u);
         EXPECT_EQ(Ctx.Volumes[0].Offset, 0x100000u);
         // The 0x1000-byte block placed at "end" covers 0x1FF000 to 0x1FFFFF. The last byte is
         // therefore its 0x90 fill, and the byte just below the block is still erased.
         EXPECT_EQ(Ctx.Image[0x1FFFFF], 0x90);
         EXPECT_EQ(Ctx.Image[0x1FEFFF], 0xFF);
       }},
  };
  for (const RoundTrip &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    FvBuildResult Result;
    std::string Error;
    // An ASSERT here, outside the row's lambda, ends the whole test, so later rows do not run
    // after a row that fails to pack or to read.
    ASSERT_TRUE(Pack(Case.Description, Result, Error)) << Error;
    std::vector<FvVolume> Volumes;
    // The choice goes by size, not by whether the description has a flash statement. The row with
    // large.bin stored twice holds over 2 MiB of data, so its plain volume is also read through
    // the flash reader.
    if (Result.Image.size() >= 0x200000) {
      ASSERT_TRUE(ReadFlashImage(Result.Image.data(), Result.Image.size(), Volumes, Error)) << Error;
    } else {
      Volumes.resize(1);
      ASSERT_TRUE(ReadFvVolume(Result.Image.data(), Result.Image.size(), Volumes[0], Error)) << Error;
    }
    std::vector<Placed> Files;
    for (const FvVolume &Volume : Volumes) {
      Collect(Volume, Files);
    }
    Context Ctx{Result.Image, Volumes, Files, Case.RunBase, *this};
    CheckCommon(Ctx, Result.Map);
    Case.Check(Ctx);
  }
}

// Packs a volume by itself, writes it to the scratch folder and embeds it as an input file. Its 64
// KiB alignment must then be taken from the finished volume, since the outer description does not
// mention it.
TEST_F(FvFixture, PrebuiltVolumeNestsAtItsAlignment) {
  FvBuildResult Inner;
  std::string Error;
  ASSERT_TRUE(Pack(Header("INNER", "  alignment 64K\n") + "  file raw " + kRaw + " one.bin\n", Inner, Error)) << Error;
  Write("inner.fv", Inner.Image);
  FvBuildResult Outer;
  ASSERT_TRUE(Pack(Volume("OUTER") + "  file fv-image " + kFvFile + " inner.fv\n", Outer, Error)) << Error;
  FvVolume Volume;
  ASSERT_TRUE(ReadFvVolume(Outer.Image.data(), Outer.Image.size(), Volume, Error)) << Error;
  // The fv-image is the only file the description declares, and it is expected to be the last one
  // in the volume.
  const FvSection *Section = FindSection(Volume.Files.back(), EFI_SECTION_FIRMWARE_VOLUME_IMAGE);
  ASSERT_NE(Section, nullptr);
  EXPECT_EQ(Section->DataOffset() % 0x10000, 0u);
  // The embedded copy must be identical byte for byte.
  EXPECT_TRUE(std::equal(Inner.Image.begin(), Inner.Image.end(), Outer.Image.begin() + Section->DataOffset()));
  // An aligned offset helps only if the outer volume is aligned as strictly, so the exponent of 64
  // KiB must appear there too.
  EXPECT_GE((Volume.Attributes >> 16) & 0x1F, 16u);
}

TEST_F(FvFixture, RefusesWithAMessageNamingTheInput) {
  // Each row should fail for one reason, and Message is the part of the error text that identifies
  // it. Some depend on arithmetic: base 0xFFF00800 leaves a remainder of 0x800 for 4 KiB
  // alignment, and placing a volume at 0x1FF000 leaves only 0x1000 bytes below the 2 MiB end.
  struct Case {
    const char *Name;
    std::string Description;
    const char *Message;
  } Cases[] = {
      {"file does not fit", Header("MAIN", "  size 4K\n") + "  file raw " + kRaw + " large.bin\n",
       "do not fit in volume MAIN"},
      {"flash item does not fit", Header() + "  file raw " + kRaw + " large.bin\nflash 2M\n  place MAIN 0x1FF000\n",
       "do not fit in the flash image"},
      {"flash items overlap",
       Header() + "  file raw " + kRaw + " one.bin\nflash 2M\n  place MAIN 0\n  block reset.bin 0\n", "overlaps"},
      {"flash size", Header() + "flash 3M\n", "2M, 4M or 8M"},
      {"alignment not expressible", Header() + "  file raw " + kRaw + " one.bin\n    align 32\n",
       "alignment 0x20 cannot be met"},
      {"base misses the section alignment",
       Header("MAIN", "  base 0xFFF00800\n") + "  file peim " + kPeim + " peim.efi\n",
       "does not meet the alignment 0x1000"},
      {"flash offset misses the section alignment",
       Header() + "  file peim " + kPeim + " peim64k.efi\nflash 2M\n  place MAIN 0x1000\n",
       "does not meet the alignment 0x10000"},
      {"in place without a run address", Header() + "  file peim " + kPeim + " peim.efi\n", "has no run address"},
      {"malformed depex", Header() + "  file peim " + kPeim + " peim.efi\n    depex PUSH gPpiA AND\n",
       "test.fvd:5: dependency expression: AND needs two operands"},
      {"depex after END", Header() + "  file peim " + kPeim + " peim.efi\n    depex TRUE END NOT\n", "after END"},
      {"depex too deep",
       Header() + "  file peim " + kPeim + " peim.efi\n    depex" +
           [] {
             std::string Text;
             // Every TRUE pushes an operand and nothing combines them, so 65 of them go one past
             // the permitted depth of 64.
             for (int Index = 0; Index < 65; Index++) {
               Text += " TRUE";
             }
             return Text;
           }() +
           "\n",
       "deeper than 64"},
      {"duplicate GUID", Header() + "  file raw " + kRaw + " one.bin\n  file raw " + kRaw + " one.bin\n",
       "test.fvd:5: duplicate file GUID 22222222-0000-0000-0000-000000000001"},
      {"a-priori file names an unknown module", Header("MAIN", "  apriori ") + kPeim + "\n", "no PEIM or fv-image"},
      {"volume contains itself", Header() + "  file fv-image " + kFvFile + " volume:MAIN\n", "nested deeper"},
      {"image is not PE32+", Header("MAIN", "  base 0xFFF00000\n") + "  file peim " + kPeim + " one.bin\n",
       "test.fvd:5: one.bin: PE32+ image: no DOS header"},
      {"unknown statement", Header() + "  colour blue\n", "test.fvd:4: unknown statement 'colour'"},
      {"missing input file", Header() + "  file raw " + kRaw + " absent.bin\n", "absent.bin: cannot open"},
      {"no fv-name", "volume X\n", "volume X has no fv-name"},
  };
  for (const Case &Entry : Cases) {
    FvBuildResult Result;
    std::string Error;
    // This row asks for MAIN by name, so that building starts at the volume that contains itself.
    // The cycle is refused through the nesting limit, hence its expected message.
    bool SelfNested = std::string(Entry.Name) == "volume contains itself";
    EXPECT_FALSE(Pack(Entry.Description, Result, Error, SelfNested ? "MAIN" : "")) << Entry.Name;
    // Only EXPECT is used in this loop, so one wrong message does not hide the results of the
    // other rows.
    EXPECT_NE(Error.find(Entry.Message), std::string::npos) << Entry.Name << ": " << Error;
  }
}

}  // namespace
}  // namespace kapu::tools
