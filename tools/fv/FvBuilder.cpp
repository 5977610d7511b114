/*
 * Lays out PI firmware volumes, and flash images made of them, as byte vectors with a map of what
 * lies where. BuildFvOutput picks a volume or the flash, and either way volumes come from
 * VolumeBuilder::Build, which checks the description, appends file after file and writes the
 * volume header last, when the used size is known. A nested volume is built by a further
 * VolumeBuilder for the address its section will have, so a payload's offset is settled before the
 * payload is made. Failures return false with the reason in the shared error string; the output
 * may then be partly filled.
 */
#include "tools/fv/FvBuilder.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "Pi/PiDependency.h"
#include "Pi/PiFirmwareFile.h"
#include "Pi/PiFirmwareVolume.h"
#include "library/formats/FormatsLib.h"
#include "tools/fv/PeImage.h"

namespace kapu::tools {
namespace {

// 0x38 bytes of fixed fields plus two block-map entries of 8 bytes: 0x38 + 8 + 8 = 0x48.
constexpr uint32_t kVolumeHeaderLength = 0x48;  // header, one block-map entry, terminator
constexpr uint32_t kFileHeaderSize = sizeof(EFI_FFS_FILE_HEADER);
// 20 + 8 = 28 bytes. Build reserves exactly this much in the leading pad file, so a further
// extension entry must be counted here before WriteHeaders may write it.
constexpr uint32_t kExtHeaderSize =
    sizeof(EFI_FIRMWARE_VOLUME_EXT_HEADER) + sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY_USED_SIZE_TYPE);
constexpr uint32_t kDefaultAttributes = EFI_FVB2_READ_ENABLED_CAP | EFI_FVB2_READ_STATUS | EFI_FVB2_MEMORY_MAPPED;
constexpr unsigned kMaxNesting = 8;
constexpr uint8_t kPadName[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Subtype of the freeform sections the packer uses as padding.
constexpr EFI_GUID kPadSectionGuid = {0x6B1B5D1E, 0x3C7A, 0x4E51, {0x9A, 0x3B, 0x5D, 0x0C, 0x2F, 0x7E, 0x8A, 0x41}};

// The word appears in error messages and is the map label of a file that has no user-interface
// name.
const char *KindWord(FvFileKind Kind) {
  switch (Kind) {
    case FvFileKind::PeiCore:
      return "pei-core";
    case FvFileKind::Peim:
      return "peim";
    case FvFileKind::DxeDriver:
      return "dxe-driver";
    case FvFileKind::Application:
      return "application";
    case FvFileKind::Raw:
      return "raw";
    case FvFileKind::Freeform:
      return "freeform";
    case FvFileKind::FvImage:
      return "fv-image";
  }
  return "?";
}

uint8_t FileType(FvFileKind Kind) {
  switch (Kind) {
    case FvFileKind::PeiCore:
      return EFI_FV_FILETYPE_PEI_CORE;
    case FvFileKind::Peim:
      return EFI_FV_FILETYPE_PEIM;
    case FvFileKind::DxeDriver:
      return EFI_FV_FILETYPE_DRIVER;
    case FvFileKind::Application:
      return EFI_FV_FILETYPE_APPLICATION;
    case FvFileKind::Raw:
      return EFI_FV_FILETYPE_RAW;
    case FvFileKind::Freeform:
      return EFI_FV_FILETYPE_FREEFORM;
    case FvFileKind::FvImage:
      return EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE;
  }
  return 0;
}

// Kinds whose content is a PE image and is stored in a PE32 section.
bool IsImageKind(FvFileKind Kind) {
  return Kind == FvFileKind::PeiCore || Kind == FvFileKind::Peim || Kind == FvFileKind::DxeDriver ||
         Kind == FvFileKind::Application;
}

// Widens each byte to one 16-bit unit without decoding UTF-8. No terminator is added; callers
// supply it. The unsigned loop variable keeps bytes above 0x7F from being sign-extended.
Bytes Utf16(const std::string &Text) {
  Bytes Out;
  for (unsigned char Character : Text) {
    AppendLe(Out, Character, 2);
  }
  return Out;
}

// Overwrites four bytes that must already exist in Data. Size counts the header itself and must
// fit 24 bits.
void PutSectionHeader(Bytes &Data, size_t Offset, uint32_t Size, uint8_t Type) {
  PutLe(Data, Offset, Size, 3);
  Data[Offset + 3] = Type;
}

// One instance handles one volume at one nesting level. Build sets mVolume, mRunAddress and
// mErase, which the later steps read. NeededAlignment also runs on nested instances that never see
// Build, so it and AnchorAlignment may use only their arguments and the members set by the
// constructor.
class VolumeBuilder {
 public:
  VolumeBuilder(const FvDescription &Description, std::string &Error, unsigned Depth)
      : mDescription(Description), mError(Error), mDepth(Depth) {}

  // Alignment the volume needs at run time: its own and that of every file in it.
  bool NeededAlignment(const FvVolumeSpec &Volume, uint64_t &Alignment) {
    // Depths 0 to 8 pass. A volume that contains itself, directly or through others, reaches depth
    // 9 and ends here instead of recursing forever. Build calls this method before it places
    // anything, so such a volume is refused before any nested build starts.
    if (mDepth > kMaxNesting) {
      return Fail(Volume.Origin,
                  "volumes nested deeper than " + std::to_string(kMaxNesting) + " (does a volume contain itself?)");
    }
    Alignment = std::max<uint64_t>(Volume.Alignment, 8);
    for (const FvFileSpec &File : Volume.Files) {
      uint64_t Anchor = 0;
      if (!AnchorAlignment(File, Anchor)) {
        return false;
      }
      Alignment = std::max(Alignment, std::max(Anchor, File.Alignment));
    }
    return true;
  }

  // The order matters: the checks come first because later steps rely on them, the extension
  // header's pad file must be the first file because WriteHeaders finds it at a fixed offset, and
  // the apriori file precedes the described ones. Without a run address the volume can still be
  // built, as long as no image in it has to run in place.
  bool Build(const FvVolumeSpec &Volume, std::optional<uint64_t> RunAddress, FvBuildResult &Out) {
    mVolume = &Volume;
    mRunAddress = RunAddress;
    mErase = Volume.ErasePolarity ? 0xFF : 0x00;
    uint64_t Alignment;
    if (!NeededAlignment(Volume, Alignment) || !CheckNames()) {
      return false;
    }
    // Files are aligned relative to the volume start, so their run-time alignment holds only if
    // the volume start is a multiple of the strictest one.
    if (RunAddress && *RunAddress % Alignment != 0) {
      return Fail(Volume.Origin, "volume " + Volume.Name + " runs at " + Hex(*RunAddress) +
                                     ", which does not meet the alignment " + Hex(Alignment) + " its files need");
    }
    Bytes &Image = Out.Image;
    Image.assign(kVolumeHeaderLength, 0);
    // Leading pad file holding the extension header; its used-size entry is filled in below.
    AppendFile(Image, kPadName, EFI_FV_FILETYPE_FFS_PAD, 0, Bytes(kExtHeaderSize, 0));
    if (Volume.HasApriori && !AppendApriori(Image, Out.Map)) {
      return false;
    }
    for (const FvFileSpec &File : Volume.Files) {
      if (!AppendSpecFile(Image, File, Out.Map)) {
        return false;
      }
    }
    uint64_t Used = AlignUp(Image.size(), 8);
    // A size of 0 means as small as possible: with 0x1000-byte blocks, 0x2340 used bytes give a
    // volume of 0x3000.
    uint64_t Length = Volume.Size != 0 ? Volume.Size : AlignUp(Used, Volume.BlockSize);
    if (Used > Length) {
      return Fail(Volume.Origin, "the files do not fit in volume " + Volume.Name + ": they need " + Hex(Used) +
                                     " bytes, the volume has " + Hex(Length));
    }
    if (Length % Volume.BlockSize != 0 || Length > 0xFFFFFFFFULL) {
      return Fail(Volume.Origin, "volume size " + Hex(Length) + " is not a multiple of the block size " +
                                     Hex(Volume.BlockSize) + " below 4G");
    }
    // The free space must read as erased flash, hence the fill with the erase value.
    Image.resize(Length, mErase);
    WriteHeaders(Image, Length, Used, Alignment);
    // Entries of this volume still have an empty name. Those of nested volumes were named by the
    // inner Build and must keep that name.
    for (FvMapEntry &Entry : Out.Map) {
      if (Entry.Volume.empty()) {
        Entry.Volume = Volume.Name;
      }
    }
    return true;
  }

 private:
  bool Fail(const std::string &Origin, const std::string &Message) {
    mError = Origin + ": " + Message;
    return false;
  }

  // Yields the alignment the main payload needs relative to its run address, or 0 when there is
  // none to honour: raw and freeform files, and images that do not run in place. A nested volume
  // is measured recursively one level deeper, without being built.
  bool AnchorAlignment(const FvFileSpec &File, uint64_t &Alignment) {
    Alignment = 0;
    if (IsImageKind(File.Kind) && File.RunsInPlace()) {
      PeImageInfo Info;
      std::string PeError;
      if (!ReadPeImage(File.Content, Info, PeError)) {
        return Fail(File.Origin, File.Path + ": " + PeError);
      }
      Alignment = Info.SectionAlignment;
    } else if (File.Kind == FvFileKind::FvImage) {
      if (!File.NestedVolume.empty()) {
        const FvVolumeSpec *Inner = mDescription.FindVolume(File.NestedVolume);
        if (Inner == nullptr) {
          return Fail(File.Origin, "no volume named " + File.NestedVolume);
        }
        VolumeBuilder Nested(mDescription, mError, mDepth + 1);
        return Nested.NeededAlignment(*Inner, Alignment);
      }
      EFI_FIRMWARE_VOLUME_HEADER Header;
      if (File.Content.size() < kVolumeHeaderLength ||
          FvReadVolumeHeader(File.Content.data(), File.Content.size(), &Header) != EFI_SUCCESS) {
        return Fail(File.Origin, "the fv-image file does not start with a volume header");
      }
      const uint32_t Attributes = Header.Attributes;
      // The attribute field holds the exponent, so 12 means 1 << 12 = 4K. A weakly aligned volume
      // may be placed without regard to that field, and 8 is the floor in both cases.
      Alignment = (Attributes & EFI_FVB2_WEAK_ALIGNMENT) != 0
                      ? 8
                      : std::max<uint64_t>(8, 1ULL << ((Attributes & EFI_FVB2_ALIGNMENT) >> EFI_FVB2_ALIGNMENT_SHIFT));
    }
    return true;
  }

  // Refuses descriptions that AppendSpecFile could not lay out. That method ignores the result of
  // FfsAlignmentBits because the alignment was accepted here. The apriori file's GUID is entered
  // first, so a described file that reuses it counts as a duplicate.
  bool CheckNames() {
    std::set<std::string> Seen;
    if (mVolume->HasApriori) {
      Seen.insert(FormatGuid(gPeiAprioriFileGuid));
    }
    for (const FvFileSpec &File : mVolume->Files) {
      if (!Seen.insert(FormatGuid(File.Name)).second) {
        return Fail(File.Origin, "duplicate file GUID " + FormatGuid(File.Name) + " in volume " + mVolume->Name);
      }
      if (File.Alignment != 0) {
        uint8_t Bits;
        if (!FfsAlignmentBits(File.Alignment, Bits)) {
          return Fail(File.Origin, "alignment " + Hex(File.Alignment) +
                                       " cannot be met: files align to 1, 16, 128, 512, 1K, 4K, 32K, 64K or 128K..16M");
        }
      }
      if (File.HasDepex && (File.Kind == FvFileKind::Application || File.Kind == FvFileKind::Raw ||
                            File.Kind == FvFileKind::Freeform || File.Kind == FvFileKind::PeiCore)) {
        return Fail(File.Origin,
                    std::string("a file of type ") + KindWord(File.Kind) + " takes no dependency expression");
      }
      if (File.Kind == FvFileKind::Raw && (!File.Ui.empty() || !File.RawSections.empty())) {
        return Fail(File.Origin, "a raw file holds data only, no sections");
      }
      if (File.InPlace && !IsImageKind(File.Kind)) {
        return Fail(File.Origin, "in-place applies to image files only");
      }
    }
    for (size_t Index = 0; Index < mVolume->Apriori.size(); Index++) {
      const EFI_GUID &Name = mVolume->Apriori[Index];
      const FvFileSpec *Listed = nullptr;
      for (const FvFileSpec &File : mVolume->Files) {
        if (SameGuid(File.Name, Name)) {
          Listed = &File;
        }
      }
      if (Listed == nullptr || (Listed->Kind != FvFileKind::Peim && Listed->Kind != FvFileKind::FvImage)) {
        return Fail(mVolume->Origin, "apriori names " + FormatGuid(Name) +
                                         ", which is no PEIM or fv-image file of volume " + mVolume->Name);
      }
      // Compares with the entries already accepted, so the second mention of a GUID is the one
      // refused.
      for (size_t Earlier = 0; Earlier < Index; Earlier++) {
        if (SameGuid(mVolume->Apriori[Earlier], Name)) {
          return Fail(mVolume->Origin, "apriori names " + FormatGuid(Name) + " twice");
        }
      }
    }
    return true;
  }

  // Appends a complete FFS file at the end of Image (8-byte aligned) and returns its offset.
  uint64_t AppendFile(Bytes &Image, const uint8_t *Name, uint8_t Type, uint8_t Attributes, const Bytes &Data) {
    Image.resize(AlignUp(Image.size(), 8), mErase);
    uint64_t Offset = Image.size();
    const bool Checksummed = (Attributes & FFS_ATTRIB_CHECKSUM) != 0;
    Bytes Header(kFileHeaderSize, 0);
    std::copy(Name, Name + 16, Header.begin());
    Header[0x12] = Type;
    Header[0x13] = Attributes;
    PutLe(Header, 0x14, kFileHeaderSize + Data.size(), 3);
    // The header checksum is taken while both checksum bytes and the state byte are still zero,
    // and makes the header sum to 0 modulo 256 under that condition: a sum of 0x30 stores 0xD0.
    // Setting the state or the data checksum earlier would spoil it.
    uint8_t Sum = 0;
    for (uint8_t Byte : Header) {
      Sum = uint8_t(Sum + Byte);
    }
    Header[0x10] = uint8_t(-Sum);
    uint8_t DataSum = 0;
    for (uint8_t Byte : Data) {
      DataSum = uint8_t(DataSum + Byte);
    }
    Header[0x11] = Checksummed ? uint8_t(-DataSum) : FFS_FIXED_CHECKSUM;
    const uint8_t State = EFI_FILE_HEADER_CONSTRUCTION | EFI_FILE_HEADER_VALID | EFI_FILE_DATA_VALID;
    // State bits count as set when they differ from the erased value. The three bits 0x07 are
    // therefore stored as 0xF8 in a volume that erases to ones, and as 0x07 in one that erases to
    // zeros.
    Header[0x17] = mVolume->ErasePolarity ? uint8_t(~State) : State;
    Image.insert(Image.end(), Header.begin(), Header.end());
    Image.insert(Image.end(), Data.begin(), Data.end());
    return Offset;
  }

  // Gap includes the pad file's own header and must be at least 24 bytes; at exactly 24 the file
  // has no data. A smaller gap would wrap the unsigned subtraction.
  void AppendPadFile(Bytes &Image, uint64_t Gap) {
    AppendFile(Image, kPadName, EFI_FV_FILETYPE_FFS_PAD, 0, Bytes(Gap - kFileHeaderSize, mErase));
  }

  // The file holds one raw section with the GUIDs packed in listed order: two names make 4 + 2 *
  // 16 = 36 bytes.
  bool AppendApriori(Bytes &Image, std::vector<FvMapEntry> &Map) {
    Bytes Data(4 + 16 * mVolume->Apriori.size(), 0);
    PutSectionHeader(Data, 0, uint32_t(Data.size()), EFI_SECTION_RAW);
    for (size_t Index = 0; Index < mVolume->Apriori.size(); Index++) {
      PutGuid(Data, 4 + 16 * Index, mVolume->Apriori[Index]);
    }
    Bytes Name(16);
    PutGuid(Name, 0, gPeiAprioriFileGuid);
    uint64_t Offset = AppendFile(Image, Name.data(), EFI_FV_FILETYPE_FREEFORM, FFS_ATTRIB_CHECKSUM, Data);
    Map.push_back({"", "apriori", gPeiAprioriFileGuid, EFI_FV_FILETYPE_FREEFORM, Offset, Image.size() - Offset});
    return true;
  }

  bool AppendSection(const FvFileSpec &File, Bytes &Data, uint8_t Type, const Bytes &Payload) {
    // Sections start on 4-byte boundaries within the file data. The filler is zero and is not
    // counted in the size of the section before it.
    Data.resize(AlignUp(Data.size(), 4), 0);
    uint64_t Size = 4 + Payload.size();
    if (Size >= MAX_SECTION_SIZE) {
      return Fail(File.Origin, "section of " + Hex(Size) + " bytes does not fit a 24-bit section size");
    }
    size_t Offset = Data.size();
    Data.resize(Offset + 4);
    PutSectionHeader(Data, Offset, uint32_t(Size), Type);
    Data.insert(Data.end(), Payload.begin(), Payload.end());
    return true;
  }

  // Pad section of exactly Size bytes: the user-interface name padded with NULs when it fits,
  // else a freeform-subtype section.
  void AppendPadSection(const FvFileSpec &File, Bytes &Data, uint64_t Size, bool UseUi) {
    size_t Offset = Data.size();
    Data.resize(Offset + Size, 0);
    PutSectionHeader(Data, Offset, uint32_t(Size),
                     UseUi ? EFI_SECTION_USER_INTERFACE : EFI_SECTION_FREEFORM_SUBTYPE_GUID);
    if (UseUi) {
      // The name carries no terminator of its own. The caller asks for this form only when Size
      // has room for one, and the zero fill above provides it.
      Bytes Name = Utf16(File.Ui);
      std::copy(Name.begin(), Name.end(), Data.begin() + Offset + 4);
    } else {
      PutGuid(Data, Offset + 4, kPadSectionGuid);
    }
  }

  // Address is where the nested volume's first byte will run. A volume with a base of its own is
  // accepted only if it lands exactly there, and an unknown address counts as a mismatch.
  // FindVolume is used unchecked because NeededAlignment has already refused unknown names.
  bool NestedImage(const FvFileSpec &File, std::optional<uint64_t> Address, FvBuildResult &Nested) {
    if (File.NestedVolume.empty()) {
      Nested.Image = File.Content;
      return true;
    }
    const FvVolumeSpec &Inner = *mDescription.FindVolume(File.NestedVolume);
    if (Inner.Base && (!Address || *Address != *Inner.Base)) {
      return Fail(File.Origin, "volume " + Inner.Name + " has base " + Hex(*Inner.Base) + " but lies inside volume " +
                                   mVolume->Name +
                                   (Address ? " at " + Hex(*Address) : std::string(", which has no run address")));
    }
    VolumeBuilder Builder(mDescription, mError, mDepth + 1);
    return Builder.Build(Inner, Address, Nested);
  }

  // The anchor section (PE32 or FV image) carries the file's payload at its alignment.
  bool AppendSpecFile(Bytes &Image, const FvFileSpec &File, std::vector<FvMapEntry> &Map) {
    // A module that runs in place writes its own data (globals, the image-base field), so a data
    // checksum over it would stop matching once it has run: such files carry the fixed value.
    uint8_t Attributes = (IsImageKind(File.Kind) && File.RunsInPlace()) ? 0 : FFS_ATTRIB_CHECKSUM;
    uint64_t FileAlignment = std::max<uint64_t>(File.Alignment, 8);
    if (File.Alignment != 0) {
      uint8_t Bits = 0;
      FfsAlignmentBits(File.Alignment, Bits);
      // Only the alignment asked for in the description is recorded in the attributes. What the
      // payload needs beyond it is met by a pad section inside the file.
      Attributes |= Bits;
    }
    // Place the file: its data (behind the 24-byte header) on the requested alignment, any
    // gap taken by a pad file.
    uint64_t Start = AlignUp(Image.size(), 8);
    // With Start at 0x80 and a file alignment of 16, the data would begin at 0x98, so it moves to
    // 0xA0 and the header to 0x88. That gap of 8 cannot hold a pad file's 24-byte header, so the
    // loop steps on to 0x98: the gap is now 24 and the data begins at 0xB0.
    uint64_t Offset = AlignUp(Start + kFileHeaderSize, FileAlignment) - kFileHeaderSize;
    while (Offset != Start && Offset - Start < kFileHeaderSize) {
      Offset += FileAlignment;
    }
    if (Offset != Start) {
      Image.resize(Start, mErase);
      AppendPadFile(Image, Offset - Start);
    }
    const uint64_t DataStart = Offset + kFileHeaderSize;

    uint64_t Anchor = 0;
    if (!AnchorAlignment(File, Anchor)) {
      return false;
    }
    Bytes Data;
    bool UiWritten = false;
    std::string Label = File.Ui.empty() ? KindWord(File.Kind) : File.Ui;
    std::vector<FvMapEntry> NestedMap;
    if (File.Kind == FvFileKind::Raw) {
      Data = File.Content;
    } else if (IsImageKind(File.Kind) || File.Kind == FvFileKind::FvImage) {
      const bool IsImage = IsImageKind(File.Kind);
      uint64_t Alignment = std::max<uint64_t>(Anchor, 4);
      // The payload starts behind its own 4-byte section header, and that address is what gets
      // aligned. With DataStart 0x98 and alignment 32, 0x9C is 28 past a boundary, so Pad is 4.
      // That is too small for a section, and one more step gives 36: the payload then starts at
      // 0x98 + 36 + 4 = 0xC0.
      uint64_t Pad = (Alignment - (DataStart + 4) % Alignment) % Alignment;
      const uint64_t UiSize = 4 + 2 * (File.Ui.size() + 1);
      // The smallest pad section is either the name with its terminator or the 20 bytes of a
      // header and a GUID, whichever is less. A four-letter name needs 4 + 2 * 5 = 14 bytes.
      while (Pad != 0 && Pad < std::min<uint64_t>(File.Ui.empty() ? 20 : UiSize, 20)) {
        Pad += Alignment;
      }
      if (Pad != 0) {
        bool UseUi = !File.Ui.empty() && Pad >= UiSize;
        AppendPadSection(File, Data, Pad, UseUi);
        UiWritten = UseUi;
      }
      // Matches where AppendSection will put the payload only while Data.size() is a multiple of
      // 4; otherwise the filler added there would shift it away from the address computed here.
      const uint64_t PayloadOffset = DataStart + Data.size() + 4;
      std::optional<uint64_t> PayloadAddress;
      if (mRunAddress) {
        PayloadAddress = *mRunAddress + PayloadOffset;
      }
      Bytes Payload;
      if (IsImage && File.RunsInPlace()) {
        // The image has to be prepared for one exact address, so an unknown address is an error
        // and not a reason to store the image as it is.
        if (!PayloadAddress) {
          return Fail(File.Origin, "image runs in place, but volume " + mVolume->Name +
                                       " has no run address (give it a base or place it in a flash image)");
        }
        std::string PeError;
        if (!MakeInPlaceImage(File.Content, *PayloadAddress, Payload, PeError)) {
          return Fail(File.Origin, File.Path + ": " + PeError);
        }
      } else if (IsImage) {
        // Read only to refuse a file that is no usable PE image; the content is stored unchanged.
        PeImageInfo Info;
        std::string PeError;
        if (!ReadPeImage(File.Content, Info, PeError)) {
          return Fail(File.Origin, File.Path + ": " + PeError);
        }
        Payload = File.Content;
      } else {
        FvBuildResult Nested;
        if (!NestedImage(File, PayloadAddress, Nested)) {
          return false;
        }
        Payload = std::move(Nested.Image);
        for (FvMapEntry &Entry : Nested.Map) {
          // Nested offsets count from the inner volume's start. Adding the payload offset makes
          // them count from this volume, and each outer level repeats the step.
          Entry.Offset += PayloadOffset;
          NestedMap.push_back(Entry);
        }
      }
      if (!AppendSection(File, Data, IsImage ? EFI_SECTION_PE32 : EFI_SECTION_FIRMWARE_VOLUME_IMAGE, Payload)) {
        return false;
      }
    }
    if (File.HasDepex) {
      // An fv-image file may carry a dependency expression too, and it gets the PEI type here.
      uint8_t Type = File.Kind == FvFileKind::DxeDriver ? EFI_SECTION_DXE_DEPEX : EFI_SECTION_PEI_DEPEX;
      if (!AppendSection(File, Data, Type, File.Depex)) {
        return false;
      }
    }
    // Skipped when the name already served as the pad section in front of the payload, so that a
    // file has one user-interface section at most.
    if (!File.Ui.empty() && !UiWritten && File.Kind != FvFileKind::Raw) {
      Bytes Name = Utf16(File.Ui);
      AppendLe(Name, 0, 2);
      if (!AppendSection(File, Data, EFI_SECTION_USER_INTERFACE, Name)) {
        return false;
      }
    }
    for (const Bytes &Raw : File.RawSections) {
      if (!AppendSection(File, Data, EFI_SECTION_RAW, Raw)) {
        return false;
      }
    }
    if (kFileHeaderSize + Data.size() >= MAX_FFS_SIZE) {
      return Fail(File.Origin,
                  "file of " + Hex(kFileHeaderSize + Data.size()) + " bytes does not fit a 24-bit file size");
    }
    Bytes Name(16);
    PutGuid(Name, 0, File.Name);
    uint64_t Placed = AppendFile(Image, Name.data(), FileType(File.Kind), Attributes, Data);
    // Payloads were prepared for addresses derived from Offset, so a file that landed elsewhere
    // would hold images and volumes made for the wrong place.
    if (Placed != Offset) {
      return Fail(File.Origin, "internal layout error");
    }
    // The file goes in ahead of its nested entries, so the map lists a container before its
    // contents.
    Map.push_back({"", Label, File.Name, FileType(File.Kind), Offset, Image.size() - Offset});
    Map.insert(Map.end(), NestedMap.begin(), NestedMap.end());
    return true;
  }

  // Runs after the image has its final length. Used and Length fit their 32-bit fields because
  // Build has limited the length to below 4G.
  void WriteHeaders(Bytes &Image, uint64_t Length, uint64_t Used, uint64_t Alignment) {
    // Extension header inside the leading pad file.
    const uint32_t ExtOffset = kVolumeHeaderLength + kFileHeaderSize;
    PutGuid(Image, ExtOffset, mVolume->FvName);
    PutLe(Image, ExtOffset + 16, kExtHeaderSize, 4);
    PutLe(Image, ExtOffset + 20, sizeof(EFI_FIRMWARE_VOLUME_EXT_ENTRY_USED_SIZE_TYPE), 2);
    PutLe(Image, ExtOffset + 22, EFI_FV_EXT_TYPE_USED_SIZE_TYPE, 2);
    PutLe(Image, ExtOffset + 24, Used, 4);
    // The pad file carries no data checksum (0xAA), so its header checksum stays valid.

    uint32_t Attributes = kDefaultAttributes | mVolume->ExtraAttributes |
                          uint32_t(Log2(Alignment)) << EFI_FVB2_ALIGNMENT_SHIFT |
                          (mVolume->ErasePolarity ? EFI_FVB2_ERASE_POLARITY : 0);
    // Clears the whole header, including the checksum field and the terminating block-map entry,
    // so that what is not written below is zero.
    std::fill(Image.begin(), Image.begin() + kVolumeHeaderLength, 0);
    PutGuid(Image, 0x10, gEfiFirmwareFileSystem2Guid);
    PutLe(Image, 0x20, Length, 8);
    PutLe(Image, 0x28, EFI_FVH_SIGNATURE, 4);
    PutLe(Image, 0x2C, Attributes, 4);
    PutLe(Image, 0x30, kVolumeHeaderLength, 2);
    PutLe(Image, 0x34, ExtOffset, 2);
    Image[0x37] = EFI_FVH_REVISION;
    PutLe(Image, 0x38, Length / mVolume->BlockSize, 4);
    PutLe(Image, 0x3C, mVolume->BlockSize, 4);
    // Must be the last write to the header: the field is still zero while the 16-bit sum is taken,
    // and the stored negative brings the total to 0. Any header change after this line breaks it.
    PutLe(Image, 0x32, uint16_t(-FvHeaderSum(Image.data(), kVolumeHeaderLength)), 2);
  }

  const FvDescription &mDescription;
  // Shared by reference with nested builders, so a failure deep inside reaches the outermost
  // caller unchanged.
  std::string &mError;
  unsigned mDepth;
  const FvVolumeSpec *mVolume = nullptr;
  // Address of the volume's first byte at run time; empty when unknown.
  std::optional<uint64_t> mRunAddress;
  // Value of an erased byte in this volume. A nested volume sets its own from its own polarity.
  uint8_t mErase = 0xFF;
};

// Requires Description.Flash to be set. Items are placed in listed order into an image of 0xFF
// bytes, so gaps between them read as erased flash.
bool BuildFlash(const FvDescription &Description, FvBuildResult &Out, std::string &Error) {
  const FlashSpec &Flash = *Description.Flash;
  if (Flash.Size != 0x200000 && Flash.Size != 0x400000 && Flash.Size != 0x800000) {
    Error = Flash.Origin + ": a flash image is 2M, 4M or 8M, not " + Hex(Flash.Size);
    return false;
  }
  // The flash ends at 4G: a 2M image starts at 0xFFE00000, and a volume at offset 0x1000 in it
  // runs at 0xFFE01000.
  const uint64_t FlashBase = 0x100000000ULL - Flash.Size;
  Out.Image.assign(Flash.Size, 0xFF);
  std::vector<std::pair<uint64_t, uint64_t>> Used;  // [start, end) of placed items
  for (const FlashItem &Item : Flash.Items) {
    FvBuildResult Part;
    uint64_t Offset = Item.Offset;
    if (!Item.Volume.empty()) {
      if (Description.FindVolume(Item.Volume) == nullptr) {
        Error = Item.Origin + ": no volume named " + Item.Volume;
        return false;
      }
      if (Offset % 0x1000 != 0) {
        Error = Item.Origin + ": volume offset " + Hex(Offset) + " is not a multiple of 4K";
        return false;
      }
      if (!BuildFvVolume(Description, Item.Volume, FlashBase + Offset, Part, Error)) {
        return false;
      }
    } else {
      Part.Image = Item.Data;
      if (Item.AtEnd) {
        if (Part.Image.size() > Flash.Size) {
          Error = Item.Origin + ": block of " + Hex(Part.Image.size()) + " bytes does not fit the flash image";
          return false;
        }
        // The block's last byte becomes the last byte of the flash: 16 bytes in a 2M image go to
        // 0x1FFFF0. The size test above keeps the subtraction from wrapping.
        Offset = Flash.Size - Part.Image.size();
      }
    }
    uint64_t End = Offset + Part.Image.size();
    // Offset is tested on its own as well, because a huge offset could wrap the sum and leave a
    // small End.
    if (Offset > Flash.Size || End > Flash.Size) {
      Error = Item.Origin + ": " + Hex(Part.Image.size()) + " bytes at " + Hex(Offset) +
              " do not fit in the flash image of " + Hex(Flash.Size);
      return false;
    }
    for (const auto &[UsedStart, UsedEnd] : Used) {
      // The ranges are half-open, so an item that starts exactly where another ends does not
      // overlap it.
      if (Offset < UsedEnd && UsedStart < End) {
        Error = Item.Origin + ": " + Hex(Offset) + ".." + Hex(End) + " overlaps an item placed before";
        return false;
      }
    }
    Used.emplace_back(Offset, End);
    std::copy(Part.Image.begin(), Part.Image.end(), Out.Image.begin() + Offset);
    for (FvMapEntry &Entry : Part.Map) {
      Entry.Offset += Offset;
      Out.Map.push_back(Entry);
    }
    if (Item.Volume.empty()) {
      Out.Map.push_back({"flash", "block", {}, 0, Offset, Part.Image.size()});
    }
  }
  return true;
}

}  // namespace

// The position in Table is the encoded value and the entry is the exponent: 4K = 1 << 12 is found
// at index 5. Powers of two that the format cannot express, such as 8 or 256, return false and
// leave AttributeBits untouched.
bool FfsAlignmentBits(uint64_t Alignment, uint8_t &AttributeBits) {
  static constexpr unsigned Table[] = {0, 4, 7, 9, 10, 12, 15, 16};
  if (!IsPowerOfTwo(Alignment)) {
    return false;
  }
  unsigned Shift = Log2(Alignment);
  for (unsigned Index = 0; Index < 8; Index++) {
    if (Table[Index] == Shift) {
      AttributeBits = uint8_t(Index << FFS_ATTRIB_DATA_ALIGNMENT_SHIFT);
      return true;
    }
  }
  // The larger alignments reuse the same three bits, counted from 128K, with an extra flag: 1M = 1
  // << 20 becomes 3 plus the flag.
  if (Shift >= 17 && Shift <= 24) {
    AttributeBits = uint8_t((Shift - 17) << FFS_ATTRIB_DATA_ALIGNMENT_SHIFT | FFS_ATTRIB_DATA_ALIGNMENT_2);
    return true;
  }
  return false;
}

// Clears Out first, so results of an earlier build do not mix in. A volume's own base stands in
// for a missing run address, and a different address from the caller is an error.
bool BuildFvVolume(const FvDescription &Description, const std::string &VolumeName, std::optional<uint64_t> RunAddress,
                   FvBuildResult &Out, std::string &Error) {
  Out = FvBuildResult();
  const FvVolumeSpec *Volume = Description.FindVolume(VolumeName);
  if (Volume == nullptr) {
    Error = "no volume named " + VolumeName;
    return false;
  }
  if (Volume->Base) {
    if (RunAddress && *RunAddress != *Volume->Base) {
      Error = Volume->Origin + ": volume " + VolumeName + " has base " + Hex(*Volume->Base) + " but is placed at " +
              Hex(*RunAddress);
      return false;
    }
    RunAddress = Volume->Base;
  }
  VolumeBuilder Builder(Description, Error, 0);
  return Builder.Build(*Volume, RunAddress, Out);
}

// An explicit volume name wins over the flash statement. With neither, the one volume that no file
// nests is built.
bool BuildFvOutput(const FvDescription &Description, const std::string &VolumeName, FvBuildResult &Out,
                   std::string &Error) {
  if (!VolumeName.empty()) {
    return BuildFvVolume(Description, VolumeName, std::nullopt, Out, Error);
  }
  if (Description.Flash) {
    return BuildFlash(Description, Out, Error);
  }
  std::vector<std::string> Outermost;
  for (const FvVolumeSpec &Volume : Description.Volumes) {
    bool Nested = false;
    for (const FvVolumeSpec &Other : Description.Volumes) {
      for (const FvFileSpec &File : Other.Files) {
        Nested = Nested || File.NestedVolume == Volume.Name;
      }
    }
    if (!Nested) {
      Outermost.push_back(Volume.Name);
    }
  }
  // Zero is possible as well as several: two volumes that contain each other leave no outermost
  // one.
  if (Outermost.size() != 1) {
    Error = "the description has " + std::to_string(Outermost.size()) +
            " outermost volumes; name the one to build (--volume) or add a flash statement";
    return false;
  }
  return BuildFvVolume(Description, Outermost[0], std::nullopt, Out, Error);
}

// Offsets count from the start of the image that was built, be it a volume or the whole flash, for
// nested files too.
std::string FormatFvMap(const std::vector<FvMapEntry> &Map) {
  std::ostringstream Text;
  Text << "# offset     size       type  GUID                                 volume: name\n";
  for (const FvMapEntry &Entry : Map) {
    Text << Hex(Entry.Offset, 8) << " " << Hex(Entry.Size, 8) << " " << Hex(Entry.Type, 2) << "  "
         << FormatGuid(Entry.Name) << " " << Entry.Volume << ": " << Entry.Label << "\n";
  }
  return Text.str();
}

}  // namespace kapu::tools
