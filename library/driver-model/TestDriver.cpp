// Tests only: a driver made of the library's pieces and nothing else of note. It manages a
// controller that carries the test I/O and path protocols (both opened BY_DRIVER), installs a
// service binding there, and names itself in English and French.
#include "library/driver-model/DriverModelTestBed.h"
#include "library/memory/MemoryLib.h"

namespace drivermodeltest {
namespace {

// What Start builds on a controller.
struct TEST_CONTROLLER {
  // Embedded rather than pointed to, so that TestStop and TestCreateChild can get from the service
  // back to this structure with BASE_CR.
  EFI_CHILD_SERVICE Service;
  VOID *Io;
  // Counts successful creations and is not lowered when a child goes, so numbers are not reused on
  // a controller.
  UINT32 ChildrenMade;
};

struct TEST_CHILD {
  // The child callbacks receive a pointer to this member and step back to the whole TEST_CHILD;
  // gTestServiceType states the full size for that reason.
  EFI_CHILD_RECORD Record;
  TEST_CHILD_PROTOCOL Protocol;
};

// The last named entry has no three-letter code, so the two kinds of language list differ:
// "engfra" against "en;fr;en-GB".
const EFI_NAME_TABLE_ENTRY mDriverNames[] = {
    {"eng", "en", u"Test Driver"},
    {"fra", "fr", u"Pilote de test"},
    {nullptr, "en-GB", u"Test Driver (GB)"},
    {nullptr, nullptr, nullptr},
};
const EFI_NAME_TABLE_ENTRY mControllerNames[] = {
    {"eng", "en", u"Test Controller"},
    {"fra", "fr", u"Controleur de test"},
    {nullptr, nullptr, nullptr},
};
const EFI_NAME_TABLE_ENTRY mOtherDriverNames[] = {
    {"eng", "en", u"Other Driver"},
    {nullptr, nullptr, nullptr},
};
const EFI_NAME_TABLE_ENTRY mChildNames[] = {
    {"eng", "en", u"Test Child"},
    {nullptr, nullptr, nullptr},
};

// The protocols the driver holds on a controller; the I/O interface goes to *Io.
constexpr UINTN kOpenCount = 2;
VOID ListOpens(VOID **Io, EFI_DRIVER_OPEN (&List)[kOpenCount]) {
  List[0] = {&gTestIoGuid, Io};
  List[1] = {&gTestPathGuid, nullptr};
}

// Uses a local slot because testing clears it; the Io pointer of a controller already started is
// left alone.
EFI_STATUS EFIAPI TestSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  VOID *Io = nullptr;
  EFI_DRIVER_OPEN List[kOpenCount];
  ListOpens(&Io, List);
  return DriverTestProtocols(Controller, This->DriverBindingHandle, List, kOpenCount);
}

// Builds the private structure, the opens and the service in that order, and unwinds in reverse
// when a step fails. On success nothing here keeps Private: TestStop finds it again through the
// installed service. Starts counts attempts, including failed ones.
EFI_STATUS EFIAPI TestStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, EFI_DEVICE_PATH_PROTOCOL *) {
  gTestDriverCalls.Starts++;
  auto *Private = (TEST_CONTROLLER *)PoolAllocateZeroed(sizeof(TEST_CONTROLLER));
  if (Private == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  EFI_DRIVER_OPEN List[kOpenCount];
  ListOpens(&Private->Io, List);
  EFI_STATUS Status = DriverOpenProtocols(Controller, This->DriverBindingHandle, List, kOpenCount);
  if (!EFI_ERROR(Status)) {
    Status = ChildServiceInstall(&Private->Service, &gTestServiceType, Controller, This->DriverBindingHandle);
    if (EFI_ERROR(Status)) {
      DriverCloseProtocols(Controller, This->DriverBindingHandle, List, kOpenCount);
    }
  }
  if (EFI_ERROR(Status)) {
    PoolFree(Private);
  }
  return Status;
}

// Works in two phases, as DisconnectController drives it: a call with children destroys only
// those, and a later call with a count of 0 takes the controller itself down. The service is
// looked up first because it is the only way back to the private data.
EFI_STATUS EFIAPI TestStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                           EFI_HANDLE *ChildHandleBuffer) {
  EFI_CHILD_SERVICE *Service = ChildServiceOnController(Controller, This->DriverBindingHandle, &gTestServiceType);
  if (Service == nullptr) {
    return EFI_DEVICE_ERROR;
  }
  if (NumberOfChildren > 0) {
    gTestDriverCalls.ChildStops++;
    return ChildServiceDestroyChildren(Service, NumberOfChildren, ChildHandleBuffer);
  }
  gTestDriverCalls.Stops++;
  // If removal fails, the opens and Private are left untouched, so the controller remains managed
  // and can be stopped again later.
  EFI_STATUS Status = ChildServiceRemove(Service);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  TEST_CONTROLLER *Private = BASE_CR(Service, TEST_CONTROLLER, Service);
  EFI_DRIVER_OPEN List[kOpenCount];
  ListOpens(&Private->Io, List);
  // Must come before the PoolFree, because closing writes NULL into Private->Io through the list.
  // Private is freed even if a close reports an error, which is then returned.
  Status = DriverCloseProtocols(Controller, This->DriverBindingHandle, List, kOpenCount);
  PoolFree(Private);
  return Status;
}

const EFI_NAME_TABLE_ENTRY *EFIAPI TestControllerNames(EFI_DRIVER_BINDING_PROTOCOL *, EFI_HANDLE,
                                                       EFI_HANDLE ChildHandle) {
  return ChildHandle == nullptr ? mControllerNames : mChildNames;
}

EFI_STATUS EFIAPI TestCreateChild(EFI_CHILD_SERVICE *Service, EFI_CHILD_RECORD *Record, EFI_HANDLE *ChildHandle) {
  TEST_CHILD *Child = BASE_CR(Record, TEST_CHILD, Record);
  TEST_CONTROLLER *Private = BASE_CR(Service, TEST_CONTROLLER, Service);
  // The first child gets number 1. The counter moves only after the install succeeds, so a failed
  // creation does not use up a number.
  Child->Protocol.Number = Private->ChildrenMade + 1;
  EFI_STATUS Status =
      gBS->InstallProtocolInterface(ChildHandle, &gTestChildGuid, EFI_NATIVE_INTERFACE, &Child->Protocol);
  if (!EFI_ERROR(Status)) {
    Private->ChildrenMade++;
  }
  return Status;
}

EFI_STATUS EFIAPI TestDestroyChild(EFI_CHILD_SERVICE *, EFI_CHILD_RECORD *Record) {
  TEST_CHILD *Child = BASE_CR(Record, TEST_CHILD, Record);
  return gBS->UninstallProtocolInterface(Record->Handle, &gTestChildGuid, &Child->Protocol);
}

}  // namespace

EFI_DRIVER_INSTANCE gTestDriver;
// Both driver descriptions below share the same callbacks, so these counters add up the calls of
// either driver.
TEST_DRIVER_CALLS gTestDriverCalls;
const EFI_DRIVER_DESCRIPTION gTestDriverDescription = {TestSupported, TestStart, TestStop,           0x10,
                                                       mDriverNames,  nullptr,   TestControllerNames};
// Gives its controller names as a fixed table, where gTestDriverDescription supplies a function
// that chooses a table by child handle; together they cover both ways.
const EFI_DRIVER_DESCRIPTION gOtherDriverDescription = {TestSupported,     TestStart,        TestStop, 0x08,
                                                        mOtherDriverNames, mControllerNames, nullptr};
const EFI_CHILD_SERVICE_TYPE gTestServiceType = {&gTestServiceBindingGuid, &gTestIoGuid, sizeof(TEST_CHILD),
                                                 TestCreateChild, TestDestroyChild};

}  // namespace drivermodeltest
