// Boot-service access for the devices.
#include "platform/host/services/DeviceSupport.h"

#include <cstring>

#include "platform/host/common/HostLog.h"
#include "platform/host/services/HostServices.h"

namespace kapuhost::devices {

// Gives device code short forms of the boot services for pool memory, protocol installation and
// polling, plus helpers for UTF-16 text. The pool and protocol helpers reach the services through
// Boot(), which depends on Tables(); without a system table they return nullptr or EFI_NOT_READY,
// or do nothing.
EFI_SYSTEM_TABLE *Tables() { return kapuhost::SystemTable(); }

EFI_BOOT_SERVICES *Boot() {
  EFI_SYSTEM_TABLE *St = Tables();
  return St ? St->BootServices : nullptr;
}

// Shifts the hook's id by one so that 0 can mean no hook: hook 0 is returned as 1, and RemovePoll
// subtracts the one again.
size_t AddPoll(std::function<void()> Poll) {
  if (!Tables()) return 0;
  return kapuhost::AddPollHook(std::move(Poll)) + 1;
}

void RemovePoll(size_t Id) {
  // After ServicesShutdown the hooks are gone with the services.
  if (Id && Tables()) kapuhost::RemovePollHook(Id - 1);
}

uint64_t ClockNs() { return kapuhost::NowNs(); }

void Note(std::string_view Text) { kapuhost::HostNote(Text); }

void *PoolAllocate(size_t Size) {
  void *Buffer = nullptr;
  if (!Boot() || Boot()->AllocatePool(EfiBootServicesData, Size, &Buffer) != EFI_SUCCESS) {
    return nullptr;
  }
  return Buffer;
}

void *PoolCopy(const void *Data, size_t Size) {
  // Asks for at least one byte, so an empty copy still gives a buffer to free and nullptr means
  // failure alone.
  void *Buffer = PoolAllocate(Size ? Size : 1);
  if (Buffer && Size) {
    std::memcpy(Buffer, Data, Size);
  }
  return Buffer;
}

CHAR16 *PoolString(std::u16string_view Text) {
  // Text.size() counts characters, not bytes: a two-character text takes (2 + 1) * 2 = 6 bytes
  // with its terminator.
  CHAR16 *Buffer = static_cast<CHAR16 *>(PoolAllocate((Text.size() + 1) * sizeof(CHAR16)));
  if (Buffer) {
    std::memcpy(Buffer, Text.data(), Text.size() * sizeof(CHAR16));
    Buffer[Text.size()] = 0;
  }
  return Buffer;
}

void PoolFree(void *Buffer) {
  if (Buffer && Boot()) {
    Boot()->FreePool(Buffer);
  }
}

EFI_STATUS Install(EFI_HANDLE *Handle, std::initializer_list<std::pair<const EFI_GUID *, void *>> Protocols) {
  if (!Boot()) {
    return EFI_NOT_READY;
  }
  bool NewHandle = *Handle == nullptr;
  size_t Done = 0;
  for (const auto &[Guid, Interface] : Protocols) {
    EFI_STATUS Status = Boot()->InstallProtocolInterface(Handle, Guid, EFI_NATIVE_INTERFACE, Interface);
    if (EFI_ERROR(Status)) {
      Note("cannot install a device protocol");
      // Take back what this call installed, so a failure leaves the handle as it was.
      for (const auto &[DoneGuid, DoneInterface] : Protocols) {
        // Done counts the pairs installed before the failing one: if the third fails, Done is 2,
        // the first two are removed and the loop stops.
        if (Done-- == 0) break;
        Boot()->UninstallProtocolInterface(*Handle, DoneGuid, DoneInterface);
      }
      // A handle made here goes away with its last protocol, so the caller must not keep it.
      if (NewHandle) *Handle = nullptr;
      return Status;
    }
    Done++;
  }
  return EFI_SUCCESS;
}

void TablesChanged() {
  if (Tables()) kapuhost::UpdateTableCrcs();
}

void Uninstall(EFI_HANDLE Handle, std::initializer_list<std::pair<const EFI_GUID *, void *>> Protocols) {
  if (!Boot() || !Handle) {
    return;
  }
  for (const auto &[Guid, Interface] : Protocols) {
    Boot()->UninstallProtocolInterface(Handle, Guid, Interface);
  }
}

bool StringWithin(const uint8_t *Start, size_t Bytes, std::u16string &Out) {
  Out.clear();
  // An odd last byte is ignored: of 5 bytes, the units at offsets 0 and 2 are read.
  for (size_t I = 0; I + 1 < Bytes; I += 2) {
    char16_t C = char16_t(Start[I] | (Start[I + 1] << 8));
    if (C == 0) return true;
    Out += C;
  }
  return false;
}

size_t StrLen16(const CHAR16 *Text) {
  size_t Length = 0;
  while (Text[Length]) {
    Length++;
  }
  return Length;
}

bool SameGuid(const EFI_GUID &A, const EFI_GUID &B) { return std::memcmp(&A, &B, sizeof(EFI_GUID)) == 0; }

}  // namespace kapuhost::devices
