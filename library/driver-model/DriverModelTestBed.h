// Tests only: kapu-host in-process (platform/host/testing) for the driver-model tests, and a driver built
// with the library (TestDriver.cpp) that manages controllers carrying two test protocols and
// offers a service binding of numbered children there.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "library/driver-model/DriverModelLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/testing/TestSupport.h"
#include "platform/host/testing/HostTesting.h"

namespace drivermodeltest {

inline EFI_GUID TestGuid(UINT8 Number) {
  return EFI_GUID{0x44726976, 0x4D6F, 0x6465, {0x6C, 0x54, 0x65, 0x73, 0x74, 0x00, 0x00, Number}};
}

// What the test driver consumes on a controller, what its children carry, and its service.
inline EFI_GUID gTestIoGuid = TestGuid(1);
inline EFI_GUID gTestPathGuid = TestGuid(2);
inline EFI_GUID gTestChildGuid = TestGuid(3);
inline EFI_GUID gTestServiceBindingGuid = TestGuid(4);
inline EFI_GUID gImageMarkerGuid = TestGuid(5);

// The interface a child carries; the test driver numbers its children from 1.
struct TEST_CHILD_PROTOCOL {
  UINT32 Number;
};

// The test driver: one instance, installed by InstallTestDriver.
extern EFI_DRIVER_INSTANCE gTestDriver;
extern const EFI_DRIVER_DESCRIPTION gTestDriverDescription;
// The same driver under other names, with one controller-name table for controllers and children.
extern const EFI_DRIVER_DESCRIPTION gOtherDriverDescription;
extern const EFI_CHILD_SERVICE_TYPE gTestServiceType;
// How many Start and Stop calls the driver has seen (Stop calls with children counted apart).
struct TEST_DRIVER_CALLS {
  int Starts = 0;
  int Stops = 0;
  int ChildStops = 0;
};
extern TEST_DRIVER_CALLS gTestDriverCalls;

class DriverModelBed : public ::testing::Test {
 protected:
  void SetUp() override {
    kapuhost::testing::InProcessTables Tables = kapuhost::testing::StartHostServices({});
    ASSERT_NE(Tables.St, nullptr);
    Bs = Tables.St->BootServices;
    ImageHandle = Tables.ImageHandle;
    ASSERT_EQ(Bs->InstallProtocolInterface(&ImageHandle, &gImageMarkerGuid, EFI_NATIVE_INTERFACE, &mImageMarker),
              EFI_SUCCESS);
    gTestDriver = EFI_DRIVER_INSTANCE{};
    gTestDriverCalls = TEST_DRIVER_CALLS{};
    PoolBlocksAtStart = testsupport::LivePoolBlocks();
  }
  void TearDown() override {
    for (const testsupport::AssertReport &Report : testsupport::AssertReports()) {
      ADD_FAILURE() << "assertion at " << Report.File << ":" << Report.Line << ": " << Report.Description;
    }
    // Whatever a test left running goes down through the driver, so its pool comes back.
    EFI_HANDLE *Handles = nullptr;
    UINTN Count = 0;
    if (Bs->LocateHandleBuffer(AllHandles, nullptr, nullptr, &Count, &Handles) == EFI_SUCCESS) {
      for (UINTN Index = 0; Index < Count; Index++) {
        Bs->DisconnectController(Handles[Index], nullptr, nullptr);
      }
      Bs->FreePool(Handles);
    }
    if (gTestDriver.Installed) {
      DriverModelRemove(&gTestDriver);
    }
    kapuhost::testing::StopHostServices();
  }

  EFI_HANDLE NewHandle(const EFI_GUID *Protocol, VOID *Interface) {
    EFI_HANDLE Handle = nullptr;
    EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, Protocol, EFI_NATIVE_INTERFACE, Interface), EFI_SUCCESS);
    return Handle;
  }
  // A controller the test driver can manage: both consumed protocols.
  EFI_HANDLE NewController() {
    EFI_HANDLE Handle = NewHandle(&gTestIoGuid, &mIo);
    EXPECT_EQ(Bs->InstallProtocolInterface(&Handle, &gTestPathGuid, EFI_NATIVE_INTERFACE, &mPath), EFI_SUCCESS);
    return Handle;
  }
  EFI_STATUS InstallTestDriver() {
    return DriverModelInstall(&gTestDriver, &gTestDriverDescription, ImageHandle, ImageHandle);
  }
  EFI_HANDLE Agent() const { return gTestDriver.DriverBinding.DriverBindingHandle; }

  bool Has(EFI_HANDLE Handle, const EFI_GUID *Protocol) {
    VOID *Interface = nullptr;
    return Bs->HandleProtocol(Handle, Protocol, &Interface) == EFI_SUCCESS;
  }
  VOID *InterfaceOf(EFI_HANDLE Handle, const EFI_GUID *Protocol) {
    VOID *Interface = nullptr;
    return Bs->HandleProtocol(Handle, Protocol, &Interface) == EFI_SUCCESS ? Interface : nullptr;
  }
  // The open-protocol records of one protocol of a handle.
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Opens(EFI_HANDLE Handle, const EFI_GUID *Protocol) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
    UINTN Count = 0;
    std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Result;
    if (Bs->OpenProtocolInformation(Handle, Protocol, &Entries, &Count) == EFI_SUCCESS) {
      Result.assign(Entries, Entries + Count);
      Bs->FreePool(Entries);
    }
    return Result;
  }
  // The records of Agent among them.
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> OpensBy(EFI_HANDLE Handle, const EFI_GUID *Protocol, EFI_HANDLE By) {
    std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Result;
    for (const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Entry : Opens(Handle, Protocol)) {
      if (Entry.AgentHandle == By) {
        Result.push_back(Entry);
      }
    }
    return Result;
  }
  // Pool blocks the library (or the test driver) still holds since SetUp.
  size_t LibraryPoolBlocks() const { return testsupport::LivePoolBlocks() - PoolBlocksAtStart; }

  EFI_BOOT_SERVICES *Bs = nullptr;
  EFI_HANDLE ImageHandle = nullptr;
  size_t PoolBlocksAtStart = 0;
  int mImageMarker = 0, mIo = 1, mPath = 2;
};

}  // namespace drivermodeltest
