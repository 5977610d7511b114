// Installing a driver, binding it through ConnectController, stopping it through
// DisconnectController, and unloading it.
#include "library/driver-model/DriverModelTestBed.h"

namespace drivermodeltest {
namespace {

// Installs, connects, disconnects and unloads drivers on host boot services, then checks the
// protocol database, the open-protocol records and the pool count. SetUp starts the services and
// zeroes gTestDriver and its call counters, so a test has to install the driver before connecting
// it. TearDown removes gTestDriver, but a driver record local to a test has to be removed by that
// test once installed, since the database holds pointers into it.
class DriverBindingTest : public DriverModelBed {};

TEST_F(DriverBindingTest, InstallPutsTheBindingAndBothNameProtocolsOnTheGivenHandle) {
  ASSERT_EQ(InstallTestDriver(), EFI_SUCCESS);
  EXPECT_EQ(InterfaceOf(ImageHandle, &gEfiDriverBindingProtocolGuid), &gTestDriver.DriverBinding);
  EXPECT_EQ(InterfaceOf(ImageHandle, &gEfiComponentNameProtocolGuid), &gTestDriver.ComponentName);
  EXPECT_EQ(InterfaceOf(ImageHandle, &gEfiComponentName2ProtocolGuid), &gTestDriver.ComponentName2);
  EXPECT_EQ(gTestDriver.DriverBinding.ImageHandle, ImageHandle);
  EXPECT_EQ(gTestDriver.DriverBinding.DriverBindingHandle, ImageHandle);
  EXPECT_EQ(gTestDriver.DriverBinding.Version, 0x10U);
  EXPECT_EQ(InstallTestDriver(), EFI_ALREADY_STARTED);

  // A second driver of the image goes on a handle of its own.
  EFI_DRIVER_INSTANCE Other{};
  // A null binding handle asks for a new handle. ImageHandle would be refused, because a handle
  // holds one interface per protocol and the first driver's binding is already there.
  ASSERT_EQ(DriverModelInstall(&Other, &gOtherDriverDescription, ImageHandle, nullptr), EFI_SUCCESS);
  EFI_HANDLE OtherHandle = Other.DriverBinding.DriverBindingHandle;
  EXPECT_NE(OtherHandle, nullptr);
  EXPECT_NE(OtherHandle, ImageHandle);
  EXPECT_EQ(Other.DriverBinding.ImageHandle, ImageHandle);
  EXPECT_EQ(InterfaceOf(OtherHandle, &gEfiComponentName2ProtocolGuid), &Other.ComponentName2);
  EXPECT_EQ(DriverModelRemove(&Other), EFI_SUCCESS);
}

// Key filled in by RegisterProtocolNotify; with it, LocateProtocol returns a binding installed
// since the registration rather than the first one in the database.
VOID *mNewBindingRegistration = nullptr;
EFI_HANDLE mHandleSeenByNotify = nullptr;

// Records what the binding's own DriverBindingHandle field says when the event runs. An install
// that was given a null handle can fill that field only after the handle has been made.
VOID EFIAPI NoteNewBinding(EFI_EVENT, VOID *) {
  EFI_DRIVER_BINDING_PROTOCOL *Binding = nullptr;
  if (gBS->LocateProtocol(&gEfiDriverBindingProtocolGuid, mNewBindingRegistration, (VOID **)&Binding) == EFI_SUCCESS) {
    mHandleSeenByNotify = Binding->DriverBindingHandle;
  }
}

// The event runs at TPL_CALLBACK, below the TPL_NOTIFY that DriverModelInstall raises to, so it
// stays pending until the new handle is in the record. Without the raise it would run inside the
// install call and read the null that was passed in.
TEST_F(DriverBindingTest, ANotificationOfTheNewBindingFindsItsHandleFilledIn) {
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Bs->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, NoteNewBinding, nullptr, &Event), EFI_SUCCESS);
  ASSERT_EQ(Bs->RegisterProtocolNotify(&gEfiDriverBindingProtocolGuid, Event, &mNewBindingRegistration), EFI_SUCCESS);
  mHandleSeenByNotify = nullptr;
  EFI_DRIVER_INSTANCE Driver{};
  ASSERT_EQ(DriverModelInstall(&Driver, &gOtherDriverDescription, ImageHandle, nullptr), EFI_SUCCESS);
  EXPECT_NE(mHandleSeenByNotify, nullptr);
  EXPECT_EQ(mHandleSeenByNotify, Driver.DriverBinding.DriverBindingHandle);
  EXPECT_EQ(DriverModelRemove(&Driver), EFI_SUCCESS);
  Bs->CloseEvent(Event);
}

struct BadDescription {
  const char *Name;
  EFI_DRIVER_DESCRIPTION Description;
};

const EFI_NAME_TABLE_ENTRY kEmptyNames[] = {{nullptr, nullptr, nullptr}};
// ISO 639-2 codes are run together without separators and read three characters at a time: "en"
// followed by "fra" would give "enfra", which starts with "enf".
const EFI_NAME_TABLE_ENTRY kShortIsoCode[] = {{"en", "en", u"Name"}, {nullptr, nullptr, nullptr}};
const EFI_NAME_TABLE_ENTRY kLongIsoCode[] = {{"engl", "en", u"Name"}, {nullptr, nullptr, nullptr}};
// A ';' separates the codes of an RFC 4646 list, so "en;fr" would be offered as two languages
// although the table holds it as one code.
const EFI_NAME_TABLE_ENTRY kListAsOneCode[] = {{"eng", "en;fr", u"Name"}, {nullptr, nullptr, nullptr}};
const EFI_NAME_TABLE_ENTRY kEmptyCode[] = {{"eng", "", u"Name"}, {nullptr, nullptr, nullptr}};
// The middle entry has a name, so it does not end the table, yet it has no code by which a request
// could reach it.
const EFI_NAME_TABLE_ENTRY kNoLanguage[] = {
    {"eng", "en", u"Name"}, {nullptr, nullptr, u"Nobody"}, {nullptr, nullptr, nullptr}};

TEST_F(DriverBindingTest, AnIncompleteDescriptionInstallsNothing) {
  const EFI_DRIVER_DESCRIPTION &Good = gTestDriverDescription;
  // Each row spoils one field of an otherwise acceptable description, so a rejection points at
  // that field. The last row keeps good driver names to show that the optional controller table is
  // checked once it is given.
  const BadDescription kCases[] = {
      {"no Supported", {nullptr, Good.Start, Good.Stop, 1, Good.DriverNames, nullptr, nullptr}},
      {"no Start", {Good.Supported, nullptr, Good.Stop, 1, Good.DriverNames, nullptr, nullptr}},
      {"no Stop", {Good.Supported, Good.Start, nullptr, 1, Good.DriverNames, nullptr, nullptr}},
      {"no driver names", {Good.Supported, Good.Start, Good.Stop, 1, nullptr, nullptr, nullptr}},
      {"empty driver names", {Good.Supported, Good.Start, Good.Stop, 1, kEmptyNames, nullptr, nullptr}},
      {"two-letter ISO 639-2 code", {Good.Supported, Good.Start, Good.Stop, 1, kShortIsoCode, nullptr, nullptr}},
      {"four-letter ISO 639-2 code", {Good.Supported, Good.Start, Good.Stop, 1, kLongIsoCode, nullptr, nullptr}},
      {"a list as one RFC 4646 code", {Good.Supported, Good.Start, Good.Stop, 1, kListAsOneCode, nullptr, nullptr}},
      {"empty RFC 4646 code", {Good.Supported, Good.Start, Good.Stop, 1, kEmptyCode, nullptr, nullptr}},
      {"a name without a language", {Good.Supported, Good.Start, Good.Stop, 1, kNoLanguage, nullptr, nullptr}},
      {"bad controller names", {Good.Supported, Good.Start, Good.Stop, 1, Good.DriverNames, kShortIsoCode, nullptr}},
  };
  for (const BadDescription &Case : kCases) {
    SCOPED_TRACE(Case.Name);
    EFI_DRIVER_INSTANCE Driver{};
    EXPECT_EQ(DriverModelInstall(&Driver, &Case.Description, ImageHandle, ImageHandle), EFI_INVALID_PARAMETER);
    EXPECT_FALSE(Driver.Installed);
    EXPECT_FALSE(Has(ImageHandle, &gEfiDriverBindingProtocolGuid));
    EXPECT_EQ(LibraryPoolBlocks(), 0U);
  }
  EFI_DRIVER_INSTANCE Driver{};
  EXPECT_EQ(DriverModelInstall(&Driver, &Good, nullptr, ImageHandle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DriverModelInstall(nullptr, &Good, ImageHandle, ImageHandle), EFI_INVALID_PARAMETER);
  EXPECT_EQ(DriverModelInstall(&Driver, nullptr, ImageHandle, ImageHandle), EFI_INVALID_PARAMETER);
}

TEST_F(DriverBindingTest, AFailedInstallLeavesNoProtocolAndNoPool) {
  // Out of pool for the language strings.
  testsupport::FailNextAllocations(1);
  // When either language string cannot be made, the other one has to be freed too, or the pool
  // count below would not be zero.
  EXPECT_EQ(InstallTestDriver(), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(LibraryPoolBlocks(), 0U);
  // The handle carries a component name already: the install is all or nothing.
  EFI_COMPONENT_NAME2_PROTOCOL Foreign{};
  ASSERT_EQ(Bs->InstallProtocolInterface(&ImageHandle, &gEfiComponentName2ProtocolGuid, EFI_NATIVE_INTERFACE, &Foreign),
            EFI_SUCCESS);
  // The binding and the first name protocol come before the one that collides with Foreign, so
  // they have to be taken out again; the checks below look for both.
  EXPECT_EQ(InstallTestDriver(), EFI_INVALID_PARAMETER);
  EXPECT_FALSE(gTestDriver.Installed);
  EXPECT_FALSE(Has(ImageHandle, &gEfiDriverBindingProtocolGuid));
  EXPECT_FALSE(Has(ImageHandle, &gEfiComponentNameProtocolGuid));
  EXPECT_EQ(LibraryPoolBlocks(), 0U);
}

TEST_F(DriverBindingTest, ConnectBindsTheDriverByDriverOnBothProtocols) {
  ASSERT_EQ(InstallTestDriver(), EFI_SUCCESS);
  EFI_HANDLE Controller = NewController();
  ASSERT_EQ(Bs->ConnectController(Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(gTestDriverCalls.Starts, 1);
  // One record per protocol with an open count of 1 means that whatever Supported opened for its
  // check was closed again and only Start's open is left.
  for (EFI_GUID *Protocol : {&gTestIoGuid, &gTestPathGuid}) {
    std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> Records = Opens(Controller, Protocol);
    ASSERT_EQ(Records.size(), 1U);
    EXPECT_EQ(Records[0].AgentHandle, Agent());
    EXPECT_EQ(Records[0].ControllerHandle, Controller);
    EXPECT_EQ(Records[0].Attributes, (UINT32)EFI_OPEN_PROTOCOL_BY_DRIVER);
    EXPECT_EQ(Records[0].OpenCount, 1U);
  }
  EXPECT_TRUE(Has(Controller, &gTestServiceBindingGuid));
  EXPECT_TRUE(DriverManagesController(Agent(), Controller));
  EXPECT_TRUE(DriverManagesAnyController(Agent()));

  // Supported sees its own opens and answers "already started": no second Start.
  ASSERT_EQ(Bs->ConnectController(Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(gTestDriverCalls.Starts, 1);
}

TEST_F(DriverBindingTest, AControllerMissingTheSecondProtocolIsNotBoundAndKeepsNoOpen) {
  ASSERT_EQ(InstallTestDriver(), EFI_SUCCESS);
  EFI_HANDLE Controller = NewHandle(&gTestIoGuid, &mIo);
  EXPECT_EQ(Bs->ConnectController(Controller, nullptr, nullptr, FALSE), EFI_NOT_FOUND);
  EXPECT_EQ(gTestDriverCalls.Starts, 0);
  // An open left over from the failed check would hold the protocol BY_DRIVER and make the driver
  // look as if it managed the controller.
  EXPECT_TRUE(Opens(Controller, &gTestIoGuid).empty());
  EXPECT_FALSE(DriverManagesController(Agent(), Controller));
}

TEST_F(DriverBindingTest, DisconnectStopsTheDriverAndClosesEveryByDriverOpen) {
  ASSERT_EQ(InstallTestDriver(), EFI_SUCCESS);
  EFI_HANDLE Controller = NewController();
  EFI_HANDLE Idle = NewController();
  ASSERT_EQ(Bs->ConnectController(Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  // Taken while the driver runs, because its language strings stay allocated after the disconnect
  // and the count does not drop to zero.
  size_t PoolWhileRunning = LibraryPoolBlocks();
  ASSERT_EQ(Bs->DisconnectController(Controller, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(gTestDriverCalls.Stops, 1);
  EXPECT_TRUE(Opens(Controller, &gTestIoGuid).empty());
  EXPECT_TRUE(Opens(Controller, &gTestPathGuid).empty());
  EXPECT_FALSE(Has(Controller, &gTestServiceBindingGuid));
  EXPECT_FALSE(DriverManagesController(Agent(), Controller));
  EXPECT_FALSE(DriverManagesAnyController(Agent()));
  EXPECT_EQ(LibraryPoolBlocks(), PoolWhileRunning - 1);  // the controller's private record
  EXPECT_FALSE(DriverManagesController(Agent(), Idle));
  // It binds again afterwards.
  ASSERT_EQ(Bs->ConnectController(Controller, nullptr, nullptr, FALSE), EFI_SUCCESS);
  EXPECT_EQ(gTestDriverCalls.Starts, 2);
}

TEST_F(DriverBindingTest, UnloadRefusesWhileAControllerIsManagedAndRemovesEverythingAfter) {
  ASSERT_EQ(InstallTestDriver(), EFI_SUCCESS);
  EFI_DRIVER_INSTANCE Other{};
  ASSERT_EQ(DriverModelInstall(&Other, &gOtherDriverDescription, ImageHandle, nullptr), EFI_SUCCESS);
  EFI_HANDLE OtherHandle = Other.DriverBinding.DriverBindingHandle;
  EFI_HANDLE Controller = NewController();
  // Only the second driver of the image manages the controller.
  EFI_HANDLE Preferred[] = {OtherHandle, nullptr};
  // Both drivers can manage this controller, so the null-terminated list decides which is tried
  // first. Once OtherHandle holds the protocols BY_DRIVER, the test driver is refused them.
  ASSERT_EQ(Bs->ConnectController(Controller, Preferred, nullptr, FALSE), EFI_SUCCESS);
  ASSERT_TRUE(DriverManagesController(OtherHandle, Controller));
  ASSERT_FALSE(DriverManagesAnyController(Agent()));

  // The idle driver comes first, so an unload that removed drivers while still checking would
  // already have taken it out on reaching the managed one.
  EFI_DRIVER_INSTANCE *Drivers[] = {&gTestDriver, &Other};
  EXPECT_EQ(DriverModelUnload(Drivers, 2), EFI_ACCESS_DENIED);
  EXPECT_TRUE(gTestDriver.Installed);
  EXPECT_TRUE(Other.Installed);
  EXPECT_EQ(InterfaceOf(ImageHandle, &gEfiDriverBindingProtocolGuid), &gTestDriver.DriverBinding);
  EXPECT_EQ(InterfaceOf(OtherHandle, &gEfiDriverBindingProtocolGuid), &Other.DriverBinding);
  EXPECT_TRUE(DriverManagesController(OtherHandle, Controller));

  ASSERT_EQ(Bs->DisconnectController(Controller, nullptr, nullptr), EFI_SUCCESS);
  ASSERT_EQ(DriverModelUnload(Drivers, 2), EFI_SUCCESS);
  EXPECT_FALSE(gTestDriver.Installed);
  EXPECT_FALSE(Other.Installed);
  // Searches the whole database by protocol, since OtherHandle goes away with its last protocol
  // and can no longer be queried.
  for (const EFI_GUID *Protocol :
       {&gEfiDriverBindingProtocolGuid, &gEfiComponentNameProtocolGuid, &gEfiComponentName2ProtocolGuid}) {
    UINTN Count = 0;
    EFI_HANDLE *Handles = nullptr;
    EXPECT_EQ(Bs->LocateHandleBuffer(ByProtocol, Protocol, nullptr, &Count, &Handles), EFI_NOT_FOUND);
  }
  EXPECT_TRUE(Has(ImageHandle, &gImageMarkerGuid));  // the image handle itself stays
  EXPECT_EQ(LibraryPoolBlocks(), 0U);                // the harness's pool bridge counts boot-services buffers here too
  // Nothing is left to unload or remove.
  EXPECT_EQ(DriverModelUnload(Drivers, 2), EFI_SUCCESS);
  EXPECT_EQ(DriverModelRemove(&gTestDriver), EFI_NOT_STARTED);
}

}  // namespace
}  // namespace drivermodeltest
