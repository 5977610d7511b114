// The service binding the test driver installs on a controller it manages: children made and
// destroyed through the protocol, their BY_CHILD_CONTROLLER opens, refusals, and the children's
// end when the controller is disconnected.
#include "library/driver-model/DriverModelTestBed.h"

namespace drivermodeltest {
namespace {

// A consumer of children in the way network drivers stack: it manages a child's protocol, and when
// stopped it gives the child back through the service that made it (or, misbehaving, tries to take
// the whole service down).
EFI_CHILD_SERVICE *mConsumedService = nullptr;
BOOLEAN mConsumerRemovesTheService = FALSE;
EFI_STATUS mConsumerStopStatus = EFI_NOT_STARTED;

const EFI_DRIVER_OPEN mConsumerOpens[] = {{&gTestChildGuid, nullptr}};

EFI_STATUS EFIAPI ConsumerSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Child, EFI_DEVICE_PATH_PROTOCOL *) {
  return DriverTestProtocols(Child, This->DriverBindingHandle, mConsumerOpens, 1);
}

EFI_STATUS EFIAPI ConsumerStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Child, EFI_DEVICE_PATH_PROTOCOL *) {
  return DriverOpenProtocols(Child, This->DriverBindingHandle, mConsumerOpens, 1);
}

EFI_STATUS EFIAPI ConsumerStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Child, UINTN, EFI_HANDLE *) {
  EFI_STATUS Status = DriverCloseProtocols(Child, This->DriverBindingHandle, mConsumerOpens, 1);
  EFI_SERVICE_BINDING_PROTOCOL *Binding = &mConsumedService->ServiceBinding;
  mConsumerStopStatus =
      mConsumerRemovesTheService ? ChildServiceRemove(mConsumedService) : Binding->DestroyChild(Binding, Child);
  return Status;
}

const EFI_NAME_TABLE_ENTRY mConsumerNames[] = {{"eng", "en", u"Consumer"}, {nullptr, nullptr, nullptr}};
const EFI_DRIVER_DESCRIPTION mConsumerDescription = {ConsumerSupported, ConsumerStart, ConsumerStop, 1,
                                                     mConsumerNames,    nullptr,       nullptr};

class ChildServiceTest : public DriverModelBed {
 protected:
  void SetUp() override {
    DriverModelBed::SetUp();
    ASSERT_EQ(InstallTestDriver(), EFI_SUCCESS);
    Controller = NewController();
    ASSERT_EQ(Bs->ConnectController(Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
    Service = static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(InterfaceOf(Controller, &gTestServiceBindingGuid));
    ASSERT_NE(Service, nullptr);
    Record = ChildServiceOnController(Controller, Agent(), &gTestServiceType);
    ASSERT_NE(Record, nullptr);
  }
  EFI_HANDLE NewChild() {
    EFI_HANDLE Child = nullptr;
    EXPECT_EQ(Service->CreateChild(Service, &Child), EFI_SUCCESS);
    return Child;
  }
  UINT32 NumberOf(EFI_HANDLE Child) {
    auto *Protocol = static_cast<TEST_CHILD_PROTOCOL *>(InterfaceOf(Child, &gTestChildGuid));
    return Protocol == nullptr ? 0 : Protocol->Number;
  }
  // The handles the driver marks as its children on the controller, in open order.
  std::vector<EFI_HANDLE> MarkedChildren() {
    std::vector<EFI_HANDLE> Children;
    for (const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY &Entry : OpensBy(Controller, &gTestIoGuid, Agent())) {
      if (Entry.Attributes == EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) {
        Children.push_back(Entry.ControllerHandle);
      }
    }
    return Children;
  }

  EFI_HANDLE Controller = nullptr;
  EFI_SERVICE_BINDING_PROTOCOL *Service = nullptr;
  EFI_CHILD_SERVICE *Record = nullptr;
};

TEST_F(ChildServiceTest, CreateChildMakesHandlesMarkedAsTheDriversChildren) {
  EFI_HANDLE First = NewChild();
  EFI_HANDLE Second = NewChild();
  ASSERT_NE(First, nullptr);
  ASSERT_NE(Second, nullptr);
  EXPECT_NE(First, Second);
  EXPECT_EQ(NumberOf(First), 1U);
  EXPECT_EQ(NumberOf(Second), 2U);
  EXPECT_EQ(MarkedChildren(), (std::vector<EFI_HANDLE>{First, Second}));
  EXPECT_EQ(Record->ChildCount, 2U);
  EXPECT_EQ(ChildServiceFind(Record, Second)->Handle, Second);
  EXPECT_TRUE(DriverMadeChild(Agent(), Controller, First));

  // An existing handle gets the child's protocol added.
  EFI_HANDLE Existing = NewHandle(&gImageMarkerGuid, nullptr);
  EFI_HANDLE Given = Existing;
  ASSERT_EQ(Service->CreateChild(Service, &Given), EFI_SUCCESS);
  EXPECT_EQ(Given, Existing);
  EXPECT_EQ(NumberOf(Existing), 3U);
  EXPECT_EQ(Record->ChildCount, 3U);

  EXPECT_EQ(Service->CreateChild(Service, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(ChildServiceTest, AChildThatCannotBeMadeLeavesNothingBehind) {
  size_t PoolBefore = LibraryPoolBlocks();
  // Out of pool for the child record.
  testsupport::FailNextAllocations(1);
  EFI_HANDLE Child = nullptr;
  EXPECT_EQ(Service->CreateChild(Service, &Child), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Child, nullptr);
  // The driver's hook refuses: the handle carries a child's protocol already.
  EFI_HANDLE Taken = NewHandle(&gTestChildGuid, nullptr);
  EFI_HANDLE Given = Taken;
  EXPECT_EQ(Service->CreateChild(Service, &Given), EFI_INVALID_PARAMETER);
  // The controller itself cannot be its own child: the BY_CHILD_CONTROLLER open fails after the
  // hook installed the protocol, which is taken off again.
  Given = Controller;
  EXPECT_EQ(Service->CreateChild(Service, &Given), EFI_INVALID_PARAMETER);
  EXPECT_FALSE(Has(Controller, &gTestChildGuid));

  EXPECT_EQ(Record->ChildCount, 0U);
  EXPECT_TRUE(MarkedChildren().empty());
  EXPECT_EQ(LibraryPoolBlocks(), PoolBefore);
}

TEST_F(ChildServiceTest, DestroyChildRemovesTheChildAndRefusesHandlesThatAreNotItsChildren) {
  EFI_HANDLE First = NewChild();
  EFI_HANDLE Second = NewChild();
  size_t PoolWithTwo = LibraryPoolBlocks();
  EFI_HANDLE Stranger = NewHandle(&gTestChildGuid, nullptr);
  EXPECT_EQ(Service->DestroyChild(Service, Stranger), EFI_UNSUPPORTED);
  EXPECT_EQ(Service->DestroyChild(Service, Controller), EFI_UNSUPPORTED);
  EXPECT_EQ(Service->DestroyChild(Service, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(Has(Stranger, &gTestChildGuid));

  ASSERT_EQ(Service->DestroyChild(Service, First), EFI_SUCCESS);
  EXPECT_FALSE(Has(First, &gTestChildGuid));
  EXPECT_EQ(MarkedChildren(), std::vector<EFI_HANDLE>{Second});
  EXPECT_EQ(Record->ChildCount, 1U);
  EXPECT_EQ(ChildServiceFind(Record, First), nullptr);
  EXPECT_EQ(LibraryPoolBlocks(), PoolWithTwo - 1);
  // Once gone it is unknown.
  EXPECT_EQ(Service->DestroyChild(Service, First), EFI_UNSUPPORTED);
  // Stop's list may name children of another service of the driver: those are left to it.
  EFI_HANDLE Third = NewChild();
  EFI_HANDLE StopList[] = {Stranger, Third};
  EXPECT_EQ(ChildServiceDestroyChildren(Record, 2, StopList), EFI_SUCCESS);
  EXPECT_FALSE(Has(Third, &gTestChildGuid));
  EXPECT_TRUE(Has(Stranger, &gTestChildGuid));

  // Another controller's service does not destroy this one's children.
  EFI_HANDLE OtherController = NewController();
  ASSERT_EQ(Bs->ConnectController(OtherController, nullptr, nullptr, FALSE), EFI_SUCCESS);
  auto *OtherService =
      static_cast<EFI_SERVICE_BINDING_PROTOCOL *>(InterfaceOf(OtherController, &gTestServiceBindingGuid));
  ASSERT_NE(OtherService, nullptr);
  ASSERT_NE(OtherService, Service);
  EXPECT_EQ(OtherService->DestroyChild(OtherService, Second), EFI_UNSUPPORTED);
  EXPECT_EQ(NumberOf(Second), 2U);
}

TEST_F(ChildServiceTest, AChildInUseStaysAndStaysMarked) {
  EFI_HANDLE Child = NewChild();
  EFI_HANDLE Application = NewHandle(&gImageMarkerGuid, nullptr);
  VOID *Held = nullptr;
  ASSERT_EQ(Bs->OpenProtocol(Child, &gTestChildGuid, &Held, Application, nullptr, EFI_OPEN_PROTOCOL_EXCLUSIVE),
            EFI_SUCCESS);
  EXPECT_EQ(Service->DestroyChild(Service, Child), EFI_ACCESS_DENIED);
  EXPECT_EQ(NumberOf(Child), 1U);
  EXPECT_EQ(MarkedChildren(), std::vector<EFI_HANDLE>{Child});
  EXPECT_EQ(Record->ChildCount, 1U);
  EXPECT_FALSE(ChildServiceFind(Record, Child)->Destroying);
  // The service cannot be taken down under it either, and stays installed.
  EXPECT_EQ(Bs->DisconnectController(Controller, nullptr, nullptr), EFI_DEVICE_ERROR);
  EXPECT_TRUE(Has(Controller, &gTestServiceBindingGuid));
  EXPECT_TRUE(DriverManagesController(Agent(), Controller));

  ASSERT_EQ(Bs->CloseProtocol(Child, &gTestChildGuid, Application, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Service->DestroyChild(Service, Child), EFI_SUCCESS);
  EXPECT_EQ(Record->ChildCount, 0U);
}

class NestedChildServiceTest : public ChildServiceTest {
 protected:
  void SetUp() override {
    ChildServiceTest::SetUp();
    ASSERT_EQ(DriverModelInstall(&Consumer, &mConsumerDescription, ImageHandle, nullptr), EFI_SUCCESS);
    Child = NewChild();
    EFI_HANDLE Preferred[] = {Consumer.DriverBinding.DriverBindingHandle, nullptr};
    ASSERT_EQ(Bs->ConnectController(Child, Preferred, nullptr, FALSE), EFI_SUCCESS);
    ASSERT_TRUE(DriverManagesController(Consumer.DriverBinding.DriverBindingHandle, Child));
    mConsumedService = Record;
    mConsumerStopStatus = EFI_NOT_STARTED;
  }
  void TearDown() override {
    if (Consumer.Installed) {
      DriverModelRemove(&Consumer);
    }
    ChildServiceTest::TearDown();
  }
  EFI_DRIVER_INSTANCE Consumer{};
  EFI_HANDLE Child = nullptr;
};

// Taking the child's protocol away stops the consumer, whose DestroyChild comes in the middle.
TEST_F(NestedChildServiceTest, ADestroyChildInsideDestroyChildSucceedsAndTheChildGoesOnce) {
  size_t PoolWithChild = LibraryPoolBlocks();
  mConsumerRemovesTheService = FALSE;
  ASSERT_EQ(Service->DestroyChild(Service, Child), EFI_SUCCESS);
  EXPECT_EQ(mConsumerStopStatus, EFI_SUCCESS);
  EXPECT_FALSE(Has(Child, &gTestChildGuid));
  EXPECT_EQ(Record->ChildCount, 0U);
  EXPECT_TRUE(MarkedChildren().empty());
  EXPECT_EQ(LibraryPoolBlocks(), PoolWithChild - 1);
}

// The service cannot go while one of its children is halfway destroyed.
TEST_F(NestedChildServiceTest, TheServiceStaysWhileAChildIsBeingDestroyed) {
  mConsumerRemovesTheService = TRUE;
  ASSERT_EQ(Service->DestroyChild(Service, Child), EFI_SUCCESS);
  EXPECT_EQ(mConsumerStopStatus, EFI_ACCESS_DENIED);
  EXPECT_TRUE(Has(Controller, &gTestServiceBindingGuid));
  EXPECT_EQ(Record->ChildCount, 0U);
}

TEST_F(ChildServiceTest, DisconnectDestroysTheChildrenThenStopsTheDriver) {
  EFI_HANDLE First = NewChild();
  EFI_HANDLE Second = NewChild();
  size_t PoolWithChildren = LibraryPoolBlocks();
  ASSERT_EQ(Bs->DisconnectController(Controller, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gTestDriverCalls.ChildStops, 1);
  EXPECT_EQ(gTestDriverCalls.Stops, 1);
  EXPECT_FALSE(Has(First, &gTestChildGuid));
  EXPECT_FALSE(Has(Second, &gTestChildGuid));
  EXPECT_FALSE(Has(Controller, &gTestServiceBindingGuid));
  EXPECT_TRUE(Opens(Controller, &gTestIoGuid).empty());
  EXPECT_TRUE(Opens(Controller, &gTestPathGuid).empty());
  EXPECT_EQ(LibraryPoolBlocks(), PoolWithChildren - 3);  // two children and the controller's record
}

TEST_F(ChildServiceTest, DisconnectingOneChildLeavesTheRestRunning) {
  EFI_HANDLE First = NewChild();
  EFI_HANDLE Second = NewChild();
  ASSERT_EQ(Bs->DisconnectController(Controller, Agent(), First), EFI_SUCCESS);
  EXPECT_FALSE(Has(First, &gTestChildGuid));
  EXPECT_EQ(NumberOf(Second), 2U);
  EXPECT_EQ(gTestDriverCalls.Stops, 0);
  EXPECT_EQ(MarkedChildren(), std::vector<EFI_HANDLE>{Second});
}

// A Stop with no children named while children exist: the service's removal takes them first.
TEST_F(ChildServiceTest, StopWithoutChildrenNamedDestroysEveryChildFirst) {
  EFI_HANDLE First = NewChild();
  EFI_HANDLE Second = NewChild();
  EFI_DRIVER_BINDING_PROTOCOL *Binding = &gTestDriver.DriverBinding;
  ASSERT_EQ(Binding->Stop(Binding, Controller, 0, nullptr), EFI_SUCCESS);
  EXPECT_FALSE(Has(First, &gTestChildGuid));
  EXPECT_FALSE(Has(Second, &gTestChildGuid));
  EXPECT_FALSE(Has(Controller, &gTestServiceBindingGuid));
  EXPECT_TRUE(Opens(Controller, &gTestIoGuid).empty());
  EXPECT_FALSE(DriverManagesController(Agent(), Controller));
}

TEST_F(ChildServiceTest, OnlyTheDriversOwnServiceIsFoundOnAController) {
  EXPECT_EQ(&Record->ServiceBinding, Service);
  EXPECT_EQ(Record->ControllerHandle, Controller);
  EXPECT_EQ(Record->DriverBindingHandle, Agent());
  EFI_HANDLE Stranger = NewHandle(&gImageMarkerGuid, nullptr);
  EXPECT_EQ(ChildServiceOnController(Controller, Stranger, &gTestServiceType), nullptr);
  EFI_CHILD_SERVICE_TYPE OtherType = gTestServiceType;
  EXPECT_EQ(ChildServiceOnController(Controller, Agent(), &OtherType), nullptr);
  // A service binding that is not one of the library's, under the same GUID elsewhere.
  EFI_SERVICE_BINDING_PROTOCOL Foreign{};
  EFI_HANDLE Elsewhere = NewHandle(&gTestServiceBindingGuid, &Foreign);
  EXPECT_EQ(ChildServiceOnController(Elsewhere, Agent(), &gTestServiceType), nullptr);
  // Looking leaves no open record behind.
  EXPECT_TRUE(OpensBy(Controller, &gTestServiceBindingGuid, Agent()).empty());
  EXPECT_TRUE(OpensBy(Controller, &gTestServiceBindingGuid, Stranger).empty());
}

}  // namespace
}  // namespace drivermodeltest
