// The "HII" entry of a laid-out image's resource tree: the image's HII package list.
#include "library/formats/FormatsLib.h"
#include "platform/host/loader/HostLoader.h"

namespace kapuhost {
namespace {

// Resource trees are type / name / language: three levels.
constexpr unsigned kMaxDepth = 3;

// A view of the resource section in a laid-out image. Directory and name offsets count from the
// start of the section, so Read bounds them by Section.Size, not by the image size.
struct ResourceTree {
  const uint8_t *Image;
  uint32_t SizeOfImage;
  PeRange Section;

  template <typename T>
  bool Read(uint64_t Offset, T &Out) const {
    return ReadRecordAt(Image + Section.Rva, Section.Size, Offset, &Out) == EFI_SUCCESS;
  }

  // A resource name is a 16-bit character count followed by that many UTF-16 units without a
  // terminator. Checking for a count of 3 first lets the second read fill Name exactly; the match
  // is case-sensitive.
  bool NameIsHii(uint32_t NameOffset) const {
    uint16_t Length = 0;
    if (!Read(NameOffset, Length) || Length != 3) {
      return false;
    }
    char16_t Name[3];
    if (!Read(NameOffset + 2, Name)) {
      return false;
    }
    return Name[0] == u'H' && Name[1] == u'I' && Name[2] == u'I';
  }
};

}  // namespace

bool FindHiiResource(const uint8_t *Image, uint32_t SizeOfImage, PeRange Resources, PeRange &Found,
                     std::string &Error) {
  // A false result with an empty Error means that the image has no HII resource; with a message it
  // means that the table is malformed.
  Error.clear();
  if (Resources.Size == 0) {
    return false;
  }
  // The sum is taken in 64 bits, since an Rva of 0xFFFFF000 plus a size of 0x2000 would wrap to a
  // small number in 32.
  if (static_cast<uint64_t>(Resources.Rva) + Resources.Size > SizeOfImage) {
    Error = "resource table lies outside the image";
    return false;
  }
  const ResourceTree Tree{Image, SizeOfImage, Resources};
  EFI_IMAGE_RESOURCE_DIRECTORY Root;
  if (!Tree.Read(0, Root)) {
    Error = "resource directory is truncated";
    return false;
  }
  // Top level: the named entry "HII"; below it, the first entry of each level down to the data.
  uint32_t Next = 0;
  bool HaveHii = false;
  for (unsigned Index = 0; Index < Root.NumberOfNamedEntries; Index++) {
    EFI_IMAGE_RESOURCE_DIRECTORY_ENTRY Entry;
    // Named entries directly follow the 16-byte directory and come before the id entries, 8 bytes
    // apiece, so entry 2 is read at offset 32.
    if (!Tree.Read(sizeof(Root) + Index * sizeof(Entry), Entry)) {
      Error = "resource directory entries are truncated";
      return false;
    }
    if ((Entry.Name & EFI_IMAGE_RESOURCE_HIGH_BIT) != 0 && Tree.NameIsHii(Entry.Name & ~EFI_IMAGE_RESOURCE_HIGH_BIT)) {
      Next = Entry.OffsetToData;
      HaveHii = true;
      break;
    }
  }
  if (!HaveHii) {
    return false;
  }
  // The high bit marks an offset to another directory. Depth 1 reads the name level and depth 2
  // the language level; a further directory is refused, which also ends the walk in a tree that
  // points back to itself.
  for (unsigned Depth = 1; (Next & EFI_IMAGE_RESOURCE_HIGH_BIT) != 0; Depth++) {
    EFI_IMAGE_RESOURCE_DIRECTORY Directory;
    EFI_IMAGE_RESOURCE_DIRECTORY_ENTRY Entry;
    const uint32_t DirectoryOffset = Next & ~EFI_IMAGE_RESOURCE_HIGH_BIT;
    if (Depth >= kMaxDepth || !Tree.Read(DirectoryOffset, Directory) ||
        Directory.NumberOfNamedEntries + Directory.NumberOfIdEntries == 0 ||
        !Tree.Read(uint64_t{DirectoryOffset} + sizeof(Directory), Entry)) {
      Error = "HII resource directory is malformed";
      return false;
    }
    Next = Entry.OffsetToData;
  }
  EFI_IMAGE_RESOURCE_DATA_ENTRY Data;
  // Unlike the offsets above, the data entry holds an address relative to the image, so it is
  // checked against SizeOfImage and may lie outside the resource section.
  if (!Tree.Read(Next, Data) || Data.Size == 0 || static_cast<uint64_t>(Data.OffsetToData) + Data.Size > SizeOfImage) {
    Error = "HII resource data lies outside the image";
    return false;
  }
  Found = {Data.OffsetToData, Data.Size};
  return true;
}

}  // namespace kapuhost
