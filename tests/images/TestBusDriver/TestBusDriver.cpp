// Test fixture "Kapu Test Bus Driver": two root controllers of its own, "Kapu Test Bus A" and
// "Kapu Test Bus B", and a bus driver that makes children on them: "Kapu Test Device A1" and "A2"
// on A, "B1" on B (a Ctrl(n) remaining path makes only that child). A2 carries EDID protocols,
// B1 firmware management and debug support, so that the shell's protocol dumps have something
// to show. It logs Start and Stop, and its Unload removes everything it installed.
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

namespace {

// The private protocol on the roots, which the driver opens BY_DRIVER and its children hold
// BY_CHILD_CONTROLLER.
constexpr EFI_GUID kRootProtocolGuid = {0x2B4C6D8E, 0x1A3F, 0x4E5D, {0x9C, 0x7B, 0x6A, 0x58, 0x47, 0x36, 0x25, 0x14}};
// Names the vendor node of both root paths and child paths, and also serves as the image type id
// that GetImageInfo reports.
constexpr EFI_GUID kVendorGuid = {0x7E1D3C5B, 0x9A8F, 0x4B6E, {0x8D, 0x2C, 0x1B, 0x0A, 0xF9, 0xE8, 0xD7, 0xC6}};

#pragma pack(push, 1)
// Packed, because device path readers step from node to node by the Length in each header: 4
// header bytes, 16 of GUID and 1 of Instance put End at offset 21, with no padding allowed
// between.
struct ROOT_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
  UINT8 Instance;  // VenHw(<guid>,00) and VenHw(<guid>,01)
  EFI_DEVICE_PATH_PROTOCOL End;
};
// Repeats the root's vendor node and adds an 8-byte controller node, so a child's path is its
// root's path plus Ctrl(Number). A2 becomes VenHw(<guid>,00)/Ctrl(1).
struct CHILD_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
  UINT8 Instance;
  EFI_DEVICE_PATH_PROTOCOL Controller;
  UINT32 Number;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)

// Handle is null exactly while the child is not installed; the methods below test it to tell
// whether the child exists. Path is installed by address, so it has to stay in place as long as
// the handle lives.
struct CHILD {
  EFI_HANDLE Handle;
  CHILD_PATH Path;
  const EFI_NAME_TABLE_ENTRY *Names;
};

struct ROOT {
  EFI_HANDLE Handle;
  ROOT_PATH Path;
  // Only its address matters: install and uninstall must name the same pointer, and the value is
  // not read here.
  UINT32 Marker;  // the private protocol's interface
  const EFI_NAME_TABLE_ENTRY *Names;
  // How many entries of Children may be made. Bus B has 1, and its second entry stays empty with a
  // null handle.
  UINTN ChildCount;
  CHILD Children[2];
};

const EFI_NAME_TABLE_ENTRY mDriverNames[] = {{"eng", "en-US", u"Kapu Test Bus Driver"}, {nullptr, nullptr, nullptr}};
const EFI_NAME_TABLE_ENTRY mBusA[] = {{"eng", "en-US", u"Kapu Test Bus A"}, {nullptr, nullptr, nullptr}};
const EFI_NAME_TABLE_ENTRY mBusB[] = {{"eng", "en-US", u"Kapu Test Bus B"}, {nullptr, nullptr, nullptr}};
const EFI_NAME_TABLE_ENTRY mDeviceA1[] = {{"eng", "en-US", u"Kapu Test Device A1"}, {nullptr, nullptr, nullptr}};
const EFI_NAME_TABLE_ENTRY mDeviceA2[] = {{"eng", "en-US", u"Kapu Test Device A2"}, {nullptr, nullptr, nullptr}};
const EFI_NAME_TABLE_ENTRY mDeviceB1[] = {{"eng", "en-US", u"Kapu Test Device B1"}, {nullptr, nullptr, nullptr}};

// Handles and paths start empty. ModuleEntry fills the roots, and MakeChild fills each child when
// it is first wanted.
ROOT mRoots[2] = {{nullptr, {}, 0, mBusA, 2, {{nullptr, {}, mDeviceA1}, {nullptr, {}, mDeviceA2}}},
                  {nullptr, {}, 0, mBusB, 1, {{nullptr, {}, mDeviceB1}, {}}}};

EFI_DRIVER_INSTANCE mDriver;
EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL mSpecVersion = {sizeof(EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL),
                                                          0x00020046};

// A2's display: an EDID of 128 bytes found, none active.
UINT8 mEdidBytes[128];
EFI_EDID_DISCOVERED_PROTOCOL mEdidDiscovered = {sizeof(mEdidBytes), mEdidBytes};
EFI_EDID_ACTIVE_PROTOCOL mEdidActive = {0, nullptr};

// B1's firmware: two images that share an image id, and the x64 debug support.
EFI_DEBUG_SUPPORT_PROTOCOL mDebugSupport = {IsaX64, nullptr, nullptr, nullptr, nullptr};

// Follows the usual two-call pattern: a first call with too small a buffer learns the size, a
// second one gets the two descriptors.
EFI_STATUS EFIAPI GetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL *, UINTN *Size, EFI_FIRMWARE_IMAGE_DESCRIPTOR *Info,
                               UINT32 *Version, UINT8 *Count, UINTN *DescriptorSize, UINT32 *PackageVersion,
                               CHAR16 **PackageName) {
  if (Size == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  const UINTN Needed = 2 * sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR);
  // A null Info counts as too small whatever *Size says, so a caller that only asks for the size
  // gets it here, before the other outputs are written.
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
  // Clears the fields the loop does not set, so the descriptors' name pointers read as null and
  // not as leftover buffer contents.
  MemZero(Info, Needed);
  for (UINT8 Index = 0; Index < 2; Index++) {
    // Image indexes count from 1, so the two descriptors carry 1 and 2 while their ImageId is the
    // same.
    Info[Index].ImageIndex = (UINT8)(Index + 1);
    Info[Index].ImageTypeId = kVendorGuid;
    Info[Index].ImageId = 0x4B415055;
    Info[Index].Version = 1;
  }
  return EFI_SUCCESS;
}
EFI_FIRMWARE_MANAGEMENT_PROTOCOL mFirmwareManagement = {GetImageInfo, nullptr, nullptr, nullptr, nullptr, nullptr};

// Maps a controller handle back to its entry in mRoots, which is how the driver recognises its own
// buses. The null test keeps a removed root from matching a null Controller.
ROOT *RootOf(EFI_HANDLE Controller) {
  for (ROOT &Root : mRoots) {
    if (Root.Handle != nullptr && Root.Handle == Controller) {
      return &Root;
    }
  }
  return nullptr;
}

// Stores Length low byte first, as device paths require: 21 (0x0015) becomes 0x15, 0x00.
VOID SetNode(EFI_DEVICE_PATH_PROTOCOL *Node, UINT8 Type, UINT8 SubType, UINT16 Length) {
  Node->Type = Type;
  Node->SubType = SubType;
  Node->Length[0] = (UINT8)Length;
  Node->Length[1] = (UINT8)(Length >> 8);
}

// The protocols a child carries besides its device path, installed or uninstalled.
EFI_STATUS ChildExtras(ROOT *Root, UINTN Index, BOOLEAN Install) {
  EFI_HANDLE *Handle = &Root->Children[Index].Handle;
  const EFI_GUID *First = nullptr;
  const EFI_GUID *Second = nullptr;
  VOID *FirstInterface = nullptr;
  VOID *SecondInterface = nullptr;
  // The extras are chosen by position in mRoots: A2 gets the EDID pair, B1 the firmware and debug
  // pair, and A1 falls through to success with nothing to do.
  if (Root == &mRoots[0] && Index == 1) {
    First = &gEfiEdidDiscoveredProtocolGuid, FirstInterface = &mEdidDiscovered;
    Second = &gEfiEdidActiveProtocolGuid, SecondInterface = &mEdidActive;
  } else if (Root == &mRoots[1]) {
    First = &gEfiFirmwareManagementProtocolGuid, FirstInterface = &mFirmwareManagement;
    Second = &gEfiDebugSupportProtocolGuid, SecondInterface = &mDebugSupport;
  } else {
    return EFI_SUCCESS;
  }
  // Both directions use the same GUID and interface pairs, since uninstalling finds an interface
  // by its pointer. Installing takes the address of the handle, uninstalling its value.
  return Install
             ? gBS->InstallMultipleProtocolInterfaces(Handle, First, FirstInterface, Second, SecondInterface, nullptr)
             : gBS->UninstallMultipleProtocolInterfaces(*Handle, First, FirstInterface, Second, SecondInterface,
                                                        nullptr);
}

// Calling this again for a child that exists changes nothing, so BusStart can run repeatedly
// without making duplicates.
EFI_STATUS MakeChild(EFI_DRIVER_BINDING_PROTOCOL *This, ROOT *Root, UINTN Index) {
  CHILD *Child = &Root->Children[Index];
  if (Child->Handle != nullptr) {
    return EFI_SUCCESS;
  }
  CHILD_PATH *Path = &Child->Path;
  // The 17 bytes after the header are the GUID (16) and Instance (1), 21 in all.
  SetNode(&Path->Header, HARDWARE_DEVICE_PATH, HW_VENDOR_DP, sizeof(EFI_DEVICE_PATH_PROTOCOL) + 17);
  Path->Guid = kVendorGuid;
  Path->Instance = Root->Path.Instance;
  SetNode(&Path->Controller, HARDWARE_DEVICE_PATH, 0x05, 8);
  Path->Number = (UINT32)Index;
  SetNode(&Path->End, END_DEVICE_PATH_TYPE, 0xFF, END_DEVICE_PATH_LENGTH);
  // The child's handle is null here, so the firmware creates a new handle and stores it in
  // Child->Handle.
  EFI_STATUS Status =
      gBS->InstallMultipleProtocolInterfaces(&Child->Handle, &gEfiDevicePathProtocolGuid, Path, nullptr);
  if (EFI_ERROR(Status)) {
    Child->Handle = nullptr;
    return Status;
  }
  ChildExtras(Root, Index, TRUE);
  VOID *Interface = nullptr;
  // Records the child as a user of the root's protocol. The firmware finds a controller's children
  // through these records when it disconnects the driver and hands them to BusStop.
  return gBS->OpenProtocol(Root->Handle, &kRootProtocolGuid, &Interface, This->DriverBindingHandle, Child->Handle,
                           EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
}

// Undoes MakeChild in reverse: the link to the root, then the extras, then the device path. The
// handle is forgotten only once the device path is gone.
EFI_STATUS DestroyChild(EFI_DRIVER_BINDING_PROTOCOL *This, ROOT *Root, CHILD *Child) {
  gBS->CloseProtocol(Root->Handle, &kRootProtocolGuid, This->DriverBindingHandle, Child->Handle);
  // The pointer difference recovers the child's index, 1 for A2, which ChildExtras needs to pick
  // the same protocols again.
  ChildExtras(Root, (UINTN)(Child - Root->Children), FALSE);
  EFI_STATUS Status =
      gBS->UninstallMultipleProtocolInterfaces(Child->Handle, &gEfiDevicePathProtocolGuid, &Child->Path, nullptr);
  if (!EFI_ERROR(Status)) {
    Child->Handle = nullptr;
  }
  return Status;
}

// The handle alone decides; the remaining path is left for BusStart to judge.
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
  // EFI_ALREADY_STARTED means this driver already holds the root, which is fine for a bus driver:
  // after a start with Ctrl(0) on bus A, a later one without a path still adds A2.
  if (EFI_ERROR(Status) && Status != EFI_ALREADY_STARTED) {
    return Status;
  }
  DEBUG((DEBUG_INFO, "TestBusDriver: Start %s\n", Root->Names[0].Name));
  // A Ctrl(n) remaining path asks for child n only; an end node for none.
  if (Remaining != nullptr && Remaining->Type == END_DEVICE_PATH_TYPE) {
    return EFI_SUCCESS;
  }
  if (Remaining != nullptr && Remaining->Type == HARDWARE_DEVICE_PATH && Remaining->SubType == 0x05) {
    UINT32 Number = 0;
    // Copied bytewise because the number sits right after the 4-byte header and may not be
    // aligned. On bus B, Ctrl(1) gives EFI_NOT_FOUND, as 1 is not below its ChildCount of 1.
    MemCopy(&Number, (const UINT8 *)Remaining + sizeof(EFI_DEVICE_PATH_PROTOCOL), sizeof(Number));
    return Number < Root->ChildCount ? MakeChild(This, Root, Number) : EFI_NOT_FOUND;
  }
  for (UINTN Index = 0; Index < Root->ChildCount; Index++) {
    MakeChild(This, Root, Index);
  }
  return EFI_SUCCESS;
}

// The firmware calls Stop first with the children to destroy and then with none. Only the second
// call closes the root's BY_DRIVER open, so the children must be gone by then.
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
  EFI_STATUS Result = EFI_SUCCESS;
  // One failing child does not keep the others from being destroyed; the last failure is returned.
  // Handles that match no child are skipped.
  for (UINTN Index = 0; Index < NumberOfChildren; Index++) {
    for (CHILD &Child : Root->Children) {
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

// A null Child asks for the bus's own name. A handle that is not a current child of this root gets
// null, meaning no name.
const EFI_NAME_TABLE_ENTRY *EFIAPI ControllerNamesOf(EFI_DRIVER_BINDING_PROTOCOL *This, EFI_HANDLE Controller,
                                                     EFI_HANDLE Child) {
  ROOT *Root = RootOf(Controller);
  if (Root == nullptr) {
    return nullptr;
  }
  if (Child == nullptr) {
    return Root->Names;
  }
  for (CHILD &Made : Root->Children) {
    if (Made.Handle != nullptr && Made.Handle == Child) {
      return Made.Names;
    }
  }
  return nullptr;
}

const EFI_DRIVER_DESCRIPTION mDescription = {BusSupported, BusStart, BusStop,          0x10,
                                             mDriverNames, nullptr,  ControllerNamesOf};

// Skips roots without a handle, so it also serves to clean up after a partly finished ModuleEntry.
// A root that cannot be removed keeps its handle, and the last failure is returned.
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

// The order matters: disconnecting runs BusStop, which releases the roots, then the driver is
// withdrawn, and the roots go last. Their interfaces lie in this image's memory, so they must not
// outlive it.
EFI_STATUS EFIAPI TestBusUnload(EFI_HANDLE ImageHandle) {
  for (ROOT &Root : mRoots) {
    if (Root.Handle != nullptr) {
      gBS->DisconnectController(Root.Handle, mDriver.DriverBinding.DriverBindingHandle, nullptr);
    }
  }
  EFI_DRIVER_INSTANCE *Drivers[] = {&mDriver};
  EFI_STATUS Status = DriverModelUnload(Drivers, 1);
  // The roots stay installed when the driver could not be withdrawn, and the error tells the
  // firmware that the image is to stay loaded.
  if (EFI_ERROR(Status)) {
    return Status;
  }
  gBS->UninstallMultipleProtocolInterfaces(ImageHandle, &gEfiDriverSupportedEfiVersionProtocolGuid, &mSpecVersion,
                                           nullptr);
  return RemoveRoots();
}

}  // namespace

extern "C" EFI_STATUS EFIAPI ModuleEntry(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  // Byte n holds n, 0 to 127, so a byte shown in a dump equals its offset.
  for (UINTN Index = 0; Index < sizeof(mEdidBytes); Index++) {
    mEdidBytes[Index] = (UINT8)Index;
  }
  for (UINT8 Index = 0; Index < 2; Index++) {
    ROOT &Root = mRoots[Index];
    SetNode(&Root.Path.Header, HARDWARE_DEVICE_PATH, HW_VENDOR_DP, sizeof(EFI_DEVICE_PATH_PROTOCOL) + 17);
    Root.Path.Guid = kVendorGuid;
    Root.Path.Instance = Index;
    SetNode(&Root.Path.End, END_DEVICE_PATH_TYPE, 0xFF, END_DEVICE_PATH_LENGTH);
    EFI_STATUS Status = gBS->InstallMultipleProtocolInterfaces(&Root.Handle, &gEfiDevicePathProtocolGuid, &Root.Path,
                                                               &kRootProtocolGuid, &Root.Marker, nullptr);
    if (EFI_ERROR(Status)) {
      // If bus B fails, RemoveRoots skips it for its null handle and takes away bus A, installed
      // in the round before.
      Root.Handle = nullptr;
      RemoveRoots();
      return Status;
    }
  }
  EFI_STATUS Status = DriverModelInstall(&mDriver, &mDescription, ImageHandle, ImageHandle);
  if (!EFI_ERROR(Status)) {
    // ImageHandle is already set, so this adds the protocol to the image's own handle and creates
    // no new one.
    Status = gBS->InstallMultipleProtocolInterfaces(&ImageHandle, &gEfiDriverSupportedEfiVersionProtocolGuid,
                                                    &mSpecVersion, nullptr);
    if (EFI_ERROR(Status)) {
      DriverModelRemove(&mDriver);
    }
  }
  if (EFI_ERROR(Status)) {
    RemoveRoots();
    return Status;
  }
  EFI_LOADED_IMAGE_PROTOCOL *Loaded = nullptr;
  // Set only when everything is installed. The failure paths above undo their own work and do not
  // depend on TestBusUnload.
  if (!EFI_ERROR(gBS->HandleProtocol(ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Loaded))) {
    Loaded->Unload = TestBusUnload;
  }
  return EFI_SUCCESS;
}
