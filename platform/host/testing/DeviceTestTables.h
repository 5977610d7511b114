// Tests only: the kapu-host services the device tests run against (virtual clock), and a few
// shortcuts into them.
#pragma once

#include <cstddef>
#include <vector>

#include "Uefi/Uefi.h"

namespace kapuhost::testing {

// Builds fresh tables.
EFI_SYSTEM_TABLE *DeviceTablesInit();
void DeviceTablesShutdown();
// Frees pool memory the devices handed out.
void FreePool(void *Buffer);
// Pool blocks not freed yet.
size_t LivePool();
// The interface of Protocol on Handle, or nullptr.
void *InterfaceOn(EFI_HANDLE Handle, const EFI_GUID &Protocol);
// Every handle of the database.
std::vector<EFI_HANDLE> AllHandles();
// Runs the poll hooks (console input) as a waiting image would.
void Poll();
// Moves the clock forward (virtual clock).
void AdvanceClockMs(uint64_t Ms);

}  // namespace kapuhost::testing
