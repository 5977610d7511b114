// Finding a section of a firmware file the way ReadSection and the dispatcher need it: depth
// first through the encapsulations, a compressed section expanded (UEFI compression) and walked
// like the file itself, a GUID-defined one opened when it needs no processing. kapu-host has no
// GUIDed section extraction protocol, so a section that needs one is passed over and remembered:
// when nothing else matches, the search answers EFI_PROTOCOL_ERROR, as the firmware volume 2
// protocol does when the section may be inside it.
#include <cstring>

#include "Pi/PiFirmwareFile.h"
#include "library/formats/FormatsLib.h"
#include "platform/host/fv/FvVolumes.h"
#include "platform/host/services/decompress/UefiDecompress.h"

namespace kapuhost::fv {
namespace {

// Encapsulations deeper than this are refused as corrupt, and expansions larger than this (all of
// one search together) as more than kapu-host gives one read.
constexpr unsigned kMaxDepth = 16;
constexpr UINT64 kMaxExpandedBytes = 64u << 20;

struct SEARCH {
  EFI_SECTION_TYPE Type = EFI_SECTION_ALL;
  UINTN Instance = 0;
  bool PassedOverGuided = false;
  UINT64 ExpandedBytes = 0;
  std::vector<uint8_t> Found;
};

EFI_STATUS Walk(const uint8_t *Area, UINT64 Size, SEARCH &Search, unsigned Depth);

// The sections a compression section holds, expanded into Out.
EFI_STATUS Expand(const uint8_t *Area, const FFS_SECTION_ENTRY &Entry, SEARCH &Search, std::vector<uint8_t> &Out) {
  FFS_COMPRESSION_SECTION_FIELDS Fields;
  if (FfsReadCompressionSection(Area, &Entry, &Fields) != EFI_SUCCESS) {
    return EFI_VOLUME_CORRUPTED;
  }
  const uint8_t *Stream = Area + Entry.Data.Offset + sizeof Fields;
  const UINT64 StreamSize = Entry.Data.Size - sizeof Fields;
  if (Fields.CompressionType == EFI_NOT_COMPRESSED) {  // the sections follow as they are
    Out.assign(Stream, Stream + StreamSize);
    return EFI_SUCCESS;
  }
  if (Fields.CompressionType != EFI_STANDARD_COMPRESSION || StreamSize > UINT32_MAX) {
    return EFI_VOLUME_CORRUPTED;
  }
  UINT32 Expanded = 0, ScratchSize = 0;
  if (decompress::GetInfo(Stream, static_cast<UINT32>(StreamSize), &Expanded, &ScratchSize) != EFI_SUCCESS ||
      Expanded != Fields.UncompressedLength) {
    return EFI_VOLUME_CORRUPTED;
  }
  if (Expanded > kMaxExpandedBytes - Search.ExpandedBytes) {
    return EFI_OUT_OF_RESOURCES;
  }
  Search.ExpandedBytes += Expanded;
  Out.assign(Expanded, 0);
  std::vector<uint8_t> Scratch(ScratchSize);
  if (decompress::Decompress(Stream, static_cast<UINT32>(StreamSize), Out.data(), Expanded, Scratch.data(),
                             ScratchSize) != EFI_SUCCESS) {
    return EFI_VOLUME_CORRUPTED;
  }
  return EFI_SUCCESS;
}

// What an encapsulation holds, searched in turn; EFI_NOT_FOUND to go on with the next section.
EFI_STATUS Open(const uint8_t *Area, const FFS_SECTION_ENTRY &Entry, SEARCH &Search, unsigned Depth) {
  if (Entry.Type == EFI_SECTION_COMPRESSION) {
    std::vector<uint8_t> Inner;
    if (EFI_STATUS Status = Expand(Area, Entry, Search, Inner); EFI_ERROR(Status)) {
      return Status;
    }
    return Walk(Inner.data(), Inner.size(), Search, Depth + 1);
  }
  if (Entry.Type == EFI_SECTION_GUID_DEFINED) {
    FFS_GUIDED_SECTION_FIELDS Fields;
    if (FfsReadGuidedSection(Area, &Entry, &Fields) != EFI_SUCCESS ||
        Fields.DataOffset < Entry.HeaderSize + sizeof Fields || Fields.DataOffset > Entry.Size) {
      return EFI_VOLUME_CORRUPTED;
    }
    if ((Fields.Attributes & EFI_GUIDED_SECTION_PROCESSING_REQUIRED) != 0) {
      Search.PassedOverGuided = true;
      return EFI_NOT_FOUND;
    }
    return Walk(Area + Entry.Offset + Fields.DataOffset, Entry.Size - Fields.DataOffset, Search, Depth + 1);
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS Walk(const uint8_t *Area, UINT64 Size, SEARCH &Search, unsigned Depth) {
  if (Depth > kMaxDepth) {
    return EFI_VOLUME_CORRUPTED;
  }
  FFS_SECTION_ENTRY Entry;
  for (UINT64 Offset = 0;; Offset = FfsNextSectionOffset(&Entry)) {
    const EFI_STATUS Read = FfsReadSection(Area, Size, Offset, &Entry);
    if (Read == EFI_NOT_FOUND) {
      return EFI_NOT_FOUND;
    }
    if (Read != EFI_SUCCESS) {
      return EFI_VOLUME_CORRUPTED;
    }
    if (Search.Type == EFI_SECTION_ALL || Entry.Type == Search.Type) {
      if (Search.Instance == 0) {
        Search.Found.assign(Area + Entry.Data.Offset, Area + Entry.Data.Offset + Entry.Data.Size);
        return EFI_SUCCESS;
      }
      Search.Instance--;
    }
    if (EFI_STATUS Status = Open(Area, Entry, Search, Depth); Status != EFI_NOT_FOUND) {
      return Status;
    }
  }
}

}  // namespace

EFI_STATUS ReadFileSection(const SERVED_VOLUME &Volume, const kapu::tools::FvFile &File, EFI_SECTION_TYPE Type,
                           UINTN Instance, std::vector<uint8_t> &Data) {
  SEARCH Search;
  Search.Type = Type;
  Search.Instance = Instance;
  EFI_STATUS Status = Walk(Volume.Bytes.data() + File.DataOffset(), File.Size - File.HeaderSize, Search, 0);
  if (Status == EFI_SUCCESS) {
    Data = std::move(Search.Found);
  } else if (Status == EFI_NOT_FOUND && Search.PassedOverGuided) {
    Status = EFI_PROTOCOL_ERROR;
  }
  return Status;
}

}  // namespace kapuhost::fv
