// Any byte string loads into lines and stores back byte for byte, through a cache of any size;
// the one refused form is an odd-length file that starts FF FE ("File Format Wrong").
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "library/memory/MemoryLib.h"
#include "library/uefi/fakes/UefiFakes.h"
#include "shell/commands/debug-editors/editors/text/TextBuffer.h"

namespace {
EFI_STATUS Collect(const UINT8 *Bytes, UINTN Size, VOID *Context) {
  auto *Out = static_cast<std::vector<uint8_t> *>(Context);
  Out->insert(Out->end(), Bytes, Bytes + Size);
  return EFI_SUCCESS;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static uefifake::FakeFirmware Firmware;
  LIST_NODE Head = {&Head, &Head};
  FileBuffer = {};
  FileBuffer.Lines = &Head;
  TEXT_FILE_KIND Kind = TextFileAscii;
  CHAR16 *Characters = nullptr;
  UINTN Count = 0;
  const EFI_STATUS Status = TextDecodeFile(Data, Size, &Kind, &Characters, &Count);
  if (Status == EFI_LOAD_ERROR) {
    if (!(Size >= 2 && Data[0] == 0xFF && Data[1] == 0xFE && (Size & 1) != 0)) std::abort();
    return 0;
  }
  if (EFI_ERROR(Status) || EFI_ERROR(FileBufferSplitLines(Characters, Count))) std::abort();
  FreeIfSet(Characters);
  FileBuffer.FileKind = Kind;
  std::vector<uint8_t> Stored;
  UINTN Lines = 0;
  const UINTN CacheSize = 4 + (Size > 0 ? Data[Size - 1] % 64 : 0);
  if (EFI_ERROR(TextSerialize(CacheSize, Collect, &Stored, &Lines))) std::abort();
  if (Stored != std::vector<uint8_t>(Data, Data + Size)) std::abort();
  if (Lines != FileBuffer.LineCount) std::abort();
  FileBufferDropLines();
  return 0;
}
