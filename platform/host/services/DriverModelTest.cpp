// ConnectController/DisconnectController with a bus driver that makes a child, a driver for
// that child, and a rival for the bus; uninstall/reinstall/EXCLUSIVE against a managing driver.
#include <string>

#include "Protocol/DriverBinding.h"
#include "Protocol/DriverOverride.h"
#include "platform/host/services/ServicesTestFixture.h"

namespace kapuhost::testing {
namespace {

// Runs the connect and disconnect services against three fake drivers that share one set of
// callbacks and differ in their data: Bus and Rival both want gBusIo, Bus makes a child with
// gChildIo, and Leaf wants that. The callbacks write to mLog, so a test checks the order of calls
// by comparing strings. SetUp installs the drivers and a parent handle that is not yet connected.
// The callbacks are plain functions without access to the fixture, so they reach the boot services
// through mBs, which SetUp fills in.
EFI_GUID gBusIo = TestGuid(20);
EFI_GUID gChildIo = TestGuid(21);
EFI_GUID gLeafDone = TestGuid(22);
// Only the addresses of these matter; they serve as interface pointers and the values are not
// read.
int mBusInterface = 1, mChildInterface = 2, mLeafInterface = 3;

std::vector<std::string> mLog;
EFI_BOOT_SERVICES *mBs = nullptr;

// Consumes is the protocol the driver opens. MakesChild chooses between a bus driver, which
// creates a new handle, and a leaf driver, which marks the controller with gLeafDone.
struct FakeDriver {
  EFI_DRIVER_BINDING_PROTOCOL Binding;  // first: the binding pointer is the driver pointer
  const char *Name;
  EFI_GUID *Consumes;
  bool MakesChild;
  bool FailStop = false;
  EFI_HANDLE Child = nullptr;
  EFI_DEVICE_PATH_PROTOCOL *StartedWith = nullptr;  // the remaining device path Start saw
};

FakeDriver *DriverOf(EFI_DRIVER_BINDING_PROTOCOL *This) { return reinterpret_cast<FakeDriver *>(This); }

// Tries the BY_DRIVER open that Start will need and closes it at once. The error goes back
// unchanged, so EFI_ALREADY_STARTED from the open tells BsConnectController that this driver
// already runs here.
EFI_STATUS EFIAPI FakeSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  FakeDriver *Driver = DriverOf(This);
  mLog.push_back(std::string("Supported:") + Driver->Name);
  VOID *Interface = nullptr;
  EFI_STATUS Status = mBs->OpenProtocol(Controller, Driver->Consumes, &Interface, This->DriverBindingHandle, Controller,
                                        EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  mBs->CloseProtocol(Controller, Driver->Consumes, This->DriverBindingHandle, Controller);
  return EFI_SUCCESS;
}

// Keeps its BY_DRIVER open until FakeStop; that record is what makes the driver show up as a
// manager when disconnecting.
EFI_STATUS EFIAPI FakeStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                            EFI_DEVICE_PATH_PROTOCOL *Remaining) {
  FakeDriver *Driver = DriverOf(This);
  Driver->StartedWith = Remaining;
  mLog.push_back(std::string("Start:") + Driver->Name);
  VOID *Interface = nullptr;
  EFI_STATUS Status = mBs->OpenProtocol(Controller, Driver->Consumes, &Interface, This->DriverBindingHandle, Controller,
                                        EFI_OPEN_PROTOCOL_BY_DRIVER);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Driver->MakesChild) {
    // A null handle makes the install below create a new one.
    Driver->Child = nullptr;
    mBs->InstallProtocolInterface(&Driver->Child, &gChildIo, EFI_NATIVE_INTERFACE, &mChildInterface);
    // Ties the child to its parent: this open names the child as the controller, which is how it
    // is found again when connecting or disconnecting.
    mBs->OpenProtocol(Controller, Driver->Consumes, &Interface, This->DriverBindingHandle, Driver->Child,
                      EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  } else {
    EFI_HANDLE Target = Controller;
    mBs->InstallProtocolInterface(&Target, &gLeafDone, EFI_NATIVE_INTERFACE, &mLeafInterface);
  }
  return EFI_SUCCESS;
}

// Called twice for a driver with children: first with the children, then with a count of 0 to let
// go of the controller itself.
EFI_STATUS EFIAPI FakeStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN Children,
                           EFI_HANDLE *ChildBuffer) {
  FakeDriver *Driver = DriverOf(This);
  mLog.push_back(std::string("Stop:") + Driver->Name + ":" + std::to_string(Children));
  // Refuses before touching anything, so children and opens stay as they were.
  if (Driver->FailStop) {
    return EFI_DEVICE_ERROR;
  }
  if (Children > 0) {
    for (UINTN Index = 0; Index < Children; ++Index) {
      mBs->CloseProtocol(Controller, Driver->Consumes, This->DriverBindingHandle, ChildBuffer[Index]);
      // Leaf may still hold gChildIo on the child, so the uninstall disconnects it first. That is
      // why Stop:Leaf:0 is logged between Stop:Bus:1 and Stop:Bus:0.
      EFI_STATUS Status = mBs->UninstallProtocolInterface(ChildBuffer[Index], &gChildIo, &mChildInterface);
      if (EFI_ERROR(Status)) {
        return Status;
      }
    }
    Driver->Child = nullptr;
    return EFI_SUCCESS;
  }
  if (!Driver->MakesChild) {
    mBs->UninstallProtocolInterface(Controller, &gLeafDone, &mLeafInterface);
  }
  return mBs->CloseProtocol(Controller, Driver->Consumes, This->DriverBindingHandle, Controller);
}

class HostDriverModelTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    mBs = Bs;
    mLog.clear();
    // The rival is installed first, yet the bus driver's higher version goes first.
    Install(Rival);
    Install(Bus);
    Install(Leaf);
    Parent = NewHandle(&gBusIo, &mBusInterface);
  }
  // The handle exists only after the install, so both handle members are filled in afterwards. One
  // handle serves as image and binding handle, so either member can be used to name the driver.
  void Install(FakeDriver &Driver) {
    EFI_HANDLE Handle = nullptr;
    Driver.Binding.DriverBindingHandle = nullptr;
    ASSERT_EQ(
        Bs->InstallProtocolInterface(&Handle, &gEfiDriverBindingProtocolGuid, EFI_NATIVE_INTERFACE, &Driver.Binding),
        EFI_SUCCESS);
    Driver.Binding.ImageHandle = Handle;
    Driver.Binding.DriverBindingHandle = Handle;
  }
  bool Has(EFI_HANDLE Handle, EFI_GUID *Guid) {
    VOID *Interface = nullptr;
    return Bs->HandleProtocol(Handle, Guid, &Interface) == EFI_SUCCESS;
  }
  std::vector<std::string> Starts() {
    std::vector<std::string> Result;
    for (const std::string &Entry : mLog) {
      // rfind with position 0 is a starts-with test. Supported entries are left out because their
      // number depends on how often the driver order is rebuilt.
      if (Entry.rfind("Start:", 0) == 0 || Entry.rfind("Stop:", 0) == 0) {
        Result.push_back(Entry);
      }
    }
    return Result;
  }

  // Versions 0x20, 0x10 and 0x05 give the order Bus, Leaf, Rival, unlike the install order.
  FakeDriver Rival{{FakeSupported, FakeStart, FakeStop, 0x05, nullptr, nullptr}, "Rival", &gBusIo, false};
  FakeDriver Bus{{FakeSupported, FakeStart, FakeStop, 0x20, nullptr, nullptr}, "Bus", &gBusIo, true};
  FakeDriver Leaf{{FakeSupported, FakeStart, FakeStop, 0x10, nullptr, nullptr}, "Leaf", &gChildIo, false};
  EFI_HANDLE Parent = nullptr;
};

TEST_F(HostDriverModelTest, RecursiveConnectStartsByVersionAndThenTheChildren) {
  ASSERT_EQ(Bs->ConnectController(Parent, nullptr, nullptr, TRUE), EFI_SUCCESS);
  ASSERT_FALSE(mLog.empty());
  EXPECT_EQ(mLog.front(), "Supported:Bus");
  // Bus takes gBusIo BY_DRIVER, so Rival's Supported then fails. Leaf finds gChildIo only on the
  // child, so it starts in the recursive step.
  EXPECT_EQ(Starts(), (std::vector<std::string>{"Start:Bus", "Start:Leaf"}));
  ASSERT_NE(Bus.Child, nullptr);
  EXPECT_TRUE(Has(Bus.Child, &gLeafDone));
  // Connecting again finds the drivers in place.
  mLog.clear();
  // Bus answers EFI_ALREADY_STARTED from Supported, which counts as success without a Start.
  EXPECT_EQ(Bs->ConnectController(Parent, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_TRUE(Starts().empty());
}

TEST_F(HostDriverModelTest, NonRecursiveConnectLeavesTheChildAloneAndBadHandlesAreRefused) {
  ASSERT_EQ(Bs->ConnectController(Parent, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Starts(), std::vector<std::string>{"Start:Bus"});
  EXPECT_FALSE(Has(Bus.Child, &gLeafDone));
  EXPECT_EQ(Bs->ConnectController(nullptr, nullptr, nullptr, FALSE), EFI_INVALID_PARAMETER);
  // None of the drivers consumes gLeafDone, so nothing starts.
  EFI_HANDLE Lonely = NewHandle(&gLeafDone, nullptr);
  EXPECT_EQ(Bs->ConnectController(Lonely, nullptr, nullptr, FALSE), EFI_NOT_FOUND);
  // The address of an int is not a handle in the database.
  EXPECT_EQ(Bs->DisconnectController(Parent, &mBusInterface, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HostDriverModelTest, CallerListComesBeforeVersionOrder) {
  EFI_HANDLE Preferred[] = {Rival.Binding.DriverBindingHandle, nullptr};
  ASSERT_EQ(Bs->ConnectController(Parent, Preferred, nullptr, FALSE), EFI_SUCCESS);
  // Rival now holds gBusIo, so Bus is refused in Supported despite its higher version.
  EXPECT_EQ(Starts(), std::vector<std::string>{"Start:Rival"});
  EXPECT_TRUE(Has(Parent, &gLeafDone));
}

EFI_HANDLE mOverrideDriver = nullptr;
EFI_STATUS EFIAPI OverrideGetDriver(EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL *, EFI_HANDLE *Driver) {
  // The first call comes in with nullptr and gets the driver; the second brings that driver back
  // and ends the list.
  if (*Driver == mOverrideDriver) {
    return EFI_NOT_FOUND;  // the list has one entry
  }
  *Driver = mOverrideDriver;
  return EFI_SUCCESS;
}

TEST_F(HostDriverModelTest, BusOverrideGoesFirstAndTheRemainingPathReachesStart) {
  mOverrideDriver = Rival.Binding.ImageHandle;
  EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL Override{OverrideGetDriver};
  ASSERT_EQ(Bs->InstallProtocolInterface(&Parent, &gEfiBusSpecificDriverOverrideProtocolGuid, EFI_NATIVE_INTERFACE,
                                         &Override),
            EFI_SUCCESS);
  UINT8 End[] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, 4, 0};
  auto *Remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL *>(End);
  ASSERT_EQ(Bs->ConnectController(Parent, nullptr, Remaining, FALSE), EFI_SUCCESS);
  EXPECT_EQ(Starts(), std::vector<std::string>{"Start:Rival"});
  EXPECT_EQ(Rival.StartedWith, Remaining);
}

TEST_F(HostDriverModelTest, DisconnectStopsChildrenFirstThenTheBus) {
  ASSERT_EQ(Bs->ConnectController(Parent, nullptr, nullptr, TRUE), EFI_SUCCESS);
  EFI_HANDLE Child = Bus.Child;
  mLog.clear();
  ASSERT_EQ(Bs->DisconnectController(Parent, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Starts(), (std::vector<std::string>{"Stop:Bus:1", "Stop:Leaf:0", "Stop:Bus:0"}));
  VOID *Interface = nullptr;
  EXPECT_EQ(Bs->HandleProtocol(Child, &gChildIo, &Interface), EFI_INVALID_PARAMETER);  // handle gone
  EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Bs->OpenProtocolInformation(Parent, &gBusIo, &Entries, &Count), EFI_SUCCESS);
  EXPECT_EQ(Count, 0U);
  Bs->FreePool(Entries);
  // Nothing manages it any more: disconnecting again is not an error.
  EXPECT_EQ(Bs->DisconnectController(Parent, nullptr, nullptr), EFI_SUCCESS);
}

TEST_F(HostDriverModelTest, DisconnectingTheLastNamedChildStopsTheBusToo) {
  ASSERT_EQ(Bs->ConnectController(Parent, nullptr, nullptr, FALSE), EFI_SUCCESS);
  mLog.clear();
  ASSERT_EQ(Bs->DisconnectController(Parent, Bus.Binding.DriverBindingHandle, Bus.Child), EFI_SUCCESS);
  // The named child was the only one, so Bus itself stops too. Leaf is absent because the connect
  // was not recursive.
  EXPECT_EQ(Starts(), (std::vector<std::string>{"Stop:Bus:1", "Stop:Bus:0"}));
}

TEST_F(HostDriverModelTest, UninstallUnderADriverDisconnectsItOrIsRefused) {
  ASSERT_EQ(Bs->ConnectController(Parent, nullptr, nullptr, TRUE), EFI_SUCCESS);
  Bus.FailStop = true;
  // The uninstall has to disconnect Bus first; its Stop fails, so the protocol stays.
  EXPECT_EQ(Bs->UninstallProtocolInterface(Parent, &gBusIo, &mBusInterface), EFI_ACCESS_DENIED);
  EXPECT_TRUE(Has(Parent, &gBusIo));
  EXPECT_TRUE(Has(Bus.Child, &gLeafDone));  // still running

  Bus.FailStop = false;
  mLog.clear();
  ASSERT_EQ(Bs->UninstallProtocolInterface(Parent, &gBusIo, &mBusInterface), EFI_SUCCESS);
  EXPECT_EQ(Starts(), (std::vector<std::string>{"Stop:Bus:1", "Stop:Leaf:0", "Stop:Bus:0"}));
}

TEST_F(HostDriverModelTest, ReinstallRestartsTheDriverOnTheNewInterface) {
  ASSERT_EQ(Bs->ConnectController(Parent, nullptr, nullptr, FALSE), EFI_SUCCESS);
  mLog.clear();
  int Replacement = 9;
  ASSERT_EQ(Bs->ReinstallProtocolInterface(Parent, &gBusIo, &mBusInterface, &Replacement), EFI_SUCCESS);
  // Leaf was not running before, as the first connect was not recursive. The reinstall connects
  // recursively, so the new child gets its driver.
  EXPECT_EQ(Starts(), (std::vector<std::string>{"Stop:Bus:1", "Stop:Bus:0", "Start:Bus", "Start:Leaf"}));
  VOID *Interface = nullptr;
  ASSERT_EQ(Bs->HandleProtocol(Parent, &gBusIo, &Interface), EFI_SUCCESS);
  EXPECT_EQ(Interface, &Replacement);
  // The old pointer is no longer the installed interface, so there is nothing to replace.
  EXPECT_EQ(Bs->ReinstallProtocolInterface(Parent, &gBusIo, &mBusInterface, &Replacement), EFI_NOT_FOUND);
}

TEST_F(HostDriverModelTest, ExclusiveOpenTakesTheInterfaceFromItsDriver) {
  ASSERT_EQ(Bs->ConnectController(Parent, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EFI_HANDLE Application = NewHandle(&gLeafDone, nullptr);
  mLog.clear();
  VOID *Interface = nullptr;
  ASSERT_EQ(Bs->OpenProtocol(Parent, &gBusIo, &Interface, Application, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE),
            EFI_SUCCESS);
  EXPECT_EQ(Starts(), (std::vector<std::string>{"Stop:Bus:1", "Stop:Bus:0"}));
  // While held, no driver gets it back.
  EXPECT_EQ(Bs->ConnectController(Parent, nullptr, nullptr, FALSE), EFI_NOT_FOUND);
  ASSERT_EQ(Bs->CloseProtocol(Parent, &gBusIo, Application, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Bs->ConnectController(Parent, nullptr, nullptr, FALSE), EFI_SUCCESS);

  // A driver asking for exclusive access to what it already holds is not stopped for it.
  mLog.clear();
  // The same agent and controller pair as the open Bus holds since the connect above.
  EFI_HANDLE Agent = Bus.Binding.DriverBindingHandle;
  ASSERT_EQ(Bs->OpenProtocol(Parent, &gBusIo, &Interface, Agent, Parent,
                             EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE),
            EFI_SUCCESS);
  EXPECT_TRUE(Starts().empty());
}

}  // namespace
}  // namespace kapuhost::testing
