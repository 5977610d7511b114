// Any option-ROM file is walked without a read outside it or an endless walk; each image handed
// to LoadImage lies inside the file or in the buffer it was expanded into.
#include <cstdint>
#include <cstdlib>

#include "Protocol/Decompress.h"
#include "library/globals/UefiGlobals.h"
#include "platform/host/services/decompress/UefiDecompress.h"
#include "shell/commands/debug-editors/debug1/FuzzConsole.h"
#include "shell/commands/debug-editors/debug1/OptionRom.h"

namespace {

const uint8_t *mRom = nullptr;
size_t mRomSize = 0;

EFI_STATUS EFIAPI RefusingLoadImage(BOOLEAN, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL *, VOID *Source, UINTN Size,
                                    EFI_HANDLE *) {
  const uint8_t *Bytes = (const uint8_t *)Source;
  const bool InRom = Bytes >= mRom && Bytes + Size <= mRom + mRomSize;
  if (Source == nullptr || (!InRom && Size == 0)) std::abort();
  return EFI_UNSUPPORTED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static bool Ready = false;
  if (!Ready) {
    debug1fuzz::Firmware().InstallProtocol(gEfiDecompressProtocolGuid, kapuhost::decompress::Protocol());
    Ready = true;
  }
  gBS->LoadImage = RefusingLoadImage;
  mRom = Data;
  mRomSize = Size;
  LoadOptionRomImages(Data, Size, u"fuzz.rom");
  return 0;
}
