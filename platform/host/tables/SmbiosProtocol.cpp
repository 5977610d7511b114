// EFI_SMBIOS_PROTOCOL over one SmbiosStore; every change republishes the table and entry points.
#include <cstring>

#include "Protocol/Smbios.h"
#include "library/tables/TablesLib.h"
#include "platform/host/services/DeviceSupport.h"
#include "platform/host/tables/TablesInternal.h"

namespace kapuhost::tables {
namespace {

// A record an image hands in is read up to the end of its string set, but never further.
constexpr size_t kMaxRecordBytes = 0x10000;

// The state behind the installed protocol, created by SmbiosStart and deleted by SmbiosStop. Store
// holds the records that calls change, Publisher the pages that readers see, and the two agree
// only once Republish has succeeded.
struct SmbiosService {
  EFI_SMBIOS_PROTOCOL Protocol{};
  SmbiosStore Store;
  SmbiosPublisher Publisher;
  SmbiosVersion Version;
  SmbiosEntryPoints Entry = SmbiosEntryPoints::Both;
  EFI_HANDLE Handle = nullptr;
  EFI_PHYSICAL_ADDRESS Logs = 0;  // the dump's bytes after its table, for type-15 logs
  UINTN LogPages = 0;
};
// Null while the service is stopped. SmbiosStart stops a running service first, so there is at
// most one.
SmbiosService *mService = nullptr;

// Compares addresses only, so a copy of the protocol structure is refused, as is any call after
// SmbiosStop.
bool IsOurs(const EFI_SMBIOS_PROTOCOL *This) { return mService != nullptr && This == &mService->Protocol; }

// Needs a running service. The whole table is written again and may move to new pages, so a record
// pointer from an earlier SmbiosGetNext must not be used after a change.
EFI_STATUS Republish() {
  return mService->Publisher.Publish(mService->Store.Table(), mService->Version, mService->Entry);
}

EFI_STATUS EFIAPI SmbiosAdd(const EFI_SMBIOS_PROTOCOL *This, EFI_HANDLE ProducerHandle, EFI_SMBIOS_HANDLE *SmbiosHandle,
                            EFI_SMBIOS_TABLE_HEADER *Record) {
  if (!IsOurs(This) || SmbiosHandle == nullptr || Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // The caller passes no size, so it is worked out from the record itself; zero means that no
  // whole structure was found within the limit.
  const size_t Size = SmbiosStructureSize(Record, kMaxRecordBytes);
  if (Size == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // Works on a copy, so the caller's handle stays as it was when adding or publishing fails.
  uint16_t Handle = *SmbiosHandle;
  EFI_STATUS Status = mService->Store.Add(ProducerHandle, &Handle, reinterpret_cast<const uint8_t *>(Record), Size);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A record that could not be published is taken out again, so that the store matches the table
  // readers still have.
  if (EFI_ERROR(Republish())) {
    mService->Store.Remove(Handle);
    Republish();
    return EFI_OUT_OF_RESOURCES;
  }
  *SmbiosHandle = Handle;
  return EFI_SUCCESS;
}

// A new string may have another length, which shifts the records behind it; that is why the whole
// table is published again and not just the string.
EFI_STATUS EFIAPI SmbiosUpdateString(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle,
                                     UINTN *StringNumber, CHAR8 *String) {
  if (!IsOurs(This) || SmbiosHandle == nullptr || StringNumber == nullptr || String == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // One character more than allowed is enough to refuse a long string.
  const std::string_view Text(String, strnlen(String, SMBIOS_STRING_MAX_LENGTH + 1));
  EFI_STATUS Status = mService->Store.UpdateString(*SmbiosHandle, *StringNumber, Text);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  return EFI_ERROR(Republish()) ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

EFI_STATUS EFIAPI SmbiosRemove(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE SmbiosHandle) {
  if (!IsOurs(This)) {
    return EFI_INVALID_PARAMETER;
  }
  EFI_STATUS Status = mService->Store.Remove(SmbiosHandle);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  // A smaller table always fits the pages it had.
  Republish();
  return EFI_SUCCESS;
}

// Walks the table: the caller starts with SMBIOS_HANDLE_PI_RESERVED and passes each returned
// handle back in. At the end the handle is reset to that value, so the next call starts over. A
// null Type matches every type.
EFI_STATUS EFIAPI SmbiosGetNext(const EFI_SMBIOS_PROTOCOL *This, EFI_SMBIOS_HANDLE *SmbiosHandle, EFI_SMBIOS_TYPE *Type,
                                EFI_SMBIOS_TABLE_HEADER **Record, EFI_HANDLE *ProducerHandle) {
  if (!IsOurs(This) || SmbiosHandle == nullptr || Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const size_t Index = mService->Store.Next(*SmbiosHandle, Type);
  if (Index == SmbiosStore::kNoRecord) {
    *SmbiosHandle = SMBIOS_HANDLE_PI_RESERVED;
    return EFI_NOT_FOUND;
  }
  // The record returned lies in the published pages, not in the store. The offset fits because the
  // store writes its records out in index order.
  const SmbiosRecord &Found = mService->Store.Records()[Index];
  *SmbiosHandle = Found.Handle();
  *Record =
      reinterpret_cast<EFI_SMBIOS_TABLE_HEADER *>(mService->Publisher.TableAddress() + mService->Store.OffsetOf(Index));
  if (ProducerHandle != nullptr) {
    *ProducerHandle = Found.Producer;
  }
  return EFI_SUCCESS;
}

// The dump's bytes after its table go to pages of their own, and type-15 structures that reach
// a log there by its file offset are pointed at it.
void PlaceDumpTail(const SmbiosDump &Dump) {
  if (Dump.Tail.empty()) {
    return;
  }
  // Separate pages keep the logs in place when a growing table moves.
  const UINTN Pages = EFI_SIZE_TO_PAGES(Dump.Tail.size());
  bool Low = false;
  if (EFI_ERROR(AllocateTablePages(EfiRuntimeServicesData, Pages, &mService->Logs, &Low))) {
    // Address and page count are both zero again, so SmbiosStop has no log pages to give back.
    mService->Logs = 0;
    devices::Note("kapu-host: no memory for the bytes after the SMBIOS dump's table; its logs stay where they pointed");
    return;
  }
  mService->LogPages = Pages;
  std::memcpy(reinterpret_cast<void *>(mService->Logs), Dump.Tail.data(), Dump.Tail.size());
  // The log address in a type-15 structure has 32 bits and cannot name a place above 4 GiB.
  if (!Low) {
    devices::Note("kapu-host: the SMBIOS dump's logs lie above 4 GiB; type-15 addresses stay as the file has them");
    return;
  }
  // Has to run before the first Republish, or readers would get file offsets as addresses. With
  // the tail at 0x100 in the file, a log at 0x108 ends up at Logs + 8.
  mService->Store.RebaseLogs(Dump.TailOffset, Dump.Tail.size(), mService->Logs);
}

}  // namespace

// Loads, places the logs, publishes and only then installs the protocol, so whoever finds the
// protocol also finds a published table. A failure undoes everything through SmbiosStop and
// returns the first error.
EFI_STATUS SmbiosStart(const Bytes &Table, const SmbiosVersion &Version, SmbiosEntryPoints Entry,
                       const SmbiosDump *Dump) {
  // Releases an earlier service while mService still points to it; its pages would be lost
  // otherwise.
  SmbiosStop();
  mService = new SmbiosService();
  mService->Protocol = {SmbiosAdd, SmbiosUpdateString, SmbiosRemove, SmbiosGetNext, Version.Major, Version.Minor};
  mService->Version = Version;
  mService->Entry = Entry;
  mService->Store.Load(Table);
  if (Dump != nullptr) {
    PlaceDumpTail(*Dump);
  }
  EFI_STATUS Status = Republish();
  if (!EFI_ERROR(Status)) {
    Status = devices::Install(&mService->Handle, {{&gEfiSmbiosProtocolGuid, &mService->Protocol}});
  }
  if (EFI_ERROR(Status)) {
    SmbiosStop();
  }
  return Status;
}

// Undoes the start in reverse: the protocol goes first, so that no new caller finds it, then the
// table, then the log pages its structures may point to. A second call does nothing.
void SmbiosStop() {
  if (mService == nullptr) {
    return;
  }
  devices::Uninstall(mService->Handle, {{&gEfiSmbiosProtocolGuid, &mService->Protocol}});
  mService->Publisher.Withdraw();
  FreeTablePages(mService->Logs, mService->LogPages);
  delete mService;
  mService = nullptr;
}

}  // namespace kapuhost::tables
