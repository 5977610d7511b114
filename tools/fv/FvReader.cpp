#include "tools/fv/FvReader.h"

#include <set>
#include <sstream>

#include "Pi/PiDependency.h"
#include "Pi/PiFirmwareFile.h"
#include "Pi/PiFirmwareVolume.h"
#include "tools/fv/Depex.h"
#include "tools/fv/PeImage.h"

namespace kapu::tools {
namespace {

constexpr unsigned kMaxDepth = 8;

class Reader {
 public:
  Reader(std::string &Error, unsigned Depth) : mError(Error), mDepth(Depth) {}

  bool Volume(const uint8_t *Data, uint64_t Size, uint64_t Base, FvVolume &Out) {
    mBase = Base;
    if (mDepth > kMaxDepth) {
      return Fail(Base, "volumes nested deeper than " + std::to_string(kMaxDepth));
    }
    if (Size < sizeof(EFI_FIRMWARE_VOLUME_HEADER) + 8) {
      return Fail(Base, "too short for a volume header");
    }
    if (GetLe32(Data + 0x28) != EFI_FVH_SIGNATURE) {
      return Fail(Base, "no volume signature \"_FVH\"");
    }
    Out.Offset = Base;
    Out.Length = GetLe64(Data + 0x20);
    Out.Attributes = GetLe32(Data + 0x2C);
    const uint16_t HeaderLength = GetLe16(Data + 0x30);
    const uint16_t ExtOffset = GetLe16(Data + 0x34);
    EFI_GUID FileSystem = GetGuid(Data + 0x10);
    if (SameGuid(FileSystem, gEfiFirmwareFileSystem3Guid)) {
      Out.Ffs3 = true;
    } else if (!SameGuid(FileSystem, gEfiFirmwareFileSystem2Guid)) {
      return Fail(Base, "file system " + FormatGuid(FileSystem) + " is neither FFS2 nor FFS3");
    }
    if (Out.Length > Size || Out.Length < HeaderLength) {
      return Fail(Base, "volume length " + Hex(Out.Length) + " does not fit the " + Hex(Size) + " bytes available");
    }
    if (HeaderLength < sizeof(EFI_FIRMWARE_VOLUME_HEADER) + 8 || HeaderLength % 2 != 0) {
      return Fail(Base, "bad header length " + Hex(HeaderLength));
    }
    if (Data[0x37] != EFI_FVH_REVISION) {
      return Fail(Base, "header revision " + std::to_string(Data[0x37]) + " is not 2");
    }
    uint16_t Sum = 0;
    for (uint32_t Offset = 0; Offset < HeaderLength; Offset += 2) {
      Sum = uint16_t(Sum + GetLe16(Data + Offset));
    }
    if (Sum != 0) {
      return Fail(Base, "header checksum does not sum to 0");
    }
    uint64_t Blocks = 0;
    uint32_t Entry = 0x38;
    for (;; Entry += 8) {
      if (Entry + 8 > HeaderLength) {
        return Fail(Base, "block map without terminator");
      }
      uint32_t Count = GetLe32(Data + Entry);
      uint32_t Length = GetLe32(Data + Entry + 4);
      if (Count == 0 && Length == 0) {
        break;
      }
      if (Out.BlockSize == 0) {
        Out.BlockSize = Length;
      }
      Blocks += uint64_t(Count) * Length;
    }
    if (Blocks != Out.Length) {
      return Fail(Base, "block map covers " + Hex(Blocks) + " bytes, volume length is " + Hex(Out.Length));
    }
    uint64_t FirstFile = HeaderLength;
    if (ExtOffset != 0) {
      if (ExtOffset < HeaderLength || uint64_t(ExtOffset) + 20 > Out.Length) {
        return Fail(Base, "extension header offset " + Hex(ExtOffset) + " lies outside the volume");
      }
      Out.HasName = true;
      Out.Name = GetGuid(Data + ExtOffset);
      uint32_t ExtSize = GetLe32(Data + ExtOffset + 16);
      if (ExtSize < 20 || ExtOffset + uint64_t(ExtSize) > Out.Length) {
        return Fail(Base, "extension header size " + Hex(ExtSize) + " is bad");
      }
      for (uint64_t Position = ExtOffset + 20; Position + 4 <= ExtOffset + uint64_t(ExtSize);) {
        uint16_t EntrySize = GetLe16(Data + Position);
        uint16_t EntryType = GetLe16(Data + Position + 2);
        if (EntrySize < 4 || Position + EntrySize > ExtOffset + uint64_t(ExtSize)) {
          return Fail(Base + Position, "extension entry size " + Hex(EntrySize) + " is bad");
        }
        if (EntryType == EFI_FV_EXT_TYPE_USED_SIZE_TYPE && EntrySize >= 8) {
          Out.HasUsedSize = true;
          Out.UsedSize = GetLe32(Data + Position + 4);
        }
        Position += EntrySize;
      }
      FirstFile = AlignUp(ExtOffset + uint64_t(ExtSize), 8);
    }
    if (Out.HasUsedSize && Out.UsedSize > Out.Length) {
      return Fail(Base, "used size " + Hex(Out.UsedSize) + " exceeds the volume length");
    }
    return Files(Data, Out, FirstFile);
  }

 private:
  bool Fail(uint64_t Offset, const std::string &Message) {
    mError = "at " + Hex(Offset) + ": " + Message;
    return false;
  }

  bool Files(const uint8_t *Data, FvVolume &Volume, uint64_t Offset) {
    const uint8_t Erase = Volume.ErasePolarity() ? 0xFF : 0x00;
    std::set<std::string> Names;
    while (Offset + sizeof(EFI_FFS_FILE_HEADER) <= Volume.Length) {
      const uint8_t *Header = Data + Offset;
      uint8_t StateByte = Volume.ErasePolarity() ? uint8_t(~Header[0x17]) : Header[0x17];
      uint8_t State = 0;
      for (uint8_t Bit = 0x80; Bit != 0; Bit >>= 1) {
        if ((StateByte & Bit) != 0) {
          State = Bit;
          break;
        }
      }
      if (State == 0) {
        break;  // free space
      }
      FvFile File;
      File.Offset = mBase + Offset;
      File.Name = GetGuid(Header);
      File.Type = Header[0x12];
      File.Attributes = Header[0x13];
      File.State = State;
      const bool Large = (File.Attributes & FFS_ATTRIB_LARGE_FILE) != 0;
      File.HeaderSize = Large ? sizeof(EFI_FFS_FILE_HEADER2) : sizeof(EFI_FFS_FILE_HEADER);
      if (Offset + File.HeaderSize > Volume.Length) {
        return Fail(File.Offset, "file header runs past the end of the volume");
      }
      if (State == EFI_FILE_HEADER_CONSTRUCTION || State == EFI_FILE_HEADER_INVALID) {
        Offset += File.HeaderSize;
        continue;
      }
      File.Size = Large ? GetLe64(Header + 0x18) : GetLe24(Header + 0x14);
      if (Large && !Volume.Ffs3) {
        return Fail(File.Offset, "large file in a volume that is not FFS3");
      }
      if (Large && File.Size <= 0xFFFFFF) {
        return Fail(File.Offset, "large file with an extended size of " + Hex(File.Size));
      }
      if (File.Size < File.HeaderSize || File.Size > Volume.Length - Offset) {
        return Fail(File.Offset, "file size " + Hex(File.Size) + " does not fit the volume");
      }
      if (State == EFI_FILE_DELETED) {
        Volume.Files.push_back(File);
        Offset = AlignUp(Offset + File.Size, 8);
        continue;
      }
      if (State != EFI_FILE_DATA_VALID && State != EFI_FILE_MARKED_FOR_UPDATE) {
        return Fail(File.Offset, "file state " + Hex(Header[0x17], 2) + " ends the file list");
      }
      uint8_t Sum = 0;
      for (uint32_t Index = 0; Index < File.HeaderSize; Index++) {
        Sum = uint8_t(Sum + (Index == 0x11 || Index == 0x17 ? 0 : Header[Index]));
      }
      if (Sum != 0) {
        return Fail(File.Offset, "file header checksum does not sum to 0");
      }
      uint8_t Expected = FFS_FIXED_CHECKSUM;
      if ((File.Attributes & FFS_ATTRIB_CHECKSUM) != 0) {
        uint8_t DataSum = 0;
        for (uint64_t Index = File.HeaderSize; Index < File.Size; Index++) {
          DataSum = uint8_t(DataSum + Header[Index]);
        }
        Expected = uint8_t(-DataSum);
      }
      if (Header[0x11] != Expected) {
        return Fail(File.Offset, "file data checksum is " + Hex(Header[0x11], 2) + ", expected " + Hex(Expected, 2));
      }
      unsigned AlignmentIndex = (File.Attributes & FFS_ATTRIB_DATA_ALIGNMENT) >> FFS_ATTRIB_DATA_ALIGNMENT_SHIFT;
      static constexpr unsigned Table[] = {0, 4, 7, 9, 10, 12, 15, 16};
      unsigned Shift =
          (File.Attributes & FFS_ATTRIB_DATA_ALIGNMENT_2) != 0 ? 17 + AlignmentIndex : Table[AlignmentIndex];
      if ((Offset + File.HeaderSize) % (1ULL << Shift) != 0) {
        return Fail(File.Offset, "file data is not aligned to " + Hex(1ULL << Shift) + " as its attributes say");
      }
      if (File.Type != EFI_FV_FILETYPE_FFS_PAD && !Names.insert(FormatGuid(File.Name)).second) {
        return Fail(File.Offset, "duplicate file name " + FormatGuid(File.Name));
      }
      if (File.Type != EFI_FV_FILETYPE_RAW && File.Type != EFI_FV_FILETYPE_FFS_PAD) {
        if (!Sections(Data, Offset + File.HeaderSize, Offset + File.Size, Volume.Ffs3, File.Sections, 0)) {
          return false;
        }
      }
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
    uint64_t Offset = Start;
    while (AlignUp(Offset - Start, 4) + Start + 4 <= End) {
      Offset = Start + AlignUp(Offset - Start, 4);
      const uint8_t *Header = Data + Offset;
      FvSection Section;
      Section.Offset = mBase + Offset;
      Section.Type = Header[3];
      uint64_t Size = GetLe24(Header);
      Section.HeaderSize = 4;
      if (Size == 0xFFFFFF) {
        if (!Ffs3) {
          return Fail(Section.Offset, "large section in a volume that is not FFS3");
        }
        if (Offset + 8 > End) {
          return Fail(Section.Offset, "large section header runs past its file");
        }
        Size = GetLe32(Header + 4);
        Section.HeaderSize = 8;
        if (Size <= 0xFFFFFF) {
          return Fail(Section.Offset, "large section with an extended size of " + Hex(Size));
        }
      }
      if (Size < Section.HeaderSize || Size > End - Offset) {
        return Fail(Section.Offset, "section size " + Hex(Size) + " does not fit its file");
      }
      Section.Size = uint32_t(Size);
      if (!Contents(Data + Offset, Section, Data, Offset, Ffs3, Depth)) {
        return false;
      }
      Out.push_back(std::move(Section));
      Offset += Size;
    }
    for (uint64_t Position = Offset; Position < End; Position++) {
      if (Data[Position] != 0 && Data[Position] != 0xFF) {
        return Fail(mBase + Position, "bytes behind the last section");
      }
    }
    return true;
  }

  bool Contents(const uint8_t *Header, FvSection &Section, const uint8_t *Data, uint64_t Offset, bool Ffs3,
                unsigned Depth) {
    const uint8_t *Payload = Header + Section.HeaderSize;
    const uint64_t PayloadSize = Section.DataSize();
    switch (Section.Type) {
      case EFI_SECTION_USER_INTERFACE:
      case EFI_SECTION_VERSION: {
        uint64_t Skip = Section.Type == EFI_SECTION_VERSION ? 2 : 0;
        if (PayloadSize < Skip || (PayloadSize - Skip) % 2 != 0) {
          return Fail(Section.Offset, "text section of odd size");
        }
        for (uint64_t Position = Skip; Position + 2 <= PayloadSize; Position += 2) {
          uint16_t Character = GetLe16(Payload + Position);
          if (Character == 0) {
            break;
          }
          Section.Text += Character < 0x80 && Character >= 0x20 ? char(Character) : '?';
        }
        return true;
      }
      case EFI_SECTION_PEI_DEPEX:
      case EFI_SECTION_DXE_DEPEX: {
        std::string DepexError;
        Section.Text = DepexToText(Payload, PayloadSize);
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
        if (!Nested.Volume(Payload, PayloadSize, mBase + Offset + Section.HeaderSize, Inner)) {
          return false;
        }
        Section.Volumes.push_back(std::move(Inner));
        return true;
      }
      case EFI_SECTION_GUID_DEFINED: {
        if (PayloadSize < 20) {
          return Fail(Section.Offset, "GUID-defined section header runs past the section");
        }
        Section.Guid = GetGuid(Payload);
        uint16_t DataOffset = GetLe16(Payload + 16);
        uint16_t Attributes = GetLe16(Payload + 18);
        if (DataOffset < Section.HeaderSize + 20 || DataOffset > Section.Size) {
          return Fail(Section.Offset, "GUID-defined section data offset " + Hex(DataOffset) + " is bad");
        }
        if ((Attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) == 0) {
          return Sections(Data, Offset + DataOffset, Offset + Section.Size, Ffs3, Section.Children, Depth + 1);
        }
        return true;
      }
      case EFI_SECTION_COMPRESSION:
        if (PayloadSize < 5) {
          return Fail(Section.Offset, "compression section header runs past the section");
        }
        if (Payload[4] == 0) {  // not compressed: the sections follow directly
          return Sections(Data, Offset + Section.HeaderSize + 5, Offset + Section.Size, Ffs3, Section.Children,
                          Depth + 1);
        }
        return true;
      default: return true;
    }
  }

  std::string &mError;
  unsigned mDepth;
  uint64_t mBase = 0;
};

void Line(std::ostringstream &Text, unsigned Indent) {
  Text << std::string(Indent * 2, ' ');
}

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

bool ReadFvVolume(const uint8_t *Data, uint64_t Size, FvVolume &Out, std::string &Error, uint64_t Base) {
  Out = FvVolume();
  Reader Walker(Error, 0);
  return Walker.Volume(Data, Size, Base, Out);
}

bool ReadFlashImage(const uint8_t *Data, uint64_t Size, std::vector<FvVolume> &Out, std::string &Error) {
  Out.clear();
  uint64_t Offset = 0;
  while (Offset + 0x40 <= Size) {
    if (GetLe32(Data + Offset + 0x28) != EFI_FVH_SIGNATURE) {
      Offset += 0x1000;
      continue;
    }
    FvVolume Volume;
    if (!ReadFvVolume(Data + Offset, Size - Offset, Volume, Error, Offset)) {
      return false;
    }
    Offset = AlignUp(Offset + std::max<uint64_t>(Volume.Length, 1), 0x1000);
    Out.push_back(std::move(Volume));
  }
  if (Out.empty()) {
    Error = "no volume found on any 4 KiB boundary";
    return false;
  }
  return true;
}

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

const char *FileTypeName(uint8_t Type) {
  switch (Type) {
    case EFI_FV_FILETYPE_RAW: return "raw";
    case EFI_FV_FILETYPE_FREEFORM: return "freeform";
    case EFI_FV_FILETYPE_SECURITY_CORE: return "sec-core";
    case EFI_FV_FILETYPE_PEI_CORE: return "pei-core";
    case EFI_FV_FILETYPE_DXE_CORE: return "dxe-core";
    case EFI_FV_FILETYPE_PEIM: return "peim";
    case EFI_FV_FILETYPE_DRIVER: return "dxe-driver";
    case EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER: return "combined-peim-driver";
    case EFI_FV_FILETYPE_APPLICATION: return "application";
    case EFI_FV_FILETYPE_MM: return "mm";
    case EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE: return "fv-image";
    case EFI_FV_FILETYPE_FFS_PAD: return "pad";
    default: return "other";
  }
}

const char *SectionTypeName(uint8_t Type) {
  switch (Type) {
    case EFI_SECTION_COMPRESSION: return "compression";
    case EFI_SECTION_GUID_DEFINED: return "guid-defined";
    case EFI_SECTION_PE32: return "pe32";
    case EFI_SECTION_TE: return "te";
    case EFI_SECTION_DXE_DEPEX: return "dxe-depex";
    case EFI_SECTION_VERSION: return "version";
    case EFI_SECTION_USER_INTERFACE: return "ui";
    case EFI_SECTION_FIRMWARE_VOLUME_IMAGE: return "fv-image";
    case EFI_SECTION_FREEFORM_SUBTYPE_GUID: return "freeform-subtype";
    case EFI_SECTION_RAW: return "raw";
    case EFI_SECTION_PEI_DEPEX: return "pei-depex";
    default: return "other";
  }
}

}  // namespace kapu::tools
