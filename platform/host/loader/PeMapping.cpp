// Lays a parsed PE32+ image out in memory with per-section protections.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "IndustryStandard/PeImage.h"
#include "platform/host/loader/HostLoader.h"

namespace kapuhost {
namespace {

// Turns a parsed PE32+ image into runnable memory and releases it again. MapPeImage reserves
// address space and passes it to LayOutPeImage, which copies the headers and sections, applies
// base relocations and last of all sets the protections. That order matters, because copying and
// relocating both write to pages that may end up read-only. A failed layout unmaps the
// reservation, so MapPeImage leaves either a complete image or an empty MappedImage.
size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// The mask works because a page size is a power of two. With 4096-byte pages 0x1001 becomes
// 0x2000, while 0x1000 and 0 stay as they are.
size_t RoundUpToPage(uint64_t Value) {
  const size_t Page = PageSize();
  return static_cast<size_t>((Value + Page - 1) & ~static_cast<uint64_t>(Page - 1));
}

// Read access is granted whatever the flags say, and a section marked as code becomes executable
// even without the execute flag.
int SectionProtection(uint32_t Characteristics) {
  int Protection = PROT_READ;
  if ((Characteristics & EFI_IMAGE_SCN_MEM_WRITE) != 0) {
    Protection |= PROT_WRITE;
  }
  if ((Characteristics & (EFI_IMAGE_SCN_MEM_EXECUTE | EFI_IMAGE_SCN_CNT_CODE)) != 0) {
    Protection |= PROT_EXEC;
  }
  return Protection;
}

uint8_t *Reserve(size_t Length, uint64_t FixedAddress) {
  int Flags = MAP_PRIVATE | MAP_ANONYMOUS;
  void *Hint = nullptr;
  if (FixedAddress != 0) {
    Flags |= MAP_FIXED_NOREPLACE;
    Hint = reinterpret_cast<void *>(FixedAddress);
  }
  void *Memory = mmap(Hint, Length, PROT_READ | PROT_WRITE, Flags, -1, 0);
  // A kernel that does not know MAP_FIXED_NOREPLACE treats the address as a mere hint and may map
  // elsewhere, so a result at another address is given back and counts as failure.
  if (Memory == MAP_FAILED || (FixedAddress != 0 && Memory != Hint)) {
    if (Memory != MAP_FAILED) {
      munmap(Memory, Length);
    }
    return nullptr;
  }
  return static_cast<uint8_t *>(Memory);
}

}  // namespace

size_t ImageMemorySize(const PeImageInfo &Info) { return RoundUpToPage(Info.SizeOfImage); }

bool LayOutPeImage(const uint8_t *Data, size_t Size, const PeImageInfo &Info, uint8_t *Memory, std::string &Error) {
  (void)Size;  // ParsePeHeaders checked every copied range against it
  const size_t Length = ImageMemorySize(Info);
  // Clearing everything first makes the tail of a section beyond its raw bytes, and the gaps
  // between sections, read as zero even when the caller reuses the memory.
  std::memset(Memory, 0, Length);
  std::memcpy(Memory, Data, Info.SizeOfHeaders);
  for (const PeSection &Section : Info.Sections) {
    if (Section.RawSize != 0) {
      std::memcpy(Memory + Section.VirtualAddress, Data + Section.RawOffset, Section.RawSize);
    }
  }
  const bool Relocatable = (Info.FileCharacteristics & EFI_IMAGE_FILE_RELOCS_STRIPPED) == 0;
  // The subtraction wraps when the image sits below its preferred base: 0x170000000 - 0x180000000
  // gives 0xFFFFFFFFF0000000, and adding that modulo 2^64 still lands on the right address.
  const uint64_t Delta = reinterpret_cast<uint64_t>(Memory) - Info.PreferredBase;
  if (Delta != 0) {
    if (!Relocatable) {
      Error = "image has no relocations and cannot run away from its preferred base";
      return false;
    }
    if (!ApplyBaseRelocations(Memory, Info.SizeOfImage, Info.Relocations, Delta, Error)) {
      return false;
    }
  }
  // Headers and gaps read-only, then each section as its flags say.
  mprotect(Memory, Length, PROT_READ);
  for (const PeSection &Section : Info.Sections) {
    if (Section.VirtualSize == 0) {
      continue;
    }
    const size_t Begin = Section.VirtualAddress;
    // The end is rounded up because mprotect works on whole pages: with 4096-byte pages a section
    // at 0x1000 of 0x1234 bytes ends at 0x2234, so the range runs to 0x3000. The sum is 64-bit so
    // that it cannot wrap.
    const size_t End = RoundUpToPage(uint64_t{Section.VirtualAddress} + Section.VirtualSize);
    if (mprotect(Memory + Begin, End - Begin, SectionProtection(Section.Characteristics)) != 0) {
      // Earlier sections may already be read-only, so the whole range becomes writable again
      // before the caller gets its memory back.
      ClearPeImageProtections(Memory, Length);
      Error = "cannot set the protection of section " + Section.Name;
      return false;
    }
  }
  return true;
}

void ClearPeImageProtections(uint8_t *Memory, size_t Length) { mprotect(Memory, Length, PROT_READ | PROT_WRITE); }

bool MapPeImage(const uint8_t *Data, size_t Size, const PeImageInfo &Info, MappedImage &Mapped, std::string &Error) {
  Mapped = MappedImage{};
  const size_t Length = ImageMemorySize(Info);
  const bool Relocatable = (Info.FileCharacteristics & EFI_IMAGE_FILE_RELOCS_STRIPPED) == 0;
  // An image with relocations can go wherever the kernel finds room; one without them works only
  // at its preferred base.
  uint8_t *Base = Relocatable ? Reserve(Length, 0) : Reserve(Length, Info.PreferredBase);
  if (Base == nullptr) {
    Error = Relocatable ? "out of memory for the image"
                        : "image has no relocations and its preferred base is not available";
    return false;
  }
  if (!LayOutPeImage(Data, Size, Info, Base, Error)) {
    munmap(Base, Length);
    return false;
  }
  Mapped.Base = Base;
  Mapped.MappedSize = Length;
  return true;
}

// Resetting Mapped makes a second call do nothing.
void UnmapPeImage(MappedImage &Mapped) {
  if (Mapped.Base != nullptr) {
    munmap(Mapped.Base, Mapped.MappedSize);
  }
  Mapped = MappedImage{};
}

}  // namespace kapuhost
