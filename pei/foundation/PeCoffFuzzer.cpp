// Fuzzes the PE/COFF and TE reader, loader and relocator over an arbitrary section body.
#include <cstdlib>
#include <cstring>

#include "PeCoff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  IMAGE_SOURCE Source = {Data, Size};
  IMAGE_LOAD_CONTEXT Context = {};
  Context.ReadCallback = ReadImageFromSource;
  Context.ReadHandle = &Source;
  // Input that does not parse, loads to nothing or needs over 4 MiB is dropped, which bounds the
  // allocation below.
  if (EFI_ERROR(PeCoffReadImageInfo(&Context)) || Context.LoadedSize == 0 || Context.LoadedSize > 0x400000) {
    return 0;
  }
  // The load address is moved up by the stripped offset, so the area needs that much beyond
  // LoadedSize.
  UINT64 Area = Context.LoadedSize + Context.TeStrippedOffset;
  UINT64 Alignment = Context.SectionAlignment > 0x1000 ? Context.SectionAlignment : 0x1000;
  if (Alignment > 0x100000) {
    return 0;
  }
  // aligned_alloc wants a multiple of the alignment: 0x4120 at 0x1000 becomes 0x5000.
  auto *Memory = static_cast<uint8_t *>(std::aligned_alloc(Alignment, (Area + Alignment - 1) / Alignment * Alignment));
  Context.ImageAddress = (UINTN)Memory + Context.TeStrippedOffset;
  if (!EFI_ERROR(PeCoffLoadImage(&Context, Context.LoadedSize, FALSE))) {
    PeCoffRelocateImage(&Context, FALSE);
  }
  std::free(Memory);
  return 0;
}
