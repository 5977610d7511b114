// Base relocations of a laid-out PE32+ image: the format library applies them; each of its
// statuses becomes the loader's message.
#include "library/formats/FormatsLib.h"
#include "platform/host/loader/HostLoader.h"

namespace kapuhost {

bool ApplyBaseRelocations(uint8_t *Image, uint32_t SizeOfImage, PeRange Relocations, uint64_t Delta,
                          std::string &Error) {
  RELOCATION_FAULT Fault;
  switch (PeApplyBaseRelocations(Image, SizeOfImage, {Relocations.Rva, Relocations.Size}, Delta, &Fault)) {
    case EFI_SUCCESS:
      return true;
    case EFI_INVALID_PARAMETER:
      Error = "base relocation table lies outside the image";
      return false;
    case EFI_BUFFER_TOO_SMALL:
      Error = "base relocation block header is truncated";
      return false;
    case EFI_VOLUME_CORRUPTED:
      Error = "base relocation block size " + std::to_string(Fault.BlockSize) + " overruns the table";
      return false;
    case EFI_UNSUPPORTED:
      Error = "base relocation type " + std::to_string(Fault.Type) + " is not supported";
      return false;
    default:
      Error = "base relocation target lies outside the image";
      return false;
  }
}

}  // namespace kapuhost
