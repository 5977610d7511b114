// The packer's description of volumes and flash images, and its parser.
//
// A description is a text file, one statement per line ('#' at the start of a word starts a
// comment, blank lines and indentation are ignored, ${NAME} is replaced by a --define value):
//
//   guid <NAME> <GUID>               a name usable wherever a GUID is expected
//   volume <NAME>                    starts a volume; the statements below belong to it
//     fv-name <GUID>                 the volume's name (extension header), required
//     block-size <n>                 default 4K
//     size <n>                       total length; default: the smallest multiple of the
//                                    block size that holds the files
//     erase-polarity 0|1             default 1 (free space reads 0xFF)
//     alignment <n>                  volume alignment, a power of two (raised as the files need)
//     attributes <n>                 FVB2 capability bits added to the defaults
//     base <address>                 run address (for in-place images outside a flash image)
//     apriori <GUID>...              modules the PEI dispatcher runs first, in this order
//     file <type> <GUID> [<path>]    type: pei-core, peim, dxe-driver, application (a PE32+
//                                    image), raw (data stored as is), freeform (sections
//                                    below only), fv-image (a volume file, or volume:<NAME>
//                                    for a volume of this description, placed and rebased)
//       ui "<text>"                  user-interface name
//       depex <postfix>              PUSH <guid> AND OR NOT TRUE FALSE END
//       requires <infix>             <guid> and not (<guid> or true)
//       before <GUID> | after <GUID> a DXE driver that runs just before or after that file's driver
//       align <n>                    alignment of the file data (1, 16, 128, 512, 1K, 4K ... 16M)
//       in-place yes|no              default yes for pei-core and peim
//       raw-section <path>           adds a RAW section holding the file's bytes
//   flash <size>                     the output is a flash image of 2M, 4M or 8M
//     place <volume> <offset>        a volume of this description at an offset
//     block <path> <offset>|end      a data block; 'end' puts it against the top of the flash
//
// Numbers are decimal or 0x-hexadecimal with optional K, M, G suffixes. Paths are relative
// to the description file's folder unless absolute. Quoted text takes \" and \\ escapes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/fv/Depex.h"

namespace kapu::tools {

enum class FvFileKind {
  PeiCore,
  Peim,
  DxeDriver,
  Application,
  Raw,
  Freeform,
  FvImage
};

struct FvFileSpec {
  std::string Origin;  // "file:line" of its statement, for messages
  FvFileKind Kind = FvFileKind::Raw;
  EFI_GUID Name = {};
  std::string Path;          // where Content came from, for messages
  Bytes Content;             // image, raw data or prebuilt volume
  std::string NestedVolume;  // fv-image built from a volume of the same description
  std::string Ui;
  bool HasDepex = false;
  Bytes Depex;
  uint64_t Alignment = 0;  // 0: none requested
  std::optional<bool> InPlace;
  std::vector<Bytes> RawSections;
  bool RunsInPlace() const { return InPlace.value_or(Kind == FvFileKind::PeiCore || Kind == FvFileKind::Peim); }
};

struct FvVolumeSpec {
  std::string Origin;
  std::string Name;
  bool HasFvName = false;
  EFI_GUID FvName = {};
  uint32_t BlockSize = 0x1000;
  uint64_t Size = 0;  // 0: as small as the files allow
  bool ErasePolarity = true;
  uint64_t Alignment = 8;
  uint32_t ExtraAttributes = 0;
  std::optional<uint64_t> Base;
  bool HasApriori = false;
  std::vector<EFI_GUID> Apriori;
  std::vector<FvFileSpec> Files;
};

struct FlashItem {
  std::string Origin;
  std::string Volume;  // a volume of the description, or empty for a data block
  Bytes Data;
  uint64_t Offset = 0;
  bool AtEnd = false;
};

struct FlashSpec {
  std::string Origin;
  uint64_t Size = 0;
  std::vector<FlashItem> Items;
};

struct FvDescription {
  std::vector<FvVolumeSpec> Volumes;
  std::optional<FlashSpec> Flash;
  const FvVolumeSpec *FindVolume(const std::string &Name) const;
};

using Defines = std::map<std::string, std::string>;

// Parses Text (read from SourceName; relative paths resolve against BaseFolder) and loads the
// files it names. Errors read "SourceName:line: message".
bool ParseFvDescription(const std::string &Text, const std::string &SourceName, const std::string &BaseFolder,
                        const Defines &Values, FvDescription &Out, std::string &Error);
bool LoadFvDescription(const std::string &Path, const Defines &Values, FvDescription &Out, std::string &Error);

}  // namespace kapu::tools
