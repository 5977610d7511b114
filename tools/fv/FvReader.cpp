/*
 * Reads a firmware volume, or scans a flash image for volumes, into a tree of files and sections,
 * and prints that tree as text. ReadFvVolume hands its bytes to a Reader, which checks the volume
 * header, walks the files and enters sections and nested volumes by recursion; the first fault
 * ends the read with a message that gives its offset. Stored offsets count from the start of the
 * outermost buffer, so the formatter must be given that same buffer to find PE images again.
 * ReadFlashImage tries 4 KiB boundaries and calls ReadFvVolume where a volume header is found.
 */
#include "tools/fv/FvReader.h"

#include <set>
#include <sstream>

#include "Pi/PiDependency.h"
#include "library/formats/FormatsLib.h"
#include "tools/fv/Depex.h"
#include "tools/fv/PeImage.h"

namespace kapu::tools {
namespace {

// Bounds the recursion. Volume depth and section depth are counted apart, both from 0, so 8 passes
// and 9 is refused.
constexpr unsigned kMaxDepth = 8;

// One Reader serves one volume: mBase is that volume's place in the outermost buffer, while the
// Data pointers and the offsets handed between methods count from the volume's start. A nested
// volume gets a new Reader with mDepth one higher and the same mError.
class Reader {
 public:
  Reader(std::string &Error, unsigned Depth) : mError(Error), mDepth(Depth) {}

  // The order of checks matters: HeaderLength and Length are held against Size before the checksum
  // and the block map rely on them. Out must be freshly constructed, since BlockSize is taken from
  // the map only while it is 0 and files are appended.
  bool Volume(const uint8_t *Data, uint64_t Size, uint64_t Base, FvVolume &Out) {
    mBase = Base;
    if (mDepth > kMaxDepth) {
      return Fail(Base, "volumes nested deeper than " + std::to_string(kMaxDepth));
    }
    EFI_FIRMWARE_VOLUME_HEADER Header;
    if (Size < sizeof(EFI_FIRMWARE_VOLUME_HEADER) + sizeof(EFI_FV_BLOCK_MAP_ENTRY)) {
      return Fail(Base, "too short for a volume header");
    }
    if (FvReadVolumeHeader(Data, Size, &Header) != EFI_SUCCESS) {
      return Fail(Base, "no volume signature \"_FVH\"");
    }
    Out.Offset = Base;
    Out.Length = Header.FvLength;
    Out.Attributes = Header.Attributes;
    const uint16_t HeaderLength = Header.HeaderLength;
    const uint16_t ExtOffset = Header.ExtHeaderOffset;
    if (FvIsFfs3(&Header)) {
      Out.Ffs3 = true;
    } else if (!SameGuid(Header.FileSystemGuid, gEfiFirmwareFileSystem2Guid)) {
      return Fail(Base, "file system " + FormatGuid(Header.FileSystemGuid) + " is neither FFS2 nor FFS3");
    }
    if (Out.Length > Size || Out.Length < HeaderLength) {
      return Fail(Base, "volume length " + Hex(Out.Length) + " does not fit the " + Hex(Size) + " bytes available");
    }
    // By the PI layout the header struct includes the first block map entry, so the extra entry is
    // the terminator. The checksum adds 16-bit words, hence the even length.
    if (HeaderLength < sizeof(EFI_FIRMWARE_VOLUME_HEADER) + sizeof(EFI_FV_BLOCK_MAP_ENTRY) || HeaderLength % 2 != 0) {
      return Fail(Base, "bad header length " + Hex(HeaderLength));
    }
    if (Header.Revision != EFI_FVH_REVISION) {
      return Fail(Base, "header revision " + std::to_string(Header.Revision) + " is not 2");
    }
    if (FvHeaderSum(Data, HeaderLength) != 0) {
      return Fail(Base, "header checksum does not sum to 0");
    }
    uint64_t Blocks = 0;
    EFI_FV_BLOCK_MAP_ENTRY Entry;
    // Entries are runs of NumBlocks blocks of Length bytes, ended by a pair of zeros; 0x200 blocks
    // of 0x1000 cover 0x200000. Reading is limited to HeaderLength, so a map with no terminator is
    // refused rather than read on into the files.
    for (uint64_t Position = offsetof(EFI_FIRMWARE_VOLUME_HEADER, BlockMap);; Position += sizeof(Entry)) {
      if (ReadRecordAt(Data, HeaderLength, Position, &Entry) != EFI_SUCCESS) {
        return Fail(Base, "block map without terminator");
      }
      if (Entry.NumBlocks == 0 && Entry.Length == 0) {
        break;
      }
      if (Out.BlockSize == 0) {
        Out.BlockSize = Entry.Length;
      }
      // Widened first because 0x100000 blocks of 0x1000 bytes make 2^32, which 32 bits cannot
      // hold.
      Blocks += uint64_t(Entry.NumBlocks) * Entry.Length;
    }
    if (Blocks != Out.Length) {
      return Fail(Base, "block map covers " + Hex(Blocks) + " bytes, volume length is " + Hex(Out.Length));
    }
    BYTE_RANGE Ext = {};
    if (ExtOffset != 0) {
      EFI_FIRMWARE_VOLUME_EXT_HEADER ExtHeader;
      // An offset inside the header gets the same status, and so the same message, as one beyond
      // the volume.
      EFI_STATUS Status = ExtOffset < HeaderLength ? EFI_BUFFER_TOO_SMALL
                                                   : FvReadExtHeader(Data, Out.Length, ExtOffset, &ExtHeader, &Ext);
      if (Status == EFI_BUFFER_TOO_SMALL) {
        return Fail(Base, "extension header offset " + Hex(ExtOffset) + " lies outside the volume");
      }
      Out.HasName = true;
      Out.Name = ExtHeader.FvName;
      if (Status != EFI_SUCCESS) {
        return Fail(Base, "extension header size " + Hex(ExtHeader.ExtHeaderSize) + " is bad");
      }
      BYTE_RANGE Bad;
      Status = FvReadUsedSize(Data, Ext, &Out.UsedSize, &Bad);
      // Only a damaged entry is a fault here; any other status but success just leaves HasUsedSize
      // false.
      if (Status == EFI_VOLUME_CORRUPTED) {
        return Fail(Base + Bad.Offset, "extension entry size " + Hex(Bad.Size) + " is bad");
      }
      Out.HasUsedSize = Status == EFI_SUCCESS;
    }
    if (Out.HasUsedSize && Out.UsedSize > Out.Length) {
      return Fail(Base, "used size " + Hex(Out.UsedSize) + " exceeds the volume length");
    }
    const uint64_t FirstFile = FvFirstFileOffset(&Header, ExtOffset != 0 ? &Ext : nullptr);
    return Files(Data, Out, FirstFile);
  }

 private:
  bool Fail(uint64_t Offset, const std::string &Message) {
    mError = "at " + Hex(Offset) + ": " + Message;
    return false;
  }

  // Walks the files from Offset until there are no more or erased bytes begin, then requires the
  // rest of the volume to be erased. Offset counts from the volume start and is rounded up to 8
  // bytes behind a file.
  bool Files(const uint8_t *Data, FvVolume &Volume, uint64_t Offset) {
    const uint8_t Erase = Volume.ErasePolarity() ? 0xFF : 0x00;
    std::set<std::string> Names;
    FFS_FILE_ENTRY Entry;
    EFI_STATUS Status;
    while ((Status = FfsReadFile(Data, Volume.Length, Offset, &Entry)) != EFI_NOT_FOUND) {
      // The state is judged before Status, so erased bytes end the walk whatever sizes their
      // header fields seem to hold.
      const uint8_t State = FfsFileState(Entry.Header.State, Volume.ErasePolarity());
      if (State == 0) {
        break;  // free space
      }
      FvFile File;
      File.Offset = mBase + Offset;
      File.Name = Entry.Header.Name;
      File.Type = Entry.Header.Type;
      File.Attributes = Entry.Header.Attributes;
      File.State = State;
      File.HeaderSize = Entry.HeaderSize;
      if (Status == EFI_BUFFER_TOO_SMALL) {
        return Fail(File.Offset, "file header runs past the end of the volume");
      }
      // The size is not relied on in these states, so only the header is stepped over and the next
      // file is looked for right behind it. FFS headers are 24 or 32 bytes long, which keeps the
      // 8-byte alignment.
      if (State == EFI_FILE_HEADER_CONSTRUCTION || State == EFI_FILE_HEADER_INVALID) {
        Offset += File.HeaderSize;
        continue;
      }
      File.Size = Entry.Size;
      if (Entry.Large && !Volume.Ffs3) {
        return Fail(File.Offset, "large file in a volume that is not FFS3");
      }
      // 0xFFFFFF is the most the 3-byte size field holds; a size that fits there must not use the
      // extended header.
      if (Entry.Large && File.Size <= 0xFFFFFF) {
        return Fail(File.Offset, "large file with an extended size of " + Hex(File.Size));
      }
      if (Status != EFI_SUCCESS) {
        return Fail(File.Offset, "file size " + Hex(File.Size) + " does not fit the volume");
      }
      // A deleted file is listed, but its checksums and sections are not looked at and its name
      // may come again. From offset 0x48 with size 0x1D the next file is at 0x65 rounded up to
      // 0x68.
      if (State == EFI_FILE_DELETED) {
        Volume.Files.push_back(File);
        Offset = AlignUp(Offset + File.Size, 8);
        continue;
      }
      if (State != EFI_FILE_DATA_VALID && State != EFI_FILE_MARKED_FOR_UPDATE) {
        return Fail(File.Offset, "file state " + Hex(Entry.Header.State, 2) + " ends the file list");
      }
      if (!FfsHeaderChecksumValid(Data, &Entry)) {
        return Fail(File.Offset, "file header checksum does not sum to 0");
      }
      const uint8_t Expected = FfsExpectedFileChecksum(Data, &Entry);
      const uint8_t Checksum = Entry.Header.IntegrityCheck.Checksum.File;
      if (Checksum != Expected) {
        return Fail(File.Offset, "file data checksum is " + Hex(Checksum, 2) + ", expected " + Hex(Expected, 2));
      }
      const unsigned Shift = FfsDataAlignmentShift(File.Attributes);
      if (Entry.Data.Offset % (1ULL << Shift) != 0) {
        return Fail(File.Offset, "file data is not aligned to " + Hex(1ULL << Shift) + " as its attributes say");
      }
      // Pad files are left out since several may carry the same name; for the others insert fails
      // on the second use of a name.
      if (File.Type != EFI_FV_FILETYPE_FFS_PAD && !Names.insert(FormatGuid(File.Name)).second) {
        return Fail(File.Offset, "duplicate file name " + FormatGuid(File.Name));
      }
      if (File.Type != EFI_FV_FILETYPE_RAW && File.Type != EFI_FV_FILETYPE_FFS_PAD) {
        if (!Sections(Data, Offset + File.HeaderSize, Offset + File.Size, Volume.Ffs3, File.Sections, 0)) {
          return false;
        }
      }
      // Section offsets count from the outermost buffer, so Data is moved back by mBase to its
      // start. This must follow Sections, which fills the list that Apriori examines.
      if (SameGuid(File.Name, gPeiAprioriFileGuid) && !Apriori(File, Data - mBase)) {
        return false;
      }
      Volume.Files.push_back(std::move(File));
      Offset = AlignUp(Offset + Volume.Files.back().Size, 8);
    }
    // Free space must stay erased, or a file would be hiding behind it.
    for (uint64_t Position = Offset; Position < Volume.Length; Position++) {
      if (Data[Position] != Erase) {
        return Fail(mBase + Position, "free space is not erased (" + Hex(Erase, 2) + ")");
      }
    }
    return true;
  }

  // 32 bytes of data give two names, kept in stored order; an empty section gives none. A file of
  // raw type fails here because its sections were not read.
  bool Apriori(FvFile &File, const uint8_t *Buffer) {
    if (File.Sections.size() != 1 || File.Sections[0].Type != EFI_SECTION_RAW ||
        File.Sections[0].DataSize() % 16 != 0) {
      return Fail(File.Offset, "the a-priori file must hold exactly one RAW section of 16-byte names");
    }
    for (uint64_t Position = 0; Position < File.Sections[0].DataSize(); Position += 16) {
      File.Apriori.push_back(GetGuid(Buffer + File.Sections[0].DataOffset() + Position));
    }
    return true;
  }

  // Sections in Data[Start..End) (offsets from the volume start).
  bool Sections(const uint8_t *Data, uint64_t Start, uint64_t End, bool Ffs3, std::vector<FvSection> &Out,
                unsigned Depth) {
    if (Depth > kMaxDepth) {
      return Fail(mBase + Start, "sections nested deeper than " + std::to_string(kMaxDepth));
    }
    const uint8_t *Area = Data + Start;
    uint64_t Offset = 0;  // behind the last section, in the area
    FFS_SECTION_ENTRY Entry;
    EFI_STATUS Status;
    // Sections start 4-byte aligned from the start of the area.
    while ((Status = FfsReadSection(Area, End - Start, AlignUp(Offset, 4), &Entry)) != EFI_NOT_FOUND) {
      FvSection Section;
      Section.Offset = mBase + Start + Entry.Offset;
      Section.Type = Entry.Type;
      Section.HeaderSize = Entry.HeaderSize;
      if (Entry.Large && !Ffs3) {
        return Fail(Section.Offset, "large section in a volume that is not FFS3");
      }
      if (Status == EFI_BUFFER_TOO_SMALL) {
        return Fail(Section.Offset, "large section header runs past its file");
      }
      if (Entry.Large && Entry.Size <= 0xFFFFFF) {
        return Fail(Section.Offset, "large section with an extended size of " + Hex(Entry.Size));
      }
      if (Status != EFI_SUCCESS) {
        return Fail(Section.Offset, "section size " + Hex(Entry.Size) + " does not fit its file");
      }
      Section.Size = uint32_t(Entry.Size);
      if (!Contents(Area, Entry, Section, Data, Start + Entry.Offset, Ffs3, Depth)) {
        return false;
      }
      Out.push_back(std::move(Section));
      Offset = Entry.Offset + Entry.Size;
    }
    // Offset was left unaligned, so this also covers the bytes up to the next 4-byte boundary.
    // Fill of 0x00 or 0xFF is accepted, another value is a fault.
    for (uint64_t Position = Start + Offset; Position < End; Position++) {
      if (Data[Position] != 0 && Data[Position] != 0xFF) {
        return Fail(mBase + Position, "bytes behind the last section");
      }
    }
    return true;
  }

  // What the section Entry of Area holds; Offset is where it lies from the volume start.
  bool Contents(const uint8_t *Area, const FFS_SECTION_ENTRY &Entry, FvSection &Section, const uint8_t *Data,
                uint64_t Offset, bool Ffs3, unsigned Depth) {
    const uint8_t *Payload = Area + Entry.Data.Offset;
    const uint64_t PayloadSize = Section.DataSize();
    switch (Section.Type) {
      case EFI_SECTION_USER_INTERFACE:
      case EFI_SECTION_VERSION: {
        // A version section has a 2-byte build number before its text.
        uint64_t Skip = Section.Type == EFI_SECTION_VERSION ? 2 : 0;
        if (PayloadSize < Skip || (PayloadSize - Skip) % 2 != 0) {
          return Fail(Section.Offset, "text section of odd size");
        }
        for (uint64_t Position = Skip; Position + 2 <= PayloadSize; Position += 2) {
          uint16_t Character = GetLe16(Payload + Position);
          if (Character == 0) {
            break;
          }
          // The text is UTF-16 and kept for display, so characters outside 0x20 to 0x7F become
          // '?'. A missing terminator is accepted.
          Section.Text += Character < 0x80 && Character >= 0x20 ? char(Character) : '?';
        }
        return true;
      }
      case EFI_SECTION_PEI_DEPEX:
      case EFI_SECTION_DXE_DEPEX: {
        std::string DepexError;
        Section.Text = DepexToText(Payload, PayloadSize);
        // A DXE expression is turned into text but not checked; a faulty PEI expression ends the
        // read.
        if (Section.Type == EFI_SECTION_PEI_DEPEX && !CheckDepex(Payload, PayloadSize, DepexError)) {
          return Fail(Section.Offset, DepexError);
        }
        return true;
      }
      case EFI_SECTION_FREEFORM_SUBTYPE_GUID:
        if (PayloadSize < 16) {
          return Fail(Section.Offset, "freeform-subtype section without its GUID");
        }
        Section.Guid = GetGuid(Payload);
        return true;
      case EFI_SECTION_FIRMWARE_VOLUME_IMAGE: {
        FvVolume Inner;
        Reader Nested(mError, mDepth + 1);
        // The payload lies HeaderSize behind the section start, and adding that to the base keeps
        // inner offsets counting from the outermost buffer. An inner fault is already worded in
        // the shared mError.
        if (!Nested.Volume(Payload, PayloadSize, mBase + Offset + Section.HeaderSize, Inner)) {
          return false;
        }
        Section.Volumes.push_back(std::move(Inner));
        return true;
      }
      case EFI_SECTION_GUID_DEFINED: {
        FFS_GUIDED_SECTION_FIELDS Guided;
        if (FfsReadGuidedSection(Area, &Entry, &Guided) != EFI_SUCCESS) {
          return Fail(Section.Offset, "GUID-defined section header runs past the section");
        }
        Section.Guid = Guided.SectionDefinitionGuid;
        // DataOffset counts from the start of the section. With a 4-byte header and the 20 bytes
        // of fields the least allowed is 0x18; a value equal to the section size leaves no inner
        // sections.
        if (Guided.DataOffset < Section.HeaderSize + sizeof(Guided) || Guided.DataOffset > Section.Size) {
          return Fail(Section.Offset, "GUID-defined section data offset " + Hex(Guided.DataOffset) + " is bad");
        }
        // Data that needs processing cannot be read as sections, so such a section is accepted
        // with no Children.
        if ((Guided.Attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) == 0) {
          return Sections(Data, Offset + Guided.DataOffset, Offset + Section.Size, Ffs3, Section.Children, Depth + 1);
        }
        return true;
      }
      case EFI_SECTION_COMPRESSION: {
        FFS_COMPRESSION_SECTION_FIELDS Compression;
        if (FfsReadCompressionSection(Area, &Entry, &Compression) != EFI_SUCCESS) {
          return Fail(Section.Offset, "compression section header runs past the section");
        }
        if (Compression.CompressionType == EFI_NOT_COMPRESSED) {  // the sections follow directly
          return Sections(Data, Offset + Section.HeaderSize + sizeof(Compression), Offset + Section.Size, Ffs3,
                          Section.Children, Depth + 1);
        }
        return true;
      }
      default:
        return true;
    }
  }

  std::string &mError;
  unsigned mDepth;
  uint64_t mBase = 0;
};

void Line(std::ostringstream &Text, unsigned Indent) { Text << std::string(Indent * 2, ' '); }

// Buffer must be the outermost buffer the volumes were read from, as the stored offsets index into
// it. Calls itself for Children and FormatFvTree for inner volumes, both one level deeper.
void FormatSections(std::ostringstream &Text, const std::vector<FvSection> &Sections, const uint8_t *Buffer,
                    uint64_t BufferSize, unsigned Indent) {
  for (const FvSection &Section : Sections) {
    Line(Text, Indent);
    Text << "section " << Hex(Section.Offset, 8) << " " << SectionTypeName(Section.Type) << " size "
         << Hex(Section.Size);
    if (!Section.Text.empty()) {
      Text << " \"" << Section.Text << "\"";
    }
    if (Section.Type == EFI_SECTION_FREEFORM_SUBTYPE_GUID || Section.Type == EFI_SECTION_GUID_DEFINED) {
      Text << " " << FormatGuid(Section.Guid);
    }
    if (Section.Type == EFI_SECTION_PE32 && Section.DataOffset() + Section.DataSize() <= BufferSize) {
      Bytes Image(Buffer + Section.DataOffset(), Buffer + Section.DataOffset() + Section.DataSize());
      PeImageInfo Info;
      std::string PeError;
      // A PE image that cannot be read only puts its error into the line; it does not fail the
      // dump.
      if (ReadPeImage(Image, Info, PeError)) {
        Text << " image base " << Hex(Info.ImageBase) << " entry " << Hex(Info.AddressOfEntryPoint) << " alignment "
             << Hex(Info.SectionAlignment) << (Info.LaidOutInPlace() ? " in-place layout" : "");
      } else {
        Text << " (" << PeError << ")";
      }
    }
    Text << "\n";
    FormatSections(Text, Section.Children, Buffer, BufferSize, Indent + 1);
    for (const FvVolume &Inner : Section.Volumes) {
      Text << FormatFvTree(Inner, Buffer, BufferSize, Indent + 1);
    }
  }
}

}  // namespace

// Base must be the real distance of Data from the start of the buffer that offsets count from,
// because the a-priori names are found by going back that far. Size may exceed the volume's
// length; the bytes behind the volume are not examined. On failure Out holds what was read so far.
bool ReadFvVolume(const uint8_t *Data, uint64_t Size, FvVolume &Out, std::string &Error, uint64_t Base) {
  Out = FvVolume();
  Reader Walker(Error, 0);
  return Walker.Volume(Data, Size, Base, Out);
}

bool ReadFlashImage(const uint8_t *Data, uint64_t Size, std::vector<FvVolume> &Out, std::string &Error) {
  Out.clear();
  uint64_t Offset = 0;
  EFI_FIRMWARE_VOLUME_HEADER Header;
  while (Offset + sizeof(Header) <= Size) {
    // A place without a volume header is passed over in 4 KiB steps, but one with a header must
    // read completely or the scan fails.
    if (FvReadVolumeHeader(Data + Offset, Size - Offset, &Header) != EFI_SUCCESS) {
      Offset += 0x1000;
      continue;
    }
    FvVolume Volume;
    if (!ReadFvVolume(Data + Offset, Size - Offset, Volume, Error, Offset)) {
      return false;
    }
    // Steps over the whole volume, so volumes nested in it are not found again. One at 0x10000 of
    // length 0x3200 ends at 0x13200, and the scan goes on at 0x14000.
    Offset = AlignUp(Offset + std::max<uint64_t>(Volume.Length, 1), 0x1000);
    Out.push_back(std::move(Volume));
  }
  if (Out.empty()) {
    Error = "no volume found on any 4 KiB boundary";
    return false;
  }
  return true;
}

// Prints the volume's line, then its files one level deeper and their a-priori names and sections
// two levels deeper. Buffer is passed on only so that PE32 sections can be read again.
std::string FormatFvTree(const FvVolume &Volume, const uint8_t *Buffer, uint64_t BufferSize, unsigned Indent) {
  std::ostringstream Text;
  Line(Text, Indent);
  Text << "volume " << Hex(Volume.Offset, 8) << " length " << Hex(Volume.Length) << (Volume.Ffs3 ? " FFS3" : " FFS2")
       << " attributes " << Hex(Volume.Attributes, 8) << " block " << Hex(Volume.BlockSize);
  if (Volume.HasName) {
    Text << " name " << FormatGuid(Volume.Name);
  }
  if (Volume.HasUsedSize) {
    Text << " used " << Hex(Volume.UsedSize);
  }
  Text << "\n";
  for (const FvFile &File : Volume.Files) {
    Line(Text, Indent + 1);
    Text << "file " << Hex(File.Offset, 8) << " " << FileTypeName(File.Type) << " " << FormatGuid(File.Name) << " size "
         << Hex(File.Size);
    if (File.State == EFI_FILE_DELETED) {
      Text << " deleted";
    }
    if ((File.Attributes & (FFS_ATTRIB_DATA_ALIGNMENT | FFS_ATTRIB_DATA_ALIGNMENT_2)) != 0) {
      Text << " attributes " << Hex(File.Attributes, 2);
    }
    Text << "\n";
    for (const EFI_GUID &Name : File.Apriori) {
      Line(Text, Indent + 2);
      Text << "apriori " << FormatGuid(Name) << "\n";
    }
    FormatSections(Text, File.Sections, Buffer, BufferSize, Indent + 2);
  }
  return Text.str();
}

// For the types a description can build, the words match its file keywords. An unknown type gives
// 'other' rather than an error.
const char *FileTypeName(uint8_t Type) {
  switch (Type) {
    case EFI_FV_FILETYPE_RAW:
      return "raw";
    case EFI_FV_FILETYPE_FREEFORM:
      return "freeform";
    case EFI_FV_FILETYPE_SECURITY_CORE:
      return "sec-core";
    case EFI_FV_FILETYPE_PEI_CORE:
      return "pei-core";
    case EFI_FV_FILETYPE_DXE_CORE:
      return "dxe-core";
    case EFI_FV_FILETYPE_PEIM:
      return "peim";
    case EFI_FV_FILETYPE_DRIVER:
      return "dxe-driver";
    case EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER:
      return "combined-peim-driver";
    case EFI_FV_FILETYPE_APPLICATION:
      return "application";
    case EFI_FV_FILETYPE_MM:
      return "mm";
    case EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE:
      return "fv-image";
    case EFI_FV_FILETYPE_FFS_PAD:
      return "pad";
    default:
      return "other";
  }
}

// An unknown type is no fault here either: Contents accepts such a section, and the dump shows it
// as 'other'.
const char *SectionTypeName(uint8_t Type) {
  switch (Type) {
    case EFI_SECTION_COMPRESSION:
      return "compression";
    case EFI_SECTION_GUID_DEFINED:
      return "guid-defined";
    case EFI_SECTION_PE32:
      return "pe32";
    case EFI_SECTION_TE:
      return "te";
    case EFI_SECTION_DXE_DEPEX:
      return "dxe-depex";
    case EFI_SECTION_VERSION:
      return "version";
    case EFI_SECTION_USER_INTERFACE:
      return "ui";
    case EFI_SECTION_FIRMWARE_VOLUME_IMAGE:
      return "fv-image";
    case EFI_SECTION_FREEFORM_SUBTYPE_GUID:
      return "freeform-subtype";
    case EFI_SECTION_RAW:
      return "raw";
    case EFI_SECTION_PEI_DEPEX:
      return "pei-depex";
    default:
      return "other";
  }
}

}  // namespace kapu::tools
