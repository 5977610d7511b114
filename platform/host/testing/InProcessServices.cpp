// kapu-host's services in-process, with the library's globals bound to them and the pool bridge
// (see HostTesting.h).
#include <gtest/gtest.h>

#include "library/globals/UefiGlobals.h"
#include "library/hii/HiiLib.h"
#include "library/memory/MemoryLib.h"
#include "library/sort/SortLib.h"
#include "library/uefi/UefiLib.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/console/HostConsole.h"
#include "platform/host/hii/HostHii.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/storage/HostStorage.h"
#include "platform/host/testing/HostTesting.h"
#include "platform/host/text/HostText.h"

namespace kapuhost::testing {

namespace {

// Starts and stops a complete set of firmware services inside the test process and points the
// library's globals at them. Start order matters: services, text and HII, console, globals, and
// last the replacement pool functions. Stopping runs largely in reverse, with the saved pool
// functions put back just before the services end.
EFI_GUID mImageMarkerGuid = {0x5E7B0C2A, 0x44D1, 0x4C8E, {0x9A, 0x61, 0x0B, 0x3C, 0x7D, 0x21, 0xE5, 0x90}};
int mImageMarker;

bool mConsoleInstalled = false;
decltype(EFI_BOOT_SERVICES::AllocatePool) mHostAllocatePool = nullptr;
decltype(EFI_BOOT_SERVICES::FreePool) mHostFreePool = nullptr;

EFI_STATUS EFIAPI BridgeAllocatePool(EFI_MEMORY_TYPE, UINTN Size, VOID **Buffer) {
  return Buffer == nullptr ? EFI_INVALID_PARAMETER : PoolBackendAllocate(Size, Buffer);
}

// The library's pool is tried first; a block it does not recognise, such as one allocated before
// the bridge went in, goes to the saved host function.
EFI_STATUS EFIAPI BridgeFreePool(VOID *Buffer) {
  return EFI_ERROR(PoolBackendFree(Buffer)) ? mHostFreePool(Buffer) : EFI_SUCCESS;
}

// These cached pointers lead into one run's services and would dangle in the next.
void ForgetLibraryProtocols() {
  UefiLibForgetProtocols();
  SortLibForgetProtocols();
  gHiiString = nullptr;
  gHiiDatabase = nullptr;
  gHiiConfigRouting = nullptr;
  gHiiFont = nullptr;
  gHiiImage = nullptr;
}

}  // namespace

InProcessTables StartHostServices(const InProcessOptions &Options) {
  InProcessTables Tables;
  DebugLogOpen("");
  ServicesOptions Services;
  Services.VirtualClock = true;
  Services.MemoryArenaBytes = 16ULL << 20;
  Tables.St = ServicesInit(Services);
  if (Tables.St == nullptr) {
    // Callers detect this failure by St being nullptr; no devices or globals have been touched
    // yet.
    return Tables;
  }
  TextServicesInstall();
  HiiInstall();
  mConsoleInstalled = Options.Console;
  if (Options.Console) {
    ConsoleOptions Console;
    Console.Terminal = false;
    Console.Columns = Options.Columns;
    Console.Rows = Options.Rows;
    ConsoleInstall(Console);
  }
  // ImageHandle is still nullptr here, so installing the marker creates a new handle.
  Tables.St->BootServices->InstallProtocolInterface(&Tables.ImageHandle, &mImageMarkerGuid, EFI_NATIVE_INTERFACE,
                                                    &mImageMarker);
  UefiGlobalsInit(Tables.ImageHandle, Tables.St);
  // Clears leftovers from an earlier run before UefiLibConstructor looks the protocols up again.
  ForgetLibraryProtocols();
  EXPECT_EQ(UefiLibConstructor(), EFI_SUCCESS);

  mHostAllocatePool = gBS->AllocatePool;
  mHostFreePool = gBS->FreePool;
  gBS->AllocatePool = BridgeAllocatePool;
  gBS->FreePool = BridgeFreePool;
  // The table checksum covers the function pointers just replaced, so it has to be recomputed.
  UpdateTableCrcs();
  return Tables;
}

void StopHostServices() {
  ForgetLibraryProtocols();
  // The devices give back what they took while the bridge is still there.
  StorageShutdown();
  if (mConsoleInstalled) {
    ConsoleShutdown();
  }
  mConsoleInstalled = false;
  HiiShutdown();
  TextServicesShutdown();
  // The null checks let this run when no services or saved pool functions exist.
  if (BootServices() != nullptr && mHostFreePool != nullptr) {
    BootServices()->AllocatePool = mHostAllocatePool;
    BootServices()->FreePool = mHostFreePool;
  }
  ServicesShutdown();
}

}  // namespace kapuhost::testing
