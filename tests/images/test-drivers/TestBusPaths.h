// The device paths of the test bus, shared by the test drivers: its roots are
// VenHw(<gKapuTestBusVendorGuid>,NN) (NN 00 for bus A, 01 for bus B) and a child n of a root is
// <root>/Ctrl(n). The device and legacy drivers recognise their controllers by these paths.
//
//   UINT8 Bus;  UINT32 Number;
//   if (TestBusChildOfHandle (Controller, &Bus, &Number) && Bus == 0 && Number < 2) ...  // A1, A2
#pragma once

#include "Protocol/DevicePath.h"
#include "library/globals/UefiGlobals.h"
#include "library/memory/MemoryLib.h"

inline constexpr EFI_GUID gKapuTestBusVendorGuid = {
    0x7E1D3C5B, 0x9A8F, 0x4B6E, {0x8D, 0x2C, 0x1B, 0x0A, 0xF9, 0xE8, 0xD7, 0xC6}};

inline constexpr UINT8 kTestBusControllerSubType = 0x05;  // Ctrl(n)

#pragma pack(push, 1)
struct TEST_BUS_ROOT_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
  UINT8 Instance;  // VenHw(<guid>,00) and VenHw(<guid>,01)
  EFI_DEVICE_PATH_PROTOCOL End;
};
struct TEST_BUS_CHILD_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
  UINT8 Instance;
  EFI_DEVICE_PATH_PROTOCOL Controller;
  UINT32 Number;
  EFI_DEVICE_PATH_PROTOCOL End;
};
#pragma pack(pop)
static_assert(sizeof(TEST_BUS_ROOT_PATH) == 25, "VenHw node of 21 bytes and the end node");
static_assert(sizeof(TEST_BUS_CHILD_PATH) == 33, "VenHw, Ctrl and the end node");

inline VOID TestBusSetNode(EFI_DEVICE_PATH_PROTOCOL *Node, UINT8 Type, UINT8 SubType, UINT16 Length) {
  Node->Type = Type;
  Node->SubType = SubType;
  Node->Length[0] = (UINT8)Length;
  Node->Length[1] = (UINT8)(Length >> 8);
}

inline VOID TestBusRootPath(TEST_BUS_ROOT_PATH *Path, UINT8 Bus) {
  TestBusSetNode(&Path->Header, HARDWARE_DEVICE_PATH, HW_VENDOR_DP, sizeof(EFI_DEVICE_PATH_PROTOCOL) + 17);
  Path->Guid = gKapuTestBusVendorGuid;
  Path->Instance = Bus;
  TestBusSetNode(&Path->End, END_DEVICE_PATH_TYPE, 0xFF, END_DEVICE_PATH_LENGTH);
}

inline VOID TestBusChildPath(TEST_BUS_CHILD_PATH *Path, UINT8 Bus, UINT32 Number) {
  TestBusSetNode(&Path->Header, HARDWARE_DEVICE_PATH, HW_VENDOR_DP, sizeof(EFI_DEVICE_PATH_PROTOCOL) + 17);
  Path->Guid = gKapuTestBusVendorGuid;
  Path->Instance = Bus;
  TestBusSetNode(&Path->Controller, HARDWARE_DEVICE_PATH, kTestBusControllerSubType, 8);
  Path->Number = Number;
  TestBusSetNode(&Path->End, END_DEVICE_PATH_TYPE, 0xFF, END_DEVICE_PATH_LENGTH);
}

// TRUE when the device path of Controller is exactly a child path of the test bus, with its bus
// and child number. The path is read node by node, never past a node's own length.
inline BOOLEAN TestBusChildOfHandle(EFI_HANDLE Controller, UINT8 *Bus, UINT32 *Number) {
  const UINT8 *Path = nullptr;
  if (EFI_ERROR(gBS->HandleProtocol(Controller, &gEfiDevicePathProtocolGuid, (VOID **)&Path)) || Path == nullptr) {
    return FALSE;
  }
  const auto NodeIs = [](const UINT8 *Node, UINT8 Type, UINT8 SubType, UINT16 Length) {
    return Node[0] == Type && Node[1] == SubType && UnalignedRead16(Node + 2) == Length;
  };
  const UINT8 *Ctrl = Path + offsetof(TEST_BUS_CHILD_PATH, Controller);
  const UINT8 *End = Path + offsetof(TEST_BUS_CHILD_PATH, End);
  if (!NodeIs(Path, HARDWARE_DEVICE_PATH, HW_VENDOR_DP, sizeof(EFI_DEVICE_PATH_PROTOCOL) + 17) ||
      MemCompare(Path + offsetof(TEST_BUS_CHILD_PATH, Guid), &gKapuTestBusVendorGuid, sizeof(EFI_GUID)) != 0 ||
      !NodeIs(Ctrl, HARDWARE_DEVICE_PATH, kTestBusControllerSubType, 8) ||
      !NodeIs(End, END_DEVICE_PATH_TYPE, 0xFF, END_DEVICE_PATH_LENGTH)) {
    return FALSE;
  }
  *Bus = Path[offsetof(TEST_BUS_CHILD_PATH, Instance)];
  *Number = UnalignedRead32(Path + offsetof(TEST_BUS_CHILD_PATH, Number));
  return TRUE;
}
