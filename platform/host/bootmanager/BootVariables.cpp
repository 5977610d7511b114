// Reading and writing the boot manager's global variables.
#include "platform/host/bootmanager/BootVariables.h"

#include "Uefi/GlobalVariable.h"
#include "platform/host/services/HostServices.h"

namespace kapuhost::boot {

// Moves variables of the global-variable GUID between the runtime services and byte vectors, and
// option numbers between UINT16 and little-endian byte pairs. A read takes two calls: the first,
// with size zero and no buffer, learns the size, and the second fills a vector of that size.
// ReadBootOrder builds on that read, and BootOrderBytes is its inverse for a later write.
std::optional<std::vector<uint8_t>> ReadGlobalVariable(const std::u16string &Name) {
  std::u16string Text = Name;
  UINTN Size = 0;
  UINT32 Attributes = 0;
  EFI_STATUS Status = RuntimeServices()->GetVariable(Text.data(), &gEfiGlobalVariableGuid, &Attributes, &Size, nullptr);
  if (Status != EFI_BUFFER_TOO_SMALL && Status != EFI_SUCCESS) {
    return std::nullopt;
  }
  std::vector<uint8_t> Data(Size);
  Status = RuntimeServices()->GetVariable(Text.data(), &gEfiGlobalVariableGuid, &Attributes, &Size, Data.data());
  if (EFI_ERROR(Status)) {
    return std::nullopt;
  }
  // Size now holds what the second call delivered, so the vector is cut to that.
  Data.resize(Size);
  return Data;
}

EFI_STATUS WriteGlobalVariable(const std::u16string &Name, UINT32 Attributes, std::vector<uint8_t> Data) {
  std::u16string Text = Name;
  // A size of zero makes SetVariable delete the variable, which is how BootNext is removed.
  return RuntimeServices()->SetVariable(Text.data(), &gEfiGlobalVariableGuid, Attributes, Data.size(),
                                        Data.empty() ? nullptr : Data.data());
}

std::optional<std::vector<UINT16>> ReadBootOrder() {
  std::optional<std::vector<uint8_t>> Bytes = ReadGlobalVariable(u"BootOrder");
  if (!Bytes) {
    return std::nullopt;
  }
  std::vector<UINT16> Numbers;
  // The bytes 2A 00 01 00 give 0x002A, then 0x0001.
  for (size_t At = 0; At + 1 < Bytes->size(); At += 2) {
    Numbers.push_back(static_cast<UINT16>((*Bytes)[At] | ((*Bytes)[At + 1] << 8)));
  }
  return Numbers;
}

std::vector<uint8_t> BootOrderBytes(const std::vector<UINT16> &Numbers) {
  std::vector<uint8_t> Bytes;
  for (UINT16 Number : Numbers) {
    Bytes.push_back(static_cast<uint8_t>(Number));
    Bytes.push_back(static_cast<uint8_t>(Number >> 8));
  }
  return Bytes;
}

}  // namespace kapuhost::boot
