// pci: every function of every root bridge, in order, as
// "SSSS:BB:DD.F VVVV:DDDD class CCSSPP ecam ok ports ok": dwords 0 and 8 read by the root
// bridge, then by CPU I/O 2 in the MCFG window and by out 0xCF8/in 0xCFC; "ok" where they agree,
// else the first differing value.
#include "library/globals/UefiGlobals.h"
#include "tests/images/platform-probe/PlatformProbe.h"

namespace {

// "ok" or the value read, in Text (9 characters).
const CHAR16 *Verdict(BOOLEAN Read, UINT32 Value, UINT32 Expected, CHAR16 *Text) {
  if (Read && Value == Expected) return u"ok";
  if (!Read) return u"none";
  return ProbeHex(Value, 8, Text);
}

VOID ListFunction(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge, UINT8 Bus, UINT8 Device, UINT8 Function, UINT32 Id) {
  const UINT16 Segment = (UINT16)Bridge->SegmentNumber;
  const UINT32 Class = ProbeRootBridgeRead(Bridge, Bus, Device, Function, 8, 4);
  UINT32 EcamId = 0, EcamClass = 0;
  BOOLEAN EcamRead = ProbeEcamRead(Segment, Bus, Device, Function, 0, 4, &EcamId) &&
                     ProbeEcamRead(Segment, Bus, Device, Function, 8, 4, &EcamClass);
  const UINT32 PortId = ProbePortRead(Bus, Device, Function, 0, 4);
  const UINT32 PortClass = ProbePortRead(Bus, Device, Function, 8, 4);
  CHAR16 EcamText[9], PortText[9];
  const CHAR16 *Ecam =
      EcamId != Id ? Verdict(EcamRead, EcamId, Id, EcamText) : Verdict(EcamRead, EcamClass, Class, EcamText);
  const CHAR16 *Ports = PortId != Id ? Verdict(TRUE, PortId, Id, PortText) : Verdict(TRUE, PortClass, Class, PortText);
  CHAR16 Location[4][5], Vendor[5], DeviceId[5], ClassCode[7];
  ProbeSay(u"%s:%s:%s.%s %s:%s class %s ecam %s ports %s\n", ProbeHex(Segment, 4, Location[0]),
           ProbeHex(Bus, 2, Location[1]), ProbeHex(Device, 2, Location[2]), ProbeHex(Function, 1, Location[3]),
           ProbeHex(Id & 0xFFFF, 4, Vendor), ProbeHex(Id >> 16, 4, DeviceId), ProbeHex(Class >> 8, 6, ClassCode), Ecam,
           Ports);
}

}  // namespace

extern "C" EFI_STATUS ProbePci(const PROBE_ARGUMENTS *Arguments) {
  if (Arguments->Count != 0) {
    ProbeSay(u"usage: PlatformProbe.efi pci\n");
    return EFI_INVALID_PARAMETER;
  }
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  EFI_STATUS Status = gBS->LocateHandleBuffer(ByProtocol, &gEfiPciRootBridgeIoProtocolGuid, nullptr, &Count, &Handles);
  if (EFI_ERROR(Status)) return Status;
  UINTN Functions = 0;
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge = nullptr;
    if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiPciRootBridgeIoProtocolGuid,
                                      reinterpret_cast<VOID **>(&Bridge)))) {
      continue;
    }
    for (UINTN Bus = 0; Bus < 256; Bus++) {
      for (UINT8 Device = 0; Device < 32; Device++) {
        for (UINT8 Function = 0; Function < 8; Function++) {
          const UINT32 Id = ProbeRootBridgeRead(Bridge, (UINT8)Bus, Device, Function, 0, 4);
          if ((Id & 0xFFFF) == 0xFFFF) continue;
          ListFunction(Bridge, (UINT8)Bus, Device, Function, Id);
          Functions++;
        }
      }
    }
  }
  gBS->FreePool(Handles);
  ProbeSay(u"pci: %lu functions\n", Functions);
  return EFI_SUCCESS;
}
