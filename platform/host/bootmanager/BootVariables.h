// The boot manager's variables (boot-manager private): load options, BootOrder, BootNext and
// BootCurrent of the global-variable GUID, through the runtime services.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Uefi/Uefi.h"
#include "platform/host/bootmanager/LoadOption.h"

namespace kapuhost::boot {

inline constexpr UINT32 kBootVariableAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// The whole variable, or nothing when it does not exist (or cannot be read).
std::optional<std::vector<uint8_t>> ReadGlobalVariable(const std::u16string &Name);
EFI_STATUS WriteGlobalVariable(const std::u16string &Name, UINT32 Attributes, std::vector<uint8_t> Data);

// The option numbers of BootOrder, in order (a trailing odd byte is ignored); nothing when absent.
std::optional<std::vector<UINT16>> ReadBootOrder();
std::vector<uint8_t> BootOrderBytes(const std::vector<UINT16> &Numbers);

}  // namespace kapuhost::boot
