// Tests only: fresh services for every test, the tables installed with the test's options, and
// everything torn down afterwards. A test that wants the arena above 4 GiB takes the range the
// services would use first.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <vector>

#include "Protocol/AcpiSdt.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/services/HostServices.h"
#include "platform/host/tables/TablesTestSupport.h"

namespace kapuhost::tables::testing {

class TablesTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kArenaBytes = 16ull << 20;
  void TearDown() override { Stop(); }
  // Starts the services and the tables; FALSE (with Error) when TablesInstall refused.
  bool Start(const TablesOptions &Options, bool ArenaAbove4G = false) {
    DebugLogOpen("");
    if (ArenaAbove4G) {
      // Where the services place the arena when they can: taken, so it lands elsewhere (high).
      for (uintptr_t Place : kArenaPlacesBelow4G) {
        void *Blocker = mmap(reinterpret_cast<void *>(Place), kArenaBytes, PROT_NONE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
        EXPECT_NE(Blocker, MAP_FAILED);
        Blockers.push_back(Blocker);
      }
    }
    ServicesOptions Services;
    Services.VirtualClock = true;
    Services.MemoryArenaBytes = kArenaBytes;
    St = ServicesInit(Services);
    EXPECT_NE(St, nullptr);
    Bs = St->BootServices;
    return TablesInstall(Options, Error);
  }
  void Stop() {
    TablesShutdown();
    ServicesShutdown();
    for (void *Blocker : Blockers) {
      if (Blocker != MAP_FAILED) munmap(Blocker, kArenaBytes);
    }
    Blockers.clear();
  }
  template <typename Interface>
  Interface *Locate(const EFI_GUID &Guid) {
    void *Found = nullptr;
    return Bs->LocateProtocol(&Guid, nullptr, &Found) == EFI_SUCCESS ? static_cast<Interface *>(Found) : nullptr;
  }
  void *Table(const EFI_GUID &Guid) { return FindConfigurationTable(St, Guid); }

  EFI_SYSTEM_TABLE *St = nullptr;
  EFI_BOOT_SERVICES *Bs = nullptr;
  std::string Error;
  std::vector<void *> Blockers;
};

}  // namespace kapuhost::tables::testing
