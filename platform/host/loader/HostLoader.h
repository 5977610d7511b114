// kapu-host images: the PE32+ loader and the image boot services.
//
//   kapuhost::PeImageInfo Info;  std::string Error;
//   if (kapuhost::ParsePeHeaders(Bytes.data(), Bytes.size(), Info, Error) != kapuhost::PeVerdict::Valid) {
//     ... Error says why ...
//   }
//
//   kapuhost::ImageServicesInstall(SystemTable);   // stores LoadImage/StartImage/Exit/UnloadImage into BS
//   gBS->LoadImage(FALSE, kapuhost::PlatformImageHandle(), Path, Buffer, Size, &Image);
//   gBS->StartImage(Image, &ExitDataSize, &ExitData);
//
// LoadImage takes an image's memory from AllocatePages, with the image's code type, so loaded
// images appear in GetMemoryMap; UnloadImage gives it back. Images run on their own mmap'd stack
// (with a guard page below it), with the UEFI x64 calling convention; Exit unwinds back into the
// StartImage that started the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Uefi/Uefi.h"

namespace kapuhost {

// ---- PE32+ headers (no memory is touched beyond Data[0..Size)) ----

struct PeSection {
  std::string Name;
  uint32_t VirtualAddress = 0;
  uint32_t VirtualSize = 0;  // bytes mapped (the raw size when the header says 0)
  uint32_t RawOffset = 0;
  uint32_t RawSize = 0;  // bytes copied from the file (never more than VirtualSize)
  uint32_t Characteristics = 0;
};

struct PeRange {
  uint32_t Rva = 0;
  uint32_t Size = 0;
};

struct PeImageInfo {
  uint16_t Machine = 0;
  uint16_t Subsystem = 0;
  uint16_t FileCharacteristics = 0;
  uint64_t PreferredBase = 0;
  uint32_t SizeOfImage = 0;
  uint32_t SizeOfHeaders = 0;
  uint32_t SectionAlignment = 0;
  uint32_t EntryRva = 0;
  std::vector<PeSection> Sections;
  PeRange Relocations;
  PeRange Resources;
};

enum class PeVerdict {
  Valid,
  Corrupt,      // headers inconsistent or out of bounds
  Unsupported,  // well formed, but not an image kapu-host runs (machine, PE32, imports)
};

// Checks every header field the loader uses against the file size and the image size.
// Anything but Valid comes with a one-line reason in Error.
PeVerdict ParsePeHeaders(const uint8_t *Data, size_t Size, PeImageInfo &Info, std::string &Error);

// Applies the base-relocation blocks in Image[Relocations] (an image laid out in memory, SizeOfImage
// bytes) for a load Delta bytes away from the preferred base. Every block and target is bounds-checked.
bool ApplyBaseRelocations(uint8_t *Image, uint32_t SizeOfImage, PeRange Relocations, uint64_t Delta,
                          std::string &Error);

// Finds the data of the "HII" resource (the image's HII package list) in a laid-out image.
// Returns false when there is none; Error is set only when the resource tree is malformed.
bool FindHiiResource(const uint8_t *Image, uint32_t SizeOfImage, PeRange Resources, PeRange &Found, std::string &Error);

// ---- Laying out ----

// Bytes of memory an image occupies: SizeOfImage rounded up to whole pages.
size_t ImageMemorySize(const PeImageInfo &Info);

// Lays the image out in Memory (ImageMemorySize(Info) bytes, page-aligned, read/write, any
// content): zeroes it, copies the headers and sections, relocates the image for Memory and gives
// each section its own protection (headers and gaps read-only). On failure the memory is left
// read/write for its owner to free.
bool LayOutPeImage(const uint8_t *Data, size_t Size, const PeImageInfo &Info, uint8_t *Memory, std::string &Error);
// Makes an image's memory read/write again, before its owner frees it.
void ClearPeImageProtections(uint8_t *Memory, size_t Length);

// The same in fresh anonymous memory of its own, for tests and fuzzers (LoadImage takes its
// memory from AllocatePages instead). An image without relocation data is placed at its
// preferred base or refused.
struct MappedImage {
  uint8_t *Base = nullptr;
  size_t MappedSize = 0;  // SizeOfImage rounded up to pages
};
bool MapPeImage(const uint8_t *Data, size_t Size, const PeImageInfo &Info, MappedImage &Mapped, std::string &Error);
void UnmapPeImage(MappedImage &Mapped);

// ---- Image services ----

// Installs LoadImage, StartImage, Exit and UnloadImage into SystemTable->BootServices (recomputing
// the table CRCs) and creates the platform's own image handle, the parent of top-level images.
void ImageServicesInstall(EFI_SYSTEM_TABLE *SystemTable);
// Unloads every image still loaded (their Unload functions are not called) and forgets the tables.
// Call it before ServicesShutdown, while the boot services still exist.
void ImageServicesShutdown();
EFI_HANDLE PlatformImageHandle();

// The image name used in messages (the file name of the image's path, or "image@0xBASE").
std::string ImageName(EFI_HANDLE ImageHandle);

// Stack given to each started image, and the size of the guard region below it.
inline constexpr size_t kImageStackSize = 1024 * 1024;
inline constexpr size_t kImageStackGuardSize = 4096;

}  // namespace kapuhost
