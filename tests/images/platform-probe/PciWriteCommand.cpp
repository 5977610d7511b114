// pci-write SSSS:BB:DD.F OFF VALUE: writes 16 bits (hexadecimal OFF and VALUE) through that
// function's PCI I/O, then reads them back by the root bridge, ECAM and the ports:
// "0000:00:0b.0 +04 = 0007 0007 0007".
#include "library/globals/UefiGlobals.h"
#include "library/string/StringLib.h"
#include "tests/images/platform-probe/PlatformProbe.h"

namespace {

// Fills Parts with segment, bus, device and function: "0000:00:0b.0" becomes 0, 0, 0xb, 0. On
// FALSE some of Parts may be unset.
BOOLEAN ParseLocation(const CHAR16 *Text, UINTN Parts[4]) {
  const CHAR16 Separators[3] = {u':', u':', u'.'};
  for (UINTN Part = 0; Part < 4; Part++) {
    CHAR16 *End = nullptr;
    // End == Text catches a part without digits, as between the colons of "0000::0b.0".
    if (EFI_ERROR(ParseHexStr(Text, &End, &Parts[Part])) || End == Text) return FALSE;
    if (Part < 3 && *End != Separators[Part]) return FALSE;
    if (Part == 3 && *End != 0) return FALSE;
    // After the last part this points beyond the terminator, but the loop ends there and Text is
    // not read again.
    Text = End + 1;
  }
  // The segment has no limit here; a number that no protocol reports simply finds no match in the
  // lookups.
  return Parts[1] < 256 && Parts[2] < 32 && Parts[3] < 8;
}

// Asks each PCI I/O instance for its location and stops at the first that equals Want in all four
// parts. Null means that no instance matched or that the handles could not be listed.
EFI_PCI_IO_PROTOCOL *FindPciIo(const UINTN Want[4]) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiPciIoProtocolGuid, nullptr, &Count, &Handles))) return nullptr;
  EFI_PCI_IO_PROTOCOL *Found = nullptr;
  for (UINTN Index = 0; Index < Count && Found == nullptr; Index++) {
    EFI_PCI_IO_PROTOCOL *Io = nullptr;
    UINTN Have[4];
    // The order matters: Io is used only once HandleProtocol has set it, and Have is compared only
    // once GetLocation has filled it.
    if (!EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiPciIoProtocolGuid, reinterpret_cast<VOID **>(&Io))) &&
        !EFI_ERROR(Io->GetLocation(Io, &Have[0], &Have[1], &Have[2], &Have[3])) && Have[0] == Want[0] &&
        Have[1] == Want[1] && Have[2] == Want[2] && Have[3] == Want[3]) {
      Found = Io;
    }
  }
  // Frees only the array of handles; the interface in Found belongs to its handle and stays
  // usable.
  gBS->FreePool(Handles);
  return Found;
}

// Returns the first root bridge with this segment number; the bus plays no part in the choice.
EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *FindRootBridge(UINTN Segment) {
  UINTN Count = 0;
  EFI_HANDLE *Handles = nullptr;
  if (EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiPciRootBridgeIoProtocolGuid, nullptr, &Count, &Handles))) {
    return nullptr;
  }
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Found = nullptr;
  for (UINTN Index = 0; Index < Count && Found == nullptr; Index++) {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge = nullptr;
    if (!EFI_ERROR(gBS->HandleProtocol(Handles[Index], &gEfiPciRootBridgeIoProtocolGuid,
                                       reinterpret_cast<VOID **>(&Bridge))) &&
        Bridge->SegmentNumber == Segment) {
      Found = Bridge;
    }
  }
  gBS->FreePool(Handles);
  return Found;
}

}  // namespace

extern "C" EFI_STATUS ProbePciWrite(const PROBE_ARGUMENTS *Arguments) {
  UINTN Location[4], Offset = 0, Value = 0;
  CHAR16 *End = nullptr;
  // Count is tested first because the later terms read Word[0] to Word[2]. The *End tests refuse
  // trailing characters, as in "4x". 0xFFE is the last offset at which 16 bits still fit into the
  // 4096 bytes of configuration space.
  if (Arguments->Count != 3 || !ParseLocation(Arguments->Word[0], Location) ||
      EFI_ERROR(ParseHexStr(Arguments->Word[1], &End, &Offset)) || *End != 0 || Offset > 0xFFE ||
      EFI_ERROR(ParseHexStr(Arguments->Word[2], &End, &Value)) || *End != 0 || Value > 0xFFFF) {
    ProbeSay(u"usage: PlatformProbe.efi pci-write SSSS:BB:DD.F OFF VALUE (hexadecimal, 16 bits)\n");
    return EFI_INVALID_PARAMETER;
  }
  EFI_PCI_IO_PROTOCOL *Io = FindPciIo(Location);
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL *Bridge = FindRootBridge(Location[0]);
  // Both lookups come before the write, so a missing protocol leaves the device untouched.
  if (Io == nullptr || Bridge == nullptr) return EFI_NOT_FOUND;
  UINT16 Word = (UINT16)Value;
  EFI_STATUS Status = Io->Pci.Write(Io, EfiPciIoWidthUint16, (UINT32)Offset, 1, &Word);
  if (EFI_ERROR(Status)) return Status;
  const UINT8 Bus = (UINT8)Location[1], Device = (UINT8)Location[2], Function = (UINT8)Location[3];
  const UINT32 ByBridge = ProbeRootBridgeRead(Bridge, Bus, Device, Function, (UINT32)Offset, 2);
  // Without CPU I/O 2 or a matching MCFG window, ProbeEcamRead returns before it touches ByEcam,
  // and the line shows ffff in that column. The result can therefore be ignored.
  UINT32 ByEcam = 0xFFFF;
  ProbeEcamRead((UINT16)Location[0], Bus, Device, Function, (UINT32)Offset, 2, &ByEcam);
  const UINT32 ByPorts = ProbePortRead(Bus, Device, Function, (UINT32)Offset, 2);
  // ProbeHex returns the buffer it was given, and all eight strings are needed at once by the
  // single ProbeSay, so each has its own. Five characters hold four digits and the terminator.
  CHAR16 Text[8][5];
  ProbeSay(u"%s:%s:%s.%s +%s = %s %s %s\n", ProbeHex(Location[0], 4, Text[0]), ProbeHex(Location[1], 2, Text[1]),
           ProbeHex(Location[2], 2, Text[2]), ProbeHex(Location[3], 1, Text[3]), ProbeHex(Offset, 2, Text[4]),
           ProbeHex(ByBridge, 4, Text[5]), ProbeHex(ByEcam & 0xFFFF, 4, Text[6]), ProbeHex(ByPorts, 4, Text[7]));
  return EFI_SUCCESS;
}
