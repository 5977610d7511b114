// Test fixture: fresh services on a virtual clock for every test, torn down afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/common/HostLog.h"
#include "platform/host/services/HostServices.h"

namespace kapuhost::testing {

// Gives each test its own set of firmware tables and the pointers to call them through. SetUp
// installs the reset recorder before Start, so that a reset during initialisation would be
// recorded too, and TearDown shuts the services down before it drops the handler, whose lambda
// captures the fixture. A derived fixture can override Options, which SetUp calls through the
// virtual.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DebugLogOpen("");
    Resets.clear();
    SetResetHandler([this](EFI_RESET_TYPE Type, EFI_STATUS Status) { Resets.push_back(Type); });
    Start(Options());
  }
  void TearDown() override {
    ServicesShutdown();
    SetResetHandler(nullptr);
  }
  virtual ServicesOptions Options() {
    ServicesOptions Result;
    Result.VirtualClock = true;
    Result.VirtualClockStartNs = 1000;
    Result.MemoryArenaBytes = 16ULL << 20;
    return Result;
  }
  void Start(const ServicesOptions &With) {
    St = ServicesInit(With);
    // A fatal failure here leaves Start before the null table is dereferenced, and googletest then
    // skips the test body.
    ASSERT_NE(St, nullptr);
    Bs = St->BootServices;
    Rt = St->RuntimeServices;
  }
  // A new handle carrying one protocol.
  EFI_HANDLE NewHandle(const EFI_GUID *Protocol, VOID *Interface) {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, Protocol, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
    return Handle;
  }

  EFI_SYSTEM_TABLE *St = nullptr;
  EFI_BOOT_SERVICES *Bs = nullptr;
  EFI_RUNTIME_SERVICES *Rt = nullptr;
  std::vector<EFI_RESET_TYPE> Resets;
};

// Distinct test protocol GUIDs.
inline EFI_GUID TestGuid(UINT32 Number) {
  // Only the low byte of Number is kept, so 0x170 gives the same GUID as 0x70.
  return EFI_GUID{0x6B61707A, 0x7465, 0x7374, {0x90, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, static_cast<UINT8>(Number)}};
}

}  // namespace kapuhost::testing
