// Driver-health repair against kapu-host in-process, with test drivers whose health protocol
// answers from a script: repairs that work, reconnects asked for every time, repairs that
// never end and a driver that wants a reboot.
#include <functional>

#include "library/bootmanager/BootManagerTestSupport.h"
#include "library/cpu/CpuHostPorts.h"
#include "library/memory/MemoryLib.h"
#include "platform/host/common/HostLog.h"
#include "platform/host/forms/HostForms.h"
#include "platform/host/services/HostServices.h"

namespace {

using namespace bmtest;

// One test driver: its own health, and the health it reports for one controller. The protocol
// comes first, so a member finds its driver from the protocol pointer.
struct TestDriver {
  EFI_DRIVER_HEALTH_PROTOCOL Protocol;
  EFI_HANDLE Handle = nullptr;
  EFI_HANDLE Controller = nullptr;
  // Answer to a query without a controller; anything but healthy keeps the controller from being
  // asked about.
  EFI_DRIVER_HEALTH_STATUS Own = EfiDriverHealthStatusHealthy;
  // Runs on each query about the controller, so a script can change its answer after a repair.
  std::function<EFI_DRIVER_HEALTH_STATUS()> ControllerHealth;
  int Repairs = 0;
};

TestDriver *DriverOf(EFI_DRIVER_HEALTH_PROTOCOL *This) { return reinterpret_cast<TestDriver *>(This); }

// Answers for the driver itself and for its one controller, and refuses other handles and
// children. Each collection therefore gets exactly one report per test driver, which the counts in
// the tests rely on.
EFI_STATUS EFIAPI TestGetHealthStatus(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE Controller, EFI_HANDLE Child,
                                      EFI_DRIVER_HEALTH_STATUS *Status, EFI_DRIVER_HEALTH_HII_MESSAGE **Messages,
                                      EFI_HII_HANDLE *Form) {
  TestDriver *Driver = DriverOf(This);
  // Both pointers are null in the driver-wide query and in the check after a repair.
  if (Messages != nullptr) *Messages = nullptr;
  if (Form != nullptr) *Form = nullptr;
  if (Controller == nullptr) {
    *Status = Driver->Own;
    return EFI_SUCCESS;
  }
  if (Controller != Driver->Controller || Child != nullptr) {
    return EFI_UNSUPPORTED;
  }
  *Status = Driver->ControllerHealth();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI TestRepair(EFI_DRIVER_HEALTH_PROTOCOL *This, EFI_HANDLE, EFI_HANDLE,
                             EFI_DRIVER_HEALTH_REPAIR_NOTIFY Notify) {
  DriverOf(This)->Repairs++;
  // Yields the log text "RepairNotify: 1/2" that a test counts.
  if (Notify != nullptr) Notify(1, 2);
  return EFI_SUCCESS;
}

// Provides one controller handle and up to two scripted drivers for it, records resets instead of
// performing them, and clears the debug log before each test. Teardown takes the interfaces off
// again.
class DriverHealthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DxeLibForgetProtocols();
    kapuhost::FormsInstall();
    // This handler returns, so unlike on real hardware the code after ResetSystem keeps running.
    kapuhost::SetResetHandler([this](EFI_RESET_TYPE Type, EFI_STATUS) { Resets.push_back(Type); });
    // A controller no driver manages, so a disconnect succeeds.
    ASSERT_EQ(gBS->InstallProtocolInterface(&Controller, &gEfiDevicePathProtocolGuid, EFI_NATIVE_INTERFACE,
                                            ControllerPath.data()),
              EFI_SUCCESS);
    cpuhost::DebugConsoleOutput().clear();
  }
  void TearDown() override {
    for (TestDriver &Each : Drivers) {
      // Slots that AddDriver did not use have no handle to remove.
      if (Each.Handle != nullptr) {
        gBS->UninstallProtocolInterface(Each.Handle, &gEfiDriverHealthProtocolGuid, &Each.Protocol);
      }
    }
    gBS->UninstallProtocolInterface(Controller, &gEfiDevicePathProtocolGuid, ControllerPath.data());
    // The handler captured this fixture, so it must go before the fixture does.
    kapuhost::SetResetHandler(nullptr);
    kapuhost::FormsShutdown();
    DxeLibForgetProtocols();
    kapuhost::testing::ExpectNoAssertions();
  }
  TestDriver &AddDriver(EFI_DRIVER_HEALTH_STATUS Own, std::function<EFI_DRIVER_HEALTH_STATUS()> Health) {
    // The array has two slots and does not move, so the installed protocol pointers stay valid for
    // the whole test.
    TestDriver &Driver = Drivers[Used++];
    Driver.Protocol = {TestGetHealthStatus, TestRepair};
    Driver.Controller = Controller;
    Driver.Own = Own;
    Driver.ControllerHealth = std::move(Health);
    EXPECT_EQ(gBS->InstallProtocolInterface(&Driver.Handle, &gEfiDriverHealthProtocolGuid, EFI_NATIVE_INTERFACE,
                                            &Driver.Protocol),
              EFI_SUCCESS);
    return Driver;
  }
  static size_t Occurrences(const std::string &Text) {
    const std::string &Log = cpuhost::DebugConsoleOutput();
    size_t Count = 0;
    for (size_t At = Log.find(Text); At != std::string::npos; At = Log.find(Text, At + 1)) {
      Count++;
    }
    return Count;
  }

  // Declared first, so it is built before the other members and destroyed after them.
  kapuhost::testing::HostBed Bed;
  Bytes ControllerPath = PathOf(u"PciRoot(0x0)/Pci(0x4,0x0)");
  EFI_HANDLE Controller = nullptr;
  TestDriver Drivers[2];
  int Used = 0;
  std::vector<EFI_RESET_TYPE> Resets;
};

TEST_F(DriverHealthTest, ReportsOfHealthyAndUnhealthyDrivers) {
  // Starts at a nonzero value to show that the call itself clears it.
  UINTN Count = 9;
  EXPECT_EQ(CollectDriverHealthInfo(&Count), nullptr);
  EXPECT_EQ(Count, 0u);
  BmRepairAllControllers(0);  // nothing to do
  EXPECT_TRUE(Resets.empty());

  // Healthy as a whole, so its failed controller gets a report of its own.
  AddDriver(EfiDriverHealthStatusHealthy, [] { return EfiDriverHealthStatusFailed; });
  // Not healthy as a whole: one report without a controller, its controllers not asked.
  AddDriver(EfiDriverHealthStatusFailed, [] { return EfiDriverHealthStatusRepairRequired; });
  BM_DRIVER_HEALTH_INFO *Info = CollectDriverHealthInfo(&Count);
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Info[0].ControllerHandle, Controller);
  EXPECT_EQ(Info[0].HealthStatus, EfiDriverHealthStatusFailed);
  EXPECT_EQ(Info[1].ControllerHandle, nullptr);
  EXPECT_EQ(Info[1].DriverHealthHandle, Drivers[1].Handle);
  EXPECT_EQ(FreeDriverHealthInfo(Info, Count), EFI_SUCCESS);
}

TEST_F(DriverHealthTest, ARepairThatWorksIsDoneOnce) {
  // Asks for repair until Repairs leaves 0, so the second pass finds the controller healthy and
  // ends the loop.
  TestDriver &Driver = AddDriver(EfiDriverHealthStatusHealthy, [this] {
    return Drivers[0].Repairs == 0 ? EfiDriverHealthStatusRepairRequired : EfiDriverHealthStatusHealthy;
  });
  BmRepairAllControllers(0);
  EXPECT_EQ(Driver.Repairs, 1);
  EXPECT_EQ(Occurrences("[BDS]RepairNotify: 1/2"), 1u);
  // Only the final listing prints the status text, and it runs once here because nothing asks for
  // a reconnect.
  EXPECT_EQ(Occurrences(" - Healthy\r\n"), 1u) << cpuhost::DebugConsoleOutput();
  EXPECT_TRUE(Resets.empty());
}

TEST_F(DriverHealthTest, EndlessReconnectsStopAfterTenRepetitions) {
  AddDriver(EfiDriverHealthStatusHealthy, [] { return EfiDriverHealthStatusReconnectRequired; });
  BmRepairAllControllers(0);
  // The first pass and ten repetitions each list the controller once.
  EXPECT_EQ(Occurrences(" - Reconnect Required\r\n"), 11u);
  // Calls with counts 0 to 9 recurse; the call with 10 logs this and returns, and the outer calls
  // then finish without logging it again.
  EXPECT_EQ(Occurrences("] Repair failed after 10 retries.\r\n"), 1u);
  EXPECT_TRUE(Resets.empty());
}

TEST_F(DriverHealthTest, ARepairThatNeverEndsLetsTheBootGoOn) {
  TestDriver &Driver = AddDriver(EfiDriverHealthStatusHealthy, [] { return EfiDriverHealthStatusRepairRequired; });
  BmRepairAllControllers(0);
  // Each pass repairs once, and the limit is checked after the repairs, so the tenth pass counts
  // too.
  EXPECT_EQ(Driver.Repairs, 10);
  EXPECT_EQ(Occurrences("Repair still needed after 10 passes"), 1u);
}

TEST_F(DriverHealthTest, ARebootRequestResetsWarm) {
  AddDriver(EfiDriverHealthStatusHealthy, [] { return EfiDriverHealthStatusRebootRequired; });
  BmRepairAllControllers(0);
  // A reboot request starts neither another repair pass nor a nested round, so a single reset is
  // recorded.
  ASSERT_EQ(Resets.size(), 1u);
  EXPECT_EQ(Resets[0], EfiResetWarm);
  EXPECT_EQ(Occurrences("[BDS] One of the Driver Health instances requires rebooting.\r\n"), 1u);
}

}  // namespace
