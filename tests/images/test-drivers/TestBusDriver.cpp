// Test fixture "Kapu Test Bus Driver": two root controllers of its own, "Kapu Test Bus A" and
// "Kapu Test Bus B", and a bus driver that makes children on them: "Kapu Test Device A1" and "A2"
// on A, "B1" on B (a Ctrl(n) remaining path makes only that child). A2 carries EDID protocols,
// B1 firmware management and debug support, so that the shell's protocol dumps have something
// to show. It logs Start and Stop, and its Unload removes everything it installed. Built with
// TEST_BUS_MANY (TestBusDriverMany.efi) each bus has 250 children, A1 to A250 and B1 to B250.
#include "Protocol/DebugSupport.h"
#include "Protocol/DevicePath.h"
#include "Protocol/Edid.h"
#include "Protocol/FirmwareManagement.h"
#include "Protocol/LoadedImage.h"
#include "Protocol/SupportedEfiSpecVersion.h"
#include "library/debug/DebugLib.h"
#include "library/driver-model/DriverModelLib.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"
#include "library/runtime/ModuleEntry.h"
#include "tests/images/test-drivers/TestBusPaths.h"

namespace {

// The private protocol on the roots, which the driver opens BY_DRIVER and its children hold
// BY_CHILD_CONTROLLER.
constexpr EFI_GUID kRootProtocolGuid = {0x2B4C6D8E, 0x1A3F, 0x4E5D, {0x9C, 0x7B, 0x6A, 0x58, 0x47, 0x36, 0x25, 0x14}};
#ifdef TEST_BUS_MANY
constexpr UINTN kChildrenOfA = 250, kChildrenOfB = 250;
#else
constexpr UINTN kChildrenOfA = 2, kChildrenOfB = 1;
#endif
// ROOT has one array size for both buses, so it takes the larger count. In the small build that is
// 2, and bus B leaves its second slot unused; loops must stop at ChildCount, not at kMaxChildren.
constexpr UINTN kMaxChildren = kChildrenOfA > kChildrenOfB ? kChildrenOfA : kChildrenOfB;

// A child slot lives as long as the image, because the installed device path and the name table
// are handed out as pointers into it. A null Handle means that the child does not exist at the
// moment; Name and Names are filled once at entry and outlast a stop and restart.
struct CHILD {
  EFI_HANDLE Handle;
  TEST_BUS_CHILD_PATH Path;
  CHAR16 Name[32];  // "Kapu Test Device A1", made at entry
  // The first entry points at Name in the same CHILD, so a copied CHILD would still refer to the
  // text of the original.
  EFI_NAME_TABLE_ENTRY Names[2];
};

struct ROOT {
  // Null until ModuleEntry has installed the root, and null again after RemoveRoots. RootOf skips
  // such roots.
  EFI_HANDLE Handle;
  TEST_BUS_ROOT_PATH Path;
  UINT32 Marker;  // the private protocol's interface
  const EFI_NAME_TABLE_ENTRY *Names;
  UINTN ChildCount;
  CHILD Children[kMaxChildren];
};

const EFI_NAME_TABLE_ENTRY mDriverNames[] = {{"eng", "en-US", u"Kapu Test Bus Driver"}, {nullptr, nullptr, nullptr}};
const EFI_NAME_TABLE_ENTRY mBusA[] = {{"eng", "en-US", u"Kapu Test Bus A"}, {nullptr, nullptr, nullptr}};
const EFI_NAME_TABLE_ENTRY mBusB[] = {{"eng", "en-US", u"Kapu Test Bus B"}, {nullptr, nullptr, nullptr}};

// The position is the bus number: 0 is A and 1 is B. ModuleEntry derives the path instance and the
// letter from it, and ChildExtras compares against these addresses, so the order of the two
// entries matters.
ROOT mRoots[2] = {{nullptr, {}, 0, mBusA, kChildrenOfA, {}}, {nullptr, {}, 0, mBusB, kChildrenOfB, {}}};

// Child Index of bus Letter: "Kapu Test Device <Letter><Index + 1>", in both languages.
VOID NameChild(CHILD *Child, CHAR16 Letter, UINTN Index) {
  const CHAR16 Prefix[] = u"Kapu Test Device ";
  UINTN Used = 0;
  for (; Prefix[Used] != 0; Used++) {
    Child->Name[Used] = Prefix[Used];
  }
  // The prefix has 17 characters. With the letter, three digits and the terminator the longest
  // name of the large build takes 22 of the 32 places in Name.
  Child->Name[Used++] = Letter;
  CHAR16 Digits[8];
  UINTN Count = 0;
  // Division yields the lowest digit first, so the digits are stored backwards and then copied
  // from the end. Index 249 gives the value 250, Digits holds 0, 5, 2, and the name ends in "250".
  for (UINTN Value = Index + 1; Value != 0; Value /= 10) {
    Digits[Count++] = (CHAR16)(u'0' + Value % 10);
  }
  while (Count > 0) {
    Child->Name[Used++] = Digits[--Count];
  }
  Child->Name[Used] = 0;
  Child->Names[0] = {"eng", "en-US", Child->Name};
  Child->Names[1] = {nullptr, nullptr, nullptr};
}

EFI_DRIVER_INSTANCE mDriver;
EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL mSpecVersion = {sizeof(EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL),
                                                          0x00020046};

// A2's display: an EDID of 128 bytes found, none active.
UINT8 mEdidBytes[128];
EFI_EDID_DISCOVERED_PROTOCOL mEdidDiscovered = {sizeof(mEdidBytes), mEdidBytes};
EFI_EDID_ACTIVE_PROTOCOL mEdidActive = {0, nullptr};

// B1's firmware: two images that share an image id, and the x64 debug support.
EFI_DEBUG_SUPPORT_PROTOCOL mDebugSupport = {IsaX64, nullptr, nullptr, nullptr, nullptr};

// Follows the usual two-call pattern: a first call with a short size or no buffer learns the size
// needed, a second one gets the descriptors. The other output pointers are not touched on the
// first call, so they matter only once the buffer is large enough.
EFI_STATUS EFIAPI GetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, UINTN *Size, EFI_FIRMWARE_IMAGE_DESCRIPTOR *Info,
                               UINT32 *Version, UINT8 *Count, UINTN *DescriptorSize, UINT32 *PackageVersion,
                               CHAR16 **PackageName) {
  if (Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN Needed = 2 * sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
  if (*Size < Needed || Info == nullptr) {
    *Size = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  *Size = Needed;
  *Version = EFI_FIRMWARE_IMAGE_DESCRIPTOR_VERSION;
  *Count = 2;
  *DescriptorSize = sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
  *PackageVersion = 0xFFFFFFFF;
  *PackageName = nullptr;
  // Clears the fields that the loop leaves alone, so that the caller sees null name pointers and
  // zero attributes instead of old buffer contents.
  MemZero(Info, Needed);
  for (UINT8 Index = 0; Index < 2; Index++) {
    // Image indexes count from 1, so the two descriptors get 1 and 2 while type, id and version
    // are the same in both.
    Info[Index].ImageIndex = (UINT8)(Index + 1);
    Info[Index].ImageTypeId = gKapuTestBusVendorGuid;
    Info[Index].ImageId = 0x4B415055;
    Info[Index].Version = 1;
  }
  return EFI_SUCCESS;
}
EFI_FIRMWARE_MANAGEMENT_PROTOCOL mFirmwareManagement = {GetImageInfo, nullptr, nullptr, nullptr, nullptr, nullptr};

// Finds the root by handle, which is how the binding functions tell their own controllers from
// foreign ones. The null test keeps a null Controller from matching a root that is not installed.
ROOT *RootOf(EFI_HANDLE Controller) {
  for (ROOT &Root : mRoots) {
    if (Root.Handle != nullptr && Root.Handle == Controller) {
      return &Root;
    }
  }
  return nullptr;
}

// The protocols a child carries besides its device path, installed or uninstalled.
EFI_STATUS ChildExtras(ROOT *Root, UINTN Index, BOOLEAN Install) {
  // Install takes the address of the handle and uninstall its value. Both work on the child that
  // MakeChild has already created through its device path.
  EFI_HANDLE *Handle = &Root->Children[Index].Handle;
  const EFI_GUID *First = nullptr;
  const EFI_GUID *Second = nullptr;
  VOID *FirstInterface = nullptr;
  VOID *SecondInterface = nullptr;
  // Index counts from 0, so index 1 on the first root is A2 and index 0 on the second is B1. Other
  // children have no extras and report success.
  if (Root == &mRoots[0] && Index == 1) {
    First = &gEfiEdidDiscoveredProtocolGuid, FirstInterface = &mEdidDiscovered;
    Second = &gEfiEdidActiveProtocolGuid, SecondInterface = &mEdidActive;
  } else if (Root == &mRoots[1] && Index == 0) {
    First = &gEfiFirmwareManagementProtocolGuid, FirstInterface = &mFirmwareManagement;
    Second = &gEfiDebugSupportProtocolGuid, SecondInterface = &mDebugSupport;
  } else {
    return EFI_SUCCESS;
  }
  // Both directions use the same GUID and interface pairs, since uninstalling finds an interface
  // by its pointer as well as its GUID. A new extra belongs in the branches above, so that the two
  // stay in step.
  return Install
             ? gBS->InstallMultipleProtocolInterfaces(Handle, First, FirstInterface, Second, SecondInterface, nullptr)
             : gBS->UninstallMultipleProtocolInterfaces(*Handle, First, FirstInterface, Second, SecondInterface,
                                                        nullptr);
}

// Creates one child in three steps: device path on a new handle, extra protocols, then the
// BY_CHILD_CONTROLLER open on the root. That last open records the parent link through which the
// firmware finds the children to hand to BusStop.
EFI_STATUS MakeChild(EFI_DRIVER_BINDING_PROTOCOL *This, ROOT *Root, UINTN Index) {
  CHILD *Child = &Root->Children[Index];
  // BusStart may run again on a started root, so a child that exists counts as success and is not
  // made twice.
  if (Child->Handle != nullptr) {
    return EFI_SUCCESS;
  }
  // The path must be complete before it is installed, as drivers recognise the child by it. The
  // number is the index from 0: A2 has Ctrl(1).
  TestBusChildPath(&Child->Path, Root->Path.Instance, (UINT32)Index);
  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(&Child->Handle, &gEfiDevicePathProtocolGuid, &Child->Path, nullptr);
  if (EFI_ERROR(Status)) {
    Child->Handle = nullptr;
    return Status;
  }
  ChildExtras(Root, Index, TRUE);
  VOID *Interface = nullptr;
  return gBS->OpenProtocol(Root->Handle, &kRootProtocolGuid, &Interface, This->DriverBindingHandle, Child->Handle,
                           EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
}

// Undoes MakeChild: the link to the root goes first, then the extras, and the device path last.
// Removing the last protocol from a handle destroys the handle, so Child->Handle must not be used
// after that.
EFI_STATUS DestroyChild(EFI_DRIVER_BINDING_PROTOCOL *This, ROOT *Root, CHILD *Child) {
  gBS->CloseProtocol(Root->Handle, &kRootProtocolGuid, This->DriverBindingHandle, Child->Handle);
  // The pointer difference turns the slot back into its index, so Child must point into the
  // Children array of this Root.
  ChildExtras(Root, (UINTN)(Child - Root->Children), FALSE);
  EFI_STATUS Status =
      gBS->UninstallMultipleProtocolInterfaces(Child->Handle, &gEfiDevicePathProtocolGuid, &Child->Path, nullptr);
  // The slot becomes free for a later MakeChild only when the device path is really gone.
  if (!EFI_ERROR(Status)) {
    Child->Handle = nullptr;
  }
  return Status;
}

// Does not test whether the root is already started, so that a later connect can still reach
// BusStart and add missing children.
EFI_STATUS EFIAPI BusSupported(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                               EFI_DEVICE_PATH_PROTOCOL *Remaining) {
  return RootOf(Controller) != nullptr ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI BusStart(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                           EFI_DEVICE_PATH_PROTOCOL *Remaining) {
  ROOT *Root = RootOf(Controller);
  if (Root == nullptr) {
    return EFI_UNSUPPORTED;
  }
  VOID *Interface = nullptr;
  EFI_STATUS Status = gBS->OpenProtocol(Controller, &kRootProtocolGuid, &Interface, This->DriverBindingHandle,
                                        Controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
  // EFI_ALREADY_STARTED means that this driver already holds the root from an earlier Start. It
  // goes on in that case, which lets a first connect make one child and a second one make the
  // rest.
  if (EFI_ERROR(Status) && Status != EFI_ALREADY_STARTED) {
    return Status;
  }
  DEBUG((DEBUG_INFO, "TestBusDriver: Start %s\n", Root->Names[0].Name));
  // A Ctrl(n) remaining path asks for child n only; an end node for none.
  if (Remaining != nullptr && Remaining->Type == END_DEVICE_PATH_TYPE) {
    return EFI_SUCCESS;
  }
  if (Remaining != nullptr && Remaining->Type == HARDWARE_DEVICE_PATH &&
      Remaining->SubType == kTestBusControllerSubType) {
    UINT32 Number = 0;
    // Copied bytewise because nodes of a device path need not be aligned. The number follows the
    // four-byte node header.
    MemCopy(&Number, (const UINT8 *)Remaining + sizeof(EFI_DEVICE_PATH_PROTOCOL), sizeof(Number));
    // On bus A of the small build Ctrl(1) makes A2; on B the same number is not below the count of
    // 1 and gives EFI_NOT_FOUND.
    return Number < Root->ChildCount ? MakeChild(This, Root, Number) : EFI_NOT_FOUND;
  }
  // Reached without a remaining path, and also with one whose first node is neither an end node
  // nor Ctrl.
  for (UINTN Index = 0; Index < Root->ChildCount; Index++) {
    MakeChild(This, Root, Index);
  }
  return EFI_SUCCESS;
}

// The firmware stops a bus in two rounds: first with the list of children to destroy, then with a
// count of 0 to release the root itself. The BY_DRIVER open is therefore closed in the second
// round alone.
EFI_STATUS EFIAPI BusStop(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller, UINTN NumberOfChildren,
                          EFI_HANDLE *ChildHandleBuffer) {
  ROOT *Root = RootOf(Controller);
  if (Root == nullptr) {
    return EFI_UNSUPPORTED;
  }
  DEBUG((DEBUG_INFO, "TestBusDriver: Stop %s (%d children)\n", Root->Names[0].Name, NumberOfChildren));
  if (NumberOfChildren == 0) {
    return gBS->CloseProtocol(Controller, &kRootProtocolGuid, This->DriverBindingHandle, Controller);
  }
  // A failure does not end the loop; the remaining children are still tried and the last error is
  // returned. Handles that match no child are passed over.
  EFI_STATUS Result = EFI_SUCCESS;
  for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
    for (UINTN Number = 0; Number < Root->ChildCount; Number++) {
      CHILD &Child = Root->Children[Number];
      if (Child.Handle != nullptr && Child.Handle == ChildHandleBuffer[Index]) {
        EFI_STATUS Status = DestroyChild(This, Root, &Child);
        if (EFI_ERROR(Status)) {
          Result = Status;
        }
      }
    }
  }
  return Result;
}

// Without a child the answer is the name of the bus. A child is looked up among the living ones of
// this root, so a child of the other bus gets null.
const EFI_NAME_TABLE_ENTRY *EFIAPI ControllerNamesOf(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                                     EFI_HANDLE Child) {
  ROOT *Root = RootOf(Controller);
  if (Root == nullptr) {
    return nullptr;
  }
  if (Child == nullptr) {
    return Root->Names;
  }
  for (UINTN Number = 0; Number < Root->ChildCount; Number++) {
    const CHILD &Made = Root->Children[Number];
    if (Made.Handle != nullptr && Made.Handle == Child) {
      return Made.Names;
    }
  }
  return nullptr;
}

const EFI_DRIVER_DESCRIPTION mDescription = {BusSupported, BusStart, BusStop,          0x10,
                                             mDriverNames, nullptr,  ControllerNamesOf};

// Takes down whatever roots are installed, so it serves both a half-finished entry and the unload.
// A root that cannot be removed keeps its handle, and the last error is returned.
EFI_STATUS RemoveRoots() {
  EFI_STATUS Result = EFI_SUCCESS;
  for (ROOT &Root : mRoots) {
    if (Root.Handle == nullptr) {
      continue;
    }
    EFI_STATUS Status = gBS->UninstallMultipleProtocolInterfaces(Root.Handle, &gEfiDevicePathProtocolGuid, &Root.Path,
                                                                 &kRootProtocolGuid, &Root.Marker, nullptr);
    if (EFI_ERROR(Status)) {
      Result = Status;
    } else {
      Root.Handle = nullptr;
    }
  }
  return Result;
}

// The order matters: disconnecting lets BusStop remove the children and close the roots while the
// binding is still installed. The roots go last, and they stay if the driver model cannot be
// unloaded.
EFI_STATUS EFIAPI TestBusUnload(EFI_HANDLE ImageHandle) {
  for (ROOT &Root : mRoots) {
    if (Root.Handle != nullptr) {
      gBS->DisconnectController(Root.Handle, mDriver.DriverBinding.DriverBindingHandle, nullptr);
    }
  }
  EFI_DRIVER_INSTANCE *Drivers[] = {&mDriver};
  EFI_STATUS Status = DriverModelUnload(Drivers, 1);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gBS->UninstallMultipleProtocolInterfaces(ImageHandle, &gEfiDriverSupportedEfiVersionProtocolGuid, &mSpecVersion,
                                           nullptr);
  return RemoveRoots();
}

}  // namespace

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  for (UINTN Index = 0; Index < sizeof(mEdidBytes); Index++) {
    mEdidBytes[Index] = (UINT8)Index;
  }
  for (UINT8 Index = 0; Index < 2; Index++) {
    ROOT &Root = mRoots[Index];
    // Path and names are prepared before the root is installed, because from then on others can
    // see the root, and MakeChild takes the bus number from this path.
    TestBusRootPath(&Root.Path, Index);
    for (UINTN Number = 0; Number < Root.ChildCount; Number++) {
      NameChild(&Root.Children[Number], (CHAR16)(u'A' + Index), Number);
    }
    EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&Root.Handle, &gEfiDevicePathProtocolGuid, &Root.Path,
                                                               &kRootProtocolGuid, &Root.Marker, nullptr);
    if (EFI_ERROR(Status)) {
      Root.Handle = nullptr;
      // When bus B fails, bus A is already installed and has to go too: an entry that returns an
      // error has its image freed, and the interfaces lie inside that image.
      RemoveRoots();
      return Status;
    }
  }
  EFI_STATUS Status = DriverModelInstall(&mDriver, &mDescription, ImageHandle, ImageHandle);
  if (!EFI_ERROR(Status)) {
    Status = gBS->InstallMultipleProtocolInterfaces(&ImageHandle, &gEfiDriverSupportedEfiVersionProtocolGuid,
                                                    &mSpecVersion, nullptr);
    if (EFI_ERROR(Status)) {
      // Takes the binding back out, so that the shared failure path below has just the roots left
      // to remove.
      DriverModelRemove(&mDriver);
    }
  }
  if (EFI_ERROR(Status)) {
    RemoveRoots();
    return Status;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded))) {
    // Set at the end, when everything that TestBusUnload takes down is in place.
    Loaded->Unload = TestBusUnload;
  }
  return EFI_SUCCESS;
}
